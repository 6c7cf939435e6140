// Render scenes drawn on OpenGL, headless at 800 x 600: quads of static vertex buffers (position
// and colour) through the fixed-function stand-in, seen through the current scene's camera in
// perspective and orthographic projection, and drawn in key order. Each test writes its PNG.
#include "engine/render/RenderBuffer.h"
#include "engine/render/RenderScene.h"
#include "engine/resource/Camera.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/math/BoundingBox.h"
#include "GlFrameFixture.h"

#include <memory>
#include <vector>

using namespace Tessaly;

namespace {

using TestSupport::Bgra;

// A flat quad at depth z over [x0, x1] x [y0, y1] in one colour (0xAARRGGBB); counts its draws.
class QuadRenderable : public IRenderable {
public:
    // The quad is two triangles with the shared corners repeated, as it is drawn without indices.
    // Its bounding box has no thickness in z.
    QuadRenderable(float x0, float y0, float x1, float y1, float z, uint32_t argb)
    {
        struct ColoredVertex {
            float x, y, z;
            uint32_t argb;
        };
        const ColoredVertex vertices[6] = {{x0, y0, z, argb}, {x1, y0, z, argb}, {x1, y1, z, argb},
                                           {x0, y0, z, argb}, {x1, y1, z, argb}, {x0, y1, z, argb}};
        buffer_ = Renderer::Instance()->CreateVertexBuffer(6, 2, 0, vertices);
        BoundingBox::GetCorners({x0, y0, z}, {x1, y1, z}, corners_);
    }
    // The scene holds a plain pointer to this object, so it is taken out of the list before its
    // buffer and memory go.
    ~QuadRenderable() override
    {
        if (Scene.load())
            Scene.load()->RemoveRenderable(this);
        buffer_->Destroy();
    }
    // The vertices are already in world coordinates, so no further transform is applied.
    Matrix4& GetWorldMatrix(Matrix4& out) const override { return out = Matrix4::Identity; }
    void Render() override
    {
        // Counted here and not in RenderGeometry, so a quad that the scene culls stays at 0.
        ++renders;
        RenderGeometry(0);
    }
    void RenderGeometry(int32_t) override
    {
        Renderer* renderer = Renderer::Instance();
        // Without culling the winding of the two triangles doesn't matter.
        renderer->SetCullMode(0);
        renderer->SetVertexFormat(2, 0, 0);
        renderer->SetVertexBuffer(buffer_, 0);
        renderer->SetPrimitiveType(3);
        renderer->Draw(6, 0);
    }
    const Vector3* GetBoundingCorners() const override { return corners_; }

    int renders = 0;

private:
    RenderBuffer* buffer_ = nullptr;
    Vector3 corners_[8];
};

constexpr uint32_t kRedArgb = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlue = 0xFF0000FF;
// The pixels are read back blue first, so red is the third byte, while the vertex colours above
// are written as 0xAARRGGBB.
const Bgra kRedBgra{0, 0, 255, 255};

// The camera class has to be registered because Begin creates the camera by its type key.
void WithScenes(PluginNode* root)
{
    RegisterPlugin<SceneManager>(root);
    PluginNode* scenes = RegisterPlugin<Scene>(root);
    RegisterPlugin<Camera>(scenes);
}

class RenderSceneGl : public TestSupport::GlFrameFixture {
protected:
    // The camera at (0, 0, -10) with Fov `fov`, zNear 1 and zFar 100 as the current scene's.
    void Begin(float fov)
    {
        Start(&WithScenes);
        scene = SceneManager::Instance()->GetCurrentScene();
        ASSERT_NE(scene, nullptr);
        camera = static_cast<Camera*>(Plugins::CreateByTypeKey("Camera"));
        ASSERT_NE(camera, nullptr);
        camera->SetFovCB(SValue(fov), 0);
        camera->SetZNearCB(SValue(1.0f), 0);
        camera->SetPosition({0.0f, 0.0f, -10.0f});
        scene->SetCamera(camera);
        main = renderer->GetMainScene();
    }
    QuadRenderable* Add(float x0, float y0, float x1, float y1, float z, uint32_t argb)
    {
        // The vector owns the quad and the scene gets a plain pointer, which the quad's destructor
        // takes back.
        quads.emplace_back(std::make_unique<QuadRenderable>(x0, y0, x1, y1, z, argb));
        main->AddRenderable(quads.back().get());
        return quads.back().get();
    }
    // The buffers made, the camera updated, one pass of mask 1 drawn and read back.
    void Draw(const char* png, bool depthTest = true)
    {
        // The vertex buffers are made on the device by the notifications, so these run before the
        // pass, and the camera is updated after its fields were changed. The depth function is set
        // after NewFrame so that it holds for this pass.
        renderer->ProcessNotifications(true);
        camera->Update();
        NewFrame();
        if (!depthTest)
            renderer->SetDepthFunc(8);
        Scriptable::SetAttributeValue(SValue(int32_t(1)), renderer, "Mask", 0);
        main->Render();
        ReadBack(png);
    }
    void TearDown() override
    {
        // The quads leave the scene while it and the renderer still exist. The scene then lets go
        // of the camera before the camera is deleted, and the base teardown comes last. The null
        // checks cover a Begin that stopped early.
        quads.clear();
        if (scene)
            scene->SetCamera(nullptr);
        if (camera) {
            camera->Uninit();
            camera->Delete();
        }
        GlFrameFixture::TearDown();
    }
    // The red pixels' count and their bounding columns and rows.
    void RedArea(int& count, int& left, int& top, int& right, int& bottom) const
    {
        count = 0;
        // The starting values lie outside the frame, so the first match replaces them, and a frame
        // without red gives a left edge beyond the right one. The edges found are inclusive.
        left = top = 100000;
        right = bottom = -1;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                if (Pixel(x, y) == kRedBgra) {
                    ++count;
                    left = std::min(left, int(x));
                    right = std::max(right, int(x));
                    top = std::min(top, int(y));
                    bottom = std::max(bottom, int(y));
                }
    }

    Scene* scene = nullptr;
    Camera* camera = nullptr;
    RenderScene* main = nullptr;
    std::vector<std::unique_ptr<QuadRenderable>> quads;
};

} // namespace

TEST_F(RenderSceneGl, APerspectiveCameraSeesTheUnitQuadAtTenAsSixtyPixelsSquare)
{
    Begin(90.0f);
    Add(-1.0f, -1.0f, 1.0f, 1.0f, 0.0f, kRedArgb);
    QuadRenderable* behind = Add(-1.0f, -1.0f, 1.0f, 1.0f, -20.0f, kGreen);
    QuadRenderable* aside = Add(-30.0f, -1.0f, -28.0f, 1.0f, 0.0f, kGreen);
    Draw("scene_perspective.png");
    int count, left, top, right, bottom;
    RedArea(count, left, top, right, bottom);
    // At 90 degrees and a distance of 10 the view reaches 10 units up and down, so 300 pixels
    // cover 10 units, or 30 a unit. The quad is 2 units wide, hence 60 x 60 = 3600 pixels around
    // the centre (400, 300), with columns 370 to 429.
    EXPECT_EQ(count, 3600);
    EXPECT_EQ(left, 370);
    EXPECT_EQ(right, 429);
    EXPECT_EQ(top, 270);
    EXPECT_EQ(bottom, 329);
    // One quad lies behind the camera at z = -10. The other starts at x = -30, while the view ends
    // at about 400 / 30 = 13.3 units. Neither may reach Render at all.
    EXPECT_EQ(behind->renders, 0);
    EXPECT_EQ(aside->renders, 0);
}

TEST_F(RenderSceneGl, AnOrthographicCameraFromTheTopLeftMapsUnitsToPixels)
{
    // A field of view of 0 chooses the orthographic projection.
    Begin(0.0f);
    camera->OrthoWidth = 800.0f;
    camera->OrthoHeight = 600.0f;
    // The sizes are written straight into the fields, so the projection has to be marked for
    // rebuilding by hand.
    camera->ProjectionDirty = true;
    Add(100.0f, 50.0f, 300.0f, 150.0f, 10.0f, kRedArgb);
    Draw("scene_ortho.png");
    int count, left, top, right, bottom;
    RedArea(count, left, top, right, bottom);
    // One unit is one pixel here, with y running down from the top. The quad from 100 to 300 fills
    // columns 100 to 299, because its right edge isn't drawn.
    EXPECT_EQ(count, 200 * 100);
    EXPECT_EQ(left, 100);
    EXPECT_EQ(right, 299);
    EXPECT_EQ(top, 50);
    EXPECT_EQ(bottom, 149);
}

TEST_F(RenderSceneGl, QuadsDrawInKeyOrderAfterUpdate)
{
    Begin(90.0f);
    // The three quads fill the view at one depth and are added in the order 5, 1, 3. In the order
    // of adding blue would end on top, but in key order it is red.
    QuadRenderable* five = Add(-50.0f, -50.0f, 50.0f, 50.0f, 0.0f, kRedArgb);
    QuadRenderable* one = Add(-50.0f, -50.0f, 50.0f, 50.0f, 0.0f, kGreen);
    QuadRenderable* three = Add(-50.0f, -50.0f, 50.0f, 50.0f, 0.0f, kBlue);
    five->SortKey = 5;
    one->SortKey = 1;
    three->SortKey = 3;
    main->Update();
    // The depth test is off, so the quad drawn last decides the colour.
    Draw("scene_order.png", false);
    const Bgra green{0, 255, 0, 255};
    for (uint32_t y = 0; y < height; y += 37)
        for (uint32_t x = 0; x < width; x += 41)
            ASSERT_EQ(Pixel(x, y), kRedBgra) << x << ", " << y;
    // Green now has the highest key, and the list takes the new order at the next Update.
    one->SortKey = 9;
    main->Update();
    Draw(nullptr, false);
    for (uint32_t y = 0; y < height; y += 37)
        for (uint32_t x = 0; x < width; x += 41)
            ASSERT_EQ(Pixel(x, y), green) << x << ", " << y;
}
