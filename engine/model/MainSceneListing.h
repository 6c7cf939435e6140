// The steps a drawable instance of a mesh or model takes to be listed in the renderer's current
// render scene (the main one, except while the hero preview draws) while it is attached to an
// entity: one place for every such instance type (the instance's LeaveRenderScene takes it out
// again). Main thread only.
#pragma once

namespace Tessaly {

class Entity;
class RenderableEntityResourceInstance;

// Lists the instance in the current render scene (unless a scene lists it already) with its master's
// serial as the sort key; answers whether the entity is in the scene (the instance is then drawn).
bool JoinMainScene(RenderableEntityResourceInstance& instance, const Entity* entity);

} // namespace Tessaly
