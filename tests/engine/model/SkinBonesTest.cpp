/*
 * Checks SkinBoneRows against hand-worked matrices for the identity, three quarter turns and one
 * half turn. The twelve floats form three rows of four: three rotation terms, then one translation
 * component.
 */
#include "engine/model/SkinBones.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Tessaly;

TEST(SkinBones, RowsOfTheBoneMatrix)
{
    // For a 90 degree turn both sin 45 and cos 45 are sqrt(0.5), so {0, 0, h, h} turns about z.
    const float h = std::sqrt(0.5f);
    struct Case {
        float q[4];
        float rows[9];
    };
    const Case cases[] = {
        {{0.0f, 0.0f, 0.0f, 1.0f}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {{0.0f, 0.0f, h, h}, {0, 1, 0, -1, 0, 0, 0, 0, 1}},
        {{0.0f, h, 0.0f, h}, {0, 0, -1, 0, 1, 0, 1, 0, 0}},
        {{h, 0.0f, 0.0f, h}, {1, 0, 0, 0, 0, 1, 0, -1, 0}},
        {{1.0f, 0.0f, 0.0f, 0.0f}, {1, 0, 0, 0, -1, 0, 0, 0, -1}},
    };
    const Vector3 t{1.5f, -2.0f, 3.25f};
    for (const Case& c : cases) {
        float rows[12];
        SkinBoneRows(c.q[0], c.q[1], c.q[2], c.q[3], t, rows);
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(rows[r * 4 + k], c.rows[r * 3 + k], 1e-6f) << c.q[0] << c.q[1] << c.q[2] << c.q[3];
        }
        EXPECT_EQ(rows[3], t.x);
        EXPECT_EQ(rows[7], t.y);
        EXPECT_EQ(rows[11], t.z);
    }
}
