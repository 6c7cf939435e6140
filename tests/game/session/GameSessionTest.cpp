// The game session in the program's own tree, built from the program's registration tables over
// the sample packs of the build folder, frame by frame with a driven clock: the first pass, the
// loading state and its gate, the start of play, the fade back to the menu, direct state changes,
// the frame step, time factor 0 and Escape.

#include "tests/game/session/GameSessionFixture.h"

#include "engine/render/DynamicTexture.h"
#include "engine/render/IRenderable.h"
#include "engine/render/LightManager.h"
#include "engine/render/Material.h"
#include "engine/render/dx9/DynamicTextureDX.h"
#include "engine/render/dx9/TextureUpload.h"
#include "engine/resource/Actor.h"
#include "engine/runtime/math/BoundingBox.h"
#include "game/characters/PowerUp.h"
#include "game/render/QuorlMaterialInstance.h"
#include "game/world/MapRoad.h"
#include "game/world/terrain/HeightmapMaterial.h"
#include "game/world/terrain/QuorlSceneGrid.h"
#include "game/screens/GUIInGame.h"
#include "game/screens/GUILoading.h"
#include "game/screens/GUIPause.h"
#include "game/screens/LocalisedTexts.h"
#include "platform/gpu/RecordingDevice.h"
#include "platform/Random15.h"
#include "tests/game/online/SentPackets.h"

#include <cmath>

TEST_F(GameSession, TheFirstPassEntersTheMenuWithPhysicsOnAndRunsTheStartScript)
{
    EXPECT_EQ(game->State, GS_MENU);
    EXPECT_EQ(game->GetState(), GS_MENU);
    EXPECT_EQ(RenderScript(), "Render/Loading");
    EXPECT_TRUE(GamePhysics::IsEnabled());
    EXPECT_TRUE(GamePhysics::IsMultiThreaded());
    EXPECT_EQ(Loader().GetNumThreads(), MenuThreads());
    // The game's collision groups follow the physics manager's three.
    const char* groups[] = {"Player", "Enemies", "Bullets", "BodyParts", "Ground", "Blood", "Shield"};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(CollisionGroupRegistry::BitOf(groups[i]), 8u << i) << groups[i];
    // Multi-threaded: the step task runs once a frame.
    PhysicManagerBullet::IMultiThreadedPhysics* task = PhysicManagerBullet::Instance()->GetStepTask();
    ASSERT_NE(task, nullptr);
    const int passes = task->GetPassCount();
    for (int i = 0; i < 3; ++i)
        Frame(0.01);
    EXPECT_EQ(task->GetPassCount(), passes + 3);
    ASSERT_TRUE(StartScriptRan());
    EXPECT_EQ(Evaluate("type(LoadSceneScript)").ToStdString(), "function");
    EXPECT_EQ(Evaluate("type(FinalizeLua)").ToStdString(), "function");
    Frame(0.01);
    EXPECT_EQ(Game::KillComboTime(), 3.5f);
    // The engine's check scene first and the scripts' three levels, which no mode offers; three
    // cooperative maps, campaign 0's missions; then the survival map (episode 3).
    const struct {
        const char* name;
        uint32_t modeMask;
        int32_t episode, mission;
    } maps[] = {{"test", 0, 0, 0},      {"testlevel", 0, 0, 0}, {"drop", 0, 0, 0},
                {"mission", 0, 0, 0},   {"yard", 1, 0, 0},      {"orchard", 1, 0, 1},
                {"homestead", 1, 0, 2}, {"survival", 1u << GM_SURVIVAL, 3, 0}};
    ASSERT_EQ(game->GetMapList().size(), std::size(maps));
    ASSERT_EQ(game->GetGUI()->GetMissionList().size(), std::size(maps));
    ASSERT_EQ(game->GetGUI()->GetLobbyImages().size(), std::size(maps));
    for (std::size_t i = 0; i < std::size(maps); ++i) {
        EXPECT_EQ(game->GetMapList()[i].name, maps[i].name);
        EXPECT_EQ(game->GetMapList()[i].modeMask, maps[i].modeMask);
        EXPECT_EQ(game->GetMapList()[i].episode, maps[i].episode);
        EXPECT_EQ(game->GetMapList()[i].mission, maps[i].mission);
        EXPECT_EQ(game->GetGUI()->GetMissionList()[i].name, maps[i].name);
        EXPECT_EQ(game->GetGUI()->GetLobbyImages()[i].GetName(),
                  std::string("_gui/gui/maps/") + maps[i].name + "_lobby.png");
    }
}

TEST_F(GameSession, APlainTableGivenToSetMapListOrSetPowerUpsIsRefusedAndTheListStays)
{
    ASSERT_TRUE(StartScriptRan());
    Frame(0.01);
    ASSERT_EQ(game->GetMapList().size(), 8u);
    Run("local table = Struct(); local entry = Struct(); entry['4'] = 7; table['1'] = entry; gGame.SetPowerUps(table)");
    ASSERT_EQ(PowerUp::GetDefinition(0)->duration, 7.0f);
    const std::string mapRule = "gGame.SetMapList->ERROR: the map list must be a Struct() of map names and mode "
                                "letters; the list stays as it was";
    const std::string powerUpRule = "gGame.SetPowerUps->ERROR: the power-up list must be a Struct() of power-up "
                                    "entries; the list stays as it was";
    const struct {
        const char* call;
        const std::string& error;
    } cases[] = {
        {"gGame.SetMapList({'other', 'C'})", mapRule},
        {"gGame.SetMapList(nil)", mapRule},
        {"gGame.SetPowerUps({{'', 1, 2, 3}})", powerUpRule},
        {"gGame.SetPowerUps(nil)", powerUpRule},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        TestSupport::LogCapture log;
        Run(c.call);
        EXPECT_EQ(log.Count(c.error), 1);
        ASSERT_EQ(game->GetMapList().size(), 8u);
        EXPECT_EQ(game->GetMapList()[0].name, "test");
        EXPECT_EQ(PowerUp::GetDefinition(0)->duration, 7.0f);
    }
    Run("local maps = Struct(); maps[1] = 'other'; maps[2] = 'C'; maps[3] = 'test'; maps[4] = 'C'; "
        "gGame.SetMapList(maps)");
    ASSERT_EQ(game->GetMapList().size(), 2u);
    EXPECT_EQ(game->GetMapList()[0].name, "other");
}

TEST_F(GameSession, ThePlayerIsNamedByTheUserValueCutTo64BytesOrElsePlayer)
{
    const std::string longName(70, 'x');
    const struct {
        const char* user;
        std::string name;
    } cases[] = {{"ann", "ann"},
                 {nullptr, "Player"},
                 {"", "Player"},
                 {longName.c_str(), std::string(64, 'x')},
                 {"J\xc3\xb3zef", game->Utf8ToFontText("J\xc3\xb3zef")}};
    for (const auto& c : cases)
        EXPECT_EQ(game->PlayerNameFor(c.user), c.name) << (c.user ? c.user : "(unset)");
    const char* user = std::getenv("USER");
    EXPECT_EQ(game->GetPlayerName(), game->PlayerNameFor(user));
}

// The game's start bounds every frame's step at its 0.033 s: below 30 frames a second the whole
// game slows instead of taking long steps.
TEST_F(GameSession, TheStartBoundsEveryFramesStepAtTheGamesLongestStep)
{
    EXPECT_EQ(startLongestStep, Game::kMaxFrameStepMicroseconds);
    EXPECT_EQ(Game::kMaxFrameStepMicroseconds, std::llround(double(Game::kMaxFrameStep) * 1e6));
}

TEST_F(GameSession, ALoadGoesThroughTheGateIntoPlayAfterTwoSecondsOfApplicationTime)
{
    ASSERT_TRUE(StartScriptRan());
    const int32_t session = game->GameSessionID;
    // The thread count whoever starts the load sets (the menu's match settings) is kept.
    Loader().SetNumThreadsCB(SValue(int32_t(3)), 0);
    Run("gGame.Load('test')");
    EXPECT_EQ(std::string(game->Scene.c_str()), "test");
    EXPECT_EQ(game->GetState(), GS_LOADING);
    EXPECT_TRUE(GamePhysics::IsPaused());
    EXPECT_FALSE(GamePhysics::IsEnabled());
    EXPECT_EQ(Loader().GetThrottle(), 1);
    EXPECT_EQ(Loader().GetNumThreads(), 3);
    ASSERT_NE(game->GetGUI()->GetLoadingScreen()->GetPicture(), nullptr);
    EXPECT_EQ(game->GetGUI()->GetLoadingScreen()->GetPicture()->GetName(), "_gui/gui/maps/test_loading.png");

    // The first frame that finds the scene and the loader idle only switches physics on.
    ASSERT_TRUE(FramesUntil([] { return GamePhysics::IsEnabled(); }));
    EXPECT_FALSE(MainScene().IsLoading());
    EXPECT_TRUE(Loader().IsLoaderIdle());
    EXPECT_EQ(MainScene().GetSceneName(), "test");
    EXPECT_EQ(game->GetLoadingWait(), 0.0f);
    EXPECT_TRUE(Evaluate("SceneScriptRuns").IsVoid());
    // The next frame that finds them idle (the scene's objects may queue loads meanwhile).
    ASSERT_TRUE(FramesUntil([this] { return game->GetLoadingWait() > 0.0f; }));
    EXPECT_EQ(game->GetLoadingWait(), Game::kLoadingWaitSeconds);
    EXPECT_EQ(Evaluate("SceneScriptRuns").ToInt(), 1);
    EXPECT_EQ(Loader().GetThrottle(), 2);
    EXPECT_EQ(Loader().GetNumThreads(), 4);
    EXPECT_EQ(RenderScript(), "");

    // The wait runs on application time in the frames that find everything idle; play begins in
    // the frame that takes it to 0.
    const double waited = PlayUntilTheWaitEnds();
    EXPECT_GE(waited, 2.0);
    EXPECT_EQ(game->GetState(), GS_GAME);
    EXPECT_EQ(game->GameSessionID, session + 2);
    EXPECT_EQ(Application::Instance()->GetTimeFactor(), 1.0f);
    EXPECT_FALSE(GamePhysics::IsPaused());
    EXPECT_FALSE(game->IsPaused());
    EXPECT_EQ(game->GetPlayerCount(), 1);
    EXPECT_EQ(game->GetSlot(0).creatureType, kFirstPlayerType);

    // The box stood still through the loading state and falls onto the floor in play.
    Entity* box = MainScene().FindObject("box");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Pos.y, 5.0f);
    for (int i = 0; i < 180; ++i)
        Frame(1.0 / 60.0);
    EXPECT_NEAR(box->Pos.y, 0.5f, 0.01f);
}

TEST_F(GameSession, WithTimeStoppedTheLoadingStateNeverEnds)
{
    LoadUntilTheWaitBegins();
    Application::Instance()->SetTimeFactor(0.0f);
    for (int i = 0; i < 20; ++i)
        Frame(0.5);
    EXPECT_EQ(game->GetState(), GS_LOADING);
    EXPECT_EQ(game->GetLoadingWait(), Game::kLoadingWaitSeconds);
}

TEST_F(GameSession, AFadeToTheMenuSwitchesAtFullBlackAndClearsAfterwards)
{
    LoadUntilTheWaitBegins();
    PlayUntilTheWaitEnds();
    ASSERT_EQ(game->GetState(), GS_GAME);
    Run("gGame.SetState(1, 2.0)");
    EXPECT_EQ(game->State, GS_MENU);
    EXPECT_EQ(game->GetState(), GS_GAME);
    for (int i = 0; i < 4; ++i)
        Frame(0.25);
    EXPECT_EQ(game->GetState(), GS_GAME);  // 1.0 s: full black, not yet past the middle
    EXPECT_EQ(game->GetGUI()->GetFadeColor().w, 1.0f);
    EXPECT_TRUE(Evaluate("FinalizeRuns").IsVoid());
    Frame(0.25);
    EXPECT_EQ(game->GetState(), GS_MENU);
    EXPECT_EQ(Evaluate("FinalizeRuns").ToInt(), 1);
    EXPECT_GT(game->GetGUI()->GetFadeColor().w, 0.0f);
    for (int i = 0; i < 3; ++i)
        Frame(0.25);
    EXPECT_EQ(game->GetGUI()->GetFadeColor().w, 0.0f);  // 2.0 s: clear
    EXPECT_EQ(game->GetState(), GS_MENU);
}

TEST_F(GameSession, DirectStateChangesAndIgnoredValues)
{
    Run("gGame.SetState(5)");
    EXPECT_EQ(game->GetState(), GS_GAME);
    EXPECT_FALSE(game->IsPaused());
    for (const char* ignored : {"gGame.SetState(7)", "gGame.SetState(-1)", "gGame.State = 9"}) {
        Run(ignored);
        EXPECT_EQ(game->GetState(), GS_GAME) << ignored;
        EXPECT_EQ(game->State, GS_GAME) << ignored;
    }
    // A frame brings the fade to the front; showing the state's screens again would put it first.
    Frame(0.01);
    const std::vector<GUIBase*> shown = game->GetGUI()->GetRoot()->GetChildren();
    ASSERT_EQ(shown.back(), game->GetGUI()->GetFade());
    game->ChangeState(GS_GAME);
    EXPECT_EQ(game->GetGUI()->GetRoot()->GetChildren(), shown);
    EXPECT_FALSE(game->IsPaused());
    Run("gGame.State = 1");
    EXPECT_EQ(game->GetState(), GS_MENU);
}

TEST_F(GameSession, TheFrameStepIsClampedToOneThirtiethOfASecondAndABit)
{
    Frame(0.1);
    EXPECT_EQ(game->GetFrameStep(), 0.033f);
    Frame(0.02);
    EXPECT_FLOAT_EQ(game->GetFrameStep(), 0.02f);
}

// A varied step starts its sequence with play: the steps play meets do not depend on how many
// frames came before it (the menu's, the load's).
TEST_F(GameSession, AVariedStepStartsItsSequenceAgainWhenPlayStarts)
{
    Application* application = Application::Instance();
    ASSERT_NE(application, nullptr);
    const char* const text = "0.001:0.003:5";
    ASSERT_TRUE(application->SetStepOption(text));
    FrameStepOption expected;
    ASSERT_TRUE(expected.Parse(text));
    // Frames before play draw from the sequence, as a load does.
    for (int frame = 0; frame < 7; ++frame) {
        Frame(0.001);
        ASSERT_EQ(application->GetDeltaMicroseconds(), expected.Next()) << frame;
    }
    Run("gGame.SetState(5)");
    ASSERT_EQ(game->GetState(), GS_GAME);
    expected.Restart();
    for (int frame = 0; frame < 5; ++frame) {
        Frame(0.001);
        EXPECT_EQ(application->GetDeltaMicroseconds(), expected.Next()) << frame;
    }
    application->SetStepOption("");
}

TEST_F(GameSession, EscapePausesOnlyInPlayAndOnlyWhenNotPaused)
{
    PressEscape();
    EXPECT_EQ(game->GetGUI()->GetPauseScreen()->GetParent(), nullptr);  // GS_MENU
    Run("gGame.SetState(5)");
    PressEscape();
    EXPECT_TRUE(game->IsPaused());
    EXPECT_TRUE(GamePhysics::IsPaused());
    EXPECT_EQ(Application::Instance()->GetTimeFactor(), 0.0f);
    EXPECT_EQ(game->GetGUI()->GetPauseScreen()->GetParent(), game->GetGUI()->GetRoot());
    PressEscape();
    EXPECT_TRUE(game->IsPaused());  // Escape does not unpause
    Run("gGame.Paused = false");
    EXPECT_FALSE(game->IsPaused());
    EXPECT_EQ(Application::Instance()->GetTimeFactor(), 1.0f);
}

TEST_F(GameSession, TheCursorIsHiddenInPlayUnlessThePauseScreenOrTheConnectionPopupIsShown)
{
    Application& app = *Application::Instance();
    ASSERT_NE(dynamic_cast<TalvexApp*>(&app), nullptr);
    Frame(0.01);
    EXPECT_TRUE(app.IsCursorShown());
    Run("gGame.SetState(5)");
    Frame(0.01);
    EXPECT_FALSE(app.IsCursorShown());
    // The connection popup under the root shows it too.
    GameGUI& gui = *game->GetGUI();
    gui.GetRoot()->AddChild(gui.GetConnectionPopup());
    Frame(0.01);
    EXPECT_TRUE(app.IsCursorShown());
    gui.GetRoot()->RemoveChild(gui.GetConnectionPopup());
    Frame(0.01);
    EXPECT_FALSE(app.IsCursorShown());
    PressEscape();
    EXPECT_TRUE(app.IsCursorShown());
}

TEST_F(GameSession, SavingRenumbersTheRegisteredGameActorsAndLoadingRestartsTheIds)
{
    const std::string folder = std::string(BUILD_ROOT) + "/base/scenes";
    const bool made = mkdir(folder.c_str(), 0755) == 0;
    std::vector<GameActor*> actors;
    for (int32_t id : {40, 0, 7}) {
        auto* actor = GetPlugin<GameActor>();
        actor->NetworkID = id;
        Map::RegisterGameActor(actor);
        actors.push_back(actor);
    }
    NetworkManager& network = *NetworkManager::Instance();
    network.SetNextNetworkID(41);
    MainScene().Save("renumbered.scene");
    for (std::size_t i = 0; i < actors.size(); ++i) {
        EXPECT_EQ(actors[i]->NetworkID, int32_t(i + 1));
        EXPECT_EQ(Map::GetGameActor(int32_t(i + 1)), actors[i]);
    }
    EXPECT_EQ(network.GetNextNetworkID(), 4u);
    EXPECT_EQ(Map::GetGameActor(40), nullptr);
    EXPECT_EQ(Map::GetGameActors(), actors);
    for (GameActor* actor : actors) {
        Map::UnregisterGameActor(actor);
        actor->Delete();
    }
    std::remove((folder + "/renumbered.scene").c_str());
    if (made)
        rmdir(folder.c_str());

    const int32_t session = game->GameSessionID;
    MainScene().Load("test.scene", true);
    EXPECT_EQ(network.GetNextNetworkID(), 1u);
    EXPECT_EQ(game->GameSessionID, session + 1);
}

TEST_F(GameSession, TheRollOffIsSetAndEveryStateChangeStopsTheSoundsAndTheMenuMusic)
{
    SoundManager* sounds = SoundManager::Instance();
    ASSERT_NE(sounds, nullptr);
    EXPECT_FLOAT_EQ(sounds->RolloffFactor, 0.2f);
    auto* music = dynamic_cast<SoundPA*>(sounds->FindResource("audio/music/00_menus_RUN_LOW.ogg"));
    auto* click = dynamic_cast<SoundPA*>(sounds->FindResource("audio/menus/button_click.ogg"));
    ASSERT_NE(music, nullptr);
    ASSERT_NE(click, nullptr);
    music->Play(true);
    click->Play(true);
    ASSERT_TRUE(FramesUntil([&] { return !click->GetVoices().empty() && !music->GetVoices().empty(); }));
    Run("gGame.SetState(5)");
    EXPECT_EQ(game->GetState(), GS_GAME);
    EXPECT_TRUE(click->GetVoices().empty());
    EXPECT_TRUE(music->GetVoices().empty());
    EXPECT_EQ(music->GetIdleTime(), 0.0f);
}

TEST_F(GameSessionWithSettings, TheFirstPassLoadsTheSettingsThenForcesThePrecache)
{
    Config* config = Config::Instance();
    ASSERT_NE(config, nullptr);
    EXPECT_TRUE(config->UsePrecache);
    EXPECT_EQ(Evaluate("gGame.GetLanguage()").ToStdString(), "po");
    EXPECT_EQ(Evaluate("TEXTS.LANGUAGE").ToStdString(), "Polski");
    int32_t width = 0, height = 0;
    ASSERT_NE(Application::Instance()->GetWindow(), nullptr);
    Application::Instance()->GetWindow()->GetClientSize(width, height);
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
    Run("gConfig.Language = 0");
    Frame(0.01);
    EXPECT_EQ(Evaluate("gGame.GetLanguage()").ToStdString(), "en");
    EXPECT_EQ(Evaluate("TEXTS.LANGUAGE").ToStdString(), "English");
}

TEST_F(GameSession, TheGameFillsTheFontMapAndTheLanguageNames)
{
    EXPECT_EQ(game->GetFontCharacterMap().Find(0x0141), 19);
    EXPECT_EQ(game->Utf8ToFontText("\xC5\x81\xC3\xB3" "d\xC5\xBA"), "\x13\xF3" "d\x0E");
    EXPECT_EQ(game->WideToFontText(u"\uFEFF\u20AC"), "?");
    const char* const* names = LanguageNames();
    EXPECT_STREQ(names[1], "Polski");
    EXPECT_EQ(std::string(names[2]), "\x80" "esk\xFD");
    // Without a settings file the language is none yet: English.
    EXPECT_EQ(Evaluate("gGame.GetLanguage()").ToStdString(), "en");
    Run("gConfig.Language = 'Polski'");
    Frame(0.01);
    EXPECT_EQ(Evaluate("gGame.GetLanguage()").ToStdString(), "po");
    EXPECT_EQ(Evaluate("MENU.PLAY").ToStdString(), "Graj");
}

TEST_F(GameSession, EveryMapListEntryHasItsThreeTextsInEachLanguageBeforeTheEndings)
{
    ASSERT_TRUE(FramesUntil([this] { return !game->GetMapList().empty(); }));
    const int32_t maps = int32_t(game->GetMapList().size());
    EXPECT_EQ(maps, 8);
    for (const char* language : {"English", "Polski"}) {
        Run((std::string("gConfig.Language = '") + language + "'").c_str());
        Frame(0.01);
        // Three texts a map, then the ending's title and text.
        EXPECT_EQ(Evaluate("#MapTexts").ToInt(), 3 * maps + 2) << language;
        const std::string endingTitle = GetEndingTitle(), endingText = GetEndingText();
        for (int32_t index = 0; index < maps; ++index) {
            const std::string map = game->GetMapList()[std::size_t(index)].name;
            for (const std::string& text : {GetMapListText(index), GetMapName(index), GetMapDescription(index)}) {
                EXPECT_FALSE(text.empty()) << language << " " << map;
                EXPECT_NE(text, endingTitle) << language << " " << map;
                EXPECT_NE(text, endingText) << language << " " << map;
            }
        }
    }
}

TEST_F(GameSession, AWholeSceneWithoutALevelEntityGetsAnEmptyOneOnceTheLoadsAreDone)
{
    // The menu's scene holds none either; its level entity leaves with it when a scene loads.
    ASSERT_TRUE(StartScriptRan());
    ASSERT_TRUE(FramesUntil([] { return Map::GetCurrentMap() != nullptr; }));
    EXPECT_EQ(game->GetState(), GS_MENU);
    // Made empty: the frame keeps the screens' clear colour behind it.
    EXPECT_TRUE(Map::GetCurrentMap()->IsMadeEmpty());
    EXPECT_EQ(Map::GetCurrentLevel(), nullptr);
    LoadUntilTheWaitBegins();  // the sample scene "test", which holds no level entity
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(FramesUntil([] { return Map::GetCurrentMap() != nullptr; }));
    Map* map = Map::GetCurrentMap();
    EXPECT_EQ(MainScene().FindObject("Map"), static_cast<Entity*>(map));
    EXPECT_FLOAT_EQ(map->Size.x, 256.0f) << "an empty level keeps its defaults";
    EXPECT_TRUE(map->IsMadeEmpty());
    EXPECT_EQ(Map::GetCurrentLevel(), nullptr);
    // One level entity: later frames make no other.
    for (int frame = 0; frame < 5; ++frame)
        Frame(0.02);
    int maps = 0;
    for (Entity* object : MainScene().GetObjects())
        maps += dynamic_cast<Map*>(object) != nullptr;
    for (Entity* object : MainScene().GetWaitingObjects())
        maps += dynamic_cast<Map*>(object) != nullptr;
    EXPECT_EQ(maps, 1);
    EXPECT_EQ(Map::GetCurrentMap(), map);
}

TEST_F(GameSession, TheSampleLevelPlaysWithItsMapCurrentAndASecondMapIsRefused)
{
    PlayTheSampleLevel();
    ASSERT_FALSE(HasFatalFailure());

    Map* map = Map::GetCurrentMap();
    ASSERT_NE(map, nullptr);
    EXPECT_STREQ(map->GetName().c_str(), "Map");
    EXPECT_FLOAT_EQ(map->Size.x, 64.0f);
    EXPECT_EQ(Map::GetCurrentLevel(), map) << "the scene's own level, not an empty one";
    // Its level entity, named "Level" in the scene, stands for the level: no empty one is made.
    for (int frame = 0; frame < 3; ++frame) {
        Frame(0.02);
        for (Entity* object : MainScene().GetWaitingObjects())
            EXPECT_EQ(dynamic_cast<Map*>(object), nullptr) << "an empty level entity made beside the level";
    }
    EXPECT_TRUE(map->GetTerrain()->physicBodyReady);
    EXPECT_TRUE(map->IsNavMapLoaded());
    EXPECT_EQ(NavigationGrid::GetCell(260 * 512 + 260), 0x80);  // around the crate at (4, 0, 4)
    EXPECT_EQ(NavigationGrid::GetCell(0), 0);
    auto* material = dynamic_cast<ResourceInstance*>(map->Material);
    ASSERT_NE(material, nullptr);
    EXPECT_STREQ(material->GetMaster()->GetName().c_str(), "terrain/testlevel");
    EXPECT_NE(map->GetTerrainMaterial(), nullptr);
    auto* grid = dynamic_cast<QuorlSceneGrid*>(MainScene().GetSceneTree());
    ASSERT_NE(grid, nullptr);
    EXPECT_TRUE(grid->IsActive());
    EXPECT_EQ(grid->GetCellCount(), 64u) << "64 x 64 cells";
    auto* minimap = dynamic_cast<ResourceInstance*>(map->Minimap);
    ASSERT_NE(minimap, nullptr);
    auto* texture = dynamic_cast<Texture*>(minimap->GetMaster());
    ASSERT_NE(texture, nullptr);
    // Numbered by the process's count: the level entities made before it (the menu's) took the
    // numbers below.
    EXPECT_EQ(std::string(texture->GetName().c_str()), "_talvex/minimap_" + std::to_string(Map::MinimapsMade() - 1));
    EXPECT_STREQ(texture->FileName.c_str(), "minimaps/testlevel.tga");
    auto* waterParts = dynamic_cast<ResourceInstance*>(map->WaterParts);
    ASSERT_NE(waterParts, nullptr);
    EXPECT_STREQ(waterParts->GetMaster()->GetName().c_str(), "FX/WaterParts");
    ASSERT_NE(MainScene().FindObject("SunLight"), nullptr);
    ASSERT_NE(MainScene().FindObject("Sky"), nullptr);
    // The far plane eases from 1000 toward 400 while the level runs.
    const float farPlane = Scriptable::GetAttributeValue(game->GetGameCamera(), "zFar", 0).ToFloat();
    EXPECT_LT(farPlane, 1000.0f);
    EXPECT_GT(farPlane, 400.0f);

    Run("ReloadRuns = 0; function ReloadScripts() ReloadRuns = ReloadRuns + 1 end");
    const std::string saved = SaveMainScene("testlevel_saved.scene");
    EXPECT_EQ(Evaluate("ReloadRuns").ToInt(), 1) << "the level reloads its scripts after a save";
    EXPECT_NE(saved.find("Val=\"Map\""), std::string::npos);
    EXPECT_NE(saved.find("CrateA"), std::string::npos);
    EXPECT_EQ(saved.find("SunLight"), std::string::npos);
    EXPECT_EQ(saved.find("Val=\"Sky\""), std::string::npos);

    auto* second = static_cast<Map*>(Plugins::CreateByTypeKey(Map::StaticTypeKey()));
    second->SetName(EngineString("Second"));
    MainScene().AddObject(second);
    Frame(0.01);
    Frame(0.01);
    EXPECT_EQ(Map::GetCurrentMap(), map);
    EXPECT_EQ(MainScene().FindObject("Second"), nullptr);
}

TEST_F(GameSession, TheSampleRoadReadsItsPathBesideTheSceneAndBuildsItsMeshInTheFramesRoadPass)
{
    PlayTheSampleLevel();
    ASSERT_FALSE(HasFatalFailure());
    auto* road = dynamic_cast<MapRoad*>(MainScene().FindObject("road_east"));
    ASSERT_NE(road, nullptr);
    const std::vector<Vector3> expected = {{8, 0, -12}, {9, 0, -3}, {7, 0, 5}, {1, 0, 12}};
    ASSERT_EQ(road->GetPoints().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_FLOAT_EQ(road->GetPoints()[i].z, expected[i].z) << i;
    EXPECT_FLOAT_EQ(road->Width, 2.0f);
    EXPECT_FLOAT_EQ(road->Tiling, 0.5f);
    EXPECT_FLOAT_EQ(road->EndSize, 2.0f);
    auto* material = dynamic_cast<ResourceInstance*>(road->Material);
    ASSERT_NE(material, nullptr);
    EXPECT_STREQ(material->GetMaster()->GetName().c_str(), "terrain/road");
    // The frame's colour passes run the road pass: the static road builds its mesh once.
    ASSERT_TRUE(FramesUntil([&] { return road->IsMeshReady(); }));
    EXPECT_EQ(road->GetStaticCount(), road->RowVertices() * uint32_t(std::ceil((road->GetLength() - 0.5f) / 0.5f)));
}

TEST_F(GameSession, TheSampleLevelTerrainsLayerWeightsReachItsDynamicTextureOnTheDevice)
{
    PlayTheSampleLevel();
    ASSERT_FALSE(HasFatalFailure());
    QuorlHeightmap* terrain = Map::GetCurrentMap()->GetTerrain();
    auto* weights = dynamic_cast<DX9::DynamicTextureDX*>(terrain->GetWeightTexture());
    ASSERT_NE(weights, nullptr);
    EXPECT_EQ(TextureManager::Instance()->FindResource(weights->GetName().c_str()), weights);
    ASSERT_TRUE(FramesUntil([&] { return weights->IsDeviceReady() && !weights->IsUploadQueued(); }));
    auto* device = dynamic_cast<platform::gpu::RecordingDevice*>(DX9::RendererDevice());
    ASSERT_NE(device, nullptr);
    auto made = device->liveTextures.find(weights->GetDeviceTexture());
    ASSERT_NE(made, device->liveTextures.end());
    const std::vector<uint8_t>& texels = made->second.uploads.at({0, 0});
    ASSERT_EQ(texels.size(), 64u * 64u * 4u);
    // Bytes k = 0..3 are the weights of layers 0..3 of the sample height file's patches.
    const struct {
        uint32_t column, row;
        std::vector<uint8_t> bytes;
    } cases[] = {{0, 0, {255, 0, 0, 0}}, {10, 10, {0, 255, 0, 0}}, {48, 48, {255, 0, 153, 0}},
                 {30, 10, {0, 0, 0, 255}}};
    for (const auto& c : cases) {
        const auto at = texels.begin() + (std::ptrdiff_t(c.row) * 64 + c.column) * 4;
        EXPECT_EQ(std::vector<uint8_t>(at, at + 4), c.bytes) << c.column << "," << c.row;
    }
}

TEST_F(GameSession, TheLevelMaterialsFixedColorsRebuildTheTerrainsColoursAndAnotherMaterialsDoNot)
{
    PlayTheSampleLevel();
    ASSERT_FALSE(HasFatalFailure());
    QuorlHeightmap* terrain = Map::GetCurrentMap()->GetTerrain();
    HeightmapMaterial* material = Map::GetCurrentMap()->GetTerrainMaterial();
    ASSERT_NE(material, nullptr);
    auto* colors = dynamic_cast<DX9::DynamicTextureDX*>(terrain->GetColorTexture());
    ASSERT_NE(colors, nullptr);
    auto* device = dynamic_cast<platform::gpu::RecordingDevice*>(DX9::RendererDevice());
    ASSERT_NE(device, nullptr);
    // Texel (0, 0) is all layer 0; bytes B, G, R, A.
    auto texel = [&] {
        auto made = device->liveTextures.find(colors->GetDeviceTexture());
        if (made == device->liveTextures.end() || !made->second.uploads.count({0, 0}))
            return std::vector<uint8_t>{};
        const std::vector<uint8_t>& texels = made->second.uploads.at({0, 0});
        return std::vector<uint8_t>(texels.begin(), texels.begin() + 4);
    };
    ASSERT_TRUE(FramesUntil([&] { return texel() == std::vector<uint8_t>{32, 128, 64, 255}; })) << "grass";

    auto* other = dynamic_cast<HeightmapMaterial*>(MaterialManager::Instance()->GetOrCreate("HeightmapMaterial", "terrain/other"));
    ASSERT_NE(other, nullptr);
    Scriptable::SetAttributeValue(SValue(Vector4{1.0f, 0.0f, 0.0f, 1.0f}), other, "FixedColors", 0);
    EXPECT_EQ(terrain->colorsDirty.load(), 0);
    Scriptable::SetAttributeValue(SValue(Vector4{1.0f, 0.0f, 0.0f, 1.0f}), material, "FixedColors", 0);
    EXPECT_EQ(terrain->colorsDirty.load(), 1);
    Frame(0.01);
    EXPECT_EQ(terrain->colorsDirty.load(), 0) << "rebuilt at the frame's update";
    EXPECT_TRUE(FramesUntil([&] { return texel() == std::vector<uint8_t>{0, 0, 255, 255}; }));
}

TEST_F(GameSession, TheSampleLevelTerrainCarriesADroppedBoxOnItsPlateau)
{
    PlayTheSampleLevel();
    ASSERT_FALSE(HasFatalFailure());
    Map* map = Map::GetCurrentMap();
    ASSERT_NE(map, nullptr);
    QuorlHeightmap* terrain = map->GetTerrain();
    ASSERT_NE(terrain, nullptr);
    EXPECT_EQ(terrain->GetLoadingState(), int32_t(LS_LOADED));
    EXPECT_EQ(terrain->physicBodyReady.load(), 1);
    EXPECT_FLOAT_EQ(terrain->GetHeight(16, 16), 4.0f);

    auto* box = dynamic_cast<PhysicRigidBody*>(Plugins::CreateByTypeKey("PhysicRigidBody"));
    ASSERT_NE(box, nullptr);
    box->mass = 1.0f;
    box->SetPosition({16, 10, 16});
    box->SetGroup(2);   // "Dynamic"
    box->SetMask(129);  // "Static" and the ground
    PhysicManager::Instance()->AddBody(box);
    for (int i = 0; i < 120; ++i)
        Frame(1.0 / 30.0);
    EXPECT_NEAR(box->GetPosition().y, 4.5f, 0.05f);
    PhysicManager::Instance()->RemoveBody(box);
    box->Delete();

    // A scene actor carrying the sample box body, as a level or a script places it.
    auto* crate = static_cast<Actor*>(Plugins::CreateByTypeKey("Actor"));
    crate->SetName(EngineString("DroppedBox"));
    crate->SetActivationType(Entity::ACTIVATION_ALWAYS);
    crate->SetPosition({14.0f, 10.0f, 14.0f});
    Resource* sampleBox = PhysicManager::Instance()->FindResource("Adaptables/Body/Box");
    ASSERT_NE(sampleBox, nullptr);
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(sampleBox)), crate, "Resource", 0);
    MainScene().AddObject(crate);
    ASSERT_TRUE(FramesUntil([&] {
        return MainScene().FindObject("DroppedBox") == crate && crate->GetLoadingState() == LS_LOADED;
    }));
    // Its body is in the world from the attach on, and the instance's load ends on a loader
    // thread (in real time) while it falls: frames until it lands, then two seconds more in which
    // it must stay on the plateau.
    EXPECT_TRUE(FramesUntil([&] { return std::fabs(crate->Pos.y - 4.5f) < 0.05f; }, 1.0 / 30.0));
    for (int i = 0; i < 60; ++i)
        Frame(1.0 / 30.0);
    EXPECT_NEAR(crate->Pos.y, 4.5f, 0.05f);
    // Landing on the heightfield's triangles may slide it a little, never off the plateau, whose
    // top spans x and z 8..24.
    for (const float along : {crate->Pos.x, crate->Pos.z}) {
        EXPECT_GT(along, 9.0f);
        EXPECT_LT(along, 23.0f);
    }
    MainScene().RemoveObject(crate);
}

TEST_F(GamePlayers, TheLoadedLevelHasTheLocalPlayerWithItsInventory)
{
    PlayAsLocalPlayer(GM_COOPERATIVE);
    Player* player = LocalPlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(MainScene().FindObject("Player0"), player);
    EXPECT_EQ(player->CreatureType, 96);
    EXPECT_EQ(player->TeamID, 1);
    EXPECT_FALSE(player->Saveable);
    EXPECT_FALSE(player->IsSaveable());
    EXPECT_EQ(player->NetworkID, game->GetLocalPlayerNetworkID());
    EXPECT_NE(player->NetworkID, 0);
    auto* controller = dynamic_cast<PhysicCharacterInstance*>(player->PhysicBody);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->GetMaster(), PhysicManager::Instance()->FindResource("Player"));
    EXPECT_EQ(controller->ColGroup, 8);
    EXPECT_EQ(controller->ColMask, 63);
    ASSERT_NE(player->GetInput(), nullptr);
    EXPECT_EQ(player->GetInput()->device, kKeyboardDevice);
    EXPECT_EQ(player->GetSlot(), &game->GetSlot(0));
    player->GetInput()->enabled = false;
    Run("gGame.GetLocalPlayer().EnableUserControl = false");
    EXPECT_TRUE(player->EnableUserControl);
    EXPECT_TRUE(player->GetInput()->enabled);
    EXPECT_EQ(Evaluate("gGame.GetPlayersCount()").ToInt(), 1);
    Run("gGame.GetLocalPlayer().Inventory.Add('red_key')");
    EXPECT_TRUE(Evaluate("gGame.GetLocalPlayer().Inventory.Has('red_key')").ToBool());
    EXPECT_FALSE(Evaluate("gGame.GetLocalPlayer().Inventory.Has('blue_key')").ToBool());
    // The attribute only reads the player's own inventory.
    Inventory* inventory = player->GetInventory();
    Run("gGame.GetLocalPlayer().Inventory = nil");
    EXPECT_EQ(player->GetInventory(), inventory);
    EXPECT_EQ(game->GetPlayerSlotByNetworkID(player->NetworkID), &game->GetSlot(0));
    EXPECT_EQ(game->GetPlayerSlotIndex(player), 0);
    EXPECT_EQ(game->GetPlayerSlotBySteamID(77), &game->GetSlot(0));  // offline: the local slot
}

TEST_F(GamePlayers, ASceneSaveWithSaveCharactersWritesTheCreatureButNeverThePlayer)
{
    PlayAsLocalPlayer(GM_COOPERATIVE);
    ASSERT_FALSE(HasFatalFailure());
    Player* player = LocalPlayer();
    ASSERT_NE(player, nullptr);
    auto* creature = static_cast<Character*>(Plugins::CreateByTypeKey("Character"));
    creature->SetName(EngineString("SavedCreature"));
    creature->SetPosition({-12.0f, 0.0f, -14.0f});
    MainScene().AddObject(creature);
    ASSERT_TRUE(FramesUntil([creature] { return MainScene().FindObject("SavedCreature") == creature; }));
    game->SaveCharacters = true;
    EXPECT_TRUE(creature->IsSaveable());
    EXPECT_FALSE(player->IsSaveable());

    const std::string saved = SaveMainScene("players_saved.scene");
    EXPECT_NE(saved.find("Val=\"SavedCreature\""), std::string::npos);
    EXPECT_NE(saved.find("Name=\"TypeName\" Val=\"Character\""), std::string::npos);
    EXPECT_EQ(saved.find("Name=\"TypeName\" Val=\"Player\""), std::string::npos) << "no object of the player's type";
    EXPECT_EQ(saved.find("Val=\"" + std::string(player->GetName().c_str()) + "\""), std::string::npos);
    game->SaveCharacters = false;
    MainScene().RemoveObject(creature);
}

TEST_F(GamePlayers, FullAmmoGivesEveryUsableSampleWeaponItsAmmunition)
{
    PlayAsLocalPlayer(GM_COOPERATIVE);
    WeaponManager& weapons = *WeaponManager::Instance();
    ASSERT_EQ(weapons.GetWeapons().size(), 28u);
    const int32_t eagle = weapons.FindWeaponByName("Desert_Eagle")->GetWeaponId();
    const int32_t rifle = weapons.FindWeaponByName("Pulse_Rifle")->GetWeaponId();
    const int32_t mortar = weapons.FindWeaponByName("Mortar")->GetWeaponId();
    const int32_t shellMortar = weapons.FindWeaponByName("Shell_Mortar")->GetWeaponId();
    const int32_t shotgun = weapons.FindWeaponByName("Shotgun")->GetWeaponId();
    const int32_t minigun = weapons.FindWeaponByName("Minigun")->GetWeaponId();
    const int32_t prop = weapons.FindWeaponByName("Prop_Gun")->GetWeaponId();
    const int32_t arc = weapons.FindWeaponByName("Arc_Beam")->GetWeaponId();
    const int32_t flamer = weapons.FindWeaponByName("Flamer")->GetWeaponId();
    const int32_t assault = weapons.FindWeaponByName("Rifle")->GetWeaponId();
    EXPECT_EQ(game->GetDefaultWeaponId(), eagle);
    EXPECT_EQ(weapons.FindWeaponById(shotgun), weapons.FindWeaponByName("Shotgun"));
    Run("gGame.GetLocalPlayer().Inventory.FullAmmo()");
    Inventory& inventory = *LocalPlayer()->GetInventory();
    struct Case {
        int32_t id, clip, reserve;
    };
    for (const Case& c : {Case{eagle, 12, -1}, Case{shotgun, 8, 56}, Case{minigun, 100, 300}, Case{rifle, 50, 150},
                          Case{mortar, 50, 150}, Case{shellMortar, 50, 150}, Case{arc, 50, 150},
                          Case{flamer, 50, 150}, Case{assault, 30, 170}}) {
        const AmmoRecord* record = inventory.GetAmmo(c.id);
        ASSERT_NE(record, nullptr) << c.id;
        EXPECT_EQ(record->clip, c.clip) << c.id;
        EXPECT_EQ(record->reserve, c.reserve) << c.id;
    }
    EXPECT_EQ(inventory.GetAmmo(prop), nullptr);
    EXPECT_EQ(inventory.GetSecondarySlot(0), eagle);
    EXPECT_EQ(inventory.GetSecondarySlot(1), shotgun);
    Run(("gGame.GetLocalPlayer().Inventory.AddAmmo(" + std::to_string(shotgun) + ", 10)").c_str());
    EXPECT_EQ(inventory.GetAmmo(shotgun)->clip, 2);  // 74 = 9 clips and 2
    EXPECT_EQ(inventory.GetAmmo(shotgun)->reserve, 64);
}

TEST_F(GamePlayers, OfflineCooperativePlayersRespawnAtOnceUntilTheLivesRunOut)
{
    PlayAsLocalPlayer(GM_COOPERATIVE);
    PlayerSlot& slot = game->GetSlot(0);
    for (int32_t livesLeft : {2, 1}) {
        Player* dying = LocalPlayer();
        ASSERT_NE(dying, nullptr);
        const int32_t id = dying->NetworkID;
        slot.respawnDeadline = 99;
        dying->OnDie();
        EXPECT_EQ(slot.lives, livesLeft);
        EXPECT_EQ(slot.respawnDeadline, 0);
        EXPECT_EQ(slot.GetPlayer(), nullptr);
        EXPECT_EQ(dying->GetSlot(), nullptr);
        // The frame after the dead player left the registry brings the new one.
        ASSERT_TRUE(FramesUntil([&] { return slot.GetPlayer() != nullptr; }));
        EXPECT_EQ(Map::GetGameActor(id), nullptr);
        Player* next = slot.GetPlayer();
        EXPECT_NE(next, dying);
        EXPECT_EQ(next->NetworkID, id + 1);
        EXPECT_EQ(game->GetLocalPlayerNetworkID(), id + 1);
        // At slot 0's last known position: the substitute the party took in the respawn frame.
        EXPECT_EQ(next->Pos.x, game->GetPartyLastKnown(0).x);
        EXPECT_EQ(next->Pos.z, game->GetPartyLastKnown(0).z);
        EXPECT_EQ(slot.lives, livesLeft);
        EXPECT_FALSE(game->IsMissionEndRequested());
        ASSERT_TRUE(FramesUntil([&] { return Map::GetGameActor(id + 1) != nullptr; }));
    }
    LocalPlayer()->OnDie();
    EXPECT_EQ(slot.lives, 0);
    Frame(0.01);
    EXPECT_TRUE(game->IsMissionEndRequested());
    EXPECT_FALSE(game->GetMissionEndWon());
    EXPECT_EQ(game->GetState(), GS_GAME);
    Frame(0.01);
    EXPECT_EQ(game->GetState(), GS_MENU);
    EXPECT_FALSE(game->IsMissionEndRequested());
}

TEST_F(GamePlayers, ARespawnTakesTheLastKnownPartyPositionWhenSlotZeroWasSeen)
{
    PlayAsLocalPlayer(GM_COOPERATIVE);
    Frame(0.01);
    ASSERT_TRUE(game->IsPartySeen(0));
    // The game camera node's look target stands in for the dead player, off by 0.05 in x and z.
    DieAndLeave(LocalPlayer());
    const Vector3 lookTarget = game->GetGameCameraNode()->GetLookTarget();
    EXPECT_FLOAT_EQ(game->GetPartyLastKnown(0).x, lookTarget.x + 0.05f);
    EXPECT_FLOAT_EQ(game->GetPartyLastKnown(0).z, lookTarget.z + 0.05f);
    // The respawn frame tracks the party before it respawns.
    Vector3 substitute{};
    ASSERT_TRUE(FramesUntil([&] {
        substitute = game->GetPartyLastKnown(0);
        return LocalPlayer() != nullptr;
    }));
    EXPECT_EQ(LocalPlayer()->Pos.x, substitute.x);
    EXPECT_EQ(LocalPlayer()->Pos.z, substitute.z);
}

TEST_F(GamePlayers, ASurvivalPlayerAloneFailsTheMissionAtTheFirstDeath)
{
    PlayAsLocalPlayer(GM_SURVIVAL);
    PlayerSlot& slot = game->GetSlot(0);
    EXPECT_EQ(slot.lives, 1);
    LocalPlayer()->OnDie();
    EXPECT_EQ(slot.lives, 0);
    EXPECT_FALSE(game->CanRespawn(0));
    Frame(0.01);
    EXPECT_TRUE(game->IsMissionEndRequested());
    Frame(0.01);
    EXPECT_EQ(game->GetState(), GS_MENU);
}

TEST_F(GamePlayers, SpawningFollowsTheModesTeamAndTypeRulesAndRefusesASlotThatCannotRespawn)
{
    ASSERT_TRUE(StartScriptRan());
    NetworkManager& network = Network();
    struct Case {
        int32_t mode;
        int slot;
        int32_t expectedType, expectedTeam;
    };
    for (const Case& c : {Case{GM_COOPERATIVE, 3, 97, 1}, Case{GM_DEATHMATCH, 2, 96, 5}, Case{GM_SURVIVAL, 1, 97, 1}}) {
        game->GameMode = c.mode;
        SpawnData data;
        data.playerType = 0;
        data.team = 5;
        const uint32_t next = network.GetNextNetworkID();
        EXPECT_EQ(game->SpawnPlayer(c.slot, data), int32_t(next)) << c.mode;
        const PlayerSlot& slot = game->GetSlot(c.slot);
        EXPECT_EQ(slot.creatureType, c.expectedType) << c.mode;
        EXPECT_EQ(slot.team, c.expectedTeam) << c.mode;
        ASSERT_NE(slot.GetPlayer(), nullptr) << c.mode;
        EXPECT_EQ(slot.GetPlayer()->TeamID, c.expectedTeam) << c.mode;
        EXPECT_EQ(slot.GetPlayer()->NetworkID, int32_t(next)) << c.mode;
        EXPECT_EQ(network.GetNextNetworkID(), next + 1) << c.mode;
    }
    // Several players now: a slot whose deadline lies ahead is refused unless the host orders it.
    game->GameMode = GM_COOPERATIVE;
    PlayerSlot& slot = game->GetSlot(3);
    Player* before = slot.GetPlayer();
    slot.respawnDeadline = game->GetGameClock() + 1000000;
    SpawnData data;
    data.lives = 9;
    const uint32_t next = network.GetNextNetworkID();
    EXPECT_EQ(game->SpawnPlayer(3, data), 0);
    EXPECT_EQ(slot.GetPlayer(), before);
    EXPECT_EQ(slot.lives, 3);
    EXPECT_EQ(network.GetNextNetworkID(), next);
    data.networkId = 40;
    EXPECT_EQ(game->SpawnPlayer(3, data), 40);
    EXPECT_EQ(slot.lives, 9);
    EXPECT_EQ(network.GetNextNetworkID(), 41u);
}

TEST_F(GamePlayers, TheNetworkHostTakesTheRespawnTimeFromTheScriptAndRebuildsTheBoards)
{
    ASSERT_TRUE(StartScriptRan());
    NetworkManager& network = Network();
    Peer().Host();
    game->GameType = GAME_NETWORK;
    // The second player is the peer, whose record is in the game; the one of slot 2 below has
    // none. (A record of nobody in the session would be dropped when its packets cannot reach.)
    const uint64_t peer = Peer().PeerId();
    NetworkManager::ClientInfo* record = network.FindClient(peer);
    ASSERT_NE(record, nullptr);
    record->heroId = 98;
    record->team = 1;
    record->inGame = true;
    Spawn(0, 5, 100);
    Player* second = Spawn(1, 6, peer);
    ASSERT_NE(second, nullptr);
    Run("gGame.SetState(5)");
    ASSERT_EQ(game->GetPlayersAtStart(), 2);
    EXPECT_EQ(game->GetPlayerSlotBySteamID(peer), &game->GetSlot(1));
    EXPECT_EQ(game->GetPlayerSlotBySteamID(300), nullptr);
    for (int i = 0; i < 3; ++i)
        Frame(0.25);
    const int64_t clock = game->GetGameClock();
    // Held, so that the respawned player cannot take the dead one's memory and compare equal.
    second->AddRef();
    second->OnDie();
    PlayerSlot& slot = game->GetSlot(1);
    const double expected = (double(clock) / 1e6 + 5.0) * 1e6;
    EXPECT_NEAR(double(slot.respawnDeadline), expected, 2.0);
    EXPECT_EQ(slot.GetPlayer(), nullptr);
    // Lives do not hold a respawn back; the deadline does.
    slot.lives = 0;
    EXPECT_FALSE(game->CanRespawn(1));
    EXPECT_GT(game->GetTimeLeft(clock, 1), 0);
    // An occupied slot without a player and without a record stays empty.
    game->GetSlot(2).creatureType = 97;
    Frame(0.5);
    EXPECT_FALSE(game->IsMissionEndRequested());
    while (game->GetGameClock() < slot.respawnDeadline) {
        EXPECT_FALSE(game->CanRespawn(1));
        EXPECT_EQ(slot.GetPlayer(), nullptr);
        Frame(0.5);
    }
    // The frame past the deadline rebuilds the boards: the record's player is back in its slot.
    EXPECT_EQ(game->GetTimeLeft(game->GetGameClock(), 1), 0);
        ASSERT_NE(slot.GetPlayer(), nullptr);
    EXPECT_NE(slot.GetPlayer(), second);
    EXPECT_EQ(slot.steamId, peer);
    EXPECT_EQ(slot.creatureType, 98);
    EXPECT_EQ(game->GetSlot(2).GetPlayer(), nullptr);
    second->Release();
    network.GetClients().clear();
}

TEST_F(GamePlayers, AClientRunsNeitherRespawnNorTheEndTest)
{
    ASSERT_TRUE(StartScriptRan());
    Peer().Client();
    game->GameType = GAME_NETWORK;
    Player* player = Spawn(0, 5, 100);
    ASSERT_NE(player, nullptr);
    Run("gGame.SetState(5)");
    player->OnDie();
    for (int i = 0; i < 5; ++i)
        Frame(0.25);
    EXPECT_EQ(game->GetSlot(0).GetPlayer(), nullptr);
    EXPECT_FALSE(game->IsMissionEndRequested());
    EXPECT_EQ(game->GetState(), GS_GAME);
}

TEST_F(GamePlayers, RandomCharactersAreResolvedOfflineAndPerTeamOnline)
{
    ASSERT_TRUE(StartScriptRan());
    game->SetLocalPlayerType(kRandomPlayerType);
    // The engine's generator seeded with 1 draws 41, 18467, 6334: 96 + 41 % 9 is 101.
    platform::SeedRandom15(1);
    game->ResolveRandomCharacters();
    EXPECT_EQ(game->GetLocalPlayerType(), 101);
    EXPECT_EQ(game->GetSlot(0).creatureType, game->GetLocalPlayerType());

    NetworkManager& network = Network();
    Peer().Host();
    game->GameType = GAME_NETWORK;
    const uint64_t local = network.GetLocalSteamID();
    // Team 1 holds every character but 103: the random one there can only be 103. The host's
    // own record and the peer's are the random ones.
    std::vector<NetworkManager::ClientInfo>& clients = network.GetClients();
    clients.clear();
    for (int8_t type = 96; type <= 102; ++type)
        clients.push_back({.heroId = type, .team = 1, .steamId = uint64_t(100 + type)});
    clients.push_back({.heroId = int8_t(kRandomPlayerType), .team = 1, .steamId = local});
    clients.push_back({.heroId = int8_t(kRandomPlayerType), .team = 2, .steamId = Peer().PeerId()});
    game->ResolveRandomCharacters();
    EXPECT_EQ(clients[7].heroId, 103);
    EXPECT_EQ(clients[8].heroId, 96 + 6334 % 8);
    EXPECT_EQ(game->GetLocalPlayerType(), 103);
    EXPECT_EQ(game->GetSlot(0).creatureType, 103);
    // Both resolved records reach the peer, the host's first (a record of no name is 22 bytes).
    std::vector<std::pair<uint64_t, int>> sent;
    for (const std::vector<uint8_t>& packet : Peer().Received())
        if (packet[0] == NetworkManager::PLAYER_INFO && packet.size() >= 22)
            sent.push_back({TestSupport::NetworkPeer::Number(packet, 1, 8), packet[packet.size() - 8]});
    EXPECT_EQ(sent, (std::vector<std::pair<uint64_t, int>>{{local, 103}, {Peer().PeerId(), 96 + 6334 % 8}}));
}

TEST_F(GamePlayers, APowerUpShowsItsEffectsOnThePlayerAndStopsThemOnExpiry)
{
    ASSERT_TRUE(StartScriptRan());
    auto* userData = dynamic_cast<ResourceManager*>(root->Find("UserDataManager"));
    ASSERT_NE(userData, nullptr);
    auto* glow = dynamic_cast<EffectEntityTemplate*>(Plugins::CreateByTypeKey("EffectEntityTemplate"));
    auto* flash = dynamic_cast<EffectEntityTemplate*>(Plugins::CreateByTypeKey("EffectEntityTemplate"));
    ASSERT_NE(glow, nullptr);
    ASSERT_NE(flash, nullptr);
    glow->LifeTime = 60.0f;
    userData->AddResource(glow, "Test/Glow");
    userData->AddResource(flash, "Test/Flash");
    Run("local table = Struct()\n"
        "local entry = Struct()\n"
        "entry['2'] = 6; entry['4'] = 2; entry['6'] = 'Test/Flash'\n"
        "entry['8'] = 'Test/Glow'; entry['9'] = 'Bip01 Head'\n"
        "table['1'] = entry\n"
        "gGame.SetPowerUps(table)");
    Player* player = Spawn(0, 5);
    ASSERT_NE(player, nullptr);
    player->SetPosition(Vector3{3.0f, 0.0f, 4.0f});
    ASSERT_TRUE(player->AddPowerUp(0));
    const std::vector<Character::Attachment> attached = player->GetAttachments();
    ASSERT_EQ(attached.size(), 1u);
    auto* effect = dynamic_cast<EffectEntity*>(attached[0].entity);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetTemplateMaster(), glow);
    Frame(0.01);
    EffectEntity* activation = nullptr;
    for (const auto& list : {MainScene().GetObjects(), MainScene().GetVolatileObjects()})
        for (Entity* entity : list)
            if (auto* candidate = dynamic_cast<EffectEntity*>(entity); candidate && candidate->GetTemplateMaster() == flash)
                activation = candidate;
    ASSERT_NE(activation, nullptr);
    EXPECT_EQ(activation->MaxLifeTime, 5.0f);
    EXPECT_EQ(activation->Pos.x, 3.0f);
    EXPECT_EQ(activation->Pos.z, 4.0f);
    EXPECT_EQ(player->GetFactor(6), 1.0f);  // the entry gave no factor: 1.0
    player->UpdatePowerUps(2.0f);
    EXPECT_EQ(player->GetPowerUpMask(), 0u);
    EXPECT_TRUE(effect->IsStopping());
    EXPECT_LE(effect->LifeTime, 5.0f);
}

TEST_F(GameSession, TheStartScriptRegistersTheSampleActionsAndScriptsOutliveTheDataLimits)
{
    TestSupport::LogCapture log;
    ASSERT_TRUE(StartScriptRan());
    ASSERT_TRUE(FramesUntil([] { return Actions::ActionsManager::Instance()->IsInitialised(); }));
    const Actions::ActionsManager& manager = *Actions::ActionsManager::Instance();
    Actions::ActionData* walk = manager.GetActionData(5, Actions::ACTION_MOVE);
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(Evaluate("gActionsManager.GetAction(1, '5')").GetObject(), walk);
    EXPECT_EQ(walk->GetAnimationCount(), 4);
    std::vector<int32_t> order;
    for (const Actions::ActionData* data : manager.GetSortedList(5))
        order.push_back(data->GetId());
    EXPECT_EQ(order, (std::vector<int32_t>{17, 18, 20, 25, 13, 15, 16, 26, 12, 49, 14, 11, 7, 48, 5, 6, 9, 2, 3, 21,
                                           31, 1, 27, 32, 0}));
    EXPECT_EQ(manager.GetActionData(5, Actions::ACTION_SHOOT)->GetAnimationCount(), 2);
    EXPECT_EQ(manager.GetActionData(96, Actions::ACTION_SHOOT)->GetAnimationCount(), 3);
    for (int32_t type : {13, 30, 96})
        EXPECT_NE(manager.GetActionData(type, Actions::ACTION_IDLE), nullptr) << type;
    EXPECT_EQ(Evaluate("HasActionFX(0, 'Bip01 Spine1', -1, 10.0)").Type(), uint32_t(TYPE_BOOL));

    // A ninth animation and a ninth parameter store nothing, and the script goes on.
    Run("local data = gActionsManager.RegisterAction(40, 50)\n"
        "for i = 1, 9 do data.AddAnimation(i) end\n"
        "data.SetParam(8, 1)\n"
        "data.SetCouplesFlags(1, 0)\n"
        "AfterTheLimits = true");
    EXPECT_TRUE(Evaluate("AfterTheLimits").ToBool());
    Actions::ActionData* limited = manager.GetActionData(50, 40);
    ASSERT_NE(limited, nullptr);
    EXPECT_EQ(limited->GetAnimationCount(), 8);
    EXPECT_EQ(limited->GetCouples(), uint64_t(1) << 32);
    EXPECT_TRUE(log.Has("Warning"));
    EXPECT_FALSE(log.Has("ERROR")) << log.Lines().size();
}

TEST_F(GameSession, APlayerControllerSlidesAlongABoxClimbsTheRampAndStandsOnThePlateau)
{
    PlayTheSampleLevel();
    ASSERT_FALSE(HasFatalFailure());
    Map* map = Map::GetCurrentMap();
    ASSERT_NE(map, nullptr);
    ASSERT_NE(MainScene().FindObject("RampBoxA"), nullptr);
    const int32_t besideBox = Map::GetCellIndex(-13.5f, 12.0f);
    EXPECT_EQ(NavigationGrid::GetCell(besideBox), 0x80) << "the box's cells are blocked";
    std::vector<uint8_t> before(NavigationGrid::Cells(), NavigationGrid::Cells() + NavigationGrid::kCellCount);

    auto* character = static_cast<Character*>(Plugins::CreateByTypeKey("Character"));
    character->SetName(EngineString("Walker"));
    character->SetActivationType(Entity::ACTIVATION_ALWAYS);
    character->SetPosition({-16.0f, 0.0f, 9.5f});
    character->CharSize = {1.0f, 2.0f};  // the controller's circle of radius 0.5
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(PhysicManager::Instance()->FindResource("Player"))),
                                  character, "PhysicBody", 0);
    auto* controller = dynamic_cast<PhysicCharacterInstance*>(character->PhysicBody);
    ASSERT_NE(controller, nullptr);
    MainScene().AddObject(character);
    // The scene takes it in and loads it on a loader thread: from then on its controller steps.
    ASSERT_TRUE(FramesUntil([&] {
        return MainScene().FindObject("Walker") == character && character->GetLoadingState() == LS_LOADED;
    }));

    // The character's own update stands in: its velocity, the movement step, the position back.
    Vector2 velocity{2.0f, 2.0f};
    bool slid = false, counted = false, climbed = false;
    ASSERT_TRUE(FramesUntil([&] {
        const Vector3 p = Map::UpdateCharacterMovement(map, character, velocity, character->m_modelOffset.y);
        character->SetPosition(p);
        // Into the box's west face (x = -13): held at its radius from it while z goes on.
        if (p.z > 10.5f && p.z < 13.5f) {
            EXPECT_LT(p.x, -13.45f) << p.z;
            slid = slid || p.x > -13.55f;
            counted = counted || NavigationGrid::GetCell(besideBox) == 0x8E;
        }
        if (p.z > 15.0f)
            velocity = {5.0f, 0.0f};
        if (p.x > 0.0f && p.x < 7.0f)
            climbed = climbed || (p.y > 1.0f + 2.0f && p.y < 1.0f + 4.0f);
        return p.x >= 16.0f;
    }, 1.0 / 30.0));
    EXPECT_TRUE(slid);
    EXPECT_TRUE(counted) << "its weight counted in the blocked cell beside the box";
    EXPECT_TRUE(climbed);
    velocity = {0.0f, 0.0f};
    for (int frame = 0; frame < 5; ++frame) {
        Frame(1.0 / 30.0);
        character->SetPosition(Map::UpdateCharacterMovement(map, character, velocity, character->m_modelOffset.y));
    }
    EXPECT_GT(character->Pos.x, 16.0f);
    EXPECT_LT(character->Pos.x, 24.0f);
    EXPECT_NEAR(character->Pos.y, 4.0f + character->m_modelOffset.y, 0.01f);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), NavigationGrid::Cells()))
        << "every cell it left is back to its byte";
    MainScene().RemoveObject(character);
}

namespace {

// The difference of two headings in degrees, in [0, 180].
float HeadingGap(float a, float b)
{
    float gap = std::fmod(std::fabs(a - b), 360.0f);
    return gap > 180.0f ? 360.0f - gap : gap;
}

float Heading(const Character& character)
{
    const Vector3 z = character.GetForward();
    return std::atan2(z.x, z.z) * 57.2957795f;
}

} // namespace

TEST_F(GameSession, TheWalkerOfTheSampleLevelEntersTurnsAndWalks)
{
    PlayTheSampleLevel();
    Run("gGame.RunScript('walker')");
    // The script loads on a loader thread and runs with the queued runs; the scene takes the
    // walker in at its next update.
    ASSERT_TRUE(FramesUntil([] { return MainScene().FindObject("walker") != nullptr; }));
    auto* walker = dynamic_cast<Character*>(MainScene().FindObject("walker"));
    ASSERT_NE(walker, nullptr);
    // Until it is driven it faces the way it stands, so that the idle does not turn it while the
    // loader (in real time) finishes: the drive below starts from the same heading every run.
    walker->m_actionSet.m_facingDirection = walker->GetPlanarForward();
    EXPECT_EQ(walker->ActivationType, uint32_t(Entity::ACTIVATION_ALWAYS));
    EXPECT_EQ(walker->UnloadTime, 0.0f);
    EXPECT_EQ(Map::GetGameActor(40), walker);
    const std::vector<Character*> characters = game->GetCharacters();
    const std::vector<Character*> enemies = game->GetActiveEnemies();
    EXPECT_EQ(std::count(characters.begin(), characters.end(), walker), 1);
    EXPECT_EQ(std::count(enemies.begin(), enemies.end(), walker), 1);
    ASSERT_NE(walker->m_aiController, nullptr);
    EXPECT_EQ(walker->m_aiController->GetOwner(), walker);
    EXPECT_EQ(walker->m_actionSet.GetOwner(), walker);
    auto* body = dynamic_cast<PhysicCharacterInstance*>(walker->PhysicBody);
    ASSERT_NE(body, nullptr);
    EXPECT_STREQ(body->GetMaster()->GetName().c_str(), "Player");
    EXPECT_EQ(body->Size.x, 0.5f);
    EXPECT_EQ(body->Size.y, 1.8f);
    EXPECT_EQ(body->Size.z, 1.0f);
    EXPECT_EQ(walker->m_modelOffset.y, 0.0f);
    EXPECT_TRUE(walker->BoundingBoxType == Entity::BOX_MANUAL);
    SkinModelInstance* model = walker->GetSkinModel();
    ASSERT_NE(model, nullptr);
    EXPECT_STREQ(model->GetMaster()->GetName().c_str(), "characters/walker");
    // Binding the model restarted the actions: the spawn with the heading, marked as remote.
    EXPECT_TRUE(Actions::ActionMask::Has(walker->m_actionSet.m_remoteMask, Actions::ACTION_SPAWN));
    // The scene loads it on a loader thread (in real time): from then on its controller steps.
    ASSERT_TRUE(FramesUntil([walker] { return walker->GetLoadingState() == LS_LOADED; }));

    // Driven as the AI drives it: along +x, facing +x, the walk asked for every frame. The body
    // turns at once while the idle shows its turn animation; the walk starts at the set's next
    // resolution of requests (within 0.125 s), sideways first, forward once the body has turned
    // past 45 degrees.
    // The application's frame time reaches the scene one frame late: one frame of 1/60 s first.
    Frame(1.0 / 60.0);
    const float startHeading = Heading(*walker);
    const float startX = walker->Pos.x;
    const Actions::ActionData* walk = Actions::ActionsManager::Instance()->GetActionData(5, Actions::ACTION_MOVE);
    ASSERT_NE(walk, nullptr);
    auto* animated = dynamic_cast<SkinModelInstanceCal*>(model);
    ASSERT_NE(animated, nullptr);
    // Whether the model has a blend channel of the animation that is not on its way out.
    auto blending = [animated](int32_t animation) {
        for (const AnimationChannel& channel : animated->GetChannels())
            if (channel.AnimationId == animation && channel.Composition == 2 &&
                channel.State != AnimationChannel::FadingOut && channel.State != AnimationChannel::Finished)
                return true;
        return false;
    };
    int turningFrames = 0, sideWalk = -1, forwardWalk = -1, walkStart = -1;
    float largestTurn = 0.0f, headingAtSideWalk = 0.0f, headingAtForwardWalk = 0.0f, freeStuck = 1.0f;
    std::string turns;  // frame:degrees of each turning frame, shown when the count is off
    auto drive = [&] {
        Actions::ActionSet& set = walker->m_actionSet;
        set.m_moveDirection = {1.0f, 0.0f};
        set.m_facingDirection = {1.0f, 0.0f};
        set.RequestSpecialActions(walker->CreatureType, walker->Stage);
        Frame(1.0 / 60.0);
    };
    for (int frame = 0; frame < 120; ++frame) {
        const float before = Heading(*walker);
        drive();
        const float turned = HeadingGap(Heading(*walker), before);
        if (turned > 1e-3f) {
            ++turningFrames;
            turns += " " + std::to_string(frame) + ":" + std::to_string(turned);
            largestTurn = std::max(largestTurn, turned);
        }
        // The walk chooses its animation before the frame's turn.
        if (blending(walk->GetAnimation(2)) && sideWalk < 0) {
            sideWalk = frame;
            headingAtSideWalk = before;
        }
        if (blending(walk->GetAnimation(0)) && forwardWalk < 0) {
            forwardWalk = frame;
            headingAtForwardWalk = before;
        }
        if (walkStart < 0 && walker->m_actionSet.IsRunning(Actions::ACTION_MOVE))
            walkStart = frame;
        // Under way it never gathers stuck time: a frame without a physics step (fixed 1/30 s
        // steps) counts one frame, and the next step's distance sets it back to 0.
        if (walkStart >= 0 && frame > walkStart + 6) {
            EXPECT_LT(walker->m_stuckTime, 0.25f) << "frame " << frame;
        }
        if (walkStart >= 0)
            freeStuck = std::min(freeStuck, walker->m_stuckTime);
    }
    EXPECT_EQ(turningFrames, 35) << "from " << startHeading << ", turns" << turns;
    EXPECT_LE(largestTurn, 3.0f + 1e-3f);
    EXPECT_LE(HeadingGap(Heading(*walker), 90.0f), 0.25f) << "from " << startHeading;
    EXPECT_GE(walkStart, 0);
    EXPECT_LE(walkStart, 7);  // the set's next resolution, within 0.125 s
    EXPECT_EQ(sideWalk, walkStart);
    EXPECT_LT(HeadingGap(headingAtSideWalk, startHeading), 45.0f);
    EXPECT_GT(forwardWalk, sideWalk);
    EXPECT_GT(HeadingGap(headingAtForwardWalk, startHeading), 45.0f);
    EXPECT_EQ(freeStuck, 0.0f);
    EXPECT_GE(walker->Pos.x - startX, 7.5f);
    EXPECT_LE(walker->Pos.x - startX, 8.1f);

    // At 30 frames a second the step's velocity is the distance over that frame's time: the frame
    // displacement is the distance of one frame (4 / 30), not twice it.
    for (int i = 0; i < 3; ++i) {
        Actions::ActionSet& set = walker->m_actionSet;
        set.m_moveDirection = {1.0f, 0.0f};
        set.m_facingDirection = {1.0f, 0.0f};
        set.RequestSpecialActions(walker->CreatureType, walker->Stage);
        Frame(1.0 / 30.0);
    }
    EXPECT_NEAR(walker->m_frameDisplacement.x, 4.0f / 30.0f, 0.02f);

    // Put west of the static box by the ramp (its west face at x = -13), it walks on into the box
    // and counts the time it is stuck.
    walker->SetPosition({-15.0f, 0.0f, 12.0f});
    body->SetPlanarPosition(-15.0f, 12.0f);
    for (int i = 0; i < 90; ++i)
        drive();
    EXPECT_LT(walker->Pos.x, -13.2f);
    EXPECT_GT(walker->m_stuckTime, 0.5f);

    // While the game is paused no age, action or movement time passes.
    Run("gGame.Paused = true");
    ASSERT_TRUE(game->IsPaused());
    const uint64_t age = walker->m_age;
    const Vector3 pausedAt = walker->Pos;
    ASSERT_NE(walker->m_actionSet.FindRunning(Actions::ACTION_MOVE), nullptr);
    const float walked = walker->m_actionSet.FindRunning(Actions::ACTION_MOVE)->m_elapsed;
    for (int i = 0; i < 10; ++i)
        drive();
    EXPECT_EQ(walker->m_age, age);
    EXPECT_EQ(walker->Pos.x, pausedAt.x);
    EXPECT_EQ(walker->Pos.z, pausedAt.z);
    ASSERT_NE(walker->m_actionSet.FindRunning(Actions::ACTION_MOVE), nullptr);
    EXPECT_EQ(walker->m_actionSet.FindRunning(Actions::ACTION_MOVE)->m_elapsed, walked);
    Run("gGame.Paused = false");

    // Without a creature type only the box and the attachments update.
    walker->CreatureType = -1;
    auto* marker = GetPlugin<Entity>();
    ASSERT_NE(marker, nullptr);
    ASSERT_TRUE(walker->AttachToBone({0.0f, 2.0f, 0.0f}, marker, walker, nullptr, Quaternion::Identity, false));
    const Vector3 heldAt = walker->Pos;
    for (int i = 0; i < 10; ++i)
        drive();
    EXPECT_EQ(walker->m_age, age);
    EXPECT_EQ(walker->Pos.x, heldAt.x);
    EXPECT_EQ(walker->Pos.z, heldAt.z);
    walker->SetPosition({heldAt.x + 1.0f, heldAt.y, heldAt.z});
    Frame(1.0 / 60.0);
    EXPECT_NEAR(marker->Pos.x, heldAt.x + 1.0f, 1e-4f);
    EXPECT_NEAR(marker->Pos.y, heldAt.y + 2.0f, 1e-4f);
    EXPECT_NEAR(marker->Pos.z, heldAt.z, 1e-4f);
    marker->Delete();  // the creation reference; the attachment's goes with the walker
    walker->CreatureType = 5;

    // The hostage, the turret and types 26, 31 and 32 take no body; a Zombie_Base does.
    for (int32_t type : {4, 22, 26, 31, 32, 5}) {
        auto* other = static_cast<Character*>(Plugins::CreateByTypeKey("Character"));
        other->SetName(EngineString("bodiless"));
        other->CreatureType = type;
        MainScene().AddObject(other);
        ASSERT_TRUE(FramesUntil([other] { return other->GetActionSet().GetOwner() == other; }));
        EXPECT_EQ(other->PhysicBody != nullptr, type == 5) << type;
        MainScene().RemoveObject(other);
    }
}

TEST_F(GameSession, ActionEffectCallsAndCameraEventsRunWithTheCharacterAsContext)
{
    ASSERT_TRUE(StartScriptRan());
    auto* character = GetPlugin<Character>();
    ASSERT_NE(character, nullptr);
    character->CreatureType = 13;
    Actions::Action action;
    action.m_data = Actions::ActionsManager::Instance()->GetActionData(5, Actions::ACTION_MOVE);
    ASSERT_NE(action.m_data, nullptr);
    Run("function LaunchActionFX(id, bone, value, real) Launched = id .. ' ' .. tostring(bone) .. ' ' .. value .. ' ' .. real end\n"
        "function StopActionFX(id, value, real) Stopped = id .. ' ' .. value .. ' ' .. real end\n"
        "function HasActionFX(id, bone, value, real) return FXAnswer end");
    action.LaunchFX(character, "Bip01 Spine1", -1, 10.0f);
    EXPECT_EQ(Evaluate("Launched").ToStdString(), "1 Bip01 Spine1 -1 10");
    action.LaunchFX(character, nullptr, 2, 0.5f);
    EXPECT_EQ(Evaluate("Launched").ToStdString(), "1 nil 2 0.5");
    action.StopFX(character, 3, 0.25f);
    EXPECT_EQ(Evaluate("Stopped").ToStdString(), "1 3 0.25");
    struct Case {
        const char* answer;
        bool has;
    };
    for (const Case& c : {Case{"true", true}, Case{"false", false}, Case{"1", false}, Case{"nil", false}}) {
        Run((std::string("FXAnswer = ") + c.answer).c_str());
        EXPECT_EQ(action.HasFX(character), c.has) << c.answer;
    }

    int32_t references = character->GetRefCount();
    auto* listener = new Actions::CameraEventListener(character);
    EXPECT_EQ(character->GetRefCount(), references + 1);
    listener->OnEvent("CameraEventType = CreatureType");
    EXPECT_TRUE(FramesUntil([] { return Evaluate("CameraEventType").ToInt() == 13; }));
    references = character->GetRefCount();
    delete listener;
    EXPECT_EQ(character->GetRefCount(), references - 1);
    character->Delete();
}

namespace {

// Hits in play on the sample level: the local player, creatures of the Character class and the
// sample weapons.
class GameHits : public GamePlayers {
protected:
    // A Zombie_Base of the team in the scene with a network id, once the level has registered it.
    Character* Creature(const char* name, int32_t team, int32_t creatureType = 5)
    {
        auto* creature = static_cast<Character*>(Plugins::CreateByTypeKey("Character"));
        creature->SetName(EngineString(name));
        creature->CreatureType = creatureType;
        creature->TeamID = team;
        GameActor::SetNetworkIDFromValue(creature, int32_t(Network().GetNextNetworkID()));
        MainScene().AddObject(creature);
        const int32_t id = creature->NetworkID;
        EXPECT_TRUE(FramesUntil([id] { return Map::GetGameActor(id) != nullptr; }));
        return creature;
    }
    // Full health, alive, hit factor 1: the action set's factor is refreshed by its updates, and no
    // frame runs between this and the hit.
    static void Ready(Character& character)
    {
        character.Health = 100.0f;
        character.m_dead = false;
        character.m_actionSet.m_hitFactor = 1.0f;
    }
    static float Spray(Character& target, int32_t ownerId, Weapon* weapon)
    {
        ShootManager::Spray spray;
        spray.shooter = ownerId;
        spray.weapon = weapon;
        return AnswerBits(target.OnMessage(4, &spray, nullptr));
    }
    static float AnswerBits(int32_t answer) { return Actions::WordFloat(uint32_t(answer)); }
    // The health changes and damages the peer received since the last call.
    static std::vector<TestSupport::SentHit> ReceivedHits()
    {
        return TestSupport::ReadAll<TestSupport::SentHit>(Peer().Received(), TestSupport::ReadHit);
    }
    static std::vector<int32_t> PacketsOf(const std::vector<TestSupport::SentHit>& hits)
    {
        std::vector<int32_t> packets;
        for (const TestSupport::SentHit& hit : hits)
            packets.push_back(hit.packet);
        return packets;
    }
    static Weapon* SampleWeapon(const char* name) { return WeaponManager::Instance()->FindWeaponByName(name); }
    static AchievementsManager& Achievements() { return *AchievementsManager::Instance(); }
};

} // namespace

TEST_F(GameHits, AFragAtACreatureSparesItsTeamAndHurtsThePlayerThreeUnitsAway)
{
    // Offline, on the host of a started game: what is sent reaches the peer.
    HostAsLocalPlayer(GM_COOPERATIVE);
    game->GameType = GAME_OFFLINE;
    Player* player = LocalPlayer();
    ASSERT_NE(player, nullptr);
    Character* creature = Creature("zombie", 0);
    Weapon* frag = SampleWeapon("Frag");
    ASSERT_NE(frag, nullptr);
    creature->Pos = {player->Pos.x, player->Pos.y, player->Pos.z - 3.0f};
    Ready(*creature);
    Ready(*player);
    Peer().Received();
    const float takenBefore = Achievements().m_damageTaken;
    ShootManager::ShotNotice shot{creature->Pos, frag, creature->NetworkID};
    EXPECT_EQ(AnswerBits(creature->OnMessage(0, &shot, nullptr)), 0.0f);
    EXPECT_EQ(creature->Health, 100.0f);
    EXPECT_EQ(player->OnMessage(0, &shot, nullptr), int32_t(Actions::FloatWord(40.0f)));
    EXPECT_EQ(player->Health, 60.0f);
    const uint32_t* hitWords = player->m_actionSet.FindRequestParams(Actions::ACTION_GET_HIT);
    ASSERT_NE(hitWords, nullptr);
    EXPECT_EQ(hitWords[0], Actions::FloatWord(0.0f));
    EXPECT_EQ(hitWords[1], Actions::FloatWord(1.0f));
    const uint32_t* downWords = player->m_actionSet.FindRequestParams(Actions::ACTION_KNOCKDOWN);
    ASSERT_NE(downWords, nullptr);
    EXPECT_EQ(downWords[0], Actions::FloatWord(player->GetYaw()));
    EXPECT_EQ(downWords[1], 0u);
    const std::vector<TestSupport::SentHit> hits = ReceivedHits();
    ASSERT_EQ(PacketsOf(hits), (std::vector<int32_t>{4, 5}));
    const TestSupport::SentHit& change = hits[0];
    EXPECT_EQ(change.actorId, player->NetworkID);
    EXPECT_EQ(change.kind, 0);
    EXPECT_EQ(change.angle, 90);
    EXPECT_EQ(change.weaponId, 12);
    EXPECT_EQ(change.damage, 40.0f);
    EXPECT_EQ(change.health, 60.0f);
    const TestSupport::SentHit& damage = hits[1];
    EXPECT_EQ(damage.actorId, player->NetworkID);
    EXPECT_EQ(damage.kind, 12);
    // The direction (0, 1) goes as its heading, in steps of 1/255 of a turn.
    EXPECT_NEAR(damage.heading, PacketFields::Heading(0.0f, 1.0f), BitStream::kTwoPi / 255.0f);
    EXPECT_EQ(damage.damage, 40.0f);
    EXPECT_EQ(damage.health, 60.0f);
    const auto& indicators = game->GetGUI()->GetInGameOverlay()->GetIndicators();
    ASSERT_FALSE(indicators.empty());
    EXPECT_NEAR(indicators.back().angle, 1.5707963f, 1e-5f);
    EXPECT_EQ(indicators.back().timeLeft, 0.5f);
    EXPECT_EQ(Achievements().m_damageTaken - takenBefore, 40.0f);
}

TEST_F(GameHits, TheLocalPlayersHitsWithItsPowerUps)
{
    PlayAsLocalPlayer(GM_COOPERATIVE);
    Player* player = LocalPlayer();
    ASSERT_NE(player, nullptr);
    Weapon* gun = SampleWeapon("Shotgun");
    ASSERT_NE(gun, nullptr);
    gun->Damage = 20.0f;
    // The player holds the gun: a spray's source is the holder of its owner instance.
    player->SetResource(&player->Weapon, gun, Scriptable::FindAttribute(player, "Weapon"), 0);
    Character* hostage = Creature("hostage", 0, 4);
    Character* zombie = Creature("zombie", 0);
    struct Case {
        const char* what;
        Character* target;
        int32_t weaponType;
        int32_t powerUp;  // sample table: 2 weapon damage x2, 3 melee damage x2, 4 repel x3
        float damage;
        float push;
    } cases[] = {
        {"the hostage", hostage, 0, -1, 0.0f, 25.0f},
        {"plain", zombie, 0, -1, 20.0f, 25.0f},
        {"weapon damage", zombie, 0, 2, 40.0f, 25.0f},
        {"melee damage", zombie, 6, 3, 40.0f, 25.0f},
        {"melee ignores weapon damage", zombie, 6, 2, 20.0f, 25.0f},
        {"repel", zombie, 0, 4, 20.0f, 75.0f},
    };
    for (const Case& c : cases) {
        player->RemoveAllPowerUps();
        if (c.powerUp >= 0) {
            ASSERT_TRUE(player->AddPowerUp(c.powerUp)) << c.what;
        }
        gun->WeaponType = c.weaponType;
        Ready(*c.target);
        c.target->Pos = {player->Pos.x + 2.0f, player->Pos.y, player->Pos.z};
        // The spray's source is the holder of its owner instance, the player: the push points along +x.
        ShootManager::Spray spray;
        spray.shooter = player->NetworkID;
        spray.weapon = gun;
        spray.owner = dynamic_cast<WeaponInstance*>(player->Weapon);
        ASSERT_NE(spray.owner, nullptr);
        EXPECT_FLOAT_EQ(AnswerBits(c.target->OnMessage(4, &spray, nullptr)), c.damage) << c.what;
        EXPECT_FLOAT_EQ(c.target->Health, 100.0f - c.damage) << c.what;
        EXPECT_NEAR(c.target->m_knockBack.x, c.push, 1e-3f) << c.what;
    }
}

TEST_F(GameHits, TheLocalPlayersDamageAndKillsScoreByTheDifficulty)
{
    PlayAsLocalPlayer(GM_COOPERATIVE);
    Player* player = LocalPlayer();
    ASSERT_NE(player, nullptr);
    Weapon* gun = SampleWeapon("Shotgun");
    gun->Damage = 20.0f;
    Character* zombie = Creature("zombie", 0);
    PlayerSlot& slot = game->GetSlot(game->GetLocalSlotIndex());
    const int32_t start = slot.score;
    struct Case {
        uint32_t difficulty;
        int32_t points;
    } cases[] = {{DIFF_NORMAL, 40}, {DIFF_HARD, 60}, {DIFF_EASY, 32}};
    for (const Case& c : cases) {
        game->GameDifficulty = c.difficulty;
        Ready(*zombie);
        const int32_t before = slot.score;
        EXPECT_EQ(Spray(*zombie, player->NetworkID, gun), 20.0f);
        EXPECT_EQ(slot.score - before, c.points) << c.difficulty;
    }
    EXPECT_EQ(slot.kills, 0);
    // The killing blow on normal: its damage's 40, then a kill and half the maximum health.
    game->GameDifficulty = DIFF_NORMAL;
    Ready(*zombie);
    zombie->Health = 20.0f;
    const int32_t killsBefore = TestSupport::IntStat(Achievements(), "Stat/Kill/Zombie_Base");
    EXPECT_EQ(Spray(*zombie, player->NetworkID, gun), 20.0f);
    EXPECT_TRUE(zombie->m_dead);
    EXPECT_EQ(slot.kills, 1);
    EXPECT_EQ(slot.score - start, 40 + 60 + 32 + 40 + 50);
    EXPECT_EQ(TestSupport::IntStat(Achievements(), "Stat/Kill/Zombie_Base"), killsBefore + 1);  // type 5
    // A healing hit scores nothing (it must not wrap around to a huge score).
    Character* other = Creature("other", 0);
    Ready(*other);
    other->Health = 50.0f;
    gun->Damage = -20.0f;
    const int32_t beforeHealing = slot.score;
    EXPECT_EQ(Spray(*other, player->NetworkID, gun), -20.0f);
    EXPECT_EQ(other->Health, 70.0f);
    EXPECT_EQ(slot.score, beforeHealing);
}

// The local player's hits on another player: healing counts the amount healed into "Stat/HpHealed"
// (a positive number), and every change adds its damage to the friendly damage.
TEST_F(GameHits, TheLocalPlayersHitsOnAnotherPlayerCountHealingAndFriendlyDamage)
{
    PlayAsLocalPlayer(GM_COOPERATIVE);
    Player* player = LocalPlayer();
    ASSERT_NE(player, nullptr);
    Player* friendPlayer = Spawn(1, 700);
    ASSERT_NE(friendPlayer, nullptr);
    AchievementResource* healed = Achievements().FindAchievement("Stat/HpHealed");
    ASSERT_NE(healed, nullptr);
    struct Case {
        float damage;
        float healedGain, friendlyGain;
    } cases[] = {{-20.0f, 20.0f, -20.0f}, {10.0f, 0.0f, 10.0f}};
    for (const Case& c : cases) {
        Ready(*friendPlayer);
        friendPlayer->Health = 50.0f;
        const float healedBefore = healed->FltStat;
        const float friendlyBefore = Achievements().m_friendlyDamage;
        friendPlayer->ApplyDamage(0, c.damage, 0.0f, nullptr, player->NetworkID, false, false, true, 0.0f);
        EXPECT_FLOAT_EQ(healed->FltStat - healedBefore, c.healedGain) << c.damage;
        EXPECT_FLOAT_EQ(Achievements().m_friendlyDamage - friendlyBefore, c.friendlyGain) << c.damage;
    }
}

// The host and an offline game decide every hit (a client's share is in the replication tests).
TEST_F(GameHits, WhichMachineDecidesAHit)
{
    // On the host of a started game, which the game type makes offline or networked: what is sent
    // reaches the peer.
    HostAsLocalPlayer(GM_COOPERATIVE);
    Player* local = LocalPlayer();
    ASSERT_NE(local, nullptr);
    Player* remote = Spawn(1, 700);
    ASSERT_NE(remote, nullptr);
    ASSERT_TRUE(FramesUntil([] { return Map::GetGameActor(700) != nullptr; }));
    Character* attacker = Creature("attacker", 2);
    Character* target = Creature("target", 0);
    Weapon* frag = SampleWeapon("Frag");
    struct Case {
        const char* what;
        int32_t gameType;
        int32_t attackerId;
        float damage;
        std::vector<int32_t> packets;
    } cases[] = {
        {"offline, a creature", GAME_OFFLINE, attacker->NetworkID, 40.0f, {4, 5}},
        {"host, a creature", GAME_NETWORK, attacker->NetworkID, 40.0f, {5}},
        {"host, a remote player", GAME_NETWORK, remote->NetworkID, 0.0f, {}},
    };
    for (const Case& c : cases) {
        game->GameType = c.gameType;
        Peer().Received();
        Ready(*target);
        EXPECT_EQ(Spray(*target, c.attackerId, frag), c.damage) << c.what;
        EXPECT_EQ(target->Health, 100.0f - c.damage) << c.what;
        EXPECT_EQ(PacketsOf(ReceivedHits()), c.packets) << c.what;
    }
    Peer().Offline();
    game->GameType = GAME_OFFLINE;
}

TEST_F(GameHits, GatheredHeatWaitsForTheQuarterSecondTimerAndTellsThePeers)
{
    PlayAsLocalPlayer(GM_COOPERATIVE);
    Character* creature = Creature("zombie", 0);
    // The host tells its client.
    Peer().Host();
    creature->AddBodyHeat(40.0f, false);
    Frame(0.01);  // the timer stood at 0: the first tick applies the heat and starts the timer
    EXPECT_EQ(creature->BodyHeat, 140.0f);
    creature->AddBodyHeat(10.0f, false);
    // A frame's tick counts the time of the frame before it (the application's clock steps after
    // the scene): 0.01 + 0.1 leave the timer running, the next frame's 0.2 ends it.
    Frame(0.1);
    Frame(0.2);
    EXPECT_EQ(creature->BodyHeat, 140.0f);
    Frame(0.01);
    EXPECT_EQ(creature->BodyHeat, 150.0f);
    int32_t events = 0;
    for (const TestSupport::NetworkPeer::Event& event : Peer().ReceivedEvents())
        if (event.kind == 12 && uint32_t(event.argument) == uint32_t(creature->NetworkID))
            ++events;
    EXPECT_EQ(events, 2);
}

TEST_F(GameSession, TheHostageTakesItsColourModelByTeamInVersusModesAndByNetworkIDOtherwise)
{
    ASSERT_TRUE(StartScriptRan());
    const Vector4 white{1, 1, 1, 1};
    struct Case {
        int32_t mode;
        int32_t team;
        int32_t networkId;
        int32_t variation;
        const char* model;
        Vector4 color;
        Vector4 secondColor;
    } cases[] = {
        {GM_DEATHMATCH, 2, 7, 2, "Characters/Npcs/Minita_Red", {1, 0, 0, 1}, {1, 0, 0, 1}},
        {GM_TEAM_DEATHMATCH, 3, 7, 4, "Characters/Npcs/Minita_Blue", {1, 1, 0, 1}, {1, 1, 0, 1}},
        {GM_COOPERATIVE, 2, 7, 2, "Characters/Npcs/Minita_Green", white, {1, 0, 0, 1}},
        {GM_SURVIVAL, 2, 5, 1, "Characters/Npcs/Minita_Blue", white, {0, 0, 1, 1}},
        // NetworkID -4 names the second colour; a variation past the table takes its first row.
        {GM_TIMED_SURVIVAL, 0, -4, 9, "Characters/Npcs/Minita_Red", white, {0, 0, 0, 0}},
        // No "White" model in the sample data: the model stays, and so does its basic material.
        {GM_COOPERATIVE, 0, 8, 0, "characters/walker", white, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        game->GameMode = c.mode;
        auto* hostage = GetPlugin<Character>();
        ASSERT_NE(hostage, nullptr);
        hostage->CreatureType = Character::kHostageType;
        hostage->TeamID = c.team;
        hostage->NetworkID = c.networkId;
        hostage->ModelVariation = c.variation;
        Scriptable::SetAttributeValue(SValue("characters/walker"), hostage, "Model", 0);
        SkinModelInstance* model = hostage->GetSkinModel();
        ASSERT_NE(model, nullptr) << c.model;
        EXPECT_STREQ(model->GetMaster()->GetName().c_str(), c.model);
        ASSERT_NE(model->GetMaterialInstance(), nullptr) << c.model;
        const auto* material = dynamic_cast<const QuorlMaterialInstance*>(model->GetMaterialInstance());
        if (std::strcmp(c.model, "characters/walker") == 0) {
            EXPECT_EQ(material, nullptr);
            hostage->Delete();
            continue;
        }
        ASSERT_NE(material, nullptr) << c.model;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ((&material->Color.x)[i], (&c.color.x)[i]) << c.model << " colour " << i;
            EXPECT_EQ((&material->ColorMaskColor.x)[i], (&c.secondColor.x)[i]) << c.model << " second " << i;
        }
        hostage->Delete();
    }
    // Any other creature keeps its model and its colours.
    auto* creature = GetPlugin<Character>();
    creature->NetworkID = 6;
    Scriptable::SetAttributeValue(SValue("characters/walker"), creature, "Model", 0);
    ASSERT_NE(creature->GetSkinModel(), nullptr);
    EXPECT_STREQ(creature->GetSkinModel()->GetMaster()->GetName().c_str(), "characters/walker");
    EXPECT_EQ(creature->GetSkinModel()->GetMaterialInstance(), nullptr);
    creature->Delete();
    game->GameMode = GM_COOPERATIVE;
}

TEST_F(GameSession, TheSampleLevelsMapIsDrawnInBothPassesFromTheFirstFrameOfPlay)
{
    PlayTheSampleLevel();
    ASSERT_FALSE(HasFatalFailure());
    Map* map = Map::GetCurrentMap();
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->Scene.load(), Renderer::Instance()->GetMainScene());
    ASSERT_EQ(map->RenderMask, RendererTalvex::kMaskDefault | RendererTalvex::kMaskTransparent |
                                   RendererTalvex::kMaskAdditive);
    // The game camera sees the level's box before its own Update has run in a frame of play.
    EXPECT_TRUE(Camera::BoxInFrustum(MainScene().GetCamera(), map->GetBoundingCorners()));
    // The terrain draws in the Default layer only: one indexed draw of a tile's 16 x 16 x 2
    // triangles for each tile whose box meets the camera's frustum in each pass of that layer (the
    // depth pre-pass, which the level's water material reads, and the main pass); the later layers
    // add none. The water, which draws the pond's tile again in the Additive layer, is switched
    // off here (its material still exists, so the pre-pass is still drawn).
    Scriptable::SetAttributeValue(SValue(false), map, "EnableWater", 0);
    auto* device = dynamic_cast<platform::gpu::RecordingDevice*>(DX9::RendererDevice());
    ASSERT_NE(device, nullptr);
    QuorlHeightmap* terrain = map->GetTerrain();
    ASSERT_EQ(terrain->GetTilesX() * terrain->GetTilesZ(), 16u);
    // Tiles in the camera's frustum after a frame, and indexed tile draws in the frame after it.
    const auto countFrame = [&](int& seen, int& tileDraws) {
        Frame(0.02);
        const Camera* camera = MainScene().GetCamera();
        seen = 0;
        for (uint32_t tile = 0; tile < 16; ++tile) {
            Vector3 min, max;
            GetTileBox(terrain->GetTileGrid(), tile / 4, tile % 4, terrain->GetTileHeightRanges()[tile], min, max);
            seen += TileBoxVisible(camera->Planes, min, max) ? 1 : 0;
        }
        // The device keeps the draws of its last frame.
        Frame(0.02);
        tileDraws = 0;
        for (const auto& draw : device->draws)
            tileDraws += draw.indexed && draw.primitives == 16 * 16 * 2 ? 1 : 0;
    };
    // Each mix of ground layers is its own shader variant, compiled in the background, and a tile
    // whose variant is not ready yet is not drawn: wait until a frame draws every tile in view.
    int seen = 0, tileDraws = 0;
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        countFrame(seen, tileDraws);
        return seen > 0 && tileDraws == 2 * seen;
    })) << tileDraws << " draws of " << seen << " tiles";
    for (int frame = 0; frame < 3; ++frame) {
        countFrame(seen, tileDraws);
        EXPECT_GT(seen, 0) << "frame " << frame;
        EXPECT_EQ(tileDraws, 2 * seen) << "frame " << frame;
    }
    EXPECT_EQ(Renderer::Instance()->GetMask(), int32_t(RendererTalvex::kMaskPostAdditive));
}

// A renderable at the origin, one unit across.
class SessionLightProbe : public IRenderable {
public:
    SessionLightProbe() { BoundingBox::GetCorners({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, corners); }
    Matrix4& GetWorldMatrix(Matrix4& out) const override { return out = Matrix4::Identity; }
    void Render() override {}
    void RenderGeometry(int32_t) override {}
    const Vector3* GetBoundingCorners() const override { return corners; }
    Vector3 corners[8];
};

TEST_F(GameSession, TheSampleLevelsSunLightsTheOriginInTheMapsColourAndTheMapsAmbientIsTheManagers)
{
    PlayTheSampleLevel();
    ASSERT_FALSE(HasFatalFailure());
    LightManager* lights = LightManager::Instance();
    ASSERT_NE(lights, nullptr);
    auto* sunLight = dynamic_cast<Tessaly::Light*>(lights->FindResource("light"));
    ASSERT_NE(sunLight, nullptr);
    EXPECT_EQ(sunLight->Type, uint32_t(Tessaly::Light::TYPE_DIRECTIONAL));
    EXPECT_EQ(lights->GetLightCount(), 1u);
    auto* lamp = dynamic_cast<Tessaly::Light*>(lights->FindResource("sample/lamp"));
    ASSERT_NE(lamp, nullptr);  // the resource file's flickering point light
    EXPECT_EQ(lamp->Type, uint32_t(Tessaly::Light::TYPE_POINT));
    EXPECT_EQ(lamp->Range, 8.0f);
    EXPECT_EQ(lamp->ColorNoise.y, 0.1f);
    EXPECT_EQ(lamp->RangeNoise, 0.5f);
    Frame(0.02);
    SessionLightProbe probe;
    ASSERT_EQ(lights->QueryLights(&probe), 1u);
    const LightRecord* sun = lights->GetLight(0);
    EXPECT_EQ(sun->instance->GetMaster(), sunLight);
    // The light's (1, 0.95, 0.9) times the level's LightColor (1, 1, 1).
    EXPECT_FLOAT_EQ(sun->color.x, 1.0f);
    EXPECT_FLOAT_EQ(sun->color.y, 0.95f);
    EXPECT_FLOAT_EQ(sun->color.z, 0.9f);
    const Map* map = Map::GetCurrentMap();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->Ambient.z, 0.5f);
    EXPECT_EQ(lights->Ambient.x, map->Ambient.x);
    EXPECT_EQ(lights->Ambient.z, map->Ambient.z);
}

TEST_F(GamePlayers, ABulletIntoTheGroundStopsWhereItWasLaunchesThereAndDiesAndLeavingPlayClearsTheShots)
{
    game->GameMode = GM_COOPERATIVE;
    PlayTheSampleLevel();
    ASSERT_TRUE(FramesUntil([this] { return Map::GetGameActor(game->GetLocalPlayerNetworkID()) != nullptr; }));
    Player* player = LocalPlayer();
    ASSERT_NE(player, nullptr);
    ShootManager* shots = ShootManager::Instance();
    ASSERT_NE(shots, nullptr);
    Weapon* gun = WeaponManager::Instance()->FindWeaponByName("Desert_Eagle");
    ASSERT_NE(gun, nullptr);
    // A sub-weapon launched late enough to stay queued for the test.
    Weapon* part = WeaponManager::Instance()->FindWeaponByName("Shotgun");
    ASSERT_NE(part, nullptr);
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(part)), gun, "SubWeapon", 0);
    gun->SubWeaponDelay = 30.0f;
    const Map* map = Map::GetCurrentMap();
    ASSERT_NE(map, nullptr);
    const float x = player->Pos.x + 2.0f;
    const float z = player->Pos.z + 2.0f;
    const Vector3 from{x, Map::GetTerrainHeight(map, x, z) + 0.05f, z};
    ShootManager::Bullet* bullet = shots->AddBullet(gun, from, {x, from.y - 10.0f, z + 0.1f}, 1.0f, nullptr);
    ASSERT_NE(bullet, nullptr);
    bullet->shooter = player->NetworkID;
    ShootManager::BulletTrail* trail = bullet->trail;
    ASSERT_NE(trail, nullptr);  // the sample pistol leaves a trail
    const uint32_t index = shots->IndexOf(*bullet);
    // Where the bullet was when the frame that took it into the ground began.
    Vector3 before = bullet->position;
    ASSERT_TRUE(FramesUntil([&] {
        if (bullet->hitCount != 0 || !shots->IsBulletAlive(index))
            return true;
        before = bullet->position;
        return false;
    }));
    EXPECT_EQ(bullet->hitCount, 1);
    EXPECT_EQ(bullet->position.y, before.y);
    EXPECT_LT(trail->head.y, before.y);  // the trail keeps where the bullet went
    ASSERT_EQ(shots->GetDelayedShots().size(), 1u);
    const ShootManager::DelayedShot& launch = shots->GetDelayedShots()[0];
    EXPECT_EQ(launch.weapon, gun);
    EXPECT_EQ(launch.position.y, before.y);
    EXPECT_EQ(launch.shooter, player->NetworkID);
    EXPECT_EQ(launch.shotId >> 27, uint32_t(game->GetLocalSlotIndex()));
    ASSERT_TRUE(FramesUntil([&] { return !shots->IsBulletAlive(index); }));
    EXPECT_EQ(bullet->weapon, nullptr);
    // Shots alive when play ends are gone with it.
    shots->AddBullet(gun, {x, from.y + 2.0f, z}, {x, from.y + 2.0f, z + 5.0f}, 1.0f, nullptr);
    shots->AddDelayedShot(Quaternion::Identity, from, gun, player->NetworkID, 30.0f, 64u);
    game->ChangeState(GS_MENU);
    for (uint32_t i = 0; i < ShootManager::kBulletCapacity; ++i)
        ASSERT_FALSE(shots->IsBulletAlive(i)) << i;
    EXPECT_TRUE(shots->GetDelayedShots().empty());
}
