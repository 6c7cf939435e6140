// The one renderable that draws every road: a material hands it back the road being drawn
// (RenderGeometry). Editing roads are rebuilt each pass into the shared dynamic buffer of 16384
// vertices, written from vertex 0 at each pass; other roads draw their own mesh when their box is
// in the camera's view. The shared buffer is made on the first pass and released at program exit
// through the game application's exit list. Main thread only.
#pragma once
#include "engine/render/IRenderable.h"
#include "game/world/MapRoad.h"

#include <cstdint>

class MapRoadRenderer : public Tessaly::IRenderable {
public:
    static constexpr uint32_t kSharedVertices = 16384;

    // The process's road renderer.
    static MapRoadRenderer& Get();

    Tessaly::Matrix4& GetWorldMatrix(Tessaly::Matrix4& out) const override;
    // Draws nothing: roads are drawn by the road pass.
    void Render() override {}
    // DrawRoad for the road being drawn.
    void RenderGeometry(int32_t index) override;
    // The cube from (-500, -500, -500) to (500, 500, 500).
    const Tessaly::Vector3* GetBoundingCorners() const override;

    // Starts a pass: the shared buffer made on first use (its release handed to the exit list),
    // the write position back at vertex 0.
    void BeginPass();
    // Draws one road: through its material, or with the basic shaders without one.
    void Draw(MapRoad& road);
    // DrawDynamic for an editing road, else DrawStatic; nothing without a current map.
    void DrawRoad(MapRoad& road);
    // The road rebuilt into the shared buffer after the roads drawn before it in the pass (from
    // vertex 0 when its estimate does not fit); false when nothing was built.
    bool BuildMesh(MapRoad& road, uint32_t& start, uint32_t& count);
    void DrawDynamic(MapRoad& road);
    void DrawStatic(MapRoad& road);

    // Destroys the shared buffer (the exit list runs it; tests without the game application too).
    void ReleaseSharedBuffer();
    Tessaly::RenderBuffer* GetSharedBuffer() const { return shared_; }
    uint32_t GetWritePosition() const { return writePosition_; }

private:
    Tessaly::RenderBuffer* shared_ = nullptr;
    uint32_t writePosition_ = 0;
    MapRoad* drawing_ = nullptr;
};
