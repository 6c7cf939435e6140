// The game's materials drawn on OpenGL over the sample level (EGL surfaceless, 800 x 600, VSync
// off, a camera placed by each test, the sample's sun straight down): the colours at chosen points,
// worked out from the surface shader's formulas with the level's and the material's values, are
// found at the points' projected pixels (each channel within 3); each picture is written as a PNG
// into the build folder.
#include "tests/game/session/LevelPictureFixture.h"

#include "engine/render/LightManager.h"
#include "engine/render/Material.h"
#include "game/render/QuorlMaterial.h"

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
    Vector3 color = PictureMul(a, lit) + specular + material.Emissive + rim;
    const Vector4 fog = Scriptable::GetAttributeValue(Renderer::Instance(), "FogOptions", 0).ToVector4();
    const Vector3 toEye = eye - point;
    const float distance = std::sqrt(PictureDot(toEye, toEye));
    if (map.FogEnabled && material.Fog && fog.y > fog.x)
        color = PictureMix(color, map.FogColor, std::clamp(1.0f - (fog.y - distance) / (fog.y - fog.x), 0.0f, 1.0f));
    return color;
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
    static QuorlMaterial* FindQuorl(const char* name)
    {
        MaterialManager* materials = MaterialManager::Instance();
        return materials ? dynamic_cast<QuorlMaterial*>(materials->FindResource(name)) : nullptr;
    }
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
