// The engine's direct OpenAL back end, with OpenAL Soft's wave writer as the device: what it sets
// on its sources (read back from OpenAL), the voice pool, streaming through two buffers, and the
// mix it writes. The tests' tone decoder makes a streamed sine of a chosen format.
#include "AudioTestSupport.h"

#include "engine/audio/IAudioStream.h"
#include "engine/audio/SoundAL.h"
#include "engine/audio/SoundManagerAL.h"
#include "engine/runtime/plugins/Plugins.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using namespace Tessaly;

namespace {

class SoundDirect : public AudioTest::SoundFixture {
protected:
    void SetUp() override
    {
        SoundFixture::SetUp();
        direct = true;
        StartTree();
        al = SoundManagerAL::Running();
        ASSERT_NE(al, nullptr);
        ASSERT_TRUE(al->IsOpen());
        click = Find(AudioTest::kClick);
        tone = Find(AudioTest::kTone);
        ASSERT_NE(click, nullptr);
        ASSERT_NE(tone, nullptr);
    }
    void RegisterTestClasses(SoundManager* soundManager) override { RegisterPlugin<AudioTest::ToneStream>(soundManager); }
    SoundAL* Find(const char* name) { return dynamic_cast<SoundAL*>(manager->FindResource(name)); }
    // A new sound of the manager reading `file`, loaded.
    SoundAL* Made(const std::string& file)
    {
        auto* sound = static_cast<SoundAL*>(manager->GetOrCreate("Sound", file.c_str()));
        EXPECT_EQ(sound->GetLoadingState(), LS_NONE);
        sound->FileName = file.c_str();
        sound->Load();
        EXPECT_TRUE(FramesUntil([&] { return sound->GetLoadingState() == LS_LOADED; }));
        return sound;
    }
    // Plays the sound and runs frames until it has played out.
    void PlayToEnd(SoundAL* sound)
    {
        sound->Play(false);
        ASSERT_TRUE(FramesUntil([&] { return !sound->GetVoices().empty(); }));
        ASSERT_TRUE(FramesUntil([&] { return sound->GetVoices().empty(); }));
        ASSERT_TRUE(FramesUntilMixed(60));  // a gap of silence between sounds
    }
    float SourceFloat(uint32_t voice, ALenum parameter)
    {
        float value = -1.0f;
        alGetSourcef(al->SourceOf(voice), parameter, &value);
        return value;
    }
    std::vector<float> SourcePosition(uint32_t voice)
    {
        float position[3] = {-1, -1, -1};
        alGetSourcefv(al->SourceOf(voice), AL_POSITION, position);
        return {position[0], position[1], position[2]};
    }
    void Set(PluginNode* node, const char* name, float value, int index = 0)
    {
        Scriptable::SetAttributeValue(SValue(value), node, name, index);
    }
    SoundManagerAL* al = nullptr;
    SoundAL* click = nullptr;
    SoundAL* tone = nullptr;
};

TEST_F(SoundDirect, TheToneAndTheClickSoundForAQuarterSecondEach)
{
    PlayToEnd(tone);  // requested before the load: sounds once the load completes
    PlayToEnd(click);
    CloseDevice();
    const SoundTool::Wave mix = output->ReadMix();
    const std::vector<SoundTool::Run> runs = SoundTool::NonSilentRuns(mix);
    ASSERT_EQ(runs.size(), 2u);
    for (const SoundTool::Run& run : runs) {
        EXPECT_NEAR(double(run.frames) / mix.rate, 0.25, 0.025);
        EXPECT_GT(SoundTool::ChannelRms(mix, 0, run.first + run.frames / 10, run.frames * 8 / 10), 0.05);
    }
}

TEST_F(SoundDirect, LengthsFollowTheStreamFormat)
{
    const struct {
        const char* file;
        float seconds;
    } cases[] = {
        {"1_44100_88200.tone", 1.0f},   // 16-bit mono
        {"3_44100_88200.tone", 0.5f},   // 16-bit stereo
        {"0_22050_22050.tone", 1.0f},   // 8-bit mono
        {"2_11025_44100.tone", 2.0f},   // 8-bit stereo
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(Made(c.file)->GetLength(), c.seconds) << c.file;
    tone->Load();
    ASSERT_TRUE(FramesUntil([&] { return tone->IsReady(); }));
    EXPECT_FLOAT_EQ(tone->GetLength(), 11024.0f / 44100.0f) << "the size stays once the buffer holds the PCM";
    EXPECT_EQ(Made("nothing.xyz")->GetLength(), 0.0f);
}

TEST_F(SoundDirect, GainsPitchAndRolloffOfANewVoice)
{
    tone->Load();
    ASSERT_TRUE(FramesUntil([&] { return tone->IsReady(); }));
    const struct {
        float category, main, volume, speed, timeFactor;
        float gain, pitch;
    } cases[] = {
        {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
        {0.5f, 0.5f, 0.8f, 2.0f, 1.0f, 0.2f, 2.0f},
        {1.0f, 1.0f, 1000.0f, 0.5f, 0.5f, 1.0f, 0.25f},  // the gain caps at 1
        {1.0f, 0.25f, 1.0f, 0.0f, 1.0f, 0.25f, 1.0f},    // Speed 0 becomes 1
    };
    for (const auto& c : cases) {
        Set(manager, "Volume", c.category, 0);
        Set(manager, "MainVolume", c.main);
        Set(tone, "Volume", c.volume);
        tone->Speed = c.speed;
        application->SetTimeFactor(c.timeFactor);
        tone->Play(true);
        const uint32_t voice = tone->GetVoices().back();
        EXPECT_FLOAT_EQ(SourceFloat(voice, AL_GAIN), c.gain) << c.volume;
        EXPECT_FLOAT_EQ(SourceFloat(voice, AL_MIN_GAIN), c.gain) << "distance cannot lower it";
        EXPECT_FLOAT_EQ(SourceFloat(voice, AL_PITCH), c.pitch) << c.speed;
        tone->Stop();
        application->SetTimeFactor(1.0f);
        Frame();
    }
    Set(manager, "Volume", 1.0f, 0);
    Set(manager, "MainVolume", 1.0f);
    Set(tone, "Volume", 0.5f);
    tone->Play3D({1.0f, 2.0f, 3.0f}, true);
    const uint32_t placed = tone->GetVoices().back();
    EXPECT_EQ(SourcePosition(placed), (std::vector<float>{1, 2, 3}));
    EXPECT_FLOAT_EQ(SourceFloat(placed, AL_MIN_GAIN), 0.0f) << "distance applies";
    EXPECT_FLOAT_EQ(SourceFloat(placed, AL_ROLLOFF_FACTOR), 1.0f);
    Set(manager, "RolloffFactor", 2.5f);
    Frame();
    EXPECT_FLOAT_EQ(SourceFloat(placed, AL_ROLLOFF_FACTOR), 2.5f);
    Set(manager, "MainVolume", 0.5f);
    EXPECT_FLOAT_EQ(SourceFloat(placed, AL_GAIN), 0.25f) << "a volume change reaches playing voices";

    auto* instance = static_cast<SoundInstanceAL*>(tone->CreateInstance());
    Set(instance, "Volume", 0.5f);
    instance->Play(true);
    ASSERT_NE(instance->voice, 0u);
    EXPECT_FLOAT_EQ(SourceFloat(instance->voice, AL_GAIN), 0.125f) << "category x main x instance x sound";
    EXPECT_FLOAT_EQ(SourceFloat(instance->voice, AL_ROLLOFF_FACTOR), 2.5f);
    instance->Stop(0.0f);
    EXPECT_EQ(instance->voice, 0u);
    instance->Delete();
}

TEST_F(SoundDirect, TheListenerFollowsTheCamera)
{
    const std::vector<float> orientation = ListenerOrientationAtTheMovedCamera();
    const float expected[6] = {0, 0, -1, 0, 1, 0};  // along the negated local Z, local Y up
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(orientation[i], expected[i], 1e-5f) << i;
}

TEST_F(SoundDirect, ThePoolHandsSourcesOutByPriority)
{
    click->Load();
    ASSERT_TRUE(FramesUntil([&] { return click->IsReady(); }));
    for (int i = 0; i < 31; ++i)
        click->Play(true);
    std::vector<uint32_t> voices = click->GetVoices();
    ASSERT_EQ(voices.size(), 31u);
    EXPECT_EQ(al->VoiceSource(voices[0]), 1u);
    EXPECT_EQ(al->VoiceSource(voices[30]), 31u);

    click->Play(true);  // the 32nd of priority 0 takes record 1's source
    voices = click->GetVoices();
    ASSERT_EQ(voices.size(), 32u);
    EXPECT_EQ(al->VoiceSource(voices[31]), 1u);
    EXPECT_EQ(al->VoiceSource(voices[0]), 0u) << "the first owner fell silent";

    click->Priority = -1;
    click->Play(true);
    voices = click->GetVoices();
    ASSERT_EQ(voices.size(), 33u);
    const uint32_t sourceless = voices.back();
    EXPECT_EQ(al->VoiceSource(sourceless), 0u) << "a voice without a source";
    click->Update();
    voices = click->GetVoices();
    EXPECT_EQ(voices.size(), 31u) << "the next Update freed both silent voices";
    EXPECT_EQ(std::count(voices.begin(), voices.end(), sourceless), 0);

    click->Priority = 50;
    click->Play(true);  // takes record 1 from the 32nd click
    SoundAL* stream = Made("1_44100_88200.tone");
    stream->Play(true);
    const uint32_t streamVoice = stream->GetStreamVoice();
    ASSERT_NE(streamVoice, 0u);
    EXPECT_EQ(al->VoiceSource(streamVoice), 1u) << "priority 100000 outranks the click of priority 50";
    stream->Stop();
    click->Stop();
}

// Over the loopback output, with the streaming thread's refill run by the test before each 10 ms
// rendered: a gap in the mix is the back end's own, never a thread kept from a core.
using SoundDirectRendered = AudioTest::Rendered<SoundDirect>;

TEST_F(SoundDirectRendered, AStreamLoopsThroughItsTwoBuffersWithoutAGapAndStopFreesItsVoice)
{
    SoundAL* stream = Made("1_44100_88200.tone");  // one second
    stream->Play(true);
    const uint32_t voice = stream->GetStreamVoice();
    ASSERT_NE(voice, 0u);
    EXPECT_TRUE(al->IsStreaming(stream));
    loopback->RenderInSteps(2600, [&] {
        stream->Refill();
        Frame();
    });
    auto* tone = static_cast<AudioTest::ToneStream*>(stream->GetStream());
    EXPECT_GT(tone->Position(), 0u);
    stream->Stop();
    EXPECT_EQ(tone->Position(), 0u) << "Stop seeks the stream back to its start";
    EXPECT_EQ(stream->GetStreamVoice(), 0u);
    EXPECT_EQ(al->VoiceSource(voice), 0u);
    EXPECT_FALSE(al->IsStreaming(stream));
    CloseDevice();

    const SoundTool::Wave mix = loopback->Mix();
    const std::vector<SoundTool::Run> runs = SoundTool::NonSilentRuns(mix, 0.01, 5.0);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_GT(double(runs[0].frames) / mix.rate, 2.3) << "past two loop points";
    EXPECT_LT(AudioTest::LongestZeroStretch(mix, runs[0].first, runs[0].frames), mix.rate / 1000)
        << "frames of silence in the stream";
    // No 20 ms window below half the median: the loops follow on without a gap.
    const uint64_t window = mix.rate / 50;
    std::vector<double> windows;
    for (uint64_t at = runs[0].first; at + window <= runs[0].first + runs[0].frames; at += window)
        windows.push_back(SoundTool::ChannelRms(mix, 0, at, window));
    std::vector<double> sorted = windows;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double median = sorted[sorted.size() / 2];
    EXPECT_GT(median, 0.1);
    for (std::size_t i = 0; i + 1 < windows.size(); ++i)
        EXPECT_GE(windows[i], median / 2) << "window at " << i * 20 << " ms";
}

TEST_F(SoundDirect, AStereoStreamOnAnInstanceIsNeverPositionedAndKeepsItsVoice)
{
    // A source keeps its position from an earlier use: record 1's is put at (5, 5, 5).
    click->Load();
    ASSERT_TRUE(FramesUntil([&] { return click->IsReady(); }));
    click->Play(false);
    const uint32_t earlier = click->GetVoices().back();
    ASSERT_EQ(al->VoiceSource(earlier), 1u);
    alSource3f(al->SourceOf(earlier), AL_POSITION, 5.0f, 5.0f, 5.0f);
    click->Stop();

    SoundAL* stream = Made("3_44100_176400.tone");
    auto* instance = static_cast<SoundInstanceAL*>(stream->CreateInstance());
    instance->Play(true);
    ASSERT_NE(instance->voice, 0u);
    EXPECT_EQ(instance->voice, stream->GetStreamVoice());
    ASSERT_EQ(al->VoiceSource(instance->voice), 1u);
    EXPECT_EQ(SourcePosition(instance->voice), (std::vector<float>{5, 5, 5})) << "not positioned by the play";
    instance->Update();
    stream->Update();
    ASSERT_EQ(instance->voice, stream->GetStreamVoice()) << "the stream voice is the instance's";
    EXPECT_EQ(SourcePosition(instance->voice), (std::vector<float>{5, 5, 5})) << "nor by the updates";
    instance->Stop(0.0f);
    EXPECT_EQ(instance->voice, 0u);
    EXPECT_EQ(stream->GetStreamVoice(), 0u);
    instance->Delete();
}

TEST_F(SoundDirect, EachKnownOpenALErrorIsLoggedOnce)
{
    click->Load();
    ASSERT_TRUE(FramesUntil([&] { return click->IsReady(); }));
    click->Play(true);
    const ALuint source = al->SourceOf(click->GetVoices().back());
    ALint ignored = 0;
    const struct {
        const char* line;
        std::function<void()> provoke;
    } cases[] = {
        {"Tessaly::alCheckError(22)->ERROR: AL_INVALID_NAME", [] { alSourcePlay(0x7fffffff); }},
        {"Tessaly::alCheckError(25)->ERROR: AL_INVALID_ENUM", [&] { alGetSourcei(source, 0x7fff, &ignored); }},
        {"Tessaly::alCheckError(28)->ERROR: AL_INVALID_VALUE", [&] { alSourcef(source, AL_GAIN, -1.0f); }},
        // A playing source keeps its buffer: looped, the short click is still playing however
        // late this case comes.
        {"Tessaly::alCheckError(31)->ERROR: AL_INVALID_OPERATION",
         [&] {
             alSourcei(source, AL_LOOPING, AL_TRUE);
             alSourcePlay(source);
             alSourcei(source, AL_BUFFER, 0);
         }},
    };
    for (const auto& c : cases) {
        c.provoke();
        alCheckError();
        alCheckError();  // the error was read: nothing more
        EXPECT_EQ(log->Count(c.line), 1) << c.line;
    }
    EXPECT_EQ(log->CountContaining("alCheckError"), 4);
    click->Stop();
}

TEST_F(SoundDirect, ASoundWithoutADecoderOrAFileSoundsNothing)
{
    SoundAL* unknown = Made("nothing.xyz");
    EXPECT_EQ(log->CountContaining("Unsupported file format: nothing.xyz"), 1);
    SoundAL* missing = Made("audio/missing.wav");  // a decoder, but nothing to decode
    for (SoundAL* sound : {unknown, missing}) {
        EXPECT_FALSE(sound->IsReady()) << sound->FileName.c_str();
        sound->Play(false);
        sound->Play3D({1, 2, 3}, false);
        Frame();
        EXPECT_TRUE(sound->GetVoices().empty());
        EXPECT_EQ(sound->GetStreamVoice(), 0u);
        EXPECT_FALSE(sound->IsPlaying());
    }
}

TEST_F(SoundDirect, AfterStopAndUninitNoOpenALCallIsMade)
{
    SoundAL* stream = Made("1_44100_88200.tone");
    stream->Play(true);
    click->Play(false);
    ASSERT_TRUE(FramesUntil([&] { return !click->GetVoices().empty(); }));
    ASSERT_TRUE(al->IsStreamingThreadRunning());
    // The tree's end unloads the sounds as well; with no context every OpenAL call would set an
    // error, which would be logged.
    CloseDevice();
    EXPECT_FALSE(al->IsStreamingThreadRunning());
    EXPECT_FALSE(al->IsOpen());
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    manager->Update();
    EXPECT_EQ(log->CountContaining("alCheckError"), 0);
}

} // namespace

TEST_F(SoundDirect, ASoundIsReadyOnlyOnceItsBufferHoldsItsSound)
{
    // With the audio lock held here, the click's load on a loader thread waits for it before it
    // makes the buffer: the click is not ready while that load waits.
    {
        ScopedLock hold(SoundManagerAL::AudioLock());
        click->Load();
        ASSERT_TRUE(TestSupport::WaitUntil([] { return SoundManagerAL::AudioLock().LockCount() > 1; }))
            << "the load waiting for the audio lock";
        EXPECT_FALSE(click->IsReady()) << "ready before its buffer holds the sound";
    }
    ASSERT_TRUE(FramesUntil([&] { return click->IsReady(); }));
    click->Play(true);
    const std::vector<uint32_t> voices = click->GetVoices();
    ASSERT_EQ(voices.size(), 1u);
    ALint state = 0;
    alGetSourcei(al->SourceOf(voices[0]), AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_PLAYING);
}
