// The game camera following its nodes, its shakes and script methods, the game camera node and the
// ultra camera node, in the game session at frames of 1/60 s; UpdateCamera is run by the test after
// each frame, as the local player's tick runs it.
#include "GameSessionFixture.h"

#include "game/world/CameraNodes.h"

namespace {

constexpr double kCameraFrame = 1.0 / 60.0;

float DistanceBetween(const Vector3& a, const Vector3& b)
{
    const Vector3 d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

class GameCameraSession : public GameSession {
protected:
    void SetUp() override
    {
        GameSession::SetUp();
        ASSERT_TRUE(StartScriptRan());
        camera = game->GetGameCamera();
        ASSERT_NE(camera, nullptr);
        ASSERT_TRUE(camera->m_sceneCamera);
    }
    void TearDown() override
    {
        if (camera)
            camera->SetCamera("", 0.0f);
        for (Entity* object : made_)
            object->Delete();
        GameSession::TearDown();
    }
    template <typename T>
    T* Make(const char* key, const Vector3& position)
    {
        auto* object = dynamic_cast<T*>(Plugins::CreateByTypeKey(key));
        EXPECT_NE(object, nullptr) << key;
        if (object) {
            object->SetPosition(position);
            made_.push_back(object);
        }
        return object;
    }
    // One frame, then the camera's step.
    void Step()
    {
        Frame(kCameraFrame);
        camera->UpdateCamera();
    }

    GameCamera* camera = nullptr;
    std::vector<Entity*> made_;
};

} // namespace

TEST_F(GameCameraSession, SpeedZeroCutsAndSpeedPointTwoApproachesThenLocks)
{
    CameraNode* node = Make<CameraNode>("CameraNode", {10.0f, 5.0f, -3.0f});
    Quaternion turned;
    Quaternion::FromEuler(30.0f, 20.0f, 0.0f, turned);
    node->SetRotation(turned);
    camera->SetCamera(node, 0.0f);
    EXPECT_TRUE(node->IsInUse());
    Step();
    EXPECT_EQ(camera->Pos.x, 10.0f);
    EXPECT_EQ(camera->Pos.z, -3.0f);
    EXPECT_EQ(camera->GetBlendFactor(), 1.0f);
    EXPECT_NEAR(camera->Rot.y, turned.y, 1e-6f);

    CameraNode* far = Make<CameraNode>("CameraNode", {-40.0f, 30.0f, 60.0f});
    camera->SetCamera(far, 0.2f);
    EXPECT_FALSE(node->IsInUse());
    const float start = DistanceBetween(camera->Pos, far->Pos);
    for (int frame = 0; frame < 60; ++frame)
        Step();
    EXPECT_LT(DistanceBetween(camera->Pos, far->Pos), start * 0.01f);
    EXPECT_GT(DistanceBetween(camera->Pos, far->Pos), 0.0f);
    EXPECT_LT(camera->GetBlendFactor(), 1.0f);
    for (int frame = 0; frame < 245; ++frame)
        Step();
    EXPECT_EQ(camera->GetBlendFactor(), 1.0f);
    EXPECT_EQ(camera->Pos.x, far->Pos.x);
    EXPECT_EQ(camera->Pos.y, far->Pos.y);
    EXPECT_EQ(camera->Pos.z, far->Pos.z);
}

TEST_F(GameCameraSession, AslongAsItIsNotTheRenderCameraNothingMovesButTheNodesFlag)
{
    CameraNode* node = Make<CameraNode>("CameraNode", {10.0f, 5.0f, -3.0f});
    camera->SetCamera(node, 0.0f);
    Step();
    CameraNode* other = Make<CameraNode>("CameraNode", {0.0f, 0.0f, 0.0f});
    MainScene().SetCamera(other);
    ASSERT_FALSE(camera->m_sceneCamera);
    node->SetPosition({50.0f, 5.0f, 5.0f});
    camera->SetFovCB(SValue(70.0f), 0);
    ASSERT_TRUE(camera->ProjectionDirty);
    Step();
    EXPECT_FALSE(node->IsInUse());
    EXPECT_EQ(camera->Pos.x, 10.0f);
    EXPECT_TRUE(camera->ProjectionDirty);
}

TEST_F(GameCameraSession, AtTimeFactorZeroNeitherTheBlendNorTheShakesMove)
{
    CameraNode* node = Make<CameraNode>("CameraNode", {10.0f, 5.0f, -3.0f});
    camera->SetCamera(node, 0.2f);
    camera->AddShake(1.0f, 2.0f);
    Application::Instance()->SetTimeFactor(0.0f);
    const Vector3 before = camera->Pos;
    for (int frame = 0; frame < 10; ++frame)
        Step();
    EXPECT_EQ(camera->Pos.x, before.x);
    EXPECT_EQ(camera->GetBlendFactor(), 0.0f);
    ASSERT_EQ(camera->GetShakes().size(), 1u);
    EXPECT_EQ(camera->GetShakes()[0].Remaining, 2.0f);
    // Resumed, the blend grows from 0 and the shake's clock runs.
    Application::Instance()->SetTimeFactor(1.0f);
    Step();
    EXPECT_GT(camera->GetBlendFactor(), 0.0f);
    EXPECT_LT(camera->GetShakes()[0].Remaining, 2.0f);
    Step();
    EXPECT_NE(camera->Pos.x, before.x);
}

TEST_F(GameCameraSession, AShakeStartsStillAndGoesWhenItsTimeRunsOut)
{
    CameraNode* node = Make<CameraNode>("CameraNode", {10.0f, 5.0f, -3.0f});
    camera->SetCamera(node, 0.0f);
    Step();
    Run("gGame.GetCamera().Shake(2, 0.5)");
    camera->AddShake(1.0f, 0.1f);
    camera->AddShake(3.0f, 0.1f);
    // A shake of no duration goes without moving the camera.
    camera->AddShake(5.0f, 0.0f);
    ASSERT_EQ(camera->GetShakes().size(), 4u);
    Step();
    EXPECT_EQ(camera->Pos.x, 10.0f);
    EXPECT_EQ(camera->Pos.y, 5.0f);
    EXPECT_EQ(camera->GetShakes().size(), 3u);
    bool moved = false;
    std::size_t left = camera->GetShakes().size();
    for (int frame = 0; frame < 40; ++frame) {
        Step();
        moved = moved || camera->Pos.x != 10.0f;
        // The two short shakes expire in the same frame.
        EXPECT_NE(camera->GetShakes().size(), 2u) << frame;
        left = camera->GetShakes().size();
    }
    EXPECT_TRUE(moved);
    EXPECT_EQ(left, 0u);
}

TEST_F(GameCameraSession, WrongNodesLogAnErrorAndUnknownNamesSelectTheGameCameraNode)
{
    CameraNode* node = Make<CameraNode>("CameraNode", {1.0f, 2.0f, 3.0f});
    camera->SetCamera(node, 0.0f);
    Entity* entity = Make<Entity>("Entity", {0.0f, 0.0f, 0.0f});
    TestSupport::LogCapture log;
    camera->SetCamera(entity, 0.5f);
    EXPECT_EQ(log.Count("Tessaly::GameCamera::SetCamera(254)->ERROR: Invalid camera node"), 1);
    EXPECT_EQ(camera->GetCameraNode(), node);
    camera->SetCamera("NoSuchNode", 0.5f);
    EXPECT_EQ(camera->GetCameraNode(), static_cast<CameraNode*>(game->GetGameCameraNode()));
    EXPECT_FLOAT_EQ(camera->GetBlendSpeed(), 0.5f);
    EXPECT_TRUE(game->GetGameCameraNode()->IsInUse());
    EXPECT_FALSE(node->IsInUse());
}

TEST_F(GameCameraSession, ScriptsTurnTheGameCameraNodeThroughTheCamera)
{
    camera->SetCamera("", 0.0f);
    GameCameraNode* node = game->GetGameCameraNode();
    Run("gGame.GetCamera().Rotation = 90");
    EXPECT_EQ(node->Rotation, 0.0f);
    EXPECT_EQ(Evaluate("gGame.GetCamera().JoyDumpingFactor").ToFloat(), 9.0f);
    bool between = false;
    for (int frame = 0; frame < 40; ++frame) {
        Step();
        between = between || (node->Rotation > 0.0f && node->Rotation < 90.0f);
    }
    EXPECT_TRUE(between);
    for (int frame = 0; frame < 40; ++frame)
        Step();
    EXPECT_EQ(node->Rotation, 90.0f);
    EXPECT_EQ(Evaluate("gGame.GetCamera().Rotation").ToFloat(), 90.0f);
    // SetRotation with a time of 0 turns over 0.1 s; a plain node ignores it.
    Run("gGame.GetCamera().SetRotation(45, 0)");
    for (int frame = 0; frame < 3; ++frame)
        Step();
    EXPECT_GT(node->Rotation, 45.0f);
    for (int frame = 0; frame < 5; ++frame)
        Step();
    EXPECT_EQ(node->Rotation, 45.0f);
    CameraNode* plain = Make<CameraNode>("CameraNode", {1.0f, 2.0f, 3.0f});
    const Quaternion before = plain->Rot;
    plain->SetRotation(30.0f, 1.0f);
    EXPECT_EQ(plain->Rot.y, before.y);
}

TEST_F(GameCameraSession, TheGameCameraNodeLooksFromFifteenAndFifteenWithoutALevel)
{
    camera->SetCamera("", 0.0f);
    GameCameraNode* node = game->GetGameCameraNode();
    for (int frame = 0; frame < 120; ++frame)
        Step();
    EXPECT_NEAR(DistanceBetween(node->Pos, node->GetLookTarget()), std::sqrt(450.0f), 1e-3f);
    // Looking down at 45 degrees.
    EXPECT_NEAR(node->GetForward().y, -std::sqrt(0.5f), 1e-3f);
    EXPECT_NEAR(camera->GetViewForward().y, -std::sqrt(0.5f), 1e-3f);
    // "Active" false holds it where it is.
    node->Active = false;
    node->SetPosition({3.0f, 4.0f, 5.0f});
    Step();
    EXPECT_EQ(node->Pos.x, 3.0f);
    EXPECT_EQ(camera->Pos.x, 3.0f);
}

// A level in the main scene, current while the test runs.
class GameCameraWithLevel : public GameCameraSession {
protected:
    void SetUp() override
    {
        GameCameraSession::SetUp();
        map = dynamic_cast<Map*>(Plugins::CreateByTypeKey("Map"));
        ASSERT_NE(map, nullptr);
        MainScene().AddObject(map);
        Frame(kCameraFrame);
        ASSERT_EQ(Map::GetCurrentMap(), map);
    }
    void TearDown() override
    {
        if (map) {
            MainScene().RemoveObject(map);
            Frame(kCameraFrame);
        }
        GameCameraSession::TearDown();
    }

    Map* map = nullptr;
};

TEST_F(GameCameraWithLevel, TheGameCameraNodeTakesHeightAndDistanceFromTheLevel)
{
    // Height and distance differ in every pair, so a swap or the wrong pair shows.
    map->CameraHeight = 20.0f;
    map->CameraOffset = 10.0f;
    map->OrigCameraHeight = 6.0f;
    map->OrigCameraOffset = 8.0f;
    struct Case {
        bool enabledFP;
        float height;
        float distance;
    };
    const Case cases[] = {{true, 20.0f, 10.0f}, {false, 6.0f, 8.0f}};
    camera->SetCamera("", 0.0f);
    GameCameraNode* node = game->GetGameCameraNode();
    for (const Case& c : cases) {
        map->EnabledFP = c.enabledFP;
        for (int frame = 0; frame < 120; ++frame)
            Step();
        const float length = std::sqrt(c.height * c.height + c.distance * c.distance);
        EXPECT_NEAR(DistanceBetween(node->Pos, node->GetLookTarget()), length, 1e-3f) << c.enabledFP;
        EXPECT_NEAR(node->GetForward().y, -c.height / length, 1e-3f) << c.enabledFP;
    }
}

TEST_F(GameCameraWithLevel, WithTheLevelsFakePerspectiveTheFovBlendsToTheNodesAndSnapsToTheLevels)
{
    map->EnabledFP = true;
    map->CameraFov = 60.0f;
    CameraNode* node = Make<CameraNode>("CameraNode", {10.0f, 5.0f, -3.0f});
    node->SetFovCB(SValue(80.0f), 0);
    ASSERT_EQ(camera->Fov, GameCamera::kStartFov);
    // A sixth of a second of blending at speed 1: past the level's 60 on the way to the node's 80.
    camera->SetCamera(node, 1.0f);
    for (int frame = 0; frame < 10; ++frame)
        Step();
    EXPECT_GT(camera->Fov, 60.0f);
    EXPECT_LT(camera->Fov, 75.0f);
    // Once the blend completes the level's field of view holds.
    for (int frame = 0; frame < 60; ++frame)
        Step();
    ASSERT_EQ(camera->GetBlendFactor(), 1.0f);
    EXPECT_EQ(camera->Fov, 60.0f);
    // Without it, the node's.
    map->EnabledFP = false;
    Step();
    EXPECT_EQ(camera->Fov, 80.0f);
}

TEST_F(GameCameraSession, TheUltraNodePlaysItsPathInItsOwnersFrame)
{
    // The path's instance runs on the game clock of play.
    game->ChangeState(GS_GAME);
    CameraPath path;
    ASSERT_TRUE(CameraPath::ReadCameraPath(path, "Fps=1\ncam_pos=[0,-500,100]\nfov=30\ncam_pos=[0,-500,100]\nfov=30\n"));
    UltraCameraNode* node = game->GetUltraCameraNode();
    auto* owner = Make<Character>("Character", {10.0f, 0.0f, 20.0f});
    Quaternion quarter;
    Quaternion::FromEuler(90.0f, 0.0f, 0.0f, quarter);
    owner->SetRotation(quarter);
    node->instance = CameraPath::CreateCameraPathInstance(&path, nullptr);
    node->owner = owner;
    camera->SetCamera(node, 0.0f);
    Step();
    // The path's (0, 1, 5) x 0.01 ... in engine axes (0, 1, 5): turned a quarter about y, then
    // lowered by the model offset's height.
    EXPECT_NEAR(node->Pos.x, 10.0f + 5.0f, 1e-4f);
    EXPECT_NEAR(node->Pos.y, 1.0f - owner->m_modelOffset.y, 1e-4f);
    EXPECT_NEAR(node->Pos.z, 20.0f, 1e-4f);
    EXPECT_EQ(node->Fov, 30.0f);
    EXPECT_EQ(camera->Pos.x, node->Pos.x);
    // Without an owner the path advances and the node stays.
    node->owner = nullptr;
    const float time = node->instance->time;
    const Vector3 before = node->Pos;
    Step();
    EXPECT_GT(node->instance->time, time);
    EXPECT_EQ(node->Pos.x, before.x);
    node->instance = nullptr;
}

TEST_F(GameCameraSession, ACheckpointSetsThePartyRecordFromItsSceneObject)
{
    // The scene's own: its removal below deletes it.
    auto* mark = GetPlugin<Entity>();
    ASSERT_NE(mark, nullptr);
    mark->SetPosition({7.0f, 1.0f, -9.0f});
    MainScene().AddObject(mark);
    Frame(kCameraFrame);
    camera->SetPosition({5.0f, 5.0f, 5.0f});
    // An id no scene object has keeps the record and the camera.
    Scriptable::SetAttributeValue(SValue(int32_t(mark->GetSerial() + 1000)), game, "Checkpoint", 0);
    EXPECT_EQ(game->Checkpoint, int32_t(mark->GetSerial() + 1000));
    EXPECT_EQ(game->GetParty().position.x, 0.0f);
    EXPECT_EQ(camera->Pos.x, 5.0f);
    Scriptable::SetAttributeValue(SValue(int32_t(mark->GetSerial())), game, "Checkpoint", 0);
    for (const Vector3& at : {game->GetParty().position, game->GetParty().centre, game->GetParty().previousCentre}) {
        EXPECT_EQ(at.x, 7.0f);
        EXPECT_EQ(at.y, 1.0f);
        EXPECT_EQ(at.z, -9.0f);
    }
    // The camera starts again from the origin.
    EXPECT_EQ(camera->Pos.x, 0.0f);
    EXPECT_EQ(camera->Pos.y, 0.0f);
    MainScene().RemoveObject(mark);
    Frame(kCameraFrame);
}

namespace {

void ExpectPoint(const Vector3& actual, const Vector3& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-3f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-3f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-3f) << what;
}

} // namespace

// The party record over players spawned in the menu, seen by the game camera at the origin looking
// along +z (bound to a still node).
TEST_F(GamePlayers, ThePartyWeighsPlayersByTheirDepthAndKeepsTheDeadWhereTheyWere)
{
    ASSERT_TRUE(StartScriptRan());
    GameCamera* camera = game->GetGameCamera();
    auto* node = dynamic_cast<CameraNode*>(Plugins::CreateByTypeKey("CameraNode"));
    ASSERT_NE(node, nullptr);
    camera->SetCamera(node, 0.0f);
    camera->UpdateCamera();
    ExpectPoint(camera->GetViewForward(), {0.0f, 0.0f, 1.0f}, "forward");

    Player* first = Spawn(0, 500);
    ASSERT_NE(first, nullptr);
    first->SetPosition({10.0f, 0.0f, 5.0f});
    game->CountPlayers();
    game->TrackParty();
    ExpectPoint(game->GetParty().centre, {10.0f, 0.0f, 5.0f}, "one player's centre");
    ExpectPoint(game->GetParty().position, {10.0f, 0.0f, 5.0f}, "one player's position");
    EXPECT_TRUE(game->IsPartySeen(0));
    EXPECT_FALSE(game->IsPartySeen(1));

    // Depth 5 weighs |45 - 5| = 40, depth 50 weighs 5.
    Player* second = Spawn(1, 501);
    ASSERT_NE(second, nullptr);
    second->SetPosition({0.0f, 0.0f, 50.0f});
    game->CountPlayers();
    game->TrackParty();
    ExpectPoint(game->GetParty().centre, {5.0f, 0.0f, 27.5f}, "two players' centre");
    ExpectPoint(game->GetParty().position, {400.0f / 45.0f, 0.0f, 450.0f / 45.0f}, "two players' position");
    ExpectPoint(game->GetParty().previousCentre, {10.0f, 0.0f, 5.0f}, "previous centre");

    // At exactly 45 deep a lone player weighs nothing: the centre stands in.
    first->SetPosition({2.0f, 0.0f, 45.0f});
    game->GetSlot(1).ReleasePlayer();
    game->TrackParty();
    ExpectPoint(game->GetParty().position, {2.0f, 0.0f, 45.0f}, "weightless position");
    // The dead slot takes the game camera node's look target, off by 0.05 in x and z.
    const Vector3 look = game->GetGameCameraNode()->GetLookTarget();
    ExpectPoint(game->GetPartyLastKnown(1), {look.x + 0.05f, look.y, look.z + 0.05f}, "dead slot");

    // Without a live player the record keeps its values.
    game->GetSlot(0).ReleasePlayer();
    game->TrackParty();
    ExpectPoint(game->GetParty().position, {2.0f, 0.0f, 45.0f}, "kept position");
    ExpectPoint(game->GetParty().centre, {2.0f, 0.0f, 45.0f}, "kept centre");
    EXPECT_EQ(Evaluate("gGame.GetPartyCenter().z").ToFloat(), 45.0f);
    EXPECT_EQ(Evaluate("gGame.GetPartyPos().x").ToFloat(), 2.0f);

    // Leaving play zeroes it.
    game->ChangeState(GS_GAME);
    game->ChangeState(GS_MENU);
    ExpectPoint(game->GetParty().position, {0.0f, 0.0f, 0.0f}, "after play");
    EXPECT_FALSE(game->IsPartySeen(0));
    camera->SetCamera("", 0.0f);
    node->Delete();
}

namespace {

// Takes over the "GameCameraNode" key with a prototype that makes nothing: the program tree then
// offers no game camera node, and the session runs without one.
class NoCameraNodeMade : public PluginNode {
    TESSALY_CLASS_AS(NoCameraNodeMade, "GameCameraNode")

public:
    PluginNode* Create() override { return nullptr; }
};

class GamePlayersWithoutCameraNode : public GamePlayers {
protected:
    void RegisterMore() override { RegisterPlugin<NoCameraNodeMade>(root); }
};

} // namespace

// Without a game camera node a dead slot takes the place of its next live neighbour (one on, then
// two on, wrapping past slot 3), off by 0.05 in x and z; with neither live it keeps its place.
TEST_F(GamePlayersWithoutCameraNode, ADeadSlotTakesItsNextLiveNeighboursPlace)
{
    ASSERT_TRUE(StartScriptRan());
    ASSERT_EQ(game->GetGameCameraNode(), nullptr);
    const auto placeOf = [](int slot) { return Vector3{10.0f * float(slot + 1), 0.0f, 5.0f - float(slot)}; };
    for (int slot = 0; slot < Game::kPlayerSlots; ++slot) {
        Player* player = Spawn(slot, 700 + slot);
        ASSERT_NE(player, nullptr) << slot;
        player->SetPosition(placeOf(slot));
    }
    game->CountPlayers();
    game->TrackParty();
    const Vector3 off{0.05f, 0.0f, 0.05f};
    // Each row's slot `released` has let its player go (1, then 2, then 3); then a dead slot's place.
    const struct {
        int released;
        int slot;
        Vector3 expected;
    } cases[] = {
        {1, 1, placeOf(2) + off},  // one on
        {2, 1, placeOf(3) + off},  // two on
        {2, 2, placeOf(3) + off},
        {3, 1, placeOf(3) + off},  // neither live: kept
        {3, 2, placeOf(0) + off},  // two on, past slot 3
        {3, 3, placeOf(0) + off},  // one on, past slot 3
    };
    int released = 0;
    for (const auto& c : cases) {
        if (c.released != released) {
            released = c.released;
            game->GetSlot(released).ReleasePlayer();
            game->TrackParty();
        }
        ExpectPoint(game->GetPartyLastKnown(c.slot), c.expected,
                    (std::to_string(c.released) + " released, slot " + std::to_string(c.slot)).c_str());
    }
    ExpectPoint(game->GetPartyLastKnown(0), placeOf(0), "the live slot");
    // Play begun and left lets the players go.
    game->ChangeState(GS_GAME);
    game->ChangeState(GS_MENU);
}
