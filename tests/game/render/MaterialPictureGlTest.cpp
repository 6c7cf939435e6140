// The game's materials drawn on OpenGL over the sample level (EGL surfaceless, 800 x 600, VSync
// off, a camera placed by each test, the sample's sun straight down): the sample crate, test quads
// of the surface, grass and particle materials, a sky sphere, an occluded box and two mesh
// primitives. The colours at
// chosen points, worked out from the shaders' formulas with the level's and the materials' values
// (and the ground read before the quads were added), are found at the points' projected pixels
// (each channel within 3); each picture is written as a PNG into the build folder.
#include "tests/game/session/LevelPictureFixture.h"

#include "engine/model/MeshResource.h"
#include "engine/model/MeshResourceManager.h"
#include "engine/render/IRenderable.h"
#include "engine/render/LightManager.h"
#include "engine/render/Material.h"
#include "engine/render/RenderBuffer.h"
#include "engine/render/RenderScene.h"
#include "engine/render/ColorTexture.h"
#include "engine/render/TextureManager.h"
#include "game/render/GrassMaterial.h"
#include "game/render/ParticleMaterial.h"
#include "game/render/RendererTalvex.h"
#include "game/render/QuorlMaterial.h"
#include "game/render/QuorlMaterialInstance.h"

#include <functional>
#include <memory>
#include <string>

namespace {

// A one-colour texture of the texture manager under `name`, loaded and kept loaded.
BaseTexture* OneColourTexture(const char* name, const Vector4& colour)
{
    TextureManager* textures = TextureManager::Instance();
    auto* texture = dynamic_cast<ColorTexture*>(textures ? textures->GetOrCreate("ColorTexture", name) : nullptr);
    if (!texture)
        return nullptr;
    texture->SetColorCB(SValue(colour), 0);
    texture->Load();
    texture->SetKeepLoaded(true);
    return texture;
}

// The sample's sun: straight down, its colour.
const Vector3 kPictureSunDirection{0.0f, -1.0f, 0.0f};
const Vector3 kPictureSunColor{1.0f, 0.95f, 0.9f};

float PictureDot(const Vector3& a, const Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vector3 PictureUnit(Vector3 v)
{
    Vector3::Normalize(v);
    return v;
}

// Vertex format 5: position, normal, texture coordinate.
struct PictureVertex {
    float position[3];
    float normal[3];
    float uv[2];
};
static_assert(sizeof(PictureVertex) == 32);

// The parallelogram from `corner` along `right` and `up` (as the camera sees it), normal `n`, its
// texture running from (0, 1) at the corner to (1, 0) at the far corner; wound clockwise as seen
// from the camera, the side the materials' cull mode keeps.
void AddPictureQuad(std::vector<PictureVertex>& out, const Vector3& corner, const Vector3& right, const Vector3& up,
                    const Vector3& n)
{
    const auto at = [&](float a, float b) {
        const Vector3 p = corner + right * a + up * b;
        return PictureVertex{{p.x, p.y, p.z}, {n.x, n.y, n.z}, {a, 1.0f - b}};
    };
    out.insert(out.end(), {at(0, 0), at(0, 1), at(1, 1), at(0, 0), at(1, 1), at(1, 0)});
}

// A horizontal square of side `size` centred at `centre`, facing up.
std::vector<PictureVertex> PictureTile(const Vector3& centre, float size)
{
    std::vector<PictureVertex> vertices;
    const float h = size * 0.5f;
    AddPictureQuad(vertices, {centre.x - h, centre.y, centre.z - h}, {size, 0.0f, 0.0f}, {0.0f, 0.0f, size},
                   {0.0f, 1.0f, 0.0f});
    return vertices;
}

// The box from `min` to `max`, each face facing out.
std::vector<PictureVertex> PictureBox(const Vector3& min, const Vector3& max)
{
    std::vector<PictureVertex> v;
    const Vector3 d = max - min;
    AddPictureQuad(v, min, {d.x, 0, 0}, {0, d.y, 0}, {0, 0, -1});                               // south
    AddPictureQuad(v, {max.x, min.y, max.z}, {-d.x, 0, 0}, {0, d.y, 0}, {0, 0, 1});            // north
    AddPictureQuad(v, {min.x, min.y, max.z}, {0, 0, -d.z}, {0, d.y, 0}, {-1, 0, 0});           // west
    AddPictureQuad(v, {max.x, min.y, min.z}, {0, 0, d.z}, {0, d.y, 0}, {1, 0, 0});             // east
    AddPictureQuad(v, {min.x, max.y, min.z}, {d.x, 0, 0}, {0, 0, d.z}, {0, 1, 0});             // top
    AddPictureQuad(v, {min.x, min.y, max.z}, {d.x, 0, 0}, {0, 0, -d.z}, {0, -1, 0});           // bottom
    return v;
}

// Triangles drawn through a material instance in the main render scene, after everything else
// (highest sort key); the box of its vertices. Leaves the scene and frees its buffer when deleted.
class PictureShape : public IRenderable {
public:
    PictureShape(std::vector<PictureVertex> vertices, MaterialInstance* instance, uint32_t mask = 1)
        : instance_(instance), count_(uint32_t(vertices.size()))
    {
        Vector3 min{1e9f, 1e9f, 1e9f}, max{-1e9f, -1e9f, -1e9f};
        for (const PictureVertex& v : vertices) {
            min = {std::min(min.x, v.position[0]), std::min(min.y, v.position[1]), std::min(min.z, v.position[2])};
            max = {std::max(max.x, v.position[0]), std::max(max.y, v.position[1]), std::max(max.z, v.position[2])};
        }
        for (int i = 0; i < 8; ++i)
            corners_[i] = {i & 1 ? max.x : min.x, i & 2 ? max.y : min.y, i & 4 ? max.z : min.z};
        buffer_ = Renderer::Instance()->CreateVertexBuffer(count_, 5, 0, vertices.data());
        RenderMask = mask;
        SortKey = ~uint64_t(0);
        Renderer::Instance()->GetMainScene()->AddRenderable(this);
    }
    ~PictureShape() override
    {
        if (Scene.load())
            Scene.load()->RemoveRenderable(this);
        instance_->Delete();
        buffer_->Destroy();
    }
    Matrix4& GetWorldMatrix(Matrix4& out) const override { return out = Matrix4::Identity; }
    void Render() override
    {
        // A material whose caller applies it once before its draws (the grass) is applied here.
        if (applyFirst && !instance_->GetMaterial()->SetMaterial(instance_))
            return;
        instance_->Render(this, 0);
    }
    void RenderGeometry(int32_t) override
    {
        Renderer* renderer = Renderer::Instance();
        renderer->SetVertexFormat(5, 0, 0);
        renderer->SetVertexBuffer(buffer_, 0);
        renderer->SetPrimitiveType(3);
        renderer->Draw(count_, 0);
    }
    const Vector3* GetBoundingCorners() const override { return corners_; }

    bool applyFirst = false;

private:
    MaterialInstance* instance_;
    RenderBuffer* buffer_ = nullptr;
    uint32_t count_;
    Vector3 corners_[8];
};

// The colour after the level's fog at `point` seen from `eye` (materials with Fog on).
Vector3 PictureFogged(const Vector3& color, const Vector3& point, const Vector3& eye)
{
    const Map& map = *Map::GetCurrentMap();
    const Vector4 fog = Scriptable::GetAttributeValue(Renderer::Instance(), "FogOptions", 0).ToVector4();
    const Vector3 toEye = eye - point;
    const float distance = std::sqrt(toEye.x * toEye.x + toEye.y * toEye.y + toEye.z * toEye.z);
    if (!map.FogEnabled || fog.y <= fog.x)
        return color;
    return PictureMix(color, map.FogColor, std::clamp(1.0f - (fog.y - distance) / (fog.y - fog.x), 0.0f, 1.0f));
}

// The lit colour of a surface material (no maps but the albedo, no point lights) at `point` with
// normal `n` seen from `eye`: the shader's formulas, then the level's fog.
Vector3 LitSurfaceColor(const QuorlMaterial& material, const Vector3& albedo, const Vector3& point, const Vector3& n,
                        const Vector3& eye)
{
    const Map& map = *Map::GetCurrentMap();
    const Vector3 a = PictureMul(albedo, {material.Diffuse.x, material.Diffuse.y, material.Diffuse.z});
    const float scatter = material.Scatter;
    const float wrap = std::clamp((PictureDot(n, kPictureSunDirection * -1.0f) + scatter) / (1.0f + scatter), 0.0f, 1.0f);
    const Vector3 hemi = PictureMix(map.HemiSphereGround, map.HemiSphereSky, n.y * 0.5f + 0.5f);
    const Vector3 lit = PictureMul(PictureMul(LightManager::Instance()->Ambient, material.Ambient), material.Ambient2) +
                        kPictureSunColor * wrap + hemi * material.HemiSphereFactor;
    const Vector3 view = PictureUnit(eye - point);
    const Vector3 half = PictureUnit(view - kPictureSunDirection);
    const float shine = std::pow(std::clamp(PictureDot(n, half), 0.0f, 1.0f), std::max(material.Specular.w, 1.0f));
    const Vector3 specular = PictureMul({material.Specular.x, material.Specular.y, material.Specular.z}, kPictureSunColor) * shine;
    const float edge = std::clamp(1.0f - PictureDot(n, view) - material.RimOffset, 0.0f, 1.0f);
    const Vector3 rim = PictureMul(material.RimColor, map.RimColor) * std::pow(edge, material.RimPower);
    const Vector3 color = PictureMul(a, lit) + specular + material.Emissive + rim;
    return material.Fog ? PictureFogged(color, point, eye) : color;
}

std::string PictureText(const std::array<int, 3>& c)
{
    return "(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + ")";
}

void ExpectPictureNear(const std::array<int, 3>& found, const std::array<int, 3>& expected, const char* what)
{
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_NEAR(found[channel], expected[channel], 3)
            << what << ": found " << PictureText(found) << ", expected " << PictureText(expected);
}

class MaterialPictureGl : public TerrainPictureGl {
protected:
    // Flat ground in the south-west, seen from the south and above: the level played on GL with
    // the camera there, and the picture once it stands still (empty after a fatal failure).
    static constexpr Vector3 kSouthWestEye{-20.0f, 10.0f, -28.0f};
    std::vector<uint8_t> SouthWestGround()
    {
        PlayTheLevelOnGl();
        if (HasFatalFailure())
            return {};
        PlaceCamera(kSouthWestEye, {-20.0f, 0.0f, -18.0f});
        FramesUntilThePictureStandsStill(nullptr);
        return pixels;
    }
    void TearDown() override
    {
        shapes.clear();
        TerrainPictureGl::TearDown();
    }
    static QuorlMaterial* FindQuorl(const char* name)
    {
        MaterialManager* materials = MaterialManager::Instance();
        return materials ? dynamic_cast<QuorlMaterial*>(materials->FindResource(name)) : nullptr;
    }
    // A surface material of the test's (loaded with its first instance), without specular and rim
    // unless the test sets them.
    static QuorlMaterial* MakeQuorl(const char* name, const std::function<void(QuorlMaterial&)>& set)
    {
        auto* material = dynamic_cast<QuorlMaterial*>(MaterialManager::Instance()->GetOrCreate("QuorlMaterial", name));
        EXPECT_NE(material, nullptr);
        if (!material)
            return nullptr;
        material->Specular = {0.0f, 0.0f, 0.0f, 16.0f};
        material->RimColor = {0.0f, 0.0f, 0.0f};
        set(*material);
        return material;
    }
    // An instance of `material`, handed to the loader (with its material); LoadAll waits for it.
    template <typename Instance = QuorlMaterialInstance>
    Instance* MakeInstance(Material* material)
    {
        auto* instance = dynamic_cast<Instance*>(material->CreateInstance());
        EXPECT_NE(instance, nullptr);
        if (!instance)
            return nullptr;
        instance->Load();
        loading.push_back(instance);
        return instance;
    }
    // Frames until every instance made and its material are loaded.
    void LoadAll()
    {
        ASSERT_TRUE(FramesUntil([&] {
            return std::all_of(loading.begin(), loading.end(), [](MaterialInstance* instance) {
                return instance->GetLoadingState() == LS_LOADED && instance->GetMaterial() &&
                       instance->GetMaterial()->GetLoadingState() == LS_LOADED;
            });
        }));
        loading.clear();
    }
    // The colour at `point` in the picture `before` (read with the camera as it is now).
    Vector3 ColorIn(const std::vector<uint8_t>& before, const Vector3& point) const
    {
        const auto [column, row] = Project(camera_, point, width, height);
        const uint8_t* bgra = &before[(std::size_t(row) * width + std::size_t(column)) * 4];
        return PictureRgb(bgra[2], bgra[1], bgra[0]);
    }
    // A shape of the test's in the main render scene until the test ends.
    PictureShape& Show(std::vector<PictureVertex> vertices, MaterialInstance* instance, uint32_t mask = 1)
    {
        shapes.push_back(std::make_unique<PictureShape>(std::move(vertices), instance, mask));
        return *shapes.back();
    }

    std::vector<std::unique_ptr<PictureShape>> shapes;
    std::vector<MaterialInstance*> loading;
};

} // namespace

TEST_F(MaterialPictureGl, TheCrateTopShowsItsAlbedoLitByTheSunAndItsFrontOnlyByTheAmbientAndTheHemisphere)
{
    PlayTheLevelOnGl();
    ASSERT_FALSE(HasFatalFailure());
    QuorlMaterial* material = FindQuorl("props/crate");
    ASSERT_NE(material, nullptr);
    // CrateB stands at (-6, 0, 2), a unit cube on the ground; the camera looks at it from the
    // south, above it.
    const Vector3 eye{-6.0f, 3.0f, -1.5f};
    PlaceCamera(eye, {-6.0f, 0.6f, 2.0f});
    const std::vector<uint8_t> black(std::size_t(800) * 600 * 4, 0);
    FramesUntilThePictureStandsStill("crate.png", DrawnOver(black, {{-6.0f, 1.0f, 2.0f}}));
    ASSERT_FALSE(HasFatalFailure());
    const Vector3 albedo = PictureRgb(100, 80, 60);  // the "props/crate" texture, flat
    struct Case {
        const char* face;
        Vector3 point, normal;
    } const cases[] = {
        {"top", {-6.0f, 1.0f, 2.0f}, {0.0f, 1.0f, 0.0f}},
        {"front", {-6.0f, 0.5f, 1.5f}, {0.0f, 0.0f, -1.0f}},
    };
    std::array<int, 3> top{};
    for (const Case& c : cases) {
        const std::array<int, 3> expected = PictureBytes(LitSurfaceColor(*material, albedo, c.point, c.normal, eye));
        ExpectPictureNear(PixelAt(c.point), expected, c.face);
        if (c.normal.y > 0.0f)
            top = expected;
    }
    // The values of the sample: the top (140, 108, 90); the front lit by the ambient and the
    // hemisphere's middle only.
    EXPECT_EQ(top, (std::array<int, 3>{140, 108, 90}));
}

TEST_F(MaterialPictureGl, TestQuadsShowTheirColourBlendAdditiveAndEmissiveTermsOverTheGround)
{
    const Vector3 eye = kSouthWestEye;
    const std::vector<uint8_t> ground = SouthWestGround();
    ASSERT_FALSE(HasFatalFailure());

    QuorlMaterial* lit = MakeQuorl("test/lit", [](QuorlMaterial& m) { m.Diffuse = {0.4f, 0.4f, 0.4f, 1.0f}; });
    QuorlMaterial* blended = MakeQuorl("test/blended", [](QuorlMaterial& m) {
        m.Lighting = false;
        m.AlphaBlend = 2;
        m.Diffuse = {0.9f, 0.1f, 0.5f, 1.0f};
    });
    QuorlMaterial* additive = MakeQuorl("test/additive", [](QuorlMaterial& m) {
        m.Lighting = false;
        m.Additive = true;
        m.Diffuse = {0.2f, 0.1f, 0.3f, 1.0f};
    });
    QuorlMaterial* glowing = MakeQuorl("test/glowing", [](QuorlMaterial& m) {
        m.Lighting = false;
        m.Diffuse = {0.2f, 0.2f, 0.2f, 1.0f};
        m.Emissive = {0.3f, 0.1f, 0.0f};
    });
    ASSERT_TRUE(lit && blended && additive && glowing);
    const auto rgb = [](const Vector4& c) { return Vector3{c.x, c.y, c.z}; };
    struct Case {
        const char* name;
        QuorlMaterial* material;
        Vector4 color;  // the instance's
        float alpha;    // the instance's
        Vector3 centre;
        // The expected colour from the ground under the quad.
        std::function<Vector3(const Vector3& ground, const Vector3& centre)> expected;
    };
    const Case cases[] = {
        {"lit", lit, {1, 1, 1, 1}, 1.0f, {-23.0f, 0.5f, -20.0f},
         [&](const Vector3&, const Vector3& c) { return LitSurfaceColor(*lit, {1, 1, 1}, c, {0, 1, 0}, eye); }},
        {"Color halves red", lit, {0.5f, 1, 1, 1}, 1.0f, {-20.0f, 0.5f, -20.0f},
         [&](const Vector3&, const Vector3& c) { return LitSurfaceColor(*lit, {0.5f, 1, 1}, c, {0, 1, 0}, eye); }},
        {"AlphaBlend 2, Alpha 0.5", blended, {1, 1, 1, 1}, 0.5f, {-17.0f, 0.5f, -20.0f},
         [&](const Vector3& g, const Vector3& c) { return PictureMix(g, PictureFogged(rgb(blended->Diffuse), c, eye), 0.5f); }},
        {"AlphaBlend 2, Alpha 0.005", blended, {1, 1, 1, 1}, 0.005f, {-23.0f, 0.5f, -16.5f},
         [&](const Vector3& g, const Vector3&) { return g; }},
        {"Additive", additive, {1, 1, 1, 1}, 1.0f, {-20.0f, 0.5f, -16.5f},
         [&](const Vector3& g, const Vector3& c) { return g + PictureFogged(rgb(additive->Diffuse), c, eye); }},
        {"Emissive, no lighting", glowing, {1, 1, 1, 1}, 1.0f, {-17.0f, 0.5f, -16.5f},
         [&](const Vector3&, const Vector3& c) { return PictureFogged(rgb(glowing->Diffuse) + glowing->Emissive, c, eye); }},
    };
    for (const Case& c : cases) {
        QuorlMaterialInstance* instance = MakeInstance(c.material);
        ASSERT_NE(instance, nullptr);
        instance->Color = c.color;
        instance->Alpha = c.alpha;
        Show(PictureTile(c.centre, 2.0f), instance);
    }
    LoadAll();
    std::vector<Vector3> changed;
    for (const Case& c : cases)
        if (c.alpha > 0.01f)
            changed.push_back(c.centre);
    FramesUntilThePictureStandsStill("materials.png", DrawnOver(ground, changed));
    ASSERT_FALSE(HasFatalFailure());
    for (const Case& c : cases)
        ExpectPictureNear(PixelAt(c.centre), PictureBytes(c.expected(ColorIn(ground, c.centre), c.centre)), c.name);
    // The tint's red is half the untinted red.
    EXPECT_NEAR(PixelAt(cases[1].centre)[0] * 2, PixelAt(cases[0].centre)[0], 3);
}

TEST_F(MaterialPictureGl, TheSkyReadsItsZenithStraightUpAndItsHorizonLevelWithTheCamera)
{
    PlayTheLevelOnGl();
    ASSERT_FALSE(HasFatalFailure());
    const Vector3 eye{0.0f, 10.0f, 0.0f};
    PlaceCamera(eye, {0.0f, 10.0f, 1.0f});
    QuorlMaterial* sky = MakeQuorl("test/sky", [](QuorlMaterial& m) {
        m.IsSky = true;
        m.TwoSided = true;
    });
    ASSERT_NE(sky, nullptr);
    // A sphere of radius 30 (32 segments by 16 rings, its equator a ring) around the camera.
    const float radius = 30.0f;
    const double pi = std::acos(-1.0);
    std::vector<PictureVertex> sphere;
    const auto at = [&](int ring, int segment) {
        const double theta = pi * ring / 16, phi = 2 * pi * segment / 32;
        const Vector3 n{float(std::sin(theta) * std::cos(phi)), float(std::cos(theta)), float(std::sin(theta) * std::sin(phi))};
        const Vector3 p = eye + n * radius;
        return PictureVertex{{p.x, p.y, p.z}, {n.x, n.y, n.z}, {float(segment) / 32, float(ring) / 16}};
    };
    for (int ring = 0; ring < 16; ++ring)
        for (int segment = 0; segment < 32; ++segment)
            sphere.insert(sphere.end(), {at(ring, segment), at(ring + 1, segment + 1), at(ring + 1, segment),
                                         at(ring, segment), at(ring, segment + 1), at(ring + 1, segment + 1)});
    Show(std::move(sphere), MakeInstance(sky));
    LoadAll();
    const Map& map = *Map::GetCurrentMap();
    const float up = float(std::sin(70.0 * pi / 180.0)), along = float(std::cos(70.0 * pi / 180.0));
    struct Case {
        const char* name;
        Vector3 target;  // where the camera looks
        Vector3 point;   // a point of the sphere
        Vector3 expected;
    } const cases[] = {
        {"straight up", {0.0f, 10.0f + up, along}, {0.0f, 10.0f + radius, 0.0f}, map.SkyZenith},
        {"at the horizon", {0.0f, 10.0f, 1.0f}, {0.0f, 10.0f, radius}, map.SkyHorizon},
    };
    for (const Case& c : cases) {
        PlaceCamera(eye, c.target);
        const std::vector<uint8_t> black(std::size_t(800) * 600 * 4, 0);
        FramesUntilThePictureStandsStill(c.point.z == 0.0f ? "sky.png" : nullptr, DrawnOver(black, {c.point}));
        ASSERT_FALSE(HasFatalFailure());
        ExpectPictureNear(PixelAt(c.point), PictureBytes(c.expected), c.name);
    }
}

TEST_F(MaterialPictureGl, AnOccludedBoxShowsItsOccludedColourHalfOverTheWallAndItsLitColourWhereSeen)
{
    PlayTheLevelOnGl();
    ASSERT_FALSE(HasFatalFailure());
    // From the south: a wall at z = -24 hides the west half of a box standing behind it.
    const Vector3 eye{-20.0f, 1.5f, -30.0f};
    PlaceCamera(eye, {-20.0f, 1.0f, -20.0f});
    QuorlMaterial* wall = MakeQuorl("test/wall", [](QuorlMaterial& m) {
        m.Lighting = false;
        m.Diffuse = {0.2f, 0.3f, 0.7f, 1.0f};
    });
    QuorlMaterial* box = MakeQuorl("test/box", [](QuorlMaterial& m) { m.Diffuse = {0.6f, 0.6f, 0.6f, 1.0f}; });
    ASSERT_TRUE(wall && box);
    std::vector<PictureVertex> wallQuad;
    AddPictureQuad(wallQuad, {-23.0f, 0.0f, -24.0f}, {3.0f, 0.0f, 0.0f}, {0.0f, 3.0f, 0.0f}, {0.0f, 0.0f, -1.0f});
    Show(std::move(wallQuad), MakeInstance(wall));
    QuorlMaterialInstance* marked = MakeInstance(box);
    ASSERT_NE(marked, nullptr);
    marked->RenderOccluded = true;
    marked->RenderOccludedColor = {1.0f, 0.2f, 0.1f};
    Show(PictureBox({-21.0f, 0.0f, -22.0f}, {-19.0f, 2.0f, -20.0f}), marked, 1 | 0x10);
    LoadAll();
    // The scene stencil, the default pass, the occluded stencil and the "Occluded" pass, then the
    // stencil off: drawn by the test over each frame's picture.
    Renderer* renderer = Renderer::Instance();
    const auto pass = [&](int32_t mask) {
        Scriptable::SetAttributeValue(SValue(mask), renderer, "Mask", 0);
        renderer->GetMainScene()->Render();
    };
    const auto redraw = [&] {
        renderer->ResetStateCache(false);
        renderer->SetRenderTarget(Renderer::DefaultTarget(), 0, 0);
        renderer->SetDepthTarget(Renderer::DefaultTarget(), 0);
        renderer->ClearTarget(0);
        renderer->ClearDepthStencil(true, true);
        renderer->SetStencilEnable(true, false);
        renderer->SetStencilMask(-1, -1);
        renderer->SetStencilRef(296);
        renderer->SetStencilFunc(8, 8);
        renderer->SetStencilOps(1, 1, 1, 0);
        pass(1);
        renderer->SetStencilFunc(5, 8);
        renderer->SetStencilOps(1, 1, 3, 0);
        pass(0x10);
        renderer->SetStencilEnable(false, false);
    };
    const Vector3 hidden{-20.5f, 1.0f, -22.0f}, seen{-19.5f, 1.0f, -22.0f}, wallOnly{-22.5f, 1.0f, -24.0f};
    const std::vector<uint8_t> black(std::size_t(800) * 600 * 4, 0);
    FramesUntilThePictureStandsStill("occluded.png", DrawnOver(black, {hidden, seen, wallOnly}), redraw);
    ASSERT_FALSE(HasFatalFailure());
    const Vector3 wallColor = PictureFogged({wall->Diffuse.x, wall->Diffuse.y, wall->Diffuse.z}, wallOnly, eye);
    ExpectPictureNear(PixelAt(wallOnly), PictureBytes(wallColor), "the wall");
    ExpectPictureNear(PixelAt(hidden), PictureBytes(PictureMix(wallColor, marked->RenderOccludedColor, 0.5f)),
                      "the hidden part");
    ExpectPictureNear(PixelAt(seen), PictureBytes(LitSurfaceColor(*box, {1, 1, 1}, seen, {0, 0, -1}, eye)),
                      "the part seen");
}

TEST_F(MaterialPictureGl, AGrassQuadWithAHalfTransparentAlbedoClipsAtHalfAlpha)
{
    const Vector3 eye = kSouthWestEye;
    const std::vector<uint8_t> ground = SouthWestGround();
    ASSERT_FALSE(HasFatalFailure());
    // Two grass quads side by side, each with a one-colour albedo of (40, 200, 60): the west one at
    // alpha 0.45, the east one at 0.55.
    const Vector3 west{-21.5f, 0.5f, -20.0f}, east{-18.5f, 0.5f, -20.0f};
    const struct {
        const char* name;
        float alpha;
        Vector3 centre;
    } quads[] = {{"test/grass_below", 0.45f, west}, {"test/grass_above", 0.55f, east}};
    std::vector<BaseTexture*> albedos;
    for (const auto& quad : quads) {
        BaseTexture* albedo = OneColourTexture(quad.name, {40 / 255.0f, 200 / 255.0f, 60 / 255.0f, quad.alpha});
        ASSERT_NE(albedo, nullptr);
        albedos.push_back(albedo);
        auto* grass = dynamic_cast<GrassMaterial*>(MaterialManager::Instance()->GetOrCreate("GrassMaterial", quad.name));
        ASSERT_NE(grass, nullptr);
        Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(albedo)), grass, "Albedo", 0);
        Show(PictureTile(quad.centre, 2.0f), MakeInstance<MaterialInstance>(grass)).applyFirst = true;
    }
    LoadAll();
    // A quad whose albedo is not on the device yet draws black, which also differs from the ground.
    ASSERT_TRUE(FramesUntil([&] {
        return std::all_of(albedos.begin(), albedos.end(), [](BaseTexture* albedo) { return albedo->IsDeviceReady(); });
    }));
    FramesUntilThePictureStandsStill("grass.png", DrawnOver(ground, {east}));
    ASSERT_FALSE(HasFatalFailure());
    ExpectPictureNear(PixelAt(west), PictureBytes(ColorIn(ground, west)), "alpha 0.45");
    ExpectPictureNear(PixelAt(east), PictureBytes(PictureFogged(PictureRgb(40, 200, 60), east, eye)), "alpha 0.55");
}

TEST_F(MaterialPictureGl, ParticleQuadsOfEachBlendModeBlendAsTheRenderersFourModes)
{
    const Vector3 eye = kSouthWestEye;
    const std::vector<uint8_t> ground = SouthWestGround();
    ASSERT_FALSE(HasFatalFailure());
    // Unlit, no albedo, white vertices: the colour is Diffuse (after the fog), the alpha 0.5.
    const Vector3 diffuse{0.6f, 0.4f, 0.2f};
    struct Case {
        int32_t mode;
        Vector3 centre;
        // The expected colour from the ground and the particle's colour.
        std::function<Vector3(const Vector3& ground, const Vector3& color)> expected;
    } const cases[] = {
        {0, {-22.0f, 0.5f, -20.0f}, [](const Vector3&, const Vector3& c) { return c; }},
        {1, {-18.0f, 0.5f, -20.0f}, [](const Vector3& g, const Vector3& c) { return PictureMix(g, c, 0.5f); }},
        // Additive: the shader writes the colour times the alpha; mode 3 weighs it by the alpha again.
        {2, {-22.0f, 0.5f, -16.5f}, [](const Vector3& g, const Vector3& c) { return g + c * 0.5f; }},
        {3, {-18.0f, 0.5f, -16.5f}, [](const Vector3& g, const Vector3& c) { return g + c * 0.25f; }},
    };
    std::vector<Vector3> centres;
    for (const Case& c : cases) {
        const std::string name = "test/particle" + std::to_string(c.mode);
        auto* material = dynamic_cast<ParticleMaterial*>(MaterialManager::Instance()->GetOrCreate("ParticleMaterial", name.c_str()));
        ASSERT_NE(material, nullptr);
        material->Lighting = false;
        material->Diffuse = diffuse;
        material->Alpha = 0.5f;
        material->BlendMode = c.mode;
        Show(PictureTile(c.centre, 2.0f), MakeInstance<MaterialInstance>(material));
        centres.push_back(c.centre);
    }
    LoadAll();
    FramesUntilThePictureStandsStill("particle.png", DrawnOver(ground, centres));
    ASSERT_FALSE(HasFatalFailure());
    for (const Case& c : cases)
        ExpectPictureNear(PixelAt(c.centre),
                          PictureBytes(c.expected(ColorIn(ground, c.centre), PictureFogged(diffuse, c.centre, eye))),
                          ("BlendMode " + std::to_string(c.mode)).c_str());
}

// The sample's "prim/box" at (7, 0.5, -4) and "prim/sphere" at (9, 0.5, -4), each drawn through a
// white surface material of the test's, seen from (8, 4, -9): under the sun straight down each
// top is brighter in every channel, by at least 30, than its front, which the sun does not reach
// (the normals point out of the shapes), and both change the picture before them. The picture is
// written to "primitives.png". The shapes stand on open ground east of the start: at the origin
// the level's beacon (an orange square of side 2 around (0, 1, 0), drawn after the meshes) and the
// local player would cover parts of them.
TEST_F(MaterialPictureGl, MeshPrimitivesAreLitOnTopAndNotInFront)
{
    PlayTheLevelOnGl();
    ASSERT_FALSE(HasFatalFailure());
    PlaceCamera({8.0f, 4.0f, -9.0f}, {8.0f, 0.5f, -4.0f});
    FramesUntilThePictureStandsStill(nullptr);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<uint8_t> before = pixels;
    // Half the hemisphere's light, so that the white top lit by the sun as well is not clipped to
    // the front's white.
    QuorlMaterial* white = MakeQuorl("test/white", [](QuorlMaterial& m) {
        m.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
        m.HemiSphereFactor = 0.5f;
    });
    ASSERT_NE(white, nullptr);
    struct Placed {
        const char* mesh;
        Vector3 at, top, front;
    } const placed[] = {
        {"prim/box", {7.0f, 0.5f, -4.0f}, {7.0f, 1.0f, -4.0f}, {7.0f, 0.5f, -4.5f}},
        {"prim/sphere", {9.0f, 0.5f, -4.0f}, {9.0f, 0.95f, -4.2f}, {9.0f, 0.5f, -4.5f}},
    };
    std::vector<Actor*> actors;
    std::vector<Vector3> points;
    for (const Placed& p : placed) {
        Resource* primitive = MeshResourceManager::Instance()->FindResource(p.mesh);
        ASSERT_NE(primitive, nullptr) << p.mesh;
        auto* actor = static_cast<Actor*>(Plugins::CreateByTypeKey("Actor"));
        actor->SetActivationType(Entity::ACTIVATION_ALWAYS);
        actor->SetPosition(p.at);
        Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(primitive)), actor, "Resource", 0);
        auto* mesh = dynamic_cast<MeshResourceInstance*>(actor->Resource[0]);
        ASSERT_NE(mesh, nullptr) << p.mesh;
        Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(white)), mesh, "Material", 0);
        MainScene().AddObject(actor);
        actors.push_back(actor);
        points.insert(points.end(), {p.top, p.front});
    }
    FramesUntilThePictureStandsStill("primitives.png", DrawnOver(before, points));
    ASSERT_FALSE(HasFatalFailure());
    for (const Placed& p : placed) {
        const std::array<int, 3> top = PixelAt(p.top);
        const std::array<int, 3> front = PixelAt(p.front);
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_GE(top[channel] - front[channel], 30)
                << p.mesh << ": top " << PictureText(top) << ", front " << PictureText(front);
    }
    for (Actor* actor : actors)
        MainScene().RemoveObject(actor);
}
