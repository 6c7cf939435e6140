// The local player in play, driven by SDL key and mouse events through the application's event
// pump and by a scripted pad 0; shared by the player control and aiming tests.
#pragma once

#include "tests/game/session/GameSessionFixture.h"
#include "tests/support/ScriptedPad.h"

// The local player in play, driven by SDL key and mouse events through the application's event
// pump and by a scripted pad 0, in frames of 1/60 s.
class PlayerControl : public GamePlayers {
protected:
    static constexpr double kFrame = 1.0 / 60.0;

    void SetUp() override
    {
        platform::SetPadProvider(&pad);
        GamePlayers::SetUp();
    }
    void TearDown() override
    {
        if (node) {
            game->GetGameCamera()->SetCamera("", 0.0f);
            node->Delete();
            node = nullptr;
        }
        GamePlayers::TearDown();
        platform::SetPadProvider(nullptr);
    }
    // Play, the game camera bound (speed 0) to a still camera node 20 above and 20 behind the
    // player, looking at it.
    void Play()
    {
        PlayAsLocalPlayer(GM_COOPERATIVE);
        player = LocalPlayer();
        ASSERT_NE(player, nullptr);
        ASSERT_NE(player->GetInput(), nullptr);
        node = dynamic_cast<CameraNode*>(Plugins::CreateByTypeKey("CameraNode"));
        ASSERT_NE(node, nullptr);
        PlaceNodeBehindThePlayer();
        game->GetGameCamera()->SetCamera(node, 0.0f);
        Frame(kFrame);
    }
    void PlaceNodeBehindThePlayer()
    {
        node->SetPosition(player->Pos + Vector3{0.0f, 20.0f, -20.0f});
        Vector3 view{0.0f, -20.0f, 20.0f};
        Vector3::Normalize(view);
        Quaternion looking;
        Quaternion::FromDirection(view, looking);
        node->SetRotation(looking);
    }
    static void PushClick(bool down) { PushButton(400, 300, down); }
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
            Frame(kFrame);
    }
    bool HasNotice(const char* text) const
    {
        const GameGUI::Notice& notice = game->GetGUI()->GetShownNotice();
        return notice.text == text && notice.seconds == PlayerInput::kNoticeSeconds;
    }
    Vector2 MoveDirection() { return player->GetActionSet().m_moveDirection; }
    // The waits below step 5 ms frames: each waits out game time (an animation's length, the pad
    // poll's second), which a loaded machine under ThreadSanitizer took more than the wait bound
    // to step through in 1 ms frames.
    // Frames until the player's appearance (ACTION_SPAWN, started by a new model) has ended.
    bool AppearanceEnds()
    {
        return FramesUntil([this] { return !player->GetActionSet().IsRunning(Actions::ACTION_SPAWN); }, kWaitStep);
    }
    // Frames until pad 0, found at the input's next poll of unplugged pads, drives the player.
    bool PadTakesOver()
    {
        return FramesUntil([this] { return player->GetInput()->device == 0; }, kWaitStep);
    }
    static constexpr double kWaitStep = 0.005;

    ScriptedPad pad;
    CameraNode* node = nullptr;
    Player* player = nullptr;
};

#include "engine/resource/ResourceManager.h"
#include "game/world/GroundMesh.h"
#include "tests/support/GroundQuadReading.h"

// The requests every action set receives while it is alive (one recording at a time): a player's
// requests are resolved within the frame that makes them.
class RequestRecording {
public:
    struct Entry {
        const Actions::ActionSet* set;
        int32_t id;
        uint32_t words[2];
    };
    RequestRecording()
    {
        Entries().clear();
        Actions::ActionSet::SetRequestListener(&Record);
    }
    ~RequestRecording() { Actions::ActionSet::SetRequestListener(nullptr); }
    RequestRecording(const RequestRecording&) = delete;
    RequestRecording& operator=(const RequestRecording&) = delete;

    // The character's requests of the id, oldest first.
    std::vector<Entry> Of(Character* character, int32_t id) const
    {
        std::vector<Entry> found;
        for (const Entry& entry : Entries())
            if (entry.set == &character->GetActionSet() && entry.id == id)
                found.push_back(entry);
        return found;
    }
    void Clear() { Entries().clear(); }

private:
    static std::vector<Entry>& Entries()
    {
        static std::vector<Entry> entries;
        return entries;
    }
    static void Record(const Actions::ActionSet& set, int32_t id, const uint32_t* words)
    {
        Entries().push_back({&set, id, {words ? words[0] : 0u, words ? words[1] : 0u}});
    }
};

// The queued ground quads of the material centred on `where` (x, z).
inline std::vector<GroundQuad> QuadsAt(const Vector3& where, PluginNode* material)
{
    std::vector<GroundQuad> found;
    for (const GroundQuad& quad : GroundQuadReading::Of(material))
        if (std::fabs((quad.min.x + quad.max.x) * 0.5f - where.x) < 1e-3f &&
            std::fabs((quad.min.y + quad.max.y) * 0.5f - where.z) < 1e-3f)
            found.push_back(quad);
    return found;
}

// A started resource manager's resource by name; null when none lists it.
inline PluginNode* FindStartedResource(const char* name)
{
    for (ResourceManager* manager : ResourceManager::StartedManagers())
        if (Resource* found = manager->FindResource(name))
            return found;
    return nullptr;
}
