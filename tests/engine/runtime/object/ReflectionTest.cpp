/*
 * Exercises reflection by name: starting a probe fills its class's tables of attributes and
 * methods, and the tests then read, write and call through Scriptable's static functions and
 * compare with the probe's own fields. The tables belong to the class, not the instance, so they
 * outlast each probe and are shared by the tests that run in one program. Further tests cover
 * signature parsing, type ids and a derived class that changes what it inherits. The last test
 * closes registration, after which declarations are ignored.
 */
#include "engine/runtime/object/TypeRegistry.h"
#include "engine/runtime/plugins/PluginNode.h"

#include "StartRegistered.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tessaly;

namespace {

// A class with an attribute of every type and two script methods.
class Probe : public PluginNode {
    TESSALY_CLASS(Probe)
public:
    int32_t Count = 0;
    bool Flag = false;
    float Speed = 0;
    EngineString Label;
    uint32_t Mode = 0;
    PluginNode* Target = nullptr;
    Vector2 Size{};
    Vector3 Pos{};
    Vector4 Tint{};
    Quaternion Rot{0, 0, 0, 1};
    Vector4 Colour{};
    StructTable Data;
    int32_t Slots[4] = {};
    float Watched = 0;
    // Each callback's value as text, with the element index it was given.
    std::vector<std::pair<std::string, int>> callbackCalls;

    // The base declares first, so its attributes head the list. The order below is the order
    // DeclaresEveryTypeWithItsSizeAndCount expects, so a new attribute here needs a row at the
    // same place there.
    void RegisterMembers(const char* key) override
    {
        PluginNode::RegisterMembers(key);
        Declare(key, "Count", Count);
        Declare(key, "Flag", Flag);
        Declare(key, "Speed", Speed);
        Declare(key, "Label", Label);
        DeclareEnum(key, "Mode", Mode);
        Declare(key, "Target", Target);
        Declare(key, "Size", Size);
        Declare(key, "Pos", Pos);
        Declare(key, "Tint", Tint);
        Declare(key, "Rot", Rot);
        DeclareColor(key, "Colour", Colour);
        Declare(key, "Data", Data);
        DeclareGroup(key, "Extras");
        Declare(key, "Slots", Slots);
        // The callback given here takes over writes to the attribute. Reads still come from the
        // field.
        Declare(key, "Watched", Watched, &Probe::OnWatched);
        DeclareMethod(key, "Add", "(INT,INT)", "INT", 2, &Probe::Add_f);
        DeclareMethod(key, "Tag", "(STRING, OBJECT)", "VOID", 2, &Probe::Tag_f);
    }

    // Leaves Watched alone on purpose of the test: a field still at 0 after a write proves that
    // the callback ran in place of the store.
    void OnWatched(const SValue& value, int index)
    {
        callbackCalls.emplace_back(value.ToStdString(), index);
    }
    SValue Add_f(int argc, SValue* argv)
    {
        // A wrong argument count gives -2, which cannot be mistaken for the sum the test expects.
        return argc == 2 ? SValue(argv[0].ToInt() + argv[1].ToInt()) : SValue(int32_t(-2));
    }
    SValue Tag_f(int, SValue*) { return SValue(); }
};

// Redeclares "Speed" and drops the inherited "Flag".
class DerivedProbe : public Probe {
    TESSALY_CLASS(DerivedProbe)
public:
    // A second field under the name "Speed", so a test can tell which of the two declarations a
    // write reached.
    float OtherSpeed = 0;
    void RegisterMembers(const char* key) override
    {
        // The inherited declarations have to be in place before "Flag" can be removed and "Speed"
        // declared over them.
        Probe::RegisterMembers(key);
        Declare(key, "Speed", OtherSpeed);
        RemoveAttribute(key, "Flag");
    }
};

// Gives each test a new probe, so field values never carry over from one test to the next, and
// shortens access by name to that probe.
class ReflectionTest : public ::testing::Test {
protected:
    void SetUp() override { probe = StartRegistered<Probe>(); }
    void TearDown() override { probe->Delete(); }
    SValue Get(const char* name, int index = 0) { return Scriptable::GetAttributeValue(probe, name, index); }
    void Set(const SValue& value, const char* name, int index = 0)
    {
        Scriptable::SetAttributeValue(value, probe, name, index);
    }
    Probe* probe = nullptr;
};

} // namespace

TEST_F(ReflectionTest, DeclaresEveryTypeWithItsSizeAndCount)
{
    struct Row {
        const char* name;
        uint32_t type;
        uint16_t elementSize;
        uint16_t count;
    };
    // The first three rows are inherited rather than declared by Probe. A colour has element size
    // 0, a group has both size and count 0, and Slots is four elements of 4 bytes.
    const Row rows[] = {
        {"TypeName", TYPE_STRING, sizeof(EngineString), 1}, {"Name", TYPE_STRING, sizeof(EngineString), 1},
        {"Locals", TYPE_STRUCT, 16, 1}, {"Count", TYPE_INT, 4, 1}, {"Flag", TYPE_BOOL, 1, 1},
        {"Speed", TYPE_FLOAT, 4, 1}, {"Label", TYPE_STRING, sizeof(EngineString), 1}, {"Mode", TYPE_ENUM, 4, 1},
        {"Target", TYPE_OBJECT, sizeof(void*), 1}, {"Size", TYPE_VECTOR2, 8, 1}, {"Pos", TYPE_VECTOR3, 12, 1},
        {"Tint", TYPE_VECTOR4, 16, 1}, {"Rot", TYPE_QUATERNION, 16, 1}, {"Colour", TYPE_COLOR, 0, 1},
        {"Data", TYPE_STRUCT, 16, 1}, {"Extras", TYPE_GROUP, 0, 0}, {"Slots", TYPE_INT, 4, 4},
        {"Watched", TYPE_FLOAT, 4, 1},
    };
    const auto& list = AttributesOf(probe->GetClassIndex());
    // Must stop the test on a mismatch, since the loop indexes rows by the length of the list and
    // a longer list would read past their end.
    ASSERT_EQ(list.size(), std::size(rows));
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(list[i]->name, rows[i].name);
        EXPECT_EQ(list[i]->type, rows[i].type);
        EXPECT_EQ(list[i]->elementSize, rows[i].elementSize);
        EXPECT_EQ(list[i]->count, rows[i].count);
    }
    const AttributeDescriptor* slots = Scriptable::FindAttribute(probe, "Slots");
    // The offset counts bytes from the start of the object, so adding it to the probe's address
    // must land on the first element.
    EXPECT_EQ(reinterpret_cast<const char*>(probe) + slots->offset, reinterpret_cast<const char*>(&probe->Slots[0]));
    // A second start declares nothing twice.
    probe->Start();
    EXPECT_EQ(AttributesOf(probe->GetClassIndex()).size(), std::size(rows));
}

TEST_F(ReflectionTest, ReadsAndWritesByNameWithConversions)
{
    // The value is converted to the attribute's type on the way in: the integer 3 is stored as
    // 3.0f and reads back as a float.
    Set(SValue(int32_t(3)), "Speed");
    EXPECT_EQ(probe->Speed, 3.0f);
    EXPECT_EQ(Get("Speed").Type(), uint32_t(TYPE_FLOAT));
    EXPECT_EQ(Get("Speed").ToFloat(), 3.0f);

    Set(SValue("(1,2,3)"), "Pos");
    EXPECT_EQ(probe->Pos.x, 1.0f);
    EXPECT_EQ(probe->Pos.z, 3.0f);
    // Text that does not parse clears all three components instead of leaving the earlier (1,2,3).
    Set(SValue("not a vector"), "Pos");
    EXPECT_EQ(probe->Pos.x, 0.0f);
    EXPECT_EQ(probe->Pos.y, 0.0f);
    EXPECT_EQ(probe->Pos.z, 0.0f);

    Set(SValue("true"), "Flag");
    EXPECT_TRUE(probe->Flag);
    // The fraction is lost, so 2.5 is stored as 2.
    Set(SValue(2.5f), "Count");
    EXPECT_EQ(probe->Count, 2);
    Set(SValue("7"), "Mode");
    EXPECT_EQ(probe->Mode, 7u);
    Set(SValue(1.5f), "Label");
    EXPECT_STREQ(probe->Label.c_str(), "1.5");
    // A shorter vector fills the leading components, and w ends up 0.
    Set(SValue(Vector2{1, 2}), "Tint");
    EXPECT_EQ(probe->Tint.y, 2.0f);
    EXPECT_EQ(probe->Tint.w, 0.0f);
    Set(SValue("(0,0,0,1)"), "Rot");
    EXPECT_EQ(probe->Rot.w, 1.0f);

    // Object attributes take only object values; anything else stores null.
    Set(SValue(static_cast<Scriptable*>(probe)), "Target");
    EXPECT_EQ(probe->Target, probe);
    EXPECT_EQ(Get("Target").GetObject(), probe);
    Set(SValue(1.0f), "Target");
    EXPECT_EQ(probe->Target, nullptr);

    // Colour is declared but never written or read.
    Set(SValue(Vector4{1, 1, 1, 1}), "Colour");
    EXPECT_EQ(probe->Colour.x, 0.0f);
    EXPECT_TRUE(Get("Colour").IsVoid());
    EXPECT_TRUE(Get("Extras").IsVoid());
}

TEST_F(ReflectionTest, ArraysAndUnknownNamesAreBounded)
{
    for (int i = 0; i < 4; ++i)
        Set(SValue(int32_t(10 + i)), "Slots", i);
    EXPECT_EQ(probe->Slots[3], 13);
    EXPECT_EQ(Get("Slots", 2).ToInt(), 12);
    // Valid indices run from 0 to 3. One past the end and a negative index both read as void.
    EXPECT_TRUE(Get("Slots", 4).IsVoid());
    EXPECT_TRUE(Get("Slots", -1).IsVoid());
    Set(SValue(int32_t(99)), "Slots", 4);
    EXPECT_EQ(probe->Count, 0);  // nothing past the array was touched
    EXPECT_TRUE(Get("Missing").IsVoid());
    // There is no result to compare; the write to an undeclared name only has to return without
    // failing.
    Set(SValue(int32_t(1)), "Missing");
}

TEST_F(ReflectionTest, ChangeCallbackRunsInsteadOfStore)
{
    Set(SValue(4.0f), "Watched");
    // The callback gets the value as passed, before any conversion to the attribute's float type,
    // so "x" arrives as text.
    Set(SValue("x"), "Watched");
    ASSERT_EQ(probe->callbackCalls.size(), 2u);
    EXPECT_EQ(probe->callbackCalls[0].first, "4");
    EXPECT_EQ(probe->callbackCalls[1].first, "x");
    EXPECT_EQ(probe->Watched, 0.0f);
    // Reading ignores the callback and gives the stored bytes.
    probe->Watched = 2.0f;
    EXPECT_EQ(Get("Watched").ToFloat(), 2.0f);
}

TEST_F(ReflectionTest, StructAttributesShareTheirTable)
{
    SValue table{StructTable()};
    table.GetStruct().Set("hp", SValue(int32_t(5)));
    Set(table, "Data");
    // Writing a struct shares the table instead of copying its entries, and the value read back
    // below shares it as well, so "mp" added through it appears in the probe.
    EXPECT_TRUE(probe->Data.SameTable(table.GetStruct()));
    SValue read = Get("Data");
    read.GetStruct().Set("mp", SValue(int32_t(1)));
    EXPECT_TRUE(probe->Data.Has("mp"));
    Set(SValue(int32_t(1)), "Data");  // a non-struct value gives a new empty table
    EXPECT_FALSE(probe->Data.SameTable(table.GetStruct()));
    EXPECT_FALSE(probe->Data.Has("hp"));
}

TEST_F(ReflectionTest, MethodsParseSignaturesAndCallByName)
{
    const MethodDescriptor* add = Scriptable::FindMethod(probe, "Add");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->argumentCount, 2u);
    EXPECT_EQ(add->argumentTypes[0], uint32_t(TYPE_INT));
    EXPECT_EQ(add->returnType, uint32_t(TYPE_INT));
    const MethodDescriptor* tag = Scriptable::FindMethod(probe, "Tag");
    EXPECT_EQ(tag->argumentTypes[0], uint32_t(TYPE_STRING));
    EXPECT_EQ(tag->argumentTypes[1], uint32_t(TYPE_OBJECT));
    SValue args[2] = {SValue(int32_t(2)), SValue("40")};
    // Add_f reads both arguments with ToInt, so the text "40" counts as a number and 2 + 40 gives
    // 42.
    EXPECT_EQ(Scriptable::CallMethod(probe, "Add", 2, args).ToInt(), 42);
    EXPECT_TRUE(Scriptable::CallMethod(probe, "Nothing", 0, nullptr).IsVoid());
    // Probe does not declare this method itself, so finding it shows that inherited methods can be
    // looked up too.
    EXPECT_NE(Scriptable::FindMethod(probe, "RunScript"), nullptr);
    EXPECT_EQ(Scriptable::CallMethod(probe, "RunScript", 1, args).ToInt(), 0);
}

TEST(Reflection, ArgumentCountRules)
{
    struct Row {
        const char* signature;
        uint32_t declared;
        uint32_t expected;
    };
    // The expected count is the smaller of the declared number and the types in the signature: two
    // types declared as 5 give 2, and two declared as 1 give 1.
    const Row rows[] = {{"()", 0, 0}, {"(STRING, OBJECT)", 2, 2}, {"(INT,INT)", 5, 2}, {"(STRING, FLOAT)", 1, 1},
                        {"(OBJECT, STRING, VECTOR3, QUATERNION, BOOL)", 5, 5}};
    for (const Row& row : rows) {
        MethodDescriptor m(row.signature, "m", "VOID", row.declared, nullptr);
        EXPECT_EQ(m.argumentCount, row.expected) << row.signature;
    }
    MethodDescriptor m("(VECTOR3,ENUM,ENUM,INT)", "m", "void", 4, nullptr);
    const uint32_t types[] = {TYPE_VECTOR3, TYPE_ENUM, TYPE_ENUM, TYPE_INT};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(m.argumentTypes[i], types[i]);
}

TEST(Reflection, ParseTypeWordCases)
{
    EXPECT_EQ(ParseTypeWord("VeCtOr3"), uint32_t(TYPE_VECTOR3));
    EXPECT_EQ(ParseTypeWord("   float"), uint32_t(TYPE_FLOAT));
    // Leading spaces are skipped but a trailing one is not, so the word fails to match and gives
    // TYPE_GROUP, the result for any unknown word.
    EXPECT_EQ(ParseTypeWord("float "), uint32_t(TYPE_GROUP));
    EXPECT_EQ(ParseTypeWord("Entity"), uint32_t(TYPE_GROUP));
    // With this test installed, a word it accepts as a class key counts as an object type. It
    // stays in force beyond this call, so it is cleared again at the end.
    SetClassKeyTest([](const char* key) { return std::string(key) == "Entity"; });
    EXPECT_EQ(ParseTypeWord("Entity"), uint32_t(TYPE_OBJECT));
    // A word far longer than any type name must also come out as unknown.
    EXPECT_EQ(ParseTypeWord(std::string(200, 'x').c_str()), uint32_t(TYPE_GROUP));
    SetClassKeyTest(nullptr);
}

TEST(Reflection, TypeIdsAreDenseAndStable)
{
    const uint32_t before = ClassCount();  // the keys of the program's earlier tests stay
    uint32_t first = GetOrRegisterTypeId("DenseFirst");
    // A new key takes the current class count as its id. Registering "DenseFirst" again returns
    // the same id, so three calls raise the count by only 2.
    EXPECT_EQ(first, before);
    EXPECT_EQ(GetOrRegisterTypeId("DenseSecond"), before + 1);
    EXPECT_EQ(GetOrRegisterTypeId("DenseFirst"), before);
    EXPECT_EQ(ClassCount(), before + 2);
    EXPECT_EQ(TypeKeyOf(before + 1), "DenseSecond");
}

TEST(Reflection, DerivedRedeclarationAndRemoval)
{
    Probe* base = StartRegistered<Probe>();
    DerivedProbe* derived = StartRegistered<DerivedProbe>();
    const auto& list = AttributesOf(derived->GetClassIndex());
    int speeds = 0;
    for (const auto& a : list) {
        speeds += a->name == "Speed";
        // Removal holds for the derived class alone; the base must still find "Flag" below.
        EXPECT_NE(a->name, "Flag");
    }
    // Redeclaring adds an entry and keeps the inherited one. Lookup by name picks the derived
    // entry, so the 5 lands in OtherSpeed and the inherited Speed stays 0.
    EXPECT_EQ(speeds, 2);
    EXPECT_NE(Scriptable::FindAttribute(base, "Flag"), nullptr);
    Scriptable::SetAttributeValue(SValue(5.0f), derived, "Speed", 0);
    EXPECT_EQ(derived->OtherSpeed, 5.0f);
    EXPECT_EQ(derived->Speed, 0.0f);
    const AttributeDescriptor* speed = Scriptable::FindAttribute(derived, "Speed");
    // The name occurs twice in this class, but the id leads back to exactly the descriptor that
    // was found.
    EXPECT_EQ(Scriptable::FindAttributeById(speed->id), speed);
    base->Delete();
    derived->Delete();
}

TEST(Reflection, ClosedRegistrationIgnoresDeclarations)
{
    // Starting a probe before the close makes sure the class's tables are filled and its index is
    // known.
    Probe* probe = StartRegistered<Probe>();
    const uint32_t index = probe->GetClassIndex();
    const std::size_t before = AttributesOf(index).size();
    CloseRegistration();
    EXPECT_FALSE(RegistrationOpen());
    Scriptable::AddAttribute("Probe", AttributeDescriptor(TYPE_INT, "Late", 0, 1));
    Scriptable::AddMethod("Probe", MethodDescriptor("()", "LateMethod", "VOID", 0, nullptr));
    Scriptable::RemoveAttribute("Probe", "Count");
    Scriptable::BuildAttributeMap("Probe");
    // The size alone proves little, as one attribute added and one removed would cancel out. The
    // two lookups that follow check each case separately.
    EXPECT_EQ(AttributesOf(index).size(), before);
    EXPECT_EQ(Scriptable::FindAttribute(probe, "Late"), nullptr);
    EXPECT_NE(Scriptable::FindAttribute(probe, "Count"), nullptr);
    // Starting still sets the class index, and reflection keeps working.
    Probe* late = new Probe();
    late->Start();
    EXPECT_EQ(late->GetClassIndex(), index);
    Scriptable::SetAttributeValue(SValue(int32_t(8)), late, "Count", 0);
    EXPECT_EQ(late->Count, 8);
    probe->Delete();
    late->Delete();
}
