// Stand-in for the level's heightmap terrain until the terrain exists: what the level entity calls
// of it (create, Load, Update, Unload, Delete, the idle test, drawing, the colour and grass
// requests). It has no heights; a load completes at once and sets physicBodyReady, which the game's
// loading gate waits for. Main thread only.
#pragma once
#include <cstdint>

namespace Tessaly {

class Map;

class QuorlHeightmap {
public:
    // A new terrain owned by `owner` (not loaded).
    static QuorlHeightmap* Create(Map* owner);
    // Frees the terrain (after unloading it when loaded).
    void Delete();

    void Load();
    void Update();
    void Unload();
    // No load or unload under way.
    bool IsIdle() const { return true; }
    // Draws the terrain tiles for the current pass (counted).
    void Render() { ++renderCount; }
    // The colour texture is rebuilt at the next Update.
    void SetColorsDirty() { colorsDirty = true; }
    // Rebuilds the grass (counted).
    void RebuildGrass() { ++grassBuilds; }

    Map* GetOwner() const { return owner_; }
    bool IsLoaded() const { return loaded_; }

    // Set once the terrain's collision body is in the physics world.
    bool physicBodyReady = false;
    bool colorsDirty = false;
    int32_t renderCount = 0;
    int32_t updateCount = 0;
    int32_t grassBuilds = 0;

private:
    explicit QuorlHeightmap(Map* owner) : owner_(owner) {}
    ~QuorlHeightmap() = default;

    Map* owner_;
    bool loaded_ = false;
};

} // namespace Tessaly
