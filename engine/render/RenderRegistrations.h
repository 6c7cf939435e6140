// Adds the renderer's classes to the start-up registration tables: the engine renderer, and the
// device back end that takes its place, followed by the start-up capability check.
#pragma once

namespace Tessaly {

class PluginNode;
class StartupRegistration;

void AddRenderRegistrations(StartupRegistration& registration);
// The resource managers of the renderer (part of AddRenderRegistrations): the material manager
// with the engine's materials, and the particle manager.
void AddRenderManagerRegistrations(StartupRegistration& registration);

// Registers the device back end in place of the engine renderer, then ends the process with
// "Unsupported graphics card." (exit code 5) when the adapter offers less than shader model 2.
PluginNode* RegisterRendererDX(PluginNode* parent);

} // namespace Tessaly
