// Materials and shader particles drawn on OpenGL, headless at 800 x 600, through a render scene's
// camera: the basic material on a full-view quad (the checker times its diffuse colour, the offset
// that swaps its halves, the alpha test, a pass that writes no colour), a shader particle system
// (its colour and its texture's orientation) and a shader material naming the sample flat shader.
// Each test writes its PNG where it runs.
#include "SceneGlFixture.h"
#include "TextureTestSupport.h"

#include "engine/asset/TextureImage.h"
#include "engine/render/BasicMaterial.h"
#include "engine/render/Material.h"
#include "engine/render/ParticleManager.h"
#include "engine/render/RenderBuffer.h"
#include "engine/render/RenderScene.h"
#include "engine/render/ShaderManager.h"
#include "engine/render/Texture.h"
#include "engine/render/TextureManager.h"
#include "engine/render/dx9/ShaderParticleDX.h"
#include "engine/resource/Camera.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "tools/imagetool/SampleImages.h"

#include <filesystem>
#include <fstream>

using namespace Tessaly;

namespace {

using TestSupport::Bgra;

// A quad of format 3 (white vertex colour) over [0, 800] x [0, 600] at z = 10, texture
// coordinates (0, 0) to (1, 1), drawn through its material instance.
class MaterialQuad : public TestSupport::MaterialDrawnBuffer {
public:
    // Vertices() and kCorners are static because the base constructor receives them before this
    // object has members of its own. The 6 is the vertex count, two triangles that repeat the
    // diagonal's two corners.
    MaterialQuad() : MaterialDrawnBuffer(3, 6, Vertices(), kCorners) {}

private:
    struct QuadVertex {
        float x, y, z;
        uint32_t color, color2;
        float u, v;
    };
    // The vertices are handed over as raw memory, so padding would shift what format 3 reads: 12
    // bytes of position, 8 of colours and 8 of texture coordinates make 28.
    static_assert(sizeof(QuadVertex) == 28);
    static const QuadVertex* Vertices()
    {
        const uint32_t white = 0xFFFFFFFF;
        // Wound so that the materials' cull mode keeps it under the top-left camera.
        static const QuadVertex vertices[6] = {{0, 0, 10, white, white, 0, 0},     {800, 0, 10, white, white, 1, 0},
                                               {800, 600, 10, white, white, 1, 1}, {0, 0, 10, white, white, 0, 0},
                                               {800, 600, 10, white, white, 1, 1}, {0, 600, 10, white, white, 0, 1}};
        return vertices;
    }
    // The quad lies in one plane, so its box has no depth and the last four corners repeat the
    // first four.
    static constexpr Vector3 kCorners[8] = {{0, 0, 10},  {800, 0, 10},  {0, 600, 10},  {800, 600, 10},
                                            {0, 0, 10},  {800, 0, 10},  {0, 600, 10},  {800, 600, 10}};
};

// Runs inside StartScene. MaterialManager is registered before the two material classes because
// its node is their parent.
void WithMaterialsAndFiles(PluginNode* root)
{
    TestSupport::WithFilesAndJobs(root);
    TextureTest::RegisterTextureClasses(root);
    PluginNode* materials = RegisterPlugin<MaterialManager>(root);
    RegisterPlugin<Tessaly::Material>(materials);
    RegisterPlugin<BasicMaterial>(materials);
    RegisterPlugin<ParticleManager>(root);
}

// A test picks a camera, puts a quad or particle instance into the main scene, calls Draw and then
// reads the picture back with Pixel. The fixture owns what it showed, and TearDown releases it
// while the scene still exists.
class MaterialGl : public TestSupport::SceneGlFixture {
protected:
    void SetUp() override
    {
        MakeShaderBase();
        // The samples are written before the scene starts, so tests can load them by file name.
        // Each stream is a temporary that closes at the end of its statement, which leaves every
        // file complete before the next step.
        for (const ImageTool::SampleFile& file : ImageTool::BuildCheckerSamples())
            std::ofstream(std::filesystem::path(base) / file.name, std::ios::binary)
                .write(reinterpret_cast<const char*>(file.bytes.data()), std::streamsize(file.bytes.size()));
        StartScene(&WithMaterialsAndFiles);
    }
    void TearDown() override
    {
        quad.reset();
        // Null in tests without particles. The scene holds a plain pointer to the instance, so it
        // is taken out of the scene before it is deleted.
        if (particleInstance) {
            main->RemoveRenderable(particleInstance);
            particleInstance->Delete();
        }
        SceneGlFixture::TearDown();
    }
    // The top-left orthographic camera of 800 x 600 units.
    void OrthographicCamera()
    {
        // A field of view of 0 selects the orthographic projection. The sizes are written straight
        // to the fields, so the projection is marked dirty by hand. One unit is one pixel, which
        // lets tests read quad positions as pixel positions.
        camera->SetFovCB(SValue(0.0f), 0);
        camera->OrthoWidth = 800.0f;
        camera->OrthoHeight = 600.0f;
        camera->ProjectionDirty = true;
    }
    void PerspectiveCamera()
    {
        // From 10 units away, half the view height at the origin is 10 x tan 15 = 2.68 units over
        // 300 pixels, about 112 pixels per unit. The particle test's sample points depend on these
        // numbers.
        camera->SetFovCB(SValue(30.0f), 0);
        camera->SetZNearCB(SValue(1.0f), 0);
        camera->SetPosition({0.0f, 0.0f, -10.0f});
    }
    // The quad drawn through a loaded basic material of the checker and that diffuse colour.
    BasicMaterial* CheckerQuad(const Vector4& diffuse)
    {
        Texture* checker = LoadedTexture("sample/checker", "checker_rgba.png");
        auto* material = dynamic_cast<BasicMaterial*>(MaterialManager::Instance()->GetOrCreate("BasicMaterial", "wood"));
        EXPECT_NE(material, nullptr);
        Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(checker)), material, "Texture", 0);
        Scriptable::SetAttributeValue(SValue(diffuse), material, "Diffuse", 0);
        // The attributes are set before loading. The checks here are EXPECT because ASSERT returns
        // no value and cannot be used in a function that returns a pointer.
        EXPECT_TRUE(material->onLoad());
        Show(material);
        return material;
    }
    void Show(Tessaly::Material* material)
    {
        quad = std::make_unique<MaterialQuad>();
        quad->instance = dynamic_cast<MaterialInstance*>(material->CreateInstance());
        // A failed ASSERT leaves only Show, not the calling test. The material instance is in
        // place before the scene receives the quad.
        ASSERT_NE(quad->instance, nullptr);
        main->AddRenderable(quad.get());
    }
    void Draw(const char* png, uint8_t colorWrite = 1) { DrawScene(png, colorWrite); }
    static bool Near(const Bgra& a, const Bgra& b, int tolerance)
    {
        // All four channels count, alpha too, and a difference equal to the tolerance still
        // passes.
        for (int k = 0; k < 4; ++k)
            if (std::abs(a[k] - b[k]) > tolerance)
                return false;
        return true;
    }
    long CountNot(const Bgra& colour) const
    {
        // Samples every seventh pixel in both directions, 115 x 86 points at 800 x 600, and
        // compares exactly. A result of 0 means that no sampled pixel differs.
        long count = 0;
        for (uint32_t y = 0; y < height; y += 7)
            for (uint32_t x = 0; x < width; x += 7)
                count += Pixel(x, y) != colour;
        return count;
    }

    std::unique_ptr<MaterialQuad> quad;
    DX9::ShaderParticleInstanceDX* particleInstance = nullptr;
};

} // namespace

TEST_F(MaterialGl, TheBasicMaterialDrawsTheCheckerTimesItsDiffuse)
{
    OrthographicCamera();
    BasicMaterial* material = CheckerQuad({1.0f, 0.5f, 1.0f, 1.0f});
    Draw("basic_material.png");
    // One point in the middle of each quadrant, in B, G, R, A order. The diffuse halves only
    // green, so the red and blue quadrants stay as they are while green and white drop to 128 in
    // that channel.
    const struct {
        uint32_t x, y;
        Bgra expected;
    } cases[] = {
        {200, 150, {0, 0, 255, 255}},
        {600, 150, {0, 128, 0, 255}},
        {200, 450, {255, 0, 0, 255}},
        {600, 450, {255, 128, 255, 255}},
    };
    // Half of 255 is 127.5, which may round either way, hence the tolerance of 1.
    for (const auto& c : cases)
        EXPECT_TRUE(Near(Pixel(c.x, c.y), c.expected, 1)) << c.x << ", " << c.y;
    // The offset wraps: the left and right halves change places.
    Scriptable::SetAttributeValue(SValue(Vector2{0.5f, 0.0f}), material, "UVOffset", 0);
    Draw(nullptr);
    // Each expected colour is now looked for 400 pixels across. At x = 600, u is 0.75 + 0.5 =
    // 1.25, which wraps to 0.25, the place x = 200 showed before. The material is not loaded again
    // for this.
    for (const auto& c : cases)
        EXPECT_TRUE(Near(Pixel(c.x < 400 ? c.x + 400 : c.x - 400, c.y), c.expected, 1)) << c.x << ", " << c.y;
}

TEST_F(MaterialGl, APassThatWritesNoColourLeavesTheClearColour)
{
    OrthographicCamera();
    CheckerQuad({1.0f, 1.0f, 1.0f, 1.0f});
    Draw("basic_material_no_color.png", 0);
    // The checker has four colours, so a quad that did write colour would differ from the clear
    // colour somewhere, whatever that colour is.
    EXPECT_EQ(CountNot(clear), 0);
}

TEST_F(MaterialGl, TheAlphaTestCutsTheHalfTransparentQuadrant)
{
    OrthographicCamera();
    // 8 x 8, opaque white but for the bottom-right quadrant's alpha 0.5.
    TextureImage* image = TextureImage::New();
    image->Create(8, 8, 1, BGRA8, Kind2D, 1);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            // Rows are packed at 4 bytes a pixel: texel (4, 4), the first half-transparent one,
            // starts at byte (4 x 8 + 4) x 4 = 144.
            uint8_t* p = &image->pixels[(y * 8 + x) * 4];
            p[0] = p[1] = p[2] = 255;
            p[3] = x >= 4 && y >= 4 ? 128 : 255;
        }
    Texture* texture = LoadedTexture("halfAlpha", nullptr, image);
    auto* material = dynamic_cast<BasicMaterial*>(MaterialManager::Instance()->GetOrCreate("BasicMaterial", "cut"));
    ASSERT_NE(material, nullptr);
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(texture)), material, "Texture", 0);
    material->AlphaTest = true;
    ASSERT_TRUE(material->onLoad());
    Show(material);
    Draw("basic_material_alpha.png");
    // Pixel (600, 450) falls at texel (6, 6), well away from the quadrant's edge at 4, so
    // filtering mixes in no opaque neighbour. A cut pixel keeps the clear colour exactly.
    EXPECT_EQ(Pixel(600, 450), clear);
    EXPECT_EQ(Pixel(200, 450), (Bgra{255, 255, 255, 255}));
    EXPECT_EQ(Pixel(600, 150), (Bgra{255, 255, 255, 255}));
}

TEST_F(MaterialGl, AShaderParticleSystemDrawsItsColouredQuadsFacingTheCamera)
{
    PerspectiveCamera();
    auto* particle =
        dynamic_cast<DX9::ShaderParticleDX*>(ParticleManager::Instance()->GetOrCreate("ShaderParticle", "sample"));
    ASSERT_NE(particle, nullptr);
    Scriptable::SetAttributeValue(SValue(int32_t(64)), particle, "NumParticles", 0);
    // Equal start and end colours make the expected colour independent of a particle's age.
    particle->StartColor = particle->EndColor = {1.0f, 0.5f, 0.25f, 1.0f};
    ASSERT_TRUE(particle->onLoad());
    particleInstance = dynamic_cast<DX9::ShaderParticleInstanceDX*>(particle->CreateInstance());
    ASSERT_NE(particleInstance, nullptr);
    ASSERT_TRUE(particleInstance->onLoad());
    // No actor carries this instance, so the test works out its world corners itself before adding
    // it to the scene.
    particleInstance->UpdateWorldCorners();
    main->AddRenderable(particleInstance);
    Draw("shader_particle.png");
    const Bgra orange{64, 128, 255, 255};
    // A quad reaching 1 unit from the centre has its edges near x = 288 and 512 and y = 188 and
    // 412. These points lie 4 or 5 pixels inside them, and the outside ones about 6 pixels beyond.
    const uint32_t inside[3][2] = {{400, 300}, {292, 192}, {507, 407}};
    for (const auto& p : inside)
        EXPECT_TRUE(Near(Pixel(p[0], p[1]), orange, 1)) << p[0] << ", " << p[1];
    const uint32_t outside[4][2] = {{282, 300}, {518, 300}, {400, 182}, {400, 418}};
    for (const auto& p : outside)
        EXPECT_EQ(Pixel(p[0], p[1]), clear) << p[0] << ", " << p[1];

    // Texture coordinate (0, 0) at the view-space corner (-1, -1): the checker's top-left (red)
    // texel in the quad's bottom-left quarter, its bottom-right (white) in the top-right one.
    Texture* checker = LoadedTexture("sample/checker", "checker_rgba.png");
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(checker)), particle, "Texture", 0);
    Draw("shader_particle_textured.png");
    // Pixel (340, 360) is 60 pixels left of and below the centre, about -0.54 units on each axis,
    // so both texture coordinates are near 0.23. Red times the particle colour stays pure red, and
    // white gives the particle colour itself.
    EXPECT_TRUE(Near(Pixel(340, 360), (Bgra{0, 0, 255, 255}), 1));
    EXPECT_TRUE(Near(Pixel(460, 240), orange, 1));
}

TEST_F(MaterialGl, AShaderMaterialDrawsWithItsNamedShadersOnly)
{
    OrthographicCamera();
    // The shader's File attribute, sample/flat, is looked up under the test's base directory. The
    // folder must exist before the copy, as copy_file does not create it.
    std::filesystem::create_directories(std::filesystem::path(base) / "shaders" / "sample");
    std::filesystem::copy_file(TESSALY_SOURCE_DIR "/data/data/shaders/sample/flat.cgfx",
                               std::filesystem::path(base) / "shaders" / "sample" / "flat.cgfx");
    ShaderManager* shaders = ShaderManager::Instance();
    const char* names[2] = {"sample/flatVS", "fx/sampleFlatPS"};
    Shader* flat[2] = {};
    // The index serves as the shader's Type: 0 is used as the vertex shader and 1 as the pixel
    // shader. Both come from the same file, and the second one's name shows that a name need not
    // match its File.
    for (uint32_t type = 0; type < 2; ++type) {
        flat[type] = dynamic_cast<Shader*>(shaders->GetOrCreate("Shader", names[type]));
        ASSERT_NE(flat[type], nullptr);
        Scriptable::SetAttributeValue(SValue("sample/flat"), flat[type], "File", 0);
        flat[type]->Type = type;
    }
    MaterialManager* materials = MaterialManager::Instance();
    Tessaly::Material* both = dynamic_cast<Tessaly::Material*>(materials->GetOrCreate("ShaderMaterial", "flat"));
    Tessaly::Material* vertexOnly = dynamic_cast<Tessaly::Material*>(materials->GetOrCreate("ShaderMaterial", "vertexOnly"));
    ASSERT_NE(both, nullptr);
    ASSERT_NE(vertexOnly, nullptr);
    // The name a class is created by and the type name it reports differ here.
    EXPECT_STREQ(both->GetTypeName(), "ShaderMaterialDX");
    for (Tessaly::Material* material : {both, vertexOnly})
        Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(flat[0])), material, "VertexShader", 0);
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(flat[1])), both, "PixelShader", 0);
    ASSERT_TRUE(both->onLoad());
    ASSERT_TRUE(vertexOnly->onLoad());
    const float color[4] = {0.0f, 0.5f, 1.0f, 1.0f};
    // The colour goes to constant 45 for both shader types. It is given as R, G, B, A, so the
    // picture should read {255, 128, 0, 255} in B, G, R, A order.
    renderer->SetShaderConstantF(0, 45, color, 1);
    renderer->SetShaderConstantF(1, 45, color, 1);
    Show(both);
    Draw("shader_material.png");
    EXPECT_EQ(CountNot(Bgra{255, 128, 0, 255}), 0);
    Show(vertexOnly);
    Draw(nullptr);
    // A material without a pixel shader loads successfully but draws nothing. The clear colour
    // also shows that the first quad, replaced by Show, is no longer drawn.
    EXPECT_EQ(CountNot(clear), 0);
}
