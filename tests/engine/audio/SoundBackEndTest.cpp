// The game's sound back end over the audio layer, with OpenAL Soft's wave writer as the device:
// the mix written in real time is measured by RMS. Mixes are kept short; each test waits on the
// voices it started rather than on a fixed time wherever it can.
#include "AudioTestSupport.h"

#include "engine/audio/EngineFileCallbacks.h"
#include "engine/audio/IAudioStream.h"
#include "engine/audio/paudio/Device.h"
#include "engine/audio/paudio/FileCallbacks.h"
#include "engine/audio/paudio/Sound.h"
#include "engine/audio/SoundManagerPA.h"
#include "engine/audio/SoundPA.h"
#include "engine/runtime/plugins/Plugins.h"
#include "platform/Clock.h"
#include "tests/support/ToneMeasure.h"

#include <AL/al.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace Tessaly;
using AudioTest::kClick;
using AudioTest::kMusic;

namespace {

class SoundBackEnd : public AudioTest::SoundFixture {
protected:
    void SetUp() override
    {
        SoundFixture::SetUp();
        StartTree();
        click = FindSound(kClick);
        music = FindSound(kMusic);
        ASSERT_NE(click, nullptr);
        ASSERT_NE(music, nullptr);
    }
    PAudio::IDevice* Device() { return static_cast<SoundManagerPA*>(manager)->GetDevice(); }
    // Plays the click (loading it first when needed) and runs frames until its voice has ended.
    void PlayClickToEnd()
    {
        click->Play(false);
        ASSERT_TRUE(FramesUntil([&] { return !click->GetVoices().empty(); }));
        ASSERT_TRUE(FramesUntil([&] { return click->GetVoices().empty(); }));
        ASSERT_TRUE(FramesUntilMixed(60));  // a gap of silence between clicks
    }
    // Runs frames until the loader has nothing queued or loading, then one more: a load's notice is
    // handed over before the load stops counting, and the next frame runs every notice handed over.
    bool FramesUntilTheLoadsAreAnswered()
    {
        if (!FramesUntil([&] { return loader->IsLoaderIdle(); }))
            return false;
        Frame();
        return true;
    }
    void Set(const char* name, float value, int index = 0)
    {
        Scriptable::SetAttributeValue(SValue(value), manager, name, index);
    }

    // Each run is a quarter second long; its level is the RMS of its steady middle: the mixer may
    // ramp a gain changed just before the play over its first samples, and the wave writer's timing
    // moves the edges under load.
    static std::vector<double> QuarterSecondLevels(const SoundTool::Wave& mix, const std::vector<SoundTool::Run>& runs)
    {
        std::vector<double> levels;
        for (const SoundTool::Run& run : runs) {
            EXPECT_NEAR(double(run.frames) / mix.rate, 0.25, 0.025);
            levels.push_back(SoundTool::ChannelRms(mix, 0, run.first + run.frames / 10, run.frames * 8 / 10));
        }
        return levels;
    }

    SoundPA* click = nullptr;
    SoundPA* music = nullptr;
};

TEST_F(SoundBackEnd, TheTreeIsTheAudioLayerBackEndWithItsDecoders)
{
    PluginNode* node = PluginNode::FindChild(root, "SoundManager");
    EXPECT_STREQ(node->GetTypeName(), "SoundManagerPA");
    std::vector<std::string> children;
    for (const auto& [key, child] : node->GetChildren())
        children.push_back(key + "=" + child->GetTypeName());
    const std::vector<std::string> expected = {"IAudioStreamOGG=IAudioStreamOGG", "IAudioStreamWAV=IAudioStreamWAV",
                                               "Sound=SoundPA", "SoundInstance=SoundInstancePA"};
    EXPECT_EQ(children, expected);
    EXPECT_EQ(music->Category, 1) << "the resource file names the category \"Music\"";
}

TEST_F(SoundBackEnd, LengthsAndMemoryOfBufferedAndStreamedSounds)
{
    click->Play(false);
    ASSERT_TRUE(FramesUntil([&] { return !click->GetVoices().empty(); }));
    music->Play(false);
    ASSERT_TRUE(FramesUntil([&] { return !music->GetVoices().empty(); }));
    EXPECT_NEAR(click->GetLength(), 0.25f, 0.001f);
    EXPECT_NEAR(music->GetLength(), 3.0f, 0.001f);
    uint64_t memory = 0;
    Device()->GetStats(nullptr, nullptr, nullptr, &memory);
    EXPECT_EQ(memory, 11024u + 131072u);

    // Only names ending in "ogg" open in the audio layer; the WAV decoder reads the file.
    SoundPA* tone = FindSound(AudioTest::kTone);
    tone->Play(false);
    ASSERT_TRUE(FramesUntil([&] { return tone->IsReady(); }));
    EXPECT_TRUE(tone->GetVoices().empty());
    IAudioStream* stream = manager->LoadStream(AudioTest::kTone);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->GetFormat(), 1);
    EXPECT_EQ(stream->GetRate(), 22050u);
    EXPECT_EQ(stream->GetPCMSize(), 11024u);
    stream->Delete();
}

TEST_F(SoundBackEnd, VolumesScaleTheClickAndCapAtOne)
{
    PlayClickToEnd();  // requested before the load: sounds once the load completes
    Set("Volume", 0.5f, 0);
    PlayClickToEnd();
    Set("Volume", 1.0f, 0);
    Set("MainVolume", 0.25f);
    PlayClickToEnd();
    Set("MainVolume", 1.0f);
    Set("Volume", 0.5f, 1);
    PlayClickToEnd();
    Set("Volume", 1.0f, 1);
    Scriptable::SetAttributeValue(SValue(1000.0f), click, "Volume", 0);
    PlayClickToEnd();
    CloseDevice();

    const SoundTool::Wave mix = output->ReadMix();
    const std::vector<SoundTool::Run> runs = SoundTool::NonSilentRuns(mix);
    ASSERT_EQ(runs.size(), 5u);
    const std::vector<double> levels = QuarterSecondLevels(mix, runs);
    const double reference = levels[0];
    EXPECT_GT(reference, 0.05);
    const double expected[] = {1.0, 0.5, 0.25, 1.0, 1.0};
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_NEAR(levels[i] / reference, expected[i], 0.02 * expected[i]) << "click " << i;
}

// Over the loopback output: sound time passes only as the test renders it, and a refill pass (the
// update thread's, run by the test) comes before each 10 ms rendered, so a gap in the mix is the
// back end's own, never a refill thread or a mixer kept from a core.
using SoundBackEndRendered = AudioTest::Rendered<SoundBackEnd>;

TEST_F(SoundBackEndRendered, MusicLoopsWithoutAGapAndTheTimeFactorPausesIt)
{
    music->Play(true);
    ASSERT_TRUE(FramesUntil([&] { return !music->GetVoices().empty(); }));
    const auto step = [&] {
        Device()->UpdateStreams();
        Frame();
    };
    loopback->RenderInSteps(3600, step);
    // The first frame of each render hands the time factor set before it to the device.
    application->SetTimeFactor(0.0f);
    constexpr double pauseMs = 200;
    loopback->RenderInSteps(uint32_t(pauseMs), step);
    application->SetTimeFactor(1.0f);
    loopback->RenderInSteps(200, step);
    CloseDevice();

    const SoundTool::Wave mix = loopback->Mix();
    const std::vector<SoundTool::Run> runs = SoundTool::NonSilentRuns(mix, 0.01, 5.0);
    ASSERT_EQ(runs.size(), 2u) << "the music, the pause, the music again";
    // No 20 ms window below half the median over 3.5 s, across the loop point at 3.0 s.
    const uint64_t window = mix.rate / 50;
    std::vector<double> windows;
    for (uint64_t at = runs[0].first; at + window <= runs[0].first + uint64_t(3.5 * mix.rate); at += window)
        windows.push_back(SoundTool::ChannelRms(mix, 0, at, window));
    ASSERT_GE(windows.size(), 170u);
    std::vector<double> sorted = windows;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double median = sorted[sorted.size() / 2];
    EXPECT_GT(median, 0.1);
    for (std::size_t i = 0; i < windows.size(); ++i)
        EXPECT_GE(windows[i], median / 2) << "window at " << i * 20 << " ms";
    // A stream that ran dry, even for less than a window, leaves all-zero frames; the music's sine
    // has at most one at each crossing.
    EXPECT_LT(AudioTest::LongestZeroStretch(mix, runs[0].first, uint64_t(3.5 * mix.rate)), mix.rate / 1000)
        << "frames of silence in the music";
    // The pause: all-zero samples within 25 ms (a mixer update) of the frame that paused until the
    // frame that handed back the time factor.
    const uint64_t silentStart = runs[0].first + runs[0].frames;
    uint64_t zeros = 0;
    for (uint64_t frame = silentStart; frame < runs[1].first; ++frame)
        if (mix.samples[frame * 2] == 0.0f && mix.samples[frame * 2 + 1] == 0.0f)
            ++zeros;
    EXPECT_EQ(zeros, runs[1].first - silentStart);
    EXPECT_GE(double(zeros) / mix.rate, (pauseMs - 25) / 1000.0);
    EXPECT_GE(double(runs[1].frames) / mix.rate, 0.1) << "the music resumes";
}

TEST_F(SoundBackEnd, TheListenerFollowsTheCameraAndPositionsPan)
{
    const std::vector<float> orientation = ListenerOrientationAtTheMovedCamera();
    const std::vector<float> expected = {0, 0, 1, 0, -1, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(orientation[i], expected[i], 1e-5f) << i;

    click->Play3D({5.0f, 4.0f, 5.0f}, false);
    ASSERT_TRUE(FramesUntil([&] { return !click->GetVoices().empty(); }));
    ASSERT_TRUE(FramesUntil([&] { return click->GetVoices().empty(); }));
    CloseDevice();
    const SoundTool::Wave mix = output->ReadMix();
    const std::vector<SoundTool::Run> runs = SoundTool::NonSilentRuns(mix);
    ASSERT_EQ(runs.size(), 1u);
    const double left = SoundTool::ChannelRms(mix, 0, runs[0].first, runs[0].frames);
    const double right = SoundTool::ChannelRms(mix, 1, runs[0].first, runs[0].frames);
    EXPECT_GT(right, 0.02);
    EXPECT_LT(left, 0.01 * right);
}

TEST_F(SoundBackEnd, InstancesKeepTheirVoicesAndADeletedOneSoundsNothing)
{
    auto* early = static_cast<SoundInstancePA*>(click->CreateInstance());
    ASSERT_NE(early, nullptr);
    early->Play(false);  // queues the load
    early->Delete();
    ASSERT_TRUE(FramesUntil([&] { return click->IsReady(); }));
    ASSERT_TRUE(FramesUntilTheLoadsAreAnswered()) << "the loads ended and their notices ran";
    EXPECT_TRUE(click->GetVoices().empty()) << "the deleted instance's request plays nothing";

    auto* a = static_cast<SoundInstancePA*>(click->CreateInstance());
    auto* b = static_cast<SoundInstancePA*>(click->CreateInstance());
    a->Play(true);
    b->Play(true);
    ASSERT_TRUE(FramesUntil([&] { return a->IsPlaying() && b->IsPlaying(); }));
    EXPECT_NE(a->voice, b->voice);
    EXPECT_EQ(click->GetVoices().size(), 2u);
    a->Pause();
    EXPECT_TRUE(Device()->IsPaused(a->voice));
    const int32_t paused = a->voice;
    a->Play(true);
    EXPECT_EQ(a->voice, paused) << "a paused instance resumes its voice";
    EXPECT_FALSE(Device()->IsPaused(a->voice));
    click->Stop();
    EXPECT_EQ(a->voice, -1);
    EXPECT_EQ(b->voice, -1);
    EXPECT_TRUE(click->GetVoices().empty());
    b->Play(false);
    ASSERT_TRUE(b->IsPlaying());
    b->onRelease();
    EXPECT_FALSE(b->IsPlaying()) << "an instance falls silent when its owner drops it";
    a->Delete();
    b->Delete();
}

// The load can end on its thread before the instance is deleted: the instance then goes back to
// the sound's spares instead of being destroyed, and the request it queued still finds it alive.
TEST_F(SoundBackEnd, AnInstanceGivenBackAfterItsSoundLoadedSoundsNothing)
{
    auto* early = static_cast<SoundInstancePA*>(click->CreateInstance());
    ASSERT_NE(early, nullptr);
    early->Play(false);  // queues the load; its notice waits for the next frame
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return click->GetLoadingState() == LS_LOADED; })) << "the click loaded";
    early->Delete();
    ASSERT_FALSE(early->IsDeleted()) << "a loaded sound keeps the instance as a spare";
    ASSERT_TRUE(FramesUntilTheLoadsAreAnswered()) << "the loads ended and their notices ran";
    EXPECT_TRUE(click->GetVoices().empty()) << "the spare plays nothing";
    EXPECT_EQ(early->voice, -1);
}

TEST_F(SoundBackEnd, PlayThenStopInOneFrameAndPausedSoundsStayPaused)
{
    click->Play(false);
    ASSERT_TRUE(FramesUntil([&] { return click->IsReady() && !click->GetVoices().empty(); }));
    click->Stop();
    EXPECT_TRUE(click->GetVoices().empty());

    click->Play(true);
    music->Play(true);
    ASSERT_TRUE(FramesUntil([&] { return !music->GetVoices().empty(); }));
    const int32_t clickVoice = click->GetVoices().front();
    const int32_t musicVoice = music->GetVoices().front();
    music->Pause();
    application->SetTimeFactor(0.0f);
    Frame();
    EXPECT_TRUE(Device()->IsPaused(clickVoice));
    EXPECT_TRUE(Device()->IsPaused(musicVoice));
    application->SetTimeFactor(1.0f);
    Frame();
    EXPECT_FALSE(Device()->IsPaused(clickVoice));
    EXPECT_TRUE(Device()->IsPaused(musicVoice)) << "a paused sound does not resume on its own";
    manager->StopAll(1.0f);
    EXPECT_TRUE(click->GetVoices().empty());
    EXPECT_TRUE(music->GetVoices().empty());
}

TEST_F(SoundBackEnd, VoiceStreamsPlayAtTheMainVolumeCappedAtOneUntilTheDeviceCloses)
{
    const std::vector<int16_t> tone = TestSupport::SineSamples(440.0, 0.25, 11025, 0.5);
    std::unique_ptr<VoiceStream> kept;
    for (float volume : {2.0f, 0.5f}) {
        Set("MainVolume", volume);
        std::unique_ptr<VoiceStream> stream = manager->OpenVoiceStream(11025);
        ASSERT_NE(stream, nullptr);
        ASSERT_TRUE(stream->Queue(tone.data(), uint32_t(tone.size())));
        ASSERT_TRUE(FramesUntilMixed(400));
        kept = std::move(stream);
    }
    CloseDevice();
    EXPECT_FALSE(kept->Queue(tone.data(), 100)) << "the device has closed";
    kept.reset();

    const SoundTool::Wave mix = output->ReadMix();
    const std::vector<SoundTool::Run> runs = SoundTool::NonSilentRuns(mix);
    ASSERT_EQ(runs.size(), 2u);
    const std::vector<double> levels = QuarterSecondLevels(mix, runs);
    EXPECT_GT(levels[0], 0.05);
    EXPECT_NEAR(levels[1] / levels[0], 0.5, 0.01);
}

// The back end points the layer's file functions at the engine's file system while it runs; once it
// is stopped the layer opens plain files again, as a program that played no sound would.
TEST_F(SoundBackEnd, StoppingGivesTheLayerBackItsFileFunctions)
{
    EXPECT_EQ(PAudio::GetFileCallbacks().open, EngineFileCallbacks().open);
    CloseDevice();
    EXPECT_EQ(PAudio::GetFileCallbacks().open, PAudio::DefaultFileCallbacks().open);
    PAudio::Sound plain(AudioTest::SamplePath(kClick).c_str());
    EXPECT_TRUE(plain.Open()) << "a file outside the packs opens through the C library";
}

} // namespace
