// The settings plug-in over a tree with the script manager, the application, input and a file
// system whose base folder lies in a temporary tree: the settings folder under XDG_DATA_HOME, the
// fall-backs beside the base folder, the change rules, Save and Load.
#include "ScriptTestSupport.h"

#include "engine/render/ShaderManager.h"
#include "engine/render/dx9/RendererDX.h"
#include "engine/resource/IXML.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/app/EntryPoint.h"
#include "engine/runtime/input/Input.h"
#include "engine/runtime/object/TypeRegistry.h"
#include "engine/script/ScriptLimits.h"
#include "game/settings/Config.h"
#include "game/settings/FontText.h"
#include "game/settings/SettingsFolder.h"
#include "platform/KeyboardLayout.h"
#include "platform/gpu/RecordingDevice.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/resource.h>
#include <utility>
#include <vector>

using namespace Tessaly;

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Escaping goes character by character in one pass, so an ampersand that belongs to a new entity
// is not escaped again: a&"b becomes a&amp;&quot;b. A raw '>' may stand in an XML attribute value,
// so it passes through unchanged.
std::string Escape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

// A settings document with these links and attributes.
std::string Document(const Entries& links, const Entries& attributes)
{
    // The two blocks are sibling top-level elements, links first, which is the layout the save
    // test reads back. Empty lists still give both elements.
    std::string text = "<Links>\n";
    for (const auto& [name, value] : links)
        text += "  <Link Name=\"" + Escape(name) + "\" Val=\"" + Escape(value) + "\" />\n";
    text += "</Links>\n<Attributes>\n";
    for (const auto& [name, value] : attributes)
        text += "  <Attribute Name=\"" + Escape(name) + "\" Val=\"" + Escape(value) + "\" />\n";
    return text + "</Attributes>\n";
}

// Each localisation script appends its own name to LOADED.
std::vector<ResourceTest::PackEntry> LocalisationPack()
{
    std::vector<ResourceTest::PackEntry> entries;
    for (const char* code : {"en", "po"})
        for (const char* table : {"texts", "objectives", "menu", "map_list"}) {
            // Gives names such as texts_en, stored as loc/texts_en.script. Each chunk adds its
            // name and a space, so LOADED shows which scripts ran and in what order; the "or ''"
            // lets the first one start from nil.
            const std::string name = std::string(table) + "_" + code;
            entries.push_back({"loc/" + name + ".script", "LOADED = (LOADED or '') .. '" + name + " '\n"});
        }
    return entries;
}

// Fixture for one run of the settings plug-in. The environment, the command line and the pack are
// prepared before the base SetUp, and the plug-in instances are fetched after it. Tests then write
// files under UserFolder() or WorkFolder(), call Load, and look at the fields, the application or
// the log.
class ConfigTest : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override
    {
        // Both variables point into the temporary tree, so neither Load nor Save touches the
        // settings of whoever runs the tests.
        environment.Set("XDG_DATA_HOME", tree.Root() + "xdg");
        environment.Set("HOME", tree.Root() + "home");
        SetRawCommandLine("");
        // Under this answer the defaults for UP1 and DOWN1 are W and S, which the fall-back tests
        // rely on; the key binding test switches it to 1 before loading.
        platform::SetAzertyAnswerForTest(0);
        tree.WritePack("loc.pak", LocalisationPack());
        ScriptFixture::SetUp();
        config = Config::Instance();
        app = Application::Instance();
        input = Input::Instance();
        ASSERT_NE(config, nullptr);
        ASSERT_NE(app, nullptr);
        // The names must be in place before a test sets the language by name, as with "Polski".
        InitLanguageNames(FontCharacterMap());
    }
    void TearDown() override
    {
        // The plug-ins go first, while the command line and keyboard answer of the test still
        // hold. Both are process-wide and would otherwise leak into the next test.
        ScriptFixture::TearDown();
        SetRawCommandLine("");
        platform::SetAzertyAnswerForTest(-1);
    }
    void AddPlugins() override
    {
        // The file system is built by hand because its constructor takes the base folder. The
        // temporary string lives until the end of this statement, so its c_str() is good for the
        // constructor call.
        RegisterPluginObject(new FileSystem(BaseFolder().c_str()), root);
        RegisterPlugin<IXML>(root);
        RegisterPlugin<Application>(root);
        RegisterPlugin<Input>(root);
        RegisterPlugin<Config>(root);
    }

    // Virtual so that a derived fixture can run the same plug-ins over other packs, as
    // SampleLanguageTest does.
    virtual std::string BaseFolder() const { return tree.Base(); }
    std::string UserFolder() const { return tree.Root() + "xdg/Vyx/"; }
    // The working folder: the base folder's parent.
    std::string WorkFolder() const { return tree.Root(); }
    void Write(const std::string& path, const std::string& text)
    {
        // The settings folder does not exist at the start of a test. Creating folders that are
        // already there is no error, so a test may write the same file repeatedly.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ResourceTest::WriteFileAt(path, text);
    }
    // The action must have a binding, because the result of Find is dereferenced straight away.
    KeyReference Bound(int action) const { return *config->GetKeyBindings().Find(action); }
    // Goes through the attribute by name, so the change rules run: setting GfxQuality to 9 stores
    // 4. Writing a field such as config->Language directly skips them.
    void Set(const char* name, const SValue& value) { Scriptable::SetAttributeValue(value, config, name, 0); }
    std::string Text(const std::string& expression) { return Eval(expression).ToStdString(); }

    // Declared before the environment, so it is destroyed after it: the variables are dealt with
    // while the folders they name still exist.
    ResourceTest::TempTree tree;
    // The settings folder and home the code reads.
    TestSupport::ScopedVariable environment;
    Config* config = nullptr;
    Application* app = nullptr;
    Input* input = nullptr;
};

// The same tree with the renderer (and under it the shader manager) on the recording device, whose
// adapter offers shader models 0-3.
class ConfigRendererTest : public ConfigTest {
protected:
    void SetUp() override
    {
        // The factory has to be in place before the base SetUp brings up the renderer, or the
        // renderer would not get the recording device.
        platform::gpu::SetRenderDeviceFactory(
            [] { return std::unique_ptr<platform::gpu::RenderDevice>(new platform::gpu::RecordingDevice()); });
        ConfigTest::SetUp();
        renderer = Renderer::Instance();
        shaders = ShaderManager::Instance();
        ASSERT_NE(renderer, nullptr);
        ASSERT_NE(shaders, nullptr);
    }
    void TearDown() override
    {
        // The renderer is taken down before the factory is cleared, the reverse of SetUp.
        ConfigTest::TearDown();
        platform::gpu::SetRenderDeviceFactory(nullptr);
    }
    void AddPlugins() override
    {
        ConfigTest::AddPlugins();
        RegisterPlugin<DX9::RendererDX>(root);
    }

    int ShaderModel() const { return Scriptable::GetAttributeValue(renderer, "MaxShaderModel", 0).ToInt(); }

    Renderer* renderer = nullptr;
    ShaderManager* shaders = nullptr;
};

// Action numbers behind the names UP1 and DOWN1 that the tests write to keybinds.txt.
constexpr int UP1 = 4, DOWN1 = 6;

} // namespace

TEST_F(ConfigTest, StartsFromTheDefaults)
{
    EXPECT_FALSE(config->UsePrecache);
    EXPECT_TRUE(config->EnableGrass && config->EnableShadowmaps && config->EnableShadowSplits);
    // The default 5 lies above 4, which is what the quality rule stores for a 9. It still survives
    // a save and a reload, as the start-save-start test checks.
    EXPECT_EQ(config->GfxQuality, 5);
    EXPECT_EQ(config->Width, 1920);
    EXPECT_EQ(config->Height, 1080);
    EXPECT_EQ(config->AntiAliasing, 0);
    EXPECT_TRUE(config->FullScreen);
    // The field is unsigned, so "no language chosen yet" is stored as the largest value and cast
    // back to compare with -1. From this state even setting language 0 counts as a change and runs
    // the scripts.
    EXPECT_EQ(int32_t(config->Language), -1);
    EXPECT_EQ(config->GameState, 1);
    EXPECT_FALSE(std::string(config->ServerAddress.c_str()).empty());
    EXPECT_EQ(Number("gConfig.Width"), 1920.0f);
}

// The default 1920 x 1080 is taken when it fits in nine tenths of the desktop; otherwise the size
// shrinks at 16:9 and both sides go down to even numbers. For 1024 x 768 the room is 921.6 x
// 691.2: the width gives 921.6 x 518.4, hence 920 x 518. For 3 x 3 the height would be about 1.5,
// so the minimum of 2 applies. A zero or negative desktop side gives the default size.
TEST(ConfigFirstWindow, TheDefaultSizeOrTheLargestOfItsShapeWithinNineTenthsOfTheDesktop)
{
    const struct {
        int32_t desktopWidth, desktopHeight;
        int32_t width, height;
    } rows[] = {
        {2560, 1440, 1920, 1080},
        {2134, 1200, 1920, 1080}, // 0.9 of it is 1920.6 x 1080
        {2133, 1200, 1918, 1078}, // 1919.7 wide: a shade smaller
        {1920, 1080, 1728, 972},
        {1600, 900, 1440, 810},
        {1024, 768, 920, 518},    // the width decides
        {1920, 600, 960, 540},    // the height decides
        {3, 3, 2, 2},             // never below 2 x 2
        {0, 0, 1920, 1080},
        {-1, 900, 1920, 1080},
    };
    for (const auto& row : rows) {
        const auto size = Config::FirstWindowSize(row.desktopWidth, row.desktopHeight);
        EXPECT_EQ(size.first, row.width) << row.desktopWidth << " x " << row.desktopHeight;
        EXPECT_EQ(size.second, row.height) << row.desktopWidth << " x " << row.desktopHeight;
    }
}

// The script limits come from the settings file and the defaults; a script cannot lift them.
TEST_F(ConfigTest, TheScriptLimitsComeFromTheSettingsAndNotFromScripts)
{
    EXPECT_EQ(ScriptLimits::GetRunBudget(), 10.0);
    // The setting counts megabytes and the cap counts bytes, so 512 becomes 512 * 1048576 =
    // 536870912. The cast comes before the shift so that the arithmetic is done in size_t.
    EXPECT_EQ(ScriptLimits::GetMemoryCap(), std::size_t(512) << 20);
    Write(UserFolder() + "config.xml", Document({}, {{"ScriptRunBudget", "2.5"}, {"ScriptMemoryMB", "64"}}));
    config->Load();
    EXPECT_EQ(ScriptLimits::GetRunBudget(), 2.5);
    EXPECT_EQ(ScriptLimits::GetMemoryCap(), std::size_t(64) << 20);
    // Assigning from a script changes neither the fields nor the limits in force; the four checks
    // below cover both sides.
    Run("gConfig.ScriptRunBudget = 0; gConfig.ScriptMemoryMB = 0");
    EXPECT_EQ(config->ScriptRunBudget, 2.5f);
    EXPECT_EQ(config->ScriptMemoryMB, 64);
    EXPECT_EQ(ScriptLimits::GetRunBudget(), 2.5);
    EXPECT_EQ(ScriptLimits::GetMemoryCap(), std::size_t(64) << 20);
    config->Start();  // back to the defaults
    EXPECT_EQ(ScriptLimits::GetRunBudget(), 10.0);
    EXPECT_EQ(ScriptLimits::GetMemoryCap(), std::size_t(512) << 20);
}

TEST_F(ConfigTest, PerUserSettingsComeWithTheirKeyBindingsOrTheFallBackOnes)
{
    // All four files exist here, with a different value in each, so every result shows which file
    // it came from.
    Write(UserFolder() + "config.xml", Document({}, {{"Width", "801"}}));
    Write(UserFolder() + "keybinds.txt", "UP1 = U\n");
    Write(WorkFolder() + "config.xml", Document({}, {{"Width", "802"}}));
    Write(WorkFolder() + "keybinds.txt", "UP1 = F\nDOWN1 = G\n");
    config->Load();
    EXPECT_EQ(config->Width, 801);
    EXPECT_EQ(Bound(UP1), KeyReference::Key('U'));
    // The bindings are not merged across folders. The per-user file leaves DOWN1 out, so it gets
    // the default S and not the G of the working folder.
    EXPECT_EQ(Bound(DOWN1), KeyReference::Key('S'));

    // Only the bindings file goes; with config.xml still in the user folder, the bindings alone
    // fall back to the working folder.
    std::filesystem::remove(UserFolder() + "keybinds.txt");
    config->Load();
    EXPECT_EQ(Bound(UP1), KeyReference::Key('F'));
    EXPECT_EQ(Bound(DOWN1), KeyReference::Key('G'));
}

TEST_F(ConfigTest, WithoutPerUserSettingsBothFilesComeFromTheWorkingFolder)
{
    // The per-user bindings file is a decoy. Without a config.xml beside it, it is ignored, so UP1
    // is the default W and not U.
    Write(UserFolder() + "keybinds.txt", "UP1 = U\n");
    Write(WorkFolder() + "config.xml", Document({}, {{"Width", "802"}}));
    Write(WorkFolder() + "keybinds.txt", "DOWN1 = G\n");
    config->Load();
    EXPECT_EQ(config->Width, 802);
    EXPECT_EQ(Bound(UP1), KeyReference::Key('W'));
    EXPECT_EQ(Bound(DOWN1), KeyReference::Key('G'));
}

TEST_F(ConfigTest, SettingsFolderFollowsXdgOrHomeAndIsCreated)
{
    EXPECT_EQ(PrepareSettingsFolder(), UserFolder());
    EXPECT_TRUE(std::filesystem::is_directory(UserFolder()));
    // The XDG rules say that a relative path here is to be ignored, so the folder comes from HOME
    // instead.
    environment.Set("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(PrepareSettingsFolder(), tree.Root() + "home/.local/share/Vyx/");
    environment.Set("XDG_DATA_HOME", std::nullopt);
    environment.Set("HOME", std::nullopt);
    // The empty string means that there is no settings folder.
    EXPECT_EQ(PrepareSettingsFolder(), "");
    // Without a home only the fall-backs are read, and nothing is saved.
    Write(WorkFolder() + "config.xml", Document({}, {{"Height", "700"}}));
    config->Load();
    EXPECT_EQ(config->Height, 700);
    config->Save();
    EXPECT_EQ(log.CountContaining("the settings are not saved"), 1);
}

TEST_F(ConfigTest, WindowedSizeAndSafeMode)
{
    const std::string document = Document({}, {{"Width", "800"}, {"Height", "600"}, {"FullScreen", "false"}});
    Write(UserFolder() + "config.xml", document);
    ASSERT_NE(app->GetWindow(), nullptr);
    config->Load();
    int32_t width = 0, height = 0;
    app->GetWindow()->GetClientSize(width, height);
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
    EXPECT_FALSE(app->IsFullscreen());

    // The file still asks for 800 x 600, so the 1024 x 768 and quality 2 below show that safe mode
    // overrides what was loaded.
    SetRawCommandLine("-window -safe");
    config->Load();
    app->GetWindow()->GetClientSize(width, height);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
    EXPECT_FALSE(config->FullScreen);
    EXPECT_FALSE(app->IsFullscreen());
    EXPECT_EQ(config->GfxQuality, 2);
}

TEST_F(ConfigRendererTest, QualityRuleDrivesShadowsAndShaders)
{
    // The value is clamped to 0-4 first, then drives the rest: shadow maps from 2, shadow splits
    // from 4, shader model 2 only at 0 and 3 above it, shader quality the stored value less 2 but
    // not below 0. So 9 is stored as 4 and gives shader quality 2. The last row follows the
    // highest quality, so it also shows everything being switched off again.
    struct Row {
        int set;
        int stored;
        bool shadowmaps;
        bool splits;
        int shaderModel;
        int shaderQuality;
    } rows[] = {{0, 0, false, false, 2, 0}, {1, 1, false, false, 3, 0}, {2, 2, true, false, 3, 0},
                {3, 3, true, false, 3, 1},  {4, 4, true, true, 3, 2},   {9, 4, true, true, 3, 2},
                {-3, 0, false, false, 2, 0}};
    for (const Row& row : rows) {
        Set("GfxQuality", SValue(int32_t(row.set)));
        EXPECT_EQ(config->GfxQuality, row.stored) << row.set;
        EXPECT_EQ(config->EnableShadowmaps, row.shadowmaps) << row.set;
        EXPECT_EQ(config->EnableShadowSplits, row.splits) << row.set;
        EXPECT_EQ(ShaderModel(), row.shaderModel) << row.set;
        EXPECT_EQ(shaders->Quality, row.shaderQuality) << row.set;
    }
}

TEST_F(ConfigRendererTest, SafeModeLogsTheShaderSettingsInForce)
{
    SetRawCommandLine("-window -safe");
    config->Load();
    EXPECT_EQ(ShaderModel(), 3);
    EXPECT_EQ(shaders->Quality, 0);
    // The line has to appear exactly once, with the values in force after safe mode has set
    // quality 2.
    EXPECT_EQ(Logged("Graphics quality 2: shader model 3, shader quality 0"), 1);
}

TEST_F(ConfigRendererTest, AntiAliasingSizeAndFullScreenRules)
{
    // The setting is a level up to 2, while the application holds the sample count: level 1 gives
    // 2 samples and level 2 gives 4.
    Set("AntiAliasing", SValue(int32_t(5)));
    EXPECT_EQ(config->AntiAliasing, 2);
    EXPECT_EQ(app->AntiAliasing, 4);
    Set("AntiAliasing", SValue(int32_t(1)));
    EXPECT_EQ(config->AntiAliasing, 1);
    EXPECT_EQ(app->AntiAliasing, 2);

    Set("FullScreen", SValue(true));
    EXPECT_TRUE(app->IsFullscreen());
    // A size change full screen has the renderer re-read the application (here its anti-aliasing
    // level, changed behind the setter's back); windowed it does not.
    app->AntiAliasing = 8;
    // Passed as text on purpose: the attribute converts it to the number 1280.
    Set("Width", SValue("1280"));
    EXPECT_EQ(config->Width, 1280);
    EXPECT_EQ(renderer->GetAntiAliasing(), 8);
    Set("FullScreen", SValue(false));
    EXPECT_FALSE(app->IsFullscreen());
    // A value the renderer has not seen. It still reports 8 after the height changes, which shows
    // that a windowed size change does not re-read the application.
    app->AntiAliasing = 16;
    Set("Height", SValue(int32_t(700)));
    EXPECT_EQ(renderer->GetAntiAliasing(), 8);

    // A size out of range goes back to the default and is not clamped to the nearest limit: 16385
    // gives 1920, not some maximum.
    for (int32_t bad : {0, -5, 16385}) {
        Set("Width", SValue(bad));
        Set("Height", SValue(bad));
        EXPECT_EQ(config->Width, 1920) << bad;
        EXPECT_EQ(config->Height, 1080) << bad;
    }
}

TEST_F(ConfigTest, LanguageRuleRunsTheLocalisationScripts)
{
    // The rows depend on their order, because the scripts run only when the stored language
    // changes. An unknown 7 becomes 0 and runs the English scripts, since nothing was chosen
    // before. The -1 in the third row finds 0 already stored and runs nothing, while the same -1
    // after Polish goes back to English and runs them.
    struct Row {
        SValue value;
        int stored;
        std::string loaded;  // "" when nothing runs
    } rows[] = {
        {SValue(int32_t(7)), 0, "texts_en objectives_en menu_en map_list_en "},
        {SValue(int32_t(0)), 0, ""},
        {SValue(int32_t(-1)), 0, ""},
        {SValue("Polski"), 1, "texts_po objectives_po menu_po map_list_po "},
        {SValue(int32_t(1)), 1, ""},
        {SValue(int32_t(-1)), 0, "texts_en objectives_en menu_en map_list_en "},
    };
    for (const Row& row : rows) {
        // Cleared before each row, so that LOADED holds only what this row ran; left nil, it reads
        // as an empty text.
        Run("LOADED = nil");
        Set("Language", row.value);
        EXPECT_EQ(int32_t(config->Language), row.stored) << row.value.ToStdString();
        EXPECT_EQ(Text("LOADED"), row.loaded) << row.value.ToStdString();
    }
    // From a script the texts run after that script.
    Run("LOADED = nil; gConfig.Language = 'Polski'");
    // The scripts wait for the frame when the change comes from a script, whereas the rows above
    // see them run within Set.
    Frame();
    EXPECT_EQ(Text("LOADED"), "texts_po objectives_po menu_po map_list_po ");
    EXPECT_STREQ(config->GetLanguageCode(), "po");
}

TEST_F(ConfigTest, LanguageCodesAndNames)
{
    const char* codes[] = {"en", "po", "cz", "sp", "jp", "en"};
    for (uint32_t language : {0u, 1u, 2u, 3u, 4u, 5u}) {
        // Written straight to the field, so no rule turns the 5 into a valid language; the
        // fall-back to "en" is that of GetLanguageCode.
        config->Language = language;
        EXPECT_STREQ(config->GetLanguageCode(), codes[language]);
    }
    config->Language = uint32_t(-1);
    EXPECT_STREQ(config->GetLanguageCode(), "en");
    const char* const* names = LanguageNames();
    EXPECT_STREQ(names[0], "English");
    // The literal is split because a hex escape takes in every hex digit after it, and the 'e'
    // would become part of \x80. In the next name 'o' is no hex digit, so no split is needed.
    EXPECT_EQ(std::string(names[2]), "\x80" "esk\xFD");
    EXPECT_EQ(std::string(names[3]), "Espa\xF1ol");
    // The list ends in a null pointer after its five names.
    EXPECT_EQ(names[5], nullptr);
}

TEST_F(ConfigTest, LinksAreListedOnceAndOnlyWhenTheyNameAScriptGlobal)
{
    // A second Link of the same name adds nothing, and Unlink of an unlisted name has no effect.
    // None of these globals is created in the test: a link is judged by the form of its name.
    Run("gConfig.Link('score'); gConfig.Link('score'); gConfig.Link('opts.mode'); gConfig.Unlink('nothing')");
    config->Link("bump()");
    config->Link("x = 1");
    config->Link("a..b");
    EXPECT_EQ(config->GetLinkedNames(), (std::vector<std::string>{"score", "opts.mode", "bump()"}));
    config->Unlink("score");
    EXPECT_EQ(config->GetLinkedNames(), (std::vector<std::string>{"opts.mode", "bump()"}));
    // A link name is a chain of identifiers joined by dots, where an identifier may carry a
    // numeric index in brackets and the whole may end in one "()". So a.b[12].c passes, while
    // a[x], a[-1] and a()() do not. Quotes, spaces and operators are refused, which keeps a name
    // from carrying further script code.
    struct Row {
        const char* name;
        bool valid;
    } rows[] = {{"a", true},         {"_a1.b_2", true}, {"f()", true},  {"a.b()", true}, {"", false},
                {"1a", false},       {"a.", false},     {"a(", false},  {"a()()", false}, {"a b", false},
                {"a');x('", false}, {"()", false},     {"a[1]", true}, {"a.b[12].c", true}, {"a[]", false},
                {"a[x]", false},     {"a[1", false},    {"[1]", false}, {"a[1]b", false}, {"a[-1]", false}};
    for (const Row& row : rows)
        EXPECT_EQ(IsLinkName(row.name), row.valid) << row.name;
}

TEST_F(ConfigTest, SaveWritesLinksThenEveryAttributeAndLoadBringsThemBack)
{
    // The three kinds of link: a plain global, a table field and a function call. The counter
    // shows how often the call is made.
    Run("name = 'Zed'; opts = {mode = 'hard'}; calls = 0; function bump() calls = calls + 1 end");
    config->Link("name");
    config->Link("opts.mode");
    config->Link("bump()");
    Set("GfxQuality", SValue(int32_t(3)));
    Set("ServerAddress", SValue("play.example.org"));
    config->Save();

    // Parsed with TinyXML directly, so the layout on disk is checked apart from Config::Load.
    TiXmlDocument saved((UserFolder() + "config.xml").c_str());
    ASSERT_TRUE(saved.LoadFile());
    TiXmlElement* links = saved.FirstChildElement();
    ASSERT_NE(links, nullptr);
    EXPECT_STREQ(links->Value(), "Links");
    Entries savedLinks;
    for (TiXmlElement* e = links->FirstChildElement(); e; e = e->NextSiblingElement())
        savedLinks.emplace_back(e->Attribute("Name"), e->Attribute("Val"));
    // A call has no value to store, so its Val is empty, and the name alone is what matters.
    EXPECT_EQ(savedLinks, (Entries{{"name", "Zed"}, {"opts.mode", "hard"}, {"bump()", ""}}));
    TiXmlElement* attributes = links->NextSiblingElement();
    ASSERT_NE(attributes, nullptr);
    EXPECT_STREQ(attributes->Value(), "Attributes");
    std::vector<std::string> names;
    for (TiXmlElement* e = attributes->FirstChildElement(); e; e = e->NextSiblingElement())
        names.push_back(e->Attribute("Name"));
    // The full list in its written order. Adding, removing or moving an attribute of the settings
    // class means changing it here too.
    EXPECT_EQ(names, (std::vector<std::string>{"TypeName", "Name", "Locals", "UsePrecache", "EnableGrass",
                                               "EnableShadowmaps", "EnableShadowSplits", "AspectRatio", "GfxQuality",
                                               "Width", "Height", "AntiAliasing", "FullScreen", "Language",
                                               "ServerAddress", "GameState", "ScriptRunBudget", "ScriptMemoryMB"}));

    // The globals are cleared and the settings reset, so the values checked below can only come
    // from the file.
    Run("name = nil; opts.mode = nil");
    config->Start();  // back to the defaults
    config->Load();
    EXPECT_EQ(Text("name"), "Zed");
    EXPECT_EQ(Text("opts.mode"), "hard");
    // Save and Load together make the linked call exactly once.
    EXPECT_EQ(Number("calls"), 1.0f);
    EXPECT_EQ(config->GfxQuality, 3);
    EXPECT_EQ(std::string(config->ServerAddress.c_str()), "play.example.org");
}

TEST_F(ConfigTest, AFloatSettingReadsBackBitForBit)
{
    // Values that show up lost digits or range: 1/3 has no exact binary form, 16777217 is 2^24 + 1
    // and is rounded to a float before the save, 3.4e38 is just under the largest float, and 1e-40
    // is below the smallest normal one.
    const char* values[] = {"0.1", "1/3", "2/3", "1e-7", "123456.789", "-0.1", "16777217", "3.4e38", "1e-40", "0"};
    for (const char* value : values) {
        Run(std::string("volume = ") + value);
        const float before = Number("volume");
        config->Link("volume");
        config->Save();
        Run("volume = nil");
        config->Start();
        config->Load();
        const float after = Number("volume");
        // Compares the bytes, because == would take 0 and -0 for equal.
        EXPECT_EQ(std::memcmp(&before, &after, sizeof(float)), 0) << value << ": " << Text("volume");
        // Removed again so that every value starts with the link unlisted.
        config->Unlink("volume");
    }
}

namespace {

// Every attribute's text, the window's mode and size: what the player sees of the settings.
Entries SettingsSeen(Config* config, Application* app)
{
    Entries seen;
    for (const auto& attribute : AttributesOf(config->GetClassIndex()))
        if (!attribute->IsGroupHeader())
            seen.emplace_back(attribute->name.c_str(),
                              Scriptable::GetAttributeValue(config, attribute->name.c_str(), 0).ToStdString());
    int32_t width = 0, height = 0;
    app->GetWindow()->GetClientSize(width, height);
    // Adds the real window as one more entry, such as "windowed 800 x 600", so a mismatch between
    // the fields and the window shows as well. The window must exist, which the caller asserts
    // first.
    seen.emplace_back("window", std::string(app->IsFullscreen() ? "full screen " : "windowed ") +
                                    std::to_string(width) + " x " + std::to_string(height));
    return seen;
}

} // namespace

TEST_F(ConfigTest, AStartASaveAndAnotherStartGiveTheSameSettings)
{
    ASSERT_NE(app->GetWindow(), nullptr);
    config->Start();
    config->Load();
    const Entries first = SettingsSeen(config, app);
    config->Save();
    // Back to the defaults, so that the second set of values has to come from the saved file.
    config->Start();
    config->Load();
    const Entries second = SettingsSeen(config, app);
    // Fatal on a mismatch, since the loop below indexes both lists by the length of the first.
    ASSERT_EQ(second.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(second[i], first[i]);
    EXPECT_EQ(config->GfxQuality, 5);
    EXPECT_FALSE(app->IsFullscreen());

    // A window the player had full screen comes back full screen.
    Set("FullScreen", SValue(true));
    config->Save();
    // Changes the application alone and after the save, so the file still says full screen and
    // Load has to switch the window back.
    app->SetFullscreenValue(false);
    config->Start();
    config->Load();
    EXPECT_TRUE(app->IsFullscreen());
    EXPECT_TRUE(config->FullScreen);
}

TEST_F(ConfigTest, NothingInTheFileRunsAsScript)
{
    Run("quitting = 0");
    // The links try to close a quoted string and to call library functions; had os.exit() run, the
    // test program itself would have ended. The Width value tries the same through an attribute.
    Write(UserFolder() + "config.xml",
          Document({{"x'); hacked = 1; --", "1"},
                    {"os.exit()", ""},
                    {"io.read()", ""},
                    {"quoted", "it's \"fine\" ]]"},
                    {"missing.table.field", "v"}},
                   {{"Width", "800'); hacked = 1; --"}, {"Nonsense", "1"}, {"GfxQuality", "3"}}));
    config->Load();
    EXPECT_TRUE(Nil("hacked"));
    EXPECT_EQ(Text("quoted"), "it's \"fine\" ]]");
    // The number at the start of the text is taken and the rest is dropped.
    EXPECT_EQ(config->Width, 800);
    EXPECT_EQ(config->GfxQuality, 3);
    // The refused names are not listed. The last one has the right form, so it stays although its
    // table does not exist.
    EXPECT_EQ(config->GetLinkedNames(), (std::vector<std::string>{"quoted", "missing.table.field"}));
    EXPECT_EQ(log.CountContaining("config.xml': the link"), 3);
    // An unknown attribute is logged and skipped; GfxQuality, which comes after it, is still read.
    EXPECT_EQ(log.CountContaining("'Nonsense' is no setting"), 1);
}

// A stored value that is not a finite number never reaches a setting or a script global (the
// options page rounds the stored volumes); the link stays listed, so the next save repairs it.
TEST_F(ConfigTest, AValueThatIsNotAFiniteNumberIsRefusedWhereTheFileIsRead)
{
    // Gives the link sound.Health a real float attribute to write to, beside the plain script
    // global level.
    ScriptTest::Creature* sound = MakeCreature();
    Run("sound = this", sound);
    const struct {
        const char* value;
        // What counts is the value as a float: 1e39 is above the largest float, about 3.4e38, and
        // would become infinite, while 3e38 fits. Case and surrounding spaces do not hide a "nan".
        // The word "loud" is no number at all, so it passes as text.
        bool refused;
    } cases[] = {{"nan", true},  {"-inf", true},      {"1e39", true},     {" NaN ", true},
                 {"3e38", false}, {"loud", false},     {"0.25", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Run("level = nil");
        sound->Health = 0.5f;
        // Resets the run budget to 10, so a value accepted in an earlier case cannot pass for the
        // default.
        config->Start();
        Write(UserFolder() + "config.xml",
              Document({{"level", c.value}, {"sound.Health", c.value}}, {{"ScriptRunBudget", c.value}}));
        log.Clear();
        config->Load();
        // One message for each place that holds the value: two links and one setting.
        EXPECT_EQ(log.CountContaining("which is not a finite number"), c.refused ? 3 : 0);
        EXPECT_EQ(config->GetLinkedNames(), (std::vector<std::string>{"level", "sound.Health"}));
        if (c.refused) {
            EXPECT_TRUE(Nil("level"));
            EXPECT_EQ(sound->Health, 0.5f);
            EXPECT_EQ(config->ScriptRunBudget, 10.0f);
            EXPECT_EQ(Logged("ERROR"), 0);
        } else {
            EXPECT_EQ(Text("level"), c.value);
        }
        config->Unlink("level");
        config->Unlink("sound.Health");
    }
    // A float setting takes no text that reads as an infinity.
    Write(UserFolder() + "config.xml", Document({}, {{"ScriptRunBudget", "infinity mode"}}));
    // A number is read from the start of the text, as with the 800 in the script test, and
    // "infinity" is a valid start for the usual float parsers. The trailing word must not get it
    // past the check.
    config->Start();
    log.Clear();
    config->Load();
    EXPECT_EQ(config->ScriptRunBudget, 10.0f);
    EXPECT_EQ(log.CountContaining("'ScriptRunBudget' holds 'infinity mode', which is not a finite number"), 1);
}

TEST_F(ConfigTest, UnreadableFilesGiveTheDefaultsAndAWarningNamingTheFile)
{
    const std::string path = UserFolder() + "config.xml";
    const std::string full = Document({}, {{"Width", "800"}, {"Height", "600"}});
    // The first text loses its last 20 characters: the 14 of the closing line and 6 of the Height
    // line. Its Width line is still whole, yet 800 is not taken: a broken file is dropped
    // entirely. The second needs its length of 6 spelled out, as it starts with a zero byte and
    // would otherwise be an empty string. The third is an empty file.
    for (const std::string& text : {full.substr(0, full.size() - 20), std::string("\x00\x01\xFF\xFE<\x80", 6),
                                    std::string()}) {
        Write(path, text);
        testing::internal::CaptureStderr();
        config->Load();
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(config->Width, 1920);
        EXPECT_EQ(config->Height, 1080);
        EXPECT_NE(errors.find(path), std::string::npos) << errors;
    }
    // This file parses, so the warnings name each bad setting and its value after the path.
    Write(path, Document({}, {{"Width", "0"}, {"Height", "99999"}}));
    testing::internal::CaptureStderr();
    config->Load();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(config->Width, 1920);
    EXPECT_EQ(config->Height, 1080);
    EXPECT_NE(errors.find(path + ": Width 0"), std::string::npos) << errors;
    EXPECT_NE(errors.find(path + ": Height 99999"), std::string::npos) << errors;
}

TEST_F(ConfigTest, ASaveThatCannotWriteLeavesTheOldFile)
{
    const std::string path = UserFolder() + "config.xml";
    const std::string old = Document({}, {{"Width", "801"}});
    Write(path, old);
    // Writes past 16 bytes fail, for every user (a read-only folder does not stop root).
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    rlimit small = limit;
    // Only the soft limit is lowered; raising it back up to the unchanged hard limit needs no
    // special rights.
    small.rlim_cur = 16;
    // A write past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with an error that Save can report.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    config->Save();
    // Restored before the checks, because the limit holds for the whole process and would also cut
    // short a test log written to a file.
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(ResourceTest::ReadFileAt(path), old);
    EXPECT_EQ(log.CountContaining("cannot write the settings file '" + path + "'"), 1);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(UserFolder()))
        left.push_back(entry.path().filename().string());
    // The old file must be the only entry, so a failed save leaves no partial or temporary file
    // beside it.
    EXPECT_EQ(left, std::vector<std::string>{"config.xml"});
}

TEST_F(ConfigTest, KeyBindingsPointAtInputStateBytes)
{
    platform::SetAzertyAnswerForTest(1);
    config->Load();
    EXPECT_EQ(Bound(0), KeyReference::Key('Q'));
    // Compares addresses, not key states: the binding for 'Q' points at byte 81 of the key state
    // array of Input.
    EXPECT_EQ(Bound(0).StateByte(), input->GetKeyStates() + 'Q');
    EXPECT_EQ(Bound(14).StateByte(), input->GetDeviceByte(Input::MOUSE_LEFT));
    EXPECT_EQ(Bound(20).StateByte(), input->GetDeviceByte(Input::MOUSE_MIDDLE));
}

namespace {

// The program's own packs from the build's base folder.
class SampleLanguageTest : public ConfigTest {
protected:
    // The macro is a string literal from the build, joined to the slash by the compiler. SetUp
    // still writes its own loc.pak to the temporary tree, but the file system here is built over
    // this folder.
    std::string BaseFolder() const override { return TESSALY_SAMPLE_BASE "/"; }
};

} // namespace

TEST_F(SampleLanguageTest, TheSampleTablesFollowTheLanguage)
{
    // The language is still unset here, so choosing 0 counts as a change and loads the English
    // tables.
    Set("Language", SValue(int32_t(0)));
    EXPECT_EQ(Text("TEXTS.LANGUAGE"), "English");
    EXPECT_EQ(Text("MAP_NAMES.test"), "Proving Ground");
    Set("Language", SValue("Polski"));
    EXPECT_EQ(Text("TEXTS.LANGUAGE"), "Polski");
    EXPECT_EQ(Text("MENU.PLAY"), "Graj");
    // The table texts are compared as UTF-8 bytes, unlike the names from LanguageNames, which use
    // one byte per character.
    EXPECT_EQ(Text("OBJECTIVES.CLEAR_CAMP"), "Oczy\xC5\x9B\xC4\x87 ob\xC3\xB3z");
    EXPECT_EQ(Text("MAP_NAMES.test"), "Poligon");
}
