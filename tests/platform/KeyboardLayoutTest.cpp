// The AZERTY test: headless it answers false, and an injected answer stands until it is withdrawn.
#include "platform/KeyboardLayout.h"
#include "platform/Window.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(PlatformKeyboardLayout, HeadlessIsNotAzertyAndTestsInjectTheAnswer)
{
    EXPECT_FALSE(platform::IsAzertyLayout());  // no video subsystem yet
    platform::WindowSystem windows;
    EXPECT_FALSE(platform::IsAzertyLayout());
    platform::SetAzertyAnswerForTest(1);
    EXPECT_TRUE(platform::IsAzertyLayout());
    platform::SetAzertyAnswerForTest(0);
    EXPECT_FALSE(platform::IsAzertyLayout());
    platform::SetAzertyAnswerForTest(-1);
    EXPECT_FALSE(platform::IsAzertyLayout());
}
