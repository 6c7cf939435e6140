// The colour-correction volume rebuilt from a loader thread while the main thread draws frames
// that upload it and composite with the bloom values the rebuild writes (run under
// ThreadSanitizer by scripts/test-threads).
#include "PostProcessTestSupport.h"

#include "engine/asset/TextureImage.h"
#include "engine/render/DynamicTexture.h"
#include "engine/runtime/plugins/ProcessLocks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Tessaly;
using namespace PostTest;

namespace {

using PostProcessThreads = PostFixture;

} // namespace

TEST_F(PostProcessThreads, ColorCorrectionFromALoaderThreadWhileFramesUploadTheVolume)
{
    BootPost();
    Scriptable::SetAttributeValue(SValue(true), post, "EnableColorCorrection", 0);
    post->EnableBloom = true;
    constexpr int kRebuilds = 40;
    std::atomic<int> rebuilt{0};
    std::thread loader([&] {
        for (int i = 0; i < kRebuilds; ++i) {
            post->UpdateColorCorrection();
            rebuilt.fetch_add(1);
        }
    });
    int frames = 0;
    // Frames run until the loader is done, and at least a few while it works.
    while (rebuilt.load() < kRebuilds || frames < 4) {
        // The main thread changes the layers and rebuilds too, as the options screen would.
        {
            ScopedLock hold(GetProcessLock(ProcessLock::ColorCorrection));
            post->Layers[2].enabled = uint8_t(frames % 2);
            post->Layers[2].opacity = 1.0f;
            post->Layers[2].colorize = 1;
        }
        if (frames % 3 == 0)
            post->RebuildColorVolume();
        Frame();
        renderer->Update();
        ++frames;
    }
    loader.join();
    renderer->ProcessNotifications(true);
    // A last rebuild with no level switches every layer off: the identity volume is handed over.
    post->UpdateColorCorrection();
    renderer->Update();
    ScopedLock hold(GetProcessLock(ProcessLock::DynamicTexture));
    const TextureImage* staging = post->GetColorTexture()->GetStagingImage();
    ASSERT_NE(staging, nullptr);
    const uint8_t* white = staging->pixels + 4 * (32 * 32 * 32 - 1);
    EXPECT_EQ(white[0], 255);
    EXPECT_EQ(white[2], 255);
    const uint8_t* red = staging->pixels + 4 * 31;
    EXPECT_EQ(red[2], 255);
    EXPECT_EQ(red[1], 0);
}
