// The terrain material on the recording device, with a counting shader double and a light manager
// that answers the test's lights: its keys and attributes, the layer defines and units of a tile
// mask, the constant table, rim and fog, the light sort and caps, the fixed-function path, the
// render states, readiness, a variant that cannot be supplied, and the variants it prepares. The
// terrain's grass and water draws through plain materials: which tiles, with what geometry.
#include "RendererFixture.h"
#include "TextureTestSupport.h"

#include "engine/render/dx9/ColorTextureDX.h"
#include "engine/render/IRenderable.h"
#include "engine/render/LightManager.h"
#include "engine/render/RendererFixedFunction.h"
#include "engine/render/RenderBuffer.h"
#include "engine/render/ShaderManager.h"
#include "engine/resource/Camera.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/render/TextureManager.h"
#include "engine/runtime/object/SValue.h"
#include "game/world/terrain/HeightmapMaterial.h"
#include "game/world/terrain/QuorlHeightmap.h"
#include "tests/support/LogCapture.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace Tessaly;

namespace {

// A shader that records the key of every bind and counts the compile requests it accepts.
class TerrainTestShader : public Shader {
    TESSALY_CLASS_AS(TerrainTestShader, "Shader")

public:
    bool Bind(const DX9::ShaderVariantKey& key, const char* const* names) override
    {
        binds.push_back(key);
        boundNames = names;
        return bindResult;
    }
    bool RequestVariant(const DX9::ShaderVariantKey& key, const char* const*, DX9::ShaderProfileKey profile) override
    {
        requested.push_back({key.features, profile.MapIndex()});
        return true;
    }
    std::vector<DX9::ShaderVariantKey> binds;
    std::vector<std::pair<uint64_t, uint32_t>> requested;
    const char* const* boundNames = nullptr;
    bool bindResult = true;
};

// The query answers the test's records, in the order the test lists them.
class TerrainTestLights : public LightManager {
    TESSALY_CLASS_AS(TerrainTestLights, "LightManager")

public:
    std::size_t QueryLights(const IRenderable* renderable) override
    {
        if (const Vector3* corners = renderable ? renderable->GetBoundingCorners() : nullptr)
            boxes.push_back({corners[0], corners[7]});
        m_result.clear();
        for (const LightRecord& record : records)
            m_result.push_back(&record);
        m_resultHoldsBox = holdsBox && renderable;
        return m_result.size();
    }
    // A light of `type` at x = `distance` from the origin whose colour red carries `tag`.
    void Add(int32_t type, float distance, float tag)
    {
        LightRecord record{};
        record.position = {distance, 0.0f, 0.0f};
        record.direction = {0.0f, -1.0f, 0.0f};
        record.color = {tag, 0.5f, 0.25f};
        record.range = 10.0f;
        record.type = type;
        records.push_back(record);
    }
    std::vector<LightRecord> records;
    // What ResultHoldsBox answers after a query with a renderable.
    bool holdsBox = false;
    // The first and last corner of each queried renderable's box, in query order.
    std::vector<std::pair<Vector3, Vector3>> boxes;
};

// A device colour texture that reports the two-channel normal-map format once loaded.
class TwoChannelTexture : public DX9::ColorTextureDX {
    TESSALY_CLASS(TwoChannelTexture)

public:
    bool onLoad() override
    {
        const bool loaded = ColorTextureDX::onLoad();
        m_format = 5;
        return loaded;
    }
};

// A tile renderable: records the parts drawn; its box is centred on the origin.
class TileDouble : public IRenderable {
public:
    Matrix4& GetWorldMatrix(Matrix4& out) const override { return out = Matrix4::Identity; }
    void Render() override {}
    void RenderGeometry(int32_t index) override { parts.push_back(index); }
    const Vector3* GetBoundingCorners() const override { return corners; }
    std::vector<int32_t> parts;
    Vector3 corners[8] = {{-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, -1},
                          {-1, -1, 1},  {1, -1, 1},  {-1, 1, 1},  {1, 1, 1}};
};

// The level the material reads.
class DrawLevel : public ITerrainSource {
public:
    Vector2 GetTerrainSize() const override { return {64.0f, 32.0f}; }
    void SetTerrainSize(const Vector2&) override {}
    int32_t GetTerrainBlockSize() const override { return 16; }
    HeightmapMaterial* GetTerrainMaterial() const override { return material; }
    MaterialInstance* GetTerrainMaterialInstance() const override { return instance; }
    TerrainShading GetTerrainShading() const override { return shading; }
    QuorlHeightmap* GetTerrain() const override { return terrain; }
    TerrainExtras GetTerrainExtras() const override { return extras; }
    bool IsWaterMaterial(const Material* m) const override { return m && waterFlag; }
    HeightmapMaterial* material = nullptr;
    MaterialInstance* instance = nullptr;
    QuorlHeightmap* terrain = nullptr;
    TerrainShading shading;
    TerrainExtras extras;
    // What IsWaterMaterial answers for a material.
    bool waterFlag = true;
};

void WithTerrainMaterialClasses(PluginNode* root)
{
    TextureTest::RegisterTextureClasses(root);
    RegisterTextureClass<TwoChannelTexture>(Plugins::FindRegistered("TextureManager"));
    PluginNode* materials = RegisterPlugin<MaterialManager>(root);
    RegisterPlugin<HeightmapMaterial>(materials);
    RegisterPlugin<HeightmapMaterialInstance>(materials);
    RegisterPlugin<TerrainTestLights>(root);
}

// With the scene manager, its scene and cameras: the terrain draws through the current scene's
// camera.
void WithTerrainMaterialAndScenes(PluginNode* root)
{
    WithTerrainMaterialClasses(root);
    // The material base, so that an instance's master passes as a material.
    RegisterPlugin<Material>(Plugins::FindRegistered("MaterialManager"));
    RegisterPlugin<MaterialInstance>(Plugins::FindRegistered("MaterialManager"));
    RegisterPlugin<SceneManager>(root);
    PluginNode* sceneNode = RegisterPlugin<Scene>(root);
    RegisterPlugin<Camera>(sceneNode);
}

void WithTerrainShaderDouble(PluginNode*)
{
    RegisterPlugin<TerrainTestShader>(Plugins::FindRegistered("ShaderManager"));
}

uint64_t Bits(std::initializer_list<uint32_t> bits)
{
    uint64_t mask = 0;
    for (uint32_t bit : bits)
        mask |= uint64_t(1) << bit;
    return mask;
}

class TerrainMaterialRecording : public TestSupport::RendererFixture {
protected:
    void SetUp() override
    {
        registerFirst = firstRegistration;
        registerMore = &WithTerrainShaderDouble;
        Boot(true);
        caps = renderer->GetCaps();
        caps->ShaderModel = 3;
        caps->FixedConstantRegisters = 1;
        caps->IntegerConstants = 1;
        shaders = ShaderManager::Instance();
        shaders->Quality = 1;
        lights = dynamic_cast<TerrainTestLights*>(LightManager::Instance());
        ASSERT_NE(lights, nullptr);
        lights->Ambient = {0.5f, 0.25f, 1.0f};
        vertex = dynamic_cast<TerrainTestShader*>(shaders->GetOrCreate("Shader", "Quorl/HeightmapVS"));
        pixel = dynamic_cast<TerrainTestShader*>(shaders->GetOrCreate("Shader", "Quorl/HeightmapPS"));
        ASSERT_TRUE(vertex && pixel);
        material = Loaded("terrain/test");
        level.material = material;
        ITerrainSource::SetCurrent(&level);
    }
    void TearDown() override
    {
        ITerrainSource::SetCurrent(nullptr);
        RendererFixture::TearDown();
    }
    HeightmapMaterial* Loaded(const char* name)
    {
        auto* loaded = dynamic_cast<HeightmapMaterial*>(MaterialManager::Instance()->GetOrCreate("HeightmapMaterial", name));
        EXPECT_NE(loaded, nullptr);
        if (loaded) {
            EXPECT_TRUE(loaded->onLoad());
        }
        return loaded;
    }
    // A texture of `key` loaded and on the device, bound into the material's attribute.
    BaseTexture* Bind(const char* attribute, const char* key = "ColorTexture")
    {
        const std::string name = std::string(attribute) + "/" + key;
        auto* texture = dynamic_cast<BaseTexture*>(TextureManager::Instance()->GetOrCreate(key, name.c_str()));
        EXPECT_TRUE(texture && (texture->GetLoadingState() == LS_LOADED || texture->onLoad()));
        renderer->ProcessNotifications(true);
        Scriptable::SetAttributeValue(SValue(static_cast<PluginNode*>(texture)), material, attribute, 0);
        return texture;
    }
    // SetMaterial and one tile from clean registers, in the colour pass unless told.
    void Draw(int32_t subset, uint8_t colorWrite = 1)
    {
        renderer->ResetStateCache(true);
        renderer->SetColorWrite(colorWrite);
        for (auto& stage : TestSupport::g_recording->constants)
            std::fill(stage.begin(), stage.end(), uint8_t(0));
        vertex->binds.clear();
        pixel->binds.clear();
        tile.parts.clear();
        renderer->ClearTextures(0, 0);
        if (material->SetMaterial(nullptr))
            material->Render(nullptr, &tile, subset);
    }
    const float* Register(uint32_t stage, uint32_t n) const
    {
        return reinterpret_cast<const float*>(TestSupport::g_recording->constants[stage].data() + n * 16);
    }
    int32_t Integer(uint32_t n) const
    {
        int32_t value = 0;
        std::memcpy(&value, TestSupport::g_recording->constants[0].data() + platform::gpu::kIntegerRegisterOffset + n * 16,
                    sizeof(value));
        return value;
    }
    uint64_t VertexKey() const { return vertex->binds.empty() ? ~uint64_t(0) : vertex->binds.back().features; }
    uint64_t PixelKey() const { return pixel->binds.empty() ? ~uint64_t(0) : pixel->binds.back().features; }

    void (*firstRegistration)(PluginNode*) = &WithTerrainMaterialClasses;
    RendererCaps* caps = nullptr;
    ShaderManager* shaders = nullptr;
    TerrainTestLights* lights = nullptr;
    TerrainTestShader* vertex = nullptr;
    TerrainTestShader* pixel = nullptr;
    HeightmapMaterial* material = nullptr;
    DrawLevel level;
    TileDouble tile;
};

constexpr uint32_t kLayer0 = HeightmapMaterial::PS_LAYER0;

// The level's terrain, 64 x 32 cells in tiles of 16 (4 columns, 2 rows, flat: no height file),
// drawn through the level's instance of the material and the current scene's camera.
class TerrainTileDraws : public TerrainMaterialRecording {
protected:
    TerrainTileDraws() { firstRegistration = &WithTerrainMaterialAndScenes; }
    void SetUp() override
    {
        TerrainMaterialRecording::SetUp();
        camera = dynamic_cast<Camera*>(Plugins::CreateByTypeKey("Camera"));
        ASSERT_NE(camera, nullptr);
        level.instance = dynamic_cast<MaterialInstance*>(material->CreateInstance());
        ASSERT_NE(level.instance, nullptr);
        level.terrain = new QuorlHeightmap(&level);
        level.terrain->Build();
        level.terrain->ExchangeLoadingState(LS_LOADED);
        renderer->ProcessNotifications(true);
        ASSERT_EQ(level.terrain->GetTilesX() * level.terrain->GetTilesZ(), 8u);
        ASSERT_TRUE(level.terrain->GetVertexBuffer() && level.terrain->GetVertexBuffer()->IsReady());
        ASSERT_TRUE(level.terrain->GetIndexBuffer() && level.terrain->GetIndexBuffer()->IsReady());
    }
    void TearDown() override
    {
        if (Scene* scene = SceneManager::Instance() ? SceneManager::Instance()->GetCurrentScene() : nullptr)
            scene->SetCamera(nullptr);
        if (camera)
            camera->Release();
        if (level.terrain)
            level.terrain->DestroyNow();
        if (level.instance)
            material->ReleaseInstance(level.instance);
        TerrainMaterialRecording::TearDown();
    }
    // The scene's camera sees x between `west` and `east`; nothing with `seen` false.
    void Look(bool seen, float west = 0.0f, float east = 0.0f)
    {
        for (Vector4& open : camera->Planes)
            open = {0.0f, 0.0f, 0.0f, 1.0f};
        camera->Planes[Camera::PLANE_NEAR] = {1.0f, 0.0f, 0.0f, -west};
        camera->Planes[Camera::PLANE_FAR] = {-1.0f, 0.0f, 0.0f, east};
        SceneManager::Instance()->GetCurrentScene()->SetCamera(seen ? camera : nullptr);
    }
    // One frame of the terrain: culled for the camera, then drawn, from clean records.
    void DrawTerrain()
    {
        level.terrain->CullTilesForCamera();
        renderer->ResetStateCache(true);
        renderer->SetColorWrite(1);
        TestSupport::g_recording->draws.clear();
        pixel->binds.clear();
        lights->boxes.clear();
        level.terrain->Render();
    }
    // The first and last corner of a tile's box: 16 x 16 cells from (-32, -16), flat at 0.
    static std::pair<Vector3, Vector3> TileBox(uint32_t tile)
    {
        const float x = -32.0f + 16.0f * float(tile % 4), z = -16.0f + 16.0f * float(tile / 4);
        return {{x, 0.0f, z}, {x + 16.0f, 0.0f, z + 16.0f}};
    }
    // The whole terrain's box between the height limits.
    static std::pair<Vector3, Vector3> TerrainBox()
    {
        return {{-32.0f, QuorlHeightmap::kMinHeight, -16.0f}, {32.0f, QuorlHeightmap::kMaxHeight, 16.0f}};
    }

    Camera* camera = nullptr;
};

void ExpectSameBoxes(const std::vector<std::pair<Vector3, Vector3>>& boxes,
                     const std::vector<std::pair<Vector3, Vector3>>& expected)
{
    ASSERT_EQ(boxes.size(), expected.size());
    for (std::size_t i = 0; i < boxes.size(); ++i)
        for (const auto& [got, want] : {std::pair{boxes[i].first, expected[i].first}, std::pair{boxes[i].second, expected[i].second}}) {
            EXPECT_EQ(got.x, want.x) << i;
            EXPECT_EQ(got.y, want.y) << i;
            EXPECT_EQ(got.z, want.z) << i;
        }
}

} // namespace

TEST(HeightmapMaterialKeys, TheClassesHoldTheirKeysAndTheDefineTablesTheirNames)
{
    EXPECT_STREQ(HeightmapMaterial::StaticTypeKey(), "HeightmapMaterial");
    EXPECT_STREQ(HeightmapMaterialInstance::StaticTypeKey(), "HeightmapMaterialInstance");
    HeightmapMaterial material;
    EXPECT_STREQ(material.GetTypeName(), "HeightmapMaterial");
    EXPECT_STREQ(material.GetInstanceTypeKey(), "HeightmapMaterialInstance");
    EXPECT_TRUE(material.IsChanged());
    EXPECT_STREQ(kHeightmapVertexNames[HeightmapMaterial::VS_VERTEX_RIM], "VERTEX_RIM");
    EXPECT_EQ(kHeightmapVertexNames[5], nullptr);
    EXPECT_STREQ(kHeightmapPixelNames[kLayer0 + 3 * 3 + 2], "LAYER3NC");
    EXPECT_STREQ(kHeightmapPixelNames[HeightmapMaterial::PS_FOG], "FOG");
    EXPECT_STREQ(kHeightmapPixelNames[HeightmapMaterial::PS_WALKABLE_SLOPES], "WALKABLE_SLOPES");
    EXPECT_EQ(kHeightmapPixelNames[22], nullptr);
}

TEST_F(TerrainMaterialRecording, AttributesAreDeclaredInOrderAndTheColourSettersMarkTheMaterialChanged)
{
    const char* names[] = {"Fog", "Diffuse", "Specular", "Ambient", "Smoothness", "Emissive", "HemiSphereFactor",
                           "UVOffset", "UVScale", "Albedo0", "NormalMap0", "BumpFactor0", "GrassColor0",
                           "RimColor0", "RimPower0", "RimOffset0", "Albedo3", "RimOffset3", "AlbedoBase",
                           "FixedColors"};
    int32_t previous = -1;
    for (const char* name : names) {
        const AttributeDescriptor* attribute = Scriptable::FindAttribute(material, name);
        ASSERT_NE(attribute, nullptr) << name;
        EXPECT_GT(attribute->id, previous) << name;
        previous = attribute->id;
    }
    const AttributeDescriptor* group = Scriptable::FindAttribute(material, "Material 4");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->type, TYPE_GROUP);
    const struct {
        const char* name;
        SValue value;
        bool marks;
    } cases[] = {
        {"Diffuse", SValue(Vector4{0.5f, 0.5f, 0.5f, 1.0f}), true}, {"Smoothness", SValue(0.5f), true},
        {"UVScale", SValue(Vector2{2.0f, 2.0f}), true},             {"HemiSphereFactor", SValue(0.5f), false},
        {"BumpFactor2", SValue(0.5f), false},                       {"RimPower1", SValue(3.0f), false},
    };
    for (const auto& c : cases) {
        material->ClearChanged();
        Scriptable::SetAttributeValue(c.value, material, c.name, 0);
        EXPECT_EQ(material->IsChanged(), c.marks) << c.name;
    }
    EXPECT_EQ(material->BumpFactor[2], 0.5f);
    EXPECT_EQ(material->RimPower[1], 3.0f);
}

TEST_F(TerrainMaterialRecording, ATileBindsAndDefinesOnlyTheLayersOfItsMask)
{
    const struct {
        int32_t subset;
        int32_t quality;
        bool twoChannel;
        uint64_t layerBits;
        std::vector<uint32_t> boundUnits;
    } cases[] = {
        {0b0101, 1, false, Bits({kLayer0, kLayer0 + 6}), {1, 3}},
        {0b0010, 1, false, Bits({kLayer0 + 4}), {2, 6}},            // layer 1 with its normal map
        {0b0010, 0, false, Bits({kLayer0 + 3}), {2}},               // quality 0: the plain define
        {0b0010, 2, true, Bits({kLayer0 + 5}), {2, 6}},             // a two-channel normal map
        {0b1111, 1, false, Bits({kLayer0, kLayer0 + 4, kLayer0 + 6}), {1, 2, 3, 6}},  // no albedo 3
    };
    Bind("Albedo0");
    Bind("Albedo1");
    Bind("Albedo2");
    BaseTexture* plainNormal = Bind("NormalMap1");
    for (const auto& c : cases) {
        shaders->Quality = c.quality;
        Bind("NormalMap1", c.twoChannel ? "TwoChannelTexture" : "ColorTexture");
        Draw(c.subset);
        const uint64_t layers = PixelKey() & Bits({2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
        EXPECT_EQ(layers, c.layerBits) << c.subset << " quality " << c.quality;
        for (uint32_t unit = 1; unit <= 8; ++unit) {
            const bool expected = std::find(c.boundUnits.begin(), c.boundUnits.end(), unit) != c.boundUnits.end();
            EXPECT_EQ(renderer->GetTexture(unit) != nullptr, expected) << c.subset << " unit " << unit;
        }
        EXPECT_EQ(tile.parts, std::vector<int32_t>{c.subset});
        EXPECT_EQ(pixel->boundNames, kHeightmapPixelNames);
        EXPECT_EQ(vertex->boundNames, kHeightmapVertexNames);
    }
    (void)plainNormal;
}

TEST_F(TerrainMaterialRecording, TheConstantTableFillsItsRegisters)
{
    level.shading.hemiSky = {0.1f, 0.2f, 0.3f};
    level.shading.hemiGround = {0.4f, 0.5f, 0.6f};
    level.shading.rimColor = {0.5f, 1.0f, 2.0f};
    level.shading.waterLevel = -3.0f;
    Scriptable::SetAttributeValue(SValue(Vector4{0.9f, 0.8f, 0.7f, 0.6f}), material, "Diffuse", 0);
    Scriptable::SetAttributeValue(SValue(Vector4{0.1f, 0.2f, 0.3f, 8.0f}), material, "Specular", 0);
    Scriptable::SetAttributeValue(SValue(Vector3{0.4f, 0.4f, 0.4f}), material, "Ambient", 0);
    Scriptable::SetAttributeValue(SValue(Vector3{0.1f, 0.0f, 0.0f}), material, "Emissive", 0);
    Scriptable::SetAttributeValue(SValue(Vector2{0.25f, 0.5f}), material, "UVOffset", 0);
    Scriptable::SetAttributeValue(SValue(Vector2{2.0f, 4.0f}), material, "UVScale", 0);
    material->HemiSphereFactor = 0.75f;
    material->BumpFactor[3] = 0.125f;
    material->RimOffset[2] = 0.3f;
    material->RimColor[1] = {0.5f, 0.5f, 0.5f, 0.0f};
    material->RimPower[1] = 6.0f;
    lights->Add(Light::TYPE_DIRECTIONAL, 0.0f, 0.9f);
    Draw(1);
    const struct {
        uint32_t stage, reg, component;
        float expected;
    } cases[] = {
        {0, 20, 3, 8.0f},   {1, 6, 0, 0.9f},    {1, 6, 3, 0.6f},   {1, 7, 2, 0.3f},   {1, 8, 0, 0.3f},
        {1, 8, 1, 0.1f},    {1, 8, 2, 0.4f},    {1, 8, 3, 1.0f},   {1, 9, 0, 1.0f},   {1, 9, 3, 0.125f},
        {0, 42, 2, 0.3f},   {0, 42, 3, 0.75f},  {0, 43, 1, 0.5f},  {0, 43, 3, 0.0f},  {1, 12, 2, 0.3f},
        {1, 14, 0, 0.25f},  {1, 14, 1, 0.5f},   {1, 14, 2, 1.0f},  {1, 14, 3, 6.0f},  {0, 35, 0, 0.25f},
        {0, 35, 1, 0.5f},   {0, 35, 2, 2.0f},   {0, 35, 3, 4.0f},  {0, 36, 0, -3.0f}, {0, 36, 1, 64.0f},
        {0, 36, 2, 32.0f},  {0, 21, 1, -1.0f},  {0, 22, 0, 0.9f},  {0, 22, 3, 10.0f}, {1, 11, 0, 0.9f},
        {1, 11, 3, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(Register(c.stage, c.reg)[c.component], c.expected)
            << (c.stage ? "pixel c" : "vertex c") << c.reg << "." << c.component;
    EXPECT_EQ(VertexKey(), Bits({HeightmapMaterial::VS_LIGHT0_DIRECTIONAL}));
}

TEST_F(TerrainMaterialRecording, RimGoesToTheVertexShaderAtQualityZeroAndFogFollowsTheLevel)
{
    const struct {
        int32_t quality;
        bool fog, verticalFog, materialFog;
        uint64_t vertexBits, pixelBits;
        uint32_t rimStage, rimRegister;
    } cases[] = {
        {0, false, false, true, Bits({3}), 0, 0, 37},
        {1, false, false, true, 0, Bits({18}), 1, 12},
        {2, true, false, true, 0, Bits({18, 14}), 1, 12},
        {2, true, true, true, 0, Bits({18, 14, 15}), 1, 12},
        {2, true, true, false, 0, Bits({18}), 1, 12},
    };
    material->RimOffset[0] = 0.75f;
    for (const auto& c : cases) {
        shaders->Quality = c.quality;
        level.shading.fog = c.fog;
        level.shading.verticalFog = c.verticalFog;
        material->Fog = c.materialFog;
        Draw(0);
        EXPECT_EQ(VertexKey(), c.vertexBits) << c.quality;
        EXPECT_EQ(PixelKey(), c.pixelBits) << c.quality;
        EXPECT_EQ(Register(c.rimStage, c.rimRegister)[0], 0.75f) << c.quality;
        EXPECT_EQ(Register(1 - c.rimStage, c.rimRegister)[0], 0.0f) << c.quality;
    }
}

TEST_F(TerrainMaterialRecording, OneDirectionalLightAndTheNearestThirtyTwoPointLightsAreSent)
{
    // Three directional lights, forty point lights farthest first, and spots: the nearest
    // directional light (by distance to the tile's centre) lights the tile.
    lights->Add(Light::TYPE_SPOT, 0.5f, 99.0f);
    for (int i = 0; i < 3; ++i)
        lights->Add(Light::TYPE_DIRECTIONAL, 30.0f - float(i), 100.0f + float(i));
    for (int i = 0; i < 40; ++i)
        lights->Add(i % 2 ? Light::TYPE_POINT : Light::TYPE_POINT_FILL, 100.0f - float(i), float(i));
    Draw(1);
    EXPECT_EQ(VertexKey() & 1u, 1u);
    EXPECT_FLOAT_EQ(Register(0, 22)[0], 102.0f);
    EXPECT_FLOAT_EQ(Register(1, 11)[0], 102.0f);
    EXPECT_EQ(Integer(0), 32);
    // Points of kind 1 rank before those of kind 3; each kind nearest first.
    std::vector<float> tags;
    for (uint32_t i = 0; i < 32; ++i)
        tags.push_back(Register(0, 159 + 3 * i + 2)[0]);
    std::vector<float> expected;
    for (int i = 39; i >= 1; i -= 2)
        expected.push_back(float(i));
    for (int i = 38; expected.size() < 32; i -= 2)
        expected.push_back(float(i));
    EXPECT_EQ(tags, expected);
    EXPECT_FLOAT_EQ(Register(0, 159 + 3 * 32 + 2)[0], 0.0f);

    caps->IntegerConstants = 0;
    lights->records.resize(3);
    Draw(1);
    EXPECT_EQ(Integer(0), 0);
    EXPECT_FLOAT_EQ(Register(0, 158)[0], 0.0f);
    lights->Add(Light::TYPE_POINT, 1.0f, 7.0f);
    Draw(1);
    EXPECT_FLOAT_EQ(Register(0, 158)[0], 1.0f);
    EXPECT_FLOAT_EQ(Register(0, 161)[0], 7.0f);

    // Equal rank and distance (either side of the tile): the query's order stands.
    lights->records.clear();
    lights->Add(Light::TYPE_DIRECTIONAL, 5.0f, 1.0f);
    lights->Add(Light::TYPE_DIRECTIONAL, -5.0f, 2.0f);
    Draw(1);
    EXPECT_FLOAT_EQ(Register(1, 11)[0], 1.0f);
}

TEST_F(TerrainMaterialRecording, OtherPassesAndOldDevicesTakeTheFixedFunctionPath)
{
    RendererFixedFunction* fixed = renderer->GetFixedFunction();
    ASSERT_NE(fixed, nullptr);
    Scriptable::SetAttributeValue(SValue(Vector2{0.5f, 0.25f}), material, "UVOffset", 0);
    Scriptable::SetAttributeValue(SValue(Vector2{2.0f, 4.0f}), material, "UVScale", 0);
    for (int i = 0; i < 10; ++i)
        lights->Add(Light::TYPE_POINT, float(i), float(i));

    // Another pass with shaders: the fixed-function set-up, then the unlit variants.
    Draw(3, 0);
    EXPECT_EQ(VertexKey(), Bits({HeightmapMaterial::VS_NO_LIGHTING}));
    EXPECT_EQ(PixelKey(), Bits({HeightmapMaterial::PS_NO_LIGHTING}));
    EXPECT_EQ(renderer->TextureMatrix[0].m[0][0], 2.0f * 64.0f);
    EXPECT_EQ(renderer->TextureMatrix[0].m[1][1], 4.0f * 32.0f);
    EXPECT_EQ(renderer->TextureMatrix[0].m[2][0], 1.0f);
    EXPECT_EQ(renderer->TextureMatrix[0].m[2][1], 1.0f);
    EXPECT_EQ(renderer->TextureMatrix[1].m[2][0], 1.0f / 64.0f);
    EXPECT_EQ(renderer->TextureMatrix[1].m[2][1], 1.0f / 32.0f);
    EXPECT_EQ(renderer->TextureMatrixOn[0], 1);

    // Shader model 1: no variants, fixed lights from the query, at most eight.
    caps->ShaderModel = 1;
    Draw(3);
    EXPECT_TRUE(vertex->binds.empty());
    EXPECT_EQ(tile.parts, std::vector<int32_t>{3});
    EXPECT_TRUE(fixed->Lighting);
    EXPECT_EQ(fixed->Lights[7].position.x, 7.0f);
    EXPECT_EQ(fixed->LightInUse[7], 1);
    EXPECT_EQ(renderer->GetTexture(0), nullptr);

    // Default UVs: no stage-0 transform.
    Scriptable::SetAttributeValue(SValue(Vector2{0.0f, 0.0f}), material, "UVOffset", 0);
    Scriptable::SetAttributeValue(SValue(Vector2{1.0f, 1.0f}), material, "UVScale", 0);
    Draw(3);
    EXPECT_EQ(renderer->TextureMatrixOn[0], 0);
}

TEST_F(TerrainMaterialRecording, RenderStatesReadinessAndARefusedVariant)
{
    Draw(1);
    EXPECT_EQ(renderer->AlphaFunc, 8);
    EXPECT_EQ(renderer->BlendMode, 0);
    EXPECT_EQ(renderer->DepthFunc, 4);
    EXPECT_TRUE(renderer->DepthWrite);
    EXPECT_EQ(renderer->CullMode, 2);

    pixel->bindResult = false;
    Draw(1);
    EXPECT_TRUE(tile.parts.empty()) << "the tile is skipped";
    pixel->bindResult = true;

    // Without a current level nothing is set or drawn.
    ITerrainSource::SetCurrent(nullptr);
    Draw(1);
    EXPECT_TRUE(tile.parts.empty());
    ITerrainSource::SetCurrent(&level);

    TestSupport::LogCapture log;
    shaders->RemoveResource(pixel->GetSerial());
    HeightmapMaterial* lacking = Loaded("terrain/lacking");
    material = lacking;
    Draw(1);
    EXPECT_TRUE(tile.parts.empty());
    EXPECT_TRUE(log.Contains("Tessaly::HeightmapMaterial::isReady(128)->ERROR: Pixel Shader is NULL"));
}

TEST_F(TerrainMaterialRecording, PrepareVariantsAsksForWhatRenderCanRequest)
{
    Bind("Albedo0");
    Bind("NormalMap2");
    const int32_t prepared = material->PrepareVariants();
    // Per profile: the vertex shader's unlit, sunless and sunlit variants; the pixel shader's unlit
    // one and the layer subsets of layers 0 and 2 by four fog settings, with and without the sun.
    // Layer 2 has only a normal map, so it is offered only where normal maps are used.
    const int32_t expected = 2 * (3 + 1 + 2 * 2 * 4) + 2 * (3 + 1 + 2 * 4 * 4);
    EXPECT_EQ(prepared, expected);
    EXPECT_EQ(int32_t(vertex->requested.size() + pixel->requested.size()), expected);
    bool sawNormal = false;
    for (const auto& [features, map] : pixel->requested)
        sawNormal = sawNormal || (features & Bits({kLayer0 + 7})) != 0;
    EXPECT_TRUE(sawNormal);

    // Draws at every profile ask only for prepared variants.
    for (const DX9::ShaderProfileKey profile : {DX9::ShaderProfileKey{3, 0}, DX9::ShaderProfileKey{3, 2}}) {
        shaders->Quality = profile.quality;
        for (int32_t subset : {1, 4, 5}) {
            Draw(subset);
            bool found = false;
            for (const auto& [features, map] : pixel->requested)
                found = found || (features == PixelKey() && map == profile.MapIndex());
            EXPECT_TRUE(found) << subset << " quality " << int(profile.quality);
        }
    }
}

TEST_F(TerrainTileDraws, EachVisibleTileDrawsItsIndicesThroughTheMaterialWithItsOwnBox)
{
    Bind("Albedo0");
    Bind("Albedo1");
    // Two point lights, one over each row of column 2: each tile is lit by its row's light first.
    for (const auto& [z, tag] : {std::pair{-8.0f, 1.0f}, std::pair{8.0f, 2.0f}}) {
        LightRecord record{};
        record.position = {8.0f, 0.0f, z};
        record.color = {tag, 0.5f, 0.25f};
        record.range = 10.0f;
        record.type = Light::TYPE_POINT;
        lights->records.push_back(record);
    }
    struct Case {
        float west, east;
        std::vector<uint32_t> tiles;
        float firstPointTag;  // the first point light of the last tile drawn
    };
    const Case cases[] = {
        {1.0f, 15.0f, {2, 6}, 2.0f},  // tile 2 alone would be lit by light 1 first
        {-15.0f, 31.0f, {1, 2, 3, 5, 6, 7}, 2.0f},
        {-31.0f, -17.0f, {0, 4}, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.west);
        Look(true, c.west, c.east);
        DrawTerrain();
        const auto& draws = TestSupport::g_recording->draws;
        ASSERT_EQ(draws.size(), c.tiles.size());
        // The terrain asks for its whole box first; these lights do not hold it, so each tile asks.
        std::vector<std::pair<Vector3, Vector3>> expectedBoxes = {TerrainBox()};
        for (std::size_t i = 0; i < c.tiles.size(); ++i) {
            EXPECT_TRUE(draws[i].indexed);
            EXPECT_EQ(draws[i].primitives, 16u * 16u * 2u);
            EXPECT_EQ(draws[i].start, 16u * 16u * 6u * c.tiles[i]) << i;
            expectedBoxes.push_back(TileBox(c.tiles[i]));
        }
        ExpectSameBoxes(lights->boxes, expectedBoxes);
        // No tile has layer weights: each is drawn with layer 0 alone.
        ASSERT_EQ(pixel->binds.size(), c.tiles.size());
        for (const DX9::ShaderVariantKey& key : pixel->binds)
            EXPECT_EQ(key.features & Bits({2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}), Bits({kLayer0}));
        EXPECT_FLOAT_EQ(Register(0, 159 + 2)[0], c.firstPointTag);
        EXPECT_EQ(level.terrain->currentTile, -1);
    }

    // Outside a draw the box is the tile's again, or the whole terrain's between the height limits.
    level.terrain->currentTile = 5;
    ExpectSameBoxes({{level.terrain->GetBoundingCorners()[0], level.terrain->GetBoundingCorners()[7]}}, {TileBox(5)});
    level.terrain->currentTile = -1;
    ExpectSameBoxes({{level.terrain->GetBoundingCorners()[0], level.terrain->GetBoundingCorners()[7]}}, {TerrainBox()});
    Matrix4 world;
    EXPECT_EQ(std::memcmp(&level.terrain->GetWorldMatrix(world), &Matrix4::Identity, sizeof(Matrix4)), 0);

    // Without a camera nothing is drawn.
    Look(false);
    DrawTerrain();
    EXPECT_TRUE(TestSupport::g_recording->draws.empty());
}

// Lights that hold the whole terrain's box light every tile alike: the tiles take the terrain's one
// query, and each tile's draw still sends them.
TEST_F(TerrainTileDraws, TilesUnderLightsThatHoldTheTerrainTakeItsOneQuery)
{
    Bind("Albedo0");
    lights->Add(Light::TYPE_DIRECTIONAL, 0.0f, 0.0f);
    lights->Add(Light::TYPE_POINT, 8.0f, 3.0f);
    for (const bool holds : {false, true}) {
        SCOPED_TRACE(holds);
        lights->holdsBox = holds;
        Look(true, -15.0f, 31.0f);
        DrawTerrain();
        ASSERT_EQ(TestSupport::g_recording->draws.size(), 6u);
        EXPECT_EQ(lights->boxes.size(), holds ? 1u : 7u);
        ExpectSameBoxes({lights->boxes.front()}, {TerrainBox()});
        ASSERT_EQ(pixel->binds.size(), 6u);
        for (const DX9::ShaderVariantKey& key : pixel->binds)
            EXPECT_EQ(key.features & Bits({HeightmapMaterial::PS_LIGHT0_DIRECTIONAL}), Bits({HeightmapMaterial::PS_LIGHT0_DIRECTIONAL}));
        EXPECT_FLOAT_EQ(Register(0, 159 + 2)[0], 3.0f);
        EXPECT_FALSE(level.terrain->TilesShareLights());
    }
}

TEST_F(TerrainTileDraws, ATileWithoutALayerMaskIsDrawnWithLayerZero)
{
    // Built while the level names no terrain material: no tile gets a layer mask.
    level.material = nullptr;
    level.terrain->Build();
    level.terrain->ExchangeLoadingState(LS_LOADED);
    renderer->ProcessNotifications(true);
    const std::vector<uint32_t>& masks = level.terrain->GetTileLayerMasks();
    ASSERT_EQ(masks.size(), 8u);
    EXPECT_EQ(std::count(masks.begin(), masks.end(), 0u), 8);
    level.material = material;
    Bind("Albedo0");
    Look(true, 1.0f, 15.0f);
    DrawTerrain();
    EXPECT_EQ(TestSupport::g_recording->draws.size(), 2u);
    ASSERT_EQ(pixel->binds.size(), 2u);
    for (const DX9::ShaderVariantKey& key : pixel->binds)
        EXPECT_EQ(key.features & Bits({2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}), Bits({kLayer0}));
}

TEST_F(TerrainTileDraws, TheGeometryOfATileOrOfGrassInstances)
{
    struct Case {
        int32_t currentTile, subset;
        bool drawn;
        uint32_t start, primitives, instances;
    };
    const Case cases[] = {
        {3, 0, true, 3 * 1536, 512, 1},
        {3, 5, true, 3 * 1536, 512, 1},   // any subset from 0 up draws the current tile
        {-1, 0, false, 0, 0, 0},          // no current tile: nothing
        {-1, -5, true, 0, 6, 4},          // ~subset instances of the grass draw's 18 indices
        {2, -1, false, 0, 0, 0},         // no instance
    };
    // The terrain's buffers and format as its Render sets them; its vertices stand in for the
    // grass instances.
    renderer->SetVertexBuffer(level.terrain->GetVertexBuffer(), 0);
    renderer->SetVertexBuffer(level.terrain->GetVertexBuffer(), 1);
    renderer->SetIndexBuffer(level.terrain->GetIndexBuffer());
    renderer->SetVertexFormat(QuorlHeightmap::VertexFormatId(), 0, 0);
    renderer->SetPrimitiveType(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subset);
        TestSupport::g_recording->draws.clear();
        level.terrain->currentTile = c.currentTile;
        level.terrain->RenderGeometry(c.subset);
        const auto& draws = TestSupport::g_recording->draws;
        ASSERT_EQ(draws.size(), c.drawn ? 1u : 0u);
        if (!c.drawn)
            continue;
        EXPECT_TRUE(draws[0].indexed);
        EXPECT_EQ(draws[0].start, c.start);
        EXPECT_EQ(draws[0].primitives, c.primitives);
        EXPECT_EQ(draws[0].instances, c.instances);
    }
    level.terrain->currentTile = -1;
}

// The terrain's grass and water drawn through plain materials (which draw the geometry they are
// handed): grass at one blade every half unit (1024 records a tile), the camera at the origin.
class TerrainExtraDraws : public TerrainTileDraws {
protected:
    void SetUp() override
    {
        TerrainTileDraws::SetUp();
        Bind("Albedo0");
        plain = dynamic_cast<Material*>(MaterialManager::Instance()->GetOrCreate("Material", "plain"));
        ASSERT_NE(plain, nullptr);
        plainInstance = dynamic_cast<MaterialInstance*>(plain->CreateInstance());
        ASSERT_NE(plainInstance, nullptr);
        level.extras.grassEnabled = true;
        level.extras.grassMaterial = plainInstance;
        level.extras.grassSize = {0.75f, 1.5f};
        level.extras.waterEnabled = true;
        level.extras.waterMaterial = plainInstance;
    }
    void TearDown() override
    {
        if (plainInstance)
            plain->ReleaseInstance(plainInstance);
        TerrainTileDraws::TearDown();
    }
    // The terrain drawn once (its visible tiles copied), then the records cleared for `extra`.
    void DrawExtra(void (QuorlHeightmap::*extra)())
    {
        DrawTerrain();
        TestSupport::g_recording->draws.clear();
        (level.terrain->*extra)();
    }
    // The tiles the draws show, by the tile each draw's box query named (the light query of the
    // plain material is not made: the tile is read back from the draw's first index instead).
    static std::vector<uint32_t> WaterTiles()
    {
        std::vector<uint32_t> tiles;
        for (const auto& draw : TestSupport::g_recording->draws)
            tiles.push_back(draw.start / 1536);
        return tiles;
    }

    Material* plain = nullptr;
    MaterialInstance* plainInstance = nullptr;
};

TEST_F(TerrainExtraDraws, GrassDrawsOneInstancedDrawPerVisibleTileWithinTheGrassVisibility)
{
    struct Case {
        bool enabled, withMaterial;
        float west, east, visibility;
        std::size_t draws;
    };
    const Case cases[] = {
        {true, true, -100.0f, 100.0f, 96.0f, 8},  // every tile
        {true, true, -100.0f, 100.0f, 10.0f, 4},  // the four tiles touching the origin
        {true, true, 1.0f, 15.0f, 96.0f, 2},      // the visible tiles only
        {false, true, -100.0f, 100.0f, 96.0f, 0},
        {true, false, -100.0f, 100.0f, 96.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.draws) + " " + std::to_string(c.visibility));
        level.extras.grassEnabled = c.enabled;
        level.extras.grassMaterial = c.withMaterial ? plainInstance : nullptr;
        level.extras.grassVisibility = c.visibility;
        Look(true, c.west, c.east);
        DrawExtra(&QuorlHeightmap::RenderGrass);
        const auto& draws = TestSupport::g_recording->draws;
        ASSERT_EQ(draws.size(), c.draws);
        for (const auto& draw : draws) {
            EXPECT_TRUE(draw.indexed);
            EXPECT_EQ(draw.instances, 1024u);
            EXPECT_EQ(draw.primitives, 6u);  // the default mesh's 18 indices
            EXPECT_EQ(draw.start, 0u);
        }
        // The grass size in vertex c20 (the terrain's own draw fills that register too).
        const float* size = Register(0, QuorlHeightmap::kGrassSizeRegister);
        const float expected[4] = {0.75f, 1.5f, 0.0f, 0.0f};
        for (int k = 0; k < 4 && c.draws; ++k)
            EXPECT_EQ(size[k], expected[k]) << k;
        EXPECT_EQ(level.terrain->currentTile, -1);
    }
}

// The level's own grass mesh: its buffers are bound and its first part's index count drawn.
TEST_F(TerrainExtraDraws, ALevelGrassMeshIsDrawnFromItsOwnBuffersWithItsIndexCount)
{
    const GrassVertex vertices[4] = {};
    const uint16_t indices[9] = {0, 1, 2, 2, 1, 3, 0, 2, 3};
    RenderBuffer* meshVertices = renderer->CreateVertexBuffer(4, 3, 0, vertices);
    RenderBuffer* meshIndices = renderer->CreateIndexBuffer(9, 0, indices);
    renderer->ProcessNotifications(true);
    ASSERT_TRUE(meshVertices->IsReady() && meshIndices->IsReady());
    level.extras.grassMeshVertices = meshVertices;
    level.extras.grassMeshIndices = meshIndices;
    level.extras.grassMeshIndexCount = 9;
    Look(true, 1.0f, 15.0f);
    DrawExtra(&QuorlHeightmap::RenderGrass);
    const auto& draws = TestSupport::g_recording->draws;
    ASSERT_EQ(draws.size(), 2u);
    for (const auto& draw : draws) {
        EXPECT_EQ(draw.primitives, 3u);
        EXPECT_EQ(draw.instances, 1024u);
    }
    EXPECT_EQ(TestSupport::g_recording->indices, meshIndices->GetDeviceHandle());
    EXPECT_EQ(TestSupport::g_recording->streams[0], meshVertices->GetDeviceHandle());
    // Without it, the default mesh again.
    level.extras.grassMeshVertices = level.extras.grassMeshIndices = nullptr;
    DrawExtra(&QuorlHeightmap::RenderGrass);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].primitives, 6u);
    EXPECT_EQ(TestSupport::g_recording->indices, level.terrain->GetGrassMeshIndexBuffer()->GetDeviceHandle());
    meshVertices->Destroy();
    meshIndices->Destroy();
}

// The flat terrain's tiles all have 0 as their lowest height.
TEST_F(TerrainExtraDraws, WaterDrawsTheVisibleTilesWhoseLowestHeightLiesBelowTheWaterLevel)
{
    struct Case {
        float west, east, level;
        std::vector<uint32_t> tiles;
    };
    const Case cases[] = {
        {-100.0f, 100.0f, 0.1f, {0, 1, 2, 3, 4, 5, 6, 7}},
        {1.0f, 15.0f, 0.1f, {2, 6}},
        {-100.0f, 100.0f, 0.0f, {}},  // level with the lowest height: no water
        {-100.0f, 100.0f, -1.0f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        level.extras.waterLevel = c.level;
        Look(true, c.west, c.east);
        DrawExtra(&QuorlHeightmap::RenderWater);
        EXPECT_EQ(WaterTiles(), c.tiles);
        for (const auto& draw : TestSupport::g_recording->draws)
            EXPECT_EQ(draw.primitives, 512u);
        EXPECT_EQ(level.terrain->currentTile, -1);
    }
    // Switched off: nothing.
    level.extras.waterEnabled = false;
    DrawExtra(&QuorlHeightmap::RenderWater);
    EXPECT_TRUE(TestSupport::g_recording->draws.empty());
}

TEST_F(TerrainExtraDraws, WaterWithoutAMaterialOrWithoutTheWaterFlagLogsAndDrawsNothing)
{
    level.extras.waterLevel = 0.1f;
    Look(true, -100.0f, 100.0f);
    auto* masterless = dynamic_cast<MaterialInstance*>(Plugins::CreateByTypeKey("MaterialInstance"));
    ASSERT_NE(masterless, nullptr);
    struct Case {
        MaterialInstance* instance;
        bool waterFlag;
        std::string line;
    };
    const Case cases[] = {
        {nullptr, true, "Tessaly::QuorlHeightmap::RenderWater(819)->ERROR: Material is null"},
        {masterless, true, "Tessaly::QuorlHeightmap::RenderWater(821)->ERROR: Material is null"},
        {plainInstance, false, "Warning: Rendering Water: Set Material plain IsWater flag to true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        level.extras.waterMaterial = c.instance;
        level.waterFlag = c.waterFlag;
        TestSupport::LogCapture log;
        // Every frame.
        for (int frame = 0; frame < 2; ++frame) {
            DrawExtra(&QuorlHeightmap::RenderWater);
            EXPECT_TRUE(TestSupport::g_recording->draws.empty());
        }
        EXPECT_EQ(log.Count(c.line), 2);
        // The terrain itself was drawn each time.
        DrawTerrain();
        EXPECT_EQ(TestSupport::g_recording->draws.size(), 8u);
    }
    masterless->Delete();
}

// The grass and water renderers answer with the terrain's box and matrix, draw no subset of their
// own, and their Render is the grass draw and the water pass.
TEST_F(TerrainExtraDraws, TheGrassAndWaterRenderersAreTheTerrainsBoxAndItsExtraDraws)
{
    QuorlHeightmap& terrain = *level.terrain;
    auto& draws = TestSupport::g_recording->draws;
    // The terrain's buffers bound, as its draw leaves them.
    Look(true, 1.0f, 15.0f);
    DrawTerrain();
    for (IRenderable* part : {static_cast<IRenderable*>(&terrain.GetGrassRenderer()),
                              static_cast<IRenderable*>(&terrain.GetWaterRenderer())}) {
        EXPECT_EQ(part->RenderMask, 2u);
        terrain.currentTile = 5;
        ExpectSameBoxes({{part->GetBoundingCorners()[0], part->GetBoundingCorners()[7]}}, {TileBox(5)});
        draws.clear();
        part->RenderGeometry(0);
        EXPECT_TRUE(draws.empty());
        terrain.currentTile = -1;
        ExpectSameBoxes({{part->GetBoundingCorners()[0], part->GetBoundingCorners()[7]}}, {TerrainBox()});
        Matrix4 world;
        EXPECT_EQ(std::memcmp(&part->GetWorldMatrix(world), &Matrix4::Identity, sizeof(Matrix4)), 0);
    }
    level.extras.waterLevel = 0.1f;
    DrawTerrain();
    draws.clear();
    terrain.GetWaterRenderer().Render();
    EXPECT_EQ(WaterTiles(), (std::vector<uint32_t>{2, 6}));
    draws.clear();
    terrain.GetGrassRenderer().Render();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].instances, 1024u);
}
