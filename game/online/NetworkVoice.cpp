// The network manager's voice step: the voice chat's update and push-to-talk, and the scripts'
// voice methods.
#include "game/online/NetworkManager.h"

#include "engine/runtime/input/Input.h"
#include "engine/runtime/input/KeyState.h"
#include "game/online/VoiceChat.h"
#include "game/session/Game.h"
#include "platform/GamePad.h"
#include "platform/KeyCodes.h"
#include "platform/online/Client.h"

using Tessaly::SValue;

namespace {

// The left stick's button on the first pad serves as a second talk control. A pad that is not
// connected reads as not pressed, so unplugging it while talking counts as a release in
// UpdateVoice and stops the recording.
bool TalkPadDown(const Tessaly::Input& input)
{
    return input.IsPadConnected(0) && (input.GetPad(0).current.buttons & platform::PAD_LEFT_STICK) != 0;
}

} // namespace

void NetworkManager::StartVoice()
{
    // Further calls change nothing until the voice chat is stopped, so the speaker id of the first
    // start stays in force.
    if (voice_ && !voice_->IsStarted())
        voice_->Start(localSteamId_);
}

void NetworkManager::Talk(bool talking)
{
    Online::User* user = online_ ? online_->User() : nullptr;
    if (!user)
        return;
    if (talking)
        user->StartVoiceRecording();
    else
        user->StopVoiceRecording();
}

void NetworkManager::UpdateVoice()
{
    const Game* game = Game::Instance();
    if (!voice_ || !game || !game->IsNetworkGame())
        return;
    voice_->Update();
    const Tessaly::Input* input = Tessaly::Input::Instance();
    if (!input)
        return;
    const uint8_t key = input->GetKeyState(platform::KEY_CONTROL);
    const bool padDown = TalkPadDown(*input);
    // The key state carries its own pressed and released flags, but the pad gives just its present
    // level. Its edges come from comparing with the previous update: down now with talkPadDown_
    // false starts the recording, and up now with it true ends it.
    if ((key & Tessaly::KeyState::kPressed) != 0 || (padDown && !talkPadDown_))
        Talk(true);
    if ((key & Tessaly::KeyState::kReleased) != 0 || (!padDown && talkPadDown_))
        Talk(false);
    talkPadDown_ = padDown;
}

bool NetworkManager::IsTalkKeyHeld() const
{
    const Tessaly::Input* input = Tessaly::Input::Instance();
    if (!input)
        return false;
    const uint8_t key = input->GetKeyState(platform::KEY_CONTROL);
    return (key & (Tessaly::KeyState::kHeld | Tessaly::KeyState::kDownNow)) != 0 || TalkPadDown(*input);
}

SValue NetworkManager::Talk_f(int argc, SValue* argv)
{
    if (argc > 0)
        Talk(argv[0].ToBool());
    return SValue();
}

SValue NetworkManager::IsTalking_f(int argc, SValue* argv)
{
    // A missing argument becomes id 0, which answers false without asking the voice chat.
    const uint64_t id = argc > 0 ? ParseId(argv[0].ToStdString()) : 0;
    return SValue(voice_ && id != 0 && voice_->IsTalking(id));
}
