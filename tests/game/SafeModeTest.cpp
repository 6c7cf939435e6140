// "-safe" in the real program: with an empty settings folder, a start-up script that saves the
// settings writes a windowed 1024 x 768 at graphics quality 2, and the log says that quality gave the
// renderer shader model 3 and the shader manager quality 0. An argument holding "-safe" in a longer
// word is not the option: a headless first start keeps the default size.
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

// A run with an empty settings folder and these arguments, whose start-up script saves the
// settings: the saved file's text and the run.
std::pair<std::string, ProgramRun::Result> SavedSettings(const std::vector<std::string>& arguments)
{
    char dataHome[] = "/tmp/tessaly-safe-XXXXXX";
    if (!mkdtemp(dataHome)) {
        ADD_FAILURE() << "no temporary settings folder";
        return {};
    }
    const std::string folder = std::string(dataHome) + "/Vyx/";
    std::filesystem::create_directories(folder);
    const std::string file = folder + "config.xml";
    std::vector<std::string> all = arguments;
    all.insert(all.end(), {"-exec", "save_settings.script"});
    ProgramRun::Result run = ProgramRun::Run(
        all, "info",
        [&](const std::string&) { return ProgramRun::ReadAll(file).find("</Attributes>") != std::string::npos; },
        SIGINT, {}, dataHome);
    std::string saved = ProgramRun::ReadAll(file);
    std::filesystem::remove_all(dataHome);
    return {saved, run};
}

} // namespace

TEST(SafeMode, SavedSettingsAreWindowedAtTheSafeSizeAndQuality)
{
    const auto [saved, run] = SavedSettings({"-safe"});
    EXPECT_NE(saved.find("Name=\"FullScreen\" Val=\"false\""), std::string::npos) << saved << run.log;
    EXPECT_NE(saved.find("Name=\"Width\" Val=\"1024\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("Name=\"Height\" Val=\"768\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("Name=\"GfxQuality\" Val=\"2\""), std::string::npos) << saved;
    EXPECT_NE(run.log.find("Graphics quality 2: shader model 3, shader quality 0"), std::string::npos) << run.log;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
}

TEST(SafeMode, AnArgumentHoldingTheOptionInALongerWordIsNotTheOption)
{
    const auto [saved, run] = SavedSettings({"x-safe"});
    // Headless (the dummy video driver), a first start has no desktop to fit: the default size.
    EXPECT_NE(saved.find("Name=\"Width\" Val=\"1920\""), std::string::npos) << saved << run.log;
    EXPECT_NE(saved.find("Name=\"Height\" Val=\"1080\""), std::string::npos) << saved;
    EXPECT_EQ(run.log.find("Graphics quality 2: shader model 3, shader quality 0"), std::string::npos) << run.log;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
}
