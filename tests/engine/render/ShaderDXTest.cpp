// Shaders and the shader manager on the recording device: Quality, sources, source files, the basic
// shaders' binding, variants requested by draws (one compile for two draws, on a job worker; the
// draw dropped until the build ran), compile errors and refusals, and Refresh.
#include "tests/support/LogCapture.h"
#include "RendererFixture.h"
#include "ShaderTestSupport.h"
#include "engine/render/ImmediateRenderer.h"
#include "engine/render/ShaderConstantBuffer.h"
#include "engine/render/ShaderManager.h"
#include "engine/render/VertexFormat.h"
#include "engine/resource/File.h"
#include "engine/runtime/threads/IThreadJob.h"

#include <algorithm>
#include <filesystem>
#include <string>

using namespace Tessaly;
using namespace Tessaly::DX9;
using TestSupport::FindShader;
using TestSupport::Shaders;

namespace {

// Runs shaders and their manager on a recording device and judges them by captured log lines,
// recorded device calls and the stored variant records. The fixture boots the renderer over a
// fresh shader folder. A draw or RequestVariant queues a compile job, the variant stays pending
// until a worker has run it, and WaitForShaderWork is the point after which results may be
// checked. A derived fixture swaps in a job manager that refuses work, to cover the path where no
// job runs.
class ShaderDXTest : public TestSupport::RendererFixture {
protected:
    void SetUp() override
    {
        // Set before Boot, because the plugin registration reads this global to root the file
        // system.
        TestSupport::g_shaderBase = base = TestSupport::NewShaderBase();
        ASSERT_FALSE(base.empty());
        // Handed to the base fixture before Boot; a derived fixture has already replaced the
        // pointer in its constructor, which runs before SetUp.
        registerMore = registration;
        Boot(true);
        ASSERT_NE(Shaders(), nullptr);
        Scriptable::SetAttributeValue(SValue(false), renderer, "VSync", 0);
    }
    void TearDown() override
    {
        // The engine is torn down before the folder its file system is rooted in disappears.
        RendererFixture::TearDown();
        std::filesystem::remove_all(base);
    }
    // One draw of three vertices of the immediate renderer's buffer (format 4).
    void Draw()
    {
        renderer->SetVertexFormat(4, 0, 0);
        renderer->SetVertexBuffer(ImmediateRenderer::Instance()->GetVertexBuffer(), 0);
        renderer->Draw(3, 0);
    }
    // Lists the keys stored under the manager's current profile; variants requested under another
    // profile do not show up here.
    std::vector<ShaderVariantKey> Keys(ShaderDX* shader) const
    {
        std::vector<ShaderVariantKey> keys;
        for (const auto& [key, record] : shader->CopyVariants(Shaders()->CurrentProfile()))
            keys.push_back(key);
        return keys;
    }
    // Gets or creates a shader and points it at a file given without folder or extension: "broken"
    // stands for shaders/broken.cgfx. Type 0 is a vertex shader and 1 a pixel shader. The result
    // is null if the manager does not return a ShaderDX, so callers assert on it.
    ShaderDX* MakeShader(const char* name, const char* file, uint32_t type)
    {
        auto* shader = dynamic_cast<ShaderDX*>(Shaders()->GetOrCreate("Shader", name));
        if (shader) {
            // Goes through the script attribute, and setting a file there also makes the shader
            // drop a source it was given directly.
            Scriptable::SetAttributeValue(SValue(file), shader, "File", 0);
            shader->Type = type;
        }
        return shader;
    }

    std::string base;
    // A pointer rather than a fixed call, so that a derived fixture can choose other plugins
    // before SetUp runs.
    void (*registration)(PluginNode*) = &TestSupport::WithFilesAndJobs;
};

// A job manager that refuses every job as one does once its shutdown has begun: deleted unrun.
class RefusingJobManager : public JobManager {
public:
    // Takes ownership even when it refuses: the job is already deleted when false comes back, so
    // the caller must not touch the pointer again.
    bool AddJob(IThreadJob* job) override
    {
        delete job;
        ++refused;
        return false;
    }
    int refused = 0;
};

// Used in place of the normal registration; the file system still works, so a compile fails to run
// only because its job is refused.
void WithFilesAndRefusingJobs(PluginNode* root)
{
    RegisterPluginObject(new FileSystem(TestSupport::g_shaderBase.c_str()), root);
    RegisterPluginObject(new RefusingJobManager(), root);
}

class ShaderDXRefusedJobTest : public ShaderDXTest {
protected:
    ShaderDXRefusedJobTest() { registration = &WithFilesAndRefusingJobs; }
};

} // namespace

TEST_F(ShaderDXRefusedJobTest, ACompileJobTheJobManagerRefusesLeavesNothingOutstanding)
{
    // The cast also proves that the refusing manager, and not the regular one, is the registered
    // instance.
    auto* jobs = dynamic_cast<RefusingJobManager*>(JobManager::Instance());
    ASSERT_NE(jobs, nullptr);
    Shaders()->SetBasicShaders(true, false, false);
    Draw();
    // One draw needs a vertex and a pixel variant, which makes two jobs.
    EXPECT_EQ(jobs->refused, 2);
    // Nothing waits on the refused jobs, so deleting the shaders at the end does not block.
    EXPECT_EQ(ShaderDX::Outstanding(), 0);
}

// Quality is limited to 0 to 2, so 5 is stored as 2, -1 as 0, and 1 stays. The profile is read
// anew after each change, so it must follow both the manager's Quality and the renderer's
// MaxShaderModel.
TEST_F(ShaderDXTest, QualityIsClampedAndTheProfileTakesTheSelectedShaderModel)
{
    const struct {
        int32_t set;
        int32_t stored;
    } cases[] = {{5, 2}, {-1, 0}, {1, 1}};
    for (const auto& c : cases) {
        Scriptable::SetAttributeValue(SValue(c.set), Shaders(), "Quality", 0);
        EXPECT_EQ(Shaders()->Quality, c.stored) << c.set;
        EXPECT_EQ(Shaders()->CurrentProfile().quality, c.stored) << c.set;
    }
    EXPECT_EQ(Shaders()->CurrentProfile().shaderModel, 3);
    Scriptable::SetAttributeValue(SValue(int32_t(2)), renderer, "MaxShaderModel", 0);
    EXPECT_EQ(Shaders()->CurrentProfile().shaderModel, 2);
}

TEST_F(ShaderDXTest, TheBuiltInShadersExistAndASourceIsIgnoredOnceAFileIsSet)
{
    const struct {
        const char* name;
        uint32_t type;
    } builtIn[] = {{"internal/basicVS", 0}, {"internal/basicPS", 1}, {"internal/blinnVS", 0}, {"internal/blinnPS", 1}};
    for (const auto& c : builtIn) {
        ShaderDX* shader = FindShader(c.name);
        ASSERT_NE(shader, nullptr) << c.name;
        EXPECT_TRUE(shader->HasSource()) << c.name;
        // Finding the header at position 0 means the source begins with it.
        EXPECT_EQ(shader->GetSource().rfind(ShaderHeader(), 0), 0u) << c.name;
        EXPECT_EQ(shader->Type, c.type) << c.name;
    }
    // With an empty file name the shader accepts a source given as text.
    ShaderDX* shader = MakeShader("sample/own", "", 0);
    ASSERT_NE(shader, nullptr);
    shader->SetSource("float4 main() : SV_Position { return 0; }");
    EXPECT_TRUE(shader->HasSource());
    // Naming a file discards the text set above, and the later SetSource has no effect either.
    Scriptable::SetAttributeValue(SValue("own"), shader, "File", 0);
    EXPECT_FALSE(shader->HasSource());
    shader->SetSource("anything");
    EXPECT_FALSE(shader->HasSource());
}

TEST_F(ShaderDXTest, TheVertexDeclarationsShaderCompilesForAFormatsElements)
{
    ShaderDX* dummy = FindShader("dummyVS");
    ASSERT_NE(dummy, nullptr);
    EXPECT_EQ(dummy->Type, 0u);
    ShaderVariantKey key;
    // The element mask is taken from vertex format 4, the format that Draw uses.
    key.elements = uint16_t(VertexFormat::GetElements(4));
    EXPECT_TRUE(dummy->RequestVariant(key, nullptr, Shaders()->CurrentProfile()));
    ASSERT_TRUE(TestSupport::WaitForShaderWork());
    // Passing no profile finds the variant requested under the current profile, so null stands for
    // the current one here.
    ShaderVariant record = dummy->GetOrRequestVariant(key, nullptr, nullptr);
    EXPECT_TRUE(record.resolved);
    EXPECT_NE(record.vertexShader, 0u);
}

// A failed open is remembered: the file written after the first attempt is still reported missing.
// CloseSourceFile forgets that answer, the next open finds the file, and a repeated open returns
// the same object.
TEST_F(ShaderDXTest, AMissingSourceFileIsCachedUntilItIsClosed)
{
    EXPECT_EQ(Shaders()->OpenSourceFile("shaders/late.cgfx"), nullptr);
    TestSupport::WriteShaderFile(base, "late", "// here now");
    EXPECT_EQ(Shaders()->OpenSourceFile("shaders/late.cgfx"), nullptr);
    Shaders()->CloseSourceFile("shaders/late.cgfx");
    File* file = Shaders()->OpenSourceFile("shaders/late.cgfx");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(Shaders()->OpenSourceFile("shaders/late.cgfx"), file);
}

TEST_F(ShaderDXTest, CachedSourceFilesAreClosedWhenTheManagerUninitialises)
{
    TestSupport::WriteShaderFile(base, "kept", "// here");
    File* file = Shaders()->OpenSourceFile("shaders/kept.cgfx");
    ASSERT_NE(file, nullptr);
    // An extra reference keeps the object's memory alive past Uninit, so that IsDeleted can still
    // be asked; the Release at the end gives it back.
    file->AddRef();
    Shaders()->Uninit();
    EXPECT_TRUE(file->IsDeleted());
    file->Release();
}

TEST_F(ShaderDXTest, TheBasicConstantBufferIsReleasedWhenTheManagerUninitialises)
{
    // Counts constant buffers that are listed as live and not yet marked deleted, since a deleted
    // object can stay in memory while it is referenced.
    auto liveBuffers = [] {
        int count = 0;
        for (PluginNode* node : PluginNode::LiveObjects())
            count += dynamic_cast<ShaderConstantBuffer*>(node) && !node->IsDeleted();
        return count;
    };
    const int before = liveBuffers();
    Shaders()->SetBasicShaders(false, false, true);
    // The manager creates its buffer when basic shaders are first set, which accounts for the one
    // extra.
    ASSERT_EQ(liveBuffers(), before + 1);
    Shaders()->Uninit();
    EXPECT_EQ(liveBuffers(), before);
}

TEST_F(ShaderDXTest, BasicShadersBindTheirMasksAndTwoDrawsQueueOneCompileOnAWorker)
{
    // Textured with alpha test gives pixel mask 3 and vertex mask 0; pretransformed alone gives
    // vertex mask 1 and pixel mask 0.
    const struct {
        bool textured, alphaTest, pretransformed;
        uint64_t vertexMask, pixelMask;
    } cases[] = {{true, true, false, 0, 3}, {false, false, true, 1, 0}};
    // Setting this flag does not stop compiling in this test: the counts below still expect one
    // compile per shader.
    Shaders()->DisableShaderCompiler = true;
    for (const auto& c : cases) {
        TestSupport::LogCapture log;
        renderer->ResetStateCache(false);
        Shaders()->SetBasicShaders(c.textured, c.alphaTest, c.pretransformed);
        // Emptied for each case, so that the call counts below belong to this case alone.
        TestSupport::g_recording->ClearLog();
        Draw();
        Draw();
        // Both draws are dropped: the variants are pending until their builds run.
        EXPECT_EQ(TestSupport::g_recording->Count("DrawPrimitive"), 0);
        const std::string vertexLine = "Compiling shader internal/basicVS (" + std::to_string(c.vertexMask) + ", 0)";
        const std::string pixelLine = "Compiling shader internal/basicPS (" + std::to_string(c.pixelMask) + ", 0)";
        // The second draw finds the variant already pending and must not queue it again, hence one
        // line and not two.
        EXPECT_EQ(log.CountContaining(vertexLine), 1) << vertexLine;
        EXPECT_EQ(log.CountContaining(pixelLine), 1) << pixelLine;
        ASSERT_TRUE(TestSupport::WaitForShaderWork());
        // One vertex and one pixel shader were created on the device.
        EXPECT_EQ(TestSupport::g_recording->Count("CreateShader"), 2);
        Draw();
        EXPECT_EQ(TestSupport::g_recording->Count("DrawPrimitive"), 1);
        // The pixel key keeps no element of format 4 (TANGENT and COLOR2 only); the vertex key has them all.
        std::vector<ShaderVariantKey> pixelKeys = Keys(FindShader("internal/basicPS"));
        // Any match is enough, because in the second case the shader still holds the key from the
        // first.
        EXPECT_TRUE(std::any_of(pixelKeys.begin(), pixelKeys.end(), [&](const ShaderVariantKey& key) {
            return key.elements == 0 && key.features == c.pixelMask;
        }));
        std::vector<ShaderVariantKey> vertexKeys = Keys(FindShader("internal/basicVS"));
        EXPECT_TRUE(std::any_of(vertexKeys.begin(), vertexKeys.end(), [&](const ShaderVariantKey& key) {
            // 0x69 is bits 0, 3, 5 and 6. TANGENT is bit 2 and is not among them, in line with the
            // pixel key's elements being 0.
            return key.elements == 0x69 && key.features == c.vertexMask;
        }));
    }
}

TEST_F(ShaderDXTest, APixelShaderKeepsOnlyTangentAndSecondColourOfTheElements)
{
    ShaderDX* pixel = FindShader("internal/blinnPS");
    ASSERT_NE(pixel, nullptr);
    ShaderVariantKey key;
    // The mask is 1 + 32 + 4 = 37, of which a pixel shader keeps the 4.
    key.elements = (1 << 0) | (1 << 5) | (1 << 2);  // POSITION, UV0, TANGENT
    EXPECT_TRUE(pixel->RequestVariant(key, nullptr, Shaders()->CurrentProfile()));
    key.elements = (1 << 2);
    // Asking with bit 2 alone gives the same reduced key as before, so nothing new is queued and
    // one variant exists.
    EXPECT_FALSE(pixel->RequestVariant(key, nullptr, Shaders()->CurrentProfile()));
    ASSERT_TRUE(TestSupport::WaitForShaderWork());
    std::vector<ShaderVariantKey> keys = Keys(pixel);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].elements, 1u << 2);
    ShaderVariant record = pixel->GetOrRequestVariant(key, nullptr, nullptr);
    EXPECT_TRUE(record.resolved);
    EXPECT_NE(record.pixelShader, 0u);
    EXPECT_EQ(record.vertexShader, 0u);
}

// A failed compile is kept as a resolved record without a shader. Later requests find that record
// and return false instead of compiling again, until Refresh drops it.
TEST_F(ShaderDXTest, AnErrorOnTheThirdLineFailsTheVariantOnceUntilRefresh)
{
    TestSupport::WriteShaderFile(base, "broken", "float4 Tint : register(c45);\n"
                                                 "float4 main() : COLOR0 {\n"
                                                 "    return Tint * undefinedThing;\n"
                                                 "}\n");
    ShaderDX* shader = MakeShader("sample/brokenPS", "broken", 1);
    ASSERT_NE(shader, nullptr);
    // Taken once, so that the requests before and after Refresh address the same variant.
    const ShaderProfileKey profile = Shaders()->CurrentProfile();
    {
        TestSupport::LogCapture log;
        EXPECT_TRUE(shader->RequestVariant(ShaderVariantKey(), nullptr, profile));
        ASSERT_TRUE(TestSupport::WaitForShaderWork());
        EXPECT_FALSE(shader->RequestVariant(ShaderVariantKey(), nullptr, profile));
        ShaderVariant record = shader->GetOrRequestVariant(ShaderVariantKey(), nullptr, &profile);
        EXPECT_TRUE(record.resolved);
        EXPECT_EQ(record.pixelShader, 0u);
        // Waits again before counting, so an unwanted second compile would have had time to log
        // its error.
        ASSERT_TRUE(TestSupport::WaitForShaderWork());
        EXPECT_EQ(log.CountContaining("Tessaly::DX9::ShaderDX::Compile(489)->ERROR: 'sample/brokenPS'(3): "), 1);
        // The same count without the message text shows that no other error was logged.
        EXPECT_EQ(log.CountContaining("->ERROR"), 1);
    }
    // New text on disk is not noticed by itself; the Refresh below makes the next request return
    // true again.
    TestSupport::WriteShaderFile(base, "broken", "float4 Tint : register(c45);\n"
                                                 "float4 main() : COLOR0 { return Tint; }\n");
    shader->Refresh();
    EXPECT_TRUE(shader->RequestVariant(ShaderVariantKey(), nullptr, profile));
    ASSERT_TRUE(TestSupport::WaitForShaderWork());
    ShaderVariant record = shader->GetOrRequestVariant(ShaderVariantKey(), nullptr, &profile);
    EXPECT_TRUE(record.resolved);
    EXPECT_NE(record.pixelShader, 0u);
}

TEST_F(ShaderDXTest, RefusedVariantsAndAMissingFileAreFailuresNamingTheShader)
{
    // Entry n of a name table names feature bit n, and a null pointer ends the table, so this one
    // names bit 0 alone.
    static const char* const kOneName[] = {"TEXTURE", nullptr};
    // One character over the limit of 63 that the message states.
    const std::string longName(64, 'N');
    const char* const longTable[] = {longName.c_str(), nullptr};
    ShaderDX* basic = FindShader("internal/basicPS");
    ShaderDX* missing = MakeShader("sample/missingPS", "nowhere", 1);
    ASSERT_NE(missing, nullptr);
    // The three cases on basicPS use features 2, 32 and 1, three different keys, so each is a new
    // variant and not an earlier failure found again.
    const struct {
        ShaderDX* shader;
        uint64_t features;
        const char* const* names;
        const char* line;
    } cases[] = {
        {basic, 1u << 1, kOneName, "'internal/basicPS': feature bit 1 has no name"},
        {basic, 1u << 5, nullptr, "'internal/basicPS': feature bit 5 has no name"},
        {basic, 1, longTable, "'internal/basicPS': symbol longer than 63 characters"},
        {missing, 0, nullptr, "Tessaly::DX9::ShaderDX::Compile(435)->ERROR: Shader not found shaders/nowhere.cgfx"},
    };
    for (const auto& c : cases) {
        TestSupport::LogCapture log;
        ShaderVariantKey key;
        key.features = c.features;
        // The request is accepted even though the compile will fail; the failure appears once the
        // job has run.
        EXPECT_TRUE(c.shader->RequestVariant(key, c.names, Shaders()->CurrentProfile()));
        ASSERT_TRUE(TestSupport::WaitForShaderWork());
        EXPECT_EQ(log.CountContaining(c.line), 1) << c.line;
        // A failure is a resolved record with no device shader and no code, so "resolved" alone
        // does not mean usable.
        ShaderVariant record = c.shader->GetOrRequestVariant(key, c.names, nullptr);
        EXPECT_TRUE(record.resolved && record.pixelShader == 0 && !record.code) << c.line;
    }
}

TEST_F(ShaderDXTest, ARefreshWhileAJobHoldsTheSourceChangesNothing)
{
    TestSupport::WriteShaderFile(base, "flat", "float4 main() : COLOR0 { return 1; }\n");
    ShaderDX* shader = MakeShader("sample/heldPS", "flat", 1);
    ASSERT_NE(shader, nullptr);
    EXPECT_TRUE(shader->RequestVariant(ShaderVariantKey(), nullptr, Shaders()->CurrentProfile()));
    ASSERT_TRUE(TestSupport::WaitForShaderWork());
    ASSERT_TRUE(shader->HasSource());
    TestSupport::LogCapture log;
    // As a compile job does while it runs.
    shader->AddSourceUsers(1);
    // With a user registered, Refresh must back out entirely: it logs the refusal and keeps both
    // the source and the one variant.
    shader->Refresh();
    shader->AddSourceUsers(-1);
    EXPECT_TRUE(log.Has("ERROR: File is beign used, cannot refresh it now"));
    EXPECT_TRUE(shader->HasSource());
    EXPECT_EQ(shader->CountVariants(), 1u);
    // With the user count back at zero, the same call drops the source and the variants.
    shader->Refresh();
    EXPECT_FALSE(shader->HasSource());
    EXPECT_EQ(shader->CountVariants(), 0u);
}

TEST_F(ShaderDXTest, TheCacheServesAVariantOnlyWhileItsFilesTextIsTheOneItWasCompiledFrom)
{
    const std::string first = "float4 main() : COLOR0 { return float4(0.25, 0.5, 0.75, 1.0); }\n";
    TestSupport::WriteShaderFile(base, "tint", first);
    ShaderDX* shader = MakeShader("sample/tintPS", "tint", 1);
    ASSERT_NE(shader, nullptr);
    const ShaderProfileKey profile = Shaders()->CurrentProfile();
    EXPECT_TRUE(shader->RequestVariant(ShaderVariantKey(), nullptr, profile));
    ASSERT_TRUE(TestSupport::WaitForShaderWork());
    // The cache is saved once, before the loop, so each case is measured against the text in
    // "first".
    Shaders()->SaveShaderCache();
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::path(base) / "shadercache.bin"));
    Shaders()->DisableShaderCompiler = true;

    // Each case as a later run over the same folder: the shader starts without source or variants
    // and the cache is read.
    const struct {
        std::string text;
        size_t queuedFromCache;
        int compiles;
        const char* constant;
    } cases[] = {
        {first, 1, 0, "0.25"},
        {"float4 main() : COLOR0 { return float4(0.125, 0.5, 0.75, 1.0); }\n", 0, 1, "0.125"},
        {"// edited\n" + first, 0, 1, "0.25"},
    };
    for (const auto& c : cases) {
        // The new text must be on disk before the cache is read, because entries are matched
        // against it at that moment.
        TestSupport::WriteShaderFile(base, "tint", c.text);
        shader->Refresh();
        ASSERT_EQ(shader->CountVariants(), 0u);
        Shaders()->ReadShaderCacheFile();
        EXPECT_EQ(shader->CountVariants(), c.queuedFromCache) << c.text;
        TestSupport::LogCapture log;
        // Queues the compile if the cache did not supply the variant; its result is ignored, and
        // the call after the wait fetches the finished record.
        shader->GetOrRequestVariant(ShaderVariantKey(), nullptr, &profile);
        ASSERT_TRUE(TestSupport::WaitForShaderWork());
        ShaderVariant record = shader->GetOrRequestVariant(ShaderVariantKey(), nullptr, &profile);
        EXPECT_EQ(log.CountContaining("Compiling shader sample/tintPS"), c.compiles) << c.text;
        ASSERT_TRUE(record.resolved && record.code && record.pixelShader != 0) << c.text;
        // The test relies on the compiled code here containing the source's constants as readable
        // text, which tells an old result from a new one.
        const std::string code(record.code->begin(), record.code->end());
        EXPECT_NE(code.find(c.constant), std::string::npos) << code;
    }
}
