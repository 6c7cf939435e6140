// The sound back end across threads: the main thread plays, stops and changes volumes while
// loader threads load sounds (registering them for volume changes) and the audio layer's thread
// refills a stream. Run under ThreadSanitizer by scripts/test-threads.
#include "AudioTestSupport.h"

#include "engine/audio/SoundManager.h"
#include "engine/audio/SoundPA.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tessaly;

namespace {

class SoundThreads : public AudioTest::SoundFixture {};

TEST_F(SoundThreads, PlaysStopsAndVolumesWhileSoundsLoadAndStreamsRefill)
{
    StartTree();
    SoundPA* click = FindSound(AudioTest::kClick);
    SoundPA* music = FindSound(AudioTest::kMusic);
    music->Play(true);
    ASSERT_TRUE(FramesUntil([&] { return !music->GetVoices().empty(); }));

    std::vector<Sound*> loading;
    for (int i = 0; i < 24; ++i) {
        auto* sound = static_cast<Sound*>(manager->GetOrCreate("Sound", ("extra" + std::to_string(i) + ".ogg").c_str()));
        Scriptable::SetAttributeValue(SValue(AudioTest::kClick), sound, "FileName", 0);
        sound->Load();
        loading.push_back(sound);
    }
    const uint32_t start = platform::MillisecondTicks();
    int round = 0;
    while (platform::MillisecondTicks() - start < 400) {
        Scriptable::SetAttributeValue(SValue(0.5f + 0.1f * float(round % 5)), manager, "MainVolume", 0);
        Scriptable::SetAttributeValue(SValue(0.2f * float(round % 6)), manager, "Volume", round % 2);
        click->Play(false);
        loading[std::size_t(round) % loading.size()]->Play(false);
        if (round % 7 == 3)
            click->Stop();
        Frame();
        ++round;
    }
    ASSERT_TRUE(FramesUntil([&] {
        for (Sound* sound : loading)
            if (!static_cast<SoundPA*>(sound)->IsReady())
                return false;
        return true;
    }));
    EXPECT_EQ(manager->AudioResourceCount(), loading.size() + 2) << "each loaded sound registered once";
    EXPECT_FALSE(music->GetVoices().empty()) << "the stream kept playing";
    manager->StopAll(0.0f);
    EXPECT_TRUE(music->GetVoices().empty());
}

} // namespace
