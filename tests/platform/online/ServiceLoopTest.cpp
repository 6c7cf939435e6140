// The service's loop under newcomers that never run dry (a source of them put in the place of
// accept): a turn takes its bound of newcomers, then serves the connections it already has.
#include "platform/online/LoopbackSocket.h"
#include "platform/online/SecureChannel.h"
#include "platform/online/Wire.h"
#include "tests/platform/online/OnlineFixture.h"
#include "tests/platform/online/RawClient.h"
#include "tests/support/WaitUntil.h"

#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <string>

namespace OnlineTest {
namespace {

// Newcomers the flood brings at most: past them the source runs dry, so that a loop that would
// take newcomers for ever ends its turn and the test can say so.
constexpr std::size_t kFloodNewcomers = 4 * Online::Service::kAcceptsPerTurn;

// What the flooding source (on the service's thread) and the test share.
struct Flood {
    std::atomic<bool> armed{false};
    std::atomic<bool> over{false};
    // The client end of a connection accepted before the flood, and its hello, which it sends as
    // the flood's first newcomer is taken.
    int waitingFd = -1;
    std::string hello;
    // Newcomers taken so far, and those taken from the hello's on until its answer had arrived.
    std::size_t taken = 0;
    std::atomic<bool> answered{false};
    std::atomic<std::size_t> takenBeforeAnswer{0};
};
Flood flood;

// Once armed, connects one more newcomer for each it hands over, so that the listening socket never
// runs dry within a turn, however fast the service refuses them; the hello goes with the first.
// Runs dry once the waiting connection's answer has arrived, or after kFloodNewcomers.
int FloodingSource(int listenFd)
{
    if (!flood.armed)
        return Online::AcceptConnection(listenFd);
    if (flood.taken == 0)
        ::send(flood.waitingFd, flood.hello.data(), flood.hello.size(), MSG_NOSIGNAL);
    else if (Online::WaitReady(flood.waitingFd, false, 0)) {
        flood.takenBeforeAnswer = flood.taken;
        flood.answered = true;
    }
    if (flood.answered || flood.taken == kFloodNewcomers) {
        flood.armed = false;
        flood.over = true;
        errno = EAGAIN;
        return -1;
    }
    ++flood.taken;
    std::string error;
    const int bound = int(TestSupport::kWaitBoundMs);
    Online::CloseSocket(Online::ConnectTo("127.0.0.1", Online::LocalPort(listenFd), bound, error));
    // Its connection is taken once the listening socket has it ready.
    Online::WaitReady(listenFd, false, bound);
    return Online::AcceptConnection(listenFd);
}

class ServiceLoopTest : public OnlineFixture {
protected:
    void SetUp() override
    {
        flood.armed = flood.over = flood.answered = false;
        flood.taken = flood.takenBeforeAnswer = 0;
        flood.waitingFd = -1;
        flood.hello.clear();
        Online::Service::takeNewcomer = &FloodingSource;
        OnlineFixture::SetUp();
    }
    void TearDown() override
    {
        OnlineFixture::TearDown();
        Online::Service::takeNewcomer = &Online::AcceptConnection;
    }
};

// A connection accepted earlier sends its hello while newcomers keep coming, just after its turn
// served the ready connections: the next turn serves it and sends the answer at its end, so the
// answer arrives with two turns' newcomers taken at most (2 x kAcceptsPerTurn). A loop that took
// every newcomer waiting would answer only once they ran dry; one that took more a turn, later.
TEST_F(ServiceLoopTest, ATurnTakesItsBoundOfNewcomersThenServesTheConnectionsItHas)
{
    RawClient waiting("127.0.0.1", service_->Port());
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return service_->ConnectionCount() == 1; }));
    Online::SecureChannel channel;
    Online::WireWriter hello;
    hello.Text(Online::kProtocolTag);
    hello.Text(channel.PublicKey());
    hello.AppendFrame(Online::Message::Hello, flood.hello);
    flood.waitingFd = waiting.Fd();
    flood.armed = true;
    // The first newcomer wakes the loop; the source brings the rest.
    RawClient first("127.0.0.1", service_->Port());
    ASSERT_TRUE(TestSupport::WaitUntil([] { return flood.over.load(); }));
    EXPECT_TRUE(flood.answered) << "no answer while " << flood.taken << " newcomers were taken";
    EXPECT_LE(flood.takenBeforeAnswer, 2 * Online::Service::kAcceptsPerTurn);
    std::string payload;
    EXPECT_TRUE(waiting.Next(Online::Message::ServiceHello, payload));
}

} // namespace
} // namespace OnlineTest
