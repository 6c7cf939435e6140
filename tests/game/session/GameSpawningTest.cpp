// The game's run-time spawning on the sample level (plateau height 4 over x and z 8..24): creatures
// and turrets, drops on the ground, the network roles, the registries, the script texts run on all
// players or characters, pausing the creatures and the players killed as play ends.
#include "GameSessionFixture.h"

#include "game/characters/Turret.h"
#include "game/mapobjects/CreatureSpawner.h"
#include "game/mapobjects/PickupeableActor.h"
#include "tests/game/online/SentPackets.h"
#include "tests/support/LogCapture.h"

namespace {

class GameSpawning : public GamePlayers {
protected:
    // The sample level in play with the local player in it.
    void Play()
    {
        game->GameMode = GM_COOPERATIVE;
        PlayTheSampleLevel();
        ASSERT_TRUE(FramesUntil([this] { return Map::GetGameActor(game->GetLocalPlayerNetworkID()) != nullptr; }));
    }
    static bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }
    template <typename T>
    static T* ObjectOf(const SValue& value)
    {
        return dynamic_cast<T*>(value.GetObject());
    }
    // A network game in which this machine is the host or a client.
    void BeNetworked(bool host)
    {
        Peer().SetRole(host, true);
        game->GameType = GAME_NETWORK;
    }
    // The sample level in play on the host of a started network game, played as an offline game
    // until the test says otherwise: what the host sends reaches the peer.
    void HostOffline()
    {
        HostAsLocalPlayer(GM_COOPERATIVE, "testlevel");
        game->GameType = GAME_OFFLINE;
    }
    // The packets the peer received since the last call, read by `read`.
    template <typename Record, typename Reader>
    static std::vector<Record> Received(Reader read)
    {
        return TestSupport::ReadAll<Record>(Peer().Received(), read);
    }
};

} // namespace

// A type with a character resource (the sample's two zombies) enters with that resource's values
// and model; another type keeps a character's defaults.
TEST_F(GameSpawning, ScriptsSpawnCreaturesOnTheGroundByNameAndNumberWithTheirTypesValues)
{
    Play();
    const struct {
        const char* call;
        int32_t creatureType;
        float x, z, y, yaw;
        float health, speed;
        bool model;
    } cases[] = {
        {"gGame.Spawn('Zombie_Base', Vector3(16, 0, 16), 45)", 5, 16, 16, 4, 45, 30, 3, true},
        {"gGame.Spawn(6, Vector3(12, 7, 20))", 6, 12, 20, 4, 0, 45, 4.5f, true},
        {"gGame.Spawn('Zombie_Radioactive', Vector3(2, 0, 2), 90)", 8, 2, 2, 0, 90, 100, 4, false},
    };
    std::set<std::string> names;
    for (const auto& c : cases) {
        const uint32_t id = Network().GetNextNetworkID();
        Run("CreatureModels = {}");
        auto* creature = ObjectOf<Character>(Evaluate(c.call));
        ASSERT_NE(creature, nullptr) << c.call;
        EXPECT_EQ(creature->CreatureType, c.creatureType) << c.call;
        EXPECT_EQ(creature->Pos.x, c.x) << c.call;
        EXPECT_EQ(creature->Pos.z, c.z) << c.call;
        EXPECT_NEAR(creature->Pos.y, c.y, 1e-3f) << c.call;
        EXPECT_NEAR(creature->GetYaw(), c.yaw, 1e-3f) << c.call;
        EXPECT_FALSE(creature->Saveable) << c.call;
        EXPECT_EQ(creature->NetworkID, int32_t(id)) << c.call;
        EXPECT_TRUE(StartsWith(creature->GetName().c_str(), "ZTemp/creature_")) << c.call;
        names.insert(creature->GetName().c_str());
        // The type's model script ran before the creature entered (the default type runs none).
        EXPECT_EQ(Evaluate("#CreatureModels").ToFloat(), c.creatureType == 5 ? 0.0f : 1.0f) << c.call;
        Frame(0.01);
        const std::vector<Character*> characters = game->GetCharacters();
        EXPECT_EQ(std::count(characters.begin(), characters.end(), creature), 1) << c.call;
        EXPECT_EQ(creature->Health, c.health) << c.call;
        EXPECT_EQ(creature->m_maxHealth, c.health) << c.call;
        EXPECT_EQ(creature->Speed, c.speed) << c.call;
        EXPECT_EQ(creature->Model != nullptr, c.model) << c.call;
    }
    EXPECT_EQ(names.size(), 3u);
    EXPECT_TRUE(Evaluate("gGame.Spawn('Zombie_Base') == nil").ToBool());
}

TEST_F(GameSpawning, TurretsTakeTheirTeamAndTypeAndTheNetworkRolesDecide)
{
    HostOffline();
    Character* made = game->SpawnCreatureOrTurret(10.0f, 10.0f, 30.0f, Character::kTurretType, 0, 3 * 65536 + 2);
    auto* turret = dynamic_cast<Turret*>(made);
    ASSERT_NE(turret, nullptr);
    EXPECT_EQ(turret->TurretType, 3);
    EXPECT_EQ(turret->TeamID, 2);
    EXPECT_EQ(turret->CreatureType, Character::kTurretType);
    EXPECT_TRUE(StartsWith(turret->GetName().c_str(), "ZTemp/turret_"));
    EXPECT_TRUE(Received<TestSupport::SentSpawn>(TestSupport::ReadSpawn).empty());  // offline nothing is sent
    // The host tells the peers; a client makes nothing without the host's network id.
    game->GameType = GAME_NETWORK;
    Character* hosted = game->SpawnCreatureOrTurret(10.0f, 12.0f, 45.0f, 6, 0, 0);
    ASSERT_NE(hosted, nullptr);
    const std::vector<TestSupport::SentSpawn> spawns = Received<TestSupport::SentSpawn>(TestSupport::ReadSpawn);
    ASSERT_EQ(spawns.size(), 1u);
    const TestSupport::SentSpawn& sent = spawns[0];
    EXPECT_EQ(sent.networkId, hosted->NetworkID);
    EXPECT_EQ(sent.creatureType, 6);
    EXPECT_EQ(sent.x, 10.0f);
    EXPECT_EQ(sent.z, 12.0f);
    EXPECT_EQ(sent.heading, 45.0f);
    BeNetworked(false);
    EXPECT_EQ(game->SpawnCreatureOrTurret(10.0f, 10.0f, 0.0f, 5, 0, 0), nullptr);
    EXPECT_TRUE(Evaluate("gGame.Spawn('Zombie_Base', Vector3(10, 0, 10)) == nil").ToBool());
    // A client's creature mirrored from a spawner's spawn joins that spawner.
    auto* spawner = dynamic_cast<CreatureSpawner*>(Plugins::CreateByTypeKey("CreatureSpawner"));
    ASSERT_NE(spawner, nullptr);
    spawner->SetName(EngineString("mirror"));
    spawner->NetworkID = 900;
    MainScene().AddObject(spawner);
    Frame(0.01);
    BeNetworked(false);
    Character* mirrored = game->SpawnCreatureOrTurret(14.0f, 14.0f, 0.0f, 5, 777, 900);
    ASSERT_NE(mirrored, nullptr);
    EXPECT_EQ(mirrored->NetworkID, 777);
    EXPECT_EQ(mirrored->m_spawner, spawner);
    EXPECT_EQ(std::count(spawner->GetLiveCreatures().begin(), spawner->GetLiveCreatures().end(), mirrored), 1);
}

TEST_F(GameSpawning, DropsStandOnTheGroundWithTheirNamedTypes)
{
    HostOffline();
    const struct {
        const char* call;
        float y;
        uint32_t itemType, subType;
        int32_t amount;
    } cases[] = {
        {"gGame.SpawnDrop(Vector3(16, 0, 16), 'HP+20')", 4, 1, 0, 1},
        {"gGame.SpawnDrop(Vector3(12, 9, 20), 'PowerUp', 'ARMOR', 3)", 4, 8, 8, 3},
        {"gGame.SpawnDrop(Vector3(16, 0, 16), 'Grenade', 'Freeze/1_Throwable')", 4, 9, 2, 1},
        {"gGame.SpawnDrop(Vector3(16, 0, 16), 'Weapon', 'Frag_Bomber/1_Launcher', 2)", 4, 7, 5, 2},
        {"gGame.SpawnDrop(Vector3(16, 0, 16), 13, 4)", 4, 13, 4, 1},
        {"gGame.SpawnDrop(Vector3(2, 0, 2), 'Money')", 0, 6, 0, 1},
    };
    std::set<std::string> names;
    for (const auto& c : cases) {
        const uint32_t id = Network().GetNextNetworkID();
        auto* drop = ObjectOf<PickupeableActor>(Evaluate(c.call));
        ASSERT_NE(drop, nullptr) << c.call;
        EXPECT_NEAR(drop->Pos.y, c.y, 0.01f) << c.call;
        EXPECT_EQ(drop->ItemType, c.itemType) << c.call;
        // Each sub-type keeps the value within its own list.
        EXPECT_EQ(drop->WeaponType, c.subType) << c.call;
        EXPECT_EQ(drop->GrenadeType, c.subType < 4 ? c.subType : 0u) << c.call;
        EXPECT_EQ(drop->PowerUpType, c.subType < 12 ? c.subType : 0u) << c.call;
        EXPECT_EQ(drop->Amount, c.amount) << c.call;
        EXPECT_TRUE(drop->OnPickupRemove) << c.call;
        EXPECT_FALSE(drop->IsSaveable()) << c.call;
        EXPECT_EQ(drop->NetworkID, int32_t(id)) << c.call;
        EXPECT_TRUE(StartsWith(drop->GetName().c_str(), "ZTemp/Drops/")) << c.call;
        names.insert(drop->GetName().c_str());
    }
    EXPECT_EQ(names.size(), std::size(cases));
    Frame(0.01);
    EXPECT_EQ(game->GetItems().size(), std::size(cases));
    // Offline nothing is sent; the host tells the peers; a client's script gets nothing.
    EXPECT_TRUE(Received<TestSupport::SentDrop>(TestSupport::ReadDrop).empty());
    game->GameType = GAME_NETWORK;
    auto* hosted = dynamic_cast<PickupeableActor*>(game->CreateDrop(16.0f, 16.0f, 0, 2, 5, 0));
    ASSERT_NE(hosted, nullptr);
    const std::vector<TestSupport::SentDrop> drops = Received<TestSupport::SentDrop>(TestSupport::ReadDrop);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].networkId, hosted->NetworkID);
    EXPECT_EQ(drops[0].itemType, 2);
    EXPECT_EQ(drops[0].amount, 5);
    EXPECT_EQ(drops[0].x, 16.0f);
    EXPECT_EQ(drops[0].z, 16.0f);
    // The packet holds the place on the ground plane; the drop stands on the plateau.
    EXPECT_NEAR(hosted->Pos.y, 4.0f, 0.01f);
    BeNetworked(false);
    EXPECT_TRUE(Evaluate("gGame.SpawnDrop(Vector3(16, 0, 16), 'HP+20') == nil").ToBool());
    EXPECT_NE(game->CreateDrop(16.0f, 16.0f, 4321, 1, 1, 0), nullptr);  // the host's drop arrives
    Frame(0.01);
    EXPECT_EQ(game->GetItems().size(), std::size(cases) + 2);
}

// A type past either end of the item list is refused at the call with one error line: no drop,
// nothing registered, no line in the frames after it.
TEST_F(GameSpawning, ADropOfAnUnknownItemTypeIsRefusedWithOneLine)
{
    HostOffline();
    for (const char* call :
         {"gGame.SpawnDrop(Vector3(16, 0, 16), -1, 0, 1)", "gGame.SpawnDrop(Vector3(16, 0, 16), 15)"}) {
        TestSupport::LogCapture log;
        EXPECT_TRUE(Evaluate((std::string(call) + " == nil").c_str()).ToBool()) << call;
        for (int frame = 0; frame < 5; ++frame)
            Frame(0.02);
        int unknown = 0;
        for (const std::string& line : log.Lines())
            unknown += line.find("Unknown item type") != std::string::npos;
        EXPECT_EQ(unknown, 1) << call;
        EXPECT_TRUE(game->GetItems().empty()) << call;
    }
    // The last type of the list is still a drop.
    EXPECT_NE(ObjectOf<PickupeableActor>(Evaluate("gGame.SpawnDrop(Vector3(16, 0, 16), 14)")), nullptr);
}

TEST_F(GameSpawning, TheRegistriesRefuseRepeatsWithTheirWarningsAndErrors)
{
    auto* character = dynamic_cast<Character*>(Plugins::CreateByTypeKey("Character"));
    auto* item = dynamic_cast<Entity*>(Plugins::CreateByTypeKey("PickupeableActor"));
    ASSERT_TRUE(character && item);
    item->SetName(EngineString("medkit"));
    TestSupport::LogCapture log;
    EXPECT_TRUE(game->RegisterCharacter(character));
    EXPECT_FALSE(game->RegisterCharacter(character));
    const std::vector<Character*> characters = game->GetCharacters();
    EXPECT_EQ(std::count(characters.begin(), characters.end(), character), 1);
    EXPECT_EQ(log.CountContaining("Instance already registered from active enemies set. Skipping."), 1);
    EXPECT_TRUE(game->UnregisterCharacter(character));
    EXPECT_TRUE(game->RegisterItem(item));
    EXPECT_FALSE(game->RegisterItem(item));
    EXPECT_TRUE(log.Contains("Game::RegisterItem(1537)->ERROR: Item already registered medkit"));
    EXPECT_EQ(game->GetItems().size(), 1u);
    EXPECT_TRUE(game->UnRegisterItem(item));
    EXPECT_FALSE(game->UnRegisterItem(item));
    EXPECT_TRUE(log.Contains("Game::UnRegisterItem(1556)->ERROR: Item not registered medkit"));
    EXPECT_TRUE(game->GetItems().empty());
    character->Delete();
    item->Delete();
}

TEST_F(GameSpawning, ScriptTextsRunOnEveryPlayerSlotAndEveryCharacter)
{
    Play();
    Player* player = LocalPlayer();
    ASSERT_NE(player, nullptr);
    TestSupport::LogCapture log;
    // Four slots, one with a player: four runs, the prefix first.
    Run("Runs = {} gGame.PlayersRunScript(\"Runs[#Runs + 1] = Mark .. (this and this.Name or '-')\", 'Mark = \\'p:\\' ')");
    ASSERT_EQ(Evaluate("#Runs").ToFloat(), 4.0f);
    int withPlayer = 0;
    for (int i = 1; i <= 4; ++i) {
        const std::string run = Evaluate(("Runs[" + std::to_string(i) + "]").c_str()).ToStdString();
        EXPECT_TRUE(StartsWith(run, "p:")) << run;
        withPlayer += run == std::string("p:") + player->GetName().c_str();
    }
    EXPECT_EQ(withPlayer, 1);
    EXPECT_EQ(Evaluate("gGame.PlayersRunScript()").ToFloat(), 0.0f);
    EXPECT_EQ(log.CountContaining("Missing script to run"), 1);
    // Every character once, even when the texts kill and spawn characters.
    for (float x : {10.0f, 12.0f, 14.0f})
        game->SpawnCreatureOrTurret(x, 10.0f, 0.0f, 5, 0, 0);
    Frame(0.01);
    const std::size_t before = game->GetCharacters().size();
    ASSERT_EQ(before, 4u);
    Run("Tagged = {} gGame.CharactersRunScript("
        "\"Tagged[#Tagged + 1] = this.Name if this.Name ~= gGame.GetLocalPlayer().Name then this.Kill() "
        "gGame.Spawn('Zombie_Base', Vector3(20, 0, 20)) end\")");
    EXPECT_EQ(Evaluate("#Tagged").ToFloat(), float(before));
    Run("Distinct = {} for _, n in ipairs(Tagged) do Distinct[n] = true end DistinctCount = 0 "
        "for _ in pairs(Distinct) do DistinctCount = DistinctCount + 1 end");
    EXPECT_EQ(Evaluate("DistinctCount").ToFloat(), float(before));
    EXPECT_EQ(Evaluate("gGame.CharactersRunScript()").ToFloat(), 0.0f);
    EXPECT_EQ(log.CountContaining("Missing script to run"), 2);
    // Pausing: every character's set locked (one second without a value), players included.
    Run("gGame.PauseCreatures()");
    EXPECT_EQ(player->GetActionSet().m_lockTimer, 1.0f);
    EXPECT_EQ(player->GetActionSet().m_translationFactor, 0.0f);
    Run("gGame.PauseCreatures(2.5)");
    for (Character* character : game->GetCharacters())
        EXPECT_EQ(character->GetActionSet().m_lockTimer, 2.5f) << character->GetName().c_str();
}

TEST_F(GameSpawning, LeavingPlayForTheMenuKillsTheLivePlayers)
{
    Play();
    Player* player = LocalPlayer();
    ASSERT_NE(player, nullptr);
    player->AddRef();
    TestSupport::LogCapture log;
    game->ChangeState(GS_MENU);
    EXPECT_EQ(log.CountContaining("Killing remainning players ... =S"), 1);
    EXPECT_EQ(player->Health, 0.0f);
    player->Release();
}

TEST_F(GameSpawning, AKilledPlayerInPlayLosesOneLifeOnceAndASecondKillChangesNothing)
{
    Play();
    Player* player = LocalPlayer();
    ASSERT_NE(player, nullptr);
    PlayerSlot& slot = game->GetSlot(game->GetLocalSlotIndex());
    const int32_t lives = slot.lives;
    Run("gGame.GetLocalPlayer().Kill()");
    EXPECT_EQ(player->Health, 0.0f);
    EXPECT_EQ(player->PhysicBody, nullptr);  // the body dropped
    EXPECT_TRUE(player->GetActionSet().IsRequested(Actions::ACTION_DIE));
    player->Health = 5.0f;
    Run("gGame.GetLocalPlayer().Kill()");  // once dying, nothing changes
    EXPECT_EQ(player->Health, 5.0f);
    // The life goes when the death has played out.
    ASSERT_TRUE(GameSecondsUntil([&] { return slot.lives != lives; }, 20.0));
    for (int i = 0; i < 20; ++i)
        Frame(0.05);
    EXPECT_EQ(slot.lives, lives - 1);
}
