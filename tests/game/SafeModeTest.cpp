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

TEST(SafeMode, SavedSettingsAreWindowedAtTheSafeSizeAndQuality)
{
    char dataHome[] = "/tmp/tessaly-safe-XXXXXX";
    ASSERT_NE(mkdtemp(dataHome), nullptr);
    const std::string folder = std::string(dataHome) + "/Vyx/";
    std::filesystem::create_directories(folder);
    const std::string file = folder + "config.xml";
    const ProgramRun::Result run = ProgramRun::Run(
        {"-safe", "-exec", "save_settings.script"}, "info",
        [&](const std::string&) { return ProgramRun::ReadAll(file).find("</Attributes>") != std::string::npos; },
        SIGINT, {}, dataHome);
    const std::string saved = ProgramRun::ReadAll(file);
    std::filesystem::remove_all(dataHome);
    EXPECT_NE(saved.find("Name=\"FullScreen\" Val=\"false\""), std::string::npos) << saved << run.log;
    EXPECT_NE(saved.find("Name=\"Width\" Val=\"1024\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("Name=\"Height\" Val=\"768\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("Name=\"GfxQuality\" Val=\"2\""), std::string::npos) << saved;
    EXPECT_NE(run.log.find("Graphics quality 2: shader model 3, shader quality 0"), std::string::npos) << run.log;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
}

TEST(SafeMode, AnArgumentHoldingTheOptionInALongerWordIsNotTheOption)
{
    char dataHome[] = "/tmp/tessaly-first-XXXXXX";
    ASSERT_NE(mkdtemp(dataHome), nullptr);
    const std::string folder = std::string(dataHome) + "/Vyx/";
    std::filesystem::create_directories(folder);
    const std::string file = folder + "config.xml";
    const ProgramRun::Result run = ProgramRun::Run(
        {"x-safe", "-exec", "save_settings.script"}, "info",
        [&](const std::string&) { return ProgramRun::ReadAll(file).find("</Attributes>") != std::string::npos; },
        SIGINT, {}, dataHome);
    const std::string saved = ProgramRun::ReadAll(file);
    std::filesystem::remove_all(dataHome);
    // Headless (the dummy video driver), a first start has no desktop to fit: the default size.
    EXPECT_NE(saved.find("Name=\"Width\" Val=\"1920\""), std::string::npos) << saved << run.log;
    EXPECT_NE(saved.find("Name=\"Height\" Val=\"1080\""), std::string::npos) << saved;
    EXPECT_EQ(run.log.find("Graphics quality 2: shader model 3, shader quality 0"), std::string::npos) << run.log;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
}
