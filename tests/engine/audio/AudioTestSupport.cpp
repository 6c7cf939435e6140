#include "AudioTestSupport.h"

#include "tests/support/WaitUntil.h"

#include "engine/audio/IAudioStream.h"
#include "engine/audio/SoundManager.h"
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

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace Tessaly;

namespace AudioTest {

std::string SamplePath(const std::string& name)
{
    return std::string(TESSALY_SOUND_SAMPLES) + "/" + name;
}

std::string ReadSample(const std::string& name)
{
    std::ifstream in(SamplePath(name), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

WaveOutput::WaveOutput(bool file)
{
    char pattern[] = "/tmp/tessaly-audio-XXXXXX";
    folder_ = mkdtemp(pattern);
    mix_ = folder_ + "/mix.wav";
    const std::string conf = folder_ + "/alsoft.conf";
    std::ofstream out(conf);
    out << "[general]\nchannels = stereo\nsample-type = int16\nfrequency = 44100\nperiod_size = 256\n"
           "hrtf = false\ndither = false\noutput-limiter = false\n[wave]\nfile = "
        << (file ? mix_ : "") << "\n";
    out.close();
    setenv("ALSOFT_DRIVERS", "wave", 1);
    setenv("ALSOFT_CONF", conf.c_str(), 1);
}

WaveOutput::~WaveOutput()
{
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

SoundTool::Wave WaveOutput::ReadMix() const
{
    SoundTool::Wave wave;
    std::string error;
    EXPECT_TRUE(SoundTool::ReadWave(mix_, wave, error)) << error;
    return wave;
}

void SoundFixture::SetUp()
{
    output = new WaveOutput(withFile);
    log = new ResourceTest::LogRecorder();
}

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
        manager = RegisterPlugin<SoundManagerPA>(root);
    }
    TypeCompatibilityTable::Build();
    fileSystem->Start();
    loader->Start();
    manager->Start();
    scenes->onAllPluginsInit();
    manager->onAllPluginsInit();
    camera = static_cast<Camera*>(Plugins::CreateByTypeKey("Camera"));
    scenes->GetMainScene()->SetCamera(camera);
}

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
    while (platform::MillisecondTicks() - start < ms) {
        Frame();
        platform::SleepMilliseconds(2);
    }
}

SoundPA* SoundFixture::FindSound(const char* name)
{
    return dynamic_cast<SoundPA*>(manager->FindResource(name));
}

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
    if (root) {
        CloseDevice();
        fileSystem->Uninit();
        root->Delete();
    }
    delete log;
    delete output;
}

} // namespace AudioTest
