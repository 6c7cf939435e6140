/*
 * Picks the "Renderer" child of the plug-in root as host, or the application when it is absent or
 * lacks the interface.
 */
#include "engine/runtime/RenderTaskHost.h"

#include "engine/runtime/Application.h"
#include "engine/runtime/Plugins.h"

namespace Tessaly {

IRenderTaskHost* FindRenderTaskHost()
{
    if (Plugins* root = Plugins::Root())
        if (auto* renderer = dynamic_cast<IRenderTaskHost*>(PluginNode::FindChild(root, "Renderer")))
            return renderer;
    return Application::Instance();
}

} // namespace Tessaly
