// Shared support of the sound tests: OpenAL Soft's wave writer as the output device (one mix file
// in a temporary folder for the whole program), the sample sounds the build writes, and a fixture
// with the tree a sound manager needs (file system over the build's packs, XML, loader,
// application, scene manager with a camera) and a frame step.
#pragma once
#include "ResourceTestSupport.h"
#include "WaveLevels.h"

#include "engine/audio/IAudioStream.h"
#include "engine/resource/Camera.h"
#include "engine/resource/ResourceLoader.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/app/Application.h"
#include "tests/support/WaitUntil.h"

#include <AL/alc.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Tessaly {
class SoundManager;
class SoundPA;
}

namespace AudioTest {

constexpr const char* kClick = "audio/menus/button_click.ogg";
constexpr const char* kMusic = "audio/music/00_menus_RUN_LOW.ogg";
constexpr const char* kTone = "audio/test/tone.wav";

// The generated sample file of a data name ("audio/menus/button_click.ogg").
std::string SamplePath(const std::string& name);
std::string ReadSample(const std::string& name);

// The mix file of OpenAL Soft's wave writer, which a program with these tests plays into from its
// start (OpenAL Soft reads its drivers and configuration once, at the first call of the process):
// every test's device writes the same mix file (in a folder kept until the program ends); each
// output starts with no mix file. `file` false puts a folder where the mix file goes, so that no
// device can open; it is taken away again at the end.
class WaveOutput {
public:
    explicit WaveOutput(bool file = true);
    ~WaveOutput();
    const std::string& MixPath() const;
    // Reads the mix once the device has closed.
    SoundTool::Wave ReadMix() const;

private:
    bool file_;
};

// OpenAL Soft's loopback device as the sound back ends' output while the object lives (one at a
// time): nothing is mixed until the test renders, so the test decides when sound time passes and
// what the back end does in between, where the wave writer mixes against the wall clock and, after
// its thread was kept from a core, mixes the time it missed in one burst.
class LoopbackOutput {
public:
    static constexpr uint32_t kRate = 44100;
    static constexpr uint32_t kStepMs = 10;
    LoopbackOutput();
    ~LoopbackOutput();
    LoopbackOutput(const LoopbackOutput&) = delete;
    LoopbackOutput& operator=(const LoopbackOutput&) = delete;
    // Mixes `frames` stereo frames onto the mix; nothing (and a test failure) while no device is open.
    void Render(uint32_t frames);
    // Renders `ms` of mix in steps of kStepMs, running `step` before each (a frame, a refill pass:
    // what the main and streaming threads would have done by then).
    void RenderInSteps(uint32_t ms, const std::function<void()>& step);
    // The frames rendered so far, as the wave reader gives a mix file.
    SoundTool::Wave Mix() const;

private:
    static ALCdevice* Open(const ALCint** attributes);
    std::vector<int16_t> samples_;
};

// The most frames in a row with every sample zero in [first, first + count): a stream that ran dry
// leaves such a stretch, where a sine has at most one such frame at each crossing.
uint64_t LongestZeroStretch(const SoundTool::Wave& mix, uint64_t first, uint64_t count);

// A streamed 440 Hz sine for names ending in ".tone": "<format>_<rate>_<bytes>.tone", e.g.
// "1_44100_88200.tone" (format bits as the decoders': 1 16-bit, 2 stereo). A test registers it
// below the manager (SoundFixture::RegisterTestClasses).
class ToneStream : public Tessaly::IAudioStream {
    TESSALY_CLASS(ToneStream)

public:
    const char* GetTypeName() const override { return "ToneStream"; }
    const char* GetFilter() const override { return "Tones(*.tone)|*.tone"; }
    bool Handles(const char* name) const override;
    void Load(const char* name) override;
    uint32_t Read(uint32_t count, void* destination) override;
    void Seek(int64_t position) override { position_ = uint64_t(position); }
    bool AtEnd() override { return position_ >= size_; }
    // Bytes read since the start or the last seek.
    uint64_t Position() const { return position_; }

private:
    uint64_t position_ = 0;
};

// A tree with the game's sound back end (the direct OpenAL one when `direct` is set before the
// tree starts; with `plain`, the abstract manager only) over the build's packs. The wave output is
// set up first.
class SoundFixture : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Builds and starts the tree; tests that change the set-up call it themselves.
    void StartTree(bool plain = false);
    // Registers a test's own classes below the manager while registration is open.
    virtual void RegisterTestClasses(Tessaly::SoundManager* soundManager) { (void)soundManager; }
    // One frame: the loader's notices, the scene, then the sound manager.
    void Frame();
    // Runs frames until the condition holds (bounded); false on timeout.
    bool FramesUntil(const std::function<bool()>& condition, uint32_t boundMs = TestSupport::kWaitBoundMs);
    // Runs frames for about `ms` milliseconds of real time.
    void FramesFor(uint32_t ms);
    // Runs frames until the mix file has at least `ms` more milliseconds written: mixed time, which
    // falls behind real time when the machine is loaded (bounded; false on timeout).
    bool FramesUntilMixed(uint32_t ms);
    // The bytes of the mix file written so far, and the count that `ms` more milliseconds of mix
    // (and the writer's buffered bytes) reach.
    std::uintmax_t MixWritten() const;
    std::uintmax_t MixTarget(uint32_t ms) const;
    Tessaly::SoundPA* FindSound(const char* name);
    // With the camera moved to (3, 4, 5), one frame, then the listener as OpenAL holds it: the
    // position is checked to follow the camera, the orientation (at, up) is answered.
    std::vector<float> ListenerOrientationAtTheMovedCamera();
    // Stops the manager and closes the device, so that the mix file is complete.
    void CloseDevice();

    WaveOutput* output = nullptr;
    bool withFile = true;
    bool direct = false;
    Tessaly::Plugins* root = nullptr;
    Tessaly::FileSystem* fileSystem = nullptr;
    Tessaly::ResourceLoader* loader = nullptr;
    Tessaly::Application* application = nullptr;
    Tessaly::SceneManager* scenes = nullptr;
    Tessaly::SoundManager* manager = nullptr;
    Tessaly::Camera* camera = nullptr;
    ResourceTest::LogRecorder* log = nullptr;

private:
    bool closed_ = false;
};

// `Fixture` with the loopback device as its output, set before the fixture opens its device.
template <typename Fixture>
class Rendered : public Fixture {
protected:
    void SetUp() override
    {
        loopback = std::make_unique<LoopbackOutput>();
        Fixture::SetUp();
    }
    void TearDown() override
    {
        Fixture::TearDown();
        loopback.reset();
    }

    std::unique_ptr<LoopbackOutput> loopback;
};

} // namespace AudioTest
