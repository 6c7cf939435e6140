// The Blinn material and its lights drawn on OpenGL, headless at 800 x 600: a unit sphere lit by a
// point, a directional and a spot light of the light manager, the expected pixels computed from the
// lighting formulas at the surface point each pixel sees; and the Blinn shaders bound by hand with a
// light's projected texture and shadow map (a spot light's 2-D maps, a point light's cube maps) on
// a quad facing the light. Each test writes its PNG where it runs.
#include "SceneGlFixture.h"

#include "engine/render/BlinnMaterial.h"
#include "engine/render/LightManager.h"
#include "engine/render/Material.h"
#include "engine/render/RenderBuffer.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Shader.h"
#include "engine/render/ShaderDefineNames.h"
#include "engine/render/ShaderManager.h"
#include "engine/resource/Actor.h"
#include "TextureTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

// Inside the engine's namespace rather than with a using-directive: the unity build shares one
// file scope among the tests.
namespace Tessaly {

namespace {

using ::TestSupport::Bgra;

struct LitVector {
    double x, y, z;
};
LitVector operator+(LitVector a, LitVector b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
LitVector operator-(LitVector a, LitVector b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
LitVector operator*(LitVector a, double k) { return {a.x * k, a.y * k, a.z * k}; }
LitVector operator*(LitVector a, LitVector b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
double LitDot(LitVector a, LitVector b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
LitVector LitNormalize(LitVector a) { return a * (1.0 / std::sqrt(LitDot(a, a))); }
LitVector LitOf(const Vector3& v) { return {v.x, v.y, v.z}; }

Bgra LitBytes(LitVector rgb)
{
    auto byte = [](double v) { return int(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    return {byte(rgb.z), byte(rgb.y), byte(rgb.x), 255};
}

// The diffuse part of one light at point P with unit normal N (specular is black in these tests).
LitVector LitDiffuse(const LightRecord& light, LitVector P, LitVector N)
{
    const LitVector C = LitOf(light.color);
    if (light.type == Tessaly::Light::TYPE_DIRECTIONAL)
        return C * std::max(0.0, LitDot(N, LitOf(light.direction) * -1));
    const LitVector delta = P - LitOf(light.position);
    const LitVector L = LitNormalize(delta);
    const double a = 1 - std::min(std::sqrt(LitDot(delta, delta)) / light.range, 1.0);
    if (light.type == Tessaly::Light::TYPE_SPOT && LitDot(L, LitOf(light.direction)) <= light.spotCosine)
        return {0, 0, 0};
    return C * (std::max(0.0, LitDot(N, L * -1)) * a);
}

// Vertex format 5: position, normal, texture coordinate.
struct LitVertex {
    float position[3];
    float normal[3];
    float uv[2];
};
static_assert(sizeof(LitVertex) == 32);

// The unit sphere at the origin, 32 segments by 16 rings, drawn through its material instance;
// wound clockwise as seen from outside, the side the materials' cull mode keeps.
std::vector<LitVertex> LitSphereVertices()
{
    const double pi = std::acos(-1.0);
    auto at = [&](int ring, int segment) {
        const double theta = pi * ring / 16, phi = 2 * pi * segment / 32;
        const float x = float(std::sin(theta) * std::cos(phi)), y = float(std::cos(theta)),
                    z = float(std::sin(theta) * std::sin(phi));
        return LitVertex{{x, y, z}, {x, y, z}, {float(segment) / 32, float(ring) / 16}};
    };
    std::vector<LitVertex> vertices;
    for (int ring = 0; ring < 16; ++ring)
        for (int segment = 0; segment < 32; ++segment) {
            const LitVertex a = at(ring, segment), b = at(ring + 1, segment), c = at(ring + 1, segment + 1),
                            d = at(ring, segment + 1);
            vertices.insert(vertices.end(), {a, c, b, a, d, c});
        }
    return vertices;
}

class LitSphere : public ::TestSupport::MaterialDrawnBuffer {
public:
    explicit LitSphere(const std::vector<LitVertex>& vertices = LitSphereVertices())
        : MaterialDrawnBuffer(5, uint32_t(vertices.size()), vertices.data(), kCorners)
    {
    }

private:
    static constexpr Vector3 kCorners[8] = {{-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, -1},
                                            {-1, -1, 1},  {1, -1, 1},  {-1, 1, 1},  {1, 1, 1}};
};

void WithLitClasses(PluginNode* root)
{
    ::TestSupport::WithFilesAndJobs(root);
    ::TextureTest::RegisterTextureClasses(root);
    PluginNode* materials = RegisterPlugin<MaterialManager>(root);
    RegisterPlugin<Tessaly::Material>(materials);
    RegisterPlugin<BlinnMaterial>(materials);
    RegisterPlugin<LightManager>(root);
    RegisterPlugin<Actor>(root);
}

class BlinnMaterialGl : public ::TestSupport::SceneGlFixture {
protected:
    void SetUp() override
    {
        MakeShaderBase();
        StartScene(&WithLitClasses);
        lights = LightManager::Instance();
        ASSERT_NE(lights, nullptr);
        lights->Ambient = {0.1f, 0.1f, 0.1f};
        camera->SetFovCB(SValue(30.0f), 0);
        camera->SetZNearCB(SValue(0.5f), 0);
        camera->SetPosition({0.0f, 0.0f, -5.0f});
    }
    void TearDown() override
    {
        sphere.reset();
        if (holder) {
            holder->OnRemoveFromScene();
            holder->Delete();
        }
        SceneGlFixture::TearDown();
    }
    // An instance of a light of that type on an active entity in the scene at `position`.
    LightInstance* PlaceLight(uint32_t type, const Vector3& position, float range, float spotAngle = 45.0f)
    {
        auto* light = dynamic_cast<Tessaly::Light*>(lights->GetOrCreate("Light", "lit"));
        EXPECT_NE(light, nullptr);
        light->Type = type;
        light->Range = range;
        light->SpotAngle = spotAngle;
        light->Color = {1.0f, 1.0f, 1.0f};
        holder = static_cast<Actor*>(Plugins::CreateByTypeKey("Actor"));
        holder->Active = true;
        holder->OnAddToScene();
        holder->SetResource(light);
        auto* instance = dynamic_cast<LightInstance*>(holder->Resource[0]);
        EXPECT_NE(instance, nullptr);
        if (instance) {
            instance->SetPosition(position);
            instance->Update();
        }
        return instance;
    }
    // The sphere drawn through a loaded Blinn material of the tests' colours.
    void ShowSphere()
    {
        auto* material = dynamic_cast<BlinnMaterial*>(MaterialManager::Instance()->GetOrCreate("BlinnMaterial", "lit"));
        ASSERT_NE(material, nullptr);
        Scriptable::SetAttributeValue(SValue(Vector4{1.0f, 0.5f, 0.25f, 1.0f}), material, "Diffuse", 0);
        Scriptable::SetAttributeValue(SValue(Vector4{0.0f, 0.0f, 0.0f, 1.0f}), material, "Specular", 0);
        material->Fog = false;
        ASSERT_TRUE(material->onLoad());
        sphere = std::make_unique<LitSphere>();
        sphere->instance = dynamic_cast<MaterialInstance*>(material->CreateInstance());
        ASSERT_NE(sphere->instance, nullptr);
        main->AddRenderable(sphere.get());
    }
    // The colour the formulas give where pixel (x, y) meets the ideal sphere; false on a miss.
    bool Expected(const LightRecord& light, uint32_t x, uint32_t y, Bgra& out) const
    {
        const double t = std::tan(15.0 * std::acos(-1.0) / 180.0);
        const LitVector origin{0, 0, -5};
        const LitVector ray = LitNormalize({((x + 0.5) / 400.0 - 1) * t * 800.0 / 600.0, (1 - (y + 0.5) / 300.0) * t, 1});
        const double b = LitDot(origin, ray), c = LitDot(origin, origin) - 1, disc = b * b - c;
        if (disc < 0)
            return false;
        const LitVector P = origin + ray * (-b - std::sqrt(disc));
        const LitVector diffuse{1.0, 0.5, 0.25};
        out = LitBytes(LitDiffuse(light, P, P) * diffuse + LitVector{0.1, 0.1, 0.1});
        return true;
    }

    LightManager* lights = nullptr;
    Actor* holder = nullptr;
    std::unique_ptr<LitSphere> sphere;
};

bool LitNear(const Bgra& a, const Bgra& b, int tolerance)
{
    for (int k = 0; k < 4; ++k)
        if (std::abs(a[k] - b[k]) > tolerance)
            return false;
    return true;
}

} // namespace

TEST_F(BlinnMaterialGl, EachLightTypeLightsTheSphereByTheFormulas)
{
    const struct {
        const char* png;
        uint32_t type;
        float spotAngle;
    } lightCases[] = {
        {"blinn_material_point.png", Tessaly::Light::TYPE_POINT, 45.0f},
        {"blinn_material_directional.png", Tessaly::Light::TYPE_DIRECTIONAL, 45.0f},
        {"blinn_material_spot.png", Tessaly::Light::TYPE_SPOT, 10.0f},
    };
    // Per light case: the pixel, its colour (B, G, R, A) and the tolerance.
    const struct {
        int light;
        uint32_t x, y;
        Bgra expected;
        int tolerance;
    } pixelCases[] = {
        // Attenuation 1 - 2/10 at the centre: 0.8 x Diffuse + the ambient 0.1.
        {0, 400, 300, {77, 128, 230, 255}, 2},
        {0, 584, 300, {48, 71, 116, 255}, 3},
        // Red saturates.
        {1, 400, 300, {89, 153, 255, 255}, 2},
        {2, 400, 300, {77, 128, 230, 255}, 2},
        // Outside the cone: the ambient only.
        {2, 584, 300, {26, 26, 26, 255}, 2},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(lightCases[i].png);
        sphere.reset();
        if (holder) {
            holder->OnRemoveFromScene();
            holder->Delete();
            holder = nullptr;
        }
        LightInstance* light = PlaceLight(lightCases[i].type, {0.0f, 0.0f, -3.0f}, 10.0f, lightCases[i].spotAngle);
        ASSERT_NE(light, nullptr);
        ShowSphere();
        DrawScene(lightCases[i].png);
        for (const auto& p : pixelCases) {
            if (p.light != i)
                continue;
            Bgra formula;
            ASSERT_TRUE(Expected(light->GetRecord(), p.x, p.y, formula));
            EXPECT_TRUE(LitNear(formula, p.expected, p.tolerance)) << p.x << ", " << p.y << ": the formula";
            const Bgra got = Pixel(p.x, p.y);
            EXPECT_TRUE(LitNear(got, formula, p.tolerance))
                << p.x << ", " << p.y << ": " << got[0] << " " << got[1] << " " << got[2] << " " << got[3];
        }
        EXPECT_EQ(Pixel(100, 300), clear);
    }
}

namespace {

// The Blinn shaders bound by the test with light 0's texture and shadow-map features, drawn on a
// quad over the whole view at z = 0.5 (identity transforms) facing the light, and the maps they read.
class BlinnLightMapsGl : public BlinnMaterialGl {
protected:
    void SetUp() override
    {
        BlinnMaterialGl::SetUp();
        // Wound both ways: the draws here cull nothing.
        const LitVertex corners[4] = {{{-1, -1, 0.5f}, {0, 0, -1}, {0, 1}},
                                      {{-1, 1, 0.5f}, {0, 0, -1}, {0, 0}},
                                      {{1, -1, 0.5f}, {0, 0, -1}, {1, 1}},
                                      {{1, 1, 0.5f}, {0, 0, -1}, {1, 0}}};
        const LitVertex vertices[6] = {corners[0], corners[1], corners[2], corners[2], corners[1], corners[3]};
        quad = renderer->CreateVertexBuffer(6, 5, 0, vertices);
        // The occluder: x from -0.6 to 0 and y from -0.6 to 0.6 at z = 0.
        const LitVertex occluding[4] = {{{-0.6f, -0.6f, 0}, {0, 0, -1}, {0, 1}},
                                        {{-0.6f, 0.6f, 0}, {0, 0, -1}, {0, 0}},
                                        {{0, -0.6f, 0}, {0, 0, -1}, {1, 1}},
                                        {{0, 0.6f, 0}, {0, 0, -1}, {1, 0}}};
        const LitVertex occluder[6] = {occluding[0], occluding[1], occluding[2],
                                       occluding[2], occluding[1], occluding[3]};
        occluderBuffer = renderer->CreateVertexBuffer(6, 5, 0, occluder);
        renderer->ProcessNotifications(true);
        vertexShader = dynamic_cast<Shader*>(ShaderManager::Instance()->FindResource("internal/blinnVS"));
        pixelShader = dynamic_cast<Shader*>(ShaderManager::Instance()->FindResource("internal/blinnPS"));
        ASSERT_TRUE(vertexShader && pixelShader);
    }
    void TearDown() override
    {
        for (uint32_t unit : {8u, 9u})
            renderer->SetTexture(unit, nullptr);
        if (quad)
            quad->Destroy();
        if (occluderBuffer)
            occluderBuffer->Destroy();
        BlinnMaterialGl::TearDown();
    }
    static uint64_t BitOf(const char* const* names, const char* name)
    {
        for (uint32_t i = 0; names[i]; ++i)
            if (std::strcmp(names[i], name) == 0)
                return uint64_t(1) << i;
        ADD_FAILURE() << name;
        return 0;
    }
    // The keys of light 0 of that type ("POINT" or "SPOT") with its shadow map, and its texture
    // when `textured`.
    static void MapKeys(const char* type, bool textured, DX9::ShaderVariantKey& vertexKey,
                        DX9::ShaderVariantKey& pixelKey)
    {
        std::vector<std::string> names = {std::string("LIGHT0_") + type, "LIGHT0_SHADOWMAP"};
        if (textured)
            names.push_back("LIGHT0_TEXTURE");
        for (const std::string& name : names) {
            vertexKey.features |= BitOf(kBlinnVertexNames, name.c_str());
            pixelKey.features |= BitOf(kBlinnPixelNames, name.c_str());
        }
    }
    // A loaded, point-sampled render texture of that format and pixel size.
    RenderTexture* MakeTarget(const char* name, const char* format, float size)
    {
        auto* target = dynamic_cast<RenderTexture*>(TextureManager::Instance()->GetOrCreate("RenderTexture", name));
        EXPECT_NE(target, nullptr);
        Scriptable::SetAttributeValue(SValue(format), target, "Format", 0);
        Scriptable::SetAttributeValue(SValue(int32_t(0)), target, "SizeType", 0);
        Scriptable::SetAttributeValue(SValue(size), target, "Width", 0);
        Scriptable::SetAttributeValue(SValue(size), target, "Height", 0);
        Scriptable::SetAttributeValue(SValue("Point"), target, "Filtering", 0);
        EXPECT_TRUE(target->onLoad());
        renderer->ProcessNotifications(true);
        EXPECT_TRUE(target->IsDeviceReady());
        return target;
    }
    // The quad through the Blinn shaders with `light` in slot 0, its light matrix, and the texture
    // and shadow map at samplers 8 and 9.
    void DrawLitQuad(const LightRecord& light, const Matrix4& lightMatrix, const DX9::ShaderVariantKey& vertexKey,
                     const DX9::ShaderVariantKey& pixelKey, BaseTexture* texture, BaseTexture* shadowMap)
    {
        const float diffuse[4] = {1, 1, 1, 1}, specular[4] = {0, 0, 0, 1}, ambient[4] = {1, 1, 1, 0},
                    emissive[4] = {0, 0, 0, 0}, ambientLight[4] = {0.1f, 0.1f, 0.1f, 1};
        NewFrame();
        renderer->SetDepthFunc(8);
        renderer->SetCullMode(0);
        for (int32_t kind = 0; kind < 3; ++kind)
            renderer->SetTransform(kind, Matrix4::Identity);
        vertexShader->Bind(vertexKey, kBlinnVertexNames);
        pixelShader->Bind(pixelKey, kBlinnPixelNames);
        renderer->SetShaderConstantF(0, 90, &lightMatrix.m[0][0], 4);
        renderer->SetShaderConstantF(1, 45, diffuse, 1);
        renderer->SetShaderConstantF(1, 46, specular, 1);
        renderer->SetShaderConstantF(1, 47, ambient, 1);
        renderer->SetShaderConstantF(1, 48, emissive, 1);
        renderer->SetShaderConstantF(1, 60, ambientLight, 1);
        renderer->SetShaderConstantF(1, 61, &light.position.x, 3);
        renderer->SetTexture(8, texture);
        renderer->SetTexture(9, shadowMap);
        Draw(quad);
    }
    void Draw(RenderBuffer* buffer)
    {
        renderer->SetVertexFormat(5, 0, 0);
        renderer->SetPrimitiveType(3);
        renderer->SetVertexBuffer(buffer, 0);
        renderer->Draw(6, 0);
    }
    // The formulas' colour of the quad at pixel (x, y) with that tint, shadowed or not.
    static Bgra QuadColour(const LightRecord& light, uint32_t x, uint32_t y, LitVector tint, bool lit)
    {
        const LitVector P{(x + 0.5) / 400.0 - 1, 1 - (y + 0.5) / 300.0, 0.5};
        const LitVector diffuse = lit ? LitDiffuse(light, P, {0, 0, -1}) * tint : LitVector{0, 0, 0};
        return LitBytes(diffuse + LitVector{0.1, 0.1, 0.1});
    }

    RenderBuffer* quad = nullptr;
    RenderBuffer* occluderBuffer = nullptr;
    Shader* vertexShader = nullptr;
    Shader* pixelShader = nullptr;
};

// A perspective of 90 degrees (aspect 1, planes 0.1 and 10) from `eye` looking along +z, for row
// vectors: the view's translation times the projection.
Matrix4 LookAlongZ(const Vector3& eye, Matrix4& view, Matrix4& projection)
{
    const float depth = 10.0f / (10.0f - 0.1f);
    view = Matrix4{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-eye.x, -eye.y, -eye.z, 1}}};
    projection = Matrix4{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, depth, 1}, {0, 0, -0.1f * depth, 0}}};
    Matrix4 product;
    Matrix4::Multiply(view, projection, product);
    return product;
}

} // namespace

TEST_F(BlinnLightMapsGl, ASpotLightsTextureTintsAndItsShadowMapShadowsTheQuad)
{
    // Red, green / blue, white; point filtering, clamped.
    TextureImage* image = TextureImage::New();
    image->Create(2, 2, 1, BGRA8, Kind2D, 1);
    const uint8_t texels[16] = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255};
    std::memcpy(image->pixels, texels, sizeof(texels));
    Texture* projected = TextureManager::Instance()->GetOrCreateTexture("spotPattern");
    Scriptable::SetAttributeValue(SValue("Clamp"), projected, "Addressing", 0);
    LoadedTexture("spotPattern", nullptr, image);
    RenderTexture* shadowMap = MakeTarget("spotShadow", "ShadowMap", 512.0f);
    RenderTexture* beside = MakeTarget("spotShadowColour", "Color", 512.0f);
    ASSERT_EQ(shadowMap->GetWidth(), 512u);

    LightRecord spot{};
    spot.position = {0.0f, 0.0f, -0.5f};
    spot.direction = {0.0f, 0.0f, 1.0f};
    spot.spotCosine = std::cos(std::acos(-1.0f) / 4);
    spot.color = {1.0f, 1.0f, 1.0f};
    spot.range = 10.0f;
    spot.type = Tessaly::Light::TYPE_SPOT;
    Matrix4 view, projection;
    const Matrix4 lightMatrix = LookAlongZ(spot.position, view, projection);
    const float black[4] = {0, 0, 0, 1};
    const LitVector green{0, 1, 0}, white{1, 1, 1};
    const struct {
        uint32_t x, y;
        LitVector tint;
        bool lit;
    } cases[] = {
        {600, 150, green, true},  // right half, above: the top-right texel
        {600, 450, white, true},  // right half, below: the bottom-right texel
        {450, 250, green, true},
        {200, 150, white, false}, // left half: behind the occluder, the ambient only
        {200, 450, white, false},
        {350, 280, white, false},
        {790, 10, white, true},   // outside the cone: no light (the formulas' cone test)
    };
    // With the texture, then with the shadow map alone (its coordinates are needed all the same).
    for (bool textured : {true, false}) {
        SCOPED_TRACE(textured ? "texture and shadow map" : "shadow map only");
        DX9::ShaderVariantKey vertexKey, pixelKey;
        MapKeys("SPOT", textured, vertexKey, pixelKey);
        for (int frame = 0; frame < 2; ++frame) {
            // The occluder's depth from the light into the shadow map, then the lit quad.
            renderer->ResetStateCache(false);
            renderer->SetRenderTarget(beside, 0, 0);
            renderer->SetDepthTarget(shadowMap, 0);
            renderer->ClearTarget(0);
            renderer->ClearDepthStencil(true, true);
            renderer->SetDepthFunc(4);
            renderer->SetDepthWrite(true);
            renderer->SetCullMode(0);
            renderer->SetTransform(0, Matrix4::Identity);
            renderer->SetTransform(1, view);
            renderer->SetTransform(2, projection);
            ShaderManager::Instance()->SetBasicShaders(false, false, false);
            renderer->SetShaderConstantF(0, 45, black, 1);
            Draw(occluderBuffer);
            DrawLitQuad(spot, lightMatrix, vertexKey, pixelKey, textured ? projected : nullptr, shadowMap);
            ASSERT_TRUE(::TestSupport::WaitForShaderWork());
        }
        ReadBack(textured ? "blinn_light_maps.png" : nullptr);
        for (const auto& c : cases) {
            const Bgra want = QuadColour(spot, c.x, c.y, textured ? c.tint : white, c.lit);
            const Bgra got = Pixel(c.x, c.y);
            EXPECT_TRUE(LitNear(got, want, 2)) << c.x << ", " << c.y << ": " << got[0] << " " << got[1] << " "
                                               << got[2] << " against " << want[0] << " " << want[1] << " " << want[2];
        }
    }
}

TEST_F(BlinnLightMapsGl, APointLightsCubeTextureTintsAndItsCubeShadowMapShadowsByRange)
{
    // One colour per face, in the order +X, -X, +Y, -Y, +Z, -Z (B, G, R, A).
    TextureImage* image = TextureImage::New();
    ASSERT_TRUE(image->Create(1, 1, 1, BGRA8, KindCube, 1));
    const Bgra faces[6] = {{0, 0, 255, 255}, {0, 255, 0, 255},   {255, 0, 0, 255},
                           {0, 255, 255, 255}, {255, 0, 255, 255}, {255, 255, 0, 255}};
    for (int face = 0; face < 6; ++face)
        for (int k = 0; k < 4; ++k)
            image->GetCubeFace(face, 0)[k] = uint8_t(faces[face][k]);
    Texture* cube = LoadedTexture("pointPattern", nullptr, image);
    RenderTexture* shadowCube = MakeTarget("pointShadow", "Shadow Cubemap", 64.0f);

    LightRecord point{};
    point.position = {0.0f, 0.0f, -1.5005f};
    point.color = {1.0f, 1.0f, 1.0f};
    point.range = 10.0f;
    point.type = Tessaly::Light::TYPE_POINT;
    DX9::ShaderVariantKey vertexKey, pixelKey;
    MapKeys("POINT", true, vertexKey, pixelKey);
    // The centre is 2.0005 from the light: lit while the map's red is at least 0.20005 - 0.0001. A
    // clear stores bytes, so 0.2 (51 / 255) is the value that stands between the two.
    const struct {
        float stored;
        bool lit;
    } cases[] = {{1.0f, true}, {0.2f, true}, {0.1f, false}};
    const LitVector magenta{1, 0, 1};  // the +Z face
    for (const auto& c : cases) {
        for (int frame = 0; frame < 2; ++frame) {
            renderer->ResetStateCache(false);
            renderer->SetDepthTarget(nullptr, 0);
            renderer->SetClearColorRGBA(c.stored, c.stored, c.stored, c.stored);
            for (uint8_t face = 0; face < 6; ++face) {
                renderer->SetRenderTarget(shadowCube, 0, face);
                renderer->ClearTarget(0);
            }
            DrawLitQuad(point, Matrix4::Identity, vertexKey, pixelKey, cube, shadowCube);
            ASSERT_TRUE(::TestSupport::WaitForShaderWork());
        }
        ReadBack(c.stored == 1.0f ? "blinn_light_cube.png" : nullptr);
        const Bgra want = QuadColour(point, 400, 300, magenta, c.lit);
        const Bgra got = Pixel(400, 300);
        EXPECT_TRUE(LitNear(got, want, 2)) << c.stored << ": " << got[0] << " " << got[1] << " " << got[2]
                                           << " against " << want[0] << " " << want[1] << " " << want[2];
    }
}

} // namespace Tessaly
