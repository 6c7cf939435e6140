// Runs the real program headless and stops it the way a user does, with Ctrl+C or a termination
// request.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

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

void Pause()
{
    timespec ts{0, 5 * 1000 * 1000};
    nanosleep(&ts, nullptr);
}

int RunUntilSignal(int sig)
{
    pid_t pid = fork();
    if (pid == 0) {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        execl(PROGRAM_PATH, PROGRAM_PATH, "-window", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Wait (bounded) until the program listens for the signal, then send it.
    for (int i = 0; i < 2000 && !Catches(pid, sig); ++i)
        Pause();
    EXPECT_TRUE(Catches(pid, sig));
    kill(pid, sig);
    int status = 0;
    for (int i = 0; i < 4000; ++i) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        Pause();
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "the program did not stop";
    return -1;
}

} // namespace

TEST(Program, InterruptEndsAHeadlessRunCleanly)
{
    EXPECT_EQ(RunUntilSignal(SIGINT), 0);
}

TEST(Program, TerminationRequestEndsAHeadlessRunCleanly)
{
    EXPECT_EQ(RunUntilSignal(SIGTERM), 0);
}
