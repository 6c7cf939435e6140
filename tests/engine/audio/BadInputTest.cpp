// Damaged sample sounds: every sample cut at 64 lengths and with each of its first 160 bytes
// changed either loads or is refused with an ERROR line, through the stream decoders and through
// the audio layer's sound; the sanitizers watch for overruns.
#include "AudioTestSupport.h"
#include "ResourceTestSupport.h"

#include "engine/audio/IAudioStream.h"
#include "engine/audio/paudio/Sound.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tessaly;

namespace {

class BadSoundInput : public ResourceTest::FileSystemTest, public testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        StartFileSystem();
    }

    std::vector<std::string> Variants(const std::string& bytes)
    {
        std::vector<std::string> variants;
        for (std::size_t i = 0; i < 64; ++i)
            variants.push_back(bytes.substr(0, bytes.size() * i / 64));
        for (std::size_t i = 0; i < 160 && i < bytes.size(); ++i) {
            std::string changed = bytes;
            changed[i] = char(changed[i] ^ 0x5A);
            variants.push_back(changed);
        }
        return variants;
    }

    ResourceTest::LogRecorder log;
};

TEST_P(BadSoundInput, LoadsOrIsRefusedWithAnError)
{
    const std::string name = GetParam();
    const bool wav = name.find(".wav") != std::string::npos;
    const std::string file = wav ? "damaged.wav" : "damaged.ogg";
    const std::string bytes = AudioTest::ReadSample(name);
    ASSERT_FALSE(bytes.empty());
    int index = 0;
    for (const std::string& variant : Variants(bytes)) {
        tree.WriteLoose(file, variant);
        const int errors = log.CountContaining("ERROR");
        IAudioStream* stream = wav ? static_cast<IAudioStream*>(new IAudioStreamWAV())
                                   : static_cast<IAudioStream*>(new IAudioStreamOGG());
        stream->Load(file.c_str());
        const bool loaded = stream->GetPCMSize() > 0;
        EXPECT_TRUE(loaded || log.CountContaining("ERROR") > errors) << name << " variant " << index;
        stream->Delete();

        // The audio layer reads the same bytes through the C library's file functions.
        PAudio::Sound sound((tree.Base() + file).c_str());
        if (sound.Open()) {
            std::vector<char> block(65536);
            sound.Read(block.data(), uint32_t(block.size()));
        }
        ++index;
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, BadSoundInput,
                         testing::Values("audio/menus/button_click.ogg", "audio/menus/button_over.ogg",
                                         "audio/music/00_menus_run_low.ogg", "audio/test/tone.wav"));

} // namespace
