// The screens' lookups in the program's tree over the sample packs, with the English localisation
// scripts run: menu and billboard texts with their missing-text rule (a key never runs as script),
// the indexed map and character texts, the game fonts' names, files and sizes (the files found
// whatever their case), GUI textures with their attributes and reloads, a texture reference that
// finds a re-created texture, the hero cycle and the campaign bits.
#include "GameSessionFixture.h"

#include "engine/font/Font.h"
#include "engine/font/FontManager.h"
#include "engine/render/Texture.h"
#include "game/screens/GUITextures.h"
#include "game/screens/GameFonts.h"
#include "game/screens/HeroChoices.h"
#include "game/screens/LocalisedTexts.h"

namespace {

class ScreenTexts : public GameSession {
protected:
    void SetUp() override
    {
        GameSession::SetUp();
        for (const char* table : {"menu", "texts", "map_list"})
            Run(("dofile('loc/" + std::string(table) + "_en.script')").c_str());
    }
};

} // namespace

TEST_F(ScreenTexts, MenuAndBillboardTextsShowTheKeyWhenTheyHaveNoText)
{
    const struct {
        std::string (*lookup)(const std::string&);
        std::string key;
        std::string text;
    } cases[] = {
        {&GetMenuText, "PLAY", "Play"},
        {&GetMenuText, "BACK", "Back"},
        {&GetMenuText, "MAX_PLAYERS", "4"},  // a number as text
        {&GetMenuText, "NOPE", "NOPE(NO LOCALIZADO)"},
        {&GetMenuText, "x'] os.exit() --", "x'] os.exit() --(NO LOCALIZADO)"},
        {&GetMenuText, "x'] INJECTED = 1 --", "x'] INJECTED = 1 --(NO LOCALIZADO)"},
        {&GetMenuText, "x\"] INJECTED = 2 --", "x\"] INJECTED = 2 --(NO LOCALIZADO)"},
        {&GetMenuText, "a\\\n\"b", "a\\\n\"b(NO LOCALIZADO)"},
        {&GetBillboardText, "SHOP", "Armoury"},
        {&GetBillboardText, "SPEED_LIMIT", "SPEED_LIMIT(NO LOCALIZADO)"},  // only texts count
        {&GetBillboardText, "NOPE", "NOPE(NO LOCALIZADO)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.lookup(c.key), c.text) << c.key;
    EXPECT_TRUE(Evaluate("INJECTED").IsVoid());
}

TEST_F(ScreenTexts, IndexedTextsReadTheirEntries)
{
    EXPECT_EQ(GetMapListText(0), "Proving Ground");
    EXPECT_EQ(GetMapName(0), "Proving Ground");  // entry 2
    EXPECT_EQ(GetMapDescription(0), "A quiet field to try the controls on.");
    EXPECT_EQ(GetMapListText(1), "Test Level");  // entry 4
    EXPECT_EQ(GetMapDescription(2), "Where the supplies come down.");
    EXPECT_EQ(GetCharacterName(96), "Scout");
    EXPECT_EQ(GetCharacterName(105), "Drifter");
    EXPECT_EQ(GetCharacterDescription(98), "Keeps the vanguard standing.");
    const std::string none = SValue().ToStdString();
    // Past the eight maps and the ending's two texts there is none.
    EXPECT_EQ(GetMapName(4), "The Yard");
    EXPECT_EQ(GetMapName(7), "Last Stand");
    EXPECT_EQ(GetMapName(9), none);
    EXPECT_EQ(GetCharacterName(7), none);
}

TEST_F(ScreenTexts, GameFontsAreNamedByFamilyAndWholeSizeAndLoadTheirFiles)
{
    const struct {
        Font* font;
        const char* name;
        const char* file;
        int32_t size;
    } cases[] = {
        {GetMenuFont(18.9f, false), "gui/menu/18_0", "fonts/CREABBB_.ttf", 18},
        {GetMenuFont(18.0f, true), "gui/menu/18_1", "fonts/ATWRITER.ttf", 18},
        {GetChatFont(12.5f), "gui/chat/12", "fonts/ATWRITER.ttf", 12},
        {GetTimerFont(30.0f), "gui/timer/30", "fonts/LCD2N___.ttf", 30},
        {GetCounterFont(24.2f), "gui/objcounter/24", "fonts/Cartoon_numbers.ttf", 24},
        {GetSystemFont(), "gui/sys_font", "fonts/courbd.ttf", 12},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.font, nullptr) << c.name;
        EXPECT_STREQ(c.font->GetName().c_str(), c.name);
        EXPECT_STREQ(c.font->FileName.c_str(), c.file);
        EXPECT_EQ(c.font->Size, c.size);
        EXPECT_TRUE(FramesUntil([&] { return c.font->GetBackEnd() != nullptr; })) << c.name;
    }
    EXPECT_EQ(GetMenuFont(18.0f, false), cases[0].font);
    EXPECT_GT(cases[0].font->MeasureText("MENU"), 0);
}

TEST_F(ScreenTexts, AGUITextureIsConfiguredForTheScreensAndKeptLoadedWhenAskedAgain)
{
    BaseTexture* texture = GetGUITexture("textures/sample/checker.png");
    ASSERT_NE(texture, nullptr);
    EXPECT_STREQ(texture->GetName().c_str(), "_gui/textures/sample/checker.png");
    auto* file = dynamic_cast<Texture*>(texture);
    ASSERT_NE(file, nullptr);
    EXPECT_STREQ(file->FileName.c_str(), "textures/sample/checker.png");
    EXPECT_TRUE(file->IgnoreQuality);
    EXPECT_EQ(file->InGameTextureSize, 0);
    EXPECT_EQ(file->AllowCompression, 1);
    EXPECT_EQ(file->Filtering, 1);
    EXPECT_TRUE(file->DisableMipmaps);
    EXPECT_EQ(file->Addressing, 1);
    ASSERT_TRUE(FramesUntil([&] { return texture->GetLoadingState() == LS_LOADED; }));
    EXPECT_EQ(texture->GetWidth(), 8u);
    // Asked again: configured again, and its load is not started over (a window that drew it
    // meanwhile would miss it).
    file->Filtering = 0;
    EXPECT_EQ(GetGUITexture("textures/sample/checker.png"), texture);
    EXPECT_EQ(file->Filtering, 1);
    EXPECT_EQ(texture->GetLoadingState(), LS_LOADED);
    // A changed setting that needs a new load still gets one.
    file->DisableMipmaps = false;
    EXPECT_EQ(GetGUITexture("textures/sample/checker.png"), texture);
    EXPECT_TRUE(file->DisableMipmaps);
    EXPECT_NE(texture->GetLoadingState(), LS_LOADED);
    ASSERT_TRUE(FramesUntil([&] { return texture->GetLoadingState() == LS_LOADED; }));
}

TEST_F(ScreenTexts, ATextureReferenceFindsARecreatedTextureByName)
{
    TextureRef ref;
    BaseTexture* first = GetGUITexture("textures/sample/checker.png");
    AssignTextureRef(first, ref);
    EXPECT_EQ(ref.GetTarget(), first);
    EXPECT_STREQ(ref.GetName().c_str(), "_gui/textures/sample/checker.png");
    EXPECT_EQ(ref.GetManager(), TextureManager::Instance());
    EXPECT_TRUE(EnsureTextureRef(ref));
    TextureManager::Instance()->RemoveResource(first->GetSerial());
    ASSERT_TRUE(FramesUntil([&] { return first->IsDeleted(); }));  // the reference keeps it in memory
    EXPECT_FALSE(EnsureTextureRef(ref));
    EXPECT_EQ(ref.GetTarget(), nullptr);
    BaseTexture* second = GetGUITexture("textures/sample/checker.png");
    EXPECT_TRUE(EnsureTextureRef(ref));
    EXPECT_EQ(ref.GetTarget(), second);
    AssignTextureRef(nullptr, ref);
    EXPECT_EQ(ref.GetTarget(), nullptr);
    EXPECT_EQ(ref.GetManager(), nullptr);
    EXPECT_FALSE(EnsureTextureRef(ref));
}

TEST_F(ScreenTexts, HeroesCycleAndCampaignBitsComeFromTheProgress)
{
    const struct {
        int32_t id, next, previous;
    } heroes[] = {{96, 97, 105}, {100, 101, 99}, {105, 96, 104}, {7, 97, 105}, {106, 97, 105}};
    for (const auto& h : heroes) {
        EXPECT_EQ(NextHeroId(h.id), h.next) << h.id;
        EXPECT_EQ(PrevHeroId(h.id), h.previous) << h.id;
    }
    AchievementResource* progress = AchievementsManager::Instance()->FindAchievement("Stat/Progress/Campaign");
    ASSERT_NE(progress, nullptr);
    progress->IntStat = 0x2 | int32_t(0x80000000u);
    progress->Type = AchievementResource::FLOAT_STAT;
    EXPECT_FALSE(IsCampaignMissionDone(1));  // no integer statistic
    progress->Type = AchievementResource::INT_STAT;
    const struct {
        int32_t index;
        bool done;
    } missions[] = {{1, true}, {33, true}, {0, false}, {31, true}, {63, true}, {-1, false}, {-31, false}};
    for (const auto& m : missions)
        EXPECT_EQ(IsCampaignMissionDone(m.index), m.done) << m.index;
}
