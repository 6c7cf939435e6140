// The sound back end across threads: the main thread plays, stops and changes volumes while
// loader threads load sounds (registering them for volume changes) and the audio layer's thread
// refills a stream; then the same with the direct OpenAL back end, whose streaming thread refills
// a stream while the main thread plays, pauses, stops and deletes streamed sounds. Run under
// ThreadSanitizer by scripts/test-threads.
#include "AudioTestSupport.h"

#include "engine/audio/IAudioStream.h"
#include "engine/audio/SoundAL.h"
#include "engine/audio/SoundManager.h"
#include "engine/audio/SoundManagerAL.h"
#include "engine/audio/SoundPA.h"
#include "engine/runtime/threads/CriticalSection.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <AL/al.h>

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

class SoundDirectThreads : public AudioTest::SoundFixture {
protected:
    void RegisterTestClasses(SoundManager* soundManager) override { RegisterPlugin<AudioTest::ToneStream>(soundManager); }
    SoundAL* Streamed(const std::string& name)
    {
        auto* sound = static_cast<SoundAL*>(manager->GetOrCreate("Sound", name.c_str()));
        sound->FileName = name.c_str();
        sound->Load();
        EXPECT_TRUE(FramesUntil([&] { return sound->IsReady(); }));
        return sound;
    }
    ALint State(SoundAL* sound)
    {
        ScopedLock hold(SoundManagerAL::AudioLock());
        return SoundManagerAL::Running()->GetInteger(sound->GetStreamVoice(), AL_SOURCE_STATE);
    }
};

TEST_F(SoundDirectThreads, StreamsRefillWhileTheMainThreadPlaysStopsAndDeletesStreamedSounds)
{
    direct = true;
    StartTree();
    auto* click = dynamic_cast<SoundAL*>(manager->FindResource(AudioTest::kClick));
    ASSERT_NE(click, nullptr);
    SoundAL* music = Streamed("1_44100_176400.tone");
    music->Play(true);
    // Long past what the two first buffers hold (about 1.5 s) in mixed time, which a loaded
    // machine stretches: only refills keep it playing.
    const std::uintmax_t mixed = MixTarget(2500);
    int round = 0;
    const bool played = TestSupport::WaitUntil([&] {
        SoundAL* passing = Streamed("passing" + std::to_string(round) + "/1_44100_176400.tone");
        passing->Play(round % 2 == 0);
        click->Play(false);
        Scriptable::SetAttributeValue(SValue(0.5f + 0.1f * float(round % 5)), manager, "MainVolume", 0);
        FramesFor(30);
        if (round % 4 == 1) {
            passing->Pause();
            Frame();
            passing->Play(true);
        }
        // Every sixth goes while it streams (the rest stop first, so that the pool of 31 sources
        // is not used up by sounds waiting to be destroyed, which would take the music's).
        if (round % 6 != 0)
            passing->Stop();
        passing->Delete();
        Frame();
        ++round;
        return MixWritten() >= mixed;
    });
    ASSERT_TRUE(played) << "2.5 s mixed while the main thread played and deleted streamed sounds";
    // A refill late on a loaded machine stops the source until the next one: it plays on.
    EXPECT_TRUE(FramesUntil([&] { return State(music) == AL_PLAYING; })) << "the music plays on";
    EXPECT_TRUE(SoundManagerAL::Running()->IsStreaming(music));
    manager->StopAll(0.0f);
    EXPECT_EQ(music->GetStreamVoice(), 0u);
}

// A stream whose refills come after both its buffers played (the refill thread held up, as on a
// loaded machine) was stopped by OpenAL; it plays on once the refills run again.
TEST_F(SoundDirectThreads, AStreamThatRanDryPlaysOnOnceItsRefillsRunAgain)
{
    direct = true;
    StartTree();
    SoundAL* music = Streamed("1_44100_176400.tone");
    music->Play(true);
    ASSERT_EQ(State(music), AL_PLAYING);
    {
        // The refills take the audio lock: held, the two buffers (0.74 s) play out.
        ScopedLock hold(SoundManagerAL::AudioLock());
        const std::uintmax_t dry = MixTarget(1500);
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return MixWritten() >= dry; })) << "1.5 s mixed";
        ASSERT_EQ(SoundManagerAL::Running()->GetInteger(music->GetStreamVoice(), AL_SOURCE_STATE), AL_STOPPED);
    }
    EXPECT_TRUE(FramesUntil([&] { return State(music) == AL_PLAYING; })) << "the stream played again";
    EXPECT_TRUE(SoundManagerAL::Running()->IsStreaming(music));
    manager->StopAll(0.0f);
}

} // namespace
