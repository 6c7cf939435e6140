// The GUI plug-in booted with the renderer on the recording device, Input and the profiler, and
// the batch the immediate renderer stored last.
#pragma once
#include "RendererFixture.h"

#include "engine/gui/GUI.h"
#include "engine/render/ImmediateRenderer.h"
#include "engine/runtime/app/Profiler.h"
#include "engine/runtime/input/Input.h"

#include <vector>

namespace TestSupport {

class GUIPluginFixture : public RendererFixture {
protected:
    void SetUp() override
    {
        registerMore = [](Tessaly::PluginNode* parent) {
            Tessaly::RegisterPlugin<Tessaly::Input>(parent);
            Tessaly::RegisterPlugin<Tessaly::Profiler>(parent);
            Tessaly::RegisterPlugin<Tessaly::GUI>(parent);
        };
        Boot(true);
        gui = Tessaly::GUI::Instance();
        ASSERT_NE(gui, nullptr);
        immediate = Tessaly::ImmediateRenderer::Instance();
        ASSERT_NE(immediate, nullptr);
    }
    // The batch the immediate renderer stored last.
    std::vector<Tessaly::ImmediateRenderer::BatchVertex> Batch() const
    {
        return {immediate->GetBatch(), immediate->GetBatch() + immediate->GetCount()};
    }

    Tessaly::GUI* gui = nullptr;
    Tessaly::ImmediateRenderer* immediate = nullptr;
};

} // namespace TestSupport
