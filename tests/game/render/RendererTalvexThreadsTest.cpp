// The billboard list under threads: a worker adds floating texts under the renderer lock while the
// main thread's billboard passes age, walk and prune the list under the lock's freeze.
#include "TalvexFixture.h"

#include "tests/support/WaitUntil.h"

#include <atomic>
#include <thread>

using namespace Tessaly;

TEST_F(TalvexRecording, TalvexThreadsBillboardsAddedFromAWorkerWhileFramesDrawThem)
{
    constexpr int kAdded = 400;
    std::atomic<bool> done{false};
    std::thread worker([this, &done] {
        for (int i = 0; i < kAdded; ++i) {
            // Every other text lives for one pass only; the rest stay.
            const float life = i % 2 ? 1000.0f : 0.001f;
            talvex->AddBillboard({float(i), 0.0f, 0.0f}, "worker", {1, 1, 1, 1}, life, 1.0f);
        }
        done.store(true);
    });
    int passes = 0;
    const bool finished = TestSupport::WaitUntil([&] {
        talvex->RenderBillboards(0.01f);
        ++passes;
        return done.load();
    });
    worker.join();
    ASSERT_TRUE(finished);
    // One more pass takes the short-lived texts added after the last one.
    talvex->RenderBillboards(0.01f);
    const std::vector<RendererTalvex::Billboard> left = talvex->GetBillboards();
    EXPECT_EQ(left.size(), std::size_t(kAdded / 2)) << passes << " passes";
    for (const RendererTalvex::Billboard& billboard : left)
        EXPECT_GT(billboard.life, 900.0f);
}
