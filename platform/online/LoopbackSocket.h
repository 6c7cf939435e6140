// TCP sockets for the online service and its clients: listening on a given address, a connect
// bounded in time (host names resolved), and non-blocking sends and receives over byte strings.
// Failures answer -1 or false with the reason in `error`.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace Online {

// Connections waiting to be accepted at most (the kernel holds it to net.core.somaxconn): a flood of
// newcomers refused at once must not fill the queue so that an honest connect waits out a lost SYN.
constexpr int kListenBacklog = 4096;
// A listening socket on host:port (an address or a name; "0.0.0.0" or "::" for every address; port
// 0: a free port), non-blocking; -1 on failure.
int ListenOn(const std::string& host, uint16_t port, std::string& error);
// ListenOn 127.0.0.1.
inline int ListenLoopback(uint16_t port, std::string& error)
{
    return ListenOn("127.0.0.1", port, error);
}
// The port a socket is bound to.
uint16_t LocalPort(int fd);
// A connected non-blocking socket to host:port, waiting at most timeoutMs; -1 on failure.
int ConnectTo(const std::string& host, uint16_t port, int timeoutMs, std::string& error);
// Accepts one pending connection as a non-blocking socket; -1 when none waits or accept failed
// (errno says which).
int AcceptConnection(int listenFd);
// The address of a connected socket's peer, numeric and without the port (an IPv4 address mapped
// into IPv6 as the IPv4 address); "" when it cannot be had. What the service counts per address.
std::string PeerAddress(int fd);
// What the service counts an address (PeerAddress's form) as for every per-address bound: an IPv4
// address itself, an IPv6 address its /64 ("2001:db8:1:2::/64"), since a network is given a whole
// /64 and each of its machines may take any number of its addresses. Anything else as it is.
std::string AddressKey(const std::string& address);
// An IPv6 address's prefix of that many bits (a multiple of 8, at most 128) in that form
// ("2001:db8:1::/48"); anything else as it is.
std::string PrefixKey(const std::string& address, int bits);
// Bytes waiting to be sent on a non-blocking socket; what was sent is dropped from the front only
// once it is most of the queue, so a long queue is not moved for every send.
class SendQueue {
public:
    void Append(const std::string& bytes) { bytes_ += bytes; }
    bool Empty() const { return start_ == bytes_.size(); }
    std::size_t Size() const { return bytes_.size() - start_; }
    // Writes what the socket takes; false when the connection is broken.
    bool Send(int fd);
    // Empties the queue and gives its memory back.
    void Clear()
    {
        std::string().swap(bytes_);
        start_ = 0;
    }
    // The string frames are appended to (then Send).
    std::string& Tail() { return bytes_; }

private:
    std::string bytes_;
    std::size_t start_ = 0;
};
// Appends what has arrived to `in`, at most `budget` bytes (what is left stays in the socket
// for the next call); false when the peer closed or the connection broke. It stops at a receive
// that takes less than it asked for, so a close right after the last bytes may be seen only by
// the next call (after the next wait for the socket).
bool ReceiveSome(int fd, std::string& in, std::size_t budget = SIZE_MAX);
// Waits at most timeoutMs until fd can be read (or written, with `write`).
bool WaitReady(int fd, bool write, int timeoutMs);
void CloseSocket(int fd);


} // namespace Online
