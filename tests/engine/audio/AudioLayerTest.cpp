// The audio layer over OpenAL Soft's wave writer: short sounds share one buffer, long ones stream
// through two rotating buffers refilled by the update thread, the source pool is bounded, and a
// destroyed sound gives its buffer back.
#include "AudioTestSupport.h"
#include "ResourceTestSupport.h"

#include "engine/audio/paudio/Audio.h"
#include "engine/audio/paudio/DeviceAL.h"
#include "engine/audio/paudio/Sound.h"
#include "tests/support/ToneMeasure.h"
#include "tests/support/WaitUntil.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class AudioLayer : public testing::Test {
protected:
    void SetUp() override
    {
        device = new PAudio::DeviceAL();
        audio = std::make_unique<PAudio::Audio>(device, 134217728u, 63u);
        ASSERT_TRUE(audio->IsDeviceOpen());
    }
    std::unique_ptr<PAudio::Sound> Sample(const char* name)
    {
        return std::make_unique<PAudio::Sound>(AudioTest::SamplePath(name).c_str());
    }
    uint64_t Memory()
    {
        uint64_t memory = 0;
        device->GetStats(nullptr, nullptr, nullptr, &memory);
        return memory;
    }

    AudioTest::WaveOutput output;
    PAudio::DeviceAL* device = nullptr;
    std::unique_ptr<PAudio::Audio> audio;
};

TEST_F(AudioLayer, ShortSoundsShareOneBufferAndLongOnesStream)
{
    auto click = Sample("audio/menus/button_click.ogg");
    auto music = Sample("audio/music/00_menus_run_low.ogg");
    EXPECT_NEAR(click->GetDuration(), 0.25f, 0.001f);
    EXPECT_NEAR(music->GetDuration(), 3.0f, 0.001f);
    EXPECT_FALSE(click->IsStreamed());
    EXPECT_TRUE(music->IsStreamed());

    const int32_t first = device->Play(click.get());
    const int32_t second = device->Play(click.get());
    EXPECT_GE(first, 0);
    EXPECT_GE(second, 0);
    EXPECT_NE(first, second);
    uint32_t buffers = 0;
    device->GetStats(nullptr, nullptr, &buffers, nullptr);
    EXPECT_EQ(buffers, 1u);
    EXPECT_EQ(Memory(), 11024u);

    const int32_t stream = device->Play(music.get());
    EXPECT_GE(stream, 0);
    EXPECT_EQ(Memory(), 11024u + 131072u);
    EXPECT_EQ(device->Play(music.get()), -1) << "a streamed sound plays on one voice at a time";

    device->StopVoice(stream);
    EXPECT_FALSE(device->IsActive(stream));
    EXPECT_GE(device->Play(music.get()), 0) << "the stream record is reused";
    uint32_t streams = 0;
    device->GetStats(nullptr, &streams, nullptr, nullptr);
    EXPECT_EQ(streams, 1u);
}

TEST_F(AudioLayer, ADestroyedSoundGivesItsBufferBack)
{
    auto click = Sample("audio/menus/button_click.ogg");
    const int32_t voice = device->Play(click.get());
    ASSERT_GE(voice, 0);
    EXPECT_EQ(Memory(), 11024u);
    click.reset();
    EXPECT_EQ(Memory(), 0u);
    EXPECT_FALSE(device->IsActive(voice));
    uint32_t buffers = 1;
    device->GetStats(nullptr, nullptr, &buffers, nullptr);
    EXPECT_EQ(buffers, 0u);

    auto music = Sample("audio/music/00_menus_run_low.ogg");
    const int32_t stream = device->Play(music.get());
    ASSERT_GE(stream, 0);
    music.reset();
    EXPECT_FALSE(device->IsActive(stream));
}

TEST_F(AudioLayer, TheSourcePoolIsBoundedAndReused)
{
    auto click = Sample("audio/menus/button_click.ogg");
    int32_t voices[63];
    for (int32_t& voice : voices) {
        voice = device->Play(click.get());
        ASSERT_GE(voice, 0);
    }
    EXPECT_EQ(device->Play(click.get()), -1);
    device->StopVoice(voices[17]);
    EXPECT_EQ(device->Play(click.get()), voices[17]);
}

TEST_F(AudioLayer, PcmStreamsHoldASourceOfThePoolWhileOpen)
{
    auto click = Sample("audio/menus/button_click.ogg");
    std::vector<int32_t> streams;
    for (int i = 0; i < 63; ++i) {
        streams.push_back(device->OpenPcmStream(11025));
        ASSERT_GE(streams.back(), 0);
    }
    EXPECT_EQ(device->OpenPcmStream(11025), -1);
    EXPECT_EQ(device->Play(click.get()), -1) << "an open stream's source, silent or not, is taken";
    EXPECT_TRUE(device->ClosePcmStream(streams[17]));
    EXPECT_FALSE(device->ClosePcmStream(streams[17]));
    EXPECT_FALSE(device->QueuePcm(streams[17], std::vector<int16_t>(100).data(), 100)) << "closed";
    EXPECT_EQ(device->Play(click.get()), streams[17]);
    EXPECT_EQ(device->OpenPcmStream(11025), -1);
}

TEST_F(AudioLayer, APcmStreamStartsAt60MillisecondsQueuedAndTakesAtMostTwoSeconds)
{
    const int32_t stream = device->OpenPcmStream(11025);
    ASSERT_GE(stream, 0);
    const std::vector<int16_t> tone = TestSupport::SineSamples(440.0, 2.0, 11025, 0.5);
    // 60 ms at 11,025 Hz: 661.5 samples, so 661 wait and 662 play.
    ASSERT_TRUE(device->QueuePcm(stream, tone.data(), 661));
    EXPECT_FALSE(device->IsActive(stream));
    ASSERT_TRUE(device->QueuePcm(stream, tone.data() + 661, 1));
    EXPECT_TRUE(device->IsActive(stream));
    // Played buffers are freed by the update thread; a stream that ran dry waits for 60 ms again.
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return device->QueuedPcmSamples(stream) == 0; }));
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !device->IsActive(stream); }));
    ASSERT_TRUE(device->QueuePcm(stream, tone.data(), 661));
    EXPECT_FALSE(device->IsActive(stream));
    EXPECT_EQ(device->QueuedPcmSamples(stream), 661u) << "what waits is not taken for played";
    ASSERT_TRUE(device->QueuePcm(stream, tone.data() + 661, 1));
    EXPECT_TRUE(device->IsActive(stream));
    EXPECT_TRUE(device->ClosePcmStream(stream));

    const int32_t full = device->OpenPcmStream(11025);
    ASSERT_TRUE(device->QueuePcm(full, tone.data(), 22049));
    ASSERT_TRUE(device->QueuePcm(full, tone.data(), 1));
    EXPECT_EQ(device->QueuedPcmSamples(full), 22050u);
    EXPECT_FALSE(device->QueuePcm(full, tone.data(), 1)) << "more than 2 s would wait";
    EXPECT_EQ(device->QueuedPcmSamples(full), 22050u);
    device->ClosePcmStream(full);
}

TEST_F(AudioLayer, NoVoiceForMissingOrNonOggNamesOrVoiceMinusOne)
{
    auto wav = Sample("audio/test/tone.wav");
    EXPECT_FALSE(wav->Open());
    EXPECT_EQ(device->Play(wav.get()), -1);
    PAudio::Sound missing("/nonexistent/none.ogg");
    EXPECT_EQ(device->Play(&missing), -1);
    EXPECT_EQ(missing.GetDuration(), 0.0f);
    EXPECT_FALSE(device->SetGain(-1, 1.0f));
    EXPECT_FALSE(device->SetPitch(-1, 1.0f));
    EXPECT_FALSE(device->Pause(-1, true));
    EXPECT_FALSE(device->IsActive(-1));
}

TEST_F(AudioLayer, ANonLoopingStreamStopsAfterItsLastBuffer)
{
    auto music = Sample("audio/music/00_menus_run_low.ogg");
    const int32_t stream = device->Play(music.get());
    ASSERT_GE(stream, 0);
    device->SetPitch(stream, 4.0f);  // 3 s of music in 0.75 s
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return !device->IsActive(stream); }));
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return music->streamVoice == -1; }));
}

// Without the update thread the test does the refills, so it decides when a stream runs dry: it
// lets the music's two buffers play out, then keeps the stream fed until the music ends. The mix
// holds the 3 s of music once: a source started again on a buffer it had played already would play
// that buffer twice (0.37 s more), and one left stopped would never end the music.
TEST(AudioLayerRefills, AStreamThatRanDryGoesOnWhereItStoppedWithoutReplayingAPlayedBuffer)
{
    AudioTest::WaveOutput output;
    auto device = std::make_unique<PAudio::DeviceAL>();
    ASSERT_TRUE(device->Init(134217728u, 63u));
    auto music = std::make_unique<PAudio::Sound>(AudioTest::SamplePath("audio/music/00_menus_run_low.ogg").c_str());
    const int32_t voice = device->Play(music.get());
    ASSERT_GE(voice, 0);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !device->IsActive(voice); })) << "the two buffers played out";
    const bool ended = TestSupport::WaitUntil([&] {
        device->UpdateStreams();
        return music->streamVoice == -1;
    });
    music.reset();
    device.reset();
    ASSERT_TRUE(ended) << "the music played to its end";

    const SoundTool::Wave mix = output.ReadMix();
    uint64_t frames = 0;
    for (const SoundTool::Run& run : SoundTool::NonSilentRuns(mix, 0.01, 0.0))
        frames += run.frames;
    EXPECT_NEAR(double(frames) / mix.rate, 3.0, 0.05);
}

TEST(AudioLayerNoDevice, AnUnwritableMixFileOpensNoDeviceWithOneError)
{
    AudioTest::WaveOutput output(false);
    ResourceTest::LogRecorder log;
    auto* device = new PAudio::DeviceAL();
    {
        PAudio::Audio audio(device, 134217728u, 63u);
        EXPECT_FALSE(audio.IsDeviceOpen());
        auto click = std::make_unique<PAudio::Sound>(AudioTest::SamplePath("audio/menus/button_click.ogg").c_str());
        EXPECT_EQ(device->Play(click.get()), -1);
        EXPECT_EQ(device->OpenPcmStream(11025), -1);
    }
    EXPECT_EQ(log.CountContaining("ERROR"), 1);
}

// Opening the device hands the sound library's own messages to the log at debug level: none reaches
// standard error, where a user without a sound card would see a dozen of them.
TEST(AudioLayerNoDevice, TheSoundLibrarysOwnMessagesGoToTheLogAtDebugLevel)
{
    AudioTest::WaveOutput output(false);
    ResourceTest::LogRecorder log;
    Tessaly::SetLogThreshold(Tessaly::LogLevel::Debug);
    auto* device = new PAudio::DeviceAL();
    PAudio::Audio audio(device, 134217728u, 63u);
    testing::internal::CaptureStderr();
    snd_pcm_t* pcm = nullptr;
    EXPECT_LT(snd_pcm_open(&pcm, "tessaly_no_such_device", SND_PCM_STREAM_PLAYBACK, 0), 0);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors.find("ALSA lib"), std::string::npos) << errors;
    EXPECT_EQ(log.CountContaining("ALSA lib"), 1);
    EXPECT_EQ(log.CountContaining("tessaly_no_such_device"), 1);
}

} // namespace
