// Attribute copies between objects: an attribute with a change callback is always set through it,
// one without is stored as is, and a copy follows the class's declarations as they are now.
#include "engine/runtime/object/AttributeCopy.h"
#include "engine/runtime/object/TypeRegistry.h"
#include "engine/runtime/plugins/PluginNode.h"

#include "StartRegistered.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Tessaly;

namespace {

// Plain attributes and attributes whose callbacks record their calls; "Size" is kept at most 2,
// as a setter that adjusts what it is given.
class CopyProbe : public PluginNode {
    TESSALY_CLASS(CopyProbe)
public:
    int32_t Count = 0;
    bool Inverted = false;
    float Size = 0;
    EngineString Label;
    Vector3 Offset{};
    PluginNode* Target = nullptr;
    std::vector<std::string> calls;

    void RegisterMembers(const char* key) override
    {
        PluginNode::RegisterMembers(key);
        Declare(key, "Count", Count);
        Declare(key, "Inverted", Inverted, &CopyProbe::SetInvertedCB);
        Declare(key, "Size", Size, &CopyProbe::SetSizeCB);
        Declare(key, "Label", Label, &CopyProbe::SetLabelCB);
        Declare(key, "Offset", Offset);
        Declare(key, "Target", Target);
    }
    void SetInvertedCB(const SValue& value, int)
    {
        Inverted = value.ToBool();
        calls.push_back("Inverted");
    }
    void SetSizeCB(const SValue& value, int)
    {
        Size = std::min(value.ToFloat(), 2.0f);
        calls.push_back("Size");
    }
    void SetLabelCB(const SValue& value, int)
    {
        Label = value.ToString();
        calls.push_back("Label");
    }
};

// A class that declares "Extra", with a callback, only once the test asks for it.
class LateProbe : public PluginNode {
    TESSALY_CLASS(LateProbe)
public:
    int32_t Count = 0;
    int32_t Extra = 0;
    int extraCalls = 0;
    static inline bool declareExtra = false;

    void RegisterMembers(const char* key) override
    {
        PluginNode::RegisterMembers(key);
        Declare(key, "Count", Count);
        if (declareExtra)
            Declare(key, "Extra", Extra, &LateProbe::SetExtraCB);
    }
    void SetExtraCB(const SValue& value, int)
    {
        Extra = value.ToInt();
        ++extraCalls;
    }
};


} // namespace

TEST(AttributeCopy, AnAttributeWithACallbackIsSetThroughItAndAPlainOneStoredAsIs)
{
    CopyProbe* source = StartRegistered<CopyProbe>();
    CopyProbe* target = StartRegistered<CopyProbe>();
    source->Count = 7;
    source->Inverted = true;
    source->Size = 3.5f;
    source->Label = "label";
    source->Offset = {1, 2, 3};
    source->Target = source;
    target->CopyAttributesFrom(source);
    EXPECT_EQ(target->Count, 7);
    EXPECT_EQ(target->Offset.y, 2.0f);
    EXPECT_EQ(target->Target, source);
    EXPECT_TRUE(target->Inverted);
    EXPECT_STREQ(target->Label.c_str(), "label");
    EXPECT_EQ(target->Size, 2.0f);  // through the setter, which keeps it at most 2
    EXPECT_EQ(target->calls, (std::vector<std::string>{"Inverted", "Size", "Label"}));
    source->Delete();
    target->Delete();
}

TEST(AttributeCopy, ACopyFollowsDeclarationsMadeAfterAnEarlierCopyOfTheClass)
{
    LateProbe* source = StartRegistered<LateProbe>();
    LateProbe* target = StartRegistered<LateProbe>();
    source->Count = 4;
    target->CopyAttributesFrom(source);  // the class's copy as first declared
    ASSERT_EQ(target->Count, 4);

    LateProbe::declareExtra = true;
    LateProbe* declaring = StartRegistered<LateProbe>();  // its start declares "Extra"
    LateProbe::declareExtra = false;
    ASSERT_NE(Scriptable::FindAttribute(target, "Extra"), nullptr);
    source->Extra = 9;
    target->CopyAttributesFrom(source);
    EXPECT_EQ(target->Extra, 9);
    EXPECT_EQ(target->extraCalls, 1);
    declaring->Delete();
    source->Delete();
    target->Delete();
}

TEST(AttributeCopy, ThePlanOfAPairOfClassesChangesOnlyWithTheDeclarations)
{
    CopyProbe* probe = StartRegistered<CopyProbe>();
    const uint32_t index = probe->GetClassIndex();
    const auto* first = &AttributeCopySteps(index, index);
    EXPECT_EQ(&AttributeCopySteps(index, index), first);
    const uint64_t generation = DeclarationGeneration();
    probe->Start();  // declares nothing new
    Scriptable::BuildAttributeMap(CopyProbe::StaticTypeKey());
    EXPECT_EQ(DeclarationGeneration(), generation);
    EXPECT_EQ(&AttributeCopySteps(index, index), first);
    probe->Delete();
}
