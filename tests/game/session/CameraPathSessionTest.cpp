// Camera path instances on the game clock, the character camera paths of the sample data and who
// holds the ultra camera node, in the game session at frames of 1/60 s.
#include "GameSessionFixture.h"

#include "game/world/CameraPath.h"

namespace {

// Runs camera path instances in a live session whose game clock moves by one sixtieth of a second
// per Frame call. The paths come from text built by ReadPath or from the sample files that the
// game picks by kind and creature type. An instance made from a path gains time when it is
// updated, and hands the texts of the actions it passes to its listener. The instances sit in one
// shared list, and entering play empties it, so a test calls Play before it creates its own.
constexpr double kSixtieth = 1.0 / 60.0;

// Keeps the texts it is handed; counts its destruction.
class RecordingPathListener : public CameraPathEventListener {
public:
    // The texts are kept by reference, so the vector has to outlive the calls to OnEvent. A null
    // counter means that the test does not care when the listener goes.
    RecordingPathListener(std::vector<std::string>& texts, int* destroyed) : texts_(texts), destroyed_(destroyed) {}
    ~RecordingPathListener() override
    {
        if (destroyed_)
            ++*destroyed_;
    }
    void OnEvent(const char* text) override { texts_.emplace_back(text); }

private:
    std::vector<std::string>& texts_;
    int* destroyed_;
};

// Frame i stands at x = i in the text, so a position read back tells which frame is shown. The
// head carries the rate and the action keys and must end in a line break, as the frame lines are
// appended straight to it.
CameraPath ReadPath(const std::string& head, int frames)
{
    std::string text = head;
    for (int i = 0; i < frames; ++i)
        text += "cam_pos=[" + std::to_string(i) + ",0,0]\n";
    CameraPath path;
    EXPECT_TRUE(CameraPath::ReadCameraPath(path, text));
    return path;
}

class CameraPathSession : public GameSession {
protected:
    // Entering play frees all instances, as the last test checks, so this has to come before any
    // are created.
    void Play()
    {
        ASSERT_TRUE(StartScriptRan());
        game->ChangeState(GS_GAME);
        Frame(kSixtieth);
    }
    Character* MakeCharacter(int32_t creatureType)
    {
        auto* character = GetPlugin<Character>();
        // The type is set by hand because it alone picks the path files and ranks characters for
        // the ultra camera node in these tests.
        character->CreatureType = creatureType;
        characters_.push_back(character);
        return character;
    }
    void TearDown() override
    {
        // The characters go while the session still stands; the base class takes that down last.
        for (Character* character : characters_)
            character->Delete();
        GameSession::TearDown();
    }

    std::vector<Character*> characters_;
};

} // namespace

TEST_F(CameraPathSession, InstancesRunEachActionOnceItsWindowReachesIt)
{
    Play();
    // At 30 frames a second the keys 0f and 15f fall at 0 s and 15 / 30 = 0.5 s.
    CameraPath path = ReadPath("Fps=30\naction_keys_time=#keys(0f, 15f)\naction_keys_value=#(\"first\", \"second\")\n",
                               60);
    std::vector<std::string> texts;
    CameraPathInstance* instance = CameraPath::CreateCameraPathInstance(&path, new RecordingPathListener(texts, nullptr));
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->time, 0.0f);
    // The first step is 0.01 s: [0, 0.01] holds time 0.
    CameraPath::UpdateCameraPathInstance(instance);
    EXPECT_FLOAT_EQ(instance->time, 0.01f);
    EXPECT_EQ(texts, std::vector<std::string>{"first"});
    // A second step in the same frame: the game clock has not moved.
    CameraPath::UpdateCameraPathInstance(instance);
    EXPECT_FLOAT_EQ(instance->time, 0.01f);
    EXPECT_EQ(texts.size(), 1u);
    // The second runs in the step whose window reaches 0.5 s.
    for (int frame = 0; frame < 60 && texts.size() < 2; ++frame) {
        Frame(kSixtieth);
        const float before = instance->time;
        CameraPath::UpdateCameraPathInstance(instance);
        EXPECT_NEAR(instance->time - before, kSixtieth, 1e-5) << frame;
        // After the first 0.01 s, 29 frames give about 0.493 s and 30 give 0.51 s, so the step
        // between them holds the key. Both bounds allow equality because a window includes its two
        // ends.
        if (texts.size() == 2) {
            EXPECT_LE(before, 0.5f);
            EXPECT_GE(instance->time, 0.5f);
        } else {
            EXPECT_LT(instance->time, 0.5f) << frame;
        }
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"first", "second"}));
    // Past the end the last frame stays and nothing runs again.
    for (int frame = 0; frame < 150; ++frame) {
        Frame(kSixtieth);
        CameraPath::UpdateCameraPathInstance(instance);
    }
    EXPECT_GT(instance->time, path.duration);
    // The last line of the text says x = 59; reading a path turns the sign of x.
    EXPECT_FLOAT_EQ(instance->state.position.x, -59.0f);
    EXPECT_EQ(texts.size(), 2u);
}

// Windows are closed at both ends and share their border, so a text whose key falls exactly there
// is handed over twice. Listeners cannot count on one call per action.
TEST_F(CameraPathSession, AnActionOnTheBorderOfTwoWindowsRunsInBoth)
{
    Play();
    // Frame 1 at 100 a second is 0.01 s: the end of the first window and the start of the second.
    CameraPath path = ReadPath("Fps=100\naction_keys_time=#keys(1f)\naction_keys_value=#(\"border\")\n", 10);
    std::vector<std::string> texts;
    CameraPathInstance* instance = CameraPath::CreateCameraPathInstance(&path, new RecordingPathListener(texts, nullptr));
    CameraPath::UpdateCameraPathInstance(instance);
    EXPECT_EQ(texts.size(), 1u);
    Frame(kSixtieth);
    CameraPath::UpdateCameraPathInstance(instance);
    EXPECT_EQ(texts.size(), 2u);
    Frame(kSixtieth);
    CameraPath::UpdateCameraPathInstance(instance);
    // The third window starts near 0.027 s, past the key at 0.01 s, so the count stays at two.
    EXPECT_EQ(texts.size(), 2u);
}

TEST_F(CameraPathSession, DeletedInstancesStayListedUntilAllAreFreed)
{
    Play();
    CameraPath path = ReadPath("Fps=10\n", 3);
    std::vector<std::string> texts;
    int destroyed = 0;
    // Counted first, so that the check below holds even if the session already lists instances of
    // its own.
    const std::size_t before = CameraPath::CountInstances();
    CameraPathInstance* instance =
        CameraPath::CreateCameraPathInstance(&path, new RecordingPathListener(texts, &destroyed));
    const uint32_t id = instance->id;
    EXPECT_EQ(CameraPath::FindInstance(id), instance);
    TestSupport::LogCapture log;
    CameraPath::DeleteCameraPathInstance(instance);
    EXPECT_EQ(CameraPath::FindInstance(id), nullptr);
    // Deleting only hides the instance from FindInstance. The record stays in the list and its
    // listener stays alive until DeleteAllCameraPathInstances frees both.
    EXPECT_EQ(CameraPath::CountInstances(), before + 1);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(log.CountContaining("CAMERA DOESN'T EXISTS"), 0);
    // This one was never listed, so deleting it has to be refused with the log line, and its stack
    // memory left alone.
    CameraPathInstance stray;
    CameraPath::DeleteCameraPathInstance(&stray);
    EXPECT_EQ(log.Count("CameraPath::DeleteCameraPathInstance(25)->ERROR: CAMERA DOESN'T EXISTS <------------------"),
              1);
    CameraPath::DeleteAllCameraPathInstances();
    EXPECT_EQ(CameraPath::CountInstances(), 0u);
    EXPECT_EQ(destroyed, 1);
}

TEST_F(CameraPathSession, CharacterPathFilesByKindAndCreatureType)
{
    struct Case {
        int32_t kind;
        int32_t creatureType;
        const char* file;
    };
    // Kinds outside the named ones still give a file: -3 gives the same as 0 for type 96, and 5
    // the same as 4 for type 28. An empty name means no path, as for types 95 and 105 or kind 1 of
    // type 35. The comparison is exact, so the differing upper and lower case in the names
    // matters.
    const Case cases[] = {
        {0, 96, "models/comunista/MissionFail.cam"},      {-3, 96, "models/comunista/MissionFail.cam"},
        {1, 96, "models/comunista/MissionEnd.cam"},       {2, 96, "models/comunista/Attack_power_A_Cam.cam"},
        {9, 97, "models/americano/Attack_power_A_Cam.cam"}, {1, 98, "models/Ingles/MissionEnd.cam"},
        {0, 103, "models/Vampire/MissionFail.cam"},       {2, 104, "models/Santa/Attack_power_A_cam.cam"},
        {0, 28, "models/Boss_Marte/spawn.cam"},           {3, 28, "models/Boss_Marte/change_stage_3.cam"},
        {4, 28, "models/Boss_Marte/death.cam"},           {5, 28, "models/Boss_Marte/death.cam"},
        {0, 30, "models/Boss_Cemetery/spawn.cam"},        {4, 30, "models/Boss_Cemetery/Death_Cam.cam"},
        {0, 35, "models/Boss_Farm/Spawn_A.cam"},          {1, 35, ""},
        {0, 95, ""},                                      {0, 105, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Game::CharacterCameraPathFile(c.kind, c.creatureType), c.file) << c.kind << " " << c.creatureType;
}

TEST_F(CameraPathSession, EveryLoadReadsTheSampleFileAnew)
{
    ASSERT_TRUE(StartScriptRan());
    struct Case {
        int32_t kind;
        int32_t creatureType;
        std::size_t frames;
        std::size_t actions;
        float duration;
    };
    // In these samples each frame lasts half a second: 4 frames make 2.0 s and 6 make 3.0 s.
    const Case cases[] = {{0, 96, 4, 0, 2.0f}, {1, 96, 5, 0, 2.5f}, {2, 96, 6, 2, 3.0f}, {4, 30, 6, 0, 3.0f}};
    for (const Case& c : cases) {
        CameraPath* first = game->LoadCharacterCameraPath(c.kind, c.creatureType);
        ASSERT_NE(first, nullptr) << c.kind << " " << c.creatureType;
        // Loaded into a fresh record: the frames are not appended twice.
        CameraPath* again = game->LoadCharacterCameraPath(c.kind, c.creatureType);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->frames.size(), c.frames) << c.kind << " " << c.creatureType;
        EXPECT_EQ(again->actions.size(), c.actions) << c.kind << " " << c.creatureType;
        EXPECT_FLOAT_EQ(again->duration, c.duration) << c.kind << " " << c.creatureType;
    }
    // No file name at all gives null, unlike a named file that cannot be found, so a caller has to
    // allow for both null and a path without frames.
    EXPECT_EQ(game->LoadCharacterCameraPath(1, 35), nullptr);
    // A file the packs do not hold gives an empty path.
    CameraPath* missing = game->LoadCharacterCameraPath(0, 28);
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(missing->frames.empty());
    EXPECT_FALSE(CameraPath::LoadCameraPath(missing, "models/nowhere.cam"));
}

TEST_F(CameraPathSession, TheAttackPathRunsItsTextsWithTheCharacter)
{
    Play();
    Character* owner = MakeCharacter(96);
    CameraPath* path = game->LoadCharacterCameraPath(2, 96);
    ASSERT_NE(path, nullptr);
    CameraPathInstance* instance = CameraPath::CreateCameraPathInstance(path, new Actions::CameraEventListener(owner));
    // 200 frames are about 3.3 s, longer than this path's 3.0 s, so both of its actions have run
    // when the loop ends.
    for (int frame = 0; frame < 200; ++frame) {
        CameraPath::UpdateCameraPathInstance(instance);
        Frame(kSixtieth);
        // The variable is read only while the instance is short of 0.5 s, to show that no text has
        // acted before then.
        if (instance->time < 0.5f) {
            EXPECT_EQ(Evaluate("ULTRA_CAM_EVENTS").ToInt(), 0) << frame;
        }
    }
    EXPECT_EQ(Evaluate("ULTRA_CAM_EVENTS").ToInt(), 11);
}

TEST_F(CameraPathSession, AHigherCreatureTypeKeepsTheUltraCameraNode)
{
    Play();
    CameraPath path = ReadPath("Fps=10\n", 3);
    GameCamera* camera = game->GetGameCamera();
    UltraCameraNode* node = game->GetUltraCameraNode();
    Character* american = MakeCharacter(97);
    Character* werewolf = MakeCharacter(100);
    // The three instances share one path but each keeps its own time, so advancing one leaves the
    // others where they are. The path on the stack has to outlive their use.
    CameraPathInstance* first = CameraPath::CreateCameraPathInstance(&path, nullptr);
    CameraPathInstance* second = CameraPath::CreateCameraPathInstance(&path, nullptr);
    CameraPathInstance* third = CameraPath::CreateCameraPathInstance(&path, nullptr);
    EXPECT_FALSE(game->SetUltraCameraPath(nullptr, first));
    ASSERT_TRUE(game->SetUltraCameraPath(american, first));
    EXPECT_EQ(node->instance, first);
    EXPECT_EQ(camera->GetCameraNode(), node);
    EXPECT_FLOAT_EQ(camera->GetBlendSpeed(), 0.2f);
    // A higher type takes the node; the instance it replaces is deleted.
    ASSERT_TRUE(game->SetUltraCameraPath(werewolf, second));
    EXPECT_EQ(node->instance, second);
    // Reading the id of a deleted instance works here because its record stays listed until all
    // are freed.
    EXPECT_EQ(CameraPath::FindInstance(first->id), nullptr);
    // A lower type is refused.
    EXPECT_FALSE(game->SetUltraCameraPath(american, third));
    EXPECT_EQ(node->instance, second);
    // A refused instance is not deleted; it still belongs to the caller.
    EXPECT_NE(CameraPath::FindInstance(third->id), nullptr);
    // Only the owner advances it.
    EXPECT_FALSE(game->UpdateCharacterCameraPath(american));
    EXPECT_EQ(second->time, 0.0f);
    EXPECT_TRUE(game->UpdateCharacterCameraPath(werewolf));
    EXPECT_FLOAT_EQ(second->time, 0.01f);
    // Another character, even of a higher type, cannot clear the owner's path.
    Character* other = MakeCharacter(104);
    // Type 104 would outrank 100 when handing in a path, but clearing goes by ownership and not by
    // rank.
    EXPECT_FALSE(game->SetUltraCameraPath(other, nullptr));
    EXPECT_EQ(node->instance, second);
    EXPECT_EQ(node->owner.Get(), werewolf);
    // Clearing blends back to the game camera node at 0.2.
    ASSERT_TRUE(game->SetUltraCameraPath(werewolf, nullptr));
    EXPECT_EQ(node->instance, nullptr);
    EXPECT_EQ(CameraPath::FindInstance(second->id), nullptr);
    // The cast brings both nodes to the same base pointer type for the comparison.
    EXPECT_EQ(camera->GetCameraNode(), static_cast<Entity*>(game->GetGameCameraNode()));
    EXPECT_FLOAT_EQ(camera->GetBlendSpeed(), 0.2f);
}

TEST_F(CameraPathSession, EnteringPlayFreesEveryInstance)
{
    Play();
    CameraPath path = ReadPath("Fps=10\n", 3);
    Character* owner = MakeCharacter(96);
    ASSERT_TRUE(game->SetUltraCameraPath(owner, CameraPath::CreateCameraPathInstance(&path, nullptr)));
    game->ChangeState(GS_MENU);
    game->ChangeState(GS_GAME);
    EXPECT_EQ(CameraPath::CountInstances(), 0u);
    // The node has to drop its pointer along with the list, or it would go on pointing at a freed
    // instance.
    EXPECT_EQ(game->GetUltraCameraNode()->instance, nullptr);
}
