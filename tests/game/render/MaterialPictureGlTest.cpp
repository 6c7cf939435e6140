// The game's materials drawn on OpenGL over the sample level (EGL surfaceless, 800 x 600, VSync
// off, a camera placed by each test, the sample's sun straight down): the colours at chosen points,
// worked out from the surface shader's formulas with the level's and the material's values, are
// found at the points' projected pixels (each channel within 3); each picture is written as a PNG
// into the build folder.
#include "tests/game/session/LevelPictureFixture.h"

#include "engine/render/IRenderable.h"
#include "engine/render/LightManager.h"
#include "engine/render/Material.h"
#include "engine/render/RenderBuffer.h"
#include "engine/render/RenderScene.h"
#include "game/render/QuorlMaterial.h"
#include "game/render/QuorlMaterialInstance.h"

#include <functional>
#include <memory>
#include <string>

namespace {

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
    // A loaded surface material of the test's, without specular and rim unless the test sets them.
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
    FramesUntilThePictureStandsStill("crate.png");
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
    PlayTheLevelOnGl();
    ASSERT_FALSE(HasFatalFailure());
    // Flat ground in the south-west, seen from the south and above.
    const Vector3 eye{-20.0f, 10.0f, -28.0f};
    PlaceCamera(eye, {-20.0f, 0.0f, -18.0f});
    FramesUntilThePictureStandsStill(nullptr);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<uint8_t> ground = pixels;
    const auto groundAt = [&](const Vector3& point) {
        const auto [column, row] = Project(camera_, point, width, height);
        const uint8_t* bgra = &ground[(std::size_t(row) * width + std::size_t(column)) * 4];
        return Vector3{bgra[2] / 255.0f, bgra[1] / 255.0f, bgra[0] / 255.0f};
    };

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
    FramesUntilThePictureStandsStill("materials.png");
    ASSERT_FALSE(HasFatalFailure());
    for (const Case& c : cases)
        ExpectPictureNear(PixelAt(c.centre), PictureBytes(c.expected(groundAt(c.centre), c.centre)), c.name);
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
        FramesUntilThePictureStandsStill(c.point.z == 0.0f ? "sky.png" : nullptr, {c.point});
        ASSERT_FALSE(HasFatalFailure());
        ExpectPictureNear(PixelAt(c.point), PictureBytes(c.expected), c.name);
    }
}
