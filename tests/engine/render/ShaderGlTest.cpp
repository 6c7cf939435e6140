// Shaders drawing through the renderer on OpenGL, headless at 800 x 600: the basic shaders on the
// full-screen quad (the first frame keeps the clear colour while the variants are pending), the
// packing of the world, view and projection matrices, the sample's flat-colour shader, and the
// Blinn shader's lights against their formulas. Each test writes its PNG where it runs.
#include "GlFrameFixture.h"
#include "ShaderTestSupport.h"
#include "engine/render/PostProcess.h"
#include "engine/render/RenderBuffer.h"
#include "engine/render/ShaderDefineNames.h"
#include "engine/render/ShaderManager.h"
#include "platform/gpu/PngFile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace Tessaly;
using namespace Tessaly::DX9;

namespace {

using TestSupport::Bgra;
// Renders small scenes on a headless OpenGL renderer, reads the frame back and compares its pixels
// with colours worked out in the test. A scene is drawn twice: the first frame requests the shader
// variants, WaitForShaderWork lets their builds finish, and the second frame draws with them. The
// ShaderGl fixture provides the shader folder, the clear colour and the pixel comparison. For the
// Blinn shader, BlinnScene holds the constants once and serves both sides, the shader's registers
// and the formula that predicts each pixel.
const Bgra kClear{64, 32, 16, 255};

void WithQuadFilesAndJobs(PluginNode* root)
{
    // Quad() draws through PostProcess::Instance(), so the plugin has to be registered along with
    // the files and jobs.
    RegisterPlugin<PostProcess>(root);
    TestSupport::WithFilesAndJobs(root);
}

class ShaderGl : public TestSupport::GlFrameFixture {
protected:
    void SetUp() override
    {
        // Must be set before Start, whose registration roots the file system in this folder.
        TestSupport::g_shaderBase = base = TestSupport::NewShaderBase();
        ASSERT_FALSE(base.empty());
        Start(&WithQuadFilesAndJobs);
        // The same colour as kClear: this call takes red, green, blue, while the pixels read back
        // are ordered blue, green, red.
        renderer->SetClearColorRGBA(16 / 255.0f, 32 / 255.0f, 64 / 255.0f, 1.0f);
    }
    void TearDown() override
    {
        GlFrameFixture::TearDown();
        std::filesystem::remove_all(base);
    }
    // Compares the three colour channels and ignores alpha; a difference equal to the tolerance
    // still passes.
    static bool Near(const Bgra& a, const Bgra& b, int tolerance)
    {
        for (int i = 0; i < 3; ++i)
            if (std::abs(a[i] - b[i]) > tolerance)
                return false;
        return true;
    }
    // Pixels (of every pixel) whose colour is not within `tolerance` of `expected(x, y)`.
    template <typename Expected>
    long Mismatches(Expected expected, int tolerance) const
    {
        long count = 0;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                count += !Near(Pixel(x, y), expected(x, y), tolerance);
        return count;
    }
    void Quad() { PostProcess::Instance()->SetupFullscreenPass(); }

    std::string base;
};

// Copies by row and column, so a translation belongs in the last row, as the matrices of the
// quarter test have it.
Matrix4 Rows(const float (&rows)[4][4])
{
    Matrix4 m = Matrix4::Identity;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m.m[r][c] = rows[r][c];
    return m;
}

} // namespace

TEST_F(ShaderGl, TheBasicShadersDrawTheQuadOnceTheirVariantsAreBuilt)
{
    const float color[4] = {0.25f, 0.5f, 1.0f, 1.0f};
    // Red 0.25 gives about 64, green 0.5 about 128 and blue 255, stored blue first. Both 63.75 and
    // 127.5 need rounding, which the tolerance of 1 absorbs.
    const Bgra expected{255, 128, 64, 255};
    for (int frame = 0; frame < 2; ++frame) {
        NewFrame();
        ShaderManager::Instance()->SetBasicShaders(false, false, true);
        // The basic shaders take their colour from register 45 of stage 0, so stage 1 needs no
        // write here.
        renderer->SetShaderConstantF(0, 45, color, 1);
        Quad();
        ReadBack(frame == 1 ? "basic.png" : nullptr);
        // In frame 0 the draw is dropped because its variants are still pending, so the clear
        // colour has to remain everywhere.
        const Bgra want = frame == 0 ? kClear : expected;
        EXPECT_EQ(Mismatches([&](uint32_t, uint32_t) { return want; }, 1), 0) << "frame " << frame;
        // Placed after the frame's check: this wait is what makes the next frame's draw find
        // finished variants.
        ASSERT_TRUE(TestSupport::WaitForShaderWork());
    }
}

TEST_F(ShaderGl, WorldViewAndProjectionPutTheQuadExactlyIntoTheTopRightQuarter)
{
    // World maps x to 0.5x + 0.5 and projection maps y to 0.5y + 0.5, so the quad's -1 to 1
    // becomes 0 to 1 on both axes. With the effect split over two matrices, losing or transposing
    // either one moves the quad.
    const float world[4][4] = {{0.5f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0.5f, 0, 0, 1}};
    const float projection[4][4] = {{1, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, 1, 0}, {0, 0.5f, 0, 1}};
    const Bgra white{255, 255, 255, 255};
    for (int frame = 0; frame < 2; ++frame) {
        NewFrame();
        renderer->SetTransform(0, Rows(world));
        renderer->SetTransform(1, Matrix4::Identity);
        renderer->SetTransform(2, Rows(projection));
        // Not pretransformed, so the three matrices apply.
        ShaderManager::Instance()->SetBasicShaders(false, false, false);
        Quad();
        ASSERT_TRUE(TestSupport::WaitForShaderWork());
    }
    ReadBack("matrix.png");
    // On 800 x 600 the quarter is x from 400 and y below 300, with y counted from the top. A
    // tolerance of 0 makes a shift by a single pixel fail.
    EXPECT_EQ(Mismatches([&](uint32_t x, uint32_t y) { return x >= 400 && y < 300 ? white : kClear; }, 0), 0);
}

TEST_F(ShaderGl, TheSampleFlatShaderDrawsItsColour)
{
    std::filesystem::create_directories(std::filesystem::path(base) / "shaders" / "sample");
    // Shader files are looked up in the temporary folder, so the sample has to be copied to the
    // path that "sample/flat" resolves to.
    std::filesystem::copy_file(TESSALY_SOURCE_DIR "/data/data/shaders/sample/flat.cgfx",
                               std::filesystem::path(base) / "shaders" / "sample" / "flat.cgfx");
    ShaderManager* manager = ShaderManager::Instance();
    Shader* shaders[2] = {};
    const char* names[2] = {"sample/flatVS", "fx/sampleFlatPS"};
    // The index doubles as the shader type, so one file supplies both the vertex and the pixel
    // shader.
    for (uint32_t type = 0; type < 2; ++type) {
        shaders[type] = dynamic_cast<Shader*>(manager->GetOrCreate("Shader", names[type]));
        ASSERT_NE(shaders[type], nullptr);
        Scriptable::SetAttributeValue(SValue("sample/flat"), shaders[type], "File", 0);
        shaders[type]->Type = type;
    }
    const float color[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    for (int frame = 0; frame < 2; ++frame) {
        NewFrame();
        for (int32_t kind = 0; kind < 3; ++kind)
            renderer->SetTransform(kind, Matrix4::Identity);
        for (Shader* shader : shaders)
            shader->Bind(ShaderVariantKey(), nullptr);
        // The colour goes to register 45 of both stages.
        renderer->SetShaderConstantF(0, 45, color, 1);
        renderer->SetShaderConstantF(1, 45, color, 1);
        Quad();
        ASSERT_TRUE(TestSupport::WaitForShaderWork());
    }
    ReadBack("flat.png");
    // Red 1, green 0.5 and blue 0, written in blue, green, red order.
    const Bgra orange{0, 128, 255, 255};
    EXPECT_EQ(Mismatches([&](uint32_t, uint32_t) { return orange; }, 1), 0);
}

namespace {

struct V3 {
    double x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
// Component by component, as needed for light colour times material colour; Dot is the scalar
// product.
V3 operator*(V3 a, V3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
V3 operator*(V3 a, double k) { return {a.x * k, a.y * k, a.z * k}; }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double Length(V3 a) { return std::sqrt(Dot(a, a)); }
// A zero vector would divide by zero. The test's geometry avoids that: the quad lies at depth 0.5,
// while the eye and the positioned lights lie at depths up to 0.3.
V3 Normalize(V3 a) { return a * (1.0 / Length(a)); }
V3 Max0(V3 a) { return {std::max(0.0, a.x), std::max(0.0, a.y), std::max(0.0, a.z)}; }
double Attenuation(double distance, double range) { return 1 - std::min(distance / range, 1.0); }

// The Blinn material and lights of the test, as the shader's constant registers hold them.
struct BlinnScene {
    float diffuse[4] = {0.8f, 0.6f, 0.4f, 1.0f};    // c45
    float specular[4] = {0.5f, 0.5f, 0.5f, 8.0f};   // c46, w the power
    float ambient[4] = {0.1f, 0.1f, 0.1f, 0.0f};    // c47
    float emissive[4] = {0.05f, 0.0f, 0.0f, 0.0f};  // c48
    float ambientLight[4] = {0.2f, 0.2f, 0.2f, 1.0f}; // c60
    float light[3][4] = {};                          // c61-c63: position, direction (w cone), colour (w range)
    float fills[6][4] = {};                          // c74-c79: position, colour (w range)
    int32_t fillCount[4] = {};                       // i0
    int type = -1;                                   // slot 0: 0 directional, 1 point, 2 spot; -1 none

    static V3 Of(const float* v) { return {v[0], v[1], v[2]}; }

    // The pixel's colour by the documented formulas; false when it sits on a spot cone's edge.
    bool Expected(V3 P, Bgra& out) const
    {
        // The quad's normal points back towards the viewer at the origin.
        const V3 N{0, 0, -1};
        const V3 E = Normalize(V3{0, 0, 0} - P);
        V3 lit{0, 0, 0}, shine{0, 0, 0};
        const V3 C = Of(light[2]);
        const double power = specular[3];
        if (type == 0) {
            const V3 D = Of(light[1]);
            lit = lit + Max0(C * Dot(N, D * -1));
            // D is the direction the light travels, so E - D adds the directions to the eye and to
            // the light; normalized, it is the half vector. D is used as given, so it has to be
            // close to unit length.
            shine = shine + C * std::pow(std::max(0.0, Dot(N, Normalize(E - D))), power);
        } else if (type == 1 || type == 2) {
            const V3 delta = P - Of(light[0]);
            const V3 L = Normalize(delta);
            const double a = Attenuation(Length(delta), light[2][3]);
            if (type == 1) {
                lit = lit + Max0(C * Dot(N, L * -1)) * a;
                shine = shine + C * (std::pow(std::max(0.0, Dot(N, Normalize(E - L))), power) * a);
            } else {
                // The cosine of the pixel's angle to the spot axis minus the cone's limit, so
                // positive means inside the cone.
                const double cone = Dot(L, Of(light[1])) - light[1][3];
                // Near the edge the shader's float result may fall on the other side from this
                // double one, so those pixels are left out of the comparison.
                if (std::fabs(cone) < 0.002)
                    return false;
                // Unlike the directional and point lights, a spot adds no specular part here.
                if (cone > 0)
                    lit = lit + Max0(C * Dot(N, L * -1)) * a;
            }
        }
        // Each fill light takes two entries, its position at 2i and its colour with the range in w
        // at 2i + 1, and adds diffuse light only.
        for (int i = 0; i < fillCount[0]; ++i) {
            const V3 delta = P - Of(fills[i * 2]);
            lit = lit + Max0(Of(fills[i * 2 + 1]) * Dot(N, Normalize(delta) * -1)) *
                            Attenuation(Length(delta), fills[i * 2 + 1][3]);
        }
        const V3 color = lit * Of(diffuse) + Of(ambient) * Of(ambientLight) + shine * Of(specular) + Of(emissive);
        auto byte = [](double v) { return int(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
        // Written blue first, to match the pixels read back.
        out = {byte(color.z), byte(color.y), byte(color.x), byte(diffuse[3])};
        return true;
    }
};

// Uploaded as raw memory and drawn with vertex format 6, so the order and sizes of the fields have
// to match that format: 12 + 12 + 4 + 8 = 36 bytes.
struct BlinnVertex {
    float position[3];
    float normal[3];
    uint32_t argb;
    float uv[2];
};

} // namespace

TEST_F(ShaderGl, BlinnLightsOfEachTypeAndCountedFillLightsMatchTheirFormulas)
{
    // A quad over the whole view at depth 0.5, facing the camera at the origin.
    const BlinnVertex corners[4] = {{{-1, -1, 0.5f}, {0, 0, -1}, 0xFFFFFFFF, {0, 1}},
                                    {{-1, 1, 0.5f}, {0, 0, -1}, 0xFFFFFFFF, {0, 0}},
                                    {{1, -1, 0.5f}, {0, 0, -1}, 0xFFFFFFFF, {1, 1}},
                                    {{1, 1, 0.5f}, {0, 0, -1}, 0xFFFFFFFF, {1, 0}}};
    // Two triangles that share the diagonal between corners 1 and 2.
    const BlinnVertex vertices[6] = {corners[0], corners[1], corners[2], corners[2], corners[1], corners[3]};
    RenderBuffer* quad = renderer->CreateVertexBuffer(6, 6, 0, vertices);
    ASSERT_NE(quad, nullptr);
    renderer->ProcessNotifications(true);
    Shader* vertexShader = dynamic_cast<Shader*>(ShaderManager::Instance()->FindResource("internal/blinnVS"));
    Shader* pixelShader = dynamic_cast<Shader*>(ShaderManager::Instance()->FindResource("internal/blinnPS"));
    ASSERT_TRUE(vertexShader && pixelShader);

    // A half angle of 0.5 radians, a cosine of about 0.878, carried in w of the spot's direction.
    const double cone = std::cos(0.5);
    // The three rows of each light are position, direction and colour, copied as 12 floats into
    // the scene. The fill case has no main light, so type -1 leaves just the two fills and the
    // ambient and emissive parts.
    const struct {
        const char* name;
        int type;
        float light[3][4];
        int32_t fills;
    } cases[] = {
        {"directional", 0, {{0, 0, 0, 0}, {0.2873f, -0.1916f, 0.9385f, 0}, {0.9f, 0.8f, 0.7f, 0}}, 0},
        {"point", 1, {{0.2f, 0.1f, 0.0f, 0}, {0, 0, 1, 0}, {1.0f, 0.9f, 0.8f, 1.5f}}, 0},
        {"spot", 2, {{0.1f, -0.1f, 0.0f, 0}, {0, 0, 1, float(cone)}, {1.0f, 1.0f, 1.0f, 2.0f}}, 0},
        {"fill", -1, {}, 2},
    };
    for (const auto& c : cases) {
        BlinnScene scene;
        scene.type = c.type;
        std::copy(&c.light[0][0], &c.light[0][0] + 12, &scene.light[0][0]);
        // Three fill lights are set; the count lets two of them light.
        const float fills[6][4] = {{-0.5f, 0.3f, 0.1f, 0}, {0.6f, 0.5f, 0.4f, 1.2f}, {0.5f, -0.2f, 0.2f, 0},
                                   {0.3f, 0.7f, 0.2f, 1.0f}, {0, 0, 0.3f, 0}, {1, 1, 1, 5.0f}};
        std::copy(&fills[0][0], &fills[0][0] + 24, &scene.fills[0][0]);
        // If the shader ignored this count, the white third light would brighten the picture; with
        // a count of 0, as in the first three cases, no fill light may show.
        scene.fillCount[0] = c.fills;
        ShaderVariantKey vertexKey, pixelKey;
        // The light type is also its feature bit: directional 1, point 2, spot 4. Type -1 must not
        // reach the shift, because shifting by a negative amount is undefined.
        pixelKey.features = c.type >= 0 ? 1ull << c.type : 0;
        for (int frame = 0; frame < 2; ++frame) {
            NewFrame();
            renderer->SetDepthFunc(8);
            renderer->SetCullMode(0);
            for (int32_t kind = 0; kind < 3; ++kind)
                renderer->SetTransform(kind, Matrix4::Identity);
            vertexShader->Bind(vertexKey, kBlinnVertexNames);
            pixelShader->Bind(pixelKey, kBlinnPixelNames);
            renderer->SetShaderConstantF(1, 45, scene.diffuse, 1);
            renderer->SetShaderConstantF(1, 46, scene.specular, 1);
            renderer->SetShaderConstantF(1, 47, scene.ambient, 1);
            renderer->SetShaderConstantF(1, 48, scene.emissive, 1);
            renderer->SetShaderConstantF(1, 60, scene.ambientLight, 1);
            // The light rows are contiguous, so one call fills c61 to c63; the fills go into c74
            // to c79 in the same way.
            renderer->SetShaderConstantF(1, 61, &scene.light[0][0], 3);
            renderer->SetShaderConstantF(1, 74, &scene.fills[0][0], 6);
            renderer->SetShaderConstantI(1, 0, scene.fillCount, 1);
            renderer->SetVertexFormat(6, 0, 0);
            renderer->SetPrimitiveType(3);
            renderer->SetVertexBuffer(quad, 0);
            renderer->Draw(6, 0);
            ASSERT_TRUE(TestSupport::WaitForShaderWork());
        }
        ReadBack((std::string("blinn_") + c.name + ".png").c_str());
        long mismatches = 0;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                Bgra want;
                // The pixel's centre in quad coordinates: x = 0 gives 0.5 / 400 - 1 = -0.99875,
                // and y is flipped because rows count from the top. This holds because the three
                // transforms are identity.
                V3 P{(x + 0.5) / 400.0 - 1, 1 - (y + 0.5) / 300.0, 0.5};
                // Pixels on a cone's edge are skipped before the comparison. The first three
                // mismatches are reported with their colours, while the count includes the rest as
                // well.
                if (scene.Expected(P, want) && !Near(Pixel(x, y), want, 2) && ++mismatches < 4)
                    ADD_FAILURE() << c.name << " at " << x << ", " << y << ": " << Pixel(x, y)[2] << " "
                                  << Pixel(x, y)[1] << " " << Pixel(x, y)[0] << " against " << want[2] << " "
                                  << want[1] << " " << want[0];
            }
        EXPECT_EQ(mismatches, 0) << c.name;
    }
    quad->Destroy();
}
