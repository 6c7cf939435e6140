// Object tables: attributes through their callbacks, method calls with and without the object,
// unknown names, bare names through the context, vector views and a rotation's axes, shared
// structs, reflected and dynamic attribute arrays, and the fields a script may change but the
// engine never trusts.
#include "ScriptTestSupport.h"

#include "engine/runtime/math/Matrix.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tessaly;
using namespace ScriptTest;

namespace {

// A creature with a dynamic array member "Marks" of three numbers. Like the engine's own dynamic
// members it answers whatever index it is asked for (one more than the index); it records the
// indices written.
class MarkedCreature : public Creature {
    TESSALY_CLASS(MarkedCreature)

public:
    bool HasDynamicMembers() const override { return true; }
    AttributeDescriptor GetDynamicMemberByName(const char* name) override
    {
        return std::string(name) == "Marks" ? Marks() : AttributeDescriptor();
    }
    AttributeDescriptor GetDynamicMemberById(int32_t id) override
    {
        return id == Marks().id ? Marks() : AttributeDescriptor();
    }
    SValue GetDynamicMemberValue(int32_t, int index) override { return SValue(float(index + 1)); }
    void SetDynamicMemberValue(int32_t, const SValue&, int index) override { written.push_back(index); }

    std::vector<int> written;

private:
    static const AttributeDescriptor& Marks()
    {
        static const AttributeDescriptor marks(TYPE_FLOAT, "Marks", 0, 3);
        return marks;
    }
};

class BindingTest : public ScriptFixture {
protected:
    void AddPlugins() override { RegisterPlugin<MarkedCreature>(root); }
    // Runs the script in the creature's context: exactly one ERROR, the refusal naming `named`,
    // and the script goes on after it.
    void ExpectRefusedOnce(const std::string& script, const std::string& named, Creature* c)
    {
        const int before = Logged("ERROR");
        Run(script + "; after = 1", c);
        EXPECT_EQ(Logged("ERROR") - before, 1);
        EXPECT_EQ(Logged(named + ": refused a value with a NaN or infinite component"), 1);
        EXPECT_EQ(Number("after"), 1.0f);
        Run("after = nil");
    }
};

} // namespace

TEST_F(BindingTest, AttributesReadAndWriteThroughTheirCallbacks)
{
    Creature* c = MakeCreature();
    c->Health = 3;
    Run("h = this.Health; this.Health = 5; this.Armor = 2.9", c);
    EXPECT_EQ(Number("h"), 3.0f);
    EXPECT_EQ(c->Health, 5.0f);
    EXPECT_EQ(c->healthCalls, 1);
    EXPECT_EQ(c->Armor, 2);  // an INT attribute takes the number as an integer
}

TEST_F(BindingTest, DotCallsPassTheArgumentsAndColonCallsTheObjectFirst)
{
    Creature* c = MakeCreature();
    Run("n = this.SetHealth(10)", c);
    EXPECT_EQ(Number("n"), 1.0f);
    ASSERT_EQ(c->echoed.size(), 1u);
    EXPECT_EQ(c->echoed[0].Type(), uint32_t(TYPE_FLOAT));

    Run("n = this:SetHealth(10)", c);
    EXPECT_EQ(Number("n"), 2.0f);
    ASSERT_EQ(c->echoed.size(), 2u);
    EXPECT_EQ(c->echoed[0].GetObject(), c);
    EXPECT_EQ(c->Health, 10.0f);
}

TEST_F(BindingTest, ArgumentsTakeTheDeclaredNumberKinds)
{
    Creature* c = MakeCreature();
    Run("this.Echo(2.7, 3, 4)", c);
    ASSERT_EQ(c->echoed.size(), 3u);
    struct Row {
        uint32_t type;
        float value;
    };
    const Row rows[] = {{TYPE_INT, 2.0f}, {TYPE_FLOAT, 3.0f}, {TYPE_FLOAT, 4.0f}};
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(c->echoed[i].Type(), rows[i].type) << i;
        EXPECT_EQ(c->echoed[i].ToFloat(), rows[i].value) << i;
    }
    // The second call of a method on the same table goes through the call function kept for it.
    Run("local add = this.Add; local a = this.Add(1, 2); sum = this.Add(40, 2) + a - 3; same = add == this.Add", c);
    EXPECT_EQ(Number("sum"), 42.0f);
    EXPECT_TRUE(Eval("same").ToBool());
}

// Only a method's yield request suspends a script: an INT result of -1 is a value like any other,
// in a plain run, inside pcall and in a run that may yield.
TEST_F(BindingTest, AMethodAnsweringMinusOneAnswersItAndNeverYields)
{
    Creature* c = MakeCreature();
    Run("direct = this.Add(-3, 2); named = _call(this, 'Add', -2, 1); "
        "ok, caught = pcall(this.Add, -4, 3); after = 1",
        c);
    EXPECT_EQ(Number("direct"), -1.0f);
    EXPECT_EQ(Number("named"), -1.0f);
    EXPECT_TRUE(Eval("ok").ToBool());
    EXPECT_EQ(Number("caught"), -1.0f);
    EXPECT_EQ(Number("after"), 1.0f);
    manager->DoString("inCoroutine = this.Add(-1, 0); afterCoroutine = 1", c, true, 0.0f);
    EXPECT_EQ(Number("inCoroutine"), -1.0f);
    EXPECT_EQ(Number("afterCoroutine"), 1.0f);
    EXPECT_EQ(manager->DelayedCount(), 0u);
    EXPECT_EQ(Logged("ERROR"), 0);
}

TEST_F(BindingTest, AnObjectTableWhoseMethodWasReadKeepsItsOwnFunctionsAndItsRules)
{
    Creature* a = MakeCreature();
    Creature* b = MakeCreature();
    a->Health = 3;
    Run("first = this", a);
    Run("local firstEcho = first.Echo; kept = first.Echo == firstEcho; local mine = this.Echo; mine(2); "
        "firstEcho(1); h = first.Health; first.Health = 5; first.Echo = 4; refused = first.Echo == firstEcho; "
        "first.NoSuchField = 1; v = first.NoSuchField; raw = rawget(first, 'Echo')",
        b);
    ASSERT_EQ(a->echoed.size(), 1u);
    EXPECT_EQ(a->echoed[0].ToInt(), 1);
    ASSERT_EQ(b->echoed.size(), 1u);
    EXPECT_EQ(b->echoed[0].ToInt(), 2);
    EXPECT_EQ(Number("h"), 3.0f);
    EXPECT_EQ(a->Health, 5.0f);
    EXPECT_EQ(a->healthCalls, 1);
    EXPECT_TRUE(Eval("kept").ToBool());
    EXPECT_TRUE(Eval("refused").ToBool());
    EXPECT_TRUE(Nil("v"));
    EXPECT_TRUE(Nil("raw"));
}

TEST_F(BindingTest, UnknownNamesReadNilAndStoreNothing)
{
    Creature* c = MakeCreature();
    Run("this.NoSuchField = 1; v = this.NoSuchField; raw = rawget(this, 'NoSuchField'); this.SetHealth = 4", c);
    EXPECT_TRUE(Nil("v"));
    EXPECT_TRUE(Nil("raw"));
    EXPECT_EQ(c->echoed.size(), 0u);
    EXPECT_EQ(Logged("ERROR"), 0);
}

TEST_F(BindingTest, BareNamesReachTheContextThenTheKernelThenPlainGlobals)
{
    Creature* c = MakeCreature();
    c->Armor = 5;
    Run("seen = Armor; Armor = Armor + 2; seed = RandSeed", c);
    EXPECT_EQ(Number("seen"), 5.0f);
    EXPECT_EQ(c->Armor, 7);
    EXPECT_EQ(Number("seed"), float(kernel->RandSeed));
    Run("RandSeed = 99");
    EXPECT_EQ(kernel->RandSeed, 99);
    // Without a context the assignment makes a plain global, which then hides the attribute.
    Run("Armor = 2");
    Run("Armor = Armor + 1", c);
    EXPECT_EQ(c->Armor, 7);
    EXPECT_EQ(Number("Armor"), 3.0f);
    // Context methods called by their bare name.
    Run("SetHealth(6)", c);
    EXPECT_EQ(c->Health, 6.0f);
}

TEST_F(BindingTest, AVectorViewWritesTheStorageWithoutTheCallback)
{
    Creature* c = MakeCreature();
    Run("local p = this.Pos; p.x = 5; p.z = p.x + 1", c);
    EXPECT_EQ(c->Pos.x, 5.0f);
    EXPECT_EQ(c->Pos.z, 6.0f);
    EXPECT_EQ(c->posCalls, 0);
    Run("this.Pos = Vector3(1, 2, 3)", c);
    EXPECT_EQ(c->posCalls, 1);
    EXPECT_EQ(c->Pos.y, 2.0f);
}

// The list form of a view's write takes the numbers after the key as the components from the first
// on: fewer leave the rest, more stop at the view's size, and a non-finite one writes nothing.
TEST_F(BindingTest, AVectorViewsListWriteTakesItsNumbersInOrder)
{
    Creature* c = MakeCreature();
    c->Rot.x = 0.25f;  // the float right after Pos
    const struct {
        const char* script;
        Vector3 pos;
        Quaternion rot;
    } cases[] = {
        {"_setVector(this.Pos, nil, 7, 8, 9, 10)", {7, 8, 9}, {0.25f, 0, 0, 1}},
        {"_setVector(this.Pos, nil, 1)", {1, 8, 9}, {0.25f, 0, 0, 1}},
        {"_setVector(this.Pos, nil, 2, 0/0, 3)", {1, 8, 9}, {0.25f, 0, 0, 1}},
        {"_setVector(this.Rot, nil, 0.5, 0.5, 0.5, 0.5, 4)", {1, 8, 9}, {0.5f, 0.5f, 0.5f, 0.5f}},
    };
    for (const auto& w : cases) {
        Run(w.script, c);
        EXPECT_EQ(c->Pos.x, w.pos.x) << w.script;
        EXPECT_EQ(c->Pos.y, w.pos.y) << w.script;
        EXPECT_EQ(c->Pos.z, w.pos.z) << w.script;
        EXPECT_EQ(c->Rot.x, w.rot.x) << w.script;
        EXPECT_EQ(c->Rot.y, w.rot.y) << w.script;
        EXPECT_EQ(c->Rot.z, w.rot.z) << w.script;
        EXPECT_EQ(c->Rot.w, w.rot.w) << w.script;
    }
    EXPECT_EQ(c->posCalls, 0);
}

TEST_F(BindingTest, QuaternionViewsAnswerAnglesAndAxes)
{
    Creature* c = MakeCreature();
    Quaternion::FromEuler(90.0f, 0.0f, 0.0f, c->Rot);
    Run("yaw = this.Rot.yaw; fw = this.Rot.fw; hint = this.Rot.__type_hint", c);
    EXPECT_NEAR(Number("yaw"), 90.0f, 1e-3f);
    EXPECT_NEAR(Number("fw.x"), 1.0f, 1e-5f);
    EXPECT_NEAR(Number("fw.z"), 0.0f, 1e-5f);
    EXPECT_EQ(Number("hint"), 9.0f);
    Run("this.Rot.yaw = 0", c);
    EXPECT_NEAR(c->Rot.w, 1.0f, 1e-5f);
}

TEST_F(BindingTest, TheAxesOfARotationAreTheEnginesRotatedUnitAxes)
{
    // fw, up and rt of a rotation are the z, y and x unit axes turned by the engine's own rotation
    // matrix. Turning a quarter about x takes the forward axis straight down.
    Quaternion turned;
    Quaternion::FromEuler(30.0f, 20.0f, 10.0f, turned);
    Quaternion steep;
    Quaternion::FromEuler(-120.0f, 65.0f, -40.0f, steep);
    Quaternion uneven{0.1f, 0.7f, -0.3f, 0.6f};
    Quaternion::Normalize(uneven);
    const Quaternion rotations[] = {Quaternion::Identity, {0.70710678f, 0.0f, 0.0f, 0.70710678f},
                                    {0.0f, 0.0f, 0.70710678f, 0.70710678f}, turned, steep, uneven};
    const struct {
        const char* key;
        Vector3 unit;
    } axes[] = {{"fw", {0.0f, 0.0f, 1.0f}}, {"up", {0.0f, 1.0f, 0.0f}}, {"rt", {1.0f, 0.0f, 0.0f}}};
    Creature* c = MakeCreature();
    for (const Quaternion& rotation : rotations) {
        c->Rot = rotation;
        Matrix4 matrix;
        Quaternion::ToMatrix(rotation, matrix);
        for (const auto& axis : axes) {
            const std::string key = axis.key;
            Run("a = this.Rot." + key, c);
            Vector3 expected;
            Matrix4::TransformPoint(matrix, axis.unit, expected);
            const std::string what = key + " of (" + std::to_string(rotation.x) + ", " + std::to_string(rotation.y) +
                                     ", " + std::to_string(rotation.z) + ", " + std::to_string(rotation.w) + ")";
            EXPECT_NEAR(Number("a.x"), expected.x, 1e-5f) << what;
            EXPECT_NEAR(Number("a.y"), expected.y, 1e-5f) << what;
            EXPECT_NEAR(Number("a.z"), expected.z, 1e-5f) << what;
        }
    }
    // The example: forward of a quarter turn about x.
    c->Rot = {0.70710678f, 0.0f, 0.0f, 0.70710678f};
    Run("fw = this.Rot.fw", c);
    EXPECT_NEAR(Number("fw.x"), 0.0f, 1e-5f);
    EXPECT_NEAR(Number("fw.y"), -1.0f, 1e-5f);
    EXPECT_NEAR(Number("fw.z"), 0.0f, 1e-5f);
}

TEST_F(BindingTest, AStructChangedInAScriptIsTheObjectsStruct)
{
    Creature* c = MakeCreature();
    Run("local d = this.Data; d.hp = 7; d.name = 'bob'; s = StructFromTable({a = 1, inner = {b = 2}})", c);
    ASSERT_NE(c->Data.Get("hp"), nullptr);
    EXPECT_EQ(c->Data.Get("hp")->ToFloat(), 7.0f);
    EXPECT_EQ(c->Data.Get("name")->ToStdString(), "bob");
    EXPECT_EQ(Number("s.a"), 1.0f);
    EXPECT_EQ(Number("s.inner.b"), 2.0f);
}

TEST_F(BindingTest, ArrayAttributesAreIndexedFromZeroAndOnlyWithinTheirCount)
{
    // A reflected array, and a dynamic one whose object answers every index (one more than the
    // index), so that only the binding keeps a script to 0 .. count - 1 there: the index equal to
    // the count reads nil and writes nothing, as -1 and 1.5 do.
    Creature* c = MakeCreature();
    c->Slots[0] = 11;
    c->Slots[3] = 14;
    auto* marked = GetPlugin<MarkedCreature>();
    ASSERT_NE(marked, nullptr);
    const struct {
        PluginNode* object;
        const char* name;
        int count;
        float first, last;
    } arrays[] = {{c, "Slots", 4, 11.0f, 14.0f}, {marked, "Marks", 3, 1.0f, 3.0f}};
    for (const auto& a : arrays) {
        Run(std::string("local arr = this.") + a.name + "; local n = " + std::to_string(a.count) +
                "; size = arr.size(); first = arr[0]; last = arr[n - 1]; out = arr[n]; neg = arr[-1]; "
                "arr[n] = 9; arr[-1] = 9; arr[1.5] = 9; arr[1] = 12",
            a.object);
        EXPECT_EQ(Number("size"), float(a.count)) << a.name;
        EXPECT_EQ(Number("first"), a.first) << a.name;
        EXPECT_EQ(Number("last"), a.last) << a.name;
        EXPECT_TRUE(Nil("out")) << a.name;
        EXPECT_TRUE(Nil("neg")) << a.name;
    }
    EXPECT_EQ(c->Slots[1], 12);
    EXPECT_EQ(c->AfterSlots, 0);
    EXPECT_EQ(marked->written, std::vector<int>{1});
    marked->Delete();
}

TEST_F(BindingTest, FieldsAScriptChangesAreNeverTrusted)
{
    Creature* c = MakeCreature();
    Creature* other = MakeCreature();
    c->Health = 1;
    c->Rot.x = 0.25f;  // the float right after Pos: a view read past its three components shows it
    Run("this.__ptr = nil; this.__type_id = 0; h = this.Health; "
        "local p = this.Pos; p.__size = 64; p.__ptr = nil; p.__type_hint = 9; p.w = 9; p.y = 2; copy = Vector4(p); "
        "local s = this.Slots; s.__varId = 0; s.__udata = nil; bad = s[0]",
        c);
    EXPECT_EQ(Number("h"), 1.0f);
    EXPECT_EQ(c->Pos.y, 2.0f);
    EXPECT_EQ(c->Rot.x, 0.25f);  // "w" of a three-component view writes nothing
    EXPECT_EQ(Number("copy.w"), 0.0f);
    EXPECT_TRUE(Nil("bad"));
    // Handing the wrong kind of userdata to a C function does nothing.
    Run("_getStruct(this.__udata, 'x'); _gc(newproxy(true)); local q = this.Pos; "
        "q.__udata = newproxy(true); q.x = 3",
        other);
    EXPECT_EQ(other->Pos.x, 0.0f);
}

TEST_F(BindingTest, DroppingAHandleTwiceReleasesItsReferenceOnce)
{
    Creature* c = MakeCreature();
    const int32_t before = c->GetRefCount();
    Run("_gc(this.__udata); _gc(this.__udata)", c);
    Run("collectgarbage('collect')");
    EXPECT_EQ(c->GetRefCount(), before);
}

TEST_F(BindingTest, AKeptCallFunctionCallsNothingOnceItsHandleIsDropped)
{
    Creature* c = MakeCreature();
    Run("local t = this; local echo = t.Echo; _gc(t.__udata); r = echo(1); again = t.Echo(2)", c);
    EXPECT_TRUE(Nil("r"));
    EXPECT_TRUE(Nil("again"));
    EXPECT_TRUE(c->echoed.empty());
}

TEST_F(BindingTest, ACallWithTooManyArgumentsIsRefused)
{
    Creature* c = MakeCreature();
    Run("local t = {} for i = 1, 130 do t[i] = i end r = this.Echo(unpack(t)); ok = this.Echo(1)", c);
    EXPECT_TRUE(Nil("r"));
    EXPECT_EQ(Logged("Echo called with 130 arguments"), 1);
    ASSERT_EQ(c->echoed.size(), 1u);
}

TEST_F(BindingTest, LibraryFunctionsReadThroughTheFileSystem)
{
    // Without a file system: dofile and loadfile of any name give nothing.
    Run("a = dofile('missing.lua'); b = loadfile('missing.lua')");
    EXPECT_TRUE(Nil("a"));
    EXPECT_TRUE(Nil("b"));
}

TEST_F(BindingTest, ANonFiniteVectorOrQuaternionIsRefusedNamingTheObjectAndTheMemberAndNothingChanges)
{
    Creature* c = MakeCreature();
    c->SetName("nanpos");
    const struct {
        const char* script;
        const char* named;
    } cases[] = {
        {"this.Pos = Vector3(0/0, 0, 0)", "nanpos.Pos"},
        {"this.Pos = Vector3(0, 0, -1/0)", "nanpos.Pos"},
        {"this.Pos = Vector3(1e39, 0, 0)", "nanpos.Pos"},  // past a float's range
        {"this.Pos.y = 0/0", "nanpos.Pos"},
        {"local p = this.Pos; p.z = 1/0", "nanpos.Pos"},
        {"this.Rot = Quaternion(0, 0, 0, 0/0)", "nanpos.Rot"},
        {"this.Rot.yaw = 0/0", "nanpos.Rot"},
        {"this.Echo(1, Vector3(0, 0/0, 0))", "nanpos.Echo"},
        {"this.Data.at = Vector3(0/0, 0, 0)", "struct.at"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.script);
        c->Pos = Vector3{1, 2, 3};
        c->Rot = Quaternion{0, 0, 0, 1};
        c->posCalls = 0;
        c->echoed.clear();
        ExpectRefusedOnce(each.script, each.named, c);
        EXPECT_EQ(c->Pos.x, 1.0f);
        EXPECT_EQ(c->Pos.y, 2.0f);
        EXPECT_EQ(c->Pos.z, 3.0f);
        EXPECT_EQ(c->Rot.w, 1.0f);
        EXPECT_EQ(c->posCalls, 0);
        EXPECT_TRUE(c->echoed.empty());
        EXPECT_TRUE(Nil("this.Data.at"));
        log.Clear();
    }
}

// Every number a script sets goes through the vectors' check: attributes, array elements, method
// arguments and struct fields, floats and ints, numbers and the text a float attribute reads.
TEST_F(BindingTest, ANonFiniteNumberIsRefusedWhereverAScriptSetsItWithTheVectorsError)
{
    Creature* c = MakeCreature();
    c->SetName("nanhealth");
    const struct {
        const char* script;
        const char* named;
    } cases[] = {
        {"this.Health = 0/0", "nanhealth.Health"},
        {"this.Health = -1/0", "nanhealth.Health"},
        {"this.Health = 1e39", "nanhealth.Health"},  // past a float's range
        {"this.Health = 'nan'", "nanhealth.Health"},
        {"this.Armor = 0/0", "nanhealth.Armor"},
        {"this.Slots[1] = 1/0", "nanhealth.Slots"},
        {"this.SetHealth(0/0)", "nanhealth.SetHealth"},
        {"this.Echo(1, -1/0)", "nanhealth.Echo"},
        {"this.Echo(0/0)", "nanhealth.Echo"},
        {"this.Echo(1, 2, 0/0)", "nanhealth.Echo"},
        {"this.Data.f = 0/0", "struct.f"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.script);
        c->Health = 4;
        c->Armor = 2;
        c->Slots[1] = 3;
        c->healthCalls = 0;
        c->echoed.clear();
        ExpectRefusedOnce(each.script, each.named, c);
        EXPECT_EQ(c->Health, 4.0f);
        EXPECT_EQ(c->Armor, 2);
        EXPECT_EQ(c->Slots[1], 3);
        EXPECT_EQ(c->healthCalls, 0);
        EXPECT_TRUE(c->echoed.empty());
        EXPECT_TRUE(Nil("this.Data.f"));
        log.Clear();
    }
    // The edges that stay: the largest float, and text that reads as a finite number.
    Run("this.Health = 3.4028234e38; this.Echo(1, 'word')", c);
    EXPECT_EQ(c->Health, 3.4028234e38f);
    EXPECT_EQ(c->echoed.size(), 2u);
    Run("this.Health = '2.5'", c);
    EXPECT_EQ(c->Health, 2.5f);
    EXPECT_EQ(Logged("ERROR"), 0);
}
