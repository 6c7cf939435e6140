// Runs the real program headless and stops it the way a user does, with Ctrl+C or a termination
// request. Each run keeps the user's settings folder in a temporary folder of its own; the waits
// end when the program does (bounded only against a hang, as in ProgramRun).
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A temporary XDG_DATA_HOME, optionally holding a settings file; removed with everything in it.
class SettingsHome {
public:
    explicit SettingsHome(const std::string& config = "")
    {
        char folder[] = "/tmp/tessaly-home-XXXXXX";
        if (mkdtemp(folder))
            path_ = folder;
        if (path_.empty() || config.empty())
            return;
        std::filesystem::create_directories(path_ + "/Vyx");
        std::ofstream(path_ + "/Vyx/config.xml") << config;
    }
    ~SettingsHome()
    {
        if (!path_.empty())
            std::filesystem::remove_all(path_);
    }
    const char* Path() const { return path_.c_str(); }

private:
    std::string path_;
};

// The exit code, or 128 + the signal that ended the process.
int ExitCode(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// True once the process catches `sig` (its handler is installed), read from /proc.
bool Catches(pid_t pid, int sig)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigCgt:", 0) == 0) {
            unsigned long long mask = std::strtoull(line.c_str() + 7, nullptr, 16);
            return (mask >> (sig - 1)) & 1u;
        }
    }
    return false;
}

// In a child before it starts the program: the build folder, whose "base" holds the packs the
// program checks before its menu.
void StartInTheBuildFolder()
{
    if (chdir(BUILD_ROOT) != 0)
        _exit(126);
}

int RunUntilSignal(int sig)
{
    SettingsHome home;
    pid_t pid = fork();
    if (pid == 0) {
        setenv("XDG_DATA_HOME", home.Path(), 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        StartInTheBuildFolder();
        execl(PROGRAM_PATH, PROGRAM_PATH, "-window", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Wait until the program listens for the signal, then send it.
    int status = 0;
    if (ProgramRun::WaitForExit(pid, status, [&] { return Catches(pid, sig); })) {
        ADD_FAILURE() << "the program ended before it listened for the signal";
        return ExitCode(status);
    }
    kill(pid, sig);
    if (ProgramRun::WaitForExit(pid, status))
        return ExitCode(status);
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "the program did not stop";
    return -1;
}

// Runs the program headless with `environment` added; its exit code, or -1 when it did not end.
int RunWith(const std::vector<std::pair<const char*, const char*>>& environment)
{
    pid_t pid = fork();
    if (pid == 0) {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        for (const auto& [name, value] : environment)
            setenv(name, value, 1);
        StartInTheBuildFolder();
        execl(PROGRAM_PATH, PROGRAM_PATH, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (ProgramRun::WaitForExit(pid, status))
        return ExitCode(status);
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// Width and height from a PNG file's header; 0 x 0 when it is not one.
std::pair<uint32_t, uint32_t> PngSize(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    unsigned char header[24] = {};
    if (!file.read(reinterpret_cast<char*>(header), sizeof header) || header[1] != 'P' || header[2] != 'N')
        return {0, 0};
    auto word = [&](int at) {
        return uint32_t(header[at]) << 24 | uint32_t(header[at + 1]) << 16 | uint32_t(header[at + 2]) << 8 |
               header[at + 3];
    };
    return {word(16), word(20)};
}

} // namespace

TEST(Program, AScreenshotRunWritesTheBackBufferAndQuits)
{
    // The window, and with it the back buffer, takes the size of the player's settings.
    SettingsHome home("<Attributes>\n  <Attribute Name=\"Width\" Val=\"640\" />\n"
                      "  <Attribute Name=\"Height\" Val=\"480\" />\n</Attributes>\n");
    // In the run's own folder, so that copies of this program running at once keep their pictures apart.
    const std::string path = std::string(home.Path()) + "/program_screenshot.png";
    EXPECT_EQ(RunWith({{"TESSALY_SCREENSHOT", path.c_str()}, {"TESSALY_SCREENSHOT_FRAME", "3"}, {"XDG_DATA_HOME", home.Path()}}),
              0);
    EXPECT_EQ(PngSize(path.c_str()), std::make_pair(640u, 480u));
}

TEST(Program, InterruptEndsAHeadlessRunCleanly)
{
    EXPECT_EQ(RunUntilSignal(SIGINT), 0);
}

TEST(Program, TerminationRequestEndsAHeadlessRunCleanly)
{
    EXPECT_EQ(RunUntilSignal(SIGTERM), 0);
}

// A stop sent before the program's first statement (here held pending by a blocked signal mask that
// the program inherits) ends it through the normal quit once main is under way.
TEST(Program, AStopSentBeforeMainEndsTheRunCleanly)
{
    for (int sig : {SIGINT, SIGTERM}) {
        SettingsHome home;
        pid_t pid = fork();
        if (pid == 0) {
            setenv("XDG_DATA_HOME", home.Path(), 1);
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            sigset_t held;
            sigemptyset(&held);
            sigaddset(&held, sig);
            sigprocmask(SIG_BLOCK, &held, nullptr);
            raise(sig);
            StartInTheBuildFolder();
            execl(PROGRAM_PATH, PROGRAM_PATH, "-window", static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        int code = -1;
        if (ProgramRun::WaitForExit(pid, status)) {
            code = ExitCode(status);
        } else {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        EXPECT_EQ(code, 0) << "signal " << sig;
    }
}
