// The terrain built on the resource loader's threads (its vertex and index buffers through the
// renderer, its two textures) again and again while the main thread runs frames that cull its
// tiles against the scene's camera and draw the visible ones on the recording device.
#include "RendererFixture.h"
#include "ResourceTestSupport.h"
#include "TextureTestSupport.h"

#include "engine/render/RenderBuffer.h"
#include "engine/resource/Camera.h"
#include "engine/resource/Entity.h"
#include "engine/resource/FileSystem.h"
#include "engine/resource/ResourceLoader.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "game/world/terrain/QuorlHeightmap.h"
#include "tests/support/WaitUntil.h"

#include <string>

using namespace Tessaly;

namespace {

// Each of three rounds loads the terrain, runs frames until it is loaded, idle and has had a tile
// drawn, then unloads it and runs frames until its state is back to none. SetUp boots the renderer
// fixture, sets the loader to two threads and gives the scene a camera. A frame steps renderer,
// loader and terrain, culls in every state, but draws only a loaded terrain. The count of drawn
// tiles carries the result from the frames to the waiting test.
std::string g_drawThreadsBase;

// A free function has no fixture to ask, so the temporary tree's path reaches it through the
// global, which SetUp must fill before Boot.
void WithLoaderScenesAndTextures(PluginNode* root)
{
    RegisterPluginObject(new FileSystem(g_drawThreadsBase.c_str()), root);
    RegisterPlugin<ResourceLoader>(root);
    TextureTest::RegisterTextureClasses(root);
    RegisterPlugin<SceneManager>(root);
    PluginNode* sceneNode = RegisterPlugin<Scene>(root);
    RegisterPlugin<Entity>(sceneNode);
    RegisterPlugin<Camera>(sceneNode);
}

// A 64 x 64 level in tiles of 16.
class DrawThreadsLevel : public ITerrainSource {
public:
    Vector2 GetTerrainSize() const override { return {64.0f, 64.0f}; }
    void SetTerrainSize(const Vector2&) override {}
    int32_t GetTerrainBlockSize() const override { return 16; }
    HeightmapMaterial* GetTerrainMaterial() const override { return nullptr; }
};

class TerrainThreadsDraw : public TestSupport::RendererFixture {
protected:
    void SetUp() override
    {
        g_drawThreadsBase = tree.Base();
        registerFirst = &WithLoaderScenesAndTextures;
        Boot(true);
        Scriptable::SetAttributeValue(SValue(int32_t(2)), ResourceLoader::Instance(), "NumThreads", 0);
        camera = dynamic_cast<Camera*>(Plugins::CreateByTypeKey("Camera"));
        ASSERT_NE(camera, nullptr);
        // Only x above 0 is seen: half the tiles are drawn.
        for (Vector4& open : camera->Planes)
            open = {0.0f, 0.0f, 0.0f, 1.0f};
        // An open plane gives 1 for every point and so rejects nothing; this one gives x itself,
        // so a point at x = -8 gets -8 and is outside.
        camera->Planes[Camera::PLANE_NEAR] = {1.0f, 0.0f, 0.0f, 0.0f};
        SceneManager::Instance()->GetCurrentScene()->SetCamera(camera);
    }
    void TearDown() override
    {
        // The scene lets go of the camera before it is released, and both happen while the scene
        // manager still exists.
        SceneManager::Instance()->GetCurrentScene()->SetCamera(nullptr);
        camera->Release();
        RendererFixture::TearDown();
    }
    // One frame: the loader's step, the terrain's, the culling and the tiles it found drawn.
    void Frame(QuorlHeightmap& terrain)
    {
        renderer->Update();
        ResourceLoader::Instance()->Update();
        terrain.Update();
        terrain.CullTilesForCamera();
        terrain.CopyPendingVisibility();
        // Until the state is loaded a loader thread may still be making the buffers, so the frame
        // stops before it reads them.
        if (terrain.GetLoadingState() != LS_LOADED)
            return;
        renderer->SetVertexBuffer(terrain.GetVertexBuffer(), 0);
        renderer->SetIndexBuffer(terrain.GetIndexBuffer());
        const std::vector<bool>& visible = terrain.GetVisibleTiles();
        for (std::size_t tile = 0; tile < visible.size(); ++tile) {
            if (!visible[tile])
                continue;
            // RenderGeometry takes its tile from this field, so it is set before each call.
            terrain.currentTile = int32_t(tile);
            terrain.RenderGeometry(0);
            ++drawn;
        }
        terrain.currentTile = -1;
    }

    ResourceTest::TempTree tree;
    DrawThreadsLevel level;
    Camera* camera = nullptr;
    int drawn = 0;
};

} // namespace

TEST_F(TerrainThreadsDraw, BuildsOnLoaderThreadsWhileFramesCullAndDrawIt)
{
    ITerrainSource::SetCurrent(&level);
    auto* terrain = new QuorlHeightmap(&level);
    for (int build = 0; build < 3; ++build) {
        terrain->Load();
        ASSERT_TRUE(TestSupport::WaitUntil([&] {
            Frame(*terrain);
            // The loaded state alone could be reached after the frame's own check, with nothing
            // drawn yet; the count shows that a frame really used the buffers.
            return terrain->GetLoadingState() == LS_LOADED && terrain->IsIdle() && drawn > 0;
        })) << "build " << build;
        ASSERT_NE(terrain->GetVertexBuffer(), nullptr);
        ASSERT_NE(terrain->GetIndexBuffer(), nullptr);
        // 64 / 16 = 4 tiles a side, so 16 entries: the list holds the hidden tiles too.
        EXPECT_EQ(terrain->GetVisibleTiles().size(), 16u);
        terrain->Unload();
        ASSERT_TRUE(TestSupport::WaitUntil([&] {
            Frame(*terrain);
            return terrain->GetLoadingState() == LS_NONE;
        })) << "build " << build;
        // Without the reset the next round's wait would be satisfied by this round's tiles.
        drawn = 0;
    }
    terrain->DestroyNow();
    // The level is a member of the fixture and dies with it, so the current source must not keep
    // pointing at it.
    ITerrainSource::SetCurrent(nullptr);
}
