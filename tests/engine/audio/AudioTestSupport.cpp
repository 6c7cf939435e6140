/*
 * Gives sound tests an output they can measure and an engine tree to play through. OpenAL Soft is
 * pointed at a wave file before the tests run, or LoopbackOutput has the test pull the mix itself,
 * sample by sample. ToneStream makes up a 440 Hz sound from nothing but its name. SoundFixture
 * builds the tree in StartTree, drives it by Frame and the waiting helpers built on it, and takes
 * it down in CloseDevice and TearDown. The mix file is one path for the whole process, so two
 * WaveOutput objects must not be in use at once.
 */
#include "AudioTestSupport.h"

#include "tests/support/TestEnvironment.h"
#include "tests/support/WaitUntil.h"

#include "engine/audio/AudioOutput.h"
#include "engine/audio/IAudioStream.h"
#include "engine/audio/SoundManager.h"
#include "engine/audio/SoundManagerAL.h"
#include "engine/audio/SoundManagerPA.h"
#include "engine/audio/SoundPA.h"
#include "engine/resource/Actor.h"
#include "engine/resource/Entity.h"
#include "engine/resource/IXML.h"
#include "engine/resource/Scene.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"
#include "platform/Clock.h"
#include "platform/Thread.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace Tessaly;

namespace AudioTest {

std::string SamplePath(const std::string& name)
{
    return std::string(TESSALY_SOUND_SAMPLES) + "/" + name;
}

// A file that cannot be opened gives an empty string, with no error raised.
std::string ReadSample(const std::string& name)
{
    std::ifstream in(SamplePath(name), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

namespace {

// The wave writer's configuration, written once for the program; the folder goes when it ends.
class ProcessMixFile {
public:
    ProcessMixFile()
    {
        // mkdtemp writes the folder's final name over the X's, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/tessaly-audio-XXXXXX";
        folder_ = mkdtemp(pattern);
        mix_ = folder_ + "/mix.wav";
        conf_ = folder_ + "/alsoft.conf";
        std::ofstream out(conf_);
        // MixTarget counts bytes by this format: 44100 frames a second of two 16-bit samples.
        // Change both together.
        out << "[general]\nchannels = stereo\nsample-type = int16\nfrequency = 44100\nperiod_size = 256\n"
               "hrtf = false\ndither = false\noutput-limiter = false\n[wave]\nfile = "
            << mix_ << "\n";
    }
    ~ProcessMixFile()
    {
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    const std::string& Mix() const { return mix_; }
    const std::string& Conf() const { return conf_; }

private:
    std::string folder_;
    std::string mix_;
    std::string conf_;
};

const ProcessMixFile& MixFile()
{
    // Built at the first call, so the paths exist when g_waveWriter asks for them during static
    // initialization, whatever the order of the globals.
    static const ProcessMixFile file;
    return file;
}

// OpenAL Soft reads its drivers and configuration once, at the process's first call: the program
// points it at the wave writer from its start, before any thread (and so before any test) runs.
const TestSupport::StartEnvironment g_waveWriter{{"ALSOFT_DRIVERS", "wave"}, {"ALSOFT_CONF", MixFile().Conf()}};

} // namespace

// Clears what an earlier test left at the path. Without a file, a directory takes its place, so
// the writer cannot open the path and the device fails to open.
WaveOutput::WaveOutput(bool file) : file_(file)
{
    std::error_code ignored;
    std::filesystem::remove_all(MixPath(), ignored);
    if (!file_)
        std::filesystem::create_directory(MixPath(), ignored);
}

WaveOutput::~WaveOutput()
{
    if (!file_) {
        std::error_code ignored;
        std::filesystem::remove(MixPath(), ignored);
    }
}

const std::string& WaveOutput::MixPath() const
{
    return MixFile().Mix();
}

// A read failure is recorded but does not end the test. While the device is open the writer may
// hold back its last output, so close the device first when the whole mix matters.
SoundTool::Wave WaveOutput::ReadMix() const
{
    SoundTool::Wave wave;
    std::string error;
    EXPECT_TRUE(SoundTool::ReadWave(MixPath(), wave, error)) << error;
    return wave;
}

namespace {

// The loopback device the layer opened last; rendered by the live LoopbackOutput.
ALCdevice* loopbackDevice = nullptr;

// Looks up an extension function by name at run time; the result is null where the library lacks
// it, so callers test it before the call.
template <typename Function>
Function Extension(const char* name)
{
    return reinterpret_cast<Function>(alcGetProcAddress(nullptr, name));
}

} // namespace

// Must exist before the audio layer opens its device, since the opener is consulted at that
// moment.
LoopbackOutput::LoopbackOutput()
{
    SetAudioOutputOpener(&LoopbackOutput::Open);
}

LoopbackOutput::~LoopbackOutput()
{
    SetAudioOutputOpener(nullptr);
    loopbackDevice = nullptr;
}

ALCdevice* LoopbackOutput::Open(const ALCint** attributes)
{
    // Static because the caller receives a pointer to the list and reads it after this function
    // has returned. The 0 ends the list.
    static const ALCint kAttributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT,
                                         ALC_SHORT_SOFT, ALC_FREQUENCY, ALCint(kRate), 0};
    const auto open = Extension<LPALCLOOPBACKOPENDEVICESOFT>("alcLoopbackOpenDeviceSOFT");
    loopbackDevice = open ? open(nullptr) : nullptr;
    *attributes = kAttributes;
    return loopbackDevice;
}

void LoopbackOutput::Render(uint32_t frames)
{
    ALCcontext* context = alcGetCurrentContext();
    ALCdevice* device = context ? alcGetContextsDevice(context) : nullptr;
    ASSERT_TRUE(device && device == loopbackDevice) << "the back end's output is the loopback device";
    const auto render = Extension<LPALCRENDERSAMPLESSOFT>("alcRenderSamplesSOFT");
    ASSERT_NE(render, nullptr);
    // The old size is the place to append at. The pointer is formed after the resize, which may
    // move the storage; a frame takes two values, left and right.
    const std::size_t at = samples_.size();
    samples_.resize(at + std::size_t(frames) * 2);
    render(device, samples_.data() + at, ALCsizei(frames));
}

// Runs the step before each slice of sound, so its changes are heard in that slice. A time that is
// no multiple of kStepMs is rounded up to a whole step.
void LoopbackOutput::RenderInSteps(uint32_t ms, const std::function<void()>& step)
{
    for (uint32_t done = 0; done < ms; done += kStepMs) {
        step();
        Render(kRate * kStepMs / 1000);
    }
}

SoundTool::Wave LoopbackOutput::Mix() const
{
    SoundTool::Wave wave;
    wave.formatTag = 1;
    wave.channels = 2;
    wave.rate = kRate;
    wave.bits = 16;
    // Dividing by 32768 maps the 16-bit range to -1 up to just below 1, and silence stays exactly
    // 0, which LongestZeroStretch compares against.
    for (const int16_t sample : samples_)
        wave.samples.push_back(float(sample) / 32768.0f);
    return wave;
}

// Counts frames in which all channels are exactly zero, within the given range cut off at the
// mix's end. Zero, zero, sound, zero, zero, zero runs 1, 2, 0, 1, 2, 3 and returns 3.
uint64_t LongestZeroStretch(const SoundTool::Wave& mix, uint64_t first, uint64_t count)
{
    uint64_t longest = 0;
    uint64_t stretch = 0;
    for (uint64_t frame = first; frame < std::min(first + count, mix.Frames()); ++frame) {
        const float* samples = &mix.samples[frame * mix.channels];
        const bool zero = std::all_of(samples, samples + mix.channels, [](float s) { return s == 0.0f; });
        stretch = zero ? stretch + 1 : 0;
        longest = std::max(longest, stretch);
    }
    return longest;
}

bool ToneStream::Handles(const char* name) const
{
    return std::strstr(name, ".tone") != nullptr;
}

// The file name carries format bits, rate and size in bytes: "1_22050_44100.tone" means format 1,
// 22050 Hz, 44100 bytes. A name that does not parse leaves the fields as they were.
void ToneStream::Load(const char* name)
{
    const char* base = std::strrchr(name, '/');
    unsigned format = 0;
    unsigned rate = 0;
    unsigned long long size = 0;
    if (std::sscanf(base ? base + 1 : name, "%u_%u_%llu", &format, &rate, &size) != 3)
        return;
    format_ = uint16_t(format);
    rate_ = rate;
    size_ = size;
    streamed_ = 1;
}

uint32_t ToneStream::Read(uint32_t count, void* destination)
{
    const bool wide = (format_ & FORMAT_16BIT) != 0;
    const uint32_t sampleBytes = wide ? 2u : 1u;
    const uint32_t frameBytes = sampleBytes * ((format_ & FORMAT_STEREO) ? 2u : 1u);
    // Clamped so that a position past the end leaves 0 bytes instead of wrapping round.
    const uint64_t left = size_ - std::min<uint64_t>(position_, size_);
    // Whole frames only: asked for 7 bytes with 4-byte frames, it delivers 4.
    const uint32_t bytes = uint32_t(std::min<uint64_t>(count, left)) / frameBytes * frameBytes;
    auto* out = static_cast<uint8_t*>(destination);
    for (uint32_t at = 0; at < bytes; at += frameBytes) {
        // The phase comes from the position in the stream, not in this call, so the tone runs on
        // without a click from one read to the next.
        const uint64_t frame = (position_ + at) / frameBytes;
        const double value = 0.5 * std::sin(2.0 * 3.14159265358979 * 440.0 * double(frame) / double(rate_));
        for (uint32_t channel = 0; channel < frameBytes; channel += sampleBytes) {
            if (wide) {
                const int16_t sample = int16_t(value * 32767.0);
                std::memcpy(out + at + channel, &sample, 2);
            } else {
                // 8-bit samples are unsigned around 128; at half amplitude they stay within 65 to
                // 191.
                out[at + channel] = uint8_t(128 + int(value * 127.0));
            }
        }
    }
    position_ += bytes;
    return bytes;
}

// Reads withFile, so a derived fixture must have set it by now. The output comes first, to prepare
// the path before a device opens.
void SoundFixture::SetUp()
{
    output = new WaveOutput(withFile);
    log = new ResourceTest::LogRecorder();
}

// Plain keeps the base SoundManager without streams or back end. Otherwise manager ends up
// pointing at the back end chosen by direct, and the later calls go to that one. Classes are
// registered before the compatibility table is built, and the camera is created by name after
// that.
void SoundFixture::StartTree(bool plain)
{
    root = new Plugins();
    fileSystem = RegisterPluginObject(new FileSystem(TESSALY_SAMPLE_BASE "/"), root);
    loader = RegisterPlugin<ResourceLoader>(root);
    loader->OverrideProcessorCount(2);
    application = RegisterPlugin<Application>(root);
    RegisterPlugin<IXML>(root);
    scenes = RegisterPlugin<SceneManager>(root);
    PluginNode* sceneNode = RegisterPlugin<Scene>(root);
    RegisterPlugin<Entity>(sceneNode);
    RegisterPlugin<Camera>(sceneNode);
    manager = RegisterPlugin<SoundManager>(root);
    if (!plain) {
        RegisterPlugin<IAudioStreamWAV>(manager);
        RegisterPlugin<IAudioStreamOGG>(manager);
        if (direct)
            manager = RegisterPlugin<SoundManagerAL>(root);
        else
            manager = RegisterPlugin<SoundManagerPA>(root);
    }
    RegisterTestClasses(manager);
    TypeCompatibilityTable::Build();
    fileSystem->Start();
    loader->Start();
    manager->Start();
    scenes->onAllPluginsInit();
    manager->onAllPluginsInit();
    camera = static_cast<Camera*>(Plugins::CreateByTypeKey("Camera"));
    scenes->GetMainScene()->SetCamera(camera);
}

// The manager comes last, so it works with this frame's loading results and view matrix.
void SoundFixture::Frame()
{
    loader->Update();
    camera->UpdateViewMatrix();
    manager->Update();
}

bool SoundFixture::FramesUntil(const std::function<bool()>& condition, uint32_t boundMs)
{
    return TestSupport::WaitUntil(
        [&] {
            Frame();
            return condition();
        },
        boundMs);
}

void SoundFixture::FramesFor(uint32_t ms)
{
    const uint32_t start = platform::MillisecondTicks();
    // Elapsed time ends the loop, not a number of frames; 0 ms runs none.
    while (platform::MillisecondTicks() - start < ms) {
        Frame();
        platform::SleepMilliseconds(2);
    }
}

// Waits for sound written to the mix file, not for time on the clock. The target is fixed before
// the first frame, and it needs a fixture with a file.
bool SoundFixture::FramesUntilMixed(uint32_t ms)
{
    const std::uintmax_t target = MixTarget(ms);
    return FramesUntil([&] { return MixWritten() >= target; });
}

std::uintmax_t SoundFixture::MixWritten() const
{
    std::error_code ignored;
    const std::uintmax_t size = std::filesystem::file_size(output->MixPath(), ignored);
    // A file that does not exist yet counts as empty.
    return ignored ? std::uintmax_t(0) : size;
}

std::uintmax_t SoundFixture::MixTarget(uint32_t ms) const
{
    // 44100 frames of two 16-bit samples a second. The writer's buffered output may hold up to
    // 8 KiB (46 ms) that the file does not show yet, so that much more is waited for.
    constexpr std::uintmax_t kBytesPerMs = 44100 * 4 / 1000;
    constexpr std::uintmax_t kUnseen = 8192;
    // For 100 ms: 100 * 176 + 8192 = 25,792 bytes beyond what is there now.
    return MixWritten() + ms * kBytesPerMs + kUnseen;
}

// One frame must carry the camera's new place to the listener. The six floats returned are the
// forward vector, then the up vector.
std::vector<float> SoundFixture::ListenerOrientationAtTheMovedCamera()
{
    camera->Pos = {3.0f, 4.0f, 5.0f};
    Frame();
    float position[3] = {};
    float orientation[6] = {};
    alGetListenerfv(AL_POSITION, position);
    alGetListenerfv(AL_ORIENTATION, orientation);
    EXPECT_EQ(std::vector<float>(position, position + 3), (std::vector<float>{3, 4, 5}));
    return std::vector<float>(orientation, orientation + 6);
}

SoundPA* SoundFixture::FindSound(const char* name)
{
    return dynamic_cast<SoundPA*>(manager->FindResource(name));
}

// Can be called early by a test that needs the device closed; the call from TearDown then does
// nothing. The camera is detached from the scene before it is deleted, so the scene keeps no
// pointer to it.
void SoundFixture::CloseDevice()
{
    if (closed_ || !root)
        return;
    closed_ = true;
    scenes->GetMainScene()->SetCamera(nullptr);
    camera->Delete();
    manager->Stop();
    manager->Uninit();
    scenes->Stop();
    scenes->Uninit();
    loader->Stop();
    loader->onAllPluginsUninit();
}

void SoundFixture::TearDown()
{
    // A test that never called StartTree has no tree. The log and output go last, so they outlive
    // the shutdown.
    if (root) {
        CloseDevice();
        fileSystem->Uninit();
        root->Delete();
    }
    delete log;
    delete output;
}

} // namespace AudioTest
