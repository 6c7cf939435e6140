// A client that speaks the service's frames directly, as a hostile peer would: it sends any frame
// (or raw bytes) and reads what comes back, with the sign-in done by hand. Frames are sealed both
// ways once the sign-in has made the keys; raw bytes go as they are.
#pragma once
#include "platform/online/Handshake.h"
#include "platform/online/Identity.h"
#include "platform/online/LoopbackSocket.h"
#include "platform/online/SecureChannel.h"
#include "platform/online/Wire.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace OnlineTest {

class RawClient {
public:
    struct Frame {
        Online::Message type;
        std::string payload;
    };

    RawClient(const std::string& host, uint16_t port)
    {
        std::string error;
        fd_ = Online::ConnectTo(host, port, 2000, error);
        EXPECT_GE(fd_, 0) << error;
    }
    // Connects from another loopback address (127.0.0.2 and on), as a client on another machine
    // would; the service counts its connections apart from 127.0.0.1's.
    RawClient(const std::string& host, uint16_t port, const std::string& sourceAddress)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in source{}, target{};
        source.sin_family = target.sin_family = AF_INET;
        target.sin_port = htons(port);
        EXPECT_EQ(inet_pton(AF_INET, sourceAddress.c_str(), &source.sin_addr), 1) << sourceAddress;
        EXPECT_EQ(inet_pton(AF_INET, host.c_str(), &target.sin_addr), 1) << host;
        EXPECT_EQ(::bind(fd_, reinterpret_cast<const sockaddr*>(&source), sizeof source), 0) << sourceAddress;
        EXPECT_EQ(::connect(fd_, reinterpret_cast<const sockaddr*>(&target), sizeof target), 0) << sourceAddress;
        EXPECT_EQ(fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK), 0);
    }
    ~RawClient() { Online::CloseSocket(fd_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    void SendBytes(const std::string& bytes)
    {
        out_.Append(bytes);
        TestSupport::WaitUntil([&] { return !out_.Send(fd_) || out_.Empty(); });
    }
    void Send(Online::Message type, const Online::WireWriter& message)
    {
        std::string bytes;
        Online::SecureChannel::Append(channel_.get(), type, message, bytes);
        SendBytes(bytes);
    }
    // Every message as a frame of that type, all in one write.
    void SendTogether(Online::Message type, const std::vector<Online::WireWriter>& messages)
    {
        std::string bytes;
        for (const Online::WireWriter& message : messages)
            Online::SecureChannel::Append(channel_.get(), type, message, bytes);
        SendBytes(bytes);
    }
    // Reads what has arrived; false once the service has closed the connection.
    bool Pump()
    {
        std::string arrived;
        open_ = Online::ReceiveSome(fd_, arrived) && open_;
        splitter_.Append(arrived.data(), arrived.size());
        Frame frame;
        for (;;) {
            const auto next = Online::SecureChannel::Take(channel_.get(), splitter_, frame.type, frame.payload);
            if (next != Online::SecureChannel::Next::Frame) {
                // The stream cannot go on past a frame that does not open: nothing more is read.
                open_ = open_ && next == Online::SecureChannel::Next::None;
                break;
            }
            frames_.push_back(frame);
        }
        return open_;
    }
    // Reads what has arrived and drops it; false once the service has closed the connection.
    bool Discard()
    {
        const bool open = Pump();
        frames_.clear();
        return open;
    }
    // The next frame of that type (others before it are dropped); false when none came within the
    // wait bound.
    bool Next(Online::Message type, std::string& payload)
    {
        const bool found = TestSupport::WaitUntil([&] {
            Pump();
            while (!frames_.empty() && frames_.front().type != type)
                frames_.pop_front();
            return !frames_.empty();
        });
        if (found) {
            payload = std::move(frames_.front().payload);
            frames_.pop_front();
        }
        return found;
    }
    // True once the service has closed the connection (reading all it sent), within the bound.
    bool WaitClosed(uint32_t boundMs = TestSupport::kWaitBoundMs)
    {
        return TestSupport::WaitUntil([&] { return !Pump(); }, boundMs);
    }
    // Sends the hello with key's public key and answers the service's hello (its key taken as it
    // comes) with signer's signature of the handshake; the service's answer: Welcome (its id in
    // `id`) or Refused (its reason in `reason`).
    Online::Message SignIn(const std::string& account, const std::string& publicKey, const Online::Identity& signer,
                           uint64_t* id = nullptr, std::string* reason = nullptr)
    {
        channel_ = std::make_unique<Online::SecureChannel>();
        Online::HandshakeTranscript transcript{channel_->PublicKey(), {}, {}, account, publicKey};
        Online::WireWriter hello;
        hello.Text(Online::kProtocolTag);
        hello.Text(channel_->PublicKey());
        Send(Online::Message::Hello, hello);
        Frame answer;
        if (!NextOf({Online::Message::ServiceHello, Online::Message::Refused}, answer))
            return Online::Message{};
        if (answer.type == Online::Message::ServiceHello) {
            Online::WireReader reader(answer.payload.data(), answer.payload.size());
            transcript.serviceKey = reader.Text();
            transcript.serviceExchangeKey = reader.Text();
            const std::string signature = reader.Text();
            EXPECT_TRUE(channel_->Start(Online::SecureChannel::Side::Client, transcript.serviceExchangeKey));
            Online::WireWriter proof;
            proof.Text(account);
            proof.Text(publicKey);
            proof.Text(signer.Sign(transcript.ClientSigned(signature)));
            Send(Online::Message::Proof, proof);
            if (!NextOf({Online::Message::Welcome, Online::Message::Refused}, answer))
                return Online::Message{};
        }
        Online::WireReader reader(answer.payload.data(), answer.payload.size());
        if (answer.type == Online::Message::Welcome && id)
            *id = reader.U64();
        if (answer.type == Online::Message::Refused && reason)
            *reason = reader.Text();
        return answer.type;
    }
    int Fd() const { return fd_; }

private:
    bool NextOf(std::initializer_list<Online::Message> types, Frame& frame)
    {
        auto wanted = [&](Online::Message type) {
            for (Online::Message t : types)
                if (t == type)
                    return true;
            return false;
        };
        const bool found = TestSupport::WaitUntil([&] {
            Pump();
            while (!frames_.empty() && !wanted(frames_.front().type))
                frames_.pop_front();
            return !frames_.empty() || !open_;
        });
        if (!found || frames_.empty())
            return false;
        frame = std::move(frames_.front());
        frames_.pop_front();
        return true;
    }

    int fd_ = -1;
    bool open_ = true;
    // Made by SignIn; frames are sealed once it has started.
    std::unique_ptr<Online::SecureChannel> channel_;
    Online::SendQueue out_;
    Online::FrameSplitter splitter_;
    std::deque<Frame> frames_;
};

} // namespace OnlineTest
