#include "engine/runtime/object/RememberingCast.h"

#include <gtest/gtest.h>

namespace Tessaly {
namespace {

struct CastBase {
    virtual ~CastBase() = default;
};
struct CastFirstBase {
    virtual ~CastFirstBase() = default;
    int pad = 0;
};
// The cast's source is the second base: a cast that does not adjust the address misses the mark.
struct CastTarget : CastFirstBase, CastBase {
    int mark = 7;
};
struct CastDerived : CastTarget {
};
struct CastOther : CastBase {
};

TEST(RememberingCast, AnswersAsDynamicCastBeforeAndAfterAClassPassed)
{
    CastTarget target;
    CastDerived derived;
    CastOther other;
    CastBase base;
    // Each object twice: the second time its class may have been remembered.
    CastBase* const objects[] = {&other, &target, &target, &other, &base, &derived, &derived, &target, &other, nullptr};
    for (CastBase* object : objects) {
        SCOPED_TRACE(object ? typeid(*object).name() : "null");
        CastTarget* expected = dynamic_cast<CastTarget*>(object);
        EXPECT_EQ(RememberingCast<CastTarget>(object), expected);
        if (expected) {
            EXPECT_EQ(RememberingCast<CastTarget>(object)->mark, 7);
        }
    }
}

} // namespace
} // namespace Tessaly
