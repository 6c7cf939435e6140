// The online layer against the plainest code that does the same job:
// (a) 20,000 peer packets of 64 bytes from one client through an in-process online service to
//     another (every frame sealed: the sender seals, the service opens and seals again, the receiver
//     opens), against loopback sockets whose frames a thread relays from one to the other, sealed
//     the same way; the ratio to the relay of plain frames is printed beside it (not judged), and
//     the two relays' ratio, the sealing's own cost;
// (b) the bit stream writing and reading 50 creature entries of the creature-state packet, against
//     a shift-and-mask loop packing the same fields into a 64-bit accumulator.
// Prints both ratios last; exits 1 when one is above its goal, a case ended with an error or a case
// a ratio needs did not run (RatioReporter.h). (a) is wall-clock (the work runs on the service's and
// the relay's threads), (b) the benchmark thread's CPU time; of each case the fastest of seven runs
// in turns with the others counts. Every socket the relay cases make and every send and receive is
// checked, and each wait for packets ends after kPatience: a broken loopback fails the case with an
// error, never spins.
//
// What the shift-and-mask loop does because the bit stream must: it keeps within its buffer (a
// put past the capacity dropped, a get past the packet's end answering zeros), since a received
// packet's fields may claim any length. The bit stream's profile (perf record, (b) alone): the
// benchmark loop with the writes and reads inline 38 %, BitStream::ReadBits where the compiler
// kept it out of line 16 %, the shift-and-mask loop 42 %.
#include "BenchFolder.h"
#include "BenchShort.h"
#include "RatioGoal.h"
#include "RatioReporter.h"
#include "ShiftPacker.h"
#include "game/online/BitStream.h"
#include "platform/online/Client.h"
#include "platform/online/LoopbackSocket.h"
#include "platform/online/SecureChannel.h"
#include "platform/online/Service.h"
#include "platform/online/Wire.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr int kPackets = 20000;
constexpr uint32_t kPacketBytes = 64;
constexpr int kCreatures = 50;
constexpr int32_t kBufferBytes = 32768;
// The receiver's fault for packets past its per-sender bound: the wait for the rest would not end.
constexpr const char* kDropped = "packets dropped: the sender has too much waiting to be read";

// How long a case waits for its packets to arrive before it fails: far more than 20,000 packets
// take on a loaded machine.
constexpr auto kPatience = std::chrono::seconds(30);
constexpr int kConnectMs = 2000;
// Each case runs this many times, in turns with the others, and the fastest of each counts: a busy
// spell of the shared machine then falls on both sides of a ratio.
const int kRepetitions = BenchShort::Count(7, 1);

bool PastDeadline(std::chrono::steady_clock::time_point deadline)
{
    return std::chrono::steady_clock::now() > deadline;
}

void BM_ServicePackets(benchmark::State& state)
{
    // Declared before the service, so that the service has stopped when its folder goes.
    const ScopedBenchFolder folder("tessaly-bench-online-");
    if (folder.Path().empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    Online::Service service(folder.Path());
    std::string error;
    Online::Client sender, receiver;
    if (!service.Start(0, error) ||
        sender.Init("127.0.0.1", service.Port(), "sender", error) != Online::Client::InitResult::SignedIn ||
        receiver.Init("127.0.0.1", service.Port(), "receiver", error) != Online::Client::InitResult::SignedIn) {
        state.SkipWithError(error.c_str());
        return;
    }
    const uint64_t to = receiver.User()->GetSteamID();
    receiver.Networking()->AcceptP2PSessionWithUser(sender.User()->GetSteamID());
    uint8_t packet[kPacketBytes] = {};
    uint8_t read[kPacketBytes];
    for (auto _ : state) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        const char* fault = nullptr;
        int received = 0;
        for (int i = 0; i < kPackets && !fault; ++i) {
            if (!sender.Networking()->SendP2PPacket(to, packet, kPacketBytes, 2, 0))
                fault = "the sender lost its connection to the service";
            uint32_t size = 0;
            while (receiver.Networking()->IsP2PPacketAvailable(&size, 0))
                received += receiver.Networking()->ReadP2PPacket(read, sizeof read, &size, nullptr, 0);
        }
        while (!fault && received < kPackets) {
            sender.Flush(0);
            uint32_t size = 0;
            if (receiver.Networking()->IsP2PPacketAvailable(&size, 0))
                received += receiver.Networking()->ReadP2PPacket(read, sizeof read, &size, nullptr, 0);
            else if (receiver.Faults().Count(sender.User()->GetSteamID(), kDropped) > 0)
                fault = "the receiver dropped packets";
            else if (PastDeadline(deadline))
                fault = "the packets did not all arrive in time";
        }
        if (fault) {
            state.SkipWithError(fault);
            break;
        }
    }
}
BENCHMARK(BM_ServicePackets)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(kRepetitions);

// One sealed hop: the sealing end and the opening end of a stream, started, with the frame that
// carries the stream's header sent and taken already, so that every frame after it costs the same.
struct SealedHop {
    Online::SecureChannel sealer, opener;
    Online::FrameSplitter frames;
    bool ready = false;

    SealedHop()
    {
        ready = sealer.Start(Online::SecureChannel::Side::Client, opener.PublicKey()) &&
                opener.Start(Online::SecureChannel::Side::Service, sealer.PublicKey());
        std::string first;
        Online::SecureChannel::Append(&sealer, Online::Message::PeerData, Online::WireWriter(), first);
        int opened = 0;
        ready = ready && Open(first, [&](Online::Message, const std::string&) { ++opened; }) && opened == 1;
    }
    // Opens every whole frame of what has arrived so far, handing each to `take`; false when one
    // does not open.
    template <typename Take>
    bool Open(const std::string& arrived, Take take)
    {
        frames.Append(arrived.data(), arrived.size());
        Online::Message type{};
        for (;;) {
            const Online::SecureChannel::Next next = Online::SecureChannel::Take(&opener, frames, type, payload_);
            if (next == Online::SecureChannel::Next::None)
                return true;
            if (next != Online::SecureChannel::Next::Frame)
                return false;
            take(type, payload_);
        }
    }

private:
    std::string payload_;
};

// The relay's two loopback connections (sender to relay, relay to receiver) and the listening
// socket they were accepted from, each checked as it is made; all closed at the end.
struct RelaySockets {
    int listen = -1, send = -1, relayIn = -1, relayOut = -1, receive = -1;

    RelaySockets() = default;
    RelaySockets(const RelaySockets&) = delete;
    RelaySockets& operator=(const RelaySockets&) = delete;
    ~RelaySockets()
    {
        for (int fd : {send, relayIn, relayOut, receive, listen})
            Online::CloseSocket(fd);
    }
    // Both connections made; false with the step that failed in `error`.
    bool Open(std::string& error)
    {
        listen = Online::ListenLoopback(0, error);
        if (listen < 0)
            return false;
        const uint16_t port = Online::LocalPort(listen);
        if (port == 0) {
            error = "the listening socket has no port";
            return false;
        }
        return Connect(port, send, relayIn, error) && Connect(port, relayOut, receive, error);
    }

private:
    // One connection to the listening socket: `out` the connecting end, `in` the accepted one.
    bool Connect(uint16_t port, int& out, int& in, std::string& error)
    {
        out = Online::ConnectTo("127.0.0.1", port, kConnectMs, error);
        if (out < 0)
            return false;
        if (!Online::WaitReady(listen, false, kConnectMs)) {
            error = "no connection to accept on the loopback";
            return false;
        }
        in = Online::AcceptConnection(listen);
        if (in < 0) {
            error = std::string("accept failed: ") + std::strerror(errno);
            return false;
        }
        return true;
    }
};

// The same frames through a thread that reads one socket and writes the other. Sealed, each end
// and the thread do what they do through the service: the sender seals each frame, the thread opens
// it and seals it again for the receiver, and the receiver opens it. A failed send or receive (a
// broken connection), a frame that does not open or frames that have not all arrived within
// kPatience fail the case.
void ThreadRelay(benchmark::State& state, bool sealed)
{
    std::string error;
    RelaySockets sockets;
    if (!sockets.Open(error)) {
        state.SkipWithError(("the loopback connections: " + error).c_str());
        return;
    }
    SealedHop toRelay, toReceiver;
    if (!toRelay.ready || !toReceiver.ready) {
        state.SkipWithError("the sealed streams did not start");
        return;
    }
    Online::WireWriter frame;
    frame.U64(1);
    frame.U8(0);
    const std::string payload(kPacketBytes, '\0');
    frame.Raw(payload.data(), payload.size());
    std::string one;
    frame.AppendFrame(Online::Message::PeerData, one);
    const std::size_t total = one.size() * kPackets;
    for (auto _ : state) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        // The relay's fault, and its flag for this thread; `stop` ends the relay when this thread is done.
        const char* relayFault = nullptr;
        std::atomic<bool> relayFailed{false}, stop{false};
        std::thread relay([&] {
            std::string bytes;
            std::size_t moved = 0;
            int forwarded = 0;
            Online::SendQueue queue;
            auto forward = [&](Online::Message type, const std::string& data) {
                Online::WireWriter again;
                again.Raw(data.data(), data.size());
                Online::SecureChannel::Append(&toReceiver.sealer, type, again, queue.Tail());
                ++forwarded;
            };
            while (!stop && ((sealed ? forwarded < kPackets : moved < total) || !queue.Empty())) {
                Online::WaitReady(sockets.relayIn, false, 10);
                bytes.clear();
                if (!Online::ReceiveSome(sockets.relayIn, bytes))
                    relayFault = "the relay's receive failed";
                moved += bytes.size();
                if (!sealed)
                    queue.Append(bytes);
                else if (!relayFault && !toRelay.Open(bytes, forward))
                    relayFault = "a sealed frame did not open at the relay";
                if (!relayFault && !queue.Send(sockets.relayOut))
                    relayFault = "the relay's send failed";
                if (relayFault) {
                    relayFailed = true;
                    return;
                }
            }
        });
        std::size_t received = 0;
        int opened = 0;
        std::string bytes;
        Online::SendQueue queue;
        const char* fault = nullptr;
        // One send of what is queued and one receive; false, with the fault set, when either failed.
        auto exchange = [&] {
            if (!queue.Send(sockets.send))
                fault = "the sender's send failed";
            bytes.clear();
            if (!fault && !Online::ReceiveSome(sockets.receive, bytes))
                fault = "the receiver's receive failed";
            received += bytes.size();
            if (!fault && sealed && !toReceiver.Open(bytes, [&](Online::Message, const std::string&) { ++opened; }))
                fault = "a sealed frame did not open at the receiver";
            if (!fault && relayFailed)
                fault = "the relay failed";
            return !fault;
        };
        for (int i = 0; i < kPackets && !fault; ++i) {
            if (sealed)
                Online::SecureChannel::Append(&toRelay.sealer, Online::Message::PeerData, frame, queue.Tail());
            else
                queue.Append(one);
            exchange();
        }
        while (!fault && (sealed ? opened < kPackets : received < total))
            if (exchange() && PastDeadline(deadline))
                fault = "the frames did not all arrive in time";
        stop = true;
        relay.join();
        if (fault) {
            state.SkipWithError(relayFailed ? relayFault : fault);
            break;
        }
    }
}

void BM_ThreadRelay(benchmark::State& state)
{
    ThreadRelay(state, false);
}
BENCHMARK(BM_ThreadRelay)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(kRepetitions);

void BM_SealedThreadRelay(benchmark::State& state)
{
    ThreadRelay(state, true);
}
BENCHMARK(BM_SealedThreadRelay)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(kRepetitions);

// One creature entry's fields.
struct Creature {
    uint16_t id;
    float x, z;
    uint32_t stateWord, startCell, goalCell;
    uint16_t target;
    uint32_t behaviour;
    uint32_t words[2];
};

Creature MakeCreature(int i)
{
    return {static_cast<uint16_t>(i + 1), i * 3.5f - 100.0f, 200.0f - i * 2.25f, 0xC0000003u,
            static_cast<uint32_t>(i * 512 + 7), static_cast<uint32_t>(i * 512 + 90), static_cast<uint16_t>(i + 400),
            static_cast<uint32_t>(i % 5), {static_cast<uint32_t>(i), static_cast<uint32_t>(i * 7)}};
}

void BM_BitStreamCreatures(benchmark::State& state)
{
    static uint8_t buffer[kBufferBytes];
    Creature creatures[kCreatures];
    for (int i = 0; i < kCreatures; ++i)
        creatures[i] = MakeCreature(i);
    uint64_t sum = 0;
    for (auto _ : state) {
        BitStream writer = BitStream::PacketWriter(2, buffer, kBufferBytes);
        writer.WriteUInt32(kCreatures);
        for (const Creature& c : creatures) {
            writer.WriteBits(c.id, 16);
            writer.WriteRangedFloat(c.x, -512.0f, 512.0f, 12);
            writer.WriteRangedFloat(c.z, -512.0f, 512.0f, 12);
            writer.WriteUInt32(c.stateWord);
            writer.WriteUInt32(c.startCell);
            writer.WriteUInt32(c.goalCell);
            writer.WriteBits(c.target, 16);
            writer.WriteUInt32(c.behaviour);
            writer.WriteUInt32(2);
            writer.WriteUInt32(c.words[1]);
            writer.WriteUInt32(c.words[0]);
        }
        writer.Flush();
        BitStream reader = BitStream::Reader(buffer, writer.ByteCount());
        reader.ReadBits(8);
        const uint32_t count = reader.ReadUInt32();
        for (uint32_t i = 0; i < count; ++i) {
            sum += reader.ReadBits(16);
            sum += static_cast<uint64_t>(reader.ReadRangedFloat(-512.0f, 512.0f, 12));
            sum += static_cast<uint64_t>(reader.ReadRangedFloat(-512.0f, 512.0f, 12));
            for (int w = 0; w < 3; ++w)
                sum += reader.ReadUInt32();
            sum += reader.ReadBits(16);
            for (int w = 0; w < 4; ++w)
                sum += reader.ReadUInt32();
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_BitStreamCreatures)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);

// The same bits through a 64-bit accumulator with shifts and masks.
void BM_ShiftAndMaskCreatures(benchmark::State& state)
{
    static uint8_t buffer[kBufferBytes];
    Creature creatures[kCreatures];
    for (int i = 0; i < kCreatures; ++i)
        creatures[i] = MakeCreature(i);
    uint64_t sum = 0;
    for (auto _ : state) {
        ShiftPacker writer(buffer, kBufferBytes);
        writer.Put(2, 8);
        writer.Put(kCreatures, 32);
        for (const Creature& c : creatures) {
            writer.Put(c.id, 16);
            writer.Put(Quantise12(c.x), 12);
            writer.Put(Quantise12(c.z), 12);
            writer.Put(c.stateWord, 32);
            writer.Put(c.startCell, 32);
            writer.Put(c.goalCell, 32);
            writer.Put(c.target, 16);
            writer.Put(c.behaviour, 32);
            writer.Put(2, 32);
            writer.Put(c.words[1], 32);
            writer.Put(c.words[0], 32);
        }
        writer.Finish();
        ShiftPacker reader(buffer, writer.Size());
        reader.Get(8);
        const uint64_t count = reader.Get(32);
        for (uint64_t i = 0; i < count; ++i) {
            sum += reader.Get(16);
            sum += static_cast<uint64_t>(Unquantise12(reader.Get(12)));
            sum += static_cast<uint64_t>(Unquantise12(reader.Get(12)));
            for (int w = 0; w < 3; ++w)
                sum += reader.Get(32);
            sum += reader.Get(16);
            for (int w = 0; w < 4; ++w)
                sum += reader.Get(32);
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ShiftAndMaskCreatures)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);

} // namespace

int main(int argc, char** argv)
{
    BenchShort::Initialize(&argc, argv, true);
    RatioReporter reporter(true);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double relay = reporter.Time("BM_ThreadRelay"), sealedRelay = reporter.Time("BM_SealedThreadRelay");
    if (relay > 0 && sealedRelay > 0)
        std::printf("the sealing's cost per packet: %.2f us, sealed and opened twice\n",
                    (sealedRelay - relay) * 1000.0 / kPackets);
    return PrintRatios(
        reporter,
        {{"the sealing's cost: sealed relay / plain relay", "BM_SealedThreadRelay", "BM_ThreadRelay"},
         {"the online service / a plain relay", "BM_ServicePackets", "BM_ThreadRelay"},
         {"20,000 64-byte packets through the online service / a thread relaying the same frames sealed",
          "BM_ServicePackets", "BM_SealedThreadRelay", 1.5},
         {"bit stream / shift-and-mask loop (50 creature entries written and read)", "BM_BitStreamCreatures",
          "BM_ShiftAndMaskCreatures", 2.0}});
}
