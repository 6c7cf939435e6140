#include "engine/runtime/plugins/PerRun.h"
#include "engine/runtime/plugins/Plugins.h"

#include <gtest/gtest.h>

using namespace Tessaly;

// A value kept for a run is worked out once in it, and afresh under the next root: a program that
// deletes its tree and builds another must not be answered what the deleted tree held.
TEST(PerRun, AValueIsMadeOncePerRootAndAgainUnderTheNext)
{
    PerRun<int> kept;
    int made = 0;
    const auto make = [&made] { return ++made; };
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        Plugins* root = new Plugins();
        EXPECT_EQ(kept.Get(make), run);
        EXPECT_EQ(kept.Get(make), run);
        EXPECT_EQ(made, run);
        root->Delete();
    }
}
