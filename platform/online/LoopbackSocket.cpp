/*
 * Opens TCP sockets and moves bytes through them without blocking. ListenOn and ConnectTo both
 * resolve their host through OpenSocket and, like AcceptConnection, give a descriptor that the
 * caller must close. SendQueue::Send and ReceiveSome treat a socket that is merely not ready as
 * still open, so the caller waits, for instance with WaitReady, and calls again. PeerAddress gives
 * the text that AddressKey shortens for counting.
 */
#include "platform/online/LoopbackSocket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Online {

namespace {

// The flags are read first so that setting O_NONBLOCK keeps the others. TCP_NODELAY sends small
// messages at once instead of holding them back to be joined with later ones.
void SetNonBlocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Reads errno, so it must run before a cleanup call such as close can change it.
std::string Reason(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

// A TCP socket for host:port's first address (to listen on when `passive`), with that address in
// `found` for the caller to free; -1 on failure.
int OpenSocket(const std::string& host, uint16_t port, bool passive, addrinfo*& found, std::string& error)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = passive ? AI_PASSIVE : 0;
    found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) {
        error = "cannot resolve " + host;
        return -1;
    }
    const int fd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = Reason("socket");
        // Freed here on failure, so callers free found only when they got a descriptor.
        freeaddrinfo(found);
    }
    return fd;
}

} // namespace

int ListenOn(const std::string& host, uint16_t port, std::string& error)
{
    const std::string where = (host.find(':') == std::string::npos ? host : "[" + host + "]") + ":" + std::to_string(port);
    addrinfo* found = nullptr;
    const int fd = OpenSocket(host, port, true, found, error);
    if (fd < 0)
        return -1;
    int one = 1;
    // Must come before bind: it lets a restarted service take its port again while old connections
    // still linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const bool bound = bind(fd, found->ai_addr, found->ai_addrlen) == 0 && listen(fd, kListenBacklog) == 0;
    freeaddrinfo(found);
    if (!bound) {
        error = Reason(("bind " + where).c_str());
        close(fd);
        return -1;
    }
    SetNonBlocking(fd);
    return fd;
}

uint16_t LocalPort(int fd)
{
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return 0;
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

int ConnectTo(const std::string& host, uint16_t port, int timeoutMs, std::string& error)
{
    addrinfo* found = nullptr;
    const int fd = OpenSocket(host, port, false, found, error);
    if (fd < 0)
        return -1;
    // Set before connect, which then returns at once with EINPROGRESS and leaves the waiting, and
    // its time limit, to WaitReady.
    SetNonBlocking(fd);
    int result = connect(fd, found->ai_addr, found->ai_addrlen);
    freeaddrinfo(found);
    if (result != 0 && errno == EINPROGRESS && WaitReady(fd, true, timeoutMs)) {
        int status = 0;
        socklen_t size = sizeof status;
        // A writable socket only says that the attempt has ended. SO_ERROR tells how, and its
        // value goes into errno for Reason to name.
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &status, &size);
        errno = status;
        result = status == 0 ? 0 : -1;
    } else if (result != 0 && errno == EINPROGRESS) {
        errno = ETIMEDOUT;
    }
    if (result != 0) {
        error = Reason(("connect " + host + ":" + std::to_string(port)).c_str());
        close(fd);
        return -1;
    }
    return fd;
}

int AcceptConnection(int listenFd)
{
    const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0)
        SetNonBlocking(fd);
    return fd;
}

std::string PeerAddress(int fd)
{
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return "";
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    } else if (address.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
        if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr))
            inet_ntop(AF_INET, &v6->sin6_addr.s6_addr[12], text, sizeof text);
        else
            inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    }
    return text;
}

std::string AddressKey(const std::string& address)
{
    return PrefixKey(address, 64);
}

std::string PrefixKey(const std::string& address, int bits)
{
    in6_addr v6{};
    if (bits < 0 || bits > 128 || bits % 8 != 0 || inet_pton(AF_INET6, address.c_str(), &v6) != 1)
        return address;
    // Clears the bytes past the prefix: with 64 bits, bytes 8 to 15 of 2001:db8:1:2:3:4:5:6 become
    // zero and the result is 2001:db8:1:2::/64.
    std::fill(v6.s6_addr + bits / 8, v6.s6_addr + 16, 0);
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &v6, text, sizeof text);
    return std::string(text) + "/" + std::to_string(bits);
}

bool SendQueue::Send(int fd)
{
    bool open = true;
    while (start_ < bytes_.size()) {
        const ssize_t sent = send(fd, bytes_.data() + start_, bytes_.size() - start_, MSG_NOSIGNAL);
        if (sent < 0) {
            // A full socket buffer or an interrupted call leaves the connection open and the
            // unsent bytes queued for the next Send.
            open = errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            break;
        }
        start_ += static_cast<std::size_t>(sent);
    }
    if (start_ == bytes_.size())
        Clear();
    else if (start_ > bytes_.size() / 2) {
        // Only when more than half is sent, so fewer bytes are moved than were sent. Of 100 bytes,
        // 40 sent just moves start_ to 40; 60 sent drops those and moves the other 40 to the
        // front.
        bytes_.erase(0, start_);
        start_ = 0;
    }
    return open;
}

bool ReceiveSome(int fd, std::string& in, std::size_t budget)
{
    char chunk[65536];
    for (std::size_t taken = 0; taken < budget;) {
        // Never asks past the budget: with 100000 bytes allowed, the first receive asks for 65536
        // and the second for 34464.
        const std::size_t asked = std::min(sizeof chunk, budget - taken);
        const ssize_t got = recv(fd, chunk, asked, 0);
        // Zero bytes is the peer's orderly close. What earlier rounds appended stays in the
        // caller's string, so it can hold data even when the answer is false.
        if (got == 0)
            return false;
        if (got < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        in.append(chunk, static_cast<std::size_t>(got));
        taken += static_cast<std::size_t>(got);
        // A stream socket hands over all it holds: fewer bytes than asked leave it empty, and one
        // more receive would only find that out.
        if (static_cast<std::size_t>(got) < asked)
            break;
    }
    return true;
}

bool WaitReady(int fd, bool write, int timeoutMs)
{
    pollfd entry{fd, static_cast<short>(write ? POLLOUT : POLLIN), 0};
    // An error or a hang-up also makes poll answer above 0, so true means that the next call will
    // have something to report, not that it will succeed.
    return poll(&entry, 1, timeoutMs) > 0;
}

void CloseSocket(int fd)
{
    if (fd >= 0)
        close(fd);
}

} // namespace Online
