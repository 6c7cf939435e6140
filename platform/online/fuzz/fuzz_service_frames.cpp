// Sends arbitrary bytes to the online service as one client's stream: the first byte's lowest bit
// says whether the connection signs in first (with a key of this program's; the rest is then read as
// frames and each sealed, SealedStream.h), or the rest goes as it is (the plain hello and whatever
// follows it); then the client stops sending and reads until the service closes the connection.
// Another user stays signed in throughout, so peer packets and lobbies have someone to reach.
#include "platform/online/Handshake.h"
#include "platform/online/Identity.h"
#include "platform/online/LoopbackSocket.h"
#include "platform/online/SecureChannel.h"
#include "platform/online/Service.h"
#include "platform/online/Wire.h"
#include "platform/online/fuzz/FuzzRunFolder.h"
#include "platform/online/fuzz/SealedStream.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Waits (at most a minute) for frames, answering the sign-in through channel; false when the
// connection closed.
bool SignIn(int fd, const Online::Identity& identity, const std::string& account, Online::SecureChannel& channel)
{
    std::string out;
    Online::HandshakeTranscript transcript{channel.PublicKey(), {}, {}, account, identity.PublicKey()};
    Online::WireWriter hello;
    hello.Text(Online::kProtocolTag);
    hello.Text(channel.PublicKey());
    hello.AppendFrame(Online::Message::Hello, out);
    Online::FrameSplitter frames;
    for (int turn = 0; turn < 60000; ++turn) {
        if (!out.empty()) {
            const ssize_t sent = send(fd, out.data(), out.size(), MSG_NOSIGNAL);
            if (sent > 0)
                out.erase(0, std::size_t(sent));
        }
        Online::WaitReady(fd, false, 1);
        std::string arrived;
        if (!Online::ReceiveSome(fd, arrived))
            return false;
        frames.Append(arrived.data(), arrived.size());
        Online::Message type{};
        std::string payload;
        while (Online::SecureChannel::Take(&channel, frames, type, payload) == Online::SecureChannel::Next::Frame) {
            Online::WireReader reader(payload.data(), payload.size());
            if (type == Online::Message::Welcome)
                return true;
            if (type == Online::Message::ServiceHello && !channel.Started()) {
                transcript.serviceKey = reader.Text();
                transcript.serviceExchangeKey = reader.Text();
                const std::string signature = reader.Text();
                if (!channel.Start(Online::SecureChannel::Side::Client, transcript.serviceExchangeKey))
                    return false;
                Online::WireWriter proof;
                proof.Text(account);
                proof.Text(identity.PublicKey());
                proof.Text(identity.Sign(transcript.ClientSigned(signature)));
                Online::SecureChannel::Append(&channel, Online::Message::Proof, proof, out);
            }
        }
    }
    return false;
}

// The run's service and its other user, made at the first input; when the run ends the service stops
// and its state folder (its key file) goes.
struct Setting {
    Setting()
    {
        if (folder.Path().empty())
            std::abort();
        service = std::make_unique<Online::Service>(folder.Path());
        std::string error;
        if (!service->Start(0, error))
            std::abort();
        other = Online::ConnectTo("127.0.0.1", service->Port(), 2000, error);
        if (other < 0 || !SignIn(other, Online::Identity::Generate(), "other", *otherChannel))
            std::abort();
    }
    ~Setting()
    {
        if (other >= 0)
            Online::CloseSocket(other);
        service.reset();
    }
    Setting(const Setting&) = delete;
    Setting& operator=(const Setting&) = delete;

    // First made, last removed: the service keeps its state there.
    FuzzRunFolder folder{"tessaly-fuzz-service"};
    std::unique_ptr<Online::Service> service;
    Online::Identity identity = Online::Identity::Generate();
    int other = -1;
    std::unique_ptr<Online::SecureChannel> otherChannel = std::make_unique<Online::SecureChannel>();
};

Setting& Start()
{
    static Setting setting;
    return setting;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    Setting& setting = Start();
    std::string error;
    const int fd = Online::ConnectTo("127.0.0.1", setting.service->Port(), 2000, error);
    if (fd < 0)
        std::abort();
    Online::SecureChannel channel;
    const bool signIn = size > 0 && (data[0] & 1) != 0;
    if (signIn && !SignIn(fd, setting.identity, "fuzz", channel)) {
        Online::CloseSocket(fd);
        return 0;
    }
    std::string rest(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0), size > 0 ? size - 1 : 0);
    if (signIn)
        rest = OnlineFuzz::SealFrames(channel, rest);
    bool open = true;
    // Sends the bytes while reading the answers, then reads until the service closes.
    for (int turn = 0; open && turn < 60000; ++turn) {
        if (!rest.empty()) {
            const ssize_t sent = send(fd, rest.data(), rest.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0)
                rest.erase(0, std::size_t(sent));
            if (rest.empty())
                shutdown(fd, SHUT_WR);
        } else if (turn == 0) {
            shutdown(fd, SHUT_WR);
        }
        Online::WaitReady(fd, false, 1);
        std::string ignored;
        open = Online::ReceiveSome(fd, ignored);
        std::string other;
        Online::ReceiveSome(setting.other, other);
    }
    Online::CloseSocket(fd);
    return 0;
}
