// The developer option "-exec": the real program, started in the build folder whose "base" holds
// the packs built from data/, runs scripts/demo.script after its first initialisation pass.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(ExecOption, DemoScriptListsTheSingletonsThenThePluginTree)
{
    char logPath[] = "/tmp/tessaly-exec-XXXXXX";
    const int log = mkstemp(logPath);
    ASSERT_GE(log, 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(log, STDERR_FILENO);
        if (chdir(BUILD_ROOT) != 0)
            _exit(126);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        execl(PROGRAM_PATH, PROGRAM_PATH, "-window", "-exec", "demo.script", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(log);
    const std::string tree = "    -ScriptManager (ScriptManagerLUA)";
    std::string output;
    const auto start = std::chrono::steady_clock::now();
    while (output.find(tree) == std::string::npos && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        output = ReadAll(logPath);
    }
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    std::remove(logPath);

    const std::size_t kernel = output.find("-gScriptKernel --> ScriptKernelBase");
    const std::size_t manager = output.find("-gScriptManager --> ScriptManagerLUA");
    const std::size_t listed = output.find(tree);
    ASSERT_NE(kernel, std::string::npos) << output;
    ASSERT_NE(manager, std::string::npos) << output;
    ASSERT_NE(listed, std::string::npos) << output;
    EXPECT_LT(manager, listed);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
