/*
 * Draws roads one at a time, either through their material or with the basic shaders. BeginPass
 * has to run before the Draw calls of a pass, because it makes the shared buffer and rewinds the
 * write position that BuildMesh advances. Draw keeps the road in drawing_ while the material runs,
 * and the material reaches it again through RenderGeometry. Both routes end in DrawRoad, which
 * rebuilds an editing road in the shared buffer or draws another road from a mesh kept with the
 * road itself.
 */
#include "game/world/MapRoadRenderer.h"

#include "engine/render/Material.h"
#include "engine/render/RenderBuffer.h"
#include "engine/render/Renderer.h"
#include "engine/render/ShaderManager.h"
#include "engine/resource/Camera.h"
#include "engine/resource/Scene.h"
#include "game/session/TalvexApp.h"
#include "game/world/Map.h"
#include "game/world/MapGameLink.h"

#include <vector>

using namespace Tessaly;

namespace {

// Releases the shared road buffer when the program ends.
class SharedBufferRelease : public TalvexApp::IAtExit {
public:
    void Run() override { MapRoadRenderer::Get().ReleaseSharedBuffer(); }
};

} // namespace

MapRoadRenderer& MapRoadRenderer::Get()
{
    static MapRoadRenderer renderer;
    return renderer;
}

Matrix4& MapRoadRenderer::GetWorldMatrix(Matrix4& out) const
{
    return out = Matrix4::Identity;
}

void MapRoadRenderer::RenderGeometry(int32_t)
{
    // The index is ignored; the road comes from drawing_, which is null outside Draw, so a call at
    // another time draws nothing.
    if (drawing_)
        DrawRoad(*drawing_);
}

const Vector3* MapRoadRenderer::GetBoundingCorners() const
{
    static const Vector3* corners = [] {
        static Vector3 built[8];
        // Bit 0 of i picks the sign of x, bit 1 of y and bit 2 of z: i = 5 gives (500, -500, 500).
        for (int i = 0; i < 8; ++i)
            built[i] = {(i & 1) ? 500.0f : -500.0f, (i & 2) ? 500.0f : -500.0f, (i & 4) ? 500.0f : -500.0f};
        return built;
    }();
    return corners;
}

void MapRoadRenderer::BeginPass()
{
    // Rewound before the early return, so it happens on passes that find the buffer already made.
    writePosition_ = 0;
    if (shared_)
        return;
    Renderer* renderer = Renderer::Instance();
    if (!renderer)
        return;
    shared_ = renderer->CreateVertexBuffer(kSharedVertices, MapRoad::kVertexFormat, RenderBuffer::CF_DYNAMIC, nullptr);
    if (TalvexApp* app = TalvexApp::Instance())
        app->AddAtExit(new SharedBufferRelease());
}

void MapRoadRenderer::ReleaseSharedBuffer()
{
    if (shared_)
        shared_->Destroy();
    // Cleared so that a second release does nothing and a later BeginPass can make a new buffer.
    shared_ = nullptr;
    writePosition_ = 0;
}

void MapRoadRenderer::Draw(MapRoad& road)
{
    if (!Map::GetCurrentMap())
        return;
    drawing_ = &road;
    if (auto* material = dynamic_cast<MaterialInstance*>(road.Material)) {
        material->Render(this, 0);
    } else {
        if (ShaderManager* shaders = ShaderManager::Instance())
            shaders->SetBasicShaders(true, false, false);
        DrawRoad(road);
    }
    drawing_ = nullptr;
}

void MapRoadRenderer::DrawRoad(MapRoad& road)
{
    if (!Map::GetCurrentMap())
        return;
    if (road.Edit)
        DrawDynamic(road);
    else
        DrawStatic(road);
}

bool MapRoadRenderer::BuildMesh(MapRoad& road, uint32_t& start, uint32_t& count)
{
    start = count = 0;
    const Map* map = Map::GetCurrentMap();
    const float length = road.GetLength();
    if (!shared_ || !map || length < 0.5f)
        return false;
    // With BuildWidth() 4 and length 100 the estimate is 6400 vertices. At write position 12000
    // that reaches 18400, past 16384, so the road goes to vertex 0.
    const float estimate = 16.0f * road.BuildWidth() * length;
    if (float(writePosition_) + estimate > float(kSharedVertices))
        writePosition_ = 0;
    // Writing at 0 discards the old contents; writing further on promises not to touch vertices
    // that earlier draws may still be reading.
    const uint32_t flags =
        RenderBuffer::MAP_WRITE | (writePosition_ == 0 ? RenderBuffer::MAP_DISCARD : RenderBuffer::MAP_NOOVERWRITE);
    auto* vertices = static_cast<MapRoad::Vertex*>(shared_->Map(writePosition_, kSharedVertices, flags));
    if (!vertices)
        return false;
    start = writePosition_;
    // The estimate is not exact, so WriteStrip is also told the room left: from start 6400 that is
    // 9984 vertices.
    count = road.WriteStrip(map, vertices, kSharedVertices - start);
    shared_->Unmap();
    writePosition_ = start + count;
    return count != 0;
}

void MapRoadRenderer::DrawDynamic(MapRoad& road)
{
    uint32_t start = 0, count = 0;
    Renderer* renderer = Renderer::Instance();
    if (!renderer || !BuildMesh(road, start, count))
        return;
    shared_->Flush(start, count, start == 0 ? RenderBuffer::MAP_DISCARD : RenderBuffer::MAP_NOOVERWRITE);
    renderer->SetVertexBuffer(shared_, 0);
    renderer->Draw(count, start);
}

void MapRoadRenderer::DrawStatic(MapRoad& road)
{
    Renderer* renderer = Renderer::Instance();
    const Map* map = Map::GetCurrentMap();
    if (!renderer || !map)
        return;
    // A count of 0 means no mesh yet. A strip that comes out empty leaves it at 0, so the build is
    // tried again at the next draw.
    if (road.GetStaticCount() == 0 && road.GetLength() > 0.5f) {
        // Built once, into a scratch of its own: the shared buffer is the editing roads'.
        std::vector<MapRoad::Vertex> vertices(kSharedVertices);
        const uint32_t count = road.WriteStrip(map, vertices.data(), kSharedVertices);
        if (count != 0)
            road.SetStaticMesh(renderer->CreateVertexBuffer(count, MapRoad::kVertexFormat, 0, vertices.data()), count,
                               vertices.data());
    }
    if (!road.IsMeshReady())
        return;
    // The view test comes after the build, so a road out of view still gets its mesh. Without a
    // scene or camera nothing is drawn.
    const Tessaly::Scene* scene = MapGameLink::CurrentScene();
    const Camera* camera = scene ? scene->GetCamera() : nullptr;
    if (!camera || !Camera::BoxInFrustum(camera, road.GetCorners()))
        return;
    RenderBuffer* buffer = road.GetStaticBuffer();
    if (!buffer || !buffer->IsReady() || road.GetStaticCount() == 0)
        return;
    renderer->SetVertexBuffer(buffer, 0);
    renderer->Draw(road.GetStaticCount(), 0);
}
