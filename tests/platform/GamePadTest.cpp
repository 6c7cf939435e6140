// The pad layer's conversions from SDL's axis values and its answer for slots that do not exist.
#include "platform/GamePad.h"

#include <gtest/gtest.h>

TEST(GamePad, AxisValuesTakeThePadLayout)
{
    struct Row {
        int16_t sdl;
        uint8_t trigger;
        int16_t stickY;
    };
    const Row rows[] = {{0, 0, 0}, {127, 0, -127}, {128, 1, -128}, {32767, 255, -32767}, {-32768, 0, 32767},
                        {-1, 0, 1}};
    for (const Row& row : rows) {
        EXPECT_EQ(platform::PadTriggerFromSdl(row.sdl), row.trigger) << row.sdl;
        EXPECT_EQ(platform::PadStickYFromSdl(row.sdl), row.stickY) << row.sdl;
    }
}

TEST(GamePad, SlotsOutsideTheFourAreNotConnected)
{
    platform::PadReading reading;
    EXPECT_EQ(platform::GetPadState(-1, reading), platform::kPadNotConnected);
    EXPECT_EQ(platform::GetPadState(platform::kPadSlots, reading), platform::kPadNotConnected);
}
