/*
 * Runs a debug console across two threads. The reader thread polls the input and a wake pipe, cuts
 * the bytes into lines and passes them to Execute, which acts on "close" and "clr" at once and
 * queues other text. Update later takes that queue and hands it to the script runner. Both threads
 * test open_; pendingLock_ guards the queue, and the object's own critical section keeps printed
 * output whole.
 */
#include "engine/runtime/app/Console.h"

#include "platform/CrashSignals.h"

#include "engine/runtime/app/Log.h"
#include "platform/KeyCodes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <unistd.h>

namespace Tessaly {
namespace {

// Set at start: the first console that runs an Update becomes the enabled one.
std::atomic<bool> g_enableFirst{true};
std::atomic<Console::KeyDown> g_keyDown{nullptr};

bool KeyboardKeyDown(int virtualKey)
{
    return platform::IsKeyDownNow(uint32_t(virtualKey));
}

} // namespace

void Console::SetKeyDown(KeyDown query)
{
    g_keyDown.store(query);
}

void Console::ResetFirstConsole()
{
    g_enableFirst.store(true);
}

Console::Console() : streams_{stdout, STDIN_FILENO, -1}
{
    SetPriority(-10);
}

Console::~Console()
{
    Close();
    JoinReader();
}

void Console::JoinReader()
{
    if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id())
        reader_.join();
    // Still joinable here means the caller is the reader itself, which may yet use the pipe, so
    // the descriptors stay open for a later call.
    if (reader_.joinable())
        return;
    for (int& fd : wake_) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

void Console::SetStreams(const Streams& streams)
{
    ScopedLock hold(*this);
    streams_ = streams;
}

bool Console::Terminal() const
{
    return streams_.terminal < 0 ? isatty(fileno(streams_.out)) != 0 : streams_.terminal != 0;
}

void Console::Update()
{
    // The exchange lets one console alone claim the flag, even if several update.
    if (g_enableFirst.exchange(false))
        enabled_.store(true);
    if (enabled_.load() && !open_.load()) {
        KeyDown keyDown = g_keyDown.load();
        if (!keyDown)
            keyDown = &KeyboardKeyDown;
        const bool chord = keyDown(kKeyLeftAlt) && keyDown(kKeyC);
        // openedOnce_ keeps a console that was closed from reopening by itself on the next frame.
        if (!openedOnce_ || chord) {
            openedOnce_ = true;
            Open();
        }
    }
    std::deque<std::string> lines;
    {
        // Swapping the queue out frees the lock before scripts run, so the reader can go on
        // queuing; lines added meanwhile wait for the next Update.
        std::lock_guard<std::mutex> hold(pendingLock_);
        lines.swap(pending_);
    }
    IScriptRunner* runner = GetScriptRunner();
    // Each line is a run of its own that may sleep: a typed "Sleep(2) x = 1" sets x two seconds on.
    for (const std::string& line : lines)
        if (runner)
            runner->RunYieldableText(line.c_str());
}

void Console::Open()
{
    if (open_.load())
        return;
    JoinReader();  // a reader that ended on "close"
    if (pipe2(wake_, O_CLOEXEC) != 0) {
        wake_[0] = wake_[1] = -1;
        TESSALY_LOG_ERROR("The console cannot start its reader: %d", errno);
        return;
    }
    // Set before the sink and the thread: Print drops text while this is false, and ReadLoop would
    // end at once.
    open_.store(true);
    SetLogSink(this);
    reader_ = std::thread(&Console::ReadLoop, this);
}

void Console::Close()
{
    if (!open_.load())
        return;
    // Standard error takes the log back before the console counts as closed, so no line logged
    // meanwhile reaches a console that no longer prints.
    if (GetLogSink() == this)
        SetLogSink(nullptr);
    if (!open_.exchange(false))
        return;
    // The byte ends the reader's poll at once instead of after its timeout.
    if (wake_[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] ssize_t written = write(wake_[1], &byte, 1);
    }
    // "close" typed on the reader thread ends it; Open or the destructor joins it then.
    JoinReader();
}

void Console::ReadLoop()
{
    // A stack overflow on this thread can still be reported.
    platform::ThreadSignalStack signalStack;
    std::string buffer;
    bool overflow = false;
    bool inputOpen = true;
    char chunk[4096];
    while (open_.load()) {
        pollfd fds[2] = {{wake_[0], POLLIN, 0}, {streams_.inFd, POLLIN, 0}};
        // Once input has ended only the pipe is polled, since a descriptor at end of file stays
        // readable and would make this loop spin.
        const int ready = poll(fds, inputOpen ? 2 : 1, kPollMilliseconds);
        if (ready < 0 && errno != EINTR)
            break;
        if (fds[0].revents)
            break;
        if (!inputOpen || !(fds[1].revents & (POLLIN | POLLHUP)))
            continue;
        const ssize_t n = read(streams_.inFd, chunk, sizeof(chunk));
        if (n <= 0) {
            if (n == 0 || (errno != EINTR && errno != EAGAIN))
                inputOpen = false;
            continue;
        }
        buffer.append(chunk, std::size_t(n));
        TakeLines(buffer, overflow);
    }
}

// Keeps an unfinished tail for the next read: "a=1\nb=" executes "a=1" and leaves "b=" in the
// buffer. overflow marks that the start of the current line was already refused and dropped, so
// its remainder is skipped silently up to the newline.
void Console::TakeLines(std::string& buffer, bool& overflow)
{
    std::size_t start = 0;
    for (std::size_t end; (end = buffer.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = buffer.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (overflow || line.size() > kLineLimit) {
            if (!overflow)
                Print(Format("Console: a line of more than %zu characters is refused", kLineLimit), 9);
            overflow = false;
            continue;
        }
        // Testing open_ again drops lines that follow a "close" in the same chunk.
        if (!line.empty() && open_.load())
            Execute(line.c_str());
    }
    buffer.erase(0, start);
    // Bounds the buffer when no newline comes: 9000 such characters are refused and cleared now.
    if (buffer.size() > kLineLimit) {
        if (!overflow)
            Print(Format("Console: a line of more than %zu characters is refused", kLineLimit), 9);
        overflow = true;
        buffer.clear();
    }
}

void Console::Execute(const char* text)
{
    if (!enabled_.load() || !text)
        return;
    if (strcasecmp(text, "close") == 0) {
        Close();
        return;
    }
    if (strcasecmp(text, "clr") == 0) {
        Clear();
        return;
    }
    std::lock_guard<std::mutex> hold(pendingLock_);
    pending_.emplace_back(text);
}

std::size_t Console::PendingLines()
{
    std::lock_guard<std::mutex> hold(pendingLock_);
    return pending_.size();
}

void Console::Clear()
{
    ScopedLock hold(*this);
    if (Terminal())
        std::fputs("\x1b[2J\x1b[H", streams_.out);
    std::fflush(streams_.out);
}

void Console::Print(const char* text, int colour)
{
    ScopedLock hold(*this);
    if (!open_.load() || !text)
        return;
    const bool terminal = Terminal();
    // The low three bits pick the ANSI colour and bit 8 adds bold: 9 gives "1;" and 31, bold red.
    if (terminal)
        std::fprintf(streams_.out, "\x1b[%s%dm", (colour & 8) ? "1;" : "", 30 + (colour & 7));
    const std::size_t length = std::strlen(text);
    for (std::size_t at = 0; at < length; at += kPrintPiece)
        std::fwrite(text + at, 1, std::min(kPrintPiece, length - at), streams_.out);
    if (terminal)
        std::fputs("\x1b[0m", streams_.out);
    std::fputc('\n', streams_.out);
    std::fflush(streams_.out);
}

} // namespace Tessaly
