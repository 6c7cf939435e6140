/*
 * Runs the client's end of one service connection: the sign-in, the frame traffic after it, and
 * the queue of callbacks it leads to. Init drives SignInStep in a loop until a welcome, a refusal
 * or the deadline, then Pump takes over, passing each received frame to Handle. Handle updates the
 * copies that the accessors read and queues records in pending_, which RunCallbacks alone runs.
 * Sending goes through out_, where unsent bytes wait for the next Post, Pump or Flush. Lose ends a
 * connection but keeps the client signed in; Shutdown resets it, and must come before another Init
 * can connect.
 */
#include "platform/online/Client.h"

#include "platform/online/FaultLog.h"
#include "platform/online/OnlineLog.h"
#include "platform/Clock.h"
#include "platform/online/LoopbackSocket.h"
#include "platform/online/Voice.h"

namespace Online {

namespace {

// Counts within kSignInMs, not on top of it: a connect that takes 1500 ms leaves 3500 ms for the
// handshake.
constexpr int kConnectMs = 2000;
// The whole sign-in, connection and handshake: a little longer than the service waits for a hello
// (it drops the connection then), so that a busy machine whose service answers late still signs in.
constexpr int kSignInMs = 5000;

} // namespace

// Defined here, like the destructor, because the header only declares Voice and unique_ptr needs
// the complete type to create and delete it.
Client::Client() : voice_(std::make_unique<Voice>()) {}

Client::~Client()
{
    Shutdown();
}

// Returns SignedIn at once while signedIn_ is set, which includes the time after Lose, since only
// Shutdown clears that flag. Every failure after the connect ends in Shutdown, so a later Init
// starts from an empty state.
Client::InitResult Client::Init(const std::string& host, uint16_t port, const std::string& account,
                                const Identity& identity, KnownServices& services, std::string& reason)
{
    if (signedIn_)
        return InitResult::SignedIn;
    const uint32_t start = platform::MillisecondTicks();
    fd_ = ConnectTo(host, port, kConnectMs, reason);
    if (fd_ < 0)
        return InitResult::NoService;
    channel_ = std::make_unique<SecureChannel>();
    // The refusal starts with a default text, so that a timeout or a closed connection still gives
    // a reason. turnedDown starts empty, and its being filled is what later tells this client's
    // own objection from the service's.
    SignInState state{identity, services, host + ":" + std::to_string(port),
                      {channel_->PublicKey(), {}, {}, account, identity.PublicKey()}, "it sent no welcome", {}};
    // The hello goes out as a plain frame, since no keys exist yet; it carries the public key the
    // service needs for the exchange.
    WireWriter hello;
    hello.Text(kProtocolTag);
    hello.Text(channel_->PublicKey());
    hello.AppendFrame(Message::Hello, out_.Tail());
    bool open = true;
    Message type{};
    std::string payload;
    while (out_.Send(fd_)) {
        const SecureChannel::Next next = SecureChannel::Take(channel_.get(), frames_, type, payload);
        if (next == SecureChannel::Next::BadLength || next == SecureChannel::Next::BadSeal)
            break;
        if (next == SecureChannel::Next::Frame) {
            // On success this returns without reading further, so frames that arrived behind the
            // welcome stay in frames_ for the first Pump.
            if (!SignInStep(type, payload, state))
                break;
            if (signedIn_)
                return InitResult::SignedIn;
            continue;
        }
        // Unsigned subtraction gives the right elapsed time even when the tick counter wraps past
        // zero between the two readings.
        const int left = kSignInMs - static_cast<int>(platform::MillisecondTicks() - start);
        if (!open || left <= 0 || !WaitReady(fd_, false, left))
            break;
        std::string arrived;
        // A close is acted on only once Take finds no whole frame, so a refusal sent just before
        // the service hung up is still read.
        open = ReceiveSome(fd_, arrived, kReadBudget);
        frames_.Append(arrived.data(), arrived.size());
    }
    if (state.turnedDown.empty())
        reason = "the service at " + state.address + " did not accept the sign-in of " + account + ": " + state.refusal;
    else
        reason = "this program did not sign in to the service at " + state.address + ": " + state.turnedDown;
    Shutdown();
    // Only text from a Refused frame can ask for a retry, and the match is case-sensitive; a
    // timeout or a failed key check gives Refused.
    const bool tryLater = state.refused && state.refusal.find("try again") != std::string::npos;
    return tryLater ? InitResult::TryLater : InitResult::Refused;
}

// Accepts one ServiceHello, then a Welcome. A second hello, arriving when the channel has started,
// falls through to the welcome check and ends the sign-in, so the keys cannot be exchanged again
// midway.
bool Client::SignInStep(Message type, const std::string& payload, SignInState& state)
{
    WireReader reader(payload.data(), payload.size());
    if (type == Message::ServiceHello && !channel_->Started())
        return AnswerServiceHello(reader, state);
    if (type == Message::Refused) {
        // Whoever answers at the address may send it before the exchange: a peer's text.
        state.refusal = "\"" + CutForLog(reader.Text(kMaxFrame)) + "\"";
        state.refused = true;
        return false;
    }
    // A welcome counts only sealed: from the service that opened this connection's exchange.
    id_ = reader.U64();
    personaName_ = reader.Text(kMaxFrame);
    if (type != Message::Welcome || !channel_->Started() || !reader.Done())
        return false;
    signedIn_ = loggedOn_ = true;
    return true;
}

// Each step depends on the one before: the signature covers the transcript filled from the hello,
// Accept may record the key, and Start needs the service's exchange key. The proof is only queued
// here; Init's loop sends it on its next pass.
bool Client::AnswerServiceHello(WireReader& reader, SignInState& state)
{
    HandshakeTranscript& transcript = state.transcript;
    transcript.serviceKey = reader.Text(Identity::kKeyBytes);
    transcript.serviceExchangeKey = reader.Text(SecureChannel::kKeyBytes);
    const std::string signature = reader.Text(Identity::kSignatureBytes);
    if (!reader.Done())
        return false;
    // The service proves it holds its key before that key is compared with, or recorded as, the
    // one of its address.
    if (!Identity::Verify(transcript.serviceKey, transcript.ServiceSigned(), signature)) {
        state.turnedDown = "its key's signature of the handshake does not match";
        return false;
    }
    if (!state.services.Accept(state.address, transcript.serviceKey, state.turnedDown))
        return false;
    if (!channel_->Start(SecureChannel::Side::Client, transcript.serviceExchangeKey)) {
        state.turnedDown = "its exchange key is not a usable key";
        return false;
    }
    WireWriter proof;
    proof.Text(transcript.account);
    proof.Text(transcript.identityKey);
    // The client's signature takes in the service's signature too, which ties the proof to this
    // particular handshake.
    proof.Text(state.identity.Sign(transcript.ClientSigned(signature)));
    SecureChannel::Append(channel_.get(), Message::Proof, proof, out_.Tail());
    return true;
}

// Drops everything tied to the connection, including callbacks raised but not yet run. The
// registry, the voice object and nextCall_ are kept, so registrations survive into a later sign-in
// and call numbers are not reused.
void Client::Shutdown()
{
    CloseSocket(fd_);
    fd_ = -1;
    out_.Clear();
    frames_ = FrameSplitter();
    channel_.reset();
    signedIn_ = loggedOn_ = false;
    users_.clear();
    sessions_.clear();
    requested_.clear();
    held_.clear();
    for (auto& channel : readable_)
        channel.clear();
    queued_.clear();
    faults_.Clear();
    lobbies_.clear();
    listed_.clear();
    pending_.clear();
    stats_.clear();
    boards_.clear();
    boardSearches_.clear();
}

void Client::RunCallbacks()
{
    Pump();
    faults_.Summarise();
    // The queue is swapped out first because a callback may raise more records, for example when
    // its Post loses the connection. Those go into the emptied pending_ and run on the next call,
    // and the loop's iterators stay valid.
    std::deque<std::function<void()>> due;
    due.swap(pending_);
    for (auto& run : due)
        run();
}

// With a timeout of 0 it makes one attempt to send and returns. Whatever remains stays in out_ for
// later calls.
void Client::Flush(int timeoutMs)
{
    const uint32_t start = platform::MillisecondTicks();
    while (Connected() && !out_.Empty()) {
        if (!out_.Send(fd_)) {
            Lose("the connection broke while sending");
            return;
        }
        const int left = timeoutMs - static_cast<int>(platform::MillisecondTicks() - start);
        if (out_.Empty() || left <= 0 || !WaitReady(fd_, true, left))
            return;
    }
}

// Does nothing without a connection, yet RunCallbacks still runs what is pending, which is how the
// session failures raised by Lose reach the game.
void Client::Pump()
{
    if (!Connected())
        return;
    if (!out_.Send(fd_)) {
        Lose("the connection broke while sending");
        return;
    }
    // What was read and not yet handled stays below the budget, so memory is bounded while the
    // frames handled per call are.
    bool open = true;
    if (frames_.Buffered() < kReadBudget) {
        std::string arrived;
        open = ReceiveSome(fd_, arrived, kReadBudget);
        frames_.Append(arrived.data(), arrived.size());
    }
    Message type{};
    std::string payload;
    // A closed connection's last frames are all handled before it is lost.
    for (std::size_t handled = 0; !open || handled < kMaxFramesPerPump; ++handled) {
        // When the frame limit ends the loop, the remaining frames wait in frames_ for the next
        // call.
        const SecureChannel::Next next = SecureChannel::Take(channel_.get(), frames_, type, payload);
        if (next == SecureChannel::Next::None)
            break;
        if (next != SecureChannel::Next::Frame) {
            Lose(next == SecureChannel::Next::BadLength
                     ? "the service sent a frame of a bad length"
                     : "a sealed frame from the service does not open (forged, changed, replayed or out of order)");
            return;
        }
        Handle(type, payload);
        // Handle may itself have lost the connection; going on would handle frames of a dead
        // connection.
        if (!Connected())
            return;
    }
    if (!open)
        Lose("the service closed the connection");
}

void Client::Handle(Message type, const std::string& payload)
{
    WireReader reader(payload.data(), payload.size());
    switch (type) {
    case Message::UserOnline: {
        const uint64_t id = reader.U64();
        KnownUser user;
        user.name = reader.Text(kMaxFrame);
        user.isFriend = reader.U8() != 0;
        if (!reader.Failed())
            users_[id] = user;
        break;
    }
    case Message::UserOffline: {
        const uint64_t id = reader.U64();
        // Runs before the erase, so the user's entry still exists while the peer's session is
        // being ended.
        HandlePeerGone(id);
        users_.erase(id);
        break;
    }
    case Message::PeerData:
        HandlePeerData(reader);
        break;
    case Message::PeerFailed:
        HandlePeerGone(reader.U64());
        break;
    case Message::LobbyCreated: {
        // The leading number is read only to step past it: the outcome is raised as a callback,
        // not given as the answer to a call.
        reader.U64();
        LobbyCreated created;
        created.result = reader.U8();
        created.lobby = reader.U64();
        Raise(created);
        break;
    }
    case Message::LobbyEntered: {
        reader.U64();
        LobbyEnter entered;
        entered.lobby = reader.U64();
        entered.response = reader.U32();
        Raise(entered);
        break;
    }
    case Message::LobbyState:
        HandleLobbyState(reader, nullptr);
        break;
    case Message::LobbyDataRefused: {
        const uint64_t lobby = reader.U64();
        const std::string key = reader.Text(kMaxLobbyKey);
        if (!reader.Failed())
            LogWarning("Online: the service refused the data \"%s\" of lobby %llu (too much data)",
                                      key.c_str(), static_cast<unsigned long long>(lobby));
        break;
    }
    case Message::LobbyList: {
        const ApiCall call = reader.U64();
        const uint32_t count = reader.U32();
        listed_.clear();
        // Stopping at the first failed read keeps a huge count in a short message from looping on.
        // Each listed lobby also lands in lobbies_, so its data can be read without joining it.
        for (uint32_t i = 0; i < count && !reader.Failed(); ++i) {
            uint64_t id = 0;
            HandleLobbyState(reader, &id);
            listed_.push_back(id);
        }
        Answer(call, LobbyMatchList{count});
        break;
    }
    case Message::Stats:
    case Message::StatsStored:
    case Message::LeaderboardFound:
        HandleStats(type, reader);
        break;
    default:
        // An unknown type is marked as a failed read, so it ends the connection through the same
        // check as a truncated message.
        reader.Fail();
        break;
    }
    if (reader.Failed())
        Lose("the service sent a message this client cannot read");
}

// Tries to send at once. A failure here only queues the session failures, so no callback runs
// inside the caller's own call.
void Client::Post(Message type, const WireWriter& message)
{
    if (!Connected())
        return;
    SecureChannel::Append(channel_.get(), type, message, out_.Tail());
    if (!out_.Send(fd_))
        Lose("the connection broke while sending");
}

// Leaves signedIn_, pending_ and readable_ alone: the accessors keep returning their interfaces,
// and records already raised are still delivered.
void Client::Lose(const char* why)
{
    LogError("Online: lost the connection to the online service: %s", why);
    CloseSocket(fd_);
    fd_ = -1;
    loggedOn_ = false;
    for (uint64_t remote : sessions_)
        Raise(P2PSessionConnectFail{remote, 3});
    sessions_.clear();
    requested_.clear();
    held_.clear();
    lobbies_.clear();
    listed_.clear();
}

uint64_t User::GetSteamID() const
{
    return client_.id_;
}

bool User::BLoggedOn() const
{
    return client_.loggedOn_;
}

// The voice calls go straight to the object made with the client, so they do not depend on the
// connection.
void User::StartVoiceRecording()
{
    client_.voice_->StartRecording();
}

void User::StopVoiceRecording()
{
    client_.voice_->StopRecording();
}

bool User::IsVoiceRecording() const
{
    return client_.voice_->IsRecording();
}

VoiceResult User::GetAvailableVoice(uint32_t* compressedBytes)
{
    return client_.voice_->GetAvailable(compressedBytes);
}

VoiceResult User::GetVoice(void* destination, uint32_t size, uint32_t* written)
{
    return client_.voice_->Get(destination, size, written);
}

VoiceResult User::DecompressVoice(uint64_t talker, const void* compressed, uint32_t size, void* destination,
                                  uint32_t destinationSize, uint32_t* written, uint32_t sampleRate)
{
    return client_.voice_->Decompress(talker, compressed, size, destination, destinationSize, written, sampleRate);
}

void User::ReleaseVoiceDecoders()
{
    client_.voice_->ReleaseDecoders();
}

const char* Friends::GetPersonaName() const
{
    return client_.personaName_.c_str();
}

// The pointer refers to the stored name. It stops being valid when that user goes offline or is
// announced again, or on Shutdown, so copy the text to keep it.
const char* Friends::GetFriendPersonaName(uint64_t user) const
{
    if (user == client_.id_)
        return client_.personaName_.c_str();
    auto found = client_.users_.find(user);
    return found == client_.users_.end() ? "" : found->second.name.c_str();
}

bool Friends::HasFriend(uint64_t user, int flags) const
{
    auto found = client_.users_.find(user);
    // Tests one bit: flags of 4 or 6 include immediate friends, while 3 does not and gives false
    // for everyone.
    return (flags & kImmediate) != 0 && found != client_.users_.end() && found->second.isFriend;
}

} // namespace Online
