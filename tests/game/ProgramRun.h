// Runs the real program headless in the build folder (whose "base" holds the packs built from
// data/), its standard error into a temporary log, until the log satisfies a condition or the
// program ends by itself; then sends a signal and answers the whole log, the exit status and how long
// the program took to end after the signal. A program still running kStopWaitSeconds after the
// signal is killed (SIGKILL), so that a program that ignores the signal fails its test rather than
// hanging it. The user's settings folder lies under a temporary XDG_DATA_HOME (or the one the
// caller names).
// The program runs on the fixed step of the test options: game time advances by 1/60 s a frame
// whatever the machine's speed, and the wait is bounded in frames (the program quits after
// `frameLimit` frames), so that a loaded machine makes a run slower, never shorter in game time.
// Only a program that stops running frames (a hang) meets the bound in real time, kHangSeconds.
// The program draws on the recording device unless `environment` names another.
// Run does it all in one call; Start, WaitFor and Finish run several programs at once.
#pragma once
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ProgramRun {

inline constexpr int kStopWaitSeconds = 60;
// 100 s of game time: several times what the longest script (fight.script) needs.
constexpr int kFrameLimit = 6000;
constexpr int kHangSeconds = 900;
constexpr const char* kFixedStep = "0.0166667";

struct Result {
    std::string log;
    // As waitpid reports it.
    int status = 0;
    // Seconds from the signal to the program's end.
    double stopSeconds = 0.0;
    // The CPU seconds the program used (all its threads) from the signal to the first log line
    // holding the caller's stop text: the work it did before it stopped, which a loaded machine
    // does not stretch as it stretches the wall clock; negative when none came.
    double stopLineCpuSeconds = -1.0;
};

// The CPU seconds (user and system, all threads) the process has used so far, as /proc tells
// them; negative when they cannot be read.
inline double CpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name, in parentheses, may hold spaces: the fields are counted after it. The
    // state is field 3, utime and stime fields 14 and 15.
    const std::size_t nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos)
        return -1.0;
    std::istringstream fields(text.substr(nameEnd + 1));
    std::string skipped;
    for (int field = 3; field <= 13; ++field)
        fields >> skipped;
    unsigned long long user = 0, system = 0;
    if (!(fields >> user >> system))
        return -1.0;
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits until the child ends by itself (true, its status in `status`) or `until` holds (false),
// polling every 20 ms; a child still running after kHangSeconds counts as hung (false).
inline bool WaitForExit(pid_t pid, int& status, const std::function<bool()>& until = {})
{
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(kHangSeconds)) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return true;
        if (until && until())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// A program started in the background: its process, its log and its settings folder.
struct Running {
    pid_t pid = -1;
    std::string logPath;
    std::string home;
    bool ownHome = false;
    // Set once the program has ended (by itself or after Finish's signal).
    bool ended = false;
    int status = 0;
};

// Starts the program. `arguments` follow "-window"; `logLevel` sets TESSALY_LOG_LEVEL when not
// empty; `environment` holds further variables (name, value) for the program; `dataHome` is the
// run's XDG_DATA_HOME (empty: a temporary folder, removed by Finish); `folder` is the folder the
// program starts in (its "base" is the base folder).
inline Running Start(const std::vector<std::string>& arguments, const std::string& logLevel,
                     const std::vector<std::pair<std::string, std::string>>& environment = {},
                     const std::string& dataHome = "", int frameLimit = kFrameLimit,
                     const std::string& folder = BUILD_ROOT)
{
    Running running;
    char logPath[] = "/tmp/tessaly-program-XXXXXX";
    const int log = mkstemp(logPath);
    if (log < 0)
        return running;
    running.logPath = logPath;
    char temporaryHome[] = "/tmp/tessaly-data-XXXXXX";
    running.ownHome = dataHome.empty();
    running.home = !running.ownHome ? dataHome : mkdtemp(temporaryHome) ? std::string(temporaryHome) : "/nonexistent";
    const std::string frames = std::to_string(frameLimit);
    const std::string home = running.home;
    running.pid = fork();
    if (running.pid == 0) {
        dup2(log, STDERR_FILENO);
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        setenv("TESSALY_FIXED_STEP", kFixedStep, 1);
        setenv("TESSALY_FRAME_LIMIT", frames.c_str(), 1);
        // Most runs check what the game does, not what it draws: drawing every frame in software
        // (llvmpipe) would make them several times slower. A run that looks at its pictures asks
        // for OpenGL through `environment`.
        setenv("TESSALY_RENDER_DEVICE", "recording", 1);
        if (!logLevel.empty())
            setenv("TESSALY_LOG_LEVEL", logLevel.c_str(), 1);
        for (const auto& [name, value] : environment)
            setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(PROGRAM_PATH), const_cast<char*>("-window")};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(PROGRAM_PATH, argv.data());
        _exit(127);
    }
    close(log);
    return running;
}

// Waits until the program's log satisfies `done` (true) or the program ends by itself or `seconds`
// pass (false).
inline bool WaitFor(Running& running, const std::function<bool(const std::string&)>& done, int seconds)
{
    const auto start = std::chrono::steady_clock::now();
    while (!running.ended && std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds)) {
        if (done(ReadAll(running.logPath)))
            return true;
        if (waitpid(running.pid, &running.status, WNOHANG) == running.pid)
            running.ended = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done(ReadAll(running.logPath));
}

// Sends `sig` to a program still running and waits for its end (killing it kStopWaitSeconds after
// the signal); answers the whole log and the status, and removes the log and a temporary settings
// folder. `stopText`, when not empty, is looked for in the log after the signal.
inline Result Finish(Running& running, int sig, const std::string& stopText = "")
{
    Result result;
    if (running.pid <= 0)
        return result;
    if (!running.ended) {
        const double cpuAtSignal = CpuSeconds(running.pid);
        kill(running.pid, sig);
        const auto signalled = std::chrono::steady_clock::now();
        const auto since = [&signalled] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
        };
        while (waitpid(running.pid, &running.status, WNOHANG) == 0) {
            if (!stopText.empty() && result.stopLineCpuSeconds < 0 && cpuAtSignal >= 0 &&
                ReadAll(running.logPath).find(stopText) != std::string::npos)
                result.stopLineCpuSeconds = CpuSeconds(running.pid) - cpuAtSignal;
            if (since() > kStopWaitSeconds) {
                kill(running.pid, SIGKILL);
                waitpid(running.pid, &running.status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        running.ended = true;
        result.stopSeconds = since();
    }
    result.status = running.status;
    result.log = ReadAll(running.logPath);
    std::remove(running.logPath.c_str());
    if (running.ownHome && running.home != "/nonexistent")
        std::filesystem::remove_all(running.home);
    running.pid = -1;
    return result;
}

// Start, then a wait until the log satisfies `done` or the program ends by itself (a hang after
// kHangSeconds), then Finish with `sig`.
inline Result Run(const std::vector<std::string>& arguments, const std::string& logLevel,
                  const std::function<bool(const std::string&)>& done, int sig,
                  const std::vector<std::pair<std::string, std::string>>& environment = {},
                  const std::string& dataHome = "", int frameLimit = kFrameLimit,
                  const std::string& stopText = "", const std::string& folder = BUILD_ROOT)
{
    Running running = Start(arguments, logLevel, environment, dataHome, frameLimit, folder);
    if (running.pid <= 0)
        return {};
    running.ended = WaitForExit(running.pid, running.status, [&] { return done(ReadAll(running.logPath)); });
    return Finish(running, sig, stopText);
}

} // namespace ProgramRun
