// The kernel's global functions: its generator and the C library generator, vector and rotation
// constructors, interpolation, vector arithmetic from the library, and the listings.
#include "ScriptTestSupport.h"

#include "platform/Random15.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Tessaly;
using namespace ScriptTest;

namespace {

using ScriptKernelTest = ScriptFixture;

// All four floats are compared even for the shorter vector types, so an expected row must also
// give the components the type does not use. Vector3(5), for example, expects {5, 5, 5, 0}.
void ExpectComponents(const SValue& value, uint32_t type, const float (&expected)[4])
{
    EXPECT_EQ(value.Type(), type);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(value.Floats()[i], expected[i]) << "component " << i;
}

} // namespace

TEST_F(ScriptKernelTest, RandStaysInItsRangesAndRepeatsForAnEqualSeed)
{
    // The flags are and-ed over 200 rounds, so one draw out of range leaves them false to the end.
    // Rand(6) must give whole numbers from 1 to 6. Rand(1, 6) is held to 2 through 6, so its low
    // bound is not itself a result.
    Run("ok6, ok16 = true, true "
        "for i = 1, 200 do "
        "  local a, b = Rand(6), Rand(1, 6) "
        "  ok6 = ok6 and a >= 1 and a <= 6 and a == math.floor(a) "
        "  ok16 = ok16 and b >= 2 and b <= 6 "
        "end");
    EXPECT_TRUE(Eval("ok6").ToBool());
    EXPECT_TRUE(Eval("ok16").ToBool());
    // Each draw steps the one seed, so the seed is set again before the second set and the three
    // calls keep the same order.
    Run("RandSeed = 1234; first = {Rand(), Rand(100), Rand(-5, 5)} "
        "RandSeed = 1234; second = {Rand(), Rand(100), Rand(-5, 5)}");
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(Number("first[" + std::to_string(i) + "]"), Number("second[" + std::to_string(i) + "]"));
    Run("RandSeed = 0; Rand()");
    // One step from seed 0 leaves (47854215 ^ 92160) >> 1 = 47929991 >> 1 = 23964995.
    EXPECT_EQ(kernel->RandSeed, (47854215 ^ 92160) >> 1);
}

TEST_F(ScriptKernelTest, EmptyRangesAnswerTheirLowEndAndStillStepTheGenerator)
{
    struct Row {
        const char* call;
        float expected;
        bool stepsKernelGenerator;
    };
    // The first argument of RandWithSeed is the seed, so RandWithSeed(5, 0) has the range of
    // Rand(0), and RandWithSeed(5, 4, 4) that of Rand(4, 4).
    const Row rows[] = {{"Rand(0)", 0.0f, true}, {"Rand(3, 3)", 3.0f, true}, {"RandWithSeed(5, 0)", 0.0f, false},
                        {"RandWithSeed(5, 4, 4)", 4.0f, false}};
    for (const Row& row : rows) {
        // The seed is read again for each row, so a row is judged only by its own call and not by
        // what earlier rows did to the generator.
        const int32_t seed = kernel->RandSeed;
        EXPECT_EQ(Number(row.call), row.expected) << row.call;
        EXPECT_EQ(kernel->RandSeed != seed, row.stepsKernelGenerator) << row.call;
    }
}

TEST_F(ScriptKernelTest, RandWithSeedAndMathRandomUseTheEngineGenerator)
{
    // The expected draw is taken first. The script call then seeds the same generator with 77
    // itself and so gets the same first number.
    platform::SeedRandom15(77);
    const int r = platform::Random15();
    EXPECT_FLOAT_EQ(Number("RandWithSeed(77)"), float(r) / 32767.0f);
    Run("math.randomseed(9); m = math.random(); n = math.random(10)");
    // The script has drawn twice by now, so the generator is seeded again and drawn from in the
    // script's order: first for m, then for n.
    platform::SeedRandom15(9);
    const double m = double(platform::Random15() % 32767) / 32767.0;
    // The fraction is scaled to 0 through 9 and moved up by one. A draw of 16384 gives 5.0002,
    // floored to 5, so 6.
    const double n = std::floor(double(platform::Random15() % 32767) / 32767.0 * 10) + 1;
    EXPECT_FLOAT_EQ(Number("m"), float(m));
    EXPECT_EQ(Number("n"), float(n));
}

TEST_F(ScriptKernelTest, ConstructorsFillComponentsByArgumentCount)
{
    struct Row {
        const char* expression;
        uint32_t type;
        float expected[4];
    };
    // A single number fills each component of the type, while missing later arguments become 0.
    // Arithmetic gives a Vector4 whatever the operands were and works on all four components: 10 -
    // Vector2(1, 2) is 10-1, 10-2, 10-0, 10-0. Angle(0, 0, 0) is the identity rotation with w = 1,
    // but Quaternion() is all zeros.
    const Row rows[] = {
        {"Vector3(5)", TYPE_VECTOR3, {5, 5, 5, 0}},
        {"Vector3(1, 2)", TYPE_VECTOR3, {1, 2, 0, 0}},
        {"Vector3(Vector4(1, 2, 3, 4))", TYPE_VECTOR3, {1, 2, 3, 0}},
        {"Vector2()", TYPE_VECTOR2, {0, 0, 0, 0}},
        {"Vector4(1, 2, 3)", TYPE_VECTOR4, {1, 2, 3, 0}},
        {"Quaternion()", TYPE_VECTOR4, {0, 0, 0, 0}},
        {"Angle(0, 0, 0)", TYPE_VECTOR4, {0, 0, 0, 1}},
        {"Vector3(1, 2, 3) + Vector3(1, 1, 1)", TYPE_VECTOR4, {2, 3, 4, 0}},
        {"Vector3(1, 2, 3) * 2", TYPE_VECTOR4, {2, 4, 6, 0}},
        {"10 - Vector2(1, 2)", TYPE_VECTOR4, {9, 8, 10, 10}},
        {"-Vector4(1, 2, 3, 4)", TYPE_VECTOR4, {-1, -2, -3, -4}},
        {"Vector2(2, 3) ^ 2", TYPE_VECTOR4, {4, 9, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expression);
        ExpectComponents(Eval(row.expression), row.type, row.expected);
    }
    EXPECT_TRUE(Eval("Vector3(1, 2, 3) == Vector3(1, 2, 3)").ToBool());
    // The right side is larger in all four components, as the Vector3's fourth is 0 against 1. In
    // the next case the third component, 3 against 2, is enough to make <= false.
    EXPECT_TRUE(Eval("Vector3(1, 2, 3) < Vector4(2, 3, 4, 1)").ToBool());
    EXPECT_FALSE(Eval("Vector3(1, 2, 3) <= Vector3(1, 2, 2)").ToBool());
}

TEST_F(ScriptKernelTest, LerpInterpolatesAndLerpNClampsItsFactor)
{
    struct Row {
        const char* expression;
        float expected;
    };
    // LerpN treats a factor of 2 as 1 and -1 as 0, while Lerp goes on past the end: 0 + (10 - 0) *
    // 2 = 20. Vectors interpolate by component, so y is 2 + (6 - 2) * 0.5 = 4.
    const Row rows[] = {{"LerpN(0, 10, 2)", 10.0f}, {"Lerp(0, 10, 2)", 20.0f}, {"LerpN(0, 10, -1)", 0.0f},
                        {"Lerp(4, 8, 0.5)", 6.0f}, {"Lerp(Vector2(0, 2), Vector2(4, 6), 0.5).y", 4.0f}};
    for (const Row& row : rows)
        EXPECT_FLOAT_EQ(Number(row.expression), row.expected) << row.expression;
    EXPECT_EQ(Number("Lerp('a', 'b', 1)"), 0.0f);
    EXPECT_EQ(Logged("Tessaly::ScriptKernel::Lerp_f(267)->ERROR: Unsupported data type"), 1);
    // A missing factor is not taken as 0, which would have given the start value 1.
    EXPECT_EQ(Number("Lerp(1, 2)"), 0.0f);
}

TEST_F(ScriptKernelTest, ListingsNameTheSingletonsAndTheTree)
{
    Run("ListSingletons(); ListPlugins(); Help('NoSuchClass')");
    EXPECT_EQ(Logged("-gScriptKernel --> ScriptKernelBase"), 1);
    EXPECT_EQ(Logged("-gScriptManager --> ScriptManagerLUA"), 1);
    EXPECT_EQ(Logged("    -ScriptManager (ScriptManagerLUA)"), 1);
    EXPECT_EQ(Logged("        -Script (ScriptLUA)"), 1);
    EXPECT_EQ(Logged("Tessaly::ScriptKernel::Help_f(321)->ERROR: Class NoSuchClass not found"), 1);
}

TEST_F(ScriptKernelTest, DoAndDelayRunTextAsCoroutines)
{
    Creature* c = MakeCreature();
    // Do and Delay called inside a run only queue their text, so nothing has happened before the
    // first Frame. Without a second argument the text keeps c as this; an explicit nil takes it
    // away, which leaves other unset.
    Run("Do('this.Armor = 1; Sleep(1); this.Armor = 2'); Delay(0.5, 'delayed = 1'); Do('other = this', nil)", c);
    Frame();
    EXPECT_EQ(c->Armor, 1);
    EXPECT_TRUE(Nil("other"));
    Frame(0.5);
    EXPECT_EQ(Number("delayed"), 1.0f);
    // The two half-second frames add up to the Sleep(1), so the second assignment runs here.
    Frame(0.5);
    EXPECT_EQ(c->Armor, 2);
}
