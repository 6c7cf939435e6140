// The game session's hold on the physics manager registered under "PhysicManager": its Enabled,
// MultiThreaded and Paused switches, its idle test and the game's collision groups. Each call
// does nothing (and the idle test answers true) while no physics manager is registered.
// Main thread only.
#pragma once

namespace GamePhysics {

void SetEnabled(bool enabled);
bool IsEnabled();
void SetMultiThreaded(bool multiThreaded);
bool IsMultiThreaded();
void SetPaused(bool paused);
bool IsPaused();
// No step running and nothing queued for the worlds.
bool IsIdle();
// Registers a named collision group; the order of registration fixes the group bits.
void AddCollisionGroup(const char* name);

} // namespace GamePhysics
