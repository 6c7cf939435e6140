// The built main menu sprite (base/gui/flash/mainmenu.ttr2, from its description in data/loose):
// the menu's resource name finds it and its sheet; every page the menu and pause screens use
// holds its named elements, of the kind the screens treat them as; pages appear, idle and leave in
// the menu's three states; buttons show five coloured states under a caption; the fixed centres
// the program run clicks, the spinner rows' arrows, and a resting pointer that lands on no other
// page's control.
#include "PeltaFixture.h"

#include "engine/render/BaseTexture.h"
#include "game/pelta/AnimFL2.h"
#include "game/pelta/FlashButton.h"
#include "game/pelta/FlashContainer.h"
#include "game/pelta/FlashLabel.h"
#include "game/pelta/FlashSlider.h"
#include "game/pelta/Image.h"
#include "game/pelta/Manager.h"
#include "game/pelta/SpriteFL2.h"
#include "game/pelta/SpriteFile.h"
#include "game/pelta/TileFL2.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

using namespace PeltaFramework;

// Named rather than anonymous: the test files of a unity batch share their anonymous namespace.
namespace MainMenuSpriteTest {

enum class Kind { Button, Label, Slider, Anchor };

// The options page's rows: a value button named as the row between "_L" and "_R" arrows.
const char* const kOptionRows[] = {"RESOLUTION",     "ASPECT",          "ANTIALIASING", "SFX_VOLUME", "MUSIC_VOLUME",
                                   "VISUAL_QUALITY", "TEXTURE_QUALITY", "POST_PROCESS", "FULLSCREEN", "LANGUAGE"};

// A spinner row: its page, value button and arrows.
struct Spinner {
    int page;
    std::string value, left, right;
};

struct Element {
    int page;
    std::string name;
    Kind kind;
};

// The pages' elements as the screens name them. Pages: 0 main top level, 1 mode choice, 2 online
// choice, 3 game set-up, 4 lobby, 5 lobby list, 6 mission end, 7 options, 8 background, 9 pause,
// 10 two-button popup, 11 one-button popup, 13 controls help.
std::vector<Element> ScreenElements()
{
    std::vector<Element> out;
    auto add = [&](int page, Kind kind, std::initializer_list<const char*> names) {
        for (const char* name : names)
            out.push_back({page, name, kind});
    };
    const Kind B = Kind::Button, L = Kind::Label, A = Kind::Anchor;
    add(0, B, {"PLAY_ONLINE", "PLAY_OFFLINE", "OPTIONS", "EXIT", "CREDITS"});
    add(1, B, {"COOP", "COMING_SOON", "TIMED"});
    add(2, B, {"QUICK_MATCH", "CREATE", "JOIN"});
    add(3, B, {"CAMP_BTN", "CAMP_L", "CAMP_R", "DIFF_BTN", "DIFF_L", "DIFF_R", "EP_BTN", "EP_L", "EP_R",
               "PERMiISSIONS", "PER_L", "PER_R", "BACK_BTN", "NEXT_BTN"});
    add(3, L, {"CAMPAIGN_TITLE", "EPISODE_TITLE", "EPISODE_TXT_DESC"});
    add(3, A, {"CAMPAIGN_IMG"});
    add(4, B, {"CHAR_L", "CHAR_R", "READY", "BACK_BTN"});
    add(4, L, {"MAPNAME_TXT", "MAPDETAILS_TXT_DESC", "CHARACTER_NAME_TXT", "CHARDEATILS_TXT_DESC", "PLAYER_NAME_TXT",
               "TEAMMATES_TXT", "LOBBY_ID_TXT"});
    add(4, A, {"CAMPAIGN_IMG", "CHARACTER_PLACE", "CHAT_TXT_DESC", "CHATTEXT_TXT_DESC"});
    add(5, B, {"BACK_BTN", "JOIN_BTN"});
    add(5, L, {"SERVER_COL_TXT", "PLAYERS_COL_TXT", "PING_COL_TXT", "MAP_COL_TXT", "MODE_TXT", "DIFFICULTY_TXT"});
    add(5, A, {"F_ICON", "CAMPAIGN_IMG"});
    add(6, B, {"RESTART_MISSION", "BACK_TO_LOBBY", "MAIN_MENU"});
    add(6, L, {"MISSION_COMPLETE"});
    add(6, A, {"CHAT_TXT_DESC", "CHATTEXT_TXT_DESC"});
    for (int i = 1; i <= 4; ++i) {
        const std::string n = std::to_string(i);
        for (int page : {4, 6}) {
            out.push_back({page, "PLAYER" + n + "_ICON", B});
            out.push_back({page, "PLAYER" + n + "_CHECK", B});
            out.push_back({page, "PLAYER" + n + "_NAME_TXT", L});
        }
        out.push_back({6, "P" + n + "_SCORE", L});
        out.push_back({6, "P" + n + "_KILLS", L});
    }
    for (const char* row : kOptionRows)
        for (const char* end : {"", "_L", "_R"})
            out.push_back({7, std::string(row) + end, B});
    add(7, B, {"APPLY", "BACK"});
    add(9, L, {"TITLE_TXT"});
    add(9, B, {"CONTINUE", "CONTROLS", "SFX_SLIDER_BTN", "MUSIC_SLIDER_BTN", "EXIT"});
    add(9, Kind::Slider, {"SFX_VOLUME_SLIDER", "MUSIC_VOLUME_SLIDER"});
    add(10, L, {"TITLE_TXT"});
    add(10, B, {"YES", "NO"});
    add(11, L, {"TITLE_TXT"});
    add(11, B, {"NO"});
    add(13, L, {"TITLE_TXT"});
    // The element names the menu labels with their own names, each on the page it names (the two
    // slider buttons are the pause page's).
    const struct {
        const char* name;
        int page;
    } menuLabels[] = {{"TXT_SELECT", 0},          {"TXT_CANCEL", 0},         {"CHOOSE_MISSION", 3},
                      {"CAMPAIGN_TXT", 3},        {"EPISODE_TXT", 3},        {"PERMISSIONS_TXT", 3},
                      {"MATCH_SETTINGS", 3},      {"SELECT_CHARACTER_TXT", 4}, {"TEAMMATES_TXT", 4},
                      {"TXT_VOICE_CHAT", 4},      {"SERVERS", 5},            {"SERVERS_TXT", 5},
                      {"PLAYERS_TXT", 5},         {"NETWORK_TXT", 5},        {"MAP_TXT", 5},
                      {"MISSION_DETAILS_TXT", 6}, {"Sore_TXT", 6},           {"KILLS_TXT", 6},
                      {"OPTIONS", 7},             {"RESOLUTION_BTN", 7},     {"ASPECT_BTN", 7},
                      {"ANTIALIASING_BTN", 7},    {"SFX_AUDIO_TXT", 7},      {"MUSIC_AUDIO_TXT", 7},
                      {"VISUAL_QUALITY_BTN", 7},  {"TEXTURE_QUALITY_BTN", 7}, {"POST_PROCESS_BTN", 7},
                      {"FULLSCREEN_BTN", 7},      {"LANGUAGE_BTN", 7},       {"SFX_SLIDER_BTN", 9},
                      {"MUSIC_SLIDER_BTN", 9},    {"TXT_STEAM_DESC", 2},     {"DIFFICULTY_ROW_TXT", 3}};
    for (const auto& label : menuLabels)
        if (label.page != 9)
            out.push_back({label.page, label.name, L});
    // The controls help's labels.
    add(13, L, {"MUSIC_SLIDER_BTN", "SFX_SLIDER_BTN", "SHOOT_TXT", "MELEE_TXT", "AIM_TXT", "CHWEAPON_TXT", "UPOWER_TXT",
                "ROLL_TXT", "RELOAD_TXT", "GRENADE_TXT", "MOVE_TXT", "ZOOM_TXT_2", "SHOOT_TXT_2", "UPOWER_TXT_2",
                "GRENADE_TXT_2", "RELOAD_TXT_3", "MOVE_TXT_2", "CHWEAPON_TXT_3", "MELEE_TXT_3", "ROLL_TXT_3",
                "AIM_TXT_2", "VCHAT_TXT_2", "VCOMMANDS_TXT", "PAUSE_TXT", "VCHAT_TXT", "CHAT_TXT", "PAUSE_TXT_2",
                "VCOMMANDS_TXT_2"});
    return out;
}

constexpr int kPages[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13};

const char* KindName(Kind kind)
{
    const char* names[] = {"button", "label", "slider", "anchor"};
    return names[int(kind)];
}

bool IsKind(FlashItem* item, Kind kind)
{
    switch (kind) {
    case Kind::Button: return dynamic_cast<FlashButton*>(item) != nullptr;
    case Kind::Label: return dynamic_cast<FlashLabel*>(item) != nullptr;
    case Kind::Slider: return dynamic_cast<FlashSlider*>(item) != nullptr;
    case Kind::Anchor:
        return dynamic_cast<FlashContainer*>(item) != nullptr && item->bounds[2] > 0 && item->bounds[3] > 0;
    }
    return false;
}

struct Released {
    void operator()(FlashItem* item) const
    {
        if (item)
            item->Release();
    }
};
using PageRef = std::unique_ptr<FlashItem, Released>;

class MainMenuSprite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::ifstream in(TESSALY_MAIN_MENU_SPRITE, std::ios::binary);
        const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        sprite_ = new SpriteFL2();
        loaded_ = ReadSpriteFile(*sprite_, file.data(), file.size(), TESSALY_MAIN_MENU_SPRITE);
    }
    static void TearDownTestSuite()
    {
        delete sprite_;
        sprite_ = nullptr;
        Manager::DestroyInstance();
    }
    void SetUp() override { ASSERT_TRUE(loaded_) << TESSALY_MAIN_MENU_SPRITE; }

    // A live copy of page `index`, laid out on its state 0 at time 0 in design units.
    static FlashContainer* Page(int index, std::vector<PageRef>& keep)
    {
        keep.emplace_back(sprite_->CreateObject(index));
        return dynamic_cast<FlashContainer*>(keep.back().get());
    }
    // x, y, width, height of an element's screen rectangle on its laid-out page.
    static Rect Placed(FlashItem* item)
    {
        return {item->screenRect[0], item->screenRect[1], item->screenRect[2], item->screenRect[3]};
    }

    static SpriteFL2* sprite_;
    static bool loaded_;
};

SpriteFL2* MainMenuSprite::sprite_ = nullptr;
bool MainMenuSprite::loaded_ = false;

TEST_F(MainMenuSprite, EveryPageHoldsTheElementsTheScreensFindByNameOfTheirKind)
{
    ASSERT_GE(sprite_->objects.size(), 14u);
    EXPECT_EQ(sprite_->GetObject(12), nullptr) << "item 12 is an empty slot";
    std::vector<PageRef> keep;
    for (int index : kPages) {
        FlashContainer* page = Page(index, keep);
        ASSERT_NE(page, nullptr) << "page " << index << " is a container";
        EXPECT_EQ(page->displays.size(), 3u) << "page " << index;
    }
    for (const Element& e : ScreenElements()) {
        auto* page = static_cast<FlashContainer*>(keep[std::size_t(e.page == 13 ? 12 : e.page)].get());
        FlashItem* item = page->FindChild(e.name);
        ASSERT_NE(item, nullptr) << "page " << e.page << " has no " << e.name;
        EXPECT_TRUE(IsKind(item, e.kind)) << "page " << e.page << ": " << e.name << " is not of the kind "
                                          << KindName(e.kind);
    }
}

TEST_F(MainMenuSprite, PagesFadeInOverAQuarterSecondIdleInALoopAndFadeOutOverAQuarterSecond)
{
    // The alpha an element of the page is drawn with, `ms` after the page showed `state`, and
    // whether the state's timeline has finished; pages without elements report alpha -1.
    auto at = [](FlashContainer* page, int state, uint32_t ms) {
        FlashInstancer::ShowInstance(state, page);
        page->Update(ms);
        page->Draw(nullptr, Transform{});
        const float alpha = page->ChildCount() > 0 ? page->GetChild(0)->worldTransform.color.a : -1.0f;
        return std::make_pair(alpha, page->player.state == 4);
    };
    const struct {
        int state;
        uint32_t ms;
        float alpha;
        bool finished;
    } cases[] = {{0, 0, 0.0f, false},  {0, 125, 0.5f, false}, {0, 249, 0.996f, false}, {0, 250, 1.0f, true},
                 {1, 0, 1.0f, false},  {1, 60000, 1.0f, false}, {2, 0, 1.0f, false},    {2, 125, 0.5f, false},
                 {2, 249, 0.004f, false}, {2, 250, 0.0f, true}};
    std::vector<PageRef> keep;
    for (int index : kPages) {
        FlashContainer* page = Page(index, keep);
        ASSERT_NE(page, nullptr) << index;
        for (const auto& c : cases) {
            const auto [alpha, finished] = at(page, c.state, c.ms);
            EXPECT_EQ(finished, c.finished) << "page " << index << " state " << c.state << " at " << c.ms << " ms";
            if (alpha >= 0.0f) {
                EXPECT_NEAR(alpha, c.alpha, 0.002f) << "page " << index << " state " << c.state << " at " << c.ms;
            }
        }
    }
}

// The sheet's RGBA pixels, 0 x 0 when it cannot be read.
struct Sheet {
    Sheet()
    {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, TESSALY_MAIN_MENU_SHEET))
            return;
        image.format = PNG_FORMAT_RGBA;
        pixels.resize(PNG_IMAGE_SIZE(image));
        if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
            width = image.width;
            height = image.height;
        }
    }
    // The colour at the middle of a tile, as 0xRRGGBBAA.
    uint32_t Middle(const TileFL2& tile) const
    {
        const std::size_t x = std::size_t(tile.x + tile.width / 2), y = std::size_t(tile.y + tile.height / 2);
        const uint8_t* p = &pixels[(y * width + x) * 4];
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0;
};

// The first tile and the first label a timeline shows, and whether the label's layer is above
// the tile's (drawn after it).
struct Shown {
    TileFL2* tile = nullptr;
    FlashLabel* label = nullptr;
    bool labelOnTop = false;
};

Shown ShownBy(const AnimFL2* timeline)
{
    Shown out;
    std::size_t tileLayer = 0, labelLayer = 0;
    for (std::size_t l = 0; l < timeline->layers.size(); ++l)
        for (const KeyframeFL2& key : timeline->layers[l].keyframes) {
            if (auto* tile = dynamic_cast<TileFL2*>(key.reference); tile && !out.tile) {
                out.tile = tile;
                tileLayer = l;
            }
            if (auto* label = dynamic_cast<FlashLabel*>(key.reference); label && !out.label) {
                out.label = label;
                labelLayer = l;
            }
        }
    out.labelOnTop = out.tile && out.label && labelLayer < tileLayer;
    return out;
}

TEST_F(MainMenuSprite, EveryButtonShowsFiveColouredStatesUnderACaptionOfItsOwn)
{
    const Sheet sheet;
    ASSERT_EQ(sheet.width, 256u) << TESSALY_MAIN_MENU_SHEET;
    // Normal grey, disabled dark grey, highlighted yellow, pressed red, one-shot green.
    const uint32_t colours[FlashButton::kStates] = {0x808080FF, 0x404040FF, 0xFFFF00FF, 0xFF0000FF, 0x00FF00FF};
    std::vector<PageRef> keep;
    // Each caption label's button: a button writes its caption into the label its timelines show,
    // so a label shown by two buttons would show one button's caption on the other.
    std::map<const FlashLabel*, std::string> captionOf;
    int buttons = 0;
    for (const Element& e : ScreenElements()) {
        if (e.kind != Kind::Button)
            continue;
        auto* button = dynamic_cast<FlashButton*>(Page(e.page, keep)->FindChild(e.name));
        ASSERT_NE(button, nullptr) << e.name;
        ++buttons;
        for (int s = 0; s < FlashButton::kStates; ++s) {
            ASSERT_NE(button->displays[s], nullptr) << e.name << " state " << s;
            const Shown shown = ShownBy(button->displays[s]);
            ASSERT_NE(shown.tile, nullptr) << e.name << " state " << s;
            EXPECT_EQ(sheet.Middle(*shown.tile), colours[s])
                << e.name << " state " << s << std::hex << ": 0x" << sheet.Middle(*shown.tile);
            EXPECT_TRUE(shown.labelOnTop) << e.name << " state " << s << " has no caption over its face";
            const std::string owner = std::to_string(e.page) + " " + e.name;
            EXPECT_EQ(captionOf.try_emplace(shown.label, owner).first->second, owner)
                << e.name << " state " << s << " shows another button's caption label";
        }
        // The caption the screens give is the one drawn, in every state.
        for (int s : {0, 2, 3}) {
            button->SetState(s);
            button->text = e.name + "!";
            button->Draw(nullptr, Transform{});
            const FlashLabel* caption = ShownBy(button->player.animation).label;
            ASSERT_NE(caption, nullptr) << e.name << " state " << s;
            EXPECT_EQ(caption->text, e.name + "!") << e.name << " state " << s;
        }
    }
    EXPECT_GT(buttons, 80);
}

TEST_F(MainMenuSprite, TheControlsTheProgramRunClicksSitAtTheirFixedCentres)
{
    // Page, element, centre x and y, width, height (design units).
    const struct {
        int page;
        const char* name;
        float x, y, w, h;
    } cases[] = {
        {0, "PLAY_ONLINE", 960, 420, 400, 80},   {0, "PLAY_OFFLINE", 960, 520, 400, 80},
        {0, "OPTIONS", 960, 620, 400, 80},       {0, "EXIT", 960, 720, 400, 80},
        {0, "CREDITS", 960, 820, 400, 80},       {1, "COOP", 1440, 420, 400, 80},
        {1, "COMING_SOON", 1440, 520, 400, 80},  {1, "TIMED", 1440, 620, 400, 80},
        {3, "CAMP_BTN", 480, 300, 400, 80},      {3, "EP_BTN", 480, 400, 400, 80},
        {3, "DIFF_BTN", 480, 500, 400, 80},      {3, "PERMiISSIONS", 480, 600, 400, 80},
        {3, "CAMP_L", 230, 300, -1, -1},         {3, "CAMP_R", 730, 300, -1, -1},
        {3, "EP_L", 230, 400, -1, -1},           {3, "EP_R", 730, 400, -1, -1},
        {3, "DIFF_L", 230, 500, -1, -1},         {3, "DIFF_R", 730, 500, -1, -1},
        {3, "PER_L", 230, 600, -1, -1},          {3, "PER_R", 730, 600, -1, -1},
        {3, "NEXT_BTN", 1600, 980, 360, 90},     {4, "READY", 1600, 980, 360, 90},
        {6, "MAIN_MENU", 1600, 980, 360, 90},    {3, "BACK_BTN", 320, 980, 360, 90},
        {4, "BACK_BTN", 320, 980, 360, 90},      {6, "RESTART_MISSION", 640, 980, 360, 90},
        {6, "BACK_TO_LOBBY", 1120, 980, 360, 90}, {4, "CHARACTER_PLACE", 1500, 500, 400, 600},
        {4, "PLAYER1_ICON", 200, 700, 128, 128}, {6, "PLAYER1_ICON", 200, 400, 128, 128},
    };
    std::vector<PageRef> keep;
    for (const auto& c : cases) {
        FlashItem* item = Page(c.page, keep)->FindChild(c.name);
        ASSERT_NE(item, nullptr) << c.name;
        const Rect r = Placed(item);
        EXPECT_FLOAT_EQ(r[0] + r[2] / 2, c.x) << "page " << c.page << " " << c.name;
        EXPECT_FLOAT_EQ(r[1] + r[3] / 2, c.y) << "page " << c.page << " " << c.name;
        if (c.w > 0) {
            EXPECT_FLOAT_EQ(r[2], c.w) << "page " << c.page << " " << c.name;
            EXPECT_FLOAT_EQ(r[3], c.h) << "page " << c.page << " " << c.name;
        }
    }
}

// The controls help: the keyboard's and the pad's actions in two columns of rows that do not
// overlap, and the two volumes apart below them all, by more than a row's step.
TEST_F(MainMenuSprite, TheControlsPageHasItsActionsInTwoColumnsAndTheVolumesApartBelow)
{
    const std::vector<std::vector<const char*>> columns = {
        {"SHOOT_TXT", "MELEE_TXT", "AIM_TXT", "CHWEAPON_TXT", "UPOWER_TXT", "ROLL_TXT", "RELOAD_TXT", "GRENADE_TXT",
         "MOVE_TXT", "VCOMMANDS_TXT", "PAUSE_TXT", "VCHAT_TXT", "CHAT_TXT"},
        {"ZOOM_TXT_2", "SHOOT_TXT_2", "UPOWER_TXT_2", "GRENADE_TXT_2", "RELOAD_TXT_3", "MOVE_TXT_2", "CHWEAPON_TXT_3",
         "MELEE_TXT_3", "ROLL_TXT_3", "AIM_TXT_2", "VCHAT_TXT_2", "PAUSE_TXT_2", "VCOMMANDS_TXT_2"}};
    std::vector<PageRef> keep;
    FlashContainer* page = Page(13, keep);
    ASSERT_NE(page, nullptr);
    // A label's left, top and height on the laid-out page.
    const auto placed = [page](const char* name) {
        const auto* label = dynamic_cast<const FlashLabel*>(page->FindChild(name));
        EXPECT_NE(label, nullptr) << name;
        if (!label)
            return Rect{};
        const PeltaFramework::Transform& t = label->worldTransform;
        return Rect{t.positionX + t.scaleX * (t.pivotX + label->bounds[0]),
                    t.positionY + t.scaleY * (t.pivotY + label->bounds[1]), 0.0f, t.scaleY * label->bounds[3]};
    };
    float lowest = 0.0f;
    float step = 0.0f;
    for (const auto& column : columns) {
        float top = -1.0f;
        for (const char* name : column) {
            const Rect r = placed(name);
            if (top >= 0.0f) {
                step = r[1] - top;
                EXPECT_GE(step, r[3]) << name;
            }
            EXPECT_FLOAT_EQ(r[0], placed(column[0])[0]) << name;
            top = r[1];
            lowest = std::max(lowest, r[1] + r[3]);
        }
    }
    ASSERT_GT(step, 0.0f);
    for (const char* volume : {"SFX_SLIDER_BTN", "MUSIC_SLIDER_BTN"})
        EXPECT_GT(placed(volume)[1] - lowest, step) << volume;
}

TEST_F(MainMenuSprite, EachSpinnerRowsValueSitsBetweenItsArrowsOnOneLine)
{
    const Spinner rows[] = {{3, "CAMP_BTN", "CAMP_L", "CAMP_R"},
                            {3, "EP_BTN", "EP_L", "EP_R"},
                            {3, "DIFF_BTN", "DIFF_L", "DIFF_R"},
                            {3, "PERMiISSIONS", "PER_L", "PER_R"}};
    std::vector<Spinner> spinners(std::begin(rows), std::end(rows));
    for (const char* row : kOptionRows)
        spinners.push_back({7, row, std::string(row) + "_L", std::string(row) + "_R"});
    std::vector<PageRef> keep;
    for (const Spinner& row : spinners) {
        FlashContainer* page = Page(row.page, keep);
        const Rect v = Placed(page->FindChild(row.value));
        const Rect l = Placed(page->FindChild(row.left));
        const Rect r = Placed(page->FindChild(row.right));
        EXPECT_LE(l[0] + l[2], v[0]) << row.left << " is left of " << row.value;
        EXPECT_LE(v[0] + v[2], r[0]) << row.right << " is right of " << row.value;
        EXPECT_GT(l[2], 0.0f) << row.left;
        EXPECT_GT(r[2], 0.0f) << row.right;
        EXPECT_FLOAT_EQ(l[1] + l[3] / 2, v[1] + v[3] / 2) << row.left;
        EXPECT_FLOAT_EQ(r[1] + r[3] / 2, v[1] + v[3] / 2) << row.right;
    }
}

TEST_F(MainMenuSprite, APointerRestingWhereAControlWasClickedLandsOnNoOtherControlOfTheNextPage)
{
    // Strictly inside, as the menu's pointer tests take it.
    auto inside = [](const Rect& r, float x, float y) {
        return r[0] < x && x < r[0] + r[2] && r[1] < y && y < r[1] + r[3];
    };
    // The control clicked, the pages shown next, and the control there the pointer may rest on
    // (the same place on purpose), or none.
    const struct {
        int page;
        const char* clicked;
        std::vector<int> next;
        const char* allowed;
    } cases[] = {
        {0, "PLAY_ONLINE", {1, 2}, ""},        {0, "PLAY_OFFLINE", {1, 2}, ""}, {0, "OPTIONS", {7}, ""},
        {0, "EXIT", {0, 10}, "EXIT"},          {0, "CREDITS", {1, 2}, ""},      {1, "COOP", {2, 3}, ""},
        {1, "COMING_SOON", {2, 3}, ""},         {1, "TIMED", {2, 3}, ""},        {2, "CREATE", {3}, ""},
        {2, "JOIN", {5}, ""},                  {3, "NEXT_BTN", {4}, "READY"},   {3, "BACK_BTN", {0, 1, 2}, ""},
        {4, "READY", {6}, "MAIN_MENU"},        {4, "BACK_BTN", {3}, "BACK_BTN"}, {5, "BACK_BTN", {0, 1, 2}, ""},
        {5, "JOIN_BTN", {4, 11}, "READY"},     {6, "MAIN_MENU", {0, 1, 2}, ""}, {7, "APPLY", {0, 1, 2}, ""},
        {7, "BACK", {0, 1, 2}, ""},            {9, "EXIT", {10}, ""},
    };
    std::vector<PageRef> keep;
    for (const auto& c : cases) {
        const Rect clicked = Placed(Page(c.page, keep)->FindChild(c.clicked));
        const float x = clicked[0] + clicked[2] / 2, y = clicked[1] + clicked[3] / 2;
        for (int next : c.next) {
            FlashContainer* page = Page(next, keep);
            for (const Instance& child : page->children) {
                const bool control = dynamic_cast<FlashButton*>(child.item) || dynamic_cast<FlashSlider*>(child.item);
                if (control && inside(Placed(child.item), x, y)) {
                    EXPECT_EQ(child.name, c.allowed) << "after " << c.clicked << " the pointer rests on page " << next
                                                     << "'s " << child.name;
                }
            }
        }
    }
}

// The timeline a page's state shows its elements and tiles with (the page's content).
const AnimFL2* ContentOf(FlashContainer* page)
{
    for (const LayerFL2& layer : page->player.animation->layers)
        for (const KeyframeFL2& key : layer.keyframes)
            if (const auto* content = dynamic_cast<const AnimFL2*>(key.reference))
                return content;
    return nullptr;
}

// The keyframes of a timeline's layer of that name; none without one.
const std::vector<KeyframeFL2>* KeysOf(const AnimFL2* timeline, const std::string& name)
{
    if (timeline)
        for (const LayerFL2& layer : timeline->layers)
            if (layer.name == name)
                return &layer.keyframes;
    return nullptr;
}

// Where a tile keyframe draws its tile, offset by (x, y): x, y, width, height.
Rect TileRect(const KeyframeFL2& key, float x = 0.0f, float y = 0.0f)
{
    const auto* tile = dynamic_cast<const TileFL2*>(key.reference);
    if (!tile)
        return {0, 0, 0, 0};
    const Transform& t = key.transform;
    return {x + t.positionX - t.scaleX * float(tile->pivotX), y + t.positionY - t.scaleY * float(tile->pivotY),
            t.scaleX * float(tile->width), t.scaleY * float(tile->height)};
}

// The rectangle a popup page's panel tile covers; all zero when the page shows none.
Rect PanelOf(FlashContainer* page)
{
    const auto* keys = KeysOf(ContentOf(page), "panel");
    return keys && !keys->empty() ? TileRect(keys->front()) : Rect{0, 0, 0, 0};
}

// Where a slider's knob reaches on its page: around its track's first and last knob places.
Rect KnobReach(FlashContainer* page, const std::string& name, const FlashSlider& slider)
{
    const auto* place = KeysOf(ContentOf(page), name);
    const auto* knob = KeysOf(slider.track, "knob");
    if (!place || place->empty() || !knob || knob->empty())
        return {0, 0, 0, 0};
    const Transform& at = place->front().transform;
    const Rect first = TileRect(knob->front(), at.positionX, at.positionY);
    const Rect last = TileRect(knob->back(), at.positionX, at.positionY);
    const float left = std::min(first[0], last[0]), top = std::min(first[1], last[1]);
    return {left, top, std::max(first[0] + first[2], last[0] + last[2]) - left,
            std::max(first[1] + first[3], last[1] + last[3]) - top};
}

TEST_F(MainMenuSprite, TheExitQuestionLeavesTheButtonItAsksAboutInSightAndHidesWholeWhatItCovers)
{
    std::vector<PageRef> keep;
    const Rect panel = PanelOf(Page(10, keep));
    ASSERT_GT(panel[2], 0.0f) << "the two-button popup shows a panel";
    EXPECT_EQ(PanelOf(Page(11, keep)), panel) << "both popups on one panel";
    const auto overlap = [&panel](const Rect& r, int axis) {
        return std::min(r[axis] + r[axis + 2], panel[axis] + panel[axis + 2]) - std::max(r[axis], panel[axis]);
    };
    // The main page and the pause page ask the exit question from their "EXIT"; their buttons
    // and the pause page's slider knobs must not show at the panel's edge.
    int sliders = 0;
    for (int asking : {0, 9}) {
        FlashContainer* page = Page(asking, keep);
        for (const Instance& child : page->children) {
            Rect r = Placed(child.item);
            if (const auto* slider = dynamic_cast<FlashSlider*>(child.item)) {
                r = KnobReach(page, child.name, *slider);
                sliders += r[2] > 0.0f;
            }
            const bool covered = overlap(r, 0) > 0 && overlap(r, 1) > 0;
            const bool whole = overlap(r, 0) == r[2] && overlap(r, 1) == r[3];
            if (child.name == "EXIT")
                EXPECT_FALSE(covered) << "page " << asking << "'s EXIT under the question about it";
            else
                EXPECT_TRUE(!covered || whole) << "page " << asking << "'s " << child.name << " at " << r[0] << ", "
                                               << r[1] << " (" << r[2] << " x " << r[3] << ") shows at the panel's edge";
        }
    }
    EXPECT_EQ(sliders, 2) << "the pause page's two sliders, their knobs found";
}

class MainMenuSpriteResource : public PeltaTest::PeltaTree {};

TEST_F(MainMenuSpriteResource, TheMenusResourceNameFindsTheBuiltSpriteAndItsSheet)
{
    StartRecording();
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(base) / "gui" / "flash";
    fs::create_directories(folder);
    fs::copy_file(TESSALY_MAIN_MENU_SPRITE, folder / "mainmenu.ttr2");
    fs::copy_file(TESSALY_MAIN_MENU_SHEET, folder / "mainmenu.png");
    ResourceRegistry sprites;
    auto* sprite = dynamic_cast<SpriteFL2*>(Resource::Get(sprites, "SPRITEFL2", "gui/Flash/MainMenu"));
    ASSERT_NE(sprite, nullptr);
    EXPECT_NE(sprite->GetObject(0), nullptr) << "the sprite file was read";
    ASSERT_NE(sprite->GetImage(), nullptr);
    auto* sheet = dynamic_cast<Tessaly::BaseTexture*>(
        Tessaly::TextureManager::Instance()->FindById(uint32_t(sprite->GetImage()->textureId)));
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(FramesUntil([&] { return sheet->GetLoadingState() == Tessaly::LS_LOADED; }));
    EXPECT_EQ(sheet->GetWidth(), 256u);
    EXPECT_EQ(sheet->GetHeight(), 64u);
}

} // namespace MainMenuSpriteTest
