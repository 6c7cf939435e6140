// Render scenes: the list of renderables (each listed once, in one scene at most), sorting by key,
// and the passes of the renderer's frame on the recording device through the current scene's
// camera, with mask and box culling.
#include "engine/render/RenderBuffer.h"
#include "engine/render/RenderScene.h"
#include "engine/render/dx9/IDeviceShader.h"
#include "engine/resource/Camera.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/math/BoundingBox.h"
#include "RendererFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/WaitUntil.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Tessaly;

namespace {

// A box of world space that records each Render in a shared log and may run a hook meanwhile.
class BoxRenderable : public IRenderable {
public:
    // The box doesn't own the log, which must outlive its last Render. With the default null log
    // it draws without recording anything, as the list tests do.
    BoxRenderable(std::string name, Vector3 min, Vector3 max, std::vector<std::string>* log = nullptr)
        : name_(std::move(name)), log_(log)
    {
        // The corners are fixed here once and handed out unchanged, so a box can't move after
        // construction. They are already in world space, which is why GetWorldMatrix answers the
        // identity.
        BoundingBox::GetCorners(min, max, corners_);
    }
    ~BoxRenderable() override = default;
    Matrix4& GetWorldMatrix(Matrix4& out) const override { return out = Matrix4::Identity; }
    void Render() override
    {
        ++renders;
        // The name is logged before the hook runs, so the log keeps draw order even when the hook
        // changes the scene or draws something itself.
        if (log_)
            log_->push_back(name_);
        if (onRender)
            onRender();
    }
    void RenderGeometry(int32_t) override {}
    const Vector3* GetBoundingCorners() const override { return corners_; }

    int renders = 0;
    // Called at the end of Render, inside the scene's pass. Tests use it to draw with shaders or
    // to edit the list while the scene is walking it.
    std::function<void()> onRender;

private:
    std::string name_;
    std::vector<std::string>* log_;
    Vector3 corners_[8];
};

// Makes a box two units wide centred on (0, 0, z): z = -20 spans -21 to -19 in depth. The caller
// owns the raw pointer and must put it in a smart pointer or delete it.
BoxRenderable* Box(std::string name, float z, std::vector<std::string>* log = nullptr)
{
    return new BoxRenderable(std::move(name), {-1.0f, -1.0f, z - 1.0f}, {1.0f, 1.0f, z + 1.0f}, log);
}

TEST(RenderSceneList, TheSameRenderableIsListedOnceAndInOneSceneAtMost)
{
    std::unique_ptr<BoxRenderable> box(Box("box", 0.0f));
    auto first = std::make_unique<RenderScene>();
    auto second = std::make_unique<RenderScene>();
    first->AddRenderable(box.get());
    // Adding a second time to the same scene changes nothing; a duplicate entry would be drawn
    // twice and leave one behind after removal.
    first->AddRenderable(box.get());
    EXPECT_EQ(first->GetRenderableCount(), 1u);
    EXPECT_EQ(box->Scene.load(), first.get());
    // Adding to another scene moves the box: the first scene loses its entry without an explicit
    // RemoveRenderable, so the box's Scene and the two lists stay in agreement.
    second->AddRenderable(box.get());
    EXPECT_EQ(first->GetRenderableCount(), 0u);
    EXPECT_EQ(second->GetRenderableCount(), 1u);
    EXPECT_EQ(box->Scene.load(), second.get());
    // Removing from a scene that does not list it leaves its Scene alone.
    first->RemoveRenderable(box.get());
    EXPECT_EQ(box->Scene.load(), second.get());
    second->RemoveRenderable(box.get());
    EXPECT_EQ(box->Scene.load(), nullptr);
}

TEST(RenderSceneList, RemovalMovesTheLastEntryIntoTheGap)
{
    // Declared before the scene so that it's destroyed after it. In the other order the boxes
    // would die while still listed, which logs an error for each.
    std::vector<std::unique_ptr<BoxRenderable>> boxes;
    RenderScene scene;
    for (const char* name : {"a", "b", "c", "d"}) {
        boxes.emplace_back(Box(name, 0.0f));
        scene.AddRenderable(boxes.back().get());
    }
    scene.RemoveRenderable(boxes[1].get());
    // Removing index 1 from a, b, c, d puts the last entry, d, in its place: a, d, c. Removal
    // doesn't keep the order of the list.
    std::vector<IRenderable*> expected = {boxes[0].get(), boxes[3].get(), boxes[2].get()};
    EXPECT_EQ(scene.GetRenderables(), expected);
    // The moved entry's new place is known: removing it now removes the right one.
    scene.RemoveRenderable(boxes[3].get());
    // d now sits at index 1, not at its old index 3. Taking it out moves c there and leaves a, c;
    // a stale index would have hit the wrong entry or run past the end.
    expected = {boxes[0].get(), boxes[2].get()};
    EXPECT_EQ(scene.GetRenderables(), expected);
}

TEST(RenderSceneList, ADestroyedMemberLogsAnErrorAndLeavesNoEntry)
{
    std::unique_ptr<BoxRenderable> kept(Box("kept", 0.0f));
    RenderScene scene;
    scene.AddRenderable(kept.get());
    {
        TestSupport::LogCapture log;
        delete Box("gone", 0.0f);  // never listed: no line
        BoxRenderable* gone = Box("gone", 0.0f);
        scene.AddRenderable(gone);
        // Deleted while still listed: the destructor logs the error and also takes the entry out,
        // so the scene isn't left with a dangling pointer to draw.
        delete gone;
        const std::vector<std::string> expected = {
            "Tessaly::IRenderable::~IRenderable(11)->ERROR: Trying to remove an object while it's in a render scene"};
        // The whole log is compared, so this also proves that the unlisted box above wrote
        // nothing. The text must match exactly, including the number in parentheses.
        EXPECT_EQ(log.Lines(), expected);
    }
    EXPECT_EQ(scene.GetRenderables(), std::vector<IRenderable*>{kept.get()});
}

TEST(RenderSceneList, AfterUninitNothingIsListedAndNoFormerMemberPointsAtTheScene)
{
    std::unique_ptr<BoxRenderable> a(Box("a", 0.0f));
    std::unique_ptr<BoxRenderable> b(Box("b", 0.0f));
    auto scene = std::make_unique<RenderScene>();
    scene->AddRenderable(a.get());
    scene->AddRenderable(b.get());
    // Uninit has to clear both sides of the link: the scene's list and the Scene pointer in each
    // box. A pointer left behind would make the box's destructor act on a scene that may be gone.
    scene->Uninit();
    EXPECT_EQ(scene->GetRenderableCount(), 0u);
    EXPECT_EQ(a->Scene.load(), nullptr);
    EXPECT_EQ(b->Scene.load(), nullptr);
}

TEST(RenderSceneList, UpdateSortsByKeyAscending)
{
    std::vector<std::unique_ptr<BoxRenderable>> boxes;
    RenderScene scene;
    // Added out of order, so that insertion order and sorted order differ and the check can't pass
    // without a sort.
    for (uint64_t key : {5u, 1u, 3u}) {
        boxes.emplace_back(Box("k", 0.0f));
        boxes.back()->SortKey = key;
        scene.AddRenderable(boxes.back().get());
    }
    scene.Update();
    std::vector<uint64_t> keys;
    for (IRenderable* renderable : scene.GetRenderables())
        keys.push_back(renderable->SortKey);
    EXPECT_EQ(keys, (std::vector<uint64_t>{1, 3, 5}));
    // The sorted places are known to removal.
    scene.RemoveRenderable(boxes[1].get());
    // boxes[1] has key 1 and was sorted to index 0. Removing it moves the last entry, key 5, to
    // the front: 5, 3. The list is thus out of order after a removal until Update sorts it again.
    keys.clear();
    for (IRenderable* renderable : scene.GetRenderables())
        keys.push_back(renderable->SortKey);
    EXPECT_EQ(keys, (std::vector<uint64_t>{5, 3}));
}

// The recording device's renderer with a scene manager whose current scene has a camera at
// (0, 0, -10) looking along +z (Fov 90, zNear 1, zFar 100).
class RenderSceneFrame : public TestSupport::RendererFixture {
protected:
    void SetUp() override
    {
        // Set before Boot, which runs the registration. Camera is registered beneath the Scene
        // node, so the Scene node has to be made first.
        registerMore = [](PluginNode* root) {
            RegisterPlugin<SceneManager>(root);
            PluginNode* scenes = RegisterPlugin<Scene>(root);
            RegisterPlugin<Camera>(scenes);
        };
        Boot(true);
        Frames(1);
        scene = SceneManager::Instance()->GetCurrentScene();
        ASSERT_NE(scene, nullptr);
        camera = static_cast<Camera*>(Plugins::CreateByTypeKey("Camera"));
        ASSERT_NE(camera, nullptr);
        // Fov and zNear are set before Update so that it builds the projection from them. From z =
        // -10 the view then reaches from z = -9 to z = 90, which decides which boxes the tests
        // below can see.
        camera->SetFovCB(SValue(90.0f), 0);
        camera->SetZNearCB(SValue(1.0f), 0);
        camera->SetPosition({0.0f, 0.0f, -10.0f});
        camera->Update();
        scene->SetCamera(camera);
        main = renderer->GetMainScene();
        ASSERT_NE(main, nullptr);
    }
    void TearDown() override
    {
        // The boxes leave the scene before the fixture destroys them, since a listed box logs an
        // error in its destructor. A box that a test already removed does no harm here.
        for (auto& box : boxes)
            main->RemoveRenderable(box.get());
        // The scene lets go of the camera before it is deleted, and the base fixture comes last
        // because the scene and the renderer must still exist for these steps.
        scene->SetCamera(nullptr);
        camera->Uninit();
        camera->Delete();
        RendererFixture::TearDown();
    }
    BoxRenderable* Add(const char* name, float z, uint32_t mask = 1)
    {
        boxes.emplace_back(Box(name, z, &drawn));
        // The mask is set before the box is listed. The returned pointer stays valid when the
        // vector grows, since only the smart pointers move; the fixture keeps ownership.
        boxes.back()->RenderMask = mask;
        main->AddRenderable(boxes.back().get());
        return boxes.back().get();
    }

    Scene* scene = nullptr;
    Camera* camera = nullptr;
    RenderScene* main = nullptr;
    std::vector<std::unique_ptr<BoxRenderable>> boxes;
    // Names in the order drawn, added to by each pass until a test clears it.
    std::vector<std::string> drawn;
};

} // namespace

// Answers every variant key with one device shader.
class AnyVariantShader : public DX9::IDeviceShader {
public:
    // Ignores the key and the names, so a lookup can't fail and a draw goes through whatever
    // variant the renderer asks for.
    uint32_t FindVariant(const uint32_t*, const char* const*) override { return 7; }
};

// Register 0 and the view rows (registers 5-8) of the vertex stage as the last draw left them.
struct SentRegisters {
    // Element 1 is the far plane of the camera that was drawing.
    float frame[4];
    float view[16];
};

class RenderSceneConstants : public RenderSceneFrame {
protected:
    void SetUp() override
    {
        RenderSceneFrame::SetUp();
        const float triangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        buffer = renderer->CreateVertexBuffer(3, 1, 0, triangle);
        // The vertex buffer gets its device object from this run of the notifications; without it
        // the buffer isn't ready and the draws would have nothing to read.
        renderer->ProcessNotifications(true);
        ASSERT_TRUE(buffer->IsReady());
    }
    void TearDown() override
    {
        // Unbound before it is destroyed, so the renderer isn't left holding a dead buffer during
        // the base teardown.
        renderer->SetVertexBuffer(nullptr, 0);
        buffer->Destroy();
        RenderSceneFrame::TearDown();
    }
    // A draw with shaders bound; answers what it sent.
    SentRegisters DrawWithShaders()
    {
        renderer->SetShader(0, &shader, 0, 0, nullptr);
        renderer->SetShader(1, &shader, 0, 0, nullptr);
        renderer->SetVertexFormat(1, 0, 0);
        renderer->SetVertexBuffer(buffer, 0);
        // The registers are read only after the draw, because the struct is meant to hold what
        // that draw left on the device.
        renderer->Draw(3, 0);
        SentRegisters sent;
        std::memcpy(&sent, TestSupport::g_recording->constants[0].data(), sizeof sent.frame);
        // A register is four floats, 16 bytes, so register 5 starts at byte 80 and the sixteen
        // floats copied here end with register 8.
        std::memcpy(sent.view, TestSupport::g_recording->constants[0].data() + 5 * 16, sizeof sent.view);
        return sent;
    }

    AnyVariantShader shader;
    RenderBuffer* buffer = nullptr;
};

TEST_F(RenderSceneConstants, RegisterZeroCarriesTheDrawingCamerasFarPlane)
{
    // Drawing from the hook puts the draw inside the pass, so the constants sent are those of the
    // pass's own camera.
    Add("shaded", 0.0f)->onRender = [&] { DrawWithShaders(); };
    renderer->RenderFrame();
    // Proves the hook really ran; otherwise the registers checked below would be left over from
    // something else.
    ASSERT_GT(TestSupport::g_recording->Count("DrawPrimitive"), 0);
    const float* vertex = reinterpret_cast<const float*>(TestSupport::g_recording->constants[0].data());
    const float* pixel = reinterpret_cast<const float*>(TestSupport::g_recording->constants[1].data());
    EXPECT_FLOAT_EQ(vertex[1], 100.0f);
    EXPECT_FLOAT_EQ(pixel[1], 100.0f);
    // Without a camera the far plane is 1.
    scene->SetCamera(nullptr);
    renderer->RenderFrame();
    // Without a camera the frame draws no box and so the hook doesn't run. The constants are
    // therefore refreshed by hand and sent by a draw outside any pass.
    renderer->UpdateFrameConstants();
    EXPECT_FLOAT_EQ(DrawWithShaders().frame[1], 1.0f);
}

TEST_F(RenderSceneConstants, MaskZeroSendsNoFrameConstantsAndNoTransforms)
{
    Add("shaded", 0.0f)->onRender = [&] { DrawWithShaders(); };
    renderer->RenderFrame();
    // The baseline: what a draw outside a pass sends right after a normal frame. The later draw
    // must send the same.
    const SentRegisters before = DrawWithShaders();
    // The camera moves and sees further; a pass with mask 0 must not take any of it.
    camera->SetZFarCB(SValue(300.0f), 0);
    camera->SetPosition({5.0f, 0.0f, -10.0f});
    camera->Update();
    Scriptable::SetAttributeValue(SValue(int32_t(0)), renderer, "Mask", 0);
    // The scene is rendered directly, since RenderFrame sets the mask for its own passes and would
    // overwrite the 0. Had the pass taken the camera, the far plane would read 300 and the view
    // rows would hold x = 5.
    main->Render();
    const SentRegisters after = DrawWithShaders();
    EXPECT_FLOAT_EQ(after.frame[1], before.frame[1]);
    EXPECT_EQ(std::memcmp(after.view, before.view, sizeof after.view), 0);
}

TEST_F(RenderSceneFrame, ASettingsChangeMakesTheNextUpdateRebuildTheProjectionFromTheNewSize)
{
    Frames(2);
    camera->Update();
    // With a Fov of 90 the cotangent of the half angle is 1, so the horizontal scale is just
    // height over width.
    EXPECT_FLOAT_EQ(camera->Projection.m[0][0], float(renderer->GetHeight()) / float(renderer->GetWidth()));
    app->GetWindow()->SetClientSize(1280, 720);
    renderer->CheckResolution();
    Frames(2);
    ASSERT_EQ(renderer->GetWidth(), 1280);
    // The frames after the reset drew through the camera, which rebuilt its projection.
    EXPECT_FALSE(camera->ProjectionDirty);
    EXPECT_FLOAT_EQ(camera->Projection.m[0][0], 720.0f / 1280.0f);
}

TEST_F(RenderSceneFrame, ASettingsChangeMakesTheNextUpdateRebuildTheProjection)
{
    TestSupport::g_recording->sampleLevels = {2, 4};
    Frames(2);
    camera->Update();
    EXPECT_FLOAT_EQ(camera->Projection.m[0][0], 0.75f);  // 800 x 600
    // Spoilt on purpose: if 0.75 comes back later, a rebuild wrote it and the old value didn't
    // merely survive. Writing the matrix directly doesn't raise the dirty flag.
    camera->Projection.m[0][0] = 0.0f;
    EXPECT_FALSE(camera->ProjectionDirty);
    Scriptable::SetAttributeValue(SValue(int32_t(4)), app, "AntiAliasing", 0);
    // One frame is enough to apply the setting and mark the projection, but the rebuild is still
    // to come, so the flag can be seen before Update clears it.
    Frames(1);
    EXPECT_TRUE(camera->ProjectionDirty);
    camera->Update();
    EXPECT_FLOAT_EQ(camera->Projection.m[0][0], 0.75f);
}

TEST_F(RenderSceneFrame, EachPassDrawsTheRenderablesOfItsMaskThatTheCameraMaySee)
{
    Add("default", 0.0f, 1);
    Add("transparent", 0.0f, 2);
    Add("neither", 0.0f, 4);
    Add("behind", -20.0f, 1);
    Add("beyond", 200.0f, 1);
    // Of the boxes above, mask 4 matches neither pass, "behind" ends at z = -19 behind the camera
    // at -10, and "beyond" starts at 199, past the far plane at z = 90.
    drawn.clear();
    renderer->RenderFrame();
    EXPECT_EQ(drawn, (std::vector<std::string>{"default", "transparent"}));
    EXPECT_EQ(main->GetCamera(), camera);
    // The mask of the last pass stays set after the frame, which is why "transparent" comes second
    // in the log.
    EXPECT_EQ(renderer->GetMask(), 2);
}

TEST_F(RenderSceneFrame, MaskZeroOrNoCameraDrawsNothing)
{
    Add("default", 0.0f, 1);
    Scriptable::SetAttributeValue(SValue(int32_t(0)), renderer, "Mask", 0);
    // Rendered directly so that the mask stays 0. The second half uses RenderFrame because that is
    // what takes the camera, or null, from the current scene.
    main->Render();
    EXPECT_TRUE(drawn.empty());
    scene->SetCamera(nullptr);
    renderer->RenderFrame();
    EXPECT_TRUE(drawn.empty());
    EXPECT_EQ(main->GetCamera(), nullptr);
}

TEST_F(RenderSceneFrame, ACameraNotYetUpdatedDrawsThroughWhereItIsNow)
{
    Add("ahead", 0.0f);
    Add("behind", -20.0f);
    // Moved to look from the other side, without its Update: the frame sees what it sees now.
    camera->SetPosition({0.0f, 0.0f, -30.0f});
    renderer->RenderFrame();
    // From z = -30 the view covers -29 to 70 and takes in both boxes. Back at -10, the box at -20
    // is behind the camera again.
    EXPECT_EQ(drawn, (std::vector<std::string>{"ahead", "behind"}));
    drawn.clear();
    camera->SetPosition({0.0f, 0.0f, -10.0f});
    renderer->RenderFrame();
    EXPECT_EQ(drawn, (std::vector<std::string>{"ahead"}));
}

TEST_F(RenderSceneFrame, ChangesDuringAPassTakeEffectAfterIt)
{
    BoxRenderable* first = Add("first", 0.0f);
    Add("second", 0.0f);
    BoxRenderable* third = Add("third", 0.0f);
    BoxRenderable* late = nullptr;
    // The first removes itself and the third and adds a new one: the second is still drawn once,
    // the new one only from the next pass.
    first->onRender = [&] {
        main->RemoveRenderable(first);
        main->RemoveRenderable(third);
        // The vector may reallocate here in the middle of a pass; the scene holds raw pointers to
        // the boxes, which don't move.
        boxes.emplace_back(Box("late", 0.0f, &drawn));
        late = boxes.back().get();
        main->AddRenderable(late);
    };
    drawn.clear();
    main->Render();
    EXPECT_EQ(drawn, (std::vector<std::string>{"first", "second"}));
    first->onRender = nullptr;
    drawn.clear();
    main->Render();
    // The edits give this order: removing first and then third from first, second, third leaves
    // second, and late is appended after it.
    EXPECT_EQ(drawn, (std::vector<std::string>{"second", "late"}));
    EXPECT_EQ(main->GetRenderableCount(), 2u);
}

TEST_F(RenderSceneFrame, AStartedCameraIsOneDeviceResourceUntilUninitOrDestruction)
{
    const std::size_t before = renderer->GetResourceCount();
    auto* other = static_cast<Camera*>(Plugins::CreateByTypeKey("Camera"));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(renderer->GetResourceCount(), before + 1);
    other->Uninit();
    EXPECT_EQ(renderer->GetResourceCount(), before);
    other->Delete();
    auto* running = static_cast<Camera*>(Plugins::CreateByTypeKey("Camera"));
    // Still only one more than at the start, so deleting the first camera after its Uninit didn't
    // take a second entry off the count.
    EXPECT_EQ(renderer->GetResourceCount(), before + 1);
    // Deleted without Uninit: destruction alone must take the camera off the resource list, or the
    // renderer would keep notifying a dead object.
    running->Delete();
    EXPECT_EQ(renderer->GetResourceCount(), before);
}

namespace {

class RenderSceneThreads : public RenderSceneFrame {};

} // namespace

TEST_F(RenderSceneThreads, ALoaderAddsAndRemovesWhileTheMainThreadRendersTwoHundredFrames)
{
    // Kept apart from the fixture's boxes, because the loader thread walks this vector. The boxes
    // stand at z = 0, in full view, so the frames do draw them while they come and go.
    std::vector<std::unique_ptr<BoxRenderable>> loaded;
    for (int i = 0; i < 16; ++i)
        loaded.emplace_back(Box("loaded", 0.0f));
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread loader([&] {
        // The flag is tested only between rounds, and a round removes all it added, so the loader
        // leaves the list empty whenever it stops.
        while (!stop.load()) {
            for (auto& box : loaded)
                main->AddRenderable(box.get());
            for (auto& box : loaded)
                main->RemoveRenderable(box.get());
            rounds.fetch_add(1);
        }
    });
    // Waits for a full round first, so that the frames really overlap with a running loader and
    // don't finish before the thread has started.
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return rounds.load() > 0; }));
    for (int frame = 0; frame < 200; ++frame) {
        // Update sorts the list and RenderFrame walks it, so both are exercised against the
        // loader's changes.
        main->Update();
        renderer->RenderFrame();
    }
    stop = true;
    // Joined before the checks and before the boxes are destroyed, as the loader may still be
    // halfway through a round when the flag is set.
    loader.join();
    EXPECT_EQ(main->GetRenderableCount(), 0u);
    for (auto& box : loaded)
        EXPECT_EQ(box->Scene.load(), nullptr);
}
