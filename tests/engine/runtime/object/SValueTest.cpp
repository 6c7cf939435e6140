/*
 * Checks how a tagged value converts between its types and how it owns what it holds. Most
 * conversion tests are tables: a row pairs a value with its expected result, a loop runs the rows,
 * and the value's type and text label a failure. The ownership tests follow strings, which are
 * copied, and struct tables, which are shared by counted handles, through copying, assignment,
 * reset and release. Raw float reads of the payload show that words a new type does not use are
 * zeroed. The last tests cover the table handle by itself: its text form, its share count and the
 * order in which it fills arrays.
 */
#include "engine/runtime/object/SValue.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Tessaly;

namespace {

// A pointer with bits above the low 32 set; only stored and compared, never dereferenced.
Scriptable* FakeObject()
{
    // Each call gives the same address, so a test can store one result and compare it with another
    // call. Code that asks an object for its name must not be given this pointer.
    return reinterpret_cast<Scriptable*>(std::uintptr_t(0x123456789abcdef0ull));
}

// One conversion case: a value and what it converts to.
template <typename T>
struct Conversion {
    SValue value;
    T expected;
};

// The table must stay declared before the value, because members are initialized in declaration
// order and the value takes its share from the table. A fresh StructValue therefore accounts for
// two shares of one table.
struct StructValue {
    StructTable table;
    SValue value{table};
};

// Type name and text of a value for failure messages; object names are not looked up.
std::string Label(const SValue& value)
{
    // An int of -7 gives "int -7"; an object gives just "object".
    std::string label = ValueTypeName(value.Type());
    if (value.Type() != TYPE_OBJECT) {
        label += ' ';
        label += value.ToStdString();
    }
    return label;
}

// The expected list sets how many floats are read, so the pointer must have at least that many
// behind it. Comparison is exact, which is why the cases use numbers a float holds without
// rounding.
void ExpectComponents(const float* actual, std::vector<float> expected, const std::string& label)
{
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(actual[i], expected[i]) << label << " component " << i;
}

} // namespace

TEST(SValue, TypeNamesInCodeOrder)
{
    // The position in this list is the type code, so inserting or reordering a type code breaks
    // the loop below until the list follows.
    const char* names[] = {"void", "int", "bool", "float", "string", "enum", "object",
                           "vector2", "vector3", "vector4", "quaternion", "color", "struct"};
    for (uint32_t code = 0; code < uint32_t(kValueTypeCount); ++code)
        EXPECT_STREQ(ValueTypeName(code), names[code]);
    // Codes without a name give an empty text and not a null pointer, so callers may print the
    // result unchecked.
    EXPECT_STREQ(ValueTypeName(TYPE_GROUP), "");
    EXPECT_STREQ(ValueTypeName(0xffffffffu), "");
}

TEST(SValue, ToIntRoundsHalvesToEvenAndReadsTexts)
{
    StructValue s;
    // A half goes to the even neighbour: 2.5 lies between 2 and 3 and gives 2, 3.5 gives 4. NaN
    // and 3e9, which is above 2147483647, both give INT32_MIN. An enum keeps its 32 bits, so
    // 4294967295 reads as -1. Texts give their leading integer after blanks, or 0 when there is
    // none.
    const Conversion<int32_t> cases[] = {
        {SValue(2.5f), 2},
        {SValue(3.5f), 4},
        {SValue(-2.5f), -2},
        {SValue(1.5f), 2},
        {SValue(-0.4f), 0},
        {SValue(2.6f), 3},
        {SValue(std::nanf("")), INT32_MIN},
        {SValue(3e9f), INT32_MIN},
        {SValue(int32_t(-7)), -7},
        {SValue::Enum(4294967295u), -1},
        {SValue(true), 1},
        {SValue(false), 0},
        {SValue("42abc"), 42},
        {SValue(" -8"), -8},
        {SValue("abc"), 0},
        {SValue(), 0},
        {SValue(FakeObject()), 0},
        {SValue(Vector3{1, 2, 3}), 0},
        {SValue::Color(1, 1, 1, 1), 0},
        {s.value, 0},
    };
    for (const Conversion<int32_t>& c : cases)
        EXPECT_EQ(c.value.ToInt(), c.expected) << Label(c.value);
}

TEST(SValue, ToBoolOfEachType)
{
    // A text is true when it is exactly "true" or starts with a nonzero integer, so "TRUE" and
    // "yes" are false. The float 0.1 is true although ToInt would round it to 0, so the float must
    // be compared with zero before any rounding.
    const Conversion<bool> cases[] = {
        {SValue("true"), true},  {SValue("false"), false}, {SValue("1"), true},
        {SValue("0"), false},    {SValue("yes"), false},   {SValue("TRUE"), false},
        {SValue("12x"), true},   {SValue(int32_t(0)), false}, {SValue(int32_t(-3)), true},
        {SValue::Enum(0), false}, {SValue::Enum(5), true}, {SValue(0.0f), false},
        {SValue(0.1f), true},    {SValue(true), true},     {SValue(false), false},
        {SValue(), false},       {SValue(FakeObject()), false}, {SValue(Vector2{1, 1}), false},
    };
    for (const Conversion<bool>& c : cases)
        EXPECT_EQ(c.value.ToBool(), c.expected) << Label(c.value);
}

TEST(SValue, ToFloatOfEachType)
{
    // A float has 24 bits of precision, so the enum 4294967295 lands on the nearest float,
    // 4294967296. Texts are read up to the first character that does not fit: "2.5x" gives 2.5,
    // while "x2.5" has no leading number and gives 0.
    const Conversion<float> cases[] = {
        {SValue::Enum(4294967295u), 4294967296.0f}, // unsigned, not -1
        {SValue(int32_t(-3)), -3.0f},
        {SValue(true), 1.0f},
        {SValue(false), 0.0f},
        {SValue(0.25f), 0.25f},
        {SValue("2.5x"), 2.5f},
        {SValue("x2.5"), 0.0f},
        {SValue(), 0.0f},
        {SValue(Vector4{1, 2, 3, 4}), 0.0f},
        {SValue::Color(1, 1, 1, 1), 0.0f},
    };
    for (const Conversion<float>& c : cases)
        EXPECT_EQ(c.value.ToFloat(), c.expected) << Label(c.value);
}

TEST(SValue, ToEnumMatchesNamesThenFallsBackToInt)
{
    // ToEnum receives no length, so the null entry ends the list. A matching name gives its
    // position.
    const char* const names[] = {"red", "green", "blue", nullptr};
    const char* const noNames[] = {nullptr};
    EXPECT_EQ(SValue("blue").ToEnum(names), 2);
    EXPECT_EQ(SValue("red").ToEnum(names), 0);
    EXPECT_EQ(SValue("2").ToEnum(names), 2);
    EXPECT_EQ(SValue("Blue").ToEnum(names), 0); // exact match only, then atoi
    // The number read from the text is not limited to the list: 7 is returned although the last
    // name has index 2.
    EXPECT_EQ(SValue("7purple").ToEnum(names), 7);
    // A list with no names and no list at all both leave only the integer reading, which is 0 for
    // "blue".
    EXPECT_EQ(SValue("blue").ToEnum(noNames), 0);
    EXPECT_EQ(SValue("blue").ToEnum(nullptr), 0);
    EXPECT_EQ(SValue(int32_t(1)).ToEnum(names), 1);
    // Values that are not texts go by their integer form, so 2.5 rounds to the even 2.
    EXPECT_EQ(SValue(2.5f).ToEnum(names), 2);
}

TEST(SValue, VectorConversions)
{
    struct Case {
        SValue value;
        // v4 is the expected result for both ToVector4 and ToQuaternion.
        std::vector<float> v2, v3, v4;
    };
    StructValue s;
    // The entry makes the struct non-empty, so the zeros expected below show that its contents are
    // not taken as components.
    s.table.Set("x", SValue(int32_t(1)));
    // A single number fills every component. A vector of another size is cut or padded with zeros,
    // the quaternion's last component included: (1,2) becomes (1,2,0,0). A text that stops parsing
    // keeps what was read so far, so "(1 ,2,3,4)" gives 1 and then zeros.
    const Case cases[] = {
        {SValue(int32_t(5)), {5, 5}, {5, 5, 5}, {5, 5, 5, 5}},
        {SValue::Enum(4294967295u), {4294967296.0f, 4294967296.0f}, {4294967296.0f, 4294967296.0f, 4294967296.0f},
         {4294967296.0f, 4294967296.0f, 4294967296.0f, 4294967296.0f}},
        {SValue(true), {1, 1}, {1, 1, 1}, {1, 1, 1, 1}},
        {SValue(-0.5f), {-0.5f, -0.5f}, {-0.5f, -0.5f, -0.5f}, {-0.5f, -0.5f, -0.5f, -0.5f}},
        {SValue(Vector2{1, 2}), {1, 2}, {1, 2, 0}, {1, 2, 0, 0}},
        {SValue(Vector3{1, 2, 3}), {1, 2}, {1, 2, 3}, {1, 2, 3, 0}},
        {SValue(Vector4{1, 2, 3, 4}), {1, 2}, {1, 2, 3}, {1, 2, 3, 4}},
        {SValue(Quaternion{0.5f, 0, 0, 1}), {0.5f, 0}, {0.5f, 0, 0}, {0.5f, 0, 0, 1}},
        // Texts: each pattern skips blanks after a comma, a blank before a comma stops the parse.
        {SValue("(1,2,3,4)"), {1, 2}, {1, 2, 3}, {1, 2, 3, 4}},
        {SValue("(1, 2, 3, 4)"), {1, 2}, {1, 2, 3}, {1, 2, 3, 4}},
        {SValue("(1 ,2,3,4)"), {1, 0}, {1, 0, 0}, {1, 0, 0, 0}},
        {SValue("(1,2"), {1, 2}, {1, 2, 0}, {1, 2, 0, 0}},
        {SValue("abc"), {0, 0}, {0, 0, 0}, {0, 0, 0, 0}},
        {SValue(""), {0, 0}, {0, 0, 0}, {0, 0, 0, 0}},
        // Types without components give zeros.
        {SValue(), {0, 0}, {0, 0, 0}, {0, 0, 0, 0}},
        {SValue(FakeObject()), {0, 0}, {0, 0, 0}, {0, 0, 0, 0}},
        {SValue::Color(1, 2, 3, 4), {0, 0}, {0, 0, 0}, {0, 0, 0, 0}},
        {s.value, {0, 0}, {0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::string label = Label(c.value);
        Vector2 v2 = c.value.ToVector2();
        Vector3 v3 = c.value.ToVector3();
        Vector4 v4 = c.value.ToVector4();
        Quaternion q = c.value.ToQuaternion();
        ExpectComponents(&v2.x, c.v2, label + " ToVector2");
        ExpectComponents(&v3.x, c.v3, label + " ToVector3");
        ExpectComponents(&v4.x, c.v4, label + " ToVector4");
        ExpectComponents(&q.x, c.v4, label + " ToQuaternion");
    }
}

TEST(SValue, TextForms)
{
    StructValue empty;
    // A lone float is written with four significant digits, so 3.14159 becomes "3.142". Vector
    // components keep six, so 100000 stays plain and 1234567 becomes "1.23457e+06". A null object,
    // a color, a void and an empty table all write nothing.
    const Conversion<const char*> cases[] = {
        {SValue(int32_t(-12)), "-12"},
        {SValue::Enum(4294967295u), "4294967295"},
        {SValue(true), "true"},
        {SValue(false), "false"},
        {SValue(0.5f), "0.5"},
        {SValue(3.14159f), "3.142"},
        {SValue("some text"), "some text"},
        {SValue(Vector2{0.25f, -1}), "(0.25,-1)"},
        {SValue(Vector3{0.5f, 1, 100000}), "(0.5,1,100000)"},
        {SValue(Vector3{1234567, 0, 0}), "(1.23457e+06,0,0)"},
        {SValue(Vector4{1, 2, 3, 4}), "(1,2,3,4)"},
        {SValue(Quaternion{0, 0, 0, 1}), "(0,0,0,1)"},
        {SValue(static_cast<Scriptable*>(nullptr)), ""},
        {SValue::Color(1, 0.5f, 0.25f, 1), ""},
        {SValue(), ""},
        {empty.value, ""},
    };
    for (const Conversion<const char*>& c : cases) {
        EXPECT_EQ(c.value.ToStdString(), c.expected) << ValueTypeName(c.value.Type());
        // Both text functions must agree, so each row is checked through the std::string form and
        // the engine string form.
        EXPECT_STREQ(c.value.ToString().c_str(), c.expected) << ValueTypeName(c.value.Type());
    }
}

TEST(SValue, FloatTextKeepsFourSignificantDigits)
{
    // Any text atof reads back is acceptable; it must carry 4 significant digits.
    const float values[] = {1234567.0f, 1.5e10f, -0.000123456f, 98.7654f, 0.0f, -3.0f};
    // Each number is the input rounded to four significant digits: 1234567 becomes 1235000 and
    // 98.7654 becomes 98.77.
    const double expected[] = {1235000.0, 1.5e10, -0.0001235, 98.77, 0.0, -3.0};
    for (size_t i = 0; i < std::size(values); ++i) {
        std::string text = SValue(values[i]).ToStdString();
        // The tolerance scales with the expected number, so for 0.0 it is zero and the text must
        // read back as exactly 0.
        EXPECT_NEAR(std::atof(text.c_str()), expected[i], std::fabs(expected[i]) * 1e-9) << text;
        EXPECT_EQ(text.find(' '), std::string::npos) << text;
    }
}

TEST(SValue, AbsentStringIsCreatedEmptyWhenNeeded)
{
    SValue value("abc");
    // Clear drops the text but keeps the type, and returns that type's code. The value is then a
    // string without a string object, which the reads below must treat as empty text.
    EXPECT_EQ(value.Clear(), uint32_t(TYPE_STRING));
    EXPECT_EQ(value.Type(), uint32_t(TYPE_STRING));
    EXPECT_EQ(value.ToStdString(), "");
    EXPECT_EQ(value.ToInt(), 0);

    SValue copy(value); // an absent source string copies as empty
    EXPECT_STREQ(copy.GetString().c_str(), "");

    // Asking for a reference forces the missing string into being. The reference is to the value's
    // own string, so the assignment through it shows up in the value.
    EngineString& created = value.GetString();
    EXPECT_STREQ(created.c_str(), "");
    EXPECT_EQ(created.Capacity(), 32);
    created = "filled";
    EXPECT_EQ(value.ToStdString(), "filled");
}

TEST(SValue, SetStringAndGetAccessorsRetypeTheValue)
{
    // All four words start nonzero, so leftovers of the vector would show in the last two words
    // once the value holds a string.
    SValue value(Vector4{1, 2, 3, 4});
    value.SetString(EngineString("hello"));
    EXPECT_EQ(value.Type(), uint32_t(TYPE_STRING));
    ExpectComponents(value.Floats() + 2, {0, 0}, "string payload");
    // Source and destination are the same string here, so the text must not be dropped before it
    // is read.
    value.SetString(value.GetString()); // its own text
    EXPECT_EQ(value.ToStdString(), "hello");

    // GetStruct on a string value discards the text and gives the value an empty table to write
    // into.
    value.GetStruct().Set("k", SValue(int32_t(3)));
    EXPECT_EQ(value.Type(), uint32_t(TYPE_STRUCT));
    EXPECT_EQ(value.ToStdString(), "k = { 3 }; ");

    SValue number(int32_t(9));
    // GetString does the same to an int: the 9 is lost, and the value becomes a string that can be
    // assigned through the reference.
    number.GetString() = "text";
    EXPECT_EQ(number.Type(), uint32_t(TYPE_STRING));
    EXPECT_EQ(number.ToStdString(), "text");
}

TEST(SValue, GetObjectOnlyForObjectValues)
{
    SValue object(FakeObject());
    EXPECT_EQ(object.GetObject(), FakeObject());
    EXPECT_EQ(SValue(int32_t(1)).GetObject(), nullptr);
    EXPECT_EQ(SValue("x").GetObject(), nullptr);

    SValue copy;
    copy = object; // the whole 64-bit pointer is kept
    EXPECT_EQ(copy.GetObject(), FakeObject());
    copy = SValue(int32_t(4));
    EXPECT_EQ(copy.GetObject(), nullptr);
    // An int needs only the first word. On a little-endian machine the second word held
    // 0x12345678, the upper half of the pointer, and would stay behind if the assignment wrote
    // just the int.
    ExpectComponents(copy.Floats() + 1, {0, 0, 0}, "int after object");
}

TEST(SValue, AssignmentAcrossTypesClearsUnusedWords)
{
    // The loops assign every type in this list over every other and over itself, 12 times 12
    // pairs. Structs are left to the tests that follow their share counts.
    const SValue sources[] = {
        SValue(), SValue(int32_t(-5)), SValue(true), SValue(2.0f), SValue("text"),
        SValue::Enum(3), SValue(FakeObject()), SValue(Vector2{1, 2}), SValue(Vector3{1, 2, 3}),
        SValue(Vector4{1, 2, 3, 4}), SValue(Quaternion{1, 2, 3, 4}), SValue::Color(1, 2, 3, 4),
    };
    for (const SValue& before : sources) {
        for (const SValue& source : sources) {
            SValue target(before);
            target = source;
            std::string label = std::string(ValueTypeName(before.Type())) + " = " + ValueTypeName(source.Type());
            EXPECT_EQ(target.Type(), source.Type()) << label;
            EXPECT_EQ(target.GetObject(), source.GetObject()) << label;
            // Text is skipped for objects because writing it would look up a name through the
            // pointer.
            if (source.Type() != TYPE_OBJECT) {
                EXPECT_EQ(target.ToStdString(), source.ToStdString()) << label;
            }
            // These types use at most one word, so the other three must be zero whatever the
            // target held before.
            if (source.Type() == TYPE_INT || source.Type() == TYPE_FLOAT || source.Type() == TYPE_BOOL ||
                source.Type() == TYPE_ENUM || source.Type() == TYPE_VOID)
                ExpectComponents(target.Floats() + 1, {0, 0, 0}, label);
            // A target that held (1,2,3,4) must not keep the 3 and 4 behind the two new
            // components.
            if (source.Type() == TYPE_VECTOR2)
                ExpectComponents(target.Floats(), {1, 2, 0, 0}, label);
            if (source.Type() == TYPE_VECTOR3)
                ExpectComponents(target.Floats(), {1, 2, 3, 0}, label);
        }
    }
}

TEST(SValue, StringCopiesAreIndependent)
{
    SValue a("first");
    // Copy construction and assignment from another type are separate paths, and each must give
    // the new value its own string. Writing through b and c would otherwise change a.
    SValue b(a);
    SValue c(int32_t(1));
    c = a;
    b.GetString() = "second";
    c.GetString() = "third";
    EXPECT_EQ(a.ToStdString(), "first");
    EXPECT_EQ(b.ToStdString(), "second");
    EXPECT_EQ(c.ToStdString(), "third");
    c = b; // same type: text copied into the existing string
    EXPECT_EQ(c.ToStdString(), "second");
}

TEST(SValue, ResetReleasesAndMakesVoid)
{
    StructValue s;
    SValue texts[] = {SValue("owned"), s.value, SValue(Vector4{1, 2, 3, 4})};
    // The three shares belong to the table handle, the value beside it and the copy in the array.
    // Resetting the array gives up just the last one.
    EXPECT_EQ(s.table.ShareCount(), 3);
    for (SValue& value : texts) {
        value.Reset();
        EXPECT_TRUE(value.IsVoid());
        ExpectComponents(value.Floats(), {0, 0, 0, 0}, "after Reset");
    }
    EXPECT_EQ(s.table.ShareCount(), 2);
}

TEST(SValue, AssignmentThroughStringStructAndIntReleasesOwnership)
{
    StructTable table;
    table.Set("a", SValue(int32_t(1)));
    SValue value("text");
    // The temporary value also takes a share but is gone at the end of the statement, which leaves
    // the handle and the value.
    value = SValue(table);
    EXPECT_EQ(table.ShareCount(), 2);
    EXPECT_EQ(value.ToStdString(), "a = { 1 }; ");
    value = SValue("back to text"); // a string over a struct releases the table share
    EXPECT_EQ(table.ShareCount(), 1);
    // The share is taken again so that an int, which owns nothing, can be seen to release it as
    // the string did.
    value = SValue(table);
    value = SValue(int32_t(7));
    EXPECT_EQ(table.ShareCount(), 1);
    EXPECT_EQ(value.ToInt(), 7);
    // Leak checking at exit covers the released strings and handles.
}

TEST(SValue, AssignFromEntryOfOwnTable)
{
    // Braces keep this from being parsed as a function declaration. The temporary handle dies at
    // once, so the value is the table's only owner.
    SValue value{StructTable()};
    {
        // The scope ends the local handle, so the nested table lives only through the entry
        // "child".
        StructTable inner;
        inner.Set("leaf", SValue("kept"));
        value.GetStruct().Set("child", SValue(inner));
        value.GetStruct().Set("text", SValue("entry"));
    }
    // The value holds the only share of its table, which owns the source.
    value = *value.GetStruct().Get("child");
    // The assignment must take its share of the child before letting go of the old table. Freeing
    // that table destroys the entry being read, and with it the child's last share.
    EXPECT_EQ(value.ToStdString(), "leaf = { kept }; ");
    // The same hazard with a string: the text must be copied out before the table that holds it is
    // freed.
    SValue text{StructTable()};
    text.GetStruct().Set("t", SValue("entry"));
    text = *text.GetStruct().Get("t");
    EXPECT_EQ(text.ToStdString(), "entry");
}

TEST(StructTable, SetGetHasAndVoidRemoves)
{
    StructTable table;
    // A default handle already owns an empty table; a handle without one comes about through
    // Release.
    EXPECT_TRUE(table.HasTable());
    EXPECT_EQ(table.ShareCount(), 1);
    table.Set("a", SValue(int32_t(1)));
    table.Set("b", SValue(Vector3{1, 2, 3}));
    EXPECT_EQ(table.ToText(), "a = { 1 }; b = { (1,2,3) }; ");
    ASSERT_TRUE(table.Has("a"));
    EXPECT_EQ(table.Get("a")->ToInt(), 1);
    EXPECT_EQ(table.Get("missing"), nullptr);

    table.Set("a", SValue("one")); // replaces
    EXPECT_EQ(table.Get("a")->ToStdString(), "one");
    // The argument refers to the entry that Set overwrites, so its text must survive the
    // replacement.
    table.Set("a", *table.Get("a")); // from the entry being replaced
    EXPECT_EQ(table.Get("a")->ToStdString(), "one");

    table.Set("a", SValue());
    EXPECT_FALSE(table.Has("a"));
    EXPECT_EQ(table.ToText(), "b = { (1,2,3) }; ");
    // A void under a key that does not exist must not leave an entry behind.
    table.Set("never", SValue());
    EXPECT_FALSE(table.Has("never"));
}

TEST(StructTable, NestedTablesWriteInsideBraces)
{
    StructTable inner;
    inner.Set("x", SValue(int32_t(2)));
    inner.Set("name", SValue("in"));
    StructTable outer;
    outer.Set("z", SValue(true));
    outer.Set("inner", SValue(inner));
    // Keys come out sorted, not in the order they were set. Each entry ends in a blank, and the
    // closing brace adds its own, hence the two blanks after the last inner entry.
    EXPECT_EQ(outer.ToText(), "inner = { name = { in }; x = { 2 };  }; z = { true }; ");
    EXPECT_EQ(SValue(outer).ToStdString(), outer.ToText());
    EXPECT_STREQ(SValue(outer).ToString().c_str(), outer.ToText().c_str());
}

TEST(StructTable, TableInsideItselfIsWrittenOnce)
{
    StructTable table;
    table.Set("n", SValue(int32_t(1)));
    // The table now holds a share of itself, so dropping the handle alone would never bring its
    // count to zero.
    table.Set("self", SValue(table));
    // On meeting a table that is already being written, the writer leaves the text between the
    // braces empty, which ends the recursion.
    EXPECT_EQ(table.ToText(), "n = { 1 }; self = {  }; ");
    table.Set("self", SValue()); // break the cycle so the table can be freed
    EXPECT_EQ(table.ShareCount(), 1);
}

TEST(StructTable, ValuesFromOneTableShareIt)
{
    SValue first;
    {
        StructTable table;
        first = SValue(table);
        EXPECT_EQ(table.ShareCount(), 2);
    }
    SValue second(first);
    // SameTable asks whether both handles refer to one table, not whether the contents are equal.
    EXPECT_TRUE(first.GetStruct().SameTable(second.GetStruct()));
    EXPECT_EQ(first.GetStruct().ShareCount(), 2);

    // Copying a struct value shares the table, unlike a string, so an entry set through one value
    // is seen through the other.
    first.GetStruct().Set("k", SValue(4.0f));
    ASSERT_TRUE(second.GetStruct().Has("k"));
    EXPECT_EQ(second.GetStruct().Get("k")->ToFloat(), 4.0f);

    first.Reset(); // the other share keeps the table
    EXPECT_EQ(second.GetStruct().ShareCount(), 1);
    EXPECT_EQ(second.ToStdString(), "k = { 4 }; ");
}

TEST(StructTable, HandleCopyAssignmentAndRelease)
{
    StructTable a;
    a.Set("a", SValue(int32_t(1)));
    StructTable b;
    b.Set("b", SValue("b"));
    StructTable c(a);
    EXPECT_EQ(a.ShareCount(), 2);
    c = b; // c leaves a's table for b's
    EXPECT_EQ(a.ShareCount(), 1);
    EXPECT_EQ(b.ShareCount(), 2);
    // Self-assignment must leave the count at 2: one share for b, one for c.
    c = c;
    EXPECT_EQ(b.ShareCount(), 2);
    b = a; // b's old table survives through c
    EXPECT_EQ(c.ToText(), "b = { b }; ");
    EXPECT_EQ(a.ShareCount(), 2);

    c.Release();
    EXPECT_FALSE(c.HasTable());
    // A released handle counts no shares, writes no text and finds no keys, so callers need not
    // test it first.
    EXPECT_EQ(c.ShareCount(), 0);
    EXPECT_EQ(c.ToText(), "");
    EXPECT_EQ(c.Get("b"), nullptr);
    c.Release(); // an empty handle has nothing to release
    c.Set("x", SValue(int32_t(1))); // nor anything to store into
    EXPECT_FALSE(c.Has("x"));
}

TEST(StructTable, AddRefSharesStructValuesOnly)
{
    StructTable table;
    table.Set("k", SValue(int32_t(1)));
    SValue value(table);
    StructTable shared = StructTable::AddRef(value);
    EXPECT_TRUE(shared.SameTable(table));
    // The shares are those of the handle, the value and the handle returned by AddRef.
    EXPECT_EQ(table.ShareCount(), 3);

    // A value that is not a struct has no table to share, so AddRef returns a handle to a new,
    // empty one.
    StructTable fresh = StructTable::AddRef(SValue(int32_t(1)));
    EXPECT_TRUE(fresh.HasTable());
    EXPECT_FALSE(fresh.SameTable(table));
    EXPECT_EQ(fresh.ShareCount(), 1);
    EXPECT_EQ(fresh.ToText(), "");

    StructTable empty;
    empty.Release();
    SValue noTable(empty); // a struct value without a table
    EXPECT_EQ(noTable.Type(), uint32_t(TYPE_STRUCT));
    EXPECT_EQ(noTable.ToStdString(), "");
    StructTable made = StructTable::AddRef(noTable);
    EXPECT_TRUE(made.HasTable());
    // A count of 1 shows that the new table was not stored back into the const-like source; the
    // value gets its own table when GetStruct is called on it.
    EXPECT_EQ(made.ShareCount(), 1);
    EXPECT_TRUE(noTable.GetStruct().HasTable()); // created on demand
}

TEST(StructTable, ArraysFollowNumericThenTextOrder)
{
    StructTable table;
    const char* keys[] = {"10", "2", "1", "b", "a"};
    // Each value tells its key apart: "10" gives 10 * 100 + 49 = 1049, "2" gives 250, and "a",
    // which has no number, gives 97.
    for (const char* key : keys)
        table.Set(key, SValue(int32_t(std::atoi(key) * 100 + key[0])));
    table.Set("b", SValue("bee"));

    // The earlier element must be gone afterwards, since filling replaces the contents and does
    // not append.
    std::vector<int32_t> ints{99};
    table.ToIntArray(ints);
    EXPECT_EQ(ints, (std::vector<int32_t>{149, 250, 1049, 97, 0}));

    std::vector<EngineString> texts{EngineString("old")};
    table.ToStringArray(texts);
    std::vector<std::string> plain(texts.begin(), texts.end());
    EXPECT_EQ(plain, (std::vector<std::string>{"149", "250", "1049", "97", "bee"}));

    // This form hands out pointers to the table's own entries, not copies, as the comparison with
    // Get shows.
    std::vector<const SValue*> records;
    table.ToObjectArray(records);
    const char* order[] = {"1", "2", "10", "a", "b"};
    ASSERT_EQ(records.size(), std::size(order));
    for (size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(records[i], table.Get(order[i])) << order[i];
}

TEST(StructTable, ArrayKeysWithSignsBlanksAndTrailingText)
{
    StructTable table;
    // Each key is stored as its own value, so the output spells out the order. " 4" and "4b" both
    // read as 4, and the blank sorts before the digit. "!" sorts before the digits and "_" after
    // them, which puts them on opposite sides of the integers.
    const char* keys[] = {"x", "-3", " 4", "4b", "+5", "!", "_", "", "3"};
    for (const char* key : keys)
        table.Set(key, SValue(key));
    std::vector<EngineString> texts;
    table.ToStringArray(texts);
    std::vector<std::string> plain(texts.begin(), texts.end());
    // Keys without a leading integer that sort before digits come first, then the integers
    // (equal integers by their bytes), then the other texts.
    EXPECT_EQ(plain, (std::vector<std::string>{"", "!", "-3", "3", " 4", "4b", "+5", "_", "x"}));
}

TEST(StructTable, ArraysOfAnEmptyHandleLeaveOutputAlone)
{
    StructTable table;
    table.Release();
    std::vector<int32_t> ints{1, 2};
    std::vector<EngineString> texts{EngineString("kept")};
    std::vector<const SValue*> records{nullptr};
    table.ToIntArray(ints);
    table.ToStringArray(texts);
    table.ToObjectArray(records);
    EXPECT_EQ(ints, (std::vector<int32_t>{1, 2}));
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_STREQ(texts[0].c_str(), "kept");
    EXPECT_EQ(records.size(), 1u);

    // A table with no entries differs from a handle with no table: it clears the output.
    StructTable emptyTable;
    emptyTable.ToIntArray(ints);
    EXPECT_TRUE(ints.empty());
}
