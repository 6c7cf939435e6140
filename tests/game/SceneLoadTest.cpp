// The program's stand-in loading state: run headless in the build folder, the program loads
// scenes/test.scene from the packs in the background; its development log shows the objects
// joining in file order with unique names, the template's activation, and the per-frame script
// moving "Mover" only from the update that ends the load. A termination request then ends it
// with exit code 0.
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kPrefix = "Info: Scene test: ";

std::vector<std::string> SceneLines(const std::string& log)
{
    std::istringstream in(log);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(kPrefix, 0) == 0)
            lines.push_back(line.substr(std::string(kPrefix).size()));
    return lines;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

TEST(SceneLoad, TheSampleSceneJoinsInFileOrderAndMoverMovesFromTheEndOfTheLoad)
{
    const ProgramRun::Result run = ProgramRun::Run(
        {}, "info",
        [](const std::string& log) {
            const std::vector<std::string> lines = SceneLines(log);
            return !lines.empty() && EndsWith(lines.back(), "Mover x 1.5");
        },
        SIGTERM);

    const std::string all = "Crate, Crate_0, Mover, Marker, Stamped (active)";
    std::vector<std::string> loaded;
    for (const std::string& line : SceneLines(run.log)) {
        if (line.rfind("loading 1", 0) == 0)
            EXPECT_TRUE(EndsWith(line, "Mover x none") || EndsWith(line, "Mover x 0")) << line;  // not moved yet
        else
            loaded.push_back(line);
    }
    const std::vector<std::string> expected = {
        "loading 0; objects: " + all + "; Mover x 0.5",
        "loading 0; objects: " + all + "; Mover x 1",
        "loading 0; objects: " + all + "; Mover x 1.5",
    };
    EXPECT_EQ(loaded, expected) << run.log;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
}
