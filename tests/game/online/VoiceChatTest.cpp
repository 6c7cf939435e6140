// The voice chat in the game session with test peers on an online service in the test process:
// the host relays a client's voice to the other clients and never back, a client sends only to its
// host, dropped packets (wrong tag, spoofed speaker, size past the packet, a non-host sender), the
// talking window, push-to-talk, streams that fail to open, packets above the local buffer, and Stop.
#include "engine/audio/SoundManagerPA.h"
#include "engine/audio/paudio/Device.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/input/Input.h"
#include "game/online/VoiceChat.h"
#include "platform/KeyCodes.h"
#include "platform/WindowMessage.h"
#include "platform/online/VoiceEncoder.h"
#include "tests/game/online/NetworkPlayFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScriptedPad.h"
#include "tests/support/ToneMeasure.h"

#include <AL/alc.h>
#include <AL/alext.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Holds the output device's mixing for its life (OpenAL Soft's device pause): queued voice then
// waits however slowly the test's packets arrive, as nothing plays it meanwhile.
class HeldMix {
public:
    HeldMix()
    {
        // The constructor needs a current OpenAL context. Without one there is no device, all
        // three pointers stay null and Held() answers false.
        device_ = alcGetContextsDevice(alcGetCurrentContext());
        // Pausing a device is an OpenAL Soft extension, so both entry points are looked up at run
        // time and may be null on another implementation.
        pause_ = device_ ? reinterpret_cast<LPALCDEVICEPAUSESOFT>(alcGetProcAddress(device_, "alcDevicePauseSOFT")) : nullptr;
        resume_ = device_ ? reinterpret_cast<LPALCDEVICERESUMESOFT>(alcGetProcAddress(device_, "alcDeviceResumeSOFT"))
                          : nullptr;
        // Nothing is paused unless the resume function was found too. Otherwise the device would
        // stay silent for the tests that follow in the process.
        if (Held())
            pause_(device_);
    }
    ~HeldMix()
    {
        if (Held())
            resume_(device_);
    }
    // A copy would resume the device when it is destroyed, while the first object still counts on
    // the pause.
    HeldMix(const HeldMix&) = delete;
    HeldMix& operator=(const HeldMix&) = delete;
    bool Held() const { return pause_ && resume_; }

private:
    ALCdevice* device_ = nullptr;
    LPALCDEVICEPAUSESOFT pause_ = nullptr;
    LPALCDEVICERESUMESOFT resume_ = nullptr;
};

// Fixture for the voice tests. The manager under test is the host or a client, while its peers are
// bare online clients: their voice packets are built by hand with VoicePacket and read back raw
// with VoiceReceived, so a test can forge any header field.
class VoiceChatPlay : public NetworkPlay {
protected:
    VoiceChat& Voice() { return *network->GetVoice(); }
    // Compressed voice of a 440 Hz tone of that many seconds.
    static Bytes EncodedTone(double seconds)
    {
        Online::VoiceEncoder encoder;
        const std::vector<int16_t> tone = TestSupport::SineSamples(440.0, seconds, 16000, 0.5);
        encoder.Add(tone.data(), tone.size());
        // Flush comes before Available, so that the size asked for covers the end of the tone as
        // well.
        encoder.Flush();
        Bytes voice(encoder.Available());
        uint32_t written = 0;
        encoder.Take(voice.data(), uint32_t(voice.size()), &written);
        // The buffer is cut to the count Take reports, so no unused zero bytes travel as voice.
        voice.resize(written);
        return voice;
    }
    // Builds a 16-byte header (tag, voice size, speaker) and the voice after it. The last two
    // arguments forge a bad header: another tag, or a size field larger than the voice that
    // follows.
    static Bytes VoicePacket(uint64_t speaker, const Bytes& voice, uint32_t tag = VoiceChat::kTag,
                             uint32_t sizeBeyond = 0)
    {
        Bytes packet;
        // The sum is 32 bits wide. A sizeBeyond of 0xFFFFFFFF less the voice's size therefore
        // gives a field of exactly 0xFFFFFFFF, whatever the encoder produced.
        const uint32_t size = uint32_t(voice.size()) + sizeBeyond;
        const std::pair<uint64_t, int> fields[] = {{tag, 4}, {size, 4}, {speaker, 8}};
        // Each field goes out low byte first, whatever the machine's byte order: a tag of 701
        // (0x2BD) becomes BD 02 00 00.
        for (auto [value, bytes] : fields)
            for (int i = 0; i < bytes; ++i)
                packet.push_back(uint8_t(value >> (8 * i)));
        packet.insert(packet.end(), voice.begin(), voice.end());
        return packet;
    }
    // Sends a voice packet to the manager, then a ping on the game channel, and waits until the
    // manager has read the ping (and so the voice before it).
    void DeliverVoice(Online::Client* peer, const Bytes& packet)
    {
        ASSERT_TRUE(peer->Networking()->SendP2PPacket(LocalId(), packet.data(), uint32_t(packet.size()), 2,
                                                      VoiceChat::kChannel));
        // The count is taken before the ping leaves. Taken later, it could already include the
        // ping, and the wait for it to grow would run out.
        const uint64_t before = network->GetBytesReceived();
        Send(peer, {NetworkManager::PING});
        ASSERT_TRUE(Settle([&] { return network->GetBytesReceived() > before; }));
    }
    // The voice packets the peer has received from the manager so far.
    std::vector<Bytes> VoiceReceived(Online::Client* peer)
    {
        // What Received returns is thrown away here, so a test that also wants those packets must
        // fetch them before it asks for the voice.
        Received(peer);
        std::vector<Bytes> packets;
        uint32_t size = 0;
        // Reading empties the channel, so a second call answers only what came since the first.
        // The size of the waiting packet sets the buffer, so none is cut.
        while (peer->Networking()->IsP2PPacketAvailable(&size, VoiceChat::kChannel)) {
            Bytes packet(size);
            uint64_t sender = 0;
            peer->Networking()->ReadP2PPacket(packet.data(), size, &size, &sender, VoiceChat::kChannel);
            EXPECT_EQ(sender, LocalId()) << "voice comes from the manager";
            packets.push_back(std::move(packet));
        }
        return packets;
    }
    static PAudio::IDevice& Device()
    {
        // Running() is null under "-nosound", so this and the source helpers built on it serve
        // only tests that have the sound layer.
        Tessaly::SoundManagerPA* sound = Tessaly::SoundManagerPA::Running();
        EXPECT_TRUE(sound && sound->GetDevice());
        return *sound->GetDevice();
    }
    // Opens PCM streams until the pool has no source left; answers them (the caller closes them).
    static std::vector<int32_t> TakeAllSources()
    {
        std::vector<int32_t> taken;
        // A negative answer from OpenPcmStream means that no source is left and ends the loop; it
        // is not stored.
        for (int32_t voice = Device().OpenPcmStream(11025); voice >= 0; voice = Device().OpenPcmStream(11025))
            taken.push_back(voice);
        return taken;
    }
    static std::size_t FreeSources()
    {
        // The free sources are counted by taking them all and giving them back, so the pool is
        // left as it was and two counts can be compared.
        const std::vector<int32_t> taken = TakeAllSources();
        for (int32_t voice : taken)
            Device().ClosePcmStream(voice);
        return taken.size();
    }
    // The manager hosts with two seated clients.
    void HostTwo()
    {
        Host();
        a = Seat("a");
        b = Seat("b");
        // Each seated client has a talker entry before it has spoken, and the local player has
        // none. A failure here leaves only this helper; the calling test runs on unless it checks.
        ASSERT_EQ(Voice().GetTalkerStreams().size(), 2u);
    }
    // Lower-case hex without leading zeros, the form in which the voice warnings name a talker.
    // Tests join it to the warning's text, so the two must stay alike.
    static std::string Hex(uint64_t id)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(id));
        return text;
    }
    static int Count(const TestSupport::LogCapture& log, const std::string& part)
    {
        // Counts lines, not occurrences: a line that holds the text twice adds one.
        int count = 0;
        for (const std::string& line : log.Lines())
            count += line.find(part) != std::string::npos;
        return count;
    }

    // Both are null until a test seats them, through HostTwo or, for b alone, by itself.
    Online::Client* a = nullptr;
    Online::Client* b = nullptr;
};

TEST_F(VoiceChatPlay, TheHostRelaysAClientsVoiceToTheOthersAndNeverBack)
{
    HostTwo();
    const Bytes packet = VoicePacket(Id(a), EncodedTone(0.1));
    DeliverVoice(a, packet);
    const std::vector<Bytes> atB = VoiceReceived(b);
    ASSERT_EQ(atB.size(), 1u);
    // The relayed packet is the same byte for byte, header included, so b still reads a as the
    // speaker although the host sent it.
    EXPECT_EQ(atB[0], packet);
    EXPECT_TRUE(VoiceReceived(a).empty()) << "the speaker gets its voice not back";
    EXPECT_TRUE(Voice().IsTalking(Id(a)));
    EXPECT_FALSE(Voice().IsTalking(Id(b)));
}

TEST_F(VoiceChatPlay, AClientSendsItsVoiceToTheHostOnly)
{
    Online::Client* host = JoinPeerHost();
    Online::Client* other = SignIn("other");
    // The session is accepted so that voice sent straight to this client would arrive. Without
    // that, its empty channel at the end would prove nothing.
    other->Networking()->AcceptP2PSessionWithUser(LocalId());
    network->AddClient({.name = "other", .steamId = Id(other)});
    // The two entries are the host and the other client; the manager itself is not among them.
    ASSERT_EQ(Voice().GetTalkerStreams().size(), 2u);
    network->Talk(true);
    std::vector<Bytes> atHost;
    // Each poll empties the host's channel and overwrites atHost. The wait ends at the first poll
    // that finds voice, so that batch is the one kept.
    ASSERT_TRUE(Settle([&] {
        atHost = VoiceReceived(host);
        return !atHost.empty();
    }));
    network->Talk(false);
    const Bytes& packet = atHost[0];
    ASSERT_GE(packet.size(), VoiceChat::kHeaderBytes);
    EXPECT_EQ(TestSupport::NetworkPeer::Number(packet, 0, 4), VoiceChat::kTag);
    // The size field counts the voice alone, so the 16 header bytes are added to reach the
    // packet's length.
    EXPECT_EQ(TestSupport::NetworkPeer::Number(packet, 4, 4) + VoiceChat::kHeaderBytes, packet.size());
    EXPECT_EQ(TestSupport::NetworkPeer::Number(packet, 8, 8), LocalId());
    EXPECT_TRUE(Voice().IsTalking(LocalId()));
    EXPECT_TRUE(VoiceReceived(other).empty()) << "another client hears this one through the host";
}

TEST_F(VoiceChatPlay, PacketsThatMayNotBeTakenAreDroppedUnrelayed)
{
    Host();
    b = Seat("b");
    const Bytes voice = EncodedTone(0.1);
    struct Case {
        const char* what;
        // The packet of a sender with that id.
        std::function<Bytes(uint64_t)> packet;
        // A packet that is taken reaches b and marks its sender as talking; one that is dropped
        // does neither.
        bool taken;
        // A wrong tag is dropped without a word, while a false speaker or a size that does not fit
        // writes one warning.
        bool warned;
    };
    // In the 0xFFFFFFFF case, adding the 16 header bytes in 32 bits gives 15, which would pass for
    // a size that fits. The short packet has 8 bytes, half a header.
    const Case cases[] = {
        {"tag 701", [&](uint64_t id) { return VoicePacket(id, voice, 701); }, false, false},
        {"a spoofed speaker", [&](uint64_t) { return VoicePacket(Id(b), voice); }, false, true},
        {"a size one past the packet", [&](uint64_t id) { return VoicePacket(id, voice, VoiceChat::kTag, 1); },
         false, true},
        {"a size field of 0xFFFFFFFF (16 more wrap round in 32 bits)",
         [&](uint64_t id) { return VoicePacket(id, voice, VoiceChat::kTag, uint32_t(0xFFFFFFFFu - voice.size())); },
         false, true},
        {"shorter than its header", [](uint64_t) { return Bytes{0xBE, 0x02, 0, 0, 1, 0, 0, 0}; }, false, true},
        {"the sender's own voice", [&](uint64_t id) { return VoicePacket(id, voice); }, true, false},
    };
    int seat = 0;
    for (const Case& c : cases) {
        // Each case has a sender of its own: warnings come once per sender.
        Online::Client* sender = Seat("sender" + std::to_string(seat++));
        TestSupport::LogCapture log;
        DeliverVoice(sender, c.packet(Id(sender)));
        EXPECT_EQ(VoiceReceived(b).size(), c.taken ? 1u : 0u) << c.what;
        EXPECT_EQ(Voice().IsTalking(Id(sender)), c.taken) << c.what;
        // This matters for the spoofed packet, which names b: the speaker it claims must not be
        // shown as talking either.
        EXPECT_FALSE(Voice().IsTalking(Id(b))) << c.what;
        EXPECT_EQ(Count(log, "Warning: Voice: a packet from"), c.warned ? 1 : 0) << c.what;
        // The table and the lobby keep room for the next case's sender.
        network->RemoveClient(Id(sender));
        sender->Matchmaking()->LeaveLobby(network->GetLobbyId());
    }
}

TEST_F(VoiceChatPlay, AClientTakesVoiceOnlyFromItsHostAboutATalker)
{
    Online::Client* host = JoinPeerHost();
    Online::Client* talker = SignIn("talker");
    Online::Client* stranger = SignIn("stranger");
    network->AddClient({.name = "talker", .steamId = Id(talker)});
    // The manager accepts the talker's session so that the talker's direct packet does arrive and
    // is refused by the voice chat, not lost on the way.
    network->GetOnline()->Networking()->AcceptP2PSessionWithUser(Id(talker));
    const Bytes voice = EncodedTone(0.1);
    struct Case {
        const char* what;
        Online::Client* sender;
        Online::Client* speaker;
        bool taken;
    };
    // The case that is taken stands last. Run earlier, it could leave the talker still marked as
    // talking when the first case expects silence. The two refusals come from different senders,
    // as a sender is warned about once.
    const Case cases[] = {
        {"from another machine than the host", talker, talker, false},
        {"from the host about no talker", host, stranger, false},
        {"from the host about a talker", host, talker, true},
    };
    for (const Case& c : cases) {
        TestSupport::LogCapture log;
        // Sender and speaker differ in the host's cases, since a host passes on what others said.
        // The speaker must then be a known talker, which the stranger, never added to the table,
        // is not.
        DeliverVoice(c.sender, VoicePacket(Id(c.speaker), voice));
        EXPECT_EQ(Voice().IsTalking(Id(c.speaker)), c.taken) << c.what;
        EXPECT_EQ(Count(log, "Warning: Voice: a packet from"), c.taken ? 0 : 1) << c.what;
    }
}

TEST_F(VoiceChatPlay, TheControlKeyAndThePadsLeftStickButtonTalkInANetworkGame)
{
    ScriptedPad pad;
    platform::SetPadProvider(&pad);
    // Hands the key message straight to the game's input, as if its window had received it.
    const auto key = [](bool down) {
        platform::WindowMessage message;
        message.type = down ? platform::WindowMessageType::KeyDown : platform::WindowMessageType::KeyUp;
        message.key = platform::KEY_CONTROL;
        Tessaly::Input::Instance()->HandleMessage(Tessaly::Application::Instance()->GetWindow(), message);
    };
    const auto recording = [&] { return network->GetOnline()->User()->IsVoiceRecording(); };
    pad.Set({});
    Host();
    struct Step {
        const char* what;
        std::function<void()> act;
        bool recording;
    };
    // The steps build on each other: A is pressed while the stick button is held and must not end
    // the talk, and releasing the stick button must end it though A stays down.
    const Step steps[] = {
        {"Control down", [&] { key(true); }, true},
        {"Control up", [&] { key(false); }, false},
        {"the left-stick button down", [&] { pad.Set({.buttons = platform::PAD_LEFT_STICK}); }, true},
        {"another button too", [&] { pad.Set({.buttons = platform::PAD_LEFT_STICK | platform::PAD_A}); }, true},
        {"the left-stick button up", [&] { pad.Set({.buttons = platform::PAD_A}); }, false},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_TRUE(FramesUntil([&] { return recording() == step.recording; }, 0.005)) << step.what;
    }
    // Offline the keys do nothing.
    network->Disconnect();
    game->GameType = GAME_OFFLINE;
    key(true);
    // No change is expected, so there is nothing to wait for; a few frames give the held key time
    // to act if it were going to.
    for (int frame = 0; frame < 5; ++frame)
        Frame(0.005);
    EXPECT_FALSE(recording());
    key(false);
    // The provider points at the local pad, so it is cleared before the pad goes out of scope.
    platform::SetPadProvider(nullptr);
}

TEST_F(VoiceChatPlay, APlayerTalksFor250MillisecondsAfterHisLastVoice)
{
    HostTwo();
    struct Case {
        uint64_t afterMs;
        bool talking;
    };
    // The end of the window is exclusive: 249 ms after the voice the player still talks, at 250 ms
    // no longer.
    const Case cases[] = {{0, true}, {200, true}, {249, true}, {250, false}, {300, false}};
    for (const Case& c : cases) {
        // Fresh voice starts the window again for each case, so the delays do not add up: the
        // third case measures 249 ms, not 449.
        DeliverVoice(a, VoicePacket(Id(a), EncodedTone(0.02)));
        // The test's clock counts microseconds, hence the factor of 1000.
        g_now += c.afterMs * 1000;
        EXPECT_EQ(Voice().IsTalking(Id(a)), c.talking) << c.afterMs << " ms";
    }
}

TEST_F(VoiceChatPlay, AStreamThatFailedToOpenIsTriedAgainWithTheNextPacket)
{
    HostTwo();
    std::vector<int32_t> taken = TakeAllSources();
    ASSERT_FALSE(taken.empty());
    TestSupport::LogCapture log;
    DeliverVoice(a, VoicePacket(Id(a), EncodedTone(0.1)));
    // Talking depends on the voice having come, not on its being heard, so it holds even with no
    // stream to play it.
    EXPECT_TRUE(Voice().IsTalking(Id(a)));
    // Stream numbers start at 1, and 0 marks a talker who has no stream.
    EXPECT_EQ(Voice().GetTalkerStreams().at(Id(a)), 0) << "no source was free";
    EXPECT_EQ(Count(log, "Voice: playing "), 0);
    Device().ClosePcmStream(taken.back());
    // The closed voice leaves the list, because the talker's stream may now use that source and
    // the loop at the end must not close it.
    taken.pop_back();
    DeliverVoice(a, VoicePacket(Id(a), EncodedTone(0.1)));
    EXPECT_EQ(Voice().GetTalkerStreams().at(Id(a)), 1);
    EXPECT_EQ(Count(log, "Voice: playing "), 1);
    for (int32_t voice : taken)
        Device().ClosePcmStream(voice);
}

TEST_F(VoiceChatPlay, VoiceBeyondTwoQueuedSecondsIsDroppedWithOneWarningPerTalker)
{
    HostTwo();
    TestSupport::LogCapture log;
    // 12 packets of 0.3 s arrive while nothing plays: the 7th passes 2 s however long each takes.
    const HeldMix held;
    ASSERT_TRUE(held.Held()) << "the output device pauses";
    const Bytes voice = EncodedTone(0.3);
    // At 0.3 s each, six packets queue 1.8 s and the seventh would make 2.1 s. Packets 7 to 12 are
    // thus over the limit, yet each talker gets one warning, and neither talker's warning uses up
    // the other's.
    for (int packet = 0; packet < 12; ++packet) {
        DeliverVoice(a, VoicePacket(Id(a), voice));
        DeliverVoice(b, VoicePacket(Id(b), voice));
    }
    EXPECT_EQ(Count(log, "Warning: Voice: more than 2 s of voice from " + Hex(Id(a))), 1);
    EXPECT_EQ(Count(log, "Warning: Voice: more than 2 s of voice from " + Hex(Id(b))), 1);
}

TEST_F(VoiceChatPlay, APacketAboveTheLocalBufferIsReadWhole)
{
    HostTwo();
    const Bytes voice = EncodedTone(0.4);
    // Guards the test's own premise: if the encoder made this tone small enough for the local
    // buffer, the path for larger packets would not run.
    ASSERT_GT(voice.size() + VoiceChat::kHeaderBytes, VoiceChat::kLocalBuffer);
    const Bytes packet = VoicePacket(Id(a), voice);
    DeliverVoice(a, packet);
    const std::vector<Bytes> atB = VoiceReceived(b);
    ASSERT_EQ(atB.size(), 1u);
    EXPECT_EQ(atB[0], packet);
    EXPECT_NE(Voice().GetTalkerStreams().at(Id(a)), 0) << "and played";
}

TEST_F(VoiceChatPlay, StopClosesEveryStreamAndForgetsTheTalkers)
{
    HostTwo();
    // Counted before any voice arrives, so the later counts show what the talkers' streams took
    // and gave back.
    const std::size_t free = FreeSources();
    DeliverVoice(a, VoicePacket(Id(a), EncodedTone(0.1)));
    DeliverVoice(b, VoicePacket(Id(b), EncodedTone(0.1)));
    // Streams are numbered in the order in which the talkers are first heard: a gets 1, b gets 2.
    EXPECT_EQ(Voice().GetTalkerStreams(), (std::map<uint64_t, int32_t>{{Id(a), 1}, {Id(b), 2}}));
    EXPECT_EQ(Voice().GetOpenStreamCount(), 2u);
    // Each open stream holds one source of the pool.
    EXPECT_EQ(FreeSources(), free - 2);
    network->Disconnect();
    EXPECT_FALSE(Voice().IsStarted());
    EXPECT_TRUE(Voice().GetTalkerStreams().empty());
    EXPECT_EQ(Voice().GetOpenStreamCount(), 0u);
    EXPECT_EQ(FreeSources(), free);
}

} // namespace

namespace {

// The game run with "-nosound": its sound manager is the silent base, which plays no voice.
class VoiceChatWithoutSound : public VoiceChatPlay {
protected:
    const char* CommandLine() const override { return "-nosound"; }
};

} // namespace

TEST_F(VoiceChatWithoutSound, ReceivedVoiceIsPlayedOnTheVoiceChatsOwnOutput)
{
    ASSERT_EQ(Tessaly::SoundManagerPA::Running(), nullptr) << "no sound layer under -nosound";
    HostTwo();
    // A failed ASSERT inside HostTwo returns only from that helper, so the test stops here itself
    // before it uses clients that may be null.
    ASSERT_FALSE(HasFatalFailure());
    TestSupport::LogCapture log;
    DeliverVoice(a, VoicePacket(Id(a), EncodedTone(0.2)));
    EXPECT_EQ(Voice().GetTalkerStreams().at(Id(a)), 1) << "the talker plays on a stream";
    EXPECT_EQ(Voice().GetOpenStreamCount(), 1u);
    EXPECT_TRUE(log.Has("Voice: playing on an output of its own"));
    // Stop is called directly, with the session still up, and must close the stream on the voice
    // chat's own output as well.
    Voice().Stop();
    EXPECT_EQ(Voice().GetOpenStreamCount(), 0u);
}
