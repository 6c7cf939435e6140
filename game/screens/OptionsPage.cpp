/*
 * Runs the options page, where settings are chosen in spinner rows and written to the engine when
 * applied. Build ties each row to its buttons and its list of texts, then Load fills the lists and
 * shows the current settings as list indices. From then on the chosen index lives in the value
 * button's valueIndex, which Update changes through UpdateSpinnerRow and Apply reads back through
 * Index. The language is the exception, as Update hands it to Config once it differs. Build has to
 * run before Update, because it sets up the rows and the navigation list.
 */
#include "game/screens/OptionsPage.h"

#include "engine/audio/SoundManager.h"
#include "engine/render/Renderer.h"
#include "engine/render/TextureManager.h"
#include "engine/resource/ResourceLoader.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/input/InputServices.h"
#include "engine/runtime/object/SValue.h"
#include "game/pelta/FlashButton.h"
#include "game/pelta/FlashContainer.h"
#include "game/render/QuorlPostProcess.h"
#include "game/screens/ControlsList.h"
#include "game/screens/GUIMainMenu.h"
#include "game/screens/GameGUI.h"
#include "game/screens/MenuInput.h"
#include "game/screens/MenuLabels.h"
#include "game/settings/Config.h"
#include "platform/Thread.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

using PeltaFramework::FlashButton;
using PeltaFramework::FlashItem;

namespace Tessaly {

namespace {

// Modes this tall or less are not offered.
constexpr uint16_t kMinModeHeight = 600;
// Ten steps between silence and full volume make eleven list entries, 0 to 10.
constexpr int32_t kVolumeSteps = 10;
// Must equal kButtonPressed in MenuInput.cpp, which is local to that file.
constexpr int32_t kPressedState = 3;
// What "APPLY" keeps in the settings file beside the settings' own attributes.
const char* const kSavedLinks[] = {"gSoundManager.Volume[0]",
                                   "gSoundManager.Volume[1]",
                                   "gTextureManager.Quality",
                                   "gPostProcess.EnableColorCorrection",
                                   "gPostProcess.EnableBloom",
                                   "gPostProcess.EnableDOF",
                                   "gApplication.Fullscreen"};

// The list index a stored value shows: below 0 the first entry, past the end the last.
uint32_t ListIndex(int64_t value, std::size_t size)
{
    // An empty list has to leave here, since its last index would be -1 and become huge in the
    // cast. With three entries, 7 gives 2 and -1 gives 0.
    if (value < 0 || size == 0)
        return 0;
    return uint32_t(std::min<int64_t>(value, int64_t(size) - 1));
}

uint32_t VolumeIndex(float volume)
{
    // Rounding absorbs float error, so the 0.7 that Apply stores for step 7 shows as 7 again,
    // where cutting off could give 6. A volume of 0.25 gives 2.5 and shows step 3; 1.5 gives 15
    // and is held at 10.
    return ListIndex(std::lround(volume * float(kVolumeSteps)), kVolumeSteps + 1);
}

void ChangeRow(MenuFocus& menu, const OptionRow& row, FlashButton* arrow, uint32_t index)
{
    // Focusing highlights the value button, so its pressed state has to be set after this call or
    // the highlight would replace it. The value is pressed directly and not through ClickButton,
    // which would ask for the click sound a second time.
    FocusElement(row.value, menu);
    ClickButton(arrow, false);
    if (row.value && row.value->GetState() != kPressedState)
        row.value->SetState(kPressedState);
    SetOptionRowValue(row, index);
}

bool LeftAsked(const MenuFocus& menu, const OptionRow& row)
{
    // The key counts just for the focused row, while a click on the arrow works whatever has the
    // focus; ChangeRow then brings the focus to this row. A held key gives one step per press.
    return (row.value && menu.m_focus == row.value && LeftPressed(false)) || IsClicked(row.left);
}

bool RightAsked(const MenuFocus& menu, const OptionRow& row)
{
    return (row.value && menu.m_focus == row.value && RightPressed(false)) || IsClicked(row.right);
}

} // namespace

// ---- The setters the option rows (and the pause screen's sliders) go through ----------------

void SetTextureQualityValue(int32_t quality)
{
    // Like the other setters here, this does nothing when the object that owns the setting does
    // not exist, so callers need no test.
    if (TextureManager* textures = TextureManager::Instance())
        textures->SetQualityCB(SValue(quality), 0);
}

void SetSoundVolumeValue(float volume, int32_t category)
{
    if (SoundManager* sounds = SoundManager::Instance())
        sounds->SetVolume(unsigned(category), SValue(volume));
}

void SetMainVolumeValue(float volume)
{
    if (SoundManager* sounds = SoundManager::Instance())
        sounds->SetMainVolumeCB(SValue(volume), 0);
}

void SetConfigLanguage(uint32_t index)
{
    if (Config* config = Config::Instance())
        config->SetLanguageValue(SValue::Enum(index));
}

void SetConfigAntiAliasing(int32_t level)
{
    if (Config* config = Config::Instance())
        config->SetAntiAliasingValue(SValue(level));
}

std::vector<std::pair<uint16_t, uint16_t>> OptionDisplayModes()
{
    // The set drops duplicate modes but orders them by width first, which is why they are sorted
    // again below.
    std::set<std::pair<uint16_t, uint16_t>> modes;
    if (Renderer* renderer = Renderer::Instance())
        renderer->GetDisplayModes(&modes);
    std::vector<std::pair<uint16_t, uint16_t>> kept;
    // The limit itself is excluded: 800x600 is dropped, 1280x720 stays.
    for (const auto& mode : modes)
        if (mode.second > kMinModeHeight)
            kept.push_back(mode);
    // Height decides and width breaks ties, so 1280x720 comes before 1024x768.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second < b.second : a.first < b.first;
    });
    return kept;
}

std::vector<std::pair<uint16_t, uint16_t>> OptionResolutions(uint16_t width, uint16_t height)
{
    std::vector<std::pair<uint16_t, uint16_t>> modes = OptionDisplayModes();
    const std::pair<uint16_t, uint16_t> window{width, height};
    // A size with a 0 in it means no usable window size, and a size already listed must not appear
    // twice.
    if (width == 0 || height == 0 || std::find(modes.begin(), modes.end(), window) != modes.end())
        return modes;
    // Finds the first mode that sorts after the window, using the same order as
    // OptionDisplayModes. A 1600x900 window goes between 1280x720 and 1920x1080; one larger than
    // the rest goes to the end. The height limit does not apply to it, so the current size can be
    // shown even when small.
    const auto place = std::find_if(modes.begin(), modes.end(), [&window](const auto& mode) {
        return mode.second != window.second ? mode.second > window.second : mode.first > window.first;
    });
    modes.insert(place, window);
    return modes;
}

// ---- One spinner row ---------------------------------------------------------------------------

void SetOptionRowValue(const OptionRow& row, uint32_t index)
{
    if (!row.value)
        return;
    // The index is stored even when the list has no such entry; the caption is then empty. Callers
    // keep it in range.
    row.value->valueIndex = index;
    row.value->firstValue = index == 0 ? 1 : 0;
    row.value->text = row.list && index < row.list->size() ? (*row.list)[index] : std::string();
    row.value->localiseCaption = row.localise ? 1 : 0;
}

void UpdateSpinnerRow(MenuFocus& menu, const OptionRow& row)
{
    if (!row.value || !row.list)
        return;
    const std::size_t size = row.list->size();
    // With two entries both arrows flip between 0 and 1, so neither end blocks and the arrows are
    // not disabled here.
    if (size == 2) {
        if (LeftAsked(menu, row))
            ChangeRow(menu, row, row.left, row.value->valueIndex == 0 ? 1 : 0);
        if (RightAsked(menu, row))
            ChangeRow(menu, row, row.right, row.value->valueIndex == 0 ? 1 : 0);
        return;
    }
    // An empty list would underflow in size - 1; with 0 as the last index neither direction can
    // move.
    const uint32_t last = size == 0 ? 0 : uint32_t(size - 1);
    if (row.value->valueIndex > 0 && LeftAsked(menu, row))
        ChangeRow(menu, row, row.left, row.value->valueIndex - 1);
    // Reads the index again, so it sees a step to the left made just above.
    if (row.value->valueIndex < last && RightAsked(menu, row))
        ChangeRow(menu, row, row.right, row.value->valueIndex + 1);
    // Done after the steps so that the arrows match the new index. Going from 1 to 0 presses the
    // left arrow and disables it in the same call, and stepping right enables it again.
    EnableButton(row.left, row.value->valueIndex > 0);
    EnableButton(row.right, row.value->valueIndex < last);
}

// ---- The page ------------------------------------------------------------------------------------

const char* const OptionsPage::kRowNames[kRowCount] = {
    "RESOLUTION",     "ASPECT",          "ANTIALIASING", "SFX_VOLUME", "MUSIC_VOLUME",
    "VISUAL_QUALITY", "TEXTURE_QUALITY", "POST_PROCESS", "FULLSCREEN", "LANGUAGE"};

void OptionsPage::Build(GUIMainMenu& menu)
{
    page_ = menu.MakePage(kObject);
    // This table, the flags below and kRowNames are read with the same row number, so a new or
    // moved row has to change in all three as well as in the row constants. The rows keep pointers
    // to these member vectors: refilling them in Load is fine, but moving the page object would
    // leave the pointers behind.
    const std::vector<std::string>* lists[kRowCount] = {&resolutions_,     &aspects_,          &antiAliasing_,
                                                        &volumes_,         &volumes_,          &visualQualities_,
                                                        &textureQualities_, &postProcess_,     &fullscreen_,
                                                        &languages_};
    const bool localised[kRowCount] = {false, true, false, false, false, true, true, true, true, false};
    navigation_.clear();
    for (int row = 0; row < kRowCount; ++row) {
        const std::string name = kRowNames[row];
        OptionRow& options = rows_[row];
        options.value = menu.RequireButton(page_, kObject, name.c_str(), nullptr);
        options.left = menu.RequireButton(page_, kObject, (name + "_L").c_str(), nullptr);
        options.right = menu.RequireButton(page_, kObject, (name + "_R").c_str(), nullptr);
        options.list = lists[row];
        options.localise = localised[row];
        // NavigateList dereferences the entries, so a button that was not found must stay out of
        // the list.
        if (options.value)
            navigation_.push_back(options.value);
    }
    apply_ = menu.RequireButton(page_, kObject, "APPLY", "Apply");
    if (apply_)
        navigation_.push_back(apply_);
    menu.RequireButton(page_, kObject, "BACK", "Back");
    // Comes last because it writes the current settings into the value buttons found above.
    Load();
}

void OptionsPage::Load()
{
    Config* config = Config::Instance();
    resolutions_.clear();
    uint32_t resolution = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    if (const IBackBufferSize* backBuffer = GetBackBufferSize())
        backBuffer->GetBackBufferSize(width, height);
    // modes_ and resolutions_ must keep the same order and length, since Apply uses the index of
    // the shown text to pick the mode. If no entry equals the back buffer's size, the row shows
    // the first one.
    modes_ = OptionResolutions(width, height);
    for (const auto& [modeWidth, modeHeight] : modes_) {
        if (modeWidth == width && modeHeight == height)
            resolution = uint32_t(resolutions_.size());
        resolutions_.push_back(std::to_string(modeWidth) + "x" + std::to_string(modeHeight));
    }
    aspects_ = {"Auto", "4:3", "16:9", "16:10"};
    antiAliasing_ = {"1x", "2x", "4x"};
    volumes_.clear();
    // The upper end is included, so index n stands for volume n / 10, as VolumeIndex and Apply
    // assume.
    for (int32_t level = 0; level <= kVolumeSteps; ++level)
        volumes_.push_back(VolumePercentText(float(level) / float(kVolumeSteps)));
    SetMainVolumeValue(1.0f);
    visualQualities_ = {"VeryLow", "Low", "Med", "High", "VeryHigh"};
    textureQualities_ = {"Low", "Med", "High"};
    postProcess_ = {"Off", "On"};
    fullscreen_ = postProcess_;
    languages_.clear();
    // The names end at a null pointer, and a null table gives an empty list.
    for (const char* const* name = LanguageNames(); name && *name; ++name)
        languages_.emplace_back(*name);

    // Starts at 0, so a setting whose owner is missing shows its first entry.
    uint32_t current[kRowCount] = {};
    current[kResolution] = resolution;
    if (config) {
        current[kAspect] = ListIndex(config->AspectRatio, aspects_.size());
        current[kAntiAliasing] = ListIndex(config->AntiAliasing, antiAliasing_.size());
        current[kVisualQuality] = ListIndex(config->GfxQuality, visualQualities_.size());
        // A language past the end falls back to the first one, unlike ListIndex, which would take
        // the last.
        current[kLanguage] = config->Language < uint32_t(languages_.size()) ? config->Language : 0;
    }
    if (const SoundManager* sounds = SoundManager::Instance()) {
        current[kSfxVolume] = VolumeIndex(sounds->Volume[0]);
        current[kMusicVolume] = VolumeIndex(sounds->Volume[1]);
    }
    if (const TextureManager* textures = TextureManager::Instance())
        current[kTextureQuality] = ListIndex(textures->Quality, textureQualities_.size());
    // One row stands for three switches: colour correction decides what is shown, while Apply sets
    // bloom and depth of field along with it.
    if (const QuorlPostProcess* post = QuorlPostProcess::Instance())
        current[kPostProcess] = post->EnableColorCorrection ? 1 : 0;
    if (const Application* application = Application::Instance())
        current[kFullscreen] = application->IsFullscreen() ? 1 : 0;
    for (int row = 0; row < kRowCount; ++row)
        SetOptionRowValue(rows_[row], current[row]);
}

void OptionsPage::Update(GUIMainMenu& menu)
{
    LabelMenuElements(page_);
    if (page_)
        page_->Update(ClampedFrameTime());
    // While the page appears, its animation advances but keys, pointer and pad are ignored.
    if (IsPlayingIntro(page_))
        return;
    // Called without the row flag, so Left and Right stay free for the spinner rows.
    NavigateList(menu, navigation_);
    for (const OptionRow& row : rows_)
        UpdateSpinnerRow(menu, row);
    const Config* config = Config::Instance();
    // Comparing first means the setter runs just while the two differ. Leaving with Back does not
    // undo a language already handed over, whereas the other rows are dropped unless applied.
    if (rows_[kLanguage].value && config && rows_[kLanguage].value->valueIndex != config->Language)
        SetConfigLanguage(rows_[kLanguage].value->valueIndex);
    if (BackPressed()) {
        menu.ShowPage(MMS_MENU);
        return;
    }
    // Accepting counts just with the focus on the apply button, so Return on a spinner row saves
    // nothing.
    if (apply_ && menu.m_focus == apply_ && AcceptPressed(menu)) {
        ClickButton(apply_, false);
        Apply();
        menu.ShowPage(MMS_MENU);
    }
}

void OptionsPage::Draw() const
{
    GUIMainMenu::DrawObject(page_);
}

uint32_t OptionsPage::Index(int row) const
{
    return rows_[row].value ? rows_[row].value->valueIndex : 0;
}

void OptionsPage::Apply()
{
    Config* config = Config::Instance();
    Application* application = Application::Instance();
    Renderer* renderer = Renderer::Instance();
    // The index is checked against modes_ because it is 0 even when the list is empty or the
    // button is missing. The size goes to Config first, as SetWindowMode below takes it from
    // there.
    if (config && Index(kResolution) < modes_.size()) {
        config->SetWidthValue(SValue(int32_t(modes_[Index(kResolution)].first)));
        config->SetHeightValue(SValue(int32_t(modes_[Index(kResolution)].second)));
    }
    if (config)
        config->AspectRatio = int32_t(Index(kAspect));
    // The test sees the mode from before this call, since the new fullscreen choice is set further
    // down. A window is resized here even if it is about to become fullscreen.
    if (config && application && !application->IsFullscreen())
        application->SetWindowMode(config->Width, config->Height);
    SetConfigAntiAliasing(int32_t(Index(kAntiAliasing)));
    if (renderer)
        renderer->CheckResolution();
    SetMainVolumeValue(1.0f);
    // Category 0 is the effects volume and 1 the music, as in Load. Step 7 becomes 0.7.
    SetSoundVolumeValue(float(Index(kSfxVolume)) / float(kVolumeSteps), 0);
    SetSoundVolumeValue(float(Index(kMusicVolume)) / float(kVolumeSteps), 1);
    if (config)
        config->SetGfxQualityValue(SValue(int32_t(Index(kVisualQuality))));
    SetTextureQualityValue(int32_t(Index(kTextureQuality)));
    if (QuorlPostProcess* post = QuorlPostProcess::Instance()) {
        const bool on = Index(kPostProcess) != 0;
        post->SetEnableColorCorrection(SValue(on));
        post->EnableBloom = on;
        post->EnableDOF = on;
    }
    const bool fullscreen = Index(kFullscreen) != 0;
    if (application)
        application->SetFullscreenValue(fullscreen);
    if (config) {
        config->SetFullScreenValue(SValue(fullscreen));
        // The links have to be in place before Save, which is what writes these values beside
        // Config's own attributes.
        for (const char* name : kSavedLinks)
            config->Link(name);
    }
    // Blocks this thread until the loader is idle or the time limit is reached. The save below
    // happens either way.
    WaitForLoads();
    if (renderer)
        renderer->ProcessNotifications(true);
    if (config) {
        config->Unlink("gGame.State");
        config->Save();
    }
}

void OptionsPage::WaitForLoads() const
{
    const ResourceLoader* loader = ResourceLoader::Instance();
    if (!loader)
        return;
    // The steady clock is not moved by changes to the system time, so the limit holds.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(loadWaitLimitMs_);
    // Idle is tested before the time, so an idle loader returns at once without a warning, even
    // with a limit of 0.
    while (!loader->IsLoaderIdle()) {
        if (std::chrono::steady_clock::now() >= end) {
            TESSALY_LOG_WARNING("Options: the loads had not ended after %u ms; the settings are saved before them",
                                unsigned(loadWaitLimitMs_));
            return;
        }
        // Gives the processor away between tests instead of spinning; a finished load is noticed
        // about a millisecond late.
        platform::SleepMilliseconds(1);
    }
}

} // namespace Tessaly
