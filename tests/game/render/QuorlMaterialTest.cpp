// The game's surface material on the recording device, with a counting shader double and a light
// manager that answers the test's lights: keys, define tables and attribute order, the instance's
// attributes, readiness, every constant register, skipping by alpha, blend modes per pass, texture
// units and their stand-ins, variants per pass, mask and settings, the light order and caps, the
// occluded layer and the stencil mark, decals, the blend-material pass, and the precache sets.
#include "RendererFixture.h"
#include "TextureTestSupport.h"

#include "engine/render/IRenderable.h"
#include "engine/render/Light.h"
#include "engine/render/LightManager.h"
#include "engine/render/ShaderManager.h"
#include "engine/render/TextureManager.h"
#include "engine/runtime/object/SValue.h"
#include "game/render/GrassMaterial.h"
#include "game/render/ParticleMaterial.h"
#include "game/render/QuorlMaterial.h"
#include "game/render/QuorlMaterialInstance.h"
#include "game/render/RendererTalvex.h"
#include "game/settings/Config.h"
#include "game/world/terrain/QuorlHeightmap.h"
#include "tests/support/LogCapture.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace Tessaly;

namespace {

// A shader that records the key of every bind and counts the compile requests it accepts (each
// distinct key and profile once, as a real shader compiles a variant once).
class QuorlTestShader : public Shader {
    // The class answers to the key "Shader", so the GetOrCreate("Shader", ...) calls in the
    // fixtures are meant to yield this double. The dynamic_cast and the check after it in SetUp
    // stop the test if another class came back.
    TESSALY_CLASS_AS(QuorlTestShader, "Shader")

public:
    bool Bind(const DX9::ShaderVariantKey& key, const char* const*) override
    {
        // Each bind is kept in call order: front() is the first selection of a draw and back() the
        // last, and the tests use both.
        binds.push_back(key);
        return true;
    }
    bool RequestVariant(const DX9::ShaderVariantKey& key, const char* const*, DX9::ShaderProfileKey profile) override
    {
        // The set holds profile and key together, so one key asked for under two profiles counts
        // twice, while a repeat of the same pair returns false. That is what makes a second
        // Precache() report 0.
        return requested.insert({profile.MapIndex(), key}).second;
    }
    std::vector<DX9::ShaderVariantKey> binds;
    std::set<std::pair<uint32_t, DX9::ShaderVariantKey>> requested;
};

// The query answers the test's records, in the order the test lists them.
class QuorlTestLights : public LightManager {
    // Registered as "LightManager", so LightManager::Instance() should be this double. SetUp
    // checks that with a cast before it stores the pointer.
    TESSALY_CLASS_AS(QuorlTestLights, "LightManager")

public:
    std::size_t QueryLights(const IRenderable*) override
    {
        // The result holds pointers into `records`, so it is rebuilt on every query. Adding a
        // light can move the vector's storage, so tests add lights before the draw, never between
        // a query and the use of its result.
        m_result.clear();
        for (const LightRecord& record : records)
            m_result.push_back(&record);
        return m_result.size();
    }
    // A light of `type` at x = `distance` whose colour red carries `tag`.
    void Add(int32_t type, float distance, float tag)
    {
        LightRecord record{};
        // The drawn box is centred on the origin and the light lies on the x axis, so `distance`
        // is its distance from the object as well as its x.
        record.position = {distance, 0.0f, 0.0f};
        record.direction = {0.0f, -1.0f, 0.0f};
        record.spotCosine = 0.25f;
        // The red channel works as a label: reading it back from a constant register tells which
        // record landed in which slot.
        record.color = {tag, 0.5f, 0.25f};
        record.range = 10.0f;
        record.type = type;
        records.push_back(record);
    }
    std::vector<LightRecord> records;
};

// A renderable that records the parts drawn; its box is centred on the origin.
class QuorlDrawDouble : public IRenderable {
public:
    Matrix4& GetWorldMatrix(Matrix4& out) const override { return out = Matrix4::Identity; }
    void Render() override {}
    void RenderGeometry(int32_t index) override
    {
        parts.push_back(index);
        // The operation is sampled in the middle of the draw because the material sets it again
        // afterwards. Reading the renderer once Render has returned would show only the later
        // value.
        stencilPass = Renderer::Instance()->StencilPass[0];
    }
    const Vector3* GetBoundingCorners() const override { return corners; }
    std::vector<int32_t> parts;
    // The front-face stencil pass operation while the last part drew.
    int32_t stencilPass = -1;
    // The corners are symmetric about the origin on each axis, which is what lets
    // QuorlTestLights::Add use x as the distance.
    Vector3 corners[8] = {{-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, -1},
                          {-1, -1, 1},  {1, -1, 1},  {-1, 1, 1},  {1, 1, 1}};
};

// The level the material reads.
class QuorlLevel : public ITerrainSource {
public:
    Vector2 GetTerrainSize() const override { return {64.0f, 32.0f}; }
    void SetTerrainSize(const Vector2&) override {}
    int32_t GetTerrainBlockSize() const override { return 16; }
    HeightmapMaterial* GetTerrainMaterial() const override { return nullptr; }
    MaterialInstance* GetTerrainMaterialInstance() const override { return terrain; }
    TerrainShading GetTerrainShading() const override { return shading; }
    MaterialInstance* terrain = nullptr;
    // A test fills this in before drawing; EveryRegisterOfTheTwoBlocksCarriesItsValue reads its
    // rim, hemisphere and water values back from the registers.
    TerrainShading shading;
};

// The material classes are registered beneath the manager node that RegisterPlugin returns, so the
// manager has to come before them.
void WithQuorlClasses(PluginNode* root)
{
    TextureTest::RegisterTextureClasses(root);
    PluginNode* materials = RegisterPlugin<MaterialManager>(root);
    RegisterPlugin<Tessaly::Material>(materials);
    RegisterPlugin<QuorlMaterial>(materials);
    RegisterPlugin<GrassMaterial>(materials);
    RegisterPlugin<ParticleMaterial>(materials);
    RegisterPlugin<QuorlTestLights>(root);
    RegisterPlugin<Config>(root);
}

void WithQuorlShaderDouble(PluginNode*)
{
    // The lookup needs ShaderManager to be registered already, so this is a hook of its own and
    // not part of WithQuorlClasses.
    RegisterPlugin<QuorlTestShader>(Plugins::FindRegistered("ShaderManager"));
}

// Turns a list of bit numbers into a feature mask: {0, 3} gives 1 | 8 = 9, and an empty list gives
// 0.
uint64_t QBits(std::initializer_list<uint32_t> bits)
{
    uint64_t mask = 0;
    // The 1 is widened to 64 bits before the shift, since shifting a plain int by 32 or more is
    // undefined.
    for (uint32_t bit : bits)
        mask |= uint64_t(1) << bit;
    return mask;
}

using Q = QuorlMaterial;

// Boots the renderer with the doubles in place and keeps one loaded material with one instance. A
// test changes fields, calls Draw(), then reads the bind keys, the constant registers and the
// recorded parts. Draw() always uses the `material` member, so a test that wants another master
// assigns it there first.
class QuorlRecording : public TestSupport::RendererFixture {
protected:
    void SetUp() override
    {
        // Both hooks are set before Boot, because the lookups further down rely on the classes
        // they register.
        registerFirst = &WithQuorlClasses;
        registerMore = &WithQuorlShaderDouble;
        Boot(true);
        caps = renderer->GetCaps();
        // These capabilities fix which path the material takes. With integer constants on, the
        // light count goes to integer register 0, which Integer(0) reads; one test turns them off
        // to check the other path.
        caps->ShaderModel = 3;
        caps->FixedConstantRegisters = 1;
        caps->IntegerConstants = 1;
        lights = dynamic_cast<QuorlTestLights*>(LightManager::Instance());
        ASSERT_NE(lights, nullptr);
        // Three different values, so a swapped channel shows when pixel constant 13 is compared
        // with them.
        lights->Ambient = {0.5f, 0.25f, 1.0f};
        ShaderManager* shaders = ShaderManager::Instance();
        // The shaders are made before the material loads, under the names it uses, so `vertex` and
        // `pixel` are the objects whose binds the draws fill.
        vertex = dynamic_cast<QuorlTestShader*>(shaders->GetOrCreate("Shader", "Quorl/VS"));
        pixel = dynamic_cast<QuorlTestShader*>(shaders->GetOrCreate("Shader", "Quorl/PS"));
        ASSERT_TRUE(vertex && pixel);
        material = Loaded("props/test");
        instance = MakeInstance(material);
        // Fog starts off, so expected keys carry no PS_FOG unless a test turns the attribute on.
        Scriptable::SetAttributeValue(SValue(false), renderer, "FogEnabled", 0);
        // The current terrain source is global and points at a member of this fixture, so TearDown
        // has to clear it before the fixture is destroyed.
        ITerrainSource::SetCurrent(&level);
    }
    void TearDown() override
    {
        // The order matters: the global pointer is dropped first, the instances are deleted next,
        // and the base class takes the renderer down last.
        ITerrainSource::SetCurrent(nullptr);
        for (ResourceInstance* made : made_)
            made->Delete();
        RendererFixture::TearDown();
    }
    QuorlMaterial* Loaded(const char* name)
    {
        // The name selects the resource, so a test that needs default settings passes a name not
        // yet used in that test.
        auto* loaded = dynamic_cast<QuorlMaterial*>(MaterialManager::Instance()->GetOrCreate("QuorlMaterial", name));
        // Fatal assertions need a function that returns void, so the checks here are EXPECT and a
        // failed cast is returned as null.
        EXPECT_NE(loaded, nullptr);
        if (loaded) {
            EXPECT_TRUE(loaded->onLoad());
        }
        return loaded;
    }
    QuorlMaterialInstance* MakeInstance(QuorlMaterial* master)
    {
        auto* made = dynamic_cast<QuorlMaterialInstance*>(master->CreateInstance());
        EXPECT_NE(made, nullptr);
        // TearDown deletes whatever is listed here, so a test must not call Delete() on an
        // instance that came from MakeInstance.
        made_.push_back(made);
        return made;
    }
    // A colour texture loaded and on the device, bound into the material's attribute.
    BaseTexture* Bind(const char* attribute)
    {
        const std::string name = std::string("test/") + attribute;
        auto* texture = dynamic_cast<BaseTexture*>(TextureManager::Instance()->GetOrCreate("ColorTexture", name.c_str()));
        // onLoad() runs only if the texture is not loaded yet, so binding the same attribute twice
        // does not load it again. The && keeps a failed cast from being dereferenced.
        EXPECT_TRUE(texture && (texture->GetLoadingState() == LS_LOADED || texture->onLoad()));
        renderer->ProcessNotifications(true);
        // The texture goes into whatever `material` points to now; a test that swaps the master
        // has to do so before binding.
        Scriptable::SetAttributeValue(SValue(static_cast<PluginNode*>(texture)), material, attribute, 0);
        return texture;
    }
    void SetMask(int32_t mask) { Scriptable::SetAttributeValue(SValue(mask), renderer, "Mask", 0); }
    // One draw from clean registers, in the colour pass unless told.
    void Draw(MaterialInstance* with, uint8_t colorWrite = 1)
    {
        // The state cache is dropped along with the registers, so a value equal to the previous
        // draw's is sent again and shows up in the zeroed constants.
        renderer->ResetStateCache(true);
        renderer->SetColorWrite(colorWrite);
        for (auto& stage : TestSupport::g_recording->constants)
            std::fill(stage.begin(), stage.end(), uint8_t(0));
        // Only the binds are cleared, so the keys read later belong to this draw. The `requested`
        // sets are left alone, because the precache test counts them over several calls.
        vertex->binds.clear();
        pixel->binds.clear();
        drawn.parts.clear();
        // Emptied units make a null from GetTexture mean that this draw bound nothing there.
        renderer->ClearTextures(0, 0);
        // Render may return without drawing, and then drawn.parts stays empty. drawn.stencilPass
        // is not reset here, so after a skipped draw it still holds the value of the last part
        // drawn.
        material->Render(with, &drawn, 0);
    }
    const float* Register(uint32_t stage, uint32_t n) const
    {
        // A constant register is four floats, 16 bytes: register 12 starts at byte 192.
        return reinterpret_cast<const float*>(TestSupport::g_recording->constants[stage].data() + n * 16);
    }
    int32_t Integer(uint32_t n) const
    {
        int32_t value = 0;
        // Integer registers share the vertex stage's buffer, starting at kIntegerRegisterOffset.
        // Only the first of a register's four components is read.
        std::memcpy(&value, TestSupport::g_recording->constants[0].data() + platform::gpu::kIntegerRegisterOffset + n * 16,
                    sizeof(value));
        return value;
    }
    void ExpectRegister(uint32_t stage, uint32_t n, std::initializer_list<float> values)
    {
        const float* got = Register(stage, n);
        int i = 0;
        // Only the listed components are compared: {16.0f} checks x alone and three values leave w
        // unchecked.
        for (float value : values) {
            EXPECT_FLOAT_EQ(got[i], value) << (stage ? "pixel c" : "vertex c") << n << "[" << i << "]";
            ++i;
        }
    }
    // With no bind the result is all ones, so an expected key of 0 cannot pass by accident when
    // the draw selected no shader. Otherwise it is the key of the last bind.
    uint64_t VertexKey() const { return vertex->binds.empty() ? ~uint64_t(0) : vertex->binds.back().features; }
    uint64_t PixelKey() const { return pixel->binds.empty() ? ~uint64_t(0) : pixel->binds.back().features; }

    RendererCaps* caps = nullptr;
    QuorlTestLights* lights = nullptr;
    QuorlTestShader* vertex = nullptr;
    QuorlTestShader* pixel = nullptr;
    QuorlMaterial* material = nullptr;
    QuorlMaterialInstance* instance = nullptr;
    QuorlLevel level;
    QuorlDrawDouble drawn;

private:
    // Owned by the fixture from MakeInstance until TearDown.
    std::vector<ResourceInstance*> made_;
};

} // namespace

// These keys and define names are plain strings that other code looks up, so renaming a class or
// reordering the feature bits has to fail here.
TEST(QuorlMaterialKeys, TheClassesHoldTheirKeysAndTheDefineTablesTheirNames)
{
    EXPECT_STREQ(QuorlMaterial::StaticTypeKey(), "QuorlMaterial");
    EXPECT_STREQ(QuorlMaterialInstance::StaticTypeKey(), "QuorlMaterialInstance");
    EXPECT_STREQ(ParticleMaterialInstance::StaticTypeKey(), "ParticleMaterialInstance");
    QuorlMaterial material;
    EXPECT_STREQ(material.GetTypeName(), "QuorlMaterial");
    EXPECT_STREQ(material.GetInstanceTypeKey(), "QuorlMaterialInstance");
    EXPECT_STREQ(kQuorlVertexNames[Q::VS_SKIN_1BONE], "SKIN_1BONE");
    // The null marks where the vertex names stop: a define added at bit 13 makes this check fail
    // and has to be matched here. Index 25 does the same for the pixel table.
    EXPECT_EQ(kQuorlVertexNames[13], nullptr);
    EXPECT_STREQ(kQuorlPixelNames[Q::PS_NORMALMAP_COMPRESSION], "NORMALMAP_COMPRESSION");
    EXPECT_STREQ(kQuorlPixelNames[Q::PS_COLOR_MASK], "COLOR_MASK");
    EXPECT_EQ(kQuorlPixelNames[25], nullptr);
    QuorlMaterialInstance fresh;
    // A w of 0 means no decal: the variant cases that leave decalSphere alone expect no decal bit,
    // and those that set w to 4 get one.
    EXPECT_EQ(fresh.decalSphere.w, 0.0f);
}

// The ids must strictly rise in the listed order. Attributes missing from the lists may lie in
// between, so the test catches a reordering and not an insertion.
TEST_F(QuorlRecording, AttributesAreDeclaredInOrderAndTheInstanceAddsItsSevenAfterAlpha)
{
    const struct {
        Scriptable* object;
        std::vector<const char*> names;
    } cases[] = {
        {material,
         {"Properties", "Lighting", "Vanish", "Fixed Colors", "FixedAmbient", "Colors", "Diffuse", "Scatter",
          "Ambient2_Pad", "Emissive", "Misc", "BumpFactor", "HemiSphereFactor", "Rim", "RimPower", "RimOffset",
          "Movement", "NormalDislacement", "WaveFreq", "Scroll", "UVScale0", "UVSpeed1", "Textures", "DualAlbedo",
          "Albedo", "NormalMap", "SpecularMap", "EmissiveMap", "MaterialMap", "ColorMaskMap", "EnvMap",
          "ReflectionMap", "RefractionMap", "Raster", "AlphaTest", "AlphaBlend", "Additive", "DepthWrite"}},
        {instance,
         {"Alpha", "BloomFactor", "Factor", "BlendMaterial", "Color", "RenderOccluded", "RenderOccludedColor",
          "ColorMaskColor"}},
    };
    for (const auto& c : cases) {
        // Starting at -1 lets the first attribute have id 0.
        int32_t previous = -1;
        for (const char* name : c.names) {
            const AttributeDescriptor* attribute = Scriptable::FindAttribute(c.object, name);
            // This check is fatal because the next lines dereference the descriptor.
            ASSERT_NE(attribute, nullptr) << name;
            EXPECT_GT(attribute->id, previous) << name;
            previous = attribute->id;
        }
    }
    EXPECT_EQ(Scriptable::FindAttribute(material, "Raster")->type, TYPE_GROUP);
    // Setting "BlendMaterial" to a master stores an instance of it, not the master.
    QuorlMaterial* other = Loaded("props/other");
    Scriptable::SetAttributeValue(SValue(static_cast<PluginNode*>(other)), instance, "BlendMaterial", 0);
    ASSERT_NE(instance->GetBlendInstance(), nullptr);
    // The instance is a new object, so identity is checked through its master.
    EXPECT_EQ(instance->GetBlendInstance()->GetMaster(), other);
}

TEST_F(QuorlRecording, ReadinessNeedsTheLoadAndBothShadersAndLogsTheMissingOne)
{
    EXPECT_TRUE(material->isReady());
    // Created but never loaded, so it is not ready. That is an ordinary state and must not log;
    // only a loaded material that lacks a shader does.
    auto* unloaded = dynamic_cast<QuorlMaterial*>(MaterialManager::Instance()->GetOrCreate("QuorlMaterial", "x"));
    ASSERT_NE(unloaded, nullptr);
    TestSupport::LogCapture log;
    EXPECT_FALSE(unloaded->isReady());
    EXPECT_EQ(log.Lines().size(), 0u);
    // A loaded material whose pixel shader is missing.
    ShaderManager::Instance()->RemoveResource(pixel->GetSerial());
    // The pixel shader was taken out of the manager before this load, so the load finds the vertex
    // shader and no pixel shader.
    QuorlMaterial* broken = Loaded("props/broken");
    EXPECT_FALSE(broken->isReady());
    // The whole text is compared, including the function name and the number in brackets, so the
    // message in the material has to stay exactly like this.
    EXPECT_TRUE(log.Contains("Tessaly::QuorlMaterial::isReady(178)->ERROR: Pixel Shader is NULL"));
    material = broken;
    // A material that is not ready must draw nothing, and drawing without an instance must not get
    // round that.
    Draw(nullptr);
    EXPECT_TRUE(drawn.parts.empty());
}

TEST_F(QuorlRecording, EveryRegisterOfTheTwoBlocksCarriesItsValue)
{
    // Nearly every input has a value of its own, so a field written to the wrong register or
    // component gives a mismatch.
    Scriptable::SetAttributeValue(SValue(Vector4{0.5f, 0.25f, 1.0f, 0.8f}), material, "Diffuse", 0);
    material->Specular = {0.1f, 0.2f, 0.3f, 32.0f};
    material->Ambient = {0.4f, 0.4f, 0.4f};
    material->Scatter = 0.5f;
    material->Ambient2 = {0.9f, 0.8f, 0.7f};
    material->Ambient2_Pad = 0.25f;
    material->Emissive = {1.0f, 0.5f, 0.0f};
    material->BumpFactor = 0.75f;
    material->ParallaxFactor = 0.125f;
    material->ReflectionFactor = 0.5f;
    material->HemiSphereFactor = 0.25f;
    material->RimPower = 3.0f;
    material->RimColor = {1.0f, 0.5f, 0.25f};
    material->RimOffset = 0.1f;
    material->WaveFactor = 2.0f;
    material->WaveOffset = 3.0f;
    material->WaveFreq = 4.0f;
    material->UVScale0 = {2.0f, 3.0f};
    material->UVSpeed0 = {0.5f, 0.25f};
    material->UVScale1 = {4.0f, 5.0f};
    material->UVSpeed1 = {1.0f, 2.0f};
    level.shading.rimColor = {0.5f, 0.5f, 2.0f};
    level.shading.hemiGround = {0.1f, 0.2f, 0.3f};
    level.shading.hemiSky = {0.4f, 0.5f, 0.6f};
    level.shading.waterLevel = 1.5f;
    // The channels differ so that the products can be told apart: this colour scales the diffuse
    // and emissive terms before they are sent.
    instance->Color = {0.5f, 1.0f, 2.0f, 0.5f};
    instance->ColorMaskColor = {0.3f, 0.2f, 0.1f, 1.0f};
    instance->Alpha = 0.75f;
    Draw(instance);
    ASSERT_EQ(drawn.parts.size(), 1u);
    // Diffuse times the instance's Color, alpha included: 0.5 * 0.5 = 0.25, 0.25 * 1 = 0.25, 1 * 2
    // = 2 and 0.8 * 0.5 = 0.4.
    ExpectRegister(1, 6, {0.25f, 0.25f, 2.0f, 0.4f});
    ExpectRegister(1, 7, {0.1f, 0.2f, 0.3f, 32.0f});
    ExpectRegister(1, 8, {0.4f, 0.4f, 0.4f, 0.5f});
    ExpectRegister(1, 9, {0.9f, 0.8f, 0.7f, 0.25f});
    // Emissive is scaled by the instance's Color as well: 1 * 0.5, 0.5 * 1 and 0 * 2. The w
    // component is BumpFactor and is not scaled.
    ExpectRegister(1, 10, {0.5f, 0.5f, 0.0f, 0.75f});
    ExpectRegister(1, 11, {0.125f, 0.5f, 0.25f, 3.0f});
    // The rim colour is the material's times the level's: 1 * 0.5 = 0.5, 0.5 * 0.5 = 0.25 and 0.25
    // * 2 = 0.5. RimOffset fills w.
    ExpectRegister(1, 12, {0.5f, 0.25f, 0.5f, 0.1f});
    ExpectRegister(1, 17, {0.3f, 0.2f, 0.1f, 1.0f});
    // The ground colour shares its register with the instance's Alpha, so w stays 0.75 even when
    // no level supplies a colour.
    ExpectRegister(1, 18, {0.1f, 0.2f, 0.3f, 0.75f});
    ExpectRegister(1, 19, {0.4f, 0.5f, 0.6f});
    // The water level is followed by the terrain size that QuorlLevel returns, 64 by 32.
    ExpectRegister(0, 20, {1.5f, 64.0f, 32.0f, 0.0f});
    ExpectRegister(0, 21, {2.0f, 3.0f, 4.0f, 0.0f});
    ExpectRegister(0, 22, {2.0f, 3.0f, 0.5f, 0.25f});
    ExpectRegister(0, 23, {4.0f, 5.0f, 1.0f, 2.0f});
    // Vertex constants 24 to 27 repeat pixel constants 11, 12, 18 and 19, so a change to one block
    // needs the same change in the other.
    ExpectRegister(0, 24, {0.125f, 0.5f, 0.25f, 3.0f});
    ExpectRegister(0, 25, {0.5f, 0.25f, 0.5f, 0.1f});
    ExpectRegister(0, 26, {0.1f, 0.2f, 0.3f, 0.75f});
    ExpectRegister(0, 27, {0.4f, 0.5f, 0.6f});
    // The "Bloom" layer puts the instance's BloomFactor in place of the specular power; without a
    // level the rim colour is the material's own and the hemisphere colours are 0.
    instance->BloomFactor = 6.0f;
    SetMask(int32_t(RendererTalvex::kMaskBloom));
    ITerrainSource::SetCurrent(nullptr);
    Draw(instance);
    ExpectRegister(1, 7, {0.1f, 0.2f, 0.3f, 6.0f});
    ExpectRegister(1, 12, {1.0f, 0.5f, 0.25f, 0.1f});
    ExpectRegister(1, 18, {0.0f, 0.0f, 0.0f, 0.75f});
    // The Bloom layer draws unlit. Alpha is 0.75 here, yet the pixel key has no PS_VANISH, unlike
    // a colour draw of a half-transparent instance.
    EXPECT_EQ(VertexKey(), QBits({Q::VS_NO_LIGHTING}));
    EXPECT_EQ(PixelKey(), QBits({Q::PS_NO_LIGHTING, Q::PS_BLOOM}));
}

TEST_F(QuorlRecording, AlphaSkipsTheDrawBelowOneHundredthAndChoosesTheBlendModePerPass)
{
    const struct {
        float alpha;
        bool drawn;
    } skips[] = {{0.005f, false}, {0.01f, true}, {0.0f, false}};
    // The limit itself still draws: 0.005 is skipped and 0.01 is not.
    for (const auto& c : skips) {
        instance->Alpha = c.alpha;
        Draw(instance);
        EXPECT_EQ(drawn.parts.size(), c.drawn ? 1u : 0u) << c.alpha;
    }
    // In the colour pass the mode is 1 for alpha blending plus 2 for additive. AlphaBlend 0 does
    // not blend, 1 does, and 2 blends only when the instance's alpha is below 1: {2, true, 0.5}
    // gives 1 + 2 = 3, and {2, true, 1} gives 2. With colour write 0 the alpha part is dropped and
    // additive stays, so {1, true, 1} gives 2; with colour write 2 even an additive material gives
    // 0.
    const struct {
        int32_t alphaBlend;
        bool additive;
        float alpha;
        uint8_t colorWrite;
        int32_t mode;
    } modes[] = {
        {2, false, 1.0f, 1, 0}, {2, false, 0.5f, 1, 1}, {2, true, 0.5f, 1, 3}, {2, true, 1.0f, 1, 2},
        {1, false, 1.0f, 1, 1}, {0, true, 1.0f, 1, 2}, {1, true, 0.5f, 2, 0}, {1, false, 1.0f, 0, 0},
        {1, true, 1.0f, 0, 2},  {0, false, 0.5f, 1, 0},
    };
    for (const auto& c : modes) {
        material->AlphaBlend = c.alphaBlend;
        material->Additive = c.additive;
        instance->Alpha = c.alpha;
        Draw(instance, c.colorWrite);
        EXPECT_EQ(renderer->BlendMode, c.mode)
            << c.alphaBlend << " " << c.additive << " " << c.alpha << " write " << int(c.colorWrite);
    }
    // AlphaBlend 2 without an instance draws opaque.
    material->AlphaBlend = 2;
    material->Additive = false;
    // Without an instance there is no alpha to compare with 1, so mode 2 has nothing to fade by.
    Draw(nullptr);
    EXPECT_EQ(renderer->BlendMode, 0);
    EXPECT_EQ(renderer->DepthFunc, 4);
}

TEST_F(QuorlRecording, UnitsTakeTheirTexturesOrTheBuiltInStandInsByPassAndQuality)
{
    BaseTexture* albedo = Bind("Albedo");
    BaseTexture* materialMap = Bind("MaterialMap");
    BaseTexture* white = RendererTalvex::WhiteTexture();
    BaseTexture* black = RendererTalvex::BlackTexture();
    ASSERT_TRUE(white && black && RendererTalvex::NormalTexture());
    // The albedo is needed outside the colour pass only for alpha testing, so without AlphaTest
    // those passes get the white texture in unit 0. The material map needs both the colour pass
    // and a quality of 3: at quality 2 unit 7 is empty.
    const struct {
        bool alphaTest;
        uint8_t colorWrite;
        int32_t quality;
        BaseTexture* unit0;
        BaseTexture* unit7;
    } cases[] = {
        {false, 1, 3, albedo, materialMap}, {false, 1, 2, albedo, nullptr}, {false, 0, 3, white, nullptr},
        {true, 0, 3, albedo, nullptr},      {true, 2, 3, albedo, nullptr},  {false, 2, 3, white, nullptr},
    };
    for (const auto& c : cases) {
        // The same material serves all the cases, so each one sets both the flag and the quality
        // again.
        material->AlphaTest = c.alphaTest;
        Config::Instance()->GfxQuality = c.quality;
        Draw(instance, c.colorWrite);
        EXPECT_EQ(renderer->GetTexture(0), c.unit0) << c.alphaTest << int(c.colorWrite);
        EXPECT_EQ(renderer->GetTexture(7), c.unit7) << c.quality << int(c.colorWrite);
        // Units 2 and 3 have no texture of their own here and fall back to white in every pass
        // tested.
        EXPECT_EQ(renderer->GetTexture(2), white);
        EXPECT_EQ(renderer->GetTexture(3), white);
        EXPECT_EQ(renderer->GetTexture(1), c.colorWrite == 1 ? RendererTalvex::NormalTexture() : nullptr);
        EXPECT_EQ(renderer->GetTexture(4), c.colorWrite == 1 ? black : nullptr);
        EXPECT_EQ(renderer->GetTexture(9), c.colorWrite == 1 ? black : nullptr);
        // The feature bit has to agree with the unit; a key that asks for the material map while
        // unit 7 is empty would sample nothing.
        EXPECT_EQ((PixelKey() >> Q::PS_MATERIAL_MAP) & 1u, c.unit7 ? 1u : 0u);
    }
    // Without the renderer's refraction and colour-depth targets, their units stay empty and the
    // refraction feature off.
    material->RefractionMap = true;
    // Water is off because a water surface reads the colour-depth target instead of the refraction
    // one, which would hide the case tested here.
    material->IsWater = false;
    Draw(instance);
    EXPECT_EQ(renderer->GetTexture(6), nullptr);
    EXPECT_EQ(PixelKey() & QBits({Q::PS_REFRACTION_MAP}), 0u);
    EXPECT_EQ(VertexKey() & QBits({Q::VS_REFRACTION_MAP}), 0u);
}

TEST_F(QuorlRecording, VariantsFollowTheMaterialTheInstanceThePassAndTheSettings)
{
    // With fog on, the table also shows where it is left out: in the depth pass and for a material
    // with Fog off.
    Scriptable::SetAttributeValue(SValue(true), renderer, "FogEnabled", 0);
    // No light is added, so a lit draw has vertex key 0 and no sun bit. The other rules to read
    // off are that water at alpha 0.5 does not get PS_VANISH, that a ColorMaskColor without a map
    // adds no bit, and that decalOnModel replaces the DECAL bit with DECAL_MODEL instead of adding
    // to it.
    const struct {
        const char* what;
        void (*set)(QuorlMaterial&, QuorlMaterialInstance&);
        uint8_t colorWrite;
        uint64_t vs;
        uint64_t ps;
    } cases[] = {
        {"plain lit, no light", [](QuorlMaterial&, QuorlMaterialInstance&) {}, 1, 0, QBits({Q::PS_FOG})},
        {"depth pass", [](QuorlMaterial&, QuorlMaterialInstance&) {}, 0, QBits({Q::VS_NO_LIGHTING}),
         QBits({Q::PS_NO_LIGHTING})},
        {"unlit, unfogged", [](QuorlMaterial& m, QuorlMaterialInstance&) { m.Lighting = false, m.Fog = false; }, 1,
         QBits({Q::VS_NO_LIGHTING}), QBits({Q::PS_NO_LIGHTING})},
        {"vanishing", [](QuorlMaterial&, QuorlMaterialInstance& i) { i.Alpha = 0.5f; }, 1, 0,
         QBits({Q::PS_VANISH, Q::PS_FOG})},
        {"water", [](QuorlMaterial& m, QuorlMaterialInstance& i) { m.IsWater = true, i.Alpha = 0.5f; }, 1,
         QBits({Q::VS_IS_WATER}), QBits({Q::PS_IS_WATER, Q::PS_FOG})},
        {"alpha test, additive", [](QuorlMaterial& m, QuorlMaterialInstance&) { m.AlphaTest = true, m.Additive = true; },
         1, 0, QBits({Q::PS_ALPHA_TEST, Q::PS_FOG, Q::PS_ADDITIVE})},
        {"waves in depth", [](QuorlMaterial& m, QuorlMaterialInstance&) { m.NormalDislacement = true; }, 0,
         QBits({Q::VS_NO_LIGHTING, Q::VS_NORMAL_WAVE}), QBits({Q::PS_NO_LIGHTING})},
        {"colour mask without its map",
         [](QuorlMaterial&, QuorlMaterialInstance& i) { i.ColorMaskColor = {1.0f, 0.0f, 0.0f, 1.0f}; }, 1, 0,
         QBits({Q::PS_FOG})},
        {"decal on terrain",
         [](QuorlMaterial&, QuorlMaterialInstance& i) { i.decalSphere = {1.0f, 2.0f, 3.0f, 4.0f}; }, 1,
         QBits({Q::VS_DECAL}), QBits({Q::PS_DECAL, Q::PS_FOG})},
        {"decal on a model",
         [](QuorlMaterial&, QuorlMaterialInstance& i) { i.decalSphere = {1.0f, 2.0f, 3.0f, 4.0f}, i.decalOnModel = true; },
         1, QBits({Q::VS_DECAL_MODEL}), QBits({Q::PS_DECAL_MODEL, Q::PS_FOG})},
    };
    for (const auto& c : cases) {
        // The description doubles as the resource name, so it must be unique in the table: a
        // repeated one could return a material that an earlier case has changed.
        QuorlMaterial* fresh = Loaded(c.what);
        QuorlMaterialInstance* use = MakeInstance(fresh);
        c.set(*fresh, *use);
        // Draw() goes through the member, so the new master has to be put there.
        material = fresh;
        Draw(use, c.colorWrite);
        ASSERT_EQ(drawn.parts.size(), 1u) << c.what;
        EXPECT_EQ(VertexKey(), c.vs) << c.what;
        EXPECT_EQ(PixelKey(), c.ps) << c.what;
    }
    // These read what the last case left behind, so a case with this decal sphere has to stay at
    // the end of the table.
    ExpectRegister(0, 29, {1.0f, 2.0f, 3.0f, 4.0f});
    ExpectRegister(1, 16, {1.0f, 2.0f, 3.0f, 4.0f});
}

TEST_F(QuorlRecording, ADrawWithoutAnInstanceFirstSelectsTheUnlitVariantsOfItsMaterialAndPass)
{
    Scriptable::SetAttributeValue(SValue(true), renderer, "FogEnabled", 0);
    // Here the unlit bit is set although Lighting is on, because no instance is given. The sky
    // variant has neither the unlit nor the fog bit, and the depth pass drops fog as it does for
    // instances.
    const struct {
        const char* what;
        void (*set)(QuorlMaterial&);
        uint8_t colorWrite;
        uint64_t vs;
        uint64_t ps;
    } cases[] = {
        {"plain", [](QuorlMaterial&) {}, 1, QBits({Q::VS_NO_LIGHTING}), QBits({Q::PS_FOG, Q::PS_NO_LIGHTING})},
        // Water takes the second normal sample even without a normal map.
        {"water", [](QuorlMaterial& m) { m.IsWater = true; }, 1, QBits({Q::VS_IS_WATER, Q::VS_NO_LIGHTING}),
         QBits({Q::PS_IS_WATER, Q::PS_FOG, Q::PS_DUAL_NORMAL, Q::PS_NO_LIGHTING})},
        {"sky", [](QuorlMaterial& m) { m.IsSky = true; }, 1, QBits({Q::VS_SKYDOME}), QBits({Q::PS_SKYDOME})},
        {"alpha test in depth", [](QuorlMaterial& m) { m.AlphaTest = true; }, 0, QBits({Q::VS_NO_LIGHTING}),
         QBits({Q::PS_ALPHA_TEST, Q::PS_NO_LIGHTING})},
    };
    for (const auto& c : cases) {
        QuorlMaterial* fresh = Loaded(c.what);
        c.set(*fresh);
        material = fresh;
        Draw(nullptr, c.colorWrite);
        // The material's own selection comes first; the draw then selects its variants again.
        ASSERT_FALSE(vertex->binds.empty()) << c.what;
        ASSERT_FALSE(pixel->binds.empty()) << c.what;
        // front() is used on purpose: VertexKey() and PixelKey() return the last bind, which is
        // the later selection.
        EXPECT_EQ(vertex->binds.front().features, c.vs) << c.what;
        EXPECT_EQ(pixel->binds.front().features, c.ps) << c.what;
    }
}

TEST_F(QuorlRecording, TheSortedLightsGiveOneSunAndAtMostSixteenPointsAndNoLightWritesNone)
{
    // Three suns (the nearest first after sorting), twenty points, in scrambled order.
    lights->Add(Light::TYPE_DIRECTIONAL, 9.0f, 0.9f);
    // Even i gives a spot and odd i a point, at distance 20 - i with i as the tag: i = 0 is a spot
    // at 20, i = 18 a spot at 2 and i = 19 a point at 1.
    for (int i = 0; i < 20; ++i)
        lights->Add(i % 2 ? Light::TYPE_POINT : Light::TYPE_SPOT, float(20 - i), float(i));
    lights->Add(Light::TYPE_DIRECTIONAL, 2.0f, 0.2f);
    lights->Add(Light::TYPE_DIRECTIONAL, 5.0f, 0.5f);
    Draw(instance);
    EXPECT_EQ(VertexKey(), QBits({Q::VS_LIGHT0_DIRECTIONAL}));
    // The expression comes down to PS_LIGHT0_DIRECTIONAL alone, as fog is off in this fixture.
    EXPECT_EQ(PixelKey(), QBits({Q::PS_LIGHT0_DIRECTIONAL, Q::PS_FOG}) & ~QBits({Q::PS_FOG}));
    // Twenty spots and points were added and sixteen are sent. The suns are not part of this
    // count.
    EXPECT_EQ(Integer(0), 16);
    // The sun's direction with its spotCosine in w; pixel constant 14 receives the same four
    // values.
    ExpectRegister(0, 28, {0.0f, -1.0f, 0.0f, 0.25f});
    ExpectRegister(1, 13, {0.5f, 0.25f, 1.0f, 0.0f});
    ExpectRegister(1, 14, {0.0f, -1.0f, 0.0f, 0.25f});
    // Red 0.2 is the tag of the sun at distance 2, so the nearest of the three was chosen and the
    // other two were dropped.
    ExpectRegister(1, 15, {0.2f, 0.5f, 0.25f, 0.0f});
    // Spots rank before points: the ten spots (even i, distances 20, 18, ... 2) nearest first, then
    // the six nearest points (odd i, distances 1, 3, ...).
    const float order[16] = {18, 16, 14, 12, 10, 8, 6, 4, 2, 0, 19, 17, 15, 13, 11, 9};
    // Each light takes three vertex registers from 40 on, and the third starts with its red
    // channel, the tag. Light 0 is read from register 42 and light 15 from 40 + 45 + 2 = 87.
    for (int k = 0; k < 16; ++k)
        EXPECT_FLOAT_EQ(Register(0, 40 + 3 * k + 2)[0], order[k]) << k;
    // Without integer constants the count goes to vertex constant 39.
    caps->IntegerConstants = 0;
    Draw(instance);
    ExpectRegister(0, 39, {16.0f});
    // A lit draw no light touches writes the count 0 and the ambient.
    caps->IntegerConstants = 1;
    lights->records.clear();
    Draw(instance);
    TestSupport::g_recording->constants[0][platform::gpu::kIntegerRegisterOffset] = 7;
    Draw(instance);
    EXPECT_EQ(Integer(0), 0);
    ExpectRegister(1, 13, {0.5f, 0.25f, 1.0f, 0.0f});
    // The draw is still lit, so neither the unlit bit nor the sun bit is set.
    EXPECT_EQ(VertexKey(), 0u);
}

TEST(QuorlLightOrder, SortLightsRanksKindsThenDistanceAndKeepsTheOrderOfEqualRecords)
{
    // Kind, place and the record's position in the sorted list, around the reference (1, 0, 0).
    const struct {
        // `rank` is the index where the record must end up, which lets the table stay in scrambled
        // order.
        int32_t type;
        Vector3 position;
        std::size_t rank;
    } cases[] = {
        {Light::TYPE_POINT, {4, 0, 0}, 4},       // distance 3
        {Light::TYPE_DIRECTIONAL, {1, 5, 0}, 1}, // 5
        {Light::TYPE_SPOT, {1, 0, 3}, 3},        // 3: spots come before points
        {Light::TYPE_POINT, {-2, 0, 0}, 5},      // 3, the same as the first: after it
        {7, {1, 0, 0}, 7},                       // an unknown kind goes last, however near
        {Light::TYPE_POINT_FILL, {1, 1, 0}, 6},  // 1
        {Light::TYPE_DIRECTIONAL, {1, 0, 1}, 0}, // 1
        {Light::TYPE_SPOT, {1, 0, 2}, 2},        // 2
    };
    std::vector<LightRecord> records;
    for (const auto& c : cases) {
        LightRecord record{};
        record.type = c.type;
        record.position = c.position;
        records.push_back(record);
    }
    // The pointers are taken only after all records are stored, because push_back can move the
    // vector and leave earlier pointers dangling.
    std::vector<const LightRecord*> sorted;
    for (const LightRecord& record : records)
        sorted.push_back(&record);
    std::vector<const LightRecord*> compared = sorted;
    const Vector3 reference{1.0f, 0.0f, 0.0f};
    QuorlMaterial::SortLights(sorted, reference);
    ASSERT_EQ(sorted.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(sorted[cases[i].rank], &records[i]) << i;
    // The same order as the comparison itself gives.
    QuorlMaterial::SetLightReference(reference);
    // The sort has to be stable here: the first and fourth cases are both points at distance 3,
    // and the comparison alone does not say which comes first.
    std::stable_sort(compared.begin(), compared.end(), &QuorlMaterial::LightOrder);
    EXPECT_EQ(sorted, compared);
}

TEST(QuorlLightOrder, ShortAndLongListsSortAlikeWithTies)
{
    // Short lists sort in place and long ones through the library: both keep equal records in order.
    const Vector3 reference{0.0f, 0.0f, 0.0f};
    QuorlMaterial::SetLightReference(reference);
    for (std::size_t count : {std::size_t(16), std::size_t(17), std::size_t(40)}) {
        std::vector<LightRecord> records(count);
        for (std::size_t i = 0; i < count; ++i) {
            // Types repeat every 4 records and distances every 3, so records i and i + 12 tie in
            // both. Even the list of 16 therefore has ties, such as 0 with 12 and 1 with 13.
            records[i].type = int32_t((i * 7) % 4);
            records[i].position = {float((i * 5) % 3), 0.0f, 0.0f};  // many equal distances
        }
        std::vector<const LightRecord*> sorted;
        for (const LightRecord& record : records)
            sorted.push_back(&record);
        std::vector<const LightRecord*> compared = sorted;
        QuorlMaterial::SortLights(sorted, reference);
        std::stable_sort(compared.begin(), compared.end(), &QuorlMaterial::LightOrder);
        // The lists hold pointers, so two equal records in swapped order still make this fail.
        EXPECT_EQ(sorted, compared) << count;
    }
}

TEST_F(QuorlRecording, TheOccludedLayerDrawsOnlyMarkedInstancesAndTheOthersMarkTheStencil)
{
    material->AlphaBlend = 0;
    // The silhouette takes its colour from here and its transparency from Alpha, which together
    // fill pixel constant 6 below.
    instance->RenderOccludedColor = {0.25f, 0.5f, 0.75f};
    instance->Alpha = 0.5f;
    // Occluded is the only layer in this mask, which is what selects the silhouette. An unmarked
    // instance is then skipped altogether.
    SetMask(int32_t(RendererTalvex::kMaskOccluded));
    Draw(instance);
    EXPECT_TRUE(drawn.parts.empty());
    instance->RenderOccluded = true;
    Draw(instance);
    ASSERT_EQ(drawn.parts.size(), 1u);
    // Surface draws leave 4 here. The layer sets 8, turns depth writes off and blends with mode 1
    // even though the material's AlphaBlend is 0, so it overrides the material's own raster
    // settings.
    EXPECT_EQ(renderer->DepthFunc, 8);
    EXPECT_FALSE(renderer->DepthWrite);
    EXPECT_EQ(renderer->BlendMode, 1);
    // The silhouette needs neither the unlit nor the sun bit. PS_VANISH is there because Alpha is
    // 0.5.
    EXPECT_EQ(VertexKey(), QBits({Q::VS_OCCLUDED}));
    EXPECT_EQ(PixelKey(), QBits({Q::PS_OCCLUDED, Q::PS_VANISH}));
    ExpectRegister(1, 6, {0.25f, 0.5f, 0.75f, 0.5f});
    ExpectRegister(0, 26, {0.5f, 0.5f, 0.5f, 0.5f});
    // Alpha 0 is not drawn in the layer.
    instance->Alpha = 0.0f;
    Draw(instance);
    EXPECT_TRUE(drawn.parts.empty());
    // In the default layer the marked object replaces the stencil where it draws, then keeps.
    instance->Alpha = 1.0f;
    SetMask(int32_t(RendererTalvex::kMaskDefault));
    // The starting value 2 differs from both results expected below, so the 3 during the draw and
    // the 1 after it must have been written by the material.
    renderer->SetStencilOps(2, 2, 2, 0);
    Draw(instance);
    ASSERT_EQ(drawn.parts.size(), 1u);
    // This is the value RenderGeometry sampled while the part drew; the next check reads what
    // remained after the draw.
    EXPECT_EQ(drawn.stencilPass, 3);
    EXPECT_EQ(renderer->StencilPass[0], 1);
    // An unmarked object leaves the stencil operations alone.
    instance->RenderOccluded = false;
    // The double still holds 3 from the marked draw, so this passes only if the unmarked object
    // draws again and samples another value.
    Draw(instance);
    EXPECT_NE(drawn.stencilPass, 3);
}

// A mask naming the Occluded layer among others (the hero preview draws Default, Shadowmap and
// Occluded at once) draws the surface, unmarked objects included, with the depth test on.
TEST_F(QuorlRecording, AMaskOfSeveralLayersDrawsTheSurfaceNotTheSilhouette)
{
    const int32_t layers =
        int32_t(RendererTalvex::kMaskDefault | RendererTalvex::kMaskShadowmap | RendererTalvex::kMaskOccluded);
    // Both values must give the same result: the mark matters to the silhouette only when Occluded
    // is the sole layer in the mask.
    for (bool marked : {false, true}) {
        SCOPED_TRACE(marked);
        instance->RenderOccluded = marked;
        SetMask(layers);
        Draw(instance);
        ASSERT_EQ(drawn.parts.size(), 1u);
        EXPECT_EQ(renderer->DepthFunc, 4);
        // Only the occluded bit is tested, so the rest of the key may change without touching this
        // test.
        EXPECT_EQ(VertexKey() & QBits({Q::VS_OCCLUDED}), 0u);
        EXPECT_EQ(PixelKey() & QBits({Q::PS_OCCLUDED}), 0u);
    }
}

TEST_F(QuorlRecording, TheBlendMaterialDrawsOnceMoreWithFactorAsItsAlphaAndOnlyOneLevelDeep)
{
    QuorlMaterial* over = Loaded("props/over");
    Scriptable::SetAttributeValue(SValue(static_cast<PluginNode*>(over)), instance, "BlendMaterial", 0);
    // The second draw needs a Factor above 0 and the colour pass. Zero and negative factors give
    // one draw, and so does 0.3 in the depth pass.
    const struct {
        float factor;
        uint8_t colorWrite;
        std::size_t draws;
    } cases[] = {{0.0f, 1, 1}, {0.3f, 1, 2}, {0.3f, 0, 1}, {-1.0f, 1, 1}};
    for (const auto& c : cases) {
        instance->Factor = c.factor;
        Draw(instance, c.colorWrite);
        EXPECT_EQ(drawn.parts.size(), c.draws) << c.factor;
    }
    instance->Factor = 0.3f;
    Draw(instance);
    // The draw writes Factor into the blend instance's Alpha, so a value set there by hand does
    // not survive.
    EXPECT_FLOAT_EQ(instance->GetBlendInstance()->Alpha, 0.3f);
    // A blend instance whose own blend material leads back draws one level only.
    auto* blend = dynamic_cast<QuorlMaterialInstance*>(instance->GetBlendInstance());
    ASSERT_NE(blend, nullptr);
    blend->Factor = 0.5f;
    // This closes a loop from the surface to the blend material and back to the surface's master.
    // Without the depth limit the draws would follow it; with it there are two, the surface and
    // its blend.
    Scriptable::SetAttributeValue(SValue(static_cast<PluginNode*>(material)), blend, "BlendMaterial", 0);
    Draw(instance);
    EXPECT_EQ(drawn.parts.size(), 2u);
}

TEST_F(QuorlRecording, TerrainBlendDrawsTheLevelsTerrainFirstInTheColourPass)
{
    QuorlMaterial* ground = Loaded("props/ground");
    QuorlMaterialInstance* groundUse = MakeInstance(ground);
    // The level hands this instance to the material through GetTerrainMaterialInstance().
    level.terrain = groundUse;
    material->TerrainBlend = true;
    // The extra terrain draw needs both the colour pass and an instance; taking either away leaves
    // the surface's own single draw.
    const struct {
        uint8_t colorWrite;
        bool withInstance;
        std::size_t draws;
    } cases[] = {{1, true, 2}, {0, true, 1}, {1, false, 1}};
    for (const auto& c : cases) {
        Draw(c.withInstance ? instance : nullptr, c.colorWrite);
        EXPECT_EQ(drawn.parts.size(), c.draws) << int(c.colorWrite) << c.withInstance;
    }
}

TEST_F(QuorlRecording, PrecacheAsksForEveryMaskOfItsSetsOnceAcrossFormatsProfilesAndPasses)
{
    // An unlit material: per pass group and profile the vertex masks are NO_LIGHTING, the occluded
    // pair, each with and without SKIN_1BONE (skinned masks for one format only).
    material->Lighting = false;
    const int32_t first = material->Precache();
    // The double has already accepted every pair of key and profile, so nothing new is counted.
    EXPECT_EQ(material->Precache(), 0);
    // The return value is the number of requests the two shaders accepted, which is the size of
    // their sets as long as nothing was requested before.
    EXPECT_EQ(first, int32_t(vertex->requested.size() + pixel->requested.size()));
    // The masks are computed from the material's current fields, so changing Lighting or IsSky
    // below takes effect without a reload.
    const PermutationSet vertexMasks = material->VertexMasks(1, 3);
    const PermutationSet expected = {
        QBits({Q::VS_NO_LIGHTING}),
        QBits({Q::VS_OCCLUDED}),
        QBits({Q::VS_OCCLUDED, Q::VS_NO_LIGHTING}),
        QBits({Q::VS_NO_LIGHTING, Q::VS_SKIN_1BONE}),
        QBits({Q::VS_OCCLUDED, Q::VS_SKIN_1BONE}),
        QBits({Q::VS_OCCLUDED, Q::VS_NO_LIGHTING, Q::VS_SKIN_1BONE}),
        QBits({Q::VS_SKIN_1BONE}),
    };
    // The whole set is compared, so a surplus mask fails as well as a missing one. The lit sets
    // below are only checked for the members that matter.
    EXPECT_EQ(vertexMasks, expected);
    // The colour pass of a lit material adds the sun, its shadow and the decals.
    material->Lighting = true;
    const PermutationSet lit = material->VertexMasks(0, 3);
    EXPECT_EQ(lit.count(QBits({Q::VS_LIGHT0_DIRECTIONAL, Q::VS_SHADOWMAP, Q::VS_DECAL})), 1u);
    EXPECT_EQ(lit.count(QBits({Q::VS_LIGHT0_DIRECTIONAL, Q::VS_SHADOWMAP, Q::VS_DECAL, Q::VS_DECAL_MODEL,
                               Q::VS_SKIN_1BONE})),
              1u);
    // The second argument decides the shadow splits: the same mask is absent at 2 and present at
    // 3.
    const PermutationSet pixels = material->PixelMasks(0, 2);
    EXPECT_EQ(pixels.count(QBits({Q::PS_LIGHT0_DIRECTIONAL, Q::PS_SHADOWMAP, Q::PS_FOG})), 1u);
    EXPECT_EQ(pixels.count(QBits({Q::PS_LIGHT0_DIRECTIONAL, Q::PS_SHADOWMAP, Q::PS_SHADOW_SPLITS})), 0u);
    EXPECT_EQ(material->PixelMasks(0, 3).count(QBits({Q::PS_LIGHT0_DIRECTIONAL, Q::PS_SHADOWMAP, Q::PS_SHADOW_SPLITS})),
              1u);
    EXPECT_EQ(pixels.count(QBits({Q::PS_NO_LIGHTING, Q::PS_BLOOM})), 1u);
    EXPECT_EQ(pixels.count(QBits({Q::PS_OCCLUDED})), 1u);
    // A sky material precaches only the sky dome.
    material->IsSky = true;
    // IsSky takes precedence over Lighting, which is still on: no sun, shadow, decal or skinned
    // mask remains.
    const PermutationSet sky = {QBits({Q::VS_SKYDOME}), QBits({Q::VS_NO_LIGHTING}),
                                QBits({Q::VS_SKYDOME, Q::VS_NO_LIGHTING})};
    EXPECT_EQ(material->VertexMasks(0, 3), sky);
}

// The grass and particle materials share the fixture: their shaders are made by name as the
// surface material's are.
class SmallMaterials : public QuorlRecording {
protected:
    template <typename T>
    T* LoadedAs(const char* key, const char* name, const char* vertexName, const char* pixelName)
    {
        // As in SetUp, the shaders are made before the material loads, under the names it will
        // use. Each call replaces the pair, so Key() reports on the material loaded last.
        ShaderManager* shaders = ShaderManager::Instance();
        shaderPair[0] = dynamic_cast<QuorlTestShader*>(shaders->GetOrCreate("Shader", vertexName));
        shaderPair[1] = dynamic_cast<QuorlTestShader*>(shaders->GetOrCreate("Shader", pixelName));
        auto* loaded = dynamic_cast<T*>(MaterialManager::Instance()->GetOrCreate(key, name));
        EXPECT_TRUE(loaded && loaded->onLoad());
        return loaded;
    }
    void DrawWith(Tessaly::Material* drawer, MaterialInstance* with, uint8_t colorWrite = 1)
    {
        renderer->ResetStateCache(true);
        renderer->SetColorWrite(colorWrite);
        for (auto& stage : TestSupport::g_recording->constants)
            std::fill(stage.begin(), stage.end(), uint8_t(0));
        shaderPair[0]->binds.clear();
        shaderPair[1]->binds.clear();
        drawn.parts.clear();
        // Unlike Draw(), this calls SetMaterial first and renders only if that succeeds. A refused
        // material leaves drawn.parts empty.
        if (drawer->SetMaterial(with))
            drawer->Render(with, &drawn, 0);
    }
    uint64_t Key(int stage) const
    {
        return shaderPair[stage]->binds.empty() ? ~uint64_t(0) : shaderPair[stage]->binds.back().features;
    }
    // Index 0 is the vertex shader and 1 the pixel shader. VertexKey() and PixelKey() still read
    // the surface material's shaders and do not see these draws.
    QuorlTestShader* shaderPair[2] = {};
};

TEST_F(SmallMaterials, GrassSendsAtMostThirtyTwoPointLightsAndSkipsTheDirectionalOnes)
{
    auto* grass = LoadedAs<GrassMaterial>("GrassMaterial", "grass", "Quorl/Grass/VS", "Quorl/Grass/PS");
    ASSERT_NE(grass, nullptr);
    EXPECT_STREQ(grass->GetInstanceTypeKey(), "MaterialInstance");
    // `directionalAt` is the index of the one directional light, or -1 for none. The cap is
    // applied before directional lights are skipped: with 40 lights and a directional one at index
    // 3, the first 32 are taken and 31 are sent, and a light beyond the cap does not fill the gap.
    const struct {
        int directionalAt;
        int lights;
        int32_t sent;
    } cases[] = {{-1, 40, 32}, {3, 40, 31}, {-1, 5, 5}, {0, 1, 0}, {-1, 0, 0}};
    for (const auto& c : cases) {
        lights->records.clear();
        for (int i = 0; i < c.lights; ++i)
            lights->Add(i == c.directionalAt ? Light::TYPE_DIRECTIONAL : Light::TYPE_POINT, float(i), float(i));
        TestSupport::g_recording->constants[0][platform::gpu::kIntegerRegisterOffset] = 99;
        DrawWith(grass, nullptr);
        ASSERT_EQ(drawn.parts.size(), 1u);
        EXPECT_EQ(Integer(0), c.sent) << c.lights << " " << c.directionalAt;
    }
    EXPECT_EQ(renderer->BlendMode, 0);
    EXPECT_TRUE(renderer->DepthWrite);
    EXPECT_EQ(Key(1), 0u);  // fog off in the fixture, no albedo
}

TEST_F(SmallMaterials, ParticlesBlendByTheirModeTestDepthAsToldAndMultiplyTheAlphas)
{
    auto* particles =
        LoadedAs<ParticleMaterial>("ParticleMaterial", "smoke", "Quorl/ParticleVS", "Quorl/ParticlePS");
    ASSERT_NE(particles, nullptr);
    auto* use = dynamic_cast<ParticleMaterialInstance*>(particles->CreateInstance());
    ASSERT_NE(use, nullptr);
    // With lighting off, the key differs between the cases only in the blend bits.
    particles->Lighting = false;
    // Mode 1 sets PS_BLEND, 2 sets PS_ADDITIVE and 3 sets both. A case with DepthTest off expects
    // depth function 8, the value the occluded layer uses.
    const struct {
        int32_t mode;
        bool depthTest;
        uint64_t blendBits;
        int32_t depthFunc;
    } cases[] = {
        {0, true, 0, 4},
        {1, true, uint64_t(1) << ParticleMaterial::PS_BLEND, 4},
        {2, false, uint64_t(1) << ParticleMaterial::PS_ADDITIVE, 8},
        {3, true, uint64_t(1) << ParticleMaterial::PS_ADDITIVE | uint64_t(1) << ParticleMaterial::PS_BLEND, 4},
    };
    for (const auto& c : cases) {
        particles->BlendMode = c.mode;
        particles->DepthTest = c.depthTest;
        DrawWith(particles, use);
        ASSERT_EQ(drawn.parts.size(), 1u);
        EXPECT_EQ(renderer->BlendMode, c.mode);
        EXPECT_EQ(renderer->DepthFunc, c.depthFunc);
        // The unlit bit is masked out, so only the bits that follow the mode are compared.
        EXPECT_EQ(Key(1) & ~(uint64_t(1) << ParticleMaterial::PS_NO_LIGHTING), c.blendBits) << c.mode;
    }
    // The material's Alpha times the instance's goes to P1.
    particles->Alpha = 0.8f;
    use->Alpha = 0.5f;
    DrawWith(particles, use);
    // 0.8 * 0.5 = 0.4, in the w component of vertex constant 21.
    EXPECT_FLOAT_EQ(Register(0, 21)[3], 0.4f);
    // Soft particles need a quality above 3 and the colour-depth target, which does not exist yet.
    particles->SoftParticles = true;
    // Neither quality may bind unit 3 or set the bit: 3 is too low, and at 4 the missing target
    // must be handled just the same.
    for (int32_t quality : {3, 4}) {
        Config::Instance()->GfxQuality = quality;
        DrawWith(particles, use);
        EXPECT_EQ(renderer->GetTexture(3), nullptr);
        EXPECT_EQ(Key(1) & (uint64_t(1) << ParticleMaterial::PS_SOFT_PARTICLES), 0u) << quality;
    }
    // This instance came straight from CreateInstance and is not in the fixture's list, which is
    // private and filled only by MakeInstance, so the test deletes it.
    use->Delete();
}

TEST_F(QuorlRecording, TheFrameTargetsReadFollowWaterRefractionAndSoftParticlesAndTheManagerJoinsThem)
{
    // The material is created but not loaded; the answer here depends on its fields and the
    // quality setting alone.
    auto* particles = dynamic_cast<ParticleMaterial*>(MaterialManager::Instance()->GetOrCreate("ParticleMaterial", "fx"));
    ASSERT_NE(particles, nullptr);
    // Water wins over a refraction map: with both set, only the colour-depth target is reported.
    // Soft particles ask for it from quality 4 on, while refracting particles ask for the
    // refraction target even at quality 3.
    const struct {
        const char* name;
        bool water;
        bool refractionMap;
        bool softParticles;
        float refractionFactor;
        int32_t quality;
        uint32_t surface;
        uint32_t particle;
    } cases[] = {
        {"nothing", false, false, false, 0.0f, 5, 0, 0},
        {"water", true, false, false, 0.0f, 5, READS_COLOR_DEPTH, 0},
        {"water with a refraction map", true, true, false, 0.0f, 5, READS_COLOR_DEPTH, 0},
        {"refraction map", false, true, false, 0.0f, 5, READS_REFRACTION, 0},
        {"soft particles at quality 4", false, false, true, 0.0f, 4, 0, READS_COLOR_DEPTH},
        {"soft particles at quality 3", false, false, true, 0.0f, 3, 0, 0},
        {"refracting particles", false, false, false, 0.25f, 3, 0, READS_REFRACTION},
    };
    for (const auto& c : cases) {
        // Every input is set again for each case, so nothing carries over from the one before.
        Config::Instance()->GfxQuality = c.quality;
        material->IsWater = c.water;
        material->RefractionMap = c.refractionMap;
        particles->SoftParticles = c.softParticles;
        particles->RefractionFactor = c.refractionFactor;
        EXPECT_EQ(material->FrameTargetsRead(), c.surface) << c.name;
        EXPECT_EQ(particles->FrameTargetsRead(), c.particle) << c.name;
        // The manager joins the flags of its materials with a bitwise or, so one material that
        // needs a target is enough to report it.
        EXPECT_EQ(MaterialManager::Instance()->FrameTargetsRead(), c.surface | c.particle) << c.name;
    }
}
