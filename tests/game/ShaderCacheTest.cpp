// The shader cache over one base folder: a first run compiles the basic shaders' 18 variants of
// vertex format 3 and leaves only "shadercache.bin", holding those 18; a second run builds them all
// from it without a compile and leaves the file as it was; the program started over that folder
// loads them too, and its save holds them as loaded beside its main menu's own two. A run whose
// window closes before it stops (the device goes first) saves its variants all the same.
#include "ProgramRun.h"

#include "game/render/RendererTalvex.h"
#include "tests/support/LogCapture.h"
#include "tests/engine/render/RendererFixture.h"
#include "tests/engine/render/ShaderTestSupport.h"
#include "engine/render/ShaderDefineNames.h"
#include "engine/render/ShaderManager.h"
#include "engine/render/VertexFormat.h"
#include "engine/render/dx9/ShaderCacheFile.h"
#include "engine/render/dx9/ShaderMacros.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <tuple>
#include <sys/wait.h>
#include <unistd.h>

using namespace Tessaly;
using namespace Tessaly::DX9;

namespace {

// The engine's renderer saving and reading the cache under the game renderer's version, as the
// program does.
class GameVersionRenderer : public DX9::RendererDX {
public:
    int32_t GetShaderCacheVersion() const override { return RendererTalvex::kShaderCacheVersion; }
};

DX9::RendererDX* RegisterGameVersionRenderer(PluginNode* root)
{
    return RegisterPlugin<GameVersionRenderer>(root);
}

class ShaderCacheRun : public TestSupport::RendererFixture {
public:
    void TestBody() override {}
    // Boots over `base` with the recording device, the file system and the job system.
    void Begin(const std::string& base)
    {
        TestSupport::g_shaderBase = base;
        registerMore = &TestSupport::WithFilesAndJobs;
        registerRenderer = &RegisterGameVersionRenderer;
        Boot(true);
    }
    // The 18 variants; answers how many were newly requested.
    int RequestBasicVariants()
    {
        ShaderManager* manager = ShaderManager::Instance();
        ShaderVariantKey key;
        key.elements = uint16_t(VertexFormat::GetElements(3));
        int requested = 0;
        for (uint64_t mask = 0; mask < 2; ++mask) {
            key.features = mask;
            requested += TestSupport::FindShader("internal/basicVS")->RequestVariant(key, kBasicVertexNames,
                                                                                    manager->CurrentProfile());
        }
        for (uint64_t mask = 0; mask < 16; ++mask) {
            key.features = mask;
            requested += TestSupport::FindShader("internal/basicPS")->RequestVariant(key, kBasicPixelNames,
                                                                                   manager->CurrentProfile());
        }
        return requested;
    }
    // Variants of the two basic shaders resolved with a device shader.
    int BuiltVariants()
    {
        int built = 0;
        for (const char* name : {"internal/basicVS", "internal/basicPS"})
            for (const auto& [key, record] : TestSupport::FindShader(name)->CopyVariants(ShaderManager::Instance()->CurrentProfile()))
                built += record.resolved && (record.vertexShader != 0 || record.pixelShader != 0);
        return built;
    }
    // As the window's close button or Ctrl+C does once the device is up (from the first frame):
    // the device goes before the stop, telling the shaders. Answers whether it went. This tree has
    // no loader: the two shaders are registered with the renderer here, as their load does.
    bool CloseWindow()
    {
        for (const char* name : {"internal/basicVS", "internal/basicPS"})
            renderer->AddRendererResource(TestSupport::FindShader(name));
        Frames(1);
        const bool ready = renderer->IsDeviceReady();
        Send(platform::WindowMessageType::Close);
        return ready && !renderer->IsDeviceReady();
    }
    void End() { TearDown(); root = nullptr; }
};

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Entries(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// One variant of a cache file: its shader, its features and vertex elements, its profile.
struct CachedVariant {
    std::string shader;
    uint64_t features = 0;
    uint16_t elements = 0;
    uint16_t passFlags = 0;
    ShaderProfileKey profile;
    auto Tie() const
    {
        return std::tie(shader, features, elements, passFlags, profile.shaderModel, profile.quality);
    }
    bool operator<(const CachedVariant& other) const { return Tie() < other.Tie(); }
    bool operator==(const CachedVariant& other) const { return Tie() == other.Tie(); }
};

std::ostream& operator<<(std::ostream& out, const CachedVariant& v)
{
    return out << v.shader << " features " << v.features << " elements " << v.elements << " pass " << v.passFlags
               << " profile " << int(v.profile.shaderModel) << "/" << int(v.profile.quality);
}

// Every variant of a cache file written under the game renderer's version, with its code.
std::map<CachedVariant, std::string> CachedVariants(const std::string& file)
{
    std::map<CachedVariant, std::string> variants;
    ShaderCacheReader reader;
    reader.knows = [](const std::string&) { return true; };
    reader.load = [&](const std::string& name, ShaderProfileKey profile, const ShaderVariantKey& key,
                      const uint8_t* code, size_t length) {
        variants[{name, key.features, key.elements, key.passFlags, profile}] =
            std::string(reinterpret_cast<const char*>(code), length);
        return true;
    };
    ReadShaderCache(reinterpret_cast<const uint8_t*>(file.data()), file.size(),
                    uint32_t(RendererTalvex::kShaderCacheVersion), reader);
    return variants;
}

// A basic shader's variant of vertex format `format` as it is kept: a pixel shader keeps only the
// vertex elements it reads.
CachedVariant BasicVariant(bool pixel, uint64_t features, uint32_t format, ShaderProfileKey profile)
{
    const auto elements = uint16_t(VertexFormat::GetElements(format));
    return {pixel ? "internal/basicPS" : "internal/basicVS", features,
            uint16_t(pixel ? elements & kPixelShaderElements : elements), 0, profile};
}

// The 18 variants a run requests (vertex format 3, the features 0-1 of the vertex shader and 0-15
// of the pixel shader), of the profile `profile`.
std::set<CachedVariant> BasicVariants(ShaderProfileKey profile)
{
    std::set<CachedVariant> variants;
    for (uint64_t mask = 0; mask < 2; ++mask)
        variants.insert(BasicVariant(false, mask, 3, profile));
    for (uint64_t mask = 0; mask < 16; ++mask)
        variants.insert(BasicVariant(true, mask, 3, profile));
    return variants;
}

template <typename Map>
std::set<CachedVariant> KeysOf(const Map& variants)
{
    std::set<CachedVariant> keys;
    for (const auto& [variant, code] : variants)
        keys.insert(variant);
    return keys;
}

// The line the main menu logs when its intro ends. The intro waits for the loader to go idle and
// draws its loading icon, a textured quad, every frame until then: by the end of the frame that
// logs it, the menu has drawn a quad with its texture loaded.
constexpr const char* kMenuShown = "Main menu page MMS_MENU";

// Runs the program with `folder` as its current folder (its base folder is "base" under it) until
// its main menu has shown its main page, then interrupts it; answers its exit code (-1 when it did
// not end) and its log. A count of frames would end a run on a loaded machine before the menu's
// textures had loaded, with nothing textured drawn.
int RunProgramIn(const std::string& folder, std::string& log)
{
    const ProgramRun::Result run = ProgramRun::Run(
        {}, "info", [](const std::string& text) { return text.find(kMenuShown) != std::string::npos; }, SIGINT,
        {{"TESSALY_RENDER_DEVICE", "gl"}}, "", ProgramRun::kFrameLimit, "", folder);
    log = run.log;
    if (WIFEXITED(run.status))
        return WEXITSTATUS(run.status);
    return WIFSIGNALED(run.status) ? 128 + WTERMSIG(run.status) : -1;
}

// One run over `base` in a child process (the plug-in tree is once per process): boots, requests the
// 18 variants, waits for the builds, closes the window when `close` is set, stops. Answers what
// the run saw.
struct RunReport {
    int loaded = -1;
    int requested = -1;
    int built = -1;
    int compiles = -1;
    int saved = -1;
    // The window closed, releasing the device, before the stop.
    bool released = false;
    // In that order: loaded, requested, built, compiles, saved.
    std::array<int, 5> Values() const { return {loaded, requested, built, compiles, saved}; }
};

RunReport RunOver(const std::filesystem::path& base, bool close = false)
{
    const std::string reportPath = base.parent_path().string() + "/run.report";
    pid_t pid = fork();
    if (pid == 0) {
        RunReport report;
        {
            TestSupport::LogCapture log;
            ShaderCacheRun run;
            run.Begin(base.string());
            ShaderManager::Instance()->DisableShaderCompiler = true;
            for (int n = 0; n <= 18; ++n)
                if (log.CountContaining("Info: Loaded " + std::to_string(n) + " precompiled shaders") == 1)
                    report.loaded = n;
            TestSupport::WaitForShaderWork();
            report.requested = run.RequestBasicVariants();
            TestSupport::WaitForShaderWork();
            report.built = run.BuiltVariants();
            report.released = close && run.CloseWindow();
            run.End();
            report.compiles = log.CountContaining("Compiling shader");
            report.saved = log.CountContaining("Saved 18 precompiled shaders") == 1 ? 18 : log.CountContaining("Saved");
        }
        std::ofstream(reportPath) << report.loaded << ' ' << report.requested << ' ' << report.built << ' '
                                  << report.compiles << ' ' << report.saved << ' ' << report.released;
        std::fflush(nullptr);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    RunReport report;
    std::ifstream(reportPath) >> report.loaded >> report.requested >> report.built >> report.compiles >> report.saved
                          >> report.released;
    std::filesystem::remove(reportPath);
    return report;
}

} // namespace

TEST(ShaderCache, ASecondRunAndTheProgramBuildTheSavedVariantsWithoutCompiling)
{
    const std::string folder = TestSupport::NewShaderBase();
    ASSERT_FALSE(folder.empty());
    const std::filesystem::path base = std::filesystem::path(folder) / "base";
    std::filesystem::create_directories(base);

    // The first run compiles the 18 variants and saves them: the file holds those 18, each with
    // its code, and nothing else.
    EXPECT_EQ(RunOver(base).Values(), (std::array<int, 5>{0, 18, 18, 18, 18}));
    EXPECT_EQ(Entries(base), std::vector<std::string>{"shadercache.bin"});
    const std::string saved = ReadFile(base / "shadercache.bin");
    const std::map<CachedVariant, std::string> basic = CachedVariants(saved);
    ASSERT_FALSE(basic.empty());
    const ShaderProfileKey profile = basic.begin()->first.profile;
    EXPECT_EQ(KeysOf(basic), BasicVariants(profile));

    // The second builds them from the cache: no compile, nothing new to request, nothing saved.
    EXPECT_EQ(RunOver(base).Values(), (std::array<int, 5>{18, 0, 18, 0, 0}));
    EXPECT_EQ(Entries(base), std::vector<std::string>{"shadercache.bin"});
    EXPECT_EQ(ReadFile(base / "shadercache.bin"), saved);

    // The program checks its main pack before the menu: the build's goes beside the cache.
    std::filesystem::create_symlink(std::string(BUILD_ROOT) + "/base/data.pak", base / "data.pak");
    std::string log;
    EXPECT_EQ(RunProgramIn(folder, log), 0) << log;
    ASSERT_NE(log.find(kMenuShown), std::string::npos) << "the run never showed the main page:\n" << log;
    EXPECT_NE(log.find("Info: Loaded 18 precompiled shaders"), std::string::npos) << log;
    // The program's main menu draws with variants of its own beside the 18: its save holds the 18
    // with the code they were loaded with, and the menu's own, and says how many in all.
    const std::map<CachedVariant, std::string> after = CachedVariants(ReadFile(base / "shadercache.bin"));
    for (const auto& [variant, code] : basic) {
        const auto found = after.find(variant);
        ASSERT_NE(found, after.end()) << variant << " was not saved again";
        EXPECT_EQ(found->second, code) << variant << " was saved with other code";
    }
    // The menu's own: its textured quads of vertex format 4 (position, colour, two texture
    // coordinates) through the basic vertex shader's features 0 and the pixel shader's features 1.
    std::set<CachedVariant> menus;
    for (const auto& [variant, code] : after)
        if (!basic.count(variant))
            menus.insert(variant);
    EXPECT_EQ(menus, (std::set<CachedVariant>{BasicVariant(false, 0, 4, profile), BasicVariant(true, 1, 4, profile)}));
    EXPECT_NE(log.find("Info: Saved " + std::to_string(after.size()) + " precompiled shaders"), std::string::npos)
        << log;
    std::filesystem::remove_all(folder);
}

TEST(ShaderCache, AWindowClosedBeforeTheStopLeavesTheCompiledVariantsToTheSave)
{
    const std::string folder = TestSupport::NewShaderBase();
    ASSERT_FALSE(folder.empty());
    const std::filesystem::path base = std::filesystem::path(folder) / "base";
    std::filesystem::create_directories(base);
    const RunReport run = RunOver(base, true);
    ASSERT_TRUE(run.released) << "the close released no device";
    EXPECT_EQ(run.Values(), (std::array<int, 5>{0, 18, 18, 18, 18}));
    const std::map<CachedVariant, std::string> saved = CachedVariants(ReadFile(base / "shadercache.bin"));
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(KeysOf(saved), BasicVariants(saved.begin()->first.profile));
    for (const auto& [variant, code] : saved)
        EXPECT_FALSE(code.empty()) << variant;
    std::filesystem::remove_all(folder);
}
