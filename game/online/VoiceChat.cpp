/*
 * Carries compressed voice between peers and turns what arrives into sound. Update first drains a
 * bounded number of packets: each is checked for its tag, size and speaker, relayed when this
 * machine hosts, then decompressed into the shared pcm_ buffer and queued on the speaker's stream.
 * After that it captures local voice and sends it with the same header. Start must come before
 * AddTalker, since talkers are refused until then, and the talker table decides both who is sent
 * voice and who is played. Streams open when a talker's first decoded voice arrives, and Stop
 * clears all of this state.
 */
#include "game/online/VoiceChat.h"

#include "engine/audio/SoundManager.h"
#include "engine/audio/VoiceOutput.h"
#include "engine/audio/VoiceStream.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/app/Timer.h"
#include "game/online/NetworkManager.h"
#include "platform/online/Client.h"

#include <algorithm>
#include <cstring>

namespace {

// Builds the value byte by byte, lowest first, so neither the machine's byte order nor the
// packet's alignment matters. The bytes 02 01 give 0x0102. The size may be 8 at most, the width of
// the result.
uint64_t ReadLittle(const uint8_t* data, uint32_t size)
{
    uint64_t value = 0;
    for (uint32_t i = 0; i < size; ++i)
        value |= uint64_t(data[i]) << (8 * i);
    return value;
}

void WriteLittle(uint8_t* data, uint64_t value, uint32_t size)
{
    for (uint32_t i = 0; i < size; ++i)
        data[i] = uint8_t(value >> (8 * i));
}

} // namespace

VoiceChat::VoiceChat(NetworkManager& network) : network_(network) {}

VoiceChat::~VoiceChat()
{
    // Streams may have been opened on output_, so they are closed before it; Stop keeps the same
    // order.
    streams_.clear();
    output_.reset();
}

uint64_t VoiceChat::Now()
{
    return uint64_t(Tessaly::Timer::TickCount());
}

void VoiceChat::Start(uint64_t localId)
{
    localId_ = localId;
    started_ = true;
}

void VoiceChat::AddTalker(uint64_t steamId)
{
    // try_emplace leaves an existing entry alone, so adding a talker twice keeps his stream and
    // last voice time.
    if (started_ && steamId != localId_ && steamId != 0)
        talkers_.try_emplace(steamId);
}

void VoiceChat::Stop()
{
    if (!started_)
        return;
    streams_.clear();
    output_.reset();
    outputTried_ = false;
    talkers_.clear();
    // Forgetting the warned senders lets the next session warn about them afresh.
    warned_.clear();
    if (Online::Client* online = network_.GetOnline(); online && online->User()) {
        online->User()->StopVoiceRecording();
        online->User()->ReleaseVoiceDecoders();
    }
    started_ = false;
}

bool VoiceChat::IsTalking(uint64_t steamId) const
{
    uint64_t last = 0;
    if (steamId == localId_) {
        last = lastLocalVoice_;
    } else {
        const auto found = talkers_.find(steamId);
        if (found == talkers_.end())
            return false;
        last = found->second.lastVoice;
    }
    // Zero means no voice yet. With the last voice at 1000 ms, the player counts as talking up to
    // 1249 and no longer at 1250.
    return last != 0 && Now() < last + kTalkingMs;
}

std::map<uint64_t, int32_t> VoiceChat::GetTalkerStreams() const
{
    std::map<uint64_t, int32_t> streams;
    for (const auto& [id, talker] : talkers_)
        streams[id] = talker.stream;
    return streams;
}

std::size_t VoiceChat::GetOpenStreamCount() const
{
    return std::size_t(std::count_if(streams_.begin(), streams_.end(), [](const auto& s) { return s != nullptr; }));
}

void VoiceChat::Update()
{
    Online::Client* online = network_.GetOnline();
    Online::Networking* networking = online ? online->Networking() : nullptr;
    if (!networking)
        return;
    uint8_t local[kLocalBuffer];
    std::vector<uint8_t> heap;
    uint32_t size = 0;
    for (int n = 0; n < kPacketsPerUpdate && networking->IsP2PPacketAvailable(&size, kChannel); ++n) {
        uint8_t* buffer = local;
        if (size > kLocalBuffer) {
            heap.resize(size);
            buffer = heap.data();
        }
        uint64_t sender = 0;
        uint32_t read = 0;
        // The size passed is the capacity of the buffer chosen above: 1024 for the local one, or
        // the packet's own size when that is larger.
        if (!networking->ReadP2PPacket(buffer, std::max(size, kLocalBuffer), &read, &sender, kChannel))
            break;
        OnVoicePacket(sender, buffer, read);
        heap = {};
    }
    // Packets are drained even when not started, so they do not pile up in the queue; with no
    // talkers, none of them is played.
    if (started_)
        Capture();
}

void VoiceChat::Capture()
{
    // Update has already found the online client non-null before calling this.
    Online::User* user = network_.GetOnline()->User();
    if (!user)
        return;
    uint32_t available = 0;
    if (user->GetAvailableVoice(&available) != Online::VoiceResult::OK || available == 0)
        return;
    uint8_t packet[kHeaderBytes + kLocalBuffer];
    uint32_t bytes = 0;
    // The voice is written behind the space for the header, which can be filled in afterwards,
    // once the compressed size is known, without moving the data.
    if (user->GetVoice(packet + kHeaderBytes, kLocalBuffer, &bytes) != Online::VoiceResult::OK || bytes == 0)
        return;
    WriteLittle(packet, kTag, 4);
    WriteLittle(packet + 4, bytes, 4);
    WriteLittle(packet + 8, localId_, 8);
    // Excluding id 0 excludes nobody, because AddTalker refuses that id.
    SendVoice(packet, bytes + kHeaderBytes, 0);
    lastLocalVoice_ = Now();
}

void VoiceChat::SendVoice(const uint8_t* packet, uint32_t length, uint64_t exceptId)
{
    Online::Networking* networking = network_.GetOnline() ? network_.GetOnline()->Networking() : nullptr;
    if (!networking)
        return;
    const bool host = network_.IsHost();
    const uint64_t hostId = network_.GetHostSteamID();
    // A client reaches the host through this table too, so it sends nothing until the host has
    // been added as a talker.
    for (const auto& [id, talker] : talkers_)
        if ((host || id == hostId) && id != exceptId && id != localId_)
            networking->SendP2PPacket(id, packet, length, 2, kChannel);
}

void VoiceChat::DropFrom(uint64_t sender, const char* why)
{
    if (warned_.insert(sender).second)
        TESSALY_LOG_PLAIN_WARNING("Voice: a packet from %llx dropped: %s", static_cast<unsigned long long>(sender),
                                  why);
}

uint64_t VoiceChat::CheckedSpeaker(uint64_t sender, const uint8_t* packet, uint32_t length)
{
    // The length test comes first so that the header can be read at all. The sum is taken in 64
    // bits because a size field near 2^32 would wrap in 32 and pass. A packet of 100 bytes may
    // claim at most 84 bytes of voice.
    if (length < kHeaderBytes || uint64_t(kHeaderBytes) + ReadLittle(packet + 4, 4) > length) {
        DropFrom(sender, "its size runs past the packet");
        return 0;
    }
    const uint64_t speaker = ReadLittle(packet + 8, 8);
    if (network_.IsHost()) {
        // Clients may speak just for themselves; otherwise the host would relay voice under
        // another player's id.
        if (speaker != sender) {
            DropFrom(sender, "it names another speaker");
            return 0;
        }
        return speaker;
    }
    if (sender != network_.GetHostSteamID() || !talkers_.contains(speaker)) {
        DropFrom(sender, "it does not come from the host or names no talker");
        return 0;
    }
    return speaker;
}

void VoiceChat::OnVoicePacket(uint64_t sender, const uint8_t* packet, uint32_t length)
{
    // Data without the voice tag is ignored silently, unlike a malformed voice packet, which earns
    // its sender a warning.
    if (length < 4 || ReadLittle(packet, 4) != kTag)
        return;
    const uint64_t speaker = CheckedSpeaker(sender, packet, length);
    if (speaker == 0)
        return;
    const uint32_t size = uint32_t(ReadLittle(packet + 4, 4));
    // Relaying comes before the local lookup and decoding, so the others hear the speaker even if
    // this machine cannot play him. The length is taken from the size field, which leaves out any
    // bytes trailing the voice.
    if (network_.IsHost())
        SendVoice(packet, kHeaderBytes + size, speaker);
    const auto found = talkers_.find(speaker);
    if (found == talkers_.end())
        return;
    // Set before decoding, so the player shows as talking even when no sound can be played.
    found->second.lastVoice = Now();
    Online::User* user = network_.GetOnline()->User();
    uint32_t written = 0;
    if (user &&
        user->DecompressVoice(speaker, packet + kHeaderBytes, size, pcm_.data(), kPcmBytes, &written, kPlaybackRate) ==
            Online::VoiceResult::OK &&
        written > 0)
        Play(speaker, found->second, written);
}

int32_t VoiceChat::OpenStream()
{
    Tessaly::SoundManager* sound = Tessaly::SoundManager::Instance();
    std::unique_ptr<Tessaly::VoiceStream> stream;
    if (sound && sound->HasVoiceOutput())
        stream = sound->OpenVoiceStream(kPlaybackRate);
    else if (Tessaly::VoiceOutput* output = OwnOutput())
        stream = output->OpenVoiceStream(kPlaybackRate);
    // On 0 the talker stays without a stream, and Play tries again with his next decoded packet.
    if (!stream)
        return 0;
    for (std::size_t slot = 0; slot < streams_.size(); ++slot)
        if (!streams_[slot]) {
            streams_[slot] = std::move(stream);
            // Numbers are one above the slot, so the first stream is 1 and 0 can mean none. Play
            // subtracts the one again.
            return int32_t(slot + 1);
        }
    streams_.push_back(std::move(stream));
    return int32_t(streams_.size());
}

Tessaly::VoiceOutput* VoiceChat::OwnOutput()
{
    // The flag is set whether or not a device opens, so a missing one is not tried again for each
    // packet; Stop clears it.
    if (!outputTried_) {
        outputTried_ = true;
        output_ = std::make_unique<Tessaly::VoiceOutput>();
        TESSALY_LOG_INFO("Voice: %s", output_->IsOpen() ? "playing on an output of its own" : "no output device");
    }
    return output_ && output_->IsOpen() ? output_.get() : nullptr;
}

void VoiceChat::Play(uint64_t speaker, Talker& talker, uint32_t bytes)
{
    if (talker.stream == 0) {
        talker.stream = OpenStream();
        if (talker.stream == 0)
            return;
        const char* name = network_.GetOnline()->Friends() ? network_.GetOnline()->Friends()->GetFriendPersonaName(speaker) : "";
        TESSALY_LOG_INFO("Voice: playing %s", *name ? Online::EscapedForLog(name).c_str() : "unknown");
    }
    if (talker.stream < 0 || std::size_t(talker.stream) > streams_.size() || !streams_[std::size_t(talker.stream - 1)])
        return;
    // The buffer holds 16-bit samples, hence half the byte count: a full 22050 bytes are 11025
    // samples, one second at the playback rate. A refused queue is logged once per talker entry,
    // not for each packet.
    if (!streams_[std::size_t(talker.stream - 1)]->Queue(pcm_.data(), bytes / 2) && !talker.warnedFull) {
        talker.warnedFull = true;
        TESSALY_LOG_PLAIN_WARNING("Voice: more than 2 s of voice from %llx waits, the rest is dropped",
                                  static_cast<unsigned long long>(speaker));
    }
}
