// The main menu's options page in the game session over the sample packs, with the renderer's
// display modes 800 x 600, 1024 x 768 and 1920 x 1080 and a 1920 x 1080 back buffer: the rows read
// the running settings, the spinners step within their lists, the language switches at once, and
// "APPLY" hands the rows to the system and saves the settings file. Keys go through the
// application's event pump; the settings folder is the harness's temporary one.
#include "MenuFixture.h"

#include "game/pelta/FlashButton.h"
#include "game/pelta/FlashContainer.h"
#include "game/render/QuorlPostProcess.h"
#include "game/screens/LocalisedTexts.h"
#include "game/screens/OptionsPage.h"
#include "game/settings/SettingsFolder.h"
#include "platform/gpu/RecordingDevice.h"
#include "tests/support/LogCapture.h"

using namespace MenuTest;
using PeltaFramework::FlashButton;

namespace OptionsPageTest {

// Has the plain function form that SetRenderDeviceFactory takes, so SetUp can install it for the
// session to call. The modes are filled in before the device is handed over, because the renderer
// reads them at its start. With this list the resolution row offers two entries, 1024 x 768 at
// index 0 and 1920 x 1080 at index 1; 800 x 600 is not among them.
std::unique_ptr<platform::gpu::RenderDevice> ModesDevice()
{
    auto device = std::make_unique<platform::gpu::RecordingDevice>();
    device->displayModes = {{800, 600}, {1024, 768}, {1920, 1080}};
    return device;
}

// Reads the whole file into one string. A file that can't be opened gives an empty string rather
// than an error, so a missing settings file shows up as a count of 0 in the checks on its text.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Counts the places where the part begins, moving on by one character after each match, so
// overlapping matches count too: "aa" is found twice in "aaa".
std::size_t Occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Fixture for the tests below. The raw pointers are borrowed from the running session and its
// singletons: SetUp fills them once the session is up, and nothing here deletes them.
class Options : public MenuSession {
protected:
    void SetUp() override
    {
        // The display-mode set is the process's: filled from this device at the renderer's start.
        platform::gpu::SetRenderDeviceFactory(&ModesDevice);
        // Has to come before the session starts, or modes remembered from an earlier test in the
        // same process would stand in for this device's list.
        Renderer::ForgetDisplayModes();
        MenuSession::SetUp();
        menu = game->GetGUI()->GetMainMenu();
        ASSERT_NE(menu, nullptr);
        page = &menu->GetOptionsPage();
        config = Config::Instance();
        sounds = SoundManager::Instance();
        // Parks the pointer outside the window, so that no element lies under it while a test
        // moves the focus by keys.
        Point(-100.0f, -100.0f);
    }
    void TearDown() override
    {
        // The session ends while its factory is still installed; then the factory and the
        // remembered modes are cleared, so the next fixture starts from its own device.
        MenuSession::TearDown();
        platform::gpu::SetRenderDeviceFactory(nullptr);
        Renderer::ForgetDisplayModes();
    }
    // The key down for one frame, up the next, through the event pump.
    void Press(SDL_Keycode key, SDL_Scancode code)
    {
        // Two frames run with the key held and one after its release, so one call takes three
        // frames and leaves the key up for the next press.
        PushKey(key, code, true);
        Frame(kFrame);
        Frame(kFrame);
        PushKey(key, code, false);
        Frame(kFrame);
    }
    void Down() { Press(SDLK_DOWN, SDL_SCANCODE_DOWN); }
    void Enter() { Press(SDLK_RETURN, SDL_SCANCODE_RETURN); }
    // The menu state, the intro, the main page; then Down to "OPTIONS", Enter, and frames until the
    // options page has appeared.
    void OpenOptions()
    {
        // Each wait finishes one transition before the next input is sent: the state change first,
        // then the page's intro. A failed ASSERT in here returns from this helper alone, and the
        // calling test goes on.
        game->GetGUI()->ShowScreensForState(GS_MENU);
        ASSERT_TRUE(FramesUntil([this] { return menu->GetState() == MMS_MENU; }, kFrame));
        ASSERT_TRUE(FramesUntil([this] { return !IsPlayingIntro(menu->GetPageObject(0)); }, kFrame));
        Down();
        ASSERT_EQ(FocusName(), "OPTIONS");
        Enter();
        ASSERT_TRUE(FramesUntil([this] { return menu->GetState() == MMS_OPTIONS; }, kFrame));
        ASSERT_TRUE(FramesUntil([this] { return !IsPlayingIntro(menu->GetPageObject(OptionsPage::kObject)); }, kFrame));
        Frame(kFrame);
    }
    // Down from the first row to "APPLY", then Enter.
    void ApplyByKeys()
    {
        // One Down for each row is enough to get from the first row past the last one. The loop
        // stops as soon as "APPLY" has the focus, and the check after it catches a focus that
        // never arrived.
        for (int i = 0; i < OptionsPage::kRowCount && FocusName() != "APPLY"; ++i)
            Down();
        ASSERT_EQ(FocusName(), "APPLY");
        Enter();
    }
    // With no focused element the name is "(none)", so a comparison fails with readable text
    // instead of reading through a null pointer.
    std::string FocusName() const { return menu->m_focus ? menu->m_focus->name : "(none)"; }
    const OptionRow& Row(int row) const { return page->GetRow(row); }
    uint32_t IndexOf(int row) const { return Row(row).value->valueIndex; }
    // The folder path is joined without a separator, so it has to end with one.
    std::string SettingsFile() const { return SettingsFolderPath() + "config.xml"; }
    // The pointer goes down on the element's centre (as last drawn) and up again.
    void ClickOn(const FlashButton* button)
    {
        // The rectangle is left, top, width and height: 100, 200, 40, 20 gives the point 120, 210.
        // The page must have been drawn before this is read. On return the mouse button is still
        // down, which lets a test look at the pressed state; Release lets it go.
        const float* r = button->screenRect;
        const float x = r[0] + r[2] / 2;
        const float y = r[1] + r[3] / 2;
        Point(x, y);
        Frame(kFrame);
        LeftButton(true, int32_t(x), int32_t(y));
        Frame(kFrame);
        Frame(kFrame);
    }
    void Release()
    {
        // The button comes up away from the element, and the pointer returns to its parking place
        // outside the window.
        LeftButton(false, -100, -100);
        Point(-100.0f, -100.0f);
        Frame(kFrame);
    }

    GUIMainMenu* menu = nullptr;
    OptionsPage* page = nullptr;
    Config* config = nullptr;
    SoundManager* sounds = nullptr;
};

} // namespace OptionsPageTest

using namespace OptionsPageTest;

TEST_F(Options, OpeningThePageShowsTheRunningSettings)
{
    // 7 lies past the end of the aspect list, so the row is expected to show its last entry,
    // "16:10" at index 3.
    config->AspectRatio = 7;
    config->AntiAliasing = 1;
    // The volume rows go in steps of a tenth and show the nearest one: 0.46 becomes "50%" at index
    // 5 and 0.44 becomes "40%" at index 4.
    sounds->Volume[0] = 0.46f;
    sounds->Volume[1] = 0.44f;
    TextureManager::Instance()->Quality = 1;
    QuorlPostProcess::Instance()->EnableColorCorrection = true;
    TestSupport::LogCapture log;
    OpenOptions();
    EXPECT_TRUE(log.Has("Main menu page MMS_OPTIONS"));
    // A script changes the main volume while the page is open; opening it again sets 1.
    Run("gSoundManager.MainVolume = 0.5");
    EXPECT_EQ(sounds->MainVolume, 0.5f);
    page->Load();
    EXPECT_EQ(sounds->MainVolume, 1.0f);
    // The starting quality is 5, one past the last index of the five-entry list, which is why the
    // row below shows "VeryHigh" at index 4.
    ASSERT_EQ(config->GfxQuality, 5);
    ASSERT_EQ(config->Language, 0u);  // the unset language was taken as the first at once
    // The last column tells whether the caption is a text to be translated. Sizes, sample counts,
    // percentages and language names are shown as they stand.
    const struct {
        int row;
        const char* shows;
        uint32_t index;
        bool localised;
    } rows[] = {
        {OptionsPage::kResolution, "1920x1080", 1, false}, {OptionsPage::kAspect, "16:10", 3, true},
        {OptionsPage::kAntiAliasing, "2x", 1, false},      {OptionsPage::kSfxVolume, "50%", 5, false},
        {OptionsPage::kMusicVolume, "40%", 4, false},        {OptionsPage::kVisualQuality, "VeryHigh", 4, true},
        {OptionsPage::kTextureQuality, "Med", 1, true},    {OptionsPage::kPostProcess, "On", 1, true},
        {OptionsPage::kFullscreen, "Off", 0, true},        {OptionsPage::kLanguage, "English", 0, false},
    };
    for (const auto& row : rows) {
        const FlashButton* value = Row(row.row).value;
        ASSERT_NE(value, nullptr) << OptionsPage::kRowNames[row.row];
        EXPECT_EQ(value->text, row.shows) << OptionsPage::kRowNames[row.row];
        EXPECT_EQ(value->valueIndex, row.index) << OptionsPage::kRowNames[row.row];
        // The flag must be 1 exactly when the row stands on index 0.
        EXPECT_EQ(value->firstValue, row.index == 0 ? 1 : 0) << OptionsPage::kRowNames[row.row];
        EXPECT_EQ(value->localiseCaption, row.localised ? 1 : 0) << OptionsPage::kRowNames[row.row];
    }
    EXPECT_EQ(Row(OptionsPage::kResolution).list->size(), 2u);
}

TEST_F(Options, StoredValuesOutsideAListShowItsNearestEnd)
{
    // Negative values show index 0 and values past the end show the last index, which differs by
    // list: 9 gives 3 for aspect, 2 for anti-aliasing, 4 for visual quality and 2 for texture
    // quality. The stored 2 fits every list and is shown unchanged.
    const struct {
        int32_t stored;
        uint32_t aspect, antiAliasing, visual, texture;
    } cases[] = {{-1, 0, 0, 0, 0}, {-7, 0, 0, 0, 0}, {9, 3, 2, 4, 2}, {5, 3, 2, 4, 2}, {2, 2, 2, 2, 2}};
    for (const auto& c : cases) {
        config->AspectRatio = c.stored;
        config->AntiAliasing = c.stored;
        config->GfxQuality = c.stored;
        TextureManager::Instance()->Quality = c.stored;
        // The field is unsigned, so -1 is stored as 4294967295. This row does not go to its
        // nearest end: 9 shows the first language, not the last.
        config->Language = uint32_t(c.stored);
        page->Load();
        EXPECT_EQ(IndexOf(OptionsPage::kAspect), c.aspect) << c.stored;
        EXPECT_EQ(IndexOf(OptionsPage::kAntiAliasing), c.antiAliasing) << c.stored;
        EXPECT_EQ(IndexOf(OptionsPage::kVisualQuality), c.visual) << c.stored;
        EXPECT_EQ(IndexOf(OptionsPage::kTextureQuality), c.texture) << c.stored;
        // Languages 5 and above, and the unset one, show the first.
        EXPECT_EQ(IndexOf(OptionsPage::kLanguage), c.stored == 2 ? 2u : 0u) << c.stored;
        EXPECT_EQ(Row(OptionsPage::kAspect).value->text, (*Row(OptionsPage::kAspect).list)[c.aspect]);
    }
}

TEST_F(Options, SpinnersStepWithinTheirListsAndTheirArrowsFollow)
{
    OpenOptions();
    // These lists have three or more entries, so index 1 and the index before the last both have a
    // neighbour on each side. The rows with two values behave differently and have their own test.
    for (int row : {OptionsPage::kAspect, OptionsPage::kAntiAliasing, OptionsPage::kSfxVolume,
                    OptionsPage::kVisualQuality, OptionsPage::kTextureQuality}) {
        const OptionRow& r = Row(row);
        const uint32_t last = uint32_t(r.list->size() - 1);
        const char* name = OptionsPage::kRowNames[row];
        FocusElement(r.value, *menu);
        // Sets the row directly, without a key; the frame that follows lets the arrows catch up.
        // An arrow is in state 1 when there is no step left in its direction.
        SetOptionRowValue(r, 0);
        Frame(kFrame);
        EXPECT_EQ(r.left->GetState(), 1) << name;
        // Left on the first entry must leave the index at 0 rather than wrap to the end.
        Press(SDLK_LEFT, SDL_SCANCODE_LEFT);
        EXPECT_EQ(r.value->valueIndex, 0u) << name;
        Press(SDLK_RIGHT, SDL_SCANCODE_RIGHT);
        EXPECT_EQ(r.value->valueIndex, 1u) << name;
        EXPECT_EQ(r.value->text, (*r.list)[1]) << name;
        EXPECT_EQ(r.value->firstValue, 0) << name;
        EXPECT_NE(r.left->GetState(), 1) << name;
        SetOptionRowValue(r, last);
        Frame(kFrame);
        EXPECT_EQ(r.right->GetState(), 1) << name;
        Press(SDLK_RIGHT, SDL_SCANCODE_RIGHT);
        EXPECT_EQ(r.value->valueIndex, last) << name;
        // A click on the left arrow steps down and presses the arrow.
        const int clicks = click->plays;
        ClickOn(r.left);
        EXPECT_EQ(r.value->valueIndex, last - 1) << name;
        EXPECT_EQ(r.left->GetState(), 3) << name;
        EXPECT_EQ(click->plays, clicks + 1) << name;
        // The mouse button must be up again before the next row is driven. By now the row is one
        // step below its last entry, so its right arrow must have left state 1.
        Release();
        EXPECT_NE(r.right->GetState(), 1) << name;
    }
}

TEST_F(Options, ATwoValueRowTogglesAndLeftWithRightInOneFrameKeepsItsValue)
{
    OpenOptions();
    for (int row : {OptionsPage::kResolution, OptionsPage::kPostProcess, OptionsPage::kFullscreen}) {
        const OptionRow& r = Row(row);
        const char* name = OptionsPage::kRowNames[row];
        FocusElement(r.value, *menu);
        const uint32_t before = r.value->valueIndex;
        Press(SDLK_RIGHT, SDL_SCANCODE_RIGHT);
        // A row with two values wraps: the resolution starts at index 1, and Right takes it to 1 -
        // 1 = 0, where a longer list would have stayed at its end.
        EXPECT_EQ(r.value->valueIndex, 1 - before) << name;
        // A pressed arrow plays no click until its pressed animation has ended.
        ASSERT_TRUE(FramesUntil([&] { return r.right->GetState() != 3; }, kFrame)) << name;
        const int clicks = click->plays;
        // Both keys are queued before another frame runs, so the pump delivers them together. Two
        // toggles cancel out, and the two clicks prove that both steps were taken and neither key
        // was ignored.
        PushKey(SDLK_LEFT, SDL_SCANCODE_LEFT, true);
        PushKey(SDLK_RIGHT, SDL_SCANCODE_RIGHT, true);
        EXPECT_TRUE(FramesUntil([&] { return click->plays >= clicks + 2; }, kFrame)) << name;
        EXPECT_EQ(r.value->valueIndex, 1 - before) << name;
        // The wait above accepts two or more clicks; this check rules out a third.
        EXPECT_EQ(click->plays, clicks + 2) << name;
        PushKey(SDLK_LEFT, SDL_SCANCODE_LEFT, false);
        PushKey(SDLK_RIGHT, SDL_SCANCODE_RIGHT, false);
        Frame(kFrame);
    }
}

TEST_F(Options, AcceptOnARowDoesNothing)
{
    OpenOptions();
    EXPECT_EQ(FocusName(), "RESOLUTION");
    Down();
    EXPECT_EQ(FocusName(), "ASPECT");
    // Kept for comparison, since Enter on a row must not step its value. The next state is checked
    // as well as the current one, so a page change that has been requested but not yet carried out
    // would also fail the test.
    const uint32_t aspect = IndexOf(OptionsPage::kAspect);
    Enter();
    Frame(kFrame);
    EXPECT_EQ(menu->GetState(), MMS_OPTIONS);
    EXPECT_EQ(menu->GetNextState(), MMS_OPTIONS);
    EXPECT_EQ(IndexOf(OptionsPage::kAspect), aspect);
    EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
}

TEST_F(Options, TheLanguageSwitchesAtOnceAndBackLeavesTheOtherRowsUnapplied)
{
    sounds->Volume[0] = 0.5f;
    OpenOptions();
    // The row's number serves as the count of Down presses, because the focus starts on row 0 and
    // moves one row at a time.
    for (int i = 0; i < OptionsPage::kLanguage; ++i)
        Down();
    ASSERT_EQ(FocusName(), "LANGUAGE");
    // An edit that is never applied: index 9 would mean a volume of 0.9, and after going back the
    // volume must still be 0.5.
    SetOptionRowValue(Row(OptionsPage::kSfxVolume), 9);
    // The key is held instead of using Press, which would run further frames before the language
    // could be checked in the frame that changed it.
    PushKey(SDLK_RIGHT, SDL_SCANCODE_RIGHT, true);
    ASSERT_TRUE(FramesUntil([this] { return IndexOf(OptionsPage::kLanguage) == 1; }, kFrame));
    // In the frame the row changed.
    EXPECT_EQ(config->Language, 1u);
    EXPECT_EQ(GetMenuText("Apply"), "Zastosuj");
    Frame(kFrame);
    // The button keeps the untranslated key as its text and carries the flag for translation, so
    // switching the language does not rewrite it.
    EXPECT_EQ(page->GetApply()->text, "Apply");
    EXPECT_EQ(page->GetApply()->localiseCaption, 1);
    PushKey(SDLK_RIGHT, SDL_SCANCODE_RIGHT, false);
    Press(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    ASSERT_TRUE(FramesUntil([this] { return menu->GetState() == MMS_MENU; }, kFrame));
    // Going back keeps the new language in the running settings, yet no settings file is written.
    EXPECT_EQ(config->Language, 1u);
    EXPECT_EQ(GetMenuText("Options"), "Opcje");
    EXPECT_EQ(sounds->Volume[0], 0.5f);
    EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
}

TEST_F(Options, ApplyHandsTheRowsToTheSystemAndSavesThemForTheNextLoad)
{
    QuorlPostProcess& post = *QuorlPostProcess::Instance();
    post.EnableColorCorrection = post.EnableBloom = post.EnableDOF = true;
    // Links a setting that the options page does not own. The saved file must not contain it,
    // which is checked further down.
    config->Link("gGame.State");
    OpenOptions();
    SetOptionRowValue(Row(OptionsPage::kResolution), 0);
    SetOptionRowValue(Row(OptionsPage::kSfxVolume), 7);
    SetOptionRowValue(Row(OptionsPage::kMusicVolume), 3);
    // This one row drives three switches: colour correction, bloom and depth of field all go off
    // with index 0.
    SetOptionRowValue(Row(OptionsPage::kPostProcess), 0);
    SetOptionRowValue(Row(OptionsPage::kVisualQuality), 1);
    SetOptionRowValue(Row(OptionsPage::kAntiAliasing), 2);
    Run("gSoundManager.MainVolume = 0.5");
    ApplyByKeys();
    EXPECT_FLOAT_EQ(sounds->Volume[0], 0.7f);
    EXPECT_FLOAT_EQ(sounds->Volume[1], 0.3f);
    EXPECT_EQ(sounds->MainVolume, 1.0f);
    EXPECT_FALSE(post.EnableColorCorrection);
    EXPECT_FALSE(post.EnableBloom);
    EXPECT_FALSE(post.EnableDOF);
    EXPECT_EQ(config->GfxQuality, 1);
    EXPECT_EQ(config->AntiAliasing, 2);
    // The settings keep the row's index, while the application gets the sample count: index 1 is
    // "2x", and index 2 gives 4.
    EXPECT_EQ(Application::Instance()->AntiAliasing, 4);
    EXPECT_EQ(config->Width, 1024);
    EXPECT_EQ(config->Height, 768);
    ASSERT_TRUE(FramesUntil([this] { return menu->GetState() == MMS_MENU; }, kFrame));
    // A second APPLY links nothing twice.
    ASSERT_TRUE(FramesUntil([this] { return !IsPlayingIntro(menu->GetPageObject(0)); }, kFrame));
    menu->ShowPage(MMS_OPTIONS);
    ASSERT_TRUE(FramesUntil([this] { return menu->GetState() == MMS_OPTIONS; }, kFrame));
    ASSERT_TRUE(FramesUntil([this] { return !IsPlayingIntro(menu->GetPageObject(OptionsPage::kObject)); }, kFrame));
    Frame(kFrame);
    ApplyByKeys();
    const std::string saved = ReadFile(SettingsFile());
    // The search text includes the attribute name and both quotes, so a longer link that merely
    // starts with the same words isn't counted.
    for (const char* link : {"gSoundManager.Volume[0]", "gSoundManager.Volume[1]", "gTextureManager.Quality",
                             "gPostProcess.EnableColorCorrection", "gPostProcess.EnableBloom", "gPostProcess.EnableDOF",
                             "gApplication.Fullscreen"})
        EXPECT_EQ(Occurrences(saved, std::string("Name=\"") + link + "\""), 1u) << link << "\n" << saved;
    EXPECT_EQ(saved.find("gGame.State"), std::string::npos) << saved;
    // A new settings load reads the values back.
    sounds->Volume[0] = sounds->Volume[1] = 1.0f;
    post.EnableColorCorrection = post.EnableBloom = post.EnableDOF = true;
    config->GfxQuality = 3;
    config->Width = 1920;
    config->Load();
    EXPECT_FLOAT_EQ(sounds->Volume[0], 0.7f);
    EXPECT_FLOAT_EQ(sounds->Volume[1], 0.3f);
    EXPECT_FALSE(post.EnableColorCorrection);
    EXPECT_FALSE(post.EnableBloom);
    EXPECT_FALSE(post.EnableDOF);
    EXPECT_EQ(config->GfxQuality, 1);
    EXPECT_EQ(config->Width, 1024);
}

TEST_F(Options, ApplyWithNothingChangedStillSavesAndStoresTheTopQuality)
{
    OpenOptions();
    EXPECT_EQ(Row(OptionsPage::kVisualQuality).value->text, "VeryHigh");
    ApplyByKeys();
    EXPECT_TRUE(std::filesystem::exists(SettingsFile()));
    // The quality starts at 5, is shown as index 4, and applying writes that index back, so 5
    // becomes 4 although no row was touched.
    EXPECT_EQ(config->GfxQuality, 4);
    EXPECT_EQ(config->Width, 1920);
    EXPECT_EQ(config->Height, 1080);
}

TEST_F(Options, AResolutionPastTheModesLeavesTheSizeAsItWas)
{
    page->Load();
    // The list has two entries, so index 2 is one past its end. The size set next matches no mode,
    // which makes any write to it visible; the other settings are still saved.
    SetOptionRowValue(Row(OptionsPage::kResolution), 2);
    config->Width = 1280;
    config->Height = 720;
    page->Apply();
    EXPECT_EQ(config->Width, 1280);
    EXPECT_EQ(config->Height, 720);
    EXPECT_TRUE(std::filesystem::exists(SettingsFile()));
}

// A window of a size no display mode has (a first start's window smaller than the screen): the
// row shows that size, among the modes in their order, and "APPLY" keeps it.
TEST_F(Options, AWindowOfASizeNoModeHasIsTheResolutionShownAndApplied)
{
    IBackBufferSize* renderer = GetBackBufferSize();
    FixedBackBuffer window{1440, 810};
    SetBackBufferSize(&window);
    page->Load();
    const OptionRow& row = Row(OptionsPage::kResolution);
    EXPECT_EQ(row.value->text, "1440x810");
    // 810 lies between the heights 768 and 1080, so the window's size goes in at index 1 and
    // pushes 1920 x 1080 to index 2.
    EXPECT_EQ(row.value->valueIndex, 1u);
    ASSERT_EQ(row.list->size(), 3u);
    EXPECT_EQ((*row.list)[2], "1920x1080");
    // The stored size is set to something other than the row's, so the checks below prove that
    // applying wrote 1440 x 810.
    config->Width = 1920;
    config->Height = 1080;
    page->Apply();
    EXPECT_EQ(config->Width, 1440);
    EXPECT_EQ(config->Height, 810);
    SetBackBufferSize(renderer);
}

// The window's size joins the modes (1024 x 768 and 1920 x 1080 taller than 600) in their order,
// by height and then by width among the modes of its height; a size a mode has, or none, adds
// nothing.
TEST_F(Options, TheWindowsSizeTakesItsPlaceAmongTheModesByHeightThenWidth)
{
    using Sizes = std::vector<std::pair<uint16_t, uint16_t>>;
    // Height decides first: 640 x 700 goes in front of 1024 x 768. At equal height the width
    // decides: 1280 x 1080 goes before 1920 x 1080, and 2560 x 1080 after it. The last two cases
    // expect the plain list of modes.
    const struct {
        uint16_t width, height;
        Sizes listed;
    } cases[] = {
        {1280, 1080, {{1024, 768}, {1280, 1080}, {1920, 1080}}},
        {2560, 1080, {{1024, 768}, {1920, 1080}, {2560, 1080}}},
        {800, 768, {{800, 768}, {1024, 768}, {1920, 1080}}},
        {1280, 768, {{1024, 768}, {1280, 768}, {1920, 1080}}},
        {1440, 810, {{1024, 768}, {1440, 810}, {1920, 1080}}},
        {640, 700, {{640, 700}, {1024, 768}, {1920, 1080}}},
        {1920, 1080, {{1024, 768}, {1920, 1080}}},
        {0, 0, {{1024, 768}, {1920, 1080}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OptionResolutions(c.width, c.height), c.listed) << c.width << " x " << c.height;
}

TEST_F(Options, ALoadThatDoesNotEndHoldsApplyOnlyUntilTheBound)
{
    page->Load();
    // A limit of 30 ms keeps the test short, since the load queued below can't finish while the
    // threads are paused and the wait is bound to run out.
    page->SetLoadWaitLimit(30);
    // A load queued while the loader threads are paused does not end until they resume.
    Loader().PauseAll();
    TextureManager::Instance()->GetOrCreateTexture("gui/options_wait.png")->Load();
    TestSupport::LogCapture log;
    page->Apply();
    // Read before the threads resume, because afterwards the load could finish and hide that it
    // was still pending. The assertion waits until after the resume, so a failure doesn't leave
    // the loader paused.
    const bool busy = !Loader().IsLoaderIdle();
    Loader().ResumeAll();
    ASSERT_TRUE(busy);
    // Running out of time gives one warning and does not cancel the apply: the settings file is
    // still written.
    EXPECT_EQ(log.CountContaining("Warning: Options: the loads had not ended after 30 ms"), 1);
    EXPECT_TRUE(std::filesystem::exists(SettingsFile()));
}
