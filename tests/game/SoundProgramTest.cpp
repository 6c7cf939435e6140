// The program's sound, headless, with OpenAL Soft's wave writer as the output: the device opens
// and closes with the program (the mix file's sizes are right after Ctrl+C); without a wave file
// there is no device and one ERROR line; "-nosound" opens nothing.
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace {

class SoundProgram : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tessaly-program-audio-XXXXXX";
        folder = mkdtemp(pattern);
        mix = folder + "/mix.wav";
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::vector<std::pair<std::string, std::string>> WaveEnvironment(bool withFile)
    {
        const std::string conf = folder + "/alsoft.conf";
        std::ofstream out(conf);
        out << "[general]\nchannels = stereo\nsample-type = int16\nfrequency = 44100\nhrtf = false\n"
               "dither = false\noutput-limiter = false\n[wave]\nfile = "
            << (withFile ? mix : "") << "\n";
        return {{"ALSOFT_DRIVERS", "wave"}, {"ALSOFT_CONF", conf}};
    }
    int64_t MixSize()
    {
        struct stat info {};
        return stat(mix.c_str(), &info) == 0 ? int64_t(info.st_size) : -1;
    }
    // The program's first info lines come once its plug-ins are initialised and frames run.
    static bool Running(const std::string& log)
    {
        return log.find("Scene test:") != std::string::npos || log.find("Game state") != std::string::npos;
    }
    static int Count(const std::string& text, const std::string& part)
    {
        int count = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++count;
        return count;
    }

    std::string folder;
    std::string mix;
};

TEST_F(SoundProgram, TheMixIsClosedWithItsSizesOnCtrlC)
{
    const ProgramRun::Result run =
        ProgramRun::Run({}, "", [&](const std::string&) { return MixSize() > 20000; }, SIGINT, WaveEnvironment(true));
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
    std::ifstream in(mix, std::ios::binary);
    unsigned char header[8] = {};
    in.read(reinterpret_cast<char*>(header), 8);
    const uint32_t riffSize = header[4] | (header[5] << 8) | (header[6] << 16) | (uint32_t(header[7]) << 24);
    EXPECT_EQ(int64_t(riffSize), MixSize() - 8);
}

TEST_F(SoundProgram, WithoutAWaveFileOneErrorAndANormalExit)
{
    const ProgramRun::Result run = ProgramRun::Run({}, "info", &Running, SIGINT, WaveEnvironment(false));
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
    EXPECT_EQ(Count(run.log, "ERROR"), 1) << run.log;
    EXPECT_EQ(MixSize(), -1);
}

TEST_F(SoundProgram, NoSoundOpensNoDevice)
{
    const ProgramRun::Result run = ProgramRun::Run({"-nosound"}, "info", &Running, SIGINT, WaveEnvironment(true));
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
    EXPECT_EQ(MixSize(), -1);
    EXPECT_EQ(Count(run.log, "ERROR"), 0) << run.log;
}

} // namespace
