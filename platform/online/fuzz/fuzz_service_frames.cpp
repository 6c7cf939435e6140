// Sends arbitrary bytes to the online service as one client's stream: the first byte's lowest bit
// says whether the connection signs in first (with a key of this program's), the rest goes as it is,
// then the client stops sending and reads until the service closes the connection. Another user
// stays signed in throughout, so peer packets and lobbies have someone to reach.
#include "platform/online/Identity.h"
#include "platform/online/LoopbackSocket.h"
#include "platform/online/Service.h"
#include "platform/online/Wire.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Waits (at most a minute) for frames, answering the sign-in; false when the connection closed.
bool SignIn(int fd, const Online::Identity& identity, const std::string& account)
{
    std::string out;
    Online::WireWriter hello;
    hello.Text(Online::kProtocolTag);
    hello.Text(account);
    hello.Text(identity.PublicKey());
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
        while (frames.Take(type, payload) == Online::FrameSplitter::Next::Frame) {
            Online::WireReader reader(payload.data(), payload.size());
            if (type == Online::Message::Welcome)
                return true;
            if (type == Online::Message::Challenge) {
                Online::WireWriter proof;
                proof.Text(identity.Sign(Online::SignInMessage(reader.Text(), identity.PublicKey())));
                proof.AppendFrame(Online::Message::Proof, out);
            }
        }
    }
    return false;
}

struct Setting {
    Online::Service* service = nullptr;
    Online::Identity identity = Online::Identity::Generate();
    int other = -1;
};

Setting& Start()
{
    static Setting setting = [] {
        Setting made;
        std::string pattern = std::filesystem::temp_directory_path().string() + "/tessaly-fuzz-service-XXXXXX";
        made.service = new Online::Service(mkdtemp(pattern.data()));
        std::string error;
        if (!made.service->Start(0, error))
            std::abort();
        std::string reason;
        made.other = Online::ConnectTo("127.0.0.1", made.service->Port(), 2000, reason);
        if (made.other < 0 || !SignIn(made.other, Online::Identity::Generate(), "other"))
            std::abort();
        return made;
    }();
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
    if (size > 0 && (data[0] & 1) != 0 && !SignIn(fd, setting.identity, "fuzz")) {
        Online::CloseSocket(fd);
        return 0;
    }
    std::string rest(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0), size > 0 ? size - 1 : 0);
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
