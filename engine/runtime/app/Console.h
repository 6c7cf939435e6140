// The debug console on the terminal: registered only when the program is started with "-console".
// While open it is the log sink (log lines from any thread are written whole to standard output,
// coloured only on a terminal) and reads typed lines from standard input on its reader thread:
// "close" closes it, "clr" clears the terminal (both without regard to case), any other line runs
// as Lua on the main thread at the next frame, as a run that may sleep. Closing hands the log back
// to standard error.
// It opens at its first enabled Update and on Left-Alt+C. Streams are injectable for tests.
#pragma once
#include "engine/runtime/app/LogSink.h"
#include "engine/runtime/plugins/PluginNode.h"
#include "engine/runtime/threads/CriticalSection.h"

#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace Tessaly {

class Console : public PluginNode, public ICriticalSection, public ILogSink {
    TESSALY_CLASS(Console)

public:
    // Longest typed line (without its terminator); a longer line is refused whole.
    static constexpr std::size_t kLineLimit = 8191;
    // Print writes texts in pieces of at most this many characters.
    static constexpr std::size_t kPrintPiece = 8192;
    static constexpr int kPollMilliseconds = 20;
    static constexpr int kKeyLeftAlt = 164, kKeyC = 67;

    // Where the console reads and writes; terminal < 0: ask isatty of the output.
    struct Streams {
        std::FILE* out;
        int inFd;
        int terminal;
    };
    // The key-state query for the chord; null (the default) asks the keyboard itself, since key
    // messages do not tell the left Alt key from the right one.
    using KeyDown = bool (*)(int virtualKey);
    static void SetKeyDown(KeyDown query);

    Console();
    ~Console() override;

    const char* GetTypeName() const override { return "ConsoleBase"; }
    int GetNodeKind() const override { return KIND_PLUGIN; }
    void Start() override {}
    // The first console to update becomes enabled; an enabled console opens at once the first
    // time and then on the chord; typed lines queued since the last frame run here.
    void Update() override;

    // Becomes the log sink and starts the reader thread; nothing when open.
    virtual void Open();
    // Wakes and joins the reader thread and gives the log back to standard error.
    virtual void Close();
    // A typed line: "close", "clr", or Lua queued for the main thread. Nothing while disabled.
    virtual void Execute(const char* text);
    // Writes one log text on its own line.
    void Print(const char* text, int colour) override;

    void SetStreams(const Streams& streams);
    bool IsOpen() const { return open_.load(); }
    bool IsEnabled() const { return enabled_.load(); }
    // Typed lines waiting for the next frame.
    std::size_t PendingLines();
    // Lets the next console that updates become enabled again (tests).
    static void ResetFirstConsole();

private:
    void ReadLoop();
    // Joins a reader that has ended or been woken (never from the reader itself) and closes the
    // wake pipe.
    void JoinReader();
    // Hands every complete line in `buffer` to Execute, refusing lines over the limit.
    void TakeLines(std::string& buffer, bool& overflow);
    void Clear();
    bool Terminal() const;

    Streams streams_;
    std::atomic<bool> open_{false};
    std::atomic<bool> enabled_{false};
    bool openedOnce_ = false;
    std::thread reader_;
    int wake_[2] = {-1, -1};
    std::mutex pendingLock_;
    std::deque<std::string> pending_;
};

} // namespace Tessaly
