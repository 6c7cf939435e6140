// Actor extensions and volatile map objects in the program's tree over the sample packs at frames
// of 1/60 s: an extension follows its owner (by name once the owner is made again, at a bone of its
// model), passes hits on once and answers 0, refuses to own itself, and leaves with its owner; a
// volatile object waits for its start time, runs its life down and leaves, and cools a character
// in its range once started.
#include "ObjectiveFixture.h"

#include "game/actions/ActionIds.h"
#include "game/actions/ActionSet.h"
#include "game/combat/ShootManager.h"
#include "game/mapobjects/GameActorExtension.h"
#include "game/mapobjects/VolatileMapObject.h"

namespace {

constexpr double kExtensionStep = 1.0 / 60.0;

class Extensions : public Objectives {
protected:
    // An extension of `owner` (by object), entered by one frame.
    GameActorExtension* Extend(const char* name, PluginNode* owner, const char* bone = "")
    {
        auto* extension = Make<GameActorExtension>(name);
        Set(extension, "Owner", SValue(static_cast<Scriptable*>(owner)));
        Set(extension, "Bone", SValue(bone));
        MainScene().AddObject(extension);
        Frame(kExtensionStep);
        return extension;
    }
    // A destroyable map actor of plenty of health.
    MapActor* Sturdy(const char* name, const Vector3& position)
    {
        MapActor* actor = Enter(name, 0);
        actor->SetPosition(position);
        Set(actor, "Destroyable", SValue(true));
        Set(actor, "InitialHealth", SValue(1000.0f));
        actor->Invulnerable = false;
        return actor;
    }
    static bool InScene(const char* name) { return MainScene().FindObject(name) != nullptr; }
    VolatileMapObject* Volatile(const char* name, const Vector3& position, float life, int64_t start)
    {
        auto* object = Make<VolatileMapObject>(name);
        object->SetPosition(position);
        object->LifeTime = life;
        object->StartTime = start;
        MainScene().AddObject(object);
        return object;
    }
};

} // namespace

TEST_F(Extensions, AnExtensionLeavesWithItsOwnerAndBindsAgainToTheActorThatTakesItsName)
{
    MapActor* barrel = Sturdy("Barrel", {5.0f, 0.0f, 5.0f});
    GameActorExtension* lid = Extend("Lid", barrel);
    EXPECT_EQ(lid->GetOwner(), barrel);
    EXPECT_FALSE(lid->IsSaveable());
    // The owner goes and another takes its name in the same frame: the extension follows it.
    MapActor* second = Enter("Spare", 0);
    EXPECT_EQ(lid->GetOwner(), barrel);
    MainScene().RemoveObject(barrel);
    second->SetName(EngineString("Barrel"));
    Frame(kExtensionStep);
    Frame(kExtensionStep);
    EXPECT_EQ(lid->GetOwner(), second);
    EXPECT_TRUE(InScene("Lid"));
    // Without a successor the extension goes with it.
    MainScene().RemoveObject(second);
    Frame(kExtensionStep);
    Frame(kExtensionStep);
    EXPECT_FALSE(InScene("Lid"));
}

TEST_F(Extensions, AHitReachesTheOwnerOnceAndTheExtensionAnswersNothing)
{
    MapActor* barrel = Sturdy("Keg", {0.0f, 0.0f, 8.0f});
    GameActorExtension* lid = Extend("KegLid", barrel);
    ShootManager::ShotNotice notice{barrel->Pos, nullptr, -1};
    const float before = barrel->Health;
    EXPECT_EQ(lid->OnMessage(ShootManager::MSG_SHOT_NOTICE, &notice, nullptr), 0);
    EXPECT_FLOAT_EQ(barrel->Health, before - MapActor::kNoticeDamage);
    // Two extensions owning each other pass a message round a few times, then stop.
    GameActorExtension* other = Extend("OtherLid", barrel);
    Set(lid, "Owner", SValue(static_cast<Scriptable*>(other)));
    Set(other, "Owner", SValue(static_cast<Scriptable*>(lid)));
    const float between = barrel->Health;
    EXPECT_EQ(lid->OnMessage(ShootManager::MSG_SHOT_NOTICE, &notice, nullptr), 0);
    EXPECT_FLOAT_EQ(barrel->Health, between);
    // Owning itself is refused with a Warning.
    TestSupport::LogCapture log;
    Set(lid, "Owner", SValue(static_cast<Scriptable*>(lid)));
    EXPECT_EQ(lid->GetOwner(), nullptr);
    EXPECT_EQ(log.CountContaining("Warning"), 1);
}

TEST_F(Extensions, ABoneFollowingExtensionSitsAtTheBoneAndAMissingBoneLeavesItWhereItIs)
{
    Run("local walker = gSceneManager.Create('walker', 'Character')\n"
        "walker.Model = 'characters/walker'\n"
        "walker.Pos = Vector3(12, 0, 12)");
    auto* player = dynamic_cast<Character*>(MainScene().FindObject("walker"));
    ASSERT_NE(player, nullptr);
    Vector3 position;
    Quaternion rotation;
    const auto boneAt = [&] {
        const int32_t head = player->FindModelBone("head");
        return head >= 0 &&
               player->GetBoneWorldTransform(head, {0.0f, 0.0f, 0.0f}, Quaternion::Identity, position, rotation);
    };
    ASSERT_TRUE(FramesUntil(boneAt));
    GameActorExtension* hat = Extend("Hat", player, "head");
    GameActorExtension* tail = Extend("Tail", player, "no_such_bone");
    tail->SetPosition({1.0f, 2.0f, 3.0f});
    Frame(kExtensionStep);
    ASSERT_TRUE(boneAt());
    ExpectVector(hat->Pos, position, "hat", 0.05f);
    EXPECT_GE(hat->GetBoneIndex(), 0);
    ExpectVector(tail->Pos, {1.0f, 2.0f, 3.0f}, "tail");
    EXPECT_EQ(tail->GetBoneIndex(), -1);
    EXPECT_TRUE(InScene("Tail"));
}

TEST_F(Extensions, AVolatileObjectWaitsForItsStartRunsItsLifeDownAndLeaves)
{
    VolatileMapObject* late = Volatile("Late", {0.0f, 0.0f, 0.0f}, 1.0f, game->GetGameClock() + 3600000000LL);
    VolatileMapObject* none = Volatile("Spent", {0.0f, 0.0f, 0.0f}, 0.0f, 0);
    for (int i = 0; i < 30; ++i)
        Frame(kExtensionStep);
    EXPECT_FALSE(late->Started);
    EXPECT_FLOAT_EQ(late->LifeTime, 1.0f);
    EXPECT_TRUE(InScene("Late"));
    EXPECT_FALSE(InScene("Spent"));
    (void)none;
    VolatileMapObject* blaze = Volatile("Blaze", {0.0f, 0.0f, 0.0f}, 1.0f, 0);
    Frame(kExtensionStep);
    Frame(kExtensionStep);
    EXPECT_TRUE(blaze->Started);
    EXPECT_LT(blaze->LifeTime, 1.0f);
    EXPECT_TRUE(GameSecondsUntil([] { return !InScene("Blaze"); }, 1.5, kExtensionStep));
}

TEST_F(Extensions, AStartedVolatileObjectsColdReachesACharacterInItsRange)
{
    // Characters tick in play, with the actions table read.
    ASSERT_TRUE(FramesUntil([] { return Actions::ActionsManager::Instance()->IsInitialised(); }));
    game->ChangeState(GS_GAME);
    Player* player = EnterPlayer(0, 622, {20.0f, 0.0f, 20.0f});
    ASSERT_NE(player, nullptr);
    VolatileMapObject* fire = Volatile("Fire", {20.5f, 0.0f, 20.0f}, 5.0f, game->GetGameClock() + 3600000000LL);
    fire->GameplayEffect = 2;  // cold: a body at its full heat can still lose some
    fire->FireConfiguration = 1;
    fire->Range = 2.0f;
    fire->BodyHeat = 10.0f;
    Map::RegisterVolatileMapObject(fire);
    const float before = player->BodyHeat + player->m_pendingHeat;
    const auto cooled = [&] { return player->BodyHeat + player->m_pendingHeat < before - 0.01f; };
    for (int i = 0; i < 10; ++i) {
        Frame(kExtensionStep);
        EXPECT_FALSE(cooled()) << i;
    }
    fire->StartTime = 0;
    EXPECT_TRUE(FramesUntil(cooled, kExtensionStep));
    Map::UnregisterVolatileMapObject(fire);
}
