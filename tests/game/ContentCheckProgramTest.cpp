// The content check in the real program: over a copy of the build's base folder whose data.pak has
// its byte at offset 128 changed, the program shows the content error and exits 6 with no other
// error; over the same copy with the original pack it builds the main menu and runs on. Started in a
// folder without "base", or with a "base" without the file data.pak, it says so, creates nothing and
// exits 6.
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// A folder whose "base" links every entry of the build's base folder but holds its own data.pak.
class CopiedBase {
public:
    CopiedBase()
    {
        char name[] = "/tmp/tessaly-content-run-XXXXXX";
        if (mkdtemp(name))
            root = name;
        const std::filesystem::path base = std::filesystem::path(root) / "base";
        std::filesystem::create_directories(base);
        const std::filesystem::path built = std::filesystem::path(BUILD_ROOT) / "base";
        for (const auto& entry : std::filesystem::directory_iterator(built))
            if (entry.path().filename() != "data.pak")
                std::filesystem::create_symlink(entry.path(), base / entry.path().filename());
        std::filesystem::copy_file(built / "data.pak", base / "data.pak");
    }
    ~CopiedBase() { std::filesystem::remove_all(root); }
    // Flips every bit of the pack's byte at `offset`.
    void FlipByte(std::streamoff offset) const
    {
        std::fstream pack(root + "/base/data.pak", std::ios::in | std::ios::out | std::ios::binary);
        pack.seekg(offset);
        const char byte = char(pack.get());
        pack.seekp(offset);
        pack.put(char(~byte));
    }

    std::string root = "/nonexistent";
};

const char* const kMessage = "Game content error: The game content is corrupt, please download it again";

// OpenAL Soft's silent output, so that the run has a sound device and logs no error of its own.
ProgramRun::Result RunUntilMenu(const CopiedBase& copy)
{
    return ProgramRun::Run(
        {}, "info",
        [](const std::string& log) { return log.find("Main menu page MMS_INTRO") != std::string::npos; }, SIGINT,
        {{"ALSOFT_DRIVERS", "null"}}, "", ProgramRun::kFrameLimit, "", copy.root);
}

} // namespace

TEST(ContentCheckProgram, ChangedSampledByteEndsTheProgramWithSixOriginalRuns)
{
    CopiedBase copy;
    const ProgramRun::Result original = RunUntilMenu(copy);
    EXPECT_EQ(original.log.find(kMessage), std::string::npos) << original.log;
    EXPECT_NE(original.log.find("Main menu page MMS_INTRO"), std::string::npos) << original.log;
    EXPECT_TRUE(WIFEXITED(original.status) && WEXITSTATUS(original.status) == 0) << original.log;

    copy.FlipByte(128);
    const ProgramRun::Result changed = RunUntilMenu(copy);
    EXPECT_NE(changed.log.find(kMessage), std::string::npos) << changed.log;
    EXPECT_EQ(changed.log.find("ERROR"), std::string::npos) << changed.log;
    EXPECT_EQ(changed.log.find("Main menu page"), std::string::npos) << changed.log;
    EXPECT_TRUE(WIFEXITED(changed.status) && WEXITSTATUS(changed.status) == 6) << changed.log;
}

TEST(ContentCheckProgram, AFolderWithoutBaseIsNamedAndLeftEmpty)
{
    char name[] = "/tmp/tessaly-no-base-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::string folder = std::filesystem::canonical(name).string();
    const ProgramRun::Result run = ProgramRun::Run(
        {}, "info", [](const std::string&) { return false; }, SIGINT, {{"ALSOFT_DRIVERS", "null"}}, "",
        ProgramRun::kFrameLimit, "", folder);
    const bool empty = std::filesystem::is_empty(folder);
    std::filesystem::remove_all(folder);
    EXPECT_NE(run.log.find("\"base\" was not found in " + folder + ","), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find(kMessage), std::string::npos) << run.log;
    EXPECT_TRUE(empty) << folder;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 6) << run.log;
}

// A "base" without the pack, or whose "data.pak" is a folder: the program names the missing pack and
// how the build makes it, and ends with 6 having created nothing, neither in "base" nor in the
// settings folder (no settings, no key).
TEST(ContentCheckProgram, ABaseWithoutThePackFileNamesTheMissingPackAndCreatesNothing)
{
    const struct {
        const char* what;
        bool packFolder;
    } cases[] = {{"an empty base", false}, {"a data.pak that is a folder", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        char name[] = "/tmp/tessaly-empty-base-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        const std::filesystem::path folder = std::filesystem::canonical(name);
        std::filesystem::create_directory(folder / "base");
        if (c.packFolder)
            std::filesystem::create_directory(folder / "base" / "data.pak");
        const ProgramRun::Result run = ProgramRun::Run(
            {}, "info", [](const std::string&) { return false; }, SIGINT, {{"ALSOFT_DRIVERS", "null"}},
            (folder / "xdg").string(), ProgramRun::kFrameLimit, "", folder.string());
        const auto made = std::distance(std::filesystem::recursive_directory_iterator(folder / "base"),
                                        std::filesystem::recursive_directory_iterator());
        const bool noSettings = !std::filesystem::exists(folder / "xdg");
        std::filesystem::remove_all(folder);
        EXPECT_NE(run.log.find("\"base/data.pak\" is missing in " + folder.string() + ": build the game and its "
                               "data packs with scripts/run"),
                  std::string::npos)
            << run.log;
        EXPECT_EQ(run.log.find(kMessage), std::string::npos) << run.log;
        // Nothing but the test's own folder.
        EXPECT_EQ(made, c.packFolder ? 1 : 0);
        EXPECT_TRUE(noSettings);
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 6) << run.log;
    }
}
