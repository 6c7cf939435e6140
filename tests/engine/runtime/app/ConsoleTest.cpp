// The terminal console: opening at its first enabled frame and on the chord, "close" and "clr",
// typed lines run on the main thread as runs that may yield, whole lines from many threads, long
// texts and long lines.
#include "engine/runtime/app/Console.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/plugins/Plugins.h"

#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Tessaly;
using TestSupport::WaitUntil;

namespace {

// Simulates the keyboard: while this is true, ChordDown reports both keys of the chord as held.
// SetUp does not reset it, so a test that sets it must clear it again.
bool g_chord = false;
bool ChordDown(int key)
{
    return g_chord && (key == Console::kKeyLeftAlt || key == Console::kKeyC);
}

// Keeps four parallel vectors, in which one index describes one run: its text, the thread it ran
// on, its context and whether it may yield.
class RecordingRunner : public IScriptRunner {
public:
    void RunScriptFor(const char*, PluginNode*) override {}
    void RunTextFor(const char* text, PluginNode* context) override
    {
        texts.push_back(text);
        threads.push_back(std::this_thread::get_id());
        contexts.push_back(context);
        yieldable.push_back(false);
    }
    // RunTextFor appends an entry marked as not yieldable, and the mark is then overwritten. Going
    // through it keeps the four vectors the same length.
    void RunYieldableText(const char* text) override
    {
        RunTextFor(text, nullptr);
        yieldable.back() = true;
    }
    std::vector<std::string> texts;
    std::vector<bool> yieldable;
    std::vector<std::thread::id> threads;
    std::vector<PluginNode*> contexts;
};

// Gives the console a pipe as its input and a temporary file as its output. A test types by
// writing to input[1] and sees what was printed by reading the file back.
class ConsoleTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Only the first console becomes enabled, and each test creates its own, so the record
        // left by the previous test has to go first.
        Console::ResetFirstConsole();
        Console::SetKeyDown(&ChordDown);
        ASSERT_EQ(pipe(input), 0);
        char name[] = "/tmp/tessaly-console-XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        outPath = name;
        out = fdopen(fd, "w");
        root = new Plugins();
        console = RegisterPlugin<Console>(root);
        console->SetStreams({out, input[0], 0});
        SetScriptRunner(&runner);
        // At the Error threshold that TearDown puts back, the Info lines of the many-threads test
        // would be dropped before they reached the console.
        SetLogThreshold(LogLevel::Info);
    }
    void TearDown() override
    {
        // The console was handed the pipe's read end and the output file, so it is closed and its
        // tree deleted before those are closed below.
        console->Close();
        root->Stop();
        root->Delete();
        SetScriptRunner(nullptr);
        SetLogThreshold(LogLevel::Error);
        Console::SetKeyDown(nullptr);
        close(input[0]);
        close(input[1]);
        std::fclose(out);
        std::remove(outPath.c_str());
    }
    // A write that does not fit in the pipe blocks until the other end is read, so long text needs
    // a console that is already open.
    void Type(const std::string& text)
    {
        ASSERT_EQ(write(input[1], text.data(), text.size()), ssize_t(text.size()));
    }
    // Reads through a second stream on the same path, so it sees just what has been flushed from
    // `out`.
    std::string Output() const
    {
        std::ifstream file(outPath, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }
    bool OutputHas(const std::string& part) const { return Output().find(part) != std::string::npos; }

    int input[2] = {-1, -1};
    std::string outPath;
    std::FILE* out = nullptr;
    Plugins* root = nullptr;
    Console* console = nullptr;
    RecordingRunner runner;
};

} // namespace

TEST_F(ConsoleTest, OpensAtItsFirstEnabledFrameClosesOnCloseAndReopensOnTheChord)
{
    EXPECT_EQ(console->GetPriority(), -10);
    EXPECT_FALSE(console->IsOpen());
    console->Update();
    EXPECT_TRUE(console->IsEnabled());
    EXPECT_TRUE(console->IsOpen());
    EXPECT_EQ(GetLogSink(), console);

    Type("close\n");
    // No Update runs between typing and this wait, so "close" has to take effect without a frame;
    // the test can only poll for it.
    ASSERT_TRUE(WaitUntil([&] { return !console->IsOpen(); }));
    EXPECT_EQ(GetLogSink(), nullptr);  // back to standard error
    console->Update();
    EXPECT_FALSE(console->IsOpen());  // only the chord opens it again

    g_chord = true;
    console->Update();
    EXPECT_TRUE(console->IsOpen());
    console->Update();  // held while open: nothing more
    EXPECT_TRUE(console->IsOpen());
    EXPECT_EQ(GetLogSink(), console);
    g_chord = false;

    // A second console never becomes enabled.
    auto* second = new Console();
    second->Update();
    EXPECT_FALSE(second->IsEnabled());
    EXPECT_FALSE(second->IsOpen());
    second->Delete();
}

TEST_F(ConsoleTest, ClrInAnyCaseClearsTheTerminal)
{
    // The last member is 1 here instead of the fixture's 0, and the streams are replaced before
    // the first Update opens the console.
    console->SetStreams({out, input[0], 1});
    console->Update();
    Type("CLR\n");
    ASSERT_TRUE(WaitUntil([&] { return OutputHas("\x1b[2J"); }));
    // Colour 9 is 1 plus the bit 8: the low bits pick the 31 of the escape sequence and the bit 8
    // adds the "1;" before it. Colour 2 lacks that bit and gives a plain 32.
    console->Print("red", 1 | 8);
    EXPECT_TRUE(OutputHas("\x1b[1;31mred\x1b[0m\n"));
    console->Print("green", 2);
    EXPECT_TRUE(OutputHas("\x1b[32mgreen\x1b[0m\n"));
}

TEST_F(ConsoleTest, ATypedLineRunsOnTheMainThreadAtTheNextFrameAsARunThatMayYield)
{
    console->Update();
    Type("print('hi')\n\n");
    ASSERT_TRUE(WaitUntil([&] { return console->PendingLines() == 1; }));
    // The line is queued but has not run: running it is left to Update, which puts it on the
    // thread that calls Update. The empty line typed after it yields no run.
    EXPECT_TRUE(runner.texts.empty());
    console->Update();
    ASSERT_EQ(runner.texts, std::vector<std::string>{"print('hi')"});
    EXPECT_EQ(runner.threads[0], std::this_thread::get_id());
    EXPECT_EQ(runner.contexts[0], nullptr);
    EXPECT_TRUE(runner.yieldable[0]) << "a typed line may sleep";
}

TEST_F(ConsoleTest, ALineBeyondTheLimitIsRefusedWhole)
{
    console->Update();
    // Ten characters too many refuse the whole line. No cut-off start or leftover tail is queued,
    // so "second" is the one pending line.
    Type(std::string(Console::kLineLimit + 10, 'x') + "\nsecond\n");
    ASSERT_TRUE(WaitUntil([&] { return console->PendingLines() == 1; }));
    console->Update();
    EXPECT_EQ(runner.texts, std::vector<std::string>{"second"});
    EXPECT_TRUE(OutputHas("is refused"));
}

TEST_F(ConsoleTest, LinesFromManyThreadsAndLongTextsArriveWhole)
{
    console->Update();
    constexpr int kThreads = 6;
    constexpr int kLines = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            // Thread 2 writes "2:" and 500 times 'c', so a piece of another thread's line mixed
            // into it would show up as a mismatch.
            for (int i = 0; i < kLines; ++i)
                Log(LogLevel::Info, (std::to_string(t) + ":" + std::string(500, char('a' + t))).c_str(), 2);
        });
    for (std::thread& thread : threads)
        thread.join();
    const std::string longText(20000, 'z');
    console->Print(longText.c_str(), 2);

    // The file is read right after the joins and the print, without waiting, so both Log and Print
    // must have written their text out by the time they return.
    std::istringstream lines(Output());
    std::string line;
    int whole = 0;
    bool longSeen = false;
    while (std::getline(lines, line)) {
        if (line == longText) {
            longSeen = true;
            continue;
        }
        // The first character names the writing thread. A line that starts otherwise, even an
        // empty one, fails here, so the output may hold nothing besides the 240 thread lines and
        // the long text.
        const int t = line[0] - '0';
        ASSERT_TRUE(t >= 0 && t < kThreads) << line.substr(0, 20);
        EXPECT_EQ(line, std::to_string(t) + ":" + std::string(500, char('a' + t)));
        ++whole;
    }
    EXPECT_EQ(whole, kThreads * kLines);
    EXPECT_TRUE(longSeen);
}
