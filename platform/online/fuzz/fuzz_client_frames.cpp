// Sends arbitrary bytes to a client as its service's stream after a proper sign-in: a stand-in
// service on a thread answers the client's hello with its own and, once the proof comes, a welcome
// followed by the bytes, read as frames and each sealed (SealedStream.h), then closes. The client
// runs its callbacks until it has lost the connection; the bytes may be any frames, well formed or
// not.
#include "platform/online/Client.h"
#include "platform/online/Handshake.h"
#include "platform/online/Identity.h"
#include "platform/online/LoopbackSocket.h"
#include "platform/online/SecureChannel.h"
#include "platform/online/Wire.h"
#include "platform/online/fuzz/SealedStream.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <thread>

namespace {

// Reads one frame (opened through channel once it has started), waiting at most a few seconds;
// false when none came.
bool ReadFrame(int fd, Online::SecureChannel& channel, Online::FrameSplitter& frames, Online::Message& type,
               std::string& payload)
{
    for (int turn = 0; turn < 5000; ++turn) {
        const Online::SecureChannel::Next next = Online::SecureChannel::Take(&channel, frames, type, payload);
        if (next == Online::SecureChannel::Next::Frame)
            return true;
        if (next != Online::SecureChannel::Next::None)
            return false;
        Online::WaitReady(fd, false, 1);
        std::string arrived;
        if (!Online::ReceiveSome(fd, arrived))
            return false;
        frames.Append(arrived.data(), arrived.size());
    }
    return false;
}

void SendAll(int fd, const std::string& bytes)
{
    std::size_t at = 0;
    for (int turn = 0; at < bytes.size() && turn < 60000; ++turn) {
        const ssize_t sent = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (sent > 0)
            at += std::size_t(sent);
        else
            Online::WaitReady(fd, true, 1);
    }
}

// The stand-in service's side of one connection.
void Serve(int listenFd, const std::string& stream)
{
    int fd = -1;
    for (int turn = 0; fd < 0 && turn < 5000; ++turn) {
        Online::WaitReady(listenFd, false, 1);
        fd = Online::AcceptConnection(listenFd);
    }
    if (fd < 0)
        return;
    static const Online::Identity serviceKey = Online::Identity::Generate();
    Online::SecureChannel channel;
    Online::FrameSplitter frames;
    Online::Message type{};
    std::string payload;
    if (ReadFrame(fd, channel, frames, type, payload) && type == Online::Message::Hello) {
        Online::WireReader hello(payload.data(), payload.size());
        hello.Text();
        Online::HandshakeTranscript transcript{hello.Text(), serviceKey.PublicKey(), channel.PublicKey(), {}, {}};
        std::string out;
        Online::WireWriter answer;
        answer.Text(serviceKey.PublicKey());
        answer.Text(channel.PublicKey());
        answer.Text(serviceKey.Sign(transcript.ServiceSigned()));
        answer.AppendFrame(Online::Message::ServiceHello, out);
        SendAll(fd, out);
        if (channel.Start(Online::SecureChannel::Side::Service, transcript.clientExchangeKey) &&
            ReadFrame(fd, channel, frames, type, payload) && type == Online::Message::Proof) {
            out.clear();
            Online::WireWriter welcome;
            welcome.U64(0x0110000100000001ull);
            welcome.Text("fuzz");
            Online::SecureChannel::Append(&channel, Online::Message::Welcome, welcome, out);
            SendAll(fd, out + OnlineFuzz::SealFrames(channel, stream));
        }
    }
    Online::CloseSocket(fd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static int listenFd = [] {
        std::string error;
        const int fd = Online::ListenLoopback(0, error);
        if (fd < 0)
            std::abort();
        return fd;
    }();
    const std::string stream(reinterpret_cast<const char*>(data), size);
    std::thread service(Serve, listenFd, stream);
    {
        Online::Client client;
        std::string reason;
        if (client.Init("127.0.0.1", Online::LocalPort(listenFd), "fuzz", reason) == Online::Client::InitResult::SignedIn) {
            if (Online::Matchmaking* matchmaking = client.Matchmaking())
                matchmaking->RequestLobbyList();
            for (int turn = 0; turn < 60000 && client.User() && client.User()->BLoggedOn(); ++turn) {
                client.RunCallbacks();
                if (Online::Matchmaking* matchmaking = client.Matchmaking()) {
                    const uint64_t lobby = matchmaking->GetLobbyByIndex(0);
                    matchmaking->GetLobbyData(lobby, "map");
                    matchmaking->GetNumLobbyMembers(lobby);
                }
                if (Online::UserStats* stats = client.UserStats()) {
                    int32_t value = 0;
                    stats->GetStat("Kills", &value);
                }
            }
        }
    }
    service.join();
    return 0;
}
