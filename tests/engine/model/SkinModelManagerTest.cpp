/*
 * Checks that the skinned-model manager keeps its Lod within 0 to 3, and how it hands out room in
 * its index and vertex rings: each reservation moves an offset on, and one that does not fit
 * behind the last starts again at zero.
 */
#include "SkinTestSupport.h"

#include "engine/render/RenderBuffer.h"
#include "engine/runtime/object/Scriptable.h"

using namespace Tessaly;
using SkinTest::SkinFiles;

TEST_F(SkinFiles, LodIsClampedToTheFourLevels)
{
    const std::pair<int, int> cases[] = {{7, 3}, {-2, 0}, {3, 3}, {0, 0}, {1, 1}, {4, 3}, {-1, 0}};
    for (const auto& [value, stored] : cases) {
        Scriptable::SetAttributeValue(SValue(value), manager, "Lod", 0);
        EXPECT_EQ(manager->Lod, stored) << value;
    }
}

TEST_F(SkinFiles, RingsWrapBelowTheirEndAndResetOnTheSecondNotification)
{
    // The rings exist only after onAllPluginsInit, so this early reservation gets null.
    uint32_t start = 7;
    EXPECT_EQ(manager->ReserveIndices(100, start), nullptr);
    manager->onAllPluginsInit();
    ASSERT_NE(manager->GetIndexRing(), nullptr);
    EXPECT_EQ(manager->GetIndexRing()->GetFlags() & RenderBuffer::CF_INDEX32, uint32_t(RenderBuffer::CF_INDEX32));
    EXPECT_EQ(manager->GetVertexRing()->GetVertexFormat(), 5u);
    struct Step {
        uint32_t count;
        // Start of the reservation and the offset after it; null reservations keep the offset.
        bool reserved;
        uint32_t start;
        uint32_t offset;
    };
    // The steps share one offset, so their order matters. 65500 + 34 = 65534 still fits, while
    // 65534 + 1 wraps to 0. A single reservation may take 65535 from the start, but 65536 and 0
    // are refused.
    const Step steps[] = {
        {65500, true, 0, 65500},  {34, true, 65500, 65534}, {1, true, 0, 1},       {65533, true, 1, 65534},
        {65536, false, 0, 65534}, {0, false, 0, 65534},     {65535, true, 0, 65535}, {100, true, 0, 100},
    };
    for (const Step& step : steps) {
        uint32_t first = 12345;
        void* indices = manager->ReserveIndices(step.count, first);
        EXPECT_EQ(indices != nullptr, step.reserved) << step.count;
        if (indices) {
            EXPECT_EQ(first, step.start) << step.count;
            manager->UnlockIndices();
        }
        EXPECT_EQ(manager->GetIndexOffset(), step.offset) << step.count;
    }
    ASSERT_NE(manager->ReserveVertices(40, start), nullptr);
    manager->UnlockVertices();
    // Losing the device keeps the offset at 40; only the reset clears both.
    manager->OnDeviceLost();
    EXPECT_EQ(manager->GetVertexOffset(), 40u);
    manager->OnDeviceReset();
    EXPECT_EQ(manager->GetVertexOffset(), 0u);
    EXPECT_EQ(manager->GetIndexOffset(), 0u);
    manager->Stop();
    EXPECT_EQ(manager->GetIndexRing(), nullptr);
    EXPECT_EQ(manager->ReserveVertices(1, start), nullptr);
}
