// Materials and shader particles on the recording device, with counting doubles for the shaders
// (the keys each bind was given, the compile requests accepted) and the constant buffers (the
// uploads): permutation sets, the fixed-function writers, the basic material's keys, uploads,
// states and messages on the shader and fixed-function paths, its precompilation, the material
// instance's draw, and the shader particle's constant block, states, draw and messages.
#include "RendererFixture.h"
#include "TextureTestSupport.h"

#include "engine/render/BasicMaterial.h"
#include "engine/render/BlinnMaterial.h"
#include "engine/render/LightManager.h"
#include "engine/render/ColorTexture.h"
#include "engine/render/IRenderable.h"
#include "engine/render/Material.h"
#include "engine/render/ParticleManager.h"
#include "engine/render/RenderBuffer.h"
#include "engine/render/RendererFixedFunction.h"
#include "engine/render/ShaderConstantBuffer.h"
#include "engine/render/ShaderDefineNames.h"
#include "engine/render/ShaderManager.h"
#include "engine/render/TextureManager.h"
#include "engine/render/dx9/ShaderParticleDX.h"
#include "engine/resource/Entity.h"
#include "engine/resource/Resource.h"
#include "tests/support/LogCapture.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

using namespace Tessaly;

namespace {

// A shader that records the key of every bind and accepts or refuses compile requests.
class MaterialTestShader : public Shader {
    // The class registers under the key "Shader", so GetOrCreate("Shader", name) hands out this
    // double and MakeShader can cast the result to it.
    TESSALY_CLASS_AS(MaterialTestShader, "Shader")

public:
    bool Bind(const DX9::ShaderVariantKey& key, const char* const* names) override
    {
        // The key is stored before the answer is given, so a refused bind is recorded as well.
        binds.push_back(key);
        // Only the pointer is kept. The tests compare it with the engine's name tables by address,
        // so a copy of a table with equal strings would not match.
        boundNames = names;
        return bindResult;
    }
    bool RequestVariant(const DX9::ShaderVariantKey&, const char* const*, DX9::ShaderProfileKey) override
    {
        // Refused requests count too, which lets a test compare how many were asked for with how
        // many Precompile reports as accepted.
        ++requests;
        return acceptRequests;
    }

    std::vector<DX9::ShaderVariantKey> binds;
    const char* const* boundNames = nullptr;
    bool bindResult = true;
    bool acceptRequests = true;
    int requests = 0;
};

// A constant buffer that counts its uploads.
class MaterialTestBuffer : public ShaderConstantBuffer {
    // Registered under the engine's key for constant buffers, so materials receive this double
    // without knowing it; Uploads() recognises it by its dynamic type.
    TESSALY_CLASS_AS(MaterialTestBuffer, "ShaderConstantBuffer")

public:
    void SetData(const void* source, uint32_t length) override
    {
        ++uploads;
        // The base class still gets the data, so a test can read the block back with GetData() as
        // well as count the uploads.
        ShaderConstantBuffer::SetData(source, length);
    }
    int uploads = 0;
};

// A material that records the instance and renderable it is asked to draw.
class MaterialTestRecorder : public Tessaly::Material {
    TESSALY_CLASS_AS(MaterialTestRecorder, "Material")

public:
    void Render(MaterialInstance* instance, IRenderable* renderable, int32_t context) override
    {
        // The instance is noted first and the call then goes on to the real Render, so the parts
        // still reach the renderable and both ends of the chain can be checked.
        seenInstance = instance;
        Tessaly::Material::Render(instance, renderable, context);
    }
    MaterialInstance* seenInstance = nullptr;
};

// A renderable that records the parts it is asked to draw.
class MaterialTestRenderable : public IRenderable {
public:
    Matrix4& GetWorldMatrix(Matrix4& out) const override { return out = Matrix4::Identity; }
    void Render() override {}
    // Appends the part index rather than counting, so an empty list means that nothing was drawn
    // and a list of one shows which index was passed through.
    void RenderGeometry(int32_t index) override { parts.push_back(index); }
    const Vector3* GetBoundingCorners() const override { return corners; }
    std::vector<int32_t> parts;
    Vector3 corners[8] = {};
};

// First registration step for the material tests. The manager's node is made before the material
// classes because they are hung beneath it.
void WithMaterialClasses(PluginNode* root)
{
    TextureTest::RegisterTextureClasses(root);
    PluginNode* materials = RegisterPlugin<MaterialManager>(root);
    RegisterPlugin<BasicMaterial>(materials);
    RegisterPlugin<Tessaly::Material>(materials);
    RegisterPlugin<MaterialTestRecorder>(materials);
    RegisterPlugin<ParticleManager>(root);
}

void WithCountingDoubles(PluginNode* root)
{
    // The lookup needs the shader manager's node to be registered by the time this function runs;
    // the double is placed beneath that node.
    RegisterPlugin<MaterialTestShader>(Plugins::FindRegistered("ShaderManager"));
    RegisterPlugin<MaterialTestBuffer>(root);
}

class MaterialRecording : public TestSupport::RendererFixture {
protected:
    void SetUp() override
    {
        // A derived fixture may set registerFirst before calling this SetUp, as BlinnPacking does
        // to add its own classes. The default is filled in only when nothing was chosen, and both
        // hooks must be set before Boot.
        if (!registerFirst)
            registerFirst = &WithMaterialClasses;
        registerMore = &WithCountingDoubles;
        Boot(true);
        // This pointer leads to the renderer's own capabilities, so a test that writes through it,
        // even between two draws, changes the path the materials take.
        caps = renderer->GetCaps();
        caps->ShaderModel = 3;
        caps->FixedConstantRegisters = 1;
        shaders = ShaderManager::Instance();
        materials = MaterialManager::Instance();
        ASSERT_NE(materials, nullptr);
        fixed = renderer->GetFixedFunction();
        // The built-in basic shaders are not test doubles: the tests make their own.
        for (const char* name : {"internal/basicVS", "internal/basicPS"})
            if (Resource* shader = shaders->FindResource(name))
                shaders->RemoveResource(shader->GetSerial());
        // The update runs between removing the built-in shaders and the first GetOrCreate under
        // the same names, so that MakeShader makes a counting double and does not meet the old
        // resource.
        shaders->Update();
    }
    MaterialTestShader* MakeShader(const char* name)
    {
        return dynamic_cast<MaterialTestShader*>(shaders->GetOrCreate("Shader", name));
    }
    // A loaded basic material; the basic shaders made first when `withShaders`.
    BasicMaterial* LoadedBasic(const char* name, bool withShaders = true)
    {
        // With `withShaders` false, vertex and pixel keep whatever an earlier call left in them.
        // Tests that pass false either need no shaders or want one to be missing.
        if (withShaders) {
            vertex = MakeShader("internal/basicVS");
            pixel = MakeShader("internal/basicPS");
        }
        auto* material = dynamic_cast<BasicMaterial*>(materials->GetOrCreate("BasicMaterial", name));
        // EXPECT is used because GoogleTest's ASSERT macros need a function returning void; the
        // null check below then guards the load.
        EXPECT_NE(material, nullptr);
        if (material) {
            // Called on the test's own thread, the load finishes in one run and answers true. From
            // another thread the first run answers false, as the threaded tests below show.
            EXPECT_TRUE(material->onLoad());
        }
        return material;
    }
    // A colour texture loaded and on the device.
    ColorTexture* ReadyTexture(const char* name)
    {
        auto* texture = dynamic_cast<ColorTexture*>(TextureManager::Instance()->GetOrCreate("ColorTexture", name));
        EXPECT_TRUE(texture && texture->onLoad());
        // The load is not taken as enough: notifications are processed before the texture is asked
        // whether the device has it.
        renderer->ProcessNotifications(true);
        EXPECT_TRUE(texture->IsDeviceReady());
        return texture;
    }
    static int Uploads(ShaderConstantBuffer* buffer)
    {
        auto* counting = dynamic_cast<MaterialTestBuffer*>(buffer);
        // A null buffer or one of another class gives -1, which cannot be confused with a counting
        // buffer that has had no upload yet.
        return counting ? counting->uploads : -1;
    }

    RendererCaps* caps = nullptr;
    ShaderManager* shaders = nullptr;
    MaterialManager* materials = nullptr;
    RendererFixedFunction* fixed = nullptr;
    MaterialTestShader* vertex = nullptr;
    MaterialTestShader* pixel = nullptr;
};

} // namespace

// Checks which keys a set gains when feature bits are offered to it, including what happens to an
// empty set and to keys that hold excluded bits.
TEST(MaterialPermutations, AddPermutationsFollowsTheAllowedAndExcludedMasks)
{
    const uint64_t all = ~uint64_t(0);
    PermutationSet sixteen;
    for (uint64_t k = 0; k < 16; ++k)
        sixteen.insert(k);
    // Each offered bit adds copies of keys with that bit set, and the old keys stay: {0} with 0xF
    // grows to 0 through 15. In the third row key 2 holds the excluded bit, so only 0 gains bit 0,
    // giving {0, 1, 2}. An empty set takes the bit as its own first key, 8 in the fifth row,
    // unless the bit is excluded or outside the allowed mask, as in the next two rows.
    const struct {
        PermutationSet start;
        uint64_t bits, allowed, excluded;
        PermutationSet expected;
    } cases[] = {
        {{0}, 0xF, all, 0, sixteen},
        {{0, 1}, 1u << 6, 1, 0, {0, 1, 64, 65}},
        {{0, 2}, 1, all, 2, {0, 1, 2}},
        {{0, 5}, 0, all, 0, {0, 5}},
        {{}, 1u << 3, all, 0, {8}},
        {{}, 1u << 3, all, 8, {}},
        {{}, 1u << 3, 1, 0, {}},
        {{3}, 1u << 2, 1, 0, {3, 7}},
        {{0}, uint64_t(1) << 63, all, 0, {0, uint64_t(1) << 63}},
    };
    for (const auto& c : cases) {
        // AddPermutations changes the set in place, so it works on a copy and the table row stays
        // as written.
        PermutationSet set = c.start;
        Tessaly::Material::AddPermutations(set, c.bits, c.allowed, c.excluded);
        EXPECT_EQ(set, c.expected) << c.bits << " allowed " << c.allowed << " excluded " << c.excluded;
    }
}

TEST(MaterialFeatureBits, SetAndTestSingleBitsOfTheFeatureMask)
{
    DX9::ShaderVariantKey key;
    Tessaly::Material::SetFeatureBit(true, key, 0);
    // Bit 40 lies beyond 32 bits, so a shift or mask done in a 32-bit type would fail here.
    Tessaly::Material::SetFeatureBit(true, key, 40);
    EXPECT_EQ(key.features, (uint64_t(1) << 40) | 1u);
    EXPECT_TRUE(Tessaly::Material::HasFeatureBit(key, 40));
    EXPECT_FALSE(Tessaly::Material::HasFeatureBit(key, 39));
    Tessaly::Material::SetFeatureBit(false, key, 0);
    // Clearing bit 0 must leave bit 40 alone, so the value is the single high bit and not zero.
    EXPECT_EQ(key.features, uint64_t(1) << 40);
}

// The writers compare new values with the stored ones, and the dirty marks tell the back end what
// to send. The test writes the same values twice to show that the second write leaves the marks
// down.
TEST(FixedFunctionWriters, MaterialColoursAndLightsAreWrittenAndMarkedOnlyOnChange)
{
    RendererFixedFunction set;
    const Vector3 ambient{0.1f, 0.2f, 0.3f};
    const Vector4 diffuse{1.0f, 0.5f, 0.25f, 1.0f};
    const Vector4 specular{0.0f, 0.0f, 0.0f, 0.0f};
    set.SetMaterialColors(ambient, diffuse, specular);
    EXPECT_TRUE(set.MaterialDirty);
    EXPECT_EQ(set.Diffuse.y, 0.5f);
    // Clearing the part stands for a back end that has sent it; without this the next check could
    // not tell an old mark from a new one.
    set.ClearDirty(RendererFixedFunction::PART_MATERIAL);
    set.SetMaterialColors(ambient, diffuse, specular);
    EXPECT_FALSE(set.MaterialDirty);
    // Only the fourth specular component differs, so the comparison has to cover all components
    // and not just the colour.
    set.SetMaterialColors(ambient, diffuse, {0.0f, 0.0f, 0.0f, 0.5f});
    EXPECT_TRUE(set.MaterialDirty);

    RendererFixedFunction::FixedLight light;
    light.type = 2;
    light.position = {1, 2, 3};
    light.range = 10.0f;
    set.SetFixedLight(3, light);
    // Lights carry three kinds of state: LightInUse says whether the slot is lit, LightChanged
    // marks one slot, and LightsDirty covers the whole group.
    EXPECT_EQ(set.LightInUse[3], 1);
    EXPECT_EQ(set.LightChanged[3], 1);
    EXPECT_EQ(set.Lights[3].range, 10.0f);
    // The back end sent it.
    set.LightChanged[3] = 0;
    set.ClearDirty(RendererFixedFunction::PART_LIGHTS);
    set.SetFixedLight(3, light);
    EXPECT_EQ(set.LightChanged[3], 0);
    EXPECT_FALSE(set.LightsDirty);
    // A change to the cone alone is enough to mark the slot again.
    light.cone = 0.5f;
    set.SetFixedLight(3, light);
    EXPECT_EQ(set.LightChanged[3], 1);
    EXPECT_EQ(set.Lights[3].cone, 0.5f);
    // Index 8 lies past the last slot. The write must be dropped without touching a neighbour, so
    // afterwards slot 3 is still the only one in use.
    set.SetFixedLight(8, light);
    for (uint32_t i = 0; i < RendererFixedFunction::kLights; ++i)
        EXPECT_EQ(set.LightInUse[i], i == 3 ? 1 : 0) << i;
}

TEST_F(MaterialRecording, BasicMaterialKeysUploadsAndTexturesFollowThePass)
{
    ColorTexture* texture = ReadyTexture("white");
    // The pixel key is a sum of bits: 1 for a bound texture, 2 for the alpha test, 4 for fog and 8
    // for vertical fog, so the row with everything on gives 15. A pass without colour drops fog
    // and the constants and keeps the texture only when the alpha test has to read it, hence 3 in
    // the third row.
    const struct {
        uint8_t colorWrite;
        bool alphaTest, textured, fog, rendererFog, verticalFog;
        uint64_t pixelKey;
        bool uploads;
    } cases[] = {
        {0, false, true, false, true, false, 0, false},   // depth only: no texture, no constants
        {2, false, true, true, true, true, 0, false},     // red only: the same
        {0, true, true, false, true, false, 3, false},    // alpha test keeps the texture
        {0, true, false, false, true, false, 2, false},   // alpha test without a texture
        {1, false, true, false, true, false, 1, true},    // colour pass
        {1, false, false, true, false, false, 0, true},   // fog off in the renderer: no fog bit
        {1, false, false, true, true, false, 4, true},    // fog
        {1, true, true, true, true, true, 15, true},      // everything
        {1, false, false, false, true, true, 0, true},    // fog bits only with the material's Fog
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each row gets a material of its own ("keys0", "keys1" and so on) whose constants have
        // not been sent yet. Reusing one would make the upload count depend on the row before.
        BasicMaterial* material = LoadedBasic(("keys" + std::to_string(n++)).c_str());
        ASSERT_NE(material, nullptr);
        material->AlphaTest = c.alphaTest;
        material->Fog = c.fog;
        if (c.textured)
            Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(texture)), material, "Texture", 0);
        Scriptable::SetAttributeValue(SValue(c.rendererFog), renderer, "FogEnabled", 0);
        Scriptable::SetAttributeValue(SValue(c.verticalFog), renderer, "VerticalFogEnabled", 0);
        renderer->SetColorWrite(c.colorWrite);
        // The slot is emptied so that a texture left by the previous row cannot satisfy the check
        // at the end of this one.
        renderer->SetTexture(0, nullptr);
        vertex->binds.clear();
        pixel->binds.clear();
        // The count is taken after loading, so only uploads made by SetMaterial itself enter the
        // difference.
        const int before = Uploads(material->GetConstantBuffer());
        // n was already raised when the material was named, so a failure message shows one more
        // than the row's index.
        ASSERT_TRUE(material->SetMaterial(nullptr)) << n;
        ASSERT_EQ(pixel->binds.size(), 1u) << n;
        EXPECT_EQ(pixel->binds[0].features, c.pixelKey) << n;
        EXPECT_EQ(pixel->boundNames, kBasicPixelNames);
        ASSERT_EQ(vertex->binds.size(), 1u) << n;
        // The vertex key stays 0 in all rows: none of these settings selects another vertex
        // variant.
        EXPECT_EQ(vertex->binds[0].features, 0u) << n;
        EXPECT_EQ(vertex->boundNames, kBasicVertexNames);
        EXPECT_EQ(Uploads(material->GetConstantBuffer()) - before, c.uploads ? 1 : 0) << n;
        // The texture slot has to agree with bit 0 of the key. A texture bound without the bit, or
        // the bit without a texture, fails here.
        EXPECT_EQ(renderer->GetTexture(0) != nullptr, (c.pixelKey & 1) != 0) << n;
    }
}

// Follows the dirty tracking of the material's constants: three attributes feed one block, and a
// colour pass sends it again only if one of them was written since the last upload.
TEST_F(MaterialRecording, TheConstantBlockIsUploadedAgainOnlyAfterAChange)
{
    BasicMaterial* material = LoadedBasic("block");
    ASSERT_NE(material, nullptr);
    ShaderConstantBuffer* buffer = material->GetConstantBuffer();
    ASSERT_NE(buffer, nullptr);
    // Eight floats of four bytes: two for the UV offset, two for the UV scale and four for the
    // diffuse colour, in that order.
    EXPECT_EQ(buffer->GetByteSize(), 32u);
    Scriptable::SetAttributeValue(SValue(Vector2{0.5f, 0.25f}), material, "UVOffset", 0);
    Scriptable::SetAttributeValue(SValue(Vector2{2.0f, 4.0f}), material, "UVScale", 0);
    Scriptable::SetAttributeValue(SValue(Vector4{1.0f, 0.5f, 0.25f, 0.125f}), material, "Diffuse", 0);
    renderer->SetColorWrite(1);
    ASSERT_TRUE(material->SetMaterial(nullptr));
    const float expected[8] = {0.5f, 0.25f, 2.0f, 4.0f, 1.0f, 0.5f, 0.25f, 0.125f};
    // A byte comparison is exact enough here because all eight values are binary fractions without
    // rounding.
    EXPECT_EQ(std::memcmp(buffer->GetData(), expected, sizeof(expected)), 0);
    int uploads = Uploads(buffer);
    ASSERT_TRUE(material->SetMaterial(nullptr));
    ASSERT_TRUE(material->SetMaterial(nullptr));
    EXPECT_EQ(Uploads(buffer), uploads);
    const char* changes[] = {"UVOffset", "UVScale", "Diffuse"};
    for (const char* name : changes) {
        // The value just read is written back unchanged and an upload still follows. Writing an
        // attribute counts as a change whether or not the value differs.
        Scriptable::SetAttributeValue(Scriptable::GetAttributeValue(material, name, 0), material, name, 0);
        ASSERT_TRUE(material->SetMaterial(nullptr));
        // The expected count is raised inside the comparison, so the check after the second
        // SetMaterial uses the raised value and demands no further upload.
        EXPECT_EQ(Uploads(buffer), ++uploads) << name;
        ASSERT_TRUE(material->SetMaterial(nullptr));
        EXPECT_EQ(Uploads(buffer), uploads) << name;
    }
    // A depth-only pass leaves a change for the next colour pass.
    Scriptable::SetAttributeValue(SValue(Vector2{0.0f, 0.0f}), material, "UVOffset", 0);
    // With colour writing off the block is not sent, and the pending change must survive the pass.
    // If the depth pass cleared the mark, the colour pass would draw with the old offset.
    renderer->SetColorWrite(0);
    ASSERT_TRUE(material->SetMaterial(nullptr));
    EXPECT_EQ(Uploads(buffer), uploads);
    renderer->SetColorWrite(1);
    ASSERT_TRUE(material->SetMaterial(nullptr));
    EXPECT_EQ(Uploads(buffer), uploads + 1);
}

TEST_F(MaterialRecording, TheConstantsGoToRegisterFortyFourOrTheAutomaticRegister)
{
    BasicMaterial* material = LoadedBasic("register");
    ASSERT_NE(material, nullptr);
    renderer->SetColorWrite(1);
    // The capture begins after the load, so it holds only what the binds say.
    TestSupport::LogCapture log;
    ASSERT_TRUE(material->SetMaterial(nullptr));
    // The absence of the message is the sign that the fixed register was used and the back end was
    // not asked for one.
    EXPECT_FALSE(log.Has("Not implemented"));
    // The same loaded material is bound again after this switch, so the register has to be chosen
    // at each bind and not remembered from the load.
    caps->FixedConstantRegisters = 0;
    ASSERT_TRUE(material->SetMaterial(nullptr));
    // The back end has no automatic register: it says so and uses register 0.
    EXPECT_TRUE(log.Has("GetConstantBufferRegister(2746)->ERROR: Not implemented"));
}

TEST_F(MaterialRecording, BasicMaterialSetsItsRenderStates)
{
    BasicMaterial* material = LoadedBasic("states");
    ASSERT_NE(material, nullptr);
    // The alpha function follows AlphaTest, 5 when it is on and 8 when it is off. Blend mode and
    // depth writing are passed on as set, while the depth function and the cull mode are the same
    // in all rows.
    const struct {
        uint32_t blend;
        bool alphaTest, zWrite;
        int32_t alphaFunc;
    } cases[] = {{0, false, true, 8}, {1, true, false, 5}, {3, false, false, 8}};
    for (const auto& c : cases) {
        // These fields are written directly and not through the attributes: the states are read
        // afresh by each SetMaterial and need no change mark.
        material->BlendMode = c.blend;
        material->AlphaTest = c.alphaTest;
        material->ZWrite = c.zWrite;
        ASSERT_TRUE(material->SetMaterial(nullptr));
        EXPECT_EQ(renderer->BlendMode, int32_t(c.blend));
        EXPECT_EQ(renderer->DepthFunc, 4);
        EXPECT_EQ(renderer->DepthWrite, c.zWrite);
        EXPECT_EQ(renderer->AlphaFunc, c.alphaFunc);
        EXPECT_EQ(renderer->CullMode, 2);
    }
}

TEST_F(MaterialRecording, ReadinessFailuresAndAFailedBindDrawNothing)
{
    TestSupport::LogCapture log;
    auto* unloaded = dynamic_cast<BasicMaterial*>(materials->GetOrCreate("BasicMaterial", "unloaded"));
    ASSERT_NE(unloaded, nullptr);
    // A material that was never loaded is simply not ready yet, which is an ordinary state, so
    // isReady answers false without logging an error.
    EXPECT_FALSE(unloaded->isReady());
    EXPECT_EQ(log.CountContaining("ERROR"), 0);

    BasicMaterial* noShaders = LoadedBasic("noShaders", false);
    EXPECT_FALSE(noShaders->isReady());
    EXPECT_TRUE(log.Contains("Tessaly::BasicMaterial::isReady(83)->ERROR: Vertex Shader is NULL"));
    // Only the vertex shader now exists, so the next material gets past that check and reports the
    // pixel shader.
    MakeShader("internal/basicVS");
    BasicMaterial* noPixel = LoadedBasic("noPixel", false);
    // SetMaterial asks isReady itself and fails with it, so the message carries the name isReady
    // although the test calls SetMaterial.
    EXPECT_FALSE(noPixel->SetMaterial(nullptr));
    EXPECT_TRUE(log.Contains("Tessaly::BasicMaterial::isReady(83)->ERROR: Pixel Shader is NULL"));

    // This call makes both shaders, so from here on the material is ready and a failure can come
    // only from the bind.
    BasicMaterial* refused = LoadedBasic("refused");
    MaterialTestRenderable renderable;
    MaterialInstance* instance = dynamic_cast<MaterialInstance*>(refused->CreateInstance());
    ASSERT_NE(instance, nullptr);
    pixel->bindResult = false;
    // The bind is refused, and Render must stop before the geometry: drawing anyway would use
    // whatever shader was bound before.
    refused->Render(instance, &renderable, 0);
    EXPECT_TRUE(renderable.parts.empty());
    pixel->bindResult = true;
    refused->Render(instance, &renderable, 2);
    // The third argument of Render reaches RenderGeometry as the part index. The list holds just
    // 2, which also shows that the refused draw left nothing behind.
    EXPECT_EQ(renderable.parts, std::vector<int32_t>{2});
    instance->Delete();
}

TEST_F(MaterialRecording, ADestroyedMaterialStillHoldingItsBufferSaysSoAndReleasesIt)
{
    TestSupport::LogCapture log;
    // Made with new and not through the manager, so that the test decides when the destructor
    // runs.
    auto* material = new BasicMaterial();
    material->onLoad();
    ASSERT_NE(material->GetConstantBuffer(), nullptr);
    // The state is put back by hand and onUnload is not called, which leaves the destructor to
    // find the buffer still held.
    material->ExchangeLoadingState(LS_NONE);
    delete material;
    EXPECT_TRUE(log.Contains("Tessaly::BasicMaterial::~BasicMaterial(68)->ERROR: m_cb is still valid"));
    // The regular way for comparison: onUnload gives the buffer back, so the pointer is null
    // afterwards and the destructor has nothing to report.
    BasicMaterial* unloaded = LoadedBasic("unloads");
    unloaded->onUnload();
    EXPECT_EQ(unloaded->GetConstantBuffer(), nullptr);
}

TEST_F(MaterialRecording, BelowShaderModelTwoTheFixedFunctionStageIsProgrammed)
{
    // Set before the material is loaded. No basic shaders are made in this test, so readiness must
    // not depend on them at this model.
    caps->ShaderModel = 0;
    ColorTexture* withAlpha = ReadyTexture("alpha");
    ColorTexture* withoutAlpha = ReadyTexture("opaque");
    // The texture is made to count as one without alpha by overwriting its format after loading;
    // both textures are otherwise made the same way.
    withoutAlpha->m_format = 0;
    using FF = RendererFixedFunction;
    // Without a texture both operations are 1 with argument 0. A texture with alpha sets operation
    // and first argument to 2 for colour and alpha alike; one without alpha sets them for colour
    // only and leaves the alpha side as in the first row.
    const struct {
        ColorTexture* texture;
        uint32_t colorOp, colorArg1, alphaOp, alphaArg1;
    } cases[] = {
        {nullptr, 1, 0, 1, 0},
        {withAlpha, 2, 2, 2, 2},
        {withoutAlpha, 2, 2, 1, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        BasicMaterial* material = LoadedBasic(("fixed" + std::to_string(n++)).c_str(), false);
        ASSERT_TRUE(material->isReady());
        if (c.texture)
            Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(c.texture)), material, "Texture", 0);
        ASSERT_TRUE(material->SetMaterial(nullptr));
        EXPECT_EQ(fixed->StageStates[0][FF::COLOR_OP], c.colorOp) << n;
        EXPECT_EQ(fixed->StageStates[0][FF::COLOR_ARG1], c.colorArg1) << n;
        EXPECT_EQ(fixed->StageStates[0][FF::COLOR_ARG2], 0u) << n;
        EXPECT_EQ(fixed->StageStates[0][FF::ALPHA_OP], c.alphaOp) << n;
        EXPECT_EQ(fixed->StageStates[0][FF::ALPHA_ARG1], c.alphaArg1) << n;
    }
}

TEST_F(MaterialRecording, TheFixedFunctionPathSetsFogAndTheTextureTransform)
{
    // Model 1 still takes the fixed-function path, so fog and UV changes have to arrive as device
    // state and not as shader constants.
    caps->ShaderModel = 1;
    BasicMaterial* material = LoadedBasic("fixedFog", false);
    const struct {
        // Fog needs both switches, the material's and the renderer's. Either one alone leaves it
        // off.
        bool fog, rendererFog, expected;
    } fogCases[] = {{false, true, false}, {true, false, false}, {true, true, true}};
    for (const auto& c : fogCases) {
        material->Fog = c.fog;
        Scriptable::SetAttributeValue(SValue(c.rendererFog), renderer, "FogEnabled", 0);
        fixed->ClearDirty(RendererFixedFunction::PART_FOG);
        const bool before = fixed->FogEnabled;
        ASSERT_TRUE(material->SetMaterial(nullptr));
        EXPECT_EQ(fixed->FogEnabled, c.expected);
        // The mark must be up exactly when the pass changed the value. In the last row fog goes
        // from off to on, so FogDirty is set; the row before leaves it off and sets nothing.
        EXPECT_EQ(fixed->FogDirty, before != c.expected);
    }
    ASSERT_TRUE(material->SetMaterial(nullptr));
    // With the default offset and scale there is nothing to transform, so the texture matrix is
    // switched off.
    EXPECT_EQ(renderer->TextureMatrixOn[0], 0);
    Scriptable::SetAttributeValue(SValue(Vector2{0.5f, 0.25f}), material, "UVOffset", 0);
    Scriptable::SetAttributeValue(SValue(Vector2{2.0f, 4.0f}), material, "UVScale", 0);
    ASSERT_TRUE(material->SetMaterial(nullptr));
    ASSERT_EQ(renderer->TextureMatrixOn[0], 1);
    // (u, v, 1) through the matrix: ((u + 0.5) * 2, (v + 0.25) * 4).
    const Matrix4& m = renderer->TextureMatrix[0];
    // The third row of the matrix holds offset times scale. For u the sum is 0.25 * 2 + 1 = 1.5,
    // the same as (0.25 + 0.5) * 2; for v it is 0.5 * 4 + 1 = 3, the same as (0.5 + 0.25) * 4.
    const float u = 0.25f, v = 0.5f;
    EXPECT_FLOAT_EQ(u * m.m[0][0] + v * m.m[1][0] + m.m[2][0], (u + 0.5f) * 2.0f);
    EXPECT_FLOAT_EQ(u * m.m[0][1] + v * m.m[1][1] + m.m[2][1], (v + 0.25f) * 4.0f);
}

TEST_F(MaterialRecording, PrecompileCountsTheAcceptedRequests)
{
    BasicMaterial* material = LoadedBasic("precompile");
    // 3 variant words x 4 profiles x 5 formats, times 2 vertex and 16 pixel masks.
    EXPECT_EQ(material->Precompile(), 60 * 2 + 60 * 16);
    EXPECT_EQ(vertex->requests, 120);
    EXPECT_EQ(pixel->requests, 960);
    // From now on the pixel shader refuses. Its 960 requests drop out of the result and the 120
    // accepted vertex requests remain.
    pixel->acceptRequests = false;
    EXPECT_EQ(material->Precompile(), 120);
}

TEST_F(MaterialRecording, PrecompileWithoutItsShadersRequestsNothing)
{
    MaterialTestShader* only = MakeShader("internal/basicVS");
    BasicMaterial* material = LoadedBasic("precompileMissing", false);
    EXPECT_EQ(material->Precompile(), 0);
    // The vertex shader is present but gets no request either: Precompile checks for both shaders
    // before it starts, so no half set is compiled.
    EXPECT_EQ(only->requests, 0);
}

TEST_F(MaterialRecording, AMaterialInstanceDrawsThroughItsMaterialWithItself)
{
    // The key "Material" leads to the recorder, which stands in for the plain material class.
    auto* material = dynamic_cast<MaterialTestRecorder*>(materials->GetOrCreate("Material", "recorder"));
    ASSERT_NE(material, nullptr);
    auto* instance = dynamic_cast<MaterialInstance*>(material->CreateInstance());
    ASSERT_NE(instance, nullptr);
    EXPECT_FLOAT_EQ(Scriptable::GetAttributeValue(instance, "Alpha", 0).ToFloat(), 1.0f);
    MaterialTestRenderable renderable;
    // The instance passes itself to its material's Render along with the renderable and the index,
    // and the three checks below follow each of them.
    instance->Render(&renderable, 5);
    EXPECT_EQ(material->seenInstance, instance);
    EXPECT_EQ(renderable.parts, std::vector<int32_t>{5});
    instance->Delete();
}

// Two-step loading: on a loader thread onLoad cannot make the buffer, so it leaves a notification
// for the main thread and answers false. Once the main thread has prepared the material, a second
// onLoad finishes the load.
TEST_F(MaterialRecording, AMaterialLoadedOnAnotherThreadPreparesOnTheMainThread)
{
    MakeShader("internal/basicVS");
    MakeShader("internal/basicPS");
    auto* material = dynamic_cast<BasicMaterial*>(materials->GetOrCreate("BasicMaterial", "threaded"));
    ASSERT_NE(material, nullptr);
    // As the loader marks the material it loads.
    material->ExchangeLoadingState(LS_LOADING);
    // Starts as true so that the false seen later can only have come from onLoad.
    bool answer = true;
    std::thread loader([&] { answer = material->onLoad(); });
    // Joining before reading makes the worker's write to `answer` visible here and ends its use of
    // the captured references.
    loader.join();
    EXPECT_FALSE(answer);
    EXPECT_EQ(material->GetConstantBuffer(), nullptr);
    // The main thread's part: the buffer is made while the queued notification is processed, not
    // at the next onLoad.
    renderer->ProcessNotifications(true);
    ASSERT_NE(material->GetConstantBuffer(), nullptr);
    std::thread again([&] { answer = material->onLoad(); });
    again.join();
    EXPECT_TRUE(answer);
    EXPECT_EQ(material->GetLoadingState(), LS_LOADED);
}

// The loader puts a load whose onLoad answered false back into its queue: a notification that
// finds the load queued still prepares, one that finds it given up prepares nothing.
TEST_F(MaterialRecording, TheMainThreadPreparesALoadWaitingInTheQueueButNotOneGivenUp)
{
    // The shaders are made on the test's thread beforehand, so the loader thread only has to load
    // the material.
    MakeShader("internal/basicVS");
    MakeShader("internal/basicPS");
    struct Case {
        const char* name;
        int32_t stateAtNotify;
        bool prepared;
    };
    // Queued and running both count as a load still wanted. LS_NONE means it was dropped, and a
    // buffer made then would belong to a material that nobody finishes loading.
    const Case cases[] = {
        {"queued", LS_QUEUED, true},
        {"running", LS_LOADING, true},
        {"given up", LS_NONE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* material = dynamic_cast<BasicMaterial*>(materials->GetOrCreate("BasicMaterial", c.name));
        ASSERT_NE(material, nullptr);
        material->ExchangeLoadingState(LS_LOADING);
        bool answer = true;
        std::thread loader([&] { answer = material->onLoad(); });
        loader.join();
        EXPECT_FALSE(answer);
        // The state changes between the worker's answer and the notification, which is the gap in
        // which the loader can put the load back or drop it.
        material->ExchangeLoadingState(c.stateAtNotify);
        renderer->ProcessNotifications(true);
        EXPECT_EQ(material->GetConstantBuffer() != nullptr, c.prepared);
        if (!c.prepared)
            continue;
        // Back to loading, as when the queue takes the material out again, so that the second
        // onLoad runs in the state it expects.
        material->ExchangeLoadingState(LS_LOADING);
        std::thread again([&] { answer = material->onLoad(); });
        again.join();
        EXPECT_TRUE(answer) << "the load ends at its next run";
        EXPECT_EQ(material->GetLoadingState(), LS_LOADED);
    }
}

// A load given up after the main thread prepared it never loads, so no unload runs: the material's
// deletion gives back what the preparation made; a preparation still queued at deletion (a quit)
// holds no reference past it.
TEST_F(MaterialRecording, APreparationForALoadThatNeverFinishedEndsWithTheMaterial)
{
    MakeShader("internal/basicVS");
    MakeShader("internal/basicPS");
    // Two moments for the deletion: after the main thread has prepared the material, and while the
    // notification is still waiting in the queue.
    for (const bool ran : {true, false}) {
        SCOPED_TRACE(ran ? "prepared" : "still queued");
        TestSupport::LogCapture log;
        auto* material = new BasicMaterial();
        material->ExchangeLoadingState(LS_LOADING);
        bool answer = true;
        std::thread loader([&] { answer = material->onLoad(); });
        loader.join();
        EXPECT_FALSE(answer);
        // Counted while the notification is queued, so the number includes the reference that the
        // queue entry holds.
        const int32_t held = material->GetRefCount();
        if (ran) {
            renderer->ProcessNotifications(true);
            ASSERT_NE(material->GetConstantBuffer(), nullptr);
        }
        material->ExchangeLoadingState(LS_NONE);  // given up
        material->onDelete();
        EXPECT_EQ(material->GetConstantBuffer(), nullptr);
        // Holds in both rounds: in the first the entry was processed, in the second onDelete has
        // to take it out. An entry left behind would point at a deleted material.
        EXPECT_EQ(renderer->Notifications().Size(), 0u);
        // One reference fewer in either round, given back by the processing in the first and by
        // onDelete in the second.
        EXPECT_EQ(material->GetRefCount(), held - 1) << "the queued entry's reference given back";
        delete material;
        // The destructor stays silent because onDelete already released the buffer, unlike in the
        // test above that deletes a material without it.
        EXPECT_FALSE(log.Contains("m_cb is still valid"));
    }
}

namespace {

class ShaderParticleRecording : public MaterialRecording {
protected:
    DX9::ShaderParticleDX* LoadedParticle(const char* name)
    {
        auto* particle = dynamic_cast<DX9::ShaderParticleDX*>(
            ParticleManager::Instance()->GetOrCreate("ShaderParticle", name));
        EXPECT_NE(particle, nullptr);
        if (particle) {
            EXPECT_TRUE(particle->onLoad());
        }
        // The shaders are looked up and not created here: the particle's own onLoad brings them
        // into being, so the lookup has to follow the load.
        particleVertex = dynamic_cast<MaterialTestShader*>(shaders->FindResource("internal/ShaderParticleDX/VS"));
        particlePixel = dynamic_cast<MaterialTestShader*>(shaders->FindResource("internal/ShaderParticleDX/PS"));
        return particle;
    }
    DX9::ShaderParticleInstanceDX* NewInstance(DX9::ShaderParticleDX* particle)
    {
        auto* instance = dynamic_cast<DX9::ShaderParticleInstanceDX*>(particle->CreateInstance());
        EXPECT_NE(instance, nullptr);
        if (instance)
            instances.push_back(instance);
        return instance;
    }
    // The uploaded block's register r, component c.
    static float Register(DX9::ShaderParticleDX* particle, int r, int c)
    {
        // The block starts at register 20 with four floats to a register. Register 23, component
        // 3, is float (23 - 20) * 4 + 3 = 15, the place of the instance's time.
        return particle->GetConstantBuffer()->GetData()[(r - 20) * 4 + c];
    }
    void TearDown() override
    {
        // Instances go before the base class tears the engine down, while the particle they came
        // from still exists.
        for (auto* instance : instances)
            instance->Delete();
        // The time source is static and outlives the test, so a lambda left in place would feed
        // its steps to the next one.
        Resource::SetFrameTimeSource(nullptr);
        MaterialRecording::TearDown();
    }

    MaterialTestShader* particleVertex = nullptr;
    MaterialTestShader* particlePixel = nullptr;
    std::vector<DX9::ShaderParticleInstanceDX*> instances;
};

} // namespace

TEST_F(ShaderParticleRecording, TheConstantBlockHoldsTheSettingsRegisterByRegister)
{
    DX9::ShaderParticleDX* particle = LoadedParticle("block");
    ASSERT_NE(particle, nullptr);
    ASSERT_NE(particle->GetConstantBuffer(), nullptr);
    // 192 bytes are twelve registers of sixteen bytes; the comparison below covers the first ten.
    EXPECT_EQ(particle->GetConstantBuffer()->GetByteSize(), 192u);
    particle->UVOffset = {1, 2};
    particle->UVScale = {3, 4};
    particle->Speed = {5, 6, 7};
    // The values count up in the order of the block, so each float holds its index plus one. 99
    // breaks the sequence on purpose: the second lifetime component must not appear anywhere in
    // the ten registers.
    particle->LifeTime = {8, 99};
    particle->Acceleration = {9, 10, 11};
    particle->RotSpeed = 12;
    particle->CreationRange = {13, 14, 15};
    particle->StartColor = {17, 18, 19, 20};
    particle->EndColor = {21, 22, 23, 24};
    particle->ColorRandom = {25, 26, 27, 28};
    particle->SpeedRandom = {29, 30, 31};
    // The two sizes are not neighbours in the block. The first fills the fourth component of
    // register 27 and the second that of register 28, behind the two random vectors.
    particle->Size = {32, 36};
    particle->AccelerationRandom = {33, 34, 35};
    particle->RotSpeedRand = 37;
    DX9::ShaderParticleInstanceDX* instance = NewInstance(particle);
    instance->Time = 16;
    // The block is filled and uploaded during Render, which is why plain field writes are enough
    // before it.
    particle->Render(instance);
    const float expected[10][4] = {{1, 2, 3, 4},     {5, 6, 7, 8},     {9, 10, 11, 12},  {13, 14, 15, 16},
                                   {17, 18, 19, 20}, {21, 22, 23, 24}, {25, 26, 27, 28}, {29, 30, 31, 32},
                                   {33, 34, 35, 36}, {37, 0, 0, 0}};
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(Register(particle, 20 + r, c), expected[r][c]) << "register " << 20 + r << " component " << c;
}

TEST_F(ShaderParticleRecording, StatesKeysAndTheDrawFollowTheSettings)
{
    DX9::ShaderParticleDX* particle = LoadedParticle("draw");
    ASSERT_NE(particle, nullptr);
    ASSERT_NE(particleVertex, nullptr);
    ASSERT_NE(particlePixel, nullptr);
    DX9::ShaderParticleInstanceDX* instance = NewInstance(particle);
    TestSupport::LogCapture log;
    // A particle is a quad of two triangles, so 16 particles give 32 primitives. One draw is
    // limited to kIndexQuads particles: 20000 is cut to that, and 8192 sits on the limit and
    // passes whole.
    const struct {
        int32_t count;
        bool alphaTest, billboardY, zWrite;
        uint32_t blend;
        int32_t alphaFunc;
        std::size_t draws;
        uint32_t primitives;
    } cases[] = {
        {16, false, false, false, 0, 8, 1, 32},
        {16, true, true, true, 1, 5, 1, 32},
        {0, false, false, false, 0, 8, 0, 0},
        {20000, false, false, false, 0, 8, 1, 2 * ParticleManager::kIndexQuads},
        {8192, false, false, false, 0, 8, 1, 2 * 8192},
    };
    for (const auto& c : cases) {
        Scriptable::SetAttributeValue(SValue(c.count), particle, "NumParticles", 0);
        particle->AlphaTest = c.alphaTest;
        particle->BillboardY = c.billboardY;
        particle->ZWrite = c.zWrite;
        particle->BlendMode = c.blend;
        // The recording is shared and keeps growing, so it is emptied for each row and draws[0]
        // belongs to this Render.
        TestSupport::g_recording->draws.clear();
        particle->Render(instance);
        EXPECT_EQ(renderer->AlphaFunc, c.alphaFunc) << c.count;
        EXPECT_EQ(renderer->BlendMode, int32_t(c.blend)) << c.count;
        EXPECT_EQ(renderer->DepthWrite, c.zWrite) << c.count;
        EXPECT_EQ(renderer->VertexFormat, 11) << c.count;
        // Bit 0 of the vertex key is the Y billboard. The row with no particles expects 0 after a
        // row that bound 1, so states and shaders are set even when nothing is drawn.
        EXPECT_EQ(particleVertex->binds.back().features, c.billboardY ? 1u : 0u) << c.count;
        EXPECT_EQ(particleVertex->boundNames, kParticleVertexNames);
        EXPECT_EQ(particlePixel->boundNames, kParticlePixelNames);
        ASSERT_EQ(TestSupport::g_recording->draws.size(), c.draws) << c.count;
        if (c.draws) {
            EXPECT_EQ(TestSupport::g_recording->draws[0].primitives, c.primitives) << c.count;
        }
    }
    // One warning for the system, however often it draws.
    particle->Render(instance);
    EXPECT_EQ(log.CountContaining("Warning"), 1);
    // Written through the attribute because the setter does the clamping: negative counts become 0
    // and large ones stop at 131072, the number of quads in the manager's quad buffer (524288
    // vertices / 4).
    Scriptable::SetAttributeValue(SValue(int32_t(-4)), particle, "NumParticles", 0);
    EXPECT_EQ(particle->NumParticles, 0);
    Scriptable::SetAttributeValue(SValue(int32_t(200000)), particle, "NumParticles", 0);
    EXPECT_EQ(particle->NumParticles, 131072);
}

TEST_F(ShaderParticleRecording, ATextureNotYetReadyDrawsTheUntexturedVariant)
{
    DX9::ShaderParticleDX* particle = LoadedParticle("textured");
    ASSERT_NE(particle, nullptr);
    DX9::ShaderParticleInstanceDX* instance = NewInstance(particle);
    auto* texture = dynamic_cast<ColorTexture*>(TextureManager::Instance()->GetOrCreate("ColorTexture", "later"));
    ASSERT_NE(texture, nullptr);
    // The texture is assigned before it is loaded. The particle has to ask for its readiness at
    // each draw, or the second Render would still pick the variant without a texture.
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(texture)), particle, "Texture", 0);
    particle->Render(instance);
    EXPECT_EQ(particlePixel->binds.back().features, 0u);
    ASSERT_TRUE(texture->onLoad());
    renderer->ProcessNotifications(true);
    particle->Render(instance);
    EXPECT_EQ(particlePixel->binds.back().features, 1u);
    // The key and the slot change together: the variant that reads a texture is used once there is
    // one to bind.
    EXPECT_EQ(renderer->GetTexture(0), texture);
}

TEST_F(ShaderParticleRecording, AnAttachmentPlacesTheInstanceWithoutSteppingItsTime)
{
    // An attachment is no frame (a scene load attaches on a loader thread): the instance takes its
    // entity's matrix there, and its time runs from the first frame on.
    DX9::ShaderParticleDX* particle = LoadedParticle("attached");
    ASSERT_NE(particle, nullptr);
    DX9::ShaderParticleInstanceDX* instance = NewInstance(particle);
    // Each frame is said to last half a second, which makes the instance's time a plain count of
    // its updates.
    Resource::SetFrameTimeSource([] { return 0.5; });
    auto* entity = new Entity();
    // Element [3][1] is the vertical part of the translation, so a 2 there shows that the instance
    // took this matrix and not the identity.
    entity->m_worldMatrix.m[3][1] = 2.0f;
    instance->SetOwnerFields(entity, nullptr, 0);
    instance->onAttach(entity);
    Matrix4 world;
    instance->GetWorldMatrix(world);
    EXPECT_FLOAT_EQ(world.m[3][1], 2.0f);
    // Still zero although the time source already answers 0.5: the attachment reads the matrix and
    // does not advance the clock.
    EXPECT_FLOAT_EQ(instance->Time, 0.0f);
    instance->Update();
    EXPECT_FLOAT_EQ(instance->Time, 0.5f);
    instance->onDetach(entity);
    // The owner is cleared before the entity is deleted, because the instance lives on until
    // TearDown and would otherwise keep a pointer to it.
    instance->SetOwnerFields(nullptr, nullptr, 0);
    entity->Delete();
}

TEST_F(ShaderParticleRecording, InstancesStartedHalfASecondApartDifferByHalfASecond)
{
    DX9::ShaderParticleDX* particle = LoadedParticle("phase");
    ASSERT_NE(particle, nullptr);
    // Set before the instances are made: an instance takes the mask from its particle when it is
    // created, which the last check reads back.
    particle->RenderMask = 6;
    DX9::ShaderParticleInstanceDX* early = NewInstance(particle);
    Resource::SetFrameTimeSource([] { return 0.5; });
    // The one update that `late` does not get. Afterwards `early` has four steps of 0.5, which is
    // 2.0, and `late` has three, which is 1.5.
    early->Update();
    DX9::ShaderParticleInstanceDX* late = NewInstance(particle);
    for (int frame = 0; frame < 3; ++frame) {
        early->Update();
        late->Update();
    }
    particle->Render(early);
    // Read before the second Render because both instances write into the particle's one buffer;
    // the next draw overwrites this time.
    const float earlyTime = Register(particle, 23, 3);
    particle->Render(late);
    const float lateTime = Register(particle, 23, 3);
    EXPECT_FLOAT_EQ(earlyTime, 2.0f);
    EXPECT_FLOAT_EQ(earlyTime - lateTime, 0.5f);
    EXPECT_EQ(late->RenderMask, 6u);
}

TEST_F(ShaderParticleRecording, MissingShadersOrBufferLogTheirLinesAndDrawNothing)
{
    TestSupport::LogCapture log;
    auto* particle =
        dynamic_cast<DX9::ShaderParticleDX*>(ParticleManager::Instance()->GetOrCreate("ShaderParticle", "bare"));
    ASSERT_NE(particle, nullptr);
    // Given a count above zero so that the missing draws are due to the missing parts and not to
    // an empty system.
    particle->NumParticles = 4;
    DX9::ShaderParticleInstanceDX* instance = NewInstance(particle);
    TestSupport::g_recording->draws.clear();
    // Not loaded yet, so the shaders are missing, and this is reported before the buffer is looked
    // at.
    particle->Render(instance);
    EXPECT_TRUE(log.Contains("Tessaly::DX9::ShaderParticleDX::Render(130)->ERROR: Vertex Shader is NULL"));
    ASSERT_TRUE(particle->onLoad());
    // Loading and unloading leaves the shaders in place but takes the buffer away, so the second
    // Render gets one check further than the first.
    particle->onUnload();
    particle->Render(instance);
    EXPECT_TRUE(log.Contains("Tessaly::DX9::ShaderParticleDX::Render(136)->ERROR: Constant buffer is NULL"));
    EXPECT_TRUE(TestSupport::g_recording->draws.empty());
}

// The box has to allow for the worst case of each random range: speed and acceleration are widened
// by their random part, run for the whole lifetime, and padded with the larger of the two sizes.
TEST_F(ShaderParticleRecording, TheBoxHoldsEveryPlaceAParticleReachesInItsLife)
{
    DX9::ShaderParticleDX* particle = LoadedParticle("box");
    ASSERT_NE(particle, nullptr);
    particle->CreationRange = {1, 0, 0};
    // A negative speed shows that its size counts and not its sign: 2 + 1 gives the 3 used for y.
    particle->Speed = {0, -2, 0};
    particle->SpeedRandom = {0, 1, 0};
    particle->Acceleration = {0, 0, 4};
    particle->AccelerationRandom = {0, 0, 2};
    particle->LifeTime = {2, 0};
    particle->Size = {0.5f, 1.5f};
    Vector3 min, max;
    particle->GetBoundingBox(min, max);
    // x: 1 + 1.5; y: 3 x 2 + 1.5; z: 0.5 x 6 x 4 + 1.5.
    EXPECT_FLOAT_EQ(max.x, 2.5f);
    EXPECT_FLOAT_EQ(max.y, 7.5f);
    EXPECT_FLOAT_EQ(max.z, 13.5f);
    // The box reaches equally far to both sides, so the lower bound mirrors the upper one although
    // the speed points down.
    EXPECT_FLOAT_EQ(min.y, -7.5f);
}

TEST_F(ShaderParticleRecording, TheManagerMakesTheSharedBuffers)
{
    ParticleManager* manager = ParticleManager::Instance();
    ASSERT_NE(manager->GetIndexBuffer(), nullptr);
    ASSERT_NE(manager->GetQuadBuffer(), nullptr);
    ASSERT_NE(manager->GetDynamicBuffer(), nullptr);
    // Six indices for each of 8192 quads make 49152, and the dynamic buffer has four vertices for
    // each of them, 32768.
    EXPECT_EQ(manager->GetIndexBuffer()->GetCount(), 49152u);
    EXPECT_EQ(manager->GetDynamicBuffer()->GetCount(), 32768u);
    EXPECT_EQ(manager->GetDynamicBuffer()->GetVertexFormat(), 4u);
    // Four vertices for each of 131072 particles, the largest count NumParticles accepts.
    EXPECT_EQ(manager->GetQuadBuffer()->GetCount(), 524288u);
    EXPECT_EQ(manager->GetQuadBuffer()->GetVertexFormat(), 11u);
    // The buffers reach the device through notifications, so the handles are looked up only after
    // these have run.
    renderer->ProcessNotifications(true);
    const auto& buffers = TestSupport::g_recording->buffers;
    auto indices = buffers.find(manager->GetIndexBuffer()->GetDeviceHandle());
    auto quads = buffers.find(manager->GetQuadBuffer()->GetDeviceHandle());
    ASSERT_NE(indices, buffers.end());
    ASSERT_NE(quads, buffers.end());
    // Quad 8191 of the indices, the last.
    uint32_t last[6];
    std::memcpy(last, indices->second.bytes.data() + (49152 - 6) * 4, sizeof(last));
    // The first vertex of the last quad is 8191 * 4 = 32764. The order is first + 1, first, first
    // + 2 and then first + 1, first + 2, first + 3, so the two triangles share an edge.
    const uint32_t expectedLast[6] = {32765, 32764, 32766, 32765, 32766, 32767};
    EXPECT_EQ(std::memcmp(last, expectedLast, sizeof(last)), 0);
    // Quad 7 of the vertices: one word, the four corners.
    struct Vertex {
        uint32_t word;
        float u, v;
    } quad[4];
    // Skips seven quads of four vertices with twelve bytes each, one word and two floats, which is
    // 336 bytes.
    std::memcpy(quad, quads->second.bytes.data() + 7 * 4 * 12, sizeof(quad));
    const float corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
        // Only equality is demanded: the four corners of a particle must share one word, whatever
        // its value is, or they would not move together.
        EXPECT_EQ(quad[i].word, quad[0].word) << i;
        EXPECT_EQ(quad[i].u, corners[i][0]) << i;
        EXPECT_EQ(quad[i].v, corners[i][1]) << i;
    }
}

TEST_F(MaterialRecording, ClassCastAnswersTextureInstancesOnly)
{
    ColorTexture* texture = ReadyTexture("cast");
    ResourceInstance* instance = texture->CreateInstance();
    ASSERT_NE(instance, nullptr);
    // A matching instance comes back as the same pointer. The texture itself, an instance of
    // another kind of resource and null all give null.
    EXPECT_EQ(ClassCast(instance), instance);
    EXPECT_EQ(ClassCast(texture), nullptr);
    BasicMaterial* material = LoadedBasic("notATexture");
    ResourceInstance* materialInstance = material->CreateInstance();
    EXPECT_EQ(ClassCast(materialInstance), nullptr);
    EXPECT_EQ(ClassCast(nullptr), nullptr);
    instance->Delete();
    materialInstance->Delete();
}

namespace {

// The light manager's query answers the records the test lists.
class BlinnTestLights : public LightManager {
    TESSALY_CLASS_AS(BlinnTestLights, "LightManager")

public:
    // The renderable is ignored, so each query returns the full list in the order in which the
    // test added it.
    std::size_t QueryLights(const IRenderable*) override
    {
        ++queries;
        m_result.clear();
        for (const LightRecord& record : records)
            m_result.push_back(&record);
        return m_result.size();
    }
    // A record of type `type` whose vectors carry its index, so that a slot shows which it holds.
    void Add(int32_t type)
    {
        // Numbers start at 1, so a slot holding zero is an empty one. The third record has
        // position x 3, direction y 3, colour z 3 and range 30.
        const float n = float(records.size() + 1);
        LightRecord record{};
        record.position = {n, 0.0f, 0.0f};
        record.direction = {0.0f, n, 0.0f};
        record.color = {0.0f, 0.0f, n};
        record.range = 10.0f * n;
        record.type = type;
        records.push_back(record);
    }
    std::vector<LightRecord> records;
    int queries = 0;
};

class BlinnRecording : public MaterialRecording {
protected:
    void SetUp() override
    {
        MaterialRecording::SetUp();
        // The cast succeeds only if the double was registered in place of the real light manager,
        // which the registration function of the derived fixture sees to.
        lights = dynamic_cast<BlinnTestLights*>(LightManager::Instance());
        ASSERT_NE(lights, nullptr);
        lights->Ambient = {0.1f, 0.2f, 0.3f};
        for (const char* name : {"internal/blinnVS", "internal/blinnPS"})
            if (Resource* shader = shaders->FindResource(name))
                shaders->RemoveResource(shader->GetSerial());
        shaders->Update();
        // The inherited pointers now name the Blinn shaders, so the key helpers below speak about
        // these and not about the basic ones.
        vertex = MakeShader("internal/blinnVS");
        pixel = MakeShader("internal/blinnPS");
    }
    BlinnMaterial* LoadedBlinn(const char* name)
    {
        auto* material = dynamic_cast<BlinnMaterial*>(materials->GetOrCreate("BlinnMaterial", name));
        EXPECT_NE(material, nullptr);
        if (material) {
            EXPECT_TRUE(material->onLoad());
        }
        return material;
    }
    // One draw from clean constants: the device's registers hold only what this draw sent.
    void Draw(BlinnMaterial* material, uint8_t colorWrite = 1)
    {
        // The cache is emptied because the recorded registers are zeroed below. A value the
        // renderer believed to be already set would not be sent again and would read as zero.
        renderer->ResetStateCache(true);
        renderer->SetColorWrite(colorWrite);
        for (auto& stage : TestSupport::g_recording->constants)
            std::fill(stage.begin(), stage.end(), uint8_t(0));
        // Emptied so that a draw which binds nothing can be told from one that repeats the
        // previous key.
        vertex->binds.clear();
        pixel->binds.clear();
        material->Render(nullptr, &renderable, 0);
    }
    const float* Register(uint32_t stage, uint32_t n) const
    {
        // A register is sixteen bytes, four floats. Stage 0 is the vertex shader and stage 1 the
        // pixel shader.
        return reinterpret_cast<const float*>(TestSupport::g_recording->constants[stage].data() + n * 16);
    }
    int32_t Integer(uint32_t stage, uint32_t n) const
    {
        int32_t value = 0;
        const uint8_t* integers = TestSupport::g_recording->constants[stage].data() +
                                  platform::gpu::kIntegerRegisterOffset;
        // Integer registers lie behind the float ones in the same recording, also sixteen bytes
        // apart, and only the first component is read.
        std::memcpy(&value, integers + n * 16, sizeof(value));
        return value;
    }
    // All bits set stands for no bind at all, since 0 is a valid key.
    uint64_t VertexKey() const { return vertex->binds.empty() ? ~uint64_t(0) : vertex->binds.back().features; }
    uint64_t PixelKey() const { return pixel->binds.empty() ? ~uint64_t(0) : pixel->binds.back().features; }

    BlinnTestLights* lights = nullptr;
    MaterialTestRenderable renderable;
};

void WithBlinnClasses(PluginNode* root)
{
    WithMaterialClasses(root);
    // Needs the node that WithMaterialClasses has just registered, so the order of these calls
    // matters.
    RegisterPlugin<BlinnMaterial>(Plugins::FindRegistered("MaterialManager"));
    RegisterPlugin<BlinnTestLights>(root);
}

uint64_t Bits(std::initializer_list<uint32_t> bits)
{
    uint64_t mask = 0;
    // The shift is done in 64 bits, and the result is a plain sum of powers: Bits({0, 3, 6, 9}) is
    // 1 + 8 + 64 + 512 = 585.
    for (uint32_t bit : bits)
        mask |= uint64_t(1) << bit;
    return mask;
}

} // namespace

TEST(BlinnKeys, TheRealClassesHoldTheirKeys)
{
    EXPECT_STREQ(BlinnMaterial::StaticTypeKey(), "BlinnMaterial");
    // The type name differs from the key above, so neither can be used in place of the other.
    EXPECT_STREQ(BlinnMaterial().GetTypeName(), "BlinnMaterialBase");
    EXPECT_STREQ(LightManager::StaticTypeKey(), "LightManager");
    EXPECT_STREQ(Tessaly::Light::StaticTypeKey(), "Light");
    EXPECT_STREQ(LightInstance::StaticTypeKey(), "LightInstance");
}

class BlinnPacking : public BlinnRecording {
protected:
    void SetUp() override
    {
        // Must precede the base SetUp, which boots the engine and falls back to the plain material
        // classes when this is still null.
        registerFirst = &WithBlinnClasses;
        BlinnRecording::SetUp();
    }
};

TEST_F(BlinnPacking, MainAndSmallLightsArePackedByTypeAndCount)
{
    // Main slot j sets bit 3 * j + type. Type 3 goes to the eight small places, and so does a type
    // 1 light once the four main slots are full, while types 0 and 2 are then dropped. A type 3
    // light beyond the eighth moves to a main slot as type 1: in the sixth row light 10 takes slot
    // 1 and sets bit 3 + 1 = 4, lights 11 and 12 fill the rest, and 13 and 14 find no place.
    const struct {
        std::vector<int32_t> types;
        uint64_t lightBits;
        std::vector<int> mainSlots;  // which listed light (1-based) each main slot holds
        std::vector<int> smallSlots;
    } cases[] = {
        {{0, 0, 0, 0, 0}, Bits({0, 3, 6, 9}), {1, 2, 3, 4}, {}},
        {{3, 3, 2}, Bits({2}), {3}, {1, 2}},
        {{3, 3, 3, 3, 3, 3, 3, 3, 3}, Bits({1}), {9}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {{1, 1, 1, 1, 1, 2}, Bits({1, 4, 7, 10}), {1, 2, 3, 4}, {5}},
        {{2, 2, 2, 2, 2}, Bits({2, 5, 8, 11}), {1, 2, 3, 4}, {}},
        {{0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 1, 1, 1, 1}, Bits({0, 4, 7, 10}), {1, 10, 11, 12}, {2, 3, 4, 5, 6, 7, 8, 9}},
        {{}, 0, {}, {}},
    };
    caps->ShaderModel = 3;
    shaders->Quality = 2;
    int n = 0;
    for (const auto& c : cases) {
        lights->records.clear();
        for (int32_t type : c.types)
            lights->Add(type);
        BlinnMaterial* material = LoadedBlinn(("pack" + std::to_string(n++)).c_str());
        // Fog is switched off so that the keys consist of light bits alone.
        material->Fog = false;
        Draw(material);
        EXPECT_EQ(VertexKey(), c.lightBits) << n;
        EXPECT_EQ(PixelKey(), c.lightBits) << n;
        // Pixel shader at model 3: ambient, main records from c61, small lights from c74, count in i0.
        EXPECT_EQ(Register(1, 60)[0], 0.1f) << n;
        EXPECT_EQ(Register(1, 60)[2], 0.3f) << n;
        // With no lights the vertex stage gets no ambient, whereas the pixel stage above receives
        // it in all rows.
        EXPECT_EQ(Register(0, 60)[0], c.mainSlots.empty() ? 0.0f : 0.1f) << n;
        for (std::size_t j = 0; j < 4; ++j) {
            const float expected = j < c.mainSlots.size() ? float(c.mainSlots[j]) : 0.0f;
            // A main record takes three registers, so slot j starts at 61 + 3 * j: position first,
            // then direction, then a register whose fourth component is the range. Four slots end
            // at register 72.
            EXPECT_EQ(Register(1, 61 + 3 * uint32_t(j))[0], expected) << n << " main " << j;
            EXPECT_EQ(Register(1, 62 + 3 * uint32_t(j))[1], expected) << n << " main " << j;
            EXPECT_EQ(Register(1, 63 + 3 * uint32_t(j))[3], 10.0f * expected) << n << " main " << j;
        }
        // The shader loops over this count, so it has to match the number of small lights packed,
        // including 0.
        EXPECT_EQ(Integer(1, 0), int32_t(c.smallSlots.size())) << n;
        for (std::size_t k = 0; k < 8; ++k) {
            const float expected = k < c.smallSlots.size() ? float(c.smallSlots[k]) : 0.0f;
            // A small record takes two registers, position and then colour with the range in the
            // fourth component. Places past the count must still read zero.
            EXPECT_EQ(Register(1, 74 + 2 * uint32_t(k))[0], expected) << n << " small " << k;
            EXPECT_EQ(Register(1, 75 + 2 * uint32_t(k))[2], expected) << n << " small " << k;
            EXPECT_EQ(Register(1, 75 + 2 * uint32_t(k))[3], 10.0f * expected) << n << " small " << k;
        }
        material->onUnload();
    }
}

TEST_F(BlinnPacking, UploadTargetsFollowTheShaderModelAndQuality)
{
    lights->Add(0);
    lights->Add(3);
    // Model 2 sends everything to the vertex stage. Model 3 sends the main lights to the pixel
    // stage, but the small lights follow only at quality 2; below that they stay with the vertex
    // shader.
    const struct {
        uint8_t model;
        int32_t quality;
        uint32_t lightStage, integerStage;
    } cases[] = {{2, 0, 0, 0}, {2, 2, 0, 0}, {3, 0, 1, 0}, {3, 1, 1, 0}, {3, 2, 1, 1}};
    int n = 0;
    for (const auto& c : cases) {
        caps->ShaderModel = c.model;
        shaders->Quality = c.quality;
        BlinnMaterial* material = LoadedBlinn(("targets" + std::to_string(n++)).c_str());
        Scriptable::SetAttributeValue(SValue(Vector4{0.5f, 0.25f, 0.125f, 1.0f}), material, "Diffuse", 0);
        Scriptable::SetAttributeValue(SValue(Vector2{3.0f, 4.0f}), material, "UVScale", 0);
        material->Fog = false;
        Draw(material);
        // The listed light of type 0 carries a 1 and the one of type 3 a 2, so the value alone
        // tells which of them arrived in a register.
        EXPECT_EQ(Register(c.lightStage, 61)[0], 1.0f) << n;
        EXPECT_EQ(Register(1 - c.lightStage, 61)[0], 0.0f) << n;
        EXPECT_EQ(Register(0, 60)[1], 0.2f) << n;  // the vertex side always has the ambient
        EXPECT_EQ(Integer(c.integerStage, 0), 1) << n;
        EXPECT_EQ(Register(c.integerStage, 74)[0], 2.0f) << n;
        EXPECT_EQ(Register(1 - c.integerStage, 74)[0], 0.0f) << n;
        // The material block: pixel c45-c49 and the UV vector at vertex c49 at model 3, vertex c45-c49
        // at model 2.
        const uint32_t blockStage = c.model == 3 ? 1 : 0;
        EXPECT_EQ(Register(blockStage, 45)[1], 0.25f) << n;
        EXPECT_EQ(Register(blockStage, 49)[3], 4.0f) << n;
        EXPECT_EQ(Register(0, 49)[2], 3.0f) << n;
        EXPECT_EQ(Register(1 - blockStage, 45)[1], 0.0f) << n;
        EXPECT_EQ(VertexKey(), Bits({0})) << n;
        // At model 2 the pixel shader does no main lighting and therefore gets no light bits in
        // its key.
        EXPECT_EQ(PixelKey(), c.model == 3 ? Bits({0}) : 0u) << n;
        material->onUnload();
    }
}

TEST_F(BlinnPacking, WithoutFixedRegistersTheLightsFillTheLightBuffer)
{
    caps->ShaderModel = 3;
    // Without fixed registers the light data goes into a constant buffer of its own instead of
    // being written register by register.
    caps->FixedConstantRegisters = 0;
    TestSupport::LogCapture log;
    lights->Add(1);
    lights->Add(3);
    lights->Add(3);
    BlinnMaterial* material = LoadedBlinn("buffered");
    material->Fog = false;
    Draw(material);
    ShaderConstantBuffer* buffer = material->GetLightBuffer();
    ASSERT_NE(buffer, nullptr);
    // 720 bytes are 45 registers, with float 0 standing for register 60. Register 61 is therefore
    // float 4, and register 74 is float (74 - 60) * 4 = 56.
    ASSERT_EQ(buffer->GetByteSize(), 720u);
    EXPECT_EQ(material->GetConstantBuffer()->GetByteSize(), 80u);
    const auto* block = static_cast<const float*>(buffer->GetData());
    EXPECT_EQ(block[1], 0.2f);
    EXPECT_EQ(block[3], 2.0f);   // the small-light count in the ambient's fourth component
    EXPECT_EQ(block[4], 1.0f);   // main light 0: the point light
    EXPECT_EQ(block[14 * 4], 2.0f);  // the small lights at the place of register 74
    // The second small light, two registers after the first.
    EXPECT_EQ(block[16 * 4], 3.0f);
    EXPECT_EQ(Integer(1, 0), 0);  // no register upload
    EXPECT_EQ(VertexKey(), Bits({1}));
    material->onUnload();
}

TEST_F(BlinnPacking, MasksFollowThePassTheMapsAndTheQuality)
{
    caps->ShaderModel = 3;
    ColorTexture* texture = ReadyTexture("white");
    const uint32_t none = BlinnMaterial::PS_NO_LIGHTING;
    // A depth pass and an unlit material both use the variant without lighting. Depth adds the
    // albedo bit 13 only when the alpha test, bit 20, has to read it. Lowering the quality from 2
    // to 1 removes bit 14 and vertex bit 13, and quality 0 also removes bit 19. Blending shows up
    // only in the colour pass: the first row asks for it and still gets 0.
    const struct {
        const char* what;
        uint8_t colorWrite;
        int32_t quality;
        bool lighting, alphaTest, alphaBlend, withMaps, fog;
        uint64_t vertexKey, pixelKey;
        int32_t blend;
    } cases[] = {
        {"depth pass", 0, 2, true, false, true, true, false, Bits({12}), Bits({none}), 0},
        {"depth pass, alpha test", 0, 2, true, true, false, true, false, Bits({12}), Bits({none, 13, 20}), 0},
        {"lighting off", 1, 2, false, false, true, false, false, Bits({12}), Bits({none}), 1},
        {"maps at quality 2", 1, 2, true, false, false, true, false, Bits({13}),
         Bits({13, 14, 15, 16, 17, 19}), 0},
        {"maps at quality 1", 1, 1, true, false, false, true, false, 0, Bits({13, 15, 16, 17, 19}), 0},
        {"maps at quality 0", 1, 0, true, false, false, true, false, 0, Bits({13, 15, 16, 17}), 0},
        {"fog", 1, 2, true, false, false, false, true, 0, Bits({21, 22}), 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        shaders->Quality = c.quality;
        BlinnMaterial* material = LoadedBlinn(("masks" + std::to_string(n++)).c_str());
        material->Lighting = c.lighting;
        material->AlphaTest = c.alphaTest;
        material->AlphaBlend = c.alphaBlend;
        material->Fog = c.fog;
        material->Parallax = c.withMaps ? 0.5f : 0.0f;
        if (c.withMaps)
            for (const char* map : {"Albedo", "NormalMap", "SpecularMap", "EmissiveMap", "EnvironmentMap"})
                Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(texture)), material, map, 0);
        // Both renderer switches are on in all rows, so the material's own Fog decides whether
        // bits 21 and 22 appear.
        Scriptable::SetAttributeValue(SValue(true), renderer, "FogEnabled", 0);
        Scriptable::SetAttributeValue(SValue(true), renderer, "VerticalFogEnabled", 0);
        Draw(material, c.colorWrite);
        EXPECT_EQ(VertexKey(), c.vertexKey) << c.what;
        EXPECT_EQ(PixelKey(), c.pixelKey) << c.what;
        EXPECT_EQ(renderer->BlendMode, c.blend) << c.what;
        EXPECT_EQ(renderer->GetTexture(0) != nullptr, (c.pixelKey & Bits({13})) != 0) << c.what;
        // Slot 4 is filled in the colour pass alone, even if the depth pass with alpha test binds
        // slot 0.
        EXPECT_EQ(renderer->GetTexture(4) != nullptr, c.withMaps && c.colorWrite == 1) << c.what;
        // The lights are asked for once, and only when a colour pass is lit: a depth pass or an
        // unlit material must not pay for a query.
        EXPECT_EQ(lights->queries, c.colorWrite == 1 && c.lighting ? 1 : 0) << c.what;
        lights->queries = 0;
        // The parts add up over the rows and n is already raised, so this demands one draw per
        // row, depth passes included.
        EXPECT_EQ(renderable.parts.size(), std::size_t(n)) << c.what;
        material->onUnload();
    }
}

TEST_F(BlinnPacking, BelowShaderModelOneTheFixedFunctionLightsComeFromTheQuery)
{
    caps->ShaderModel = 0;
    // Ten lights for eight device slots, with the types cycling from 0 to 3. The first eight in
    // query order are taken as they are, without the split into main and small lights.
    for (int i = 0; i < 10; ++i)
        lights->Add(i % 4);
    BlinnMaterial* material = LoadedBlinn("fixed");
    Scriptable::SetAttributeValue(SValue(Vector4{1.0f, 0.5f, 0.25f, 1.0f}), material, "Diffuse", 0);
    Scriptable::SetAttributeValue(SValue(Vector3{0.5f, 0.5f, 0.5f}), material, "Ambient", 0);
    Draw(material);
    EXPECT_TRUE(fixed->Lighting);
    EXPECT_EQ(fixed->Diffuse.y, 0.5f);
    EXPECT_EQ(fixed->Ambient.x, 0.5f);
    EXPECT_EQ(fixed->Specular.w, 1.0f);
    EXPECT_EQ(fixed->Specular.x, 0.0f);
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(fixed->LightInUse[i], 1) << i;
        EXPECT_EQ(fixed->Lights[i].position.x, float(i + 1)) << i;
        EXPECT_EQ(fixed->Lights[i].type, int32_t(i % 4)) << i;
    }
    EXPECT_EQ(fixed->Lights[2].range, 30.0f);
    // With three lights left, slots 3 to 7 must be switched off, or the device would go on
    // lighting with those of the previous draw.
    lights->records.resize(3);
    Draw(material);
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(fixed->LightInUse[i], i < 3 ? 1 : 0) << i;
    EXPECT_EQ(fixed->LightChanged[7], 1);
    // A depth-only draw turns the lighting off and still draws the part, which makes it the third
    // in the list.
    Draw(material, 0);
    EXPECT_FALSE(fixed->Lighting);
    EXPECT_TRUE(vertex->binds.empty());
    EXPECT_EQ(renderable.parts.size(), 3u);
    material->onUnload();
}

TEST_F(BlinnPacking, ReadinessAndDestructionSayWhatIsMissing)
{
    TestSupport::LogCapture log;
    BlinnMaterial* ready = LoadedBlinn("ready");
    EXPECT_TRUE(ready->isReady());
    ready->onUnload();
    // Removed after the first material was ready, so the next one meets a vertex shader without
    // its partner.
    shaders->RemoveResource(pixel->GetSerial());
    shaders->Update();
    BlinnMaterial* noPixel = LoadedBlinn("noPixel");
    EXPECT_FALSE(noPixel->SetMaterial(nullptr));
    EXPECT_TRUE(log.Contains("Tessaly::BlinnMaterial::isReady(169)->ERROR: Pixel Shader is NULL"));
    noPixel->onUnload();

    auto* held = new BlinnMaterial();
    held->onLoad();
    // The pixel shader is gone by now and the load makes the buffers all the same; missing shaders
    // are reported when the material is used.
    ASSERT_NE(held->GetLightBuffer(), nullptr);
    held->ExchangeLoadingState(LS_NONE);
    delete held;
    // The destructor checks its two buffers separately and reports each with its own line.
    EXPECT_TRUE(log.Contains("Tessaly::BlinnMaterial::~BlinnMaterial(146)->ERROR: m_cb is still valid"));
    EXPECT_TRUE(log.Contains("Tessaly::BlinnMaterial::~BlinnMaterial(153)->ERROR: m_lightCB is still valid"));
}

TEST_F(ShaderParticleRecording, AttachedTheInstanceIsListedForDrawingAndDetachedItLeaves)
{
    DX9::ShaderParticleDX* particle = LoadedParticle("listed");
    ASSERT_NE(particle, nullptr);
    auto* entity = new Entity();
    struct Case {
        // Being attached and being drawn are two things: the scene pointer and the sort key are
        // set in both rows, but the instance enters the render scene only if its entity is in the
        // scene.
        bool entityInScene;
        bool inRenderScene;
    } cases[] = {{false, false}, {true, true}};
    for (const Case& c : cases) {
        DX9::ShaderParticleInstanceDX* instance = NewInstance(particle);
        entity->m_inScene = c.entityInScene;
        instance->onAttach(entity);
        EXPECT_EQ(instance->Scene.load(), renderer->GetMainScene()) << c.entityInScene;
        // The key is the particle's serial, so instances of one particle share it.
        EXPECT_EQ(instance->SortKey, particle->GetSerial()) << c.entityInScene;
        EXPECT_EQ(instance->IsInRenderScene(), c.inRenderScene) << c.entityInScene;
        // Detaching undoes both parts, and the next round can attach a new instance to the same
        // entity.
        instance->onDetach(entity);
        EXPECT_EQ(instance->Scene.load(), nullptr) << c.entityInScene;
        EXPECT_FALSE(instance->IsInRenderScene()) << c.entityInScene;
    }
    // The flag was set by hand and is taken back before the entity is deleted, since the entity
    // was never really placed in a scene.
    entity->m_inScene = false;
    entity->Delete();
}
