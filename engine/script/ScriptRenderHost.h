// The renderer's way to its render script: finds Script resources of the script manager by name,
// keeps them wanted while the renderer names them, loads them and runs them with the renderer as
// "this". The program installs one with SetRenderScriptHost; main thread only.
#pragma once
#include "engine/render/Renderer.h"

namespace Tessaly {

class ScriptRenderHost : public IRenderScriptHost {
public:
    // Null when no script manager runs or it lists no script of that name.
    PluginNode* AcquireScript(const char* name) override;
    void ReleaseScript(PluginNode* script) override;
    bool IsScriptLoaded(PluginNode* script) override;
    void RunScript(PluginNode* script, PluginNode* context) override;
};

} // namespace Tessaly
