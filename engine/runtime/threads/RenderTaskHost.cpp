#include "engine/runtime/threads/RenderTaskHost.h"

#include "engine/runtime/app/Application.h"
#include "engine/runtime/plugins/Plugins.h"

namespace Tessaly {

IRenderTaskHost* FindRenderTaskHost()
{
    PluginNode* renderer = Plugins::FindRegistered("Renderer");
    // A registered renderer keeps the frame; one that hosts no tasks leaves nobody to run them.
    if (renderer)
        return dynamic_cast<IRenderTaskHost*>(renderer);
    return Application::Instance();
}

} // namespace Tessaly
