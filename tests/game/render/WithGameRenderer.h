// A test fixture `Base` with the game renderer (no device) registered and started, so that what
// the code under test adds to its billboard and world-GUI lists can be read back.
#pragma once
#include "engine/runtime/plugins/PluginNode.h"
#include "engine/runtime/plugins/Plugins.h"
#include "game/render/RendererTalvex.h"

template <typename Base>
class WithGameRenderer : public Base {
protected:
    void RegisterMore(Tessaly::PluginNode* sceneNode) override
    {
        Base::RegisterMore(sceneNode);
        talvex = Tessaly::RegisterPlugin<RendererTalvex>(this->root);
    }
    void SetUp() override
    {
        Base::SetUp();
        talvex->Start();
    }
    void TearDown() override
    {
        talvex->Stop();
        Base::TearDown();
    }

    RendererTalvex* talvex = nullptr;
};
