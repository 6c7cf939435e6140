// The program's stand-in loading state: run headless in the build folder, the program loads
// scenes/test.scene from the packs in the background; its development log shows the objects
// joining in file order with unique names, the template's activation, and the per-frame script
// moving "Mover" only from the update that ends the load. A termination request then ends it
// with exit code 0.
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
#include <vector>

namespace {

std::vector<std::string> SceneLines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Info: Scene test: ", 0) == 0)
            lines.push_back(line.substr(18));
    return lines;
}

} // namespace

TEST(SceneLoad, TheSampleSceneJoinsInFileOrderAndMoverMovesFromTheEndOfTheLoad)
{
    char logPath[] = "/tmp/tessaly-scene-XXXXXX";
    const int log = mkstemp(logPath);
    ASSERT_GE(log, 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(log, STDERR_FILENO);
        if (chdir(BUILD_ROOT) != 0)
            _exit(126);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("TESSALY_LOG_LEVEL", "info", 1);
        execl(PROGRAM_PATH, PROGRAM_PATH, "-window", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(log);
    std::vector<std::string> lines;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
        lines = SceneLines(logPath);
        if (!lines.empty() && lines.back().find("Mover x 1.5") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    std::remove(logPath);

    const std::string all = "Crate, Crate_0, Mover, Marker, Stamped (active)";
    std::vector<std::string> loaded;
    for (const std::string& line : lines) {
        if (line.rfind("loading 1", 0) == 0)
            EXPECT_TRUE(line.find("Mover x none") != std::string::npos ||
                        line.find("Mover x 0") == line.size() - 9) << line;  // not moved while loading
        else
            loaded.push_back(line);
    }
    const std::vector<std::string> expected = {
        "loading 0; objects: " + all + "; Mover x 0.5",
        "loading 0; objects: " + all + "; Mover x 1",
        "loading 0; objects: " + all + "; Mover x 1.5",
    };
    EXPECT_EQ(loaded, expected);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
