// The actor's "Resource" elements: masters bind new instances, the held instance a fresh copy,
// non-objects clear, objects of other kinds are refused.
#include "EntityTestSupport.h"
#include "ResourceTestSupport.h"

#include <gtest/gtest.h>

using namespace Tessaly;
using namespace EntityTest;

namespace {

using ActorResources = EntityFixture;

// Compares addresses, so a fresh copy made from the same master does not count as the old
// instance.
bool Attached(Actor* actor, PluginNode* instance)
{
    for (EntityResourceInstance* attached : actor->GetAttachedInstances())
        if (attached == instance)
            return true;
    return false;
}

} // namespace

TEST_F(ActorResources, AMasterBindsANewInstanceAndTheHeldInstanceAFreshCopy)
{
    Actor* actor = Make<Actor>();
    FixedBox* box = MakeMaster<FixedBox>("box");
    // Sets the element by attribute name, as a script would; the last argument is the index in the
    // "Resource" array.
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(box)), actor, "Resource", 2);
    PluginNode* first = Element(actor, 2);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, box);
    // The element holds an instance made from the master, never the master itself, and the
    // instance points back to it.
    EXPECT_TRUE(first->GetFlags() & NODE_RESOURCE_INSTANCE);
    EXPECT_EQ(static_cast<ResourceInstance*>(first)->GetMaster(), box);
    EXPECT_TRUE(Attached(actor, first));

    first->AddRef();  // keeps the old instance readable after it is given up
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(first)), actor, "Resource", 2);
    PluginNode* second = Element(actor, 2);
    ASSERT_NE(second, nullptr);
    // The reference taken above also keeps the address of the old instance in use, so a new one
    // cannot land there and compare equal by chance.
    EXPECT_NE(second, first);
    EXPECT_EQ(static_cast<ResourceInstance*>(second)->GetMaster(), box);
    EXPECT_TRUE(Attached(actor, second));
    EXPECT_FALSE(Attached(actor, first));
    // Exactly one entry: the old instance was detached when the new one was attached, not left
    // beside it.
    EXPECT_EQ(actor->GetAttachedInstances().size(), 1u);
    // Pairs with the AddRef above and gives up the last use of the old instance in this test.
    first->Release();
}

TEST_F(ActorResources, ValuesThatAreNoObjectsClearTheElementAndDetachItsInstance)
{
    // A null object, a number and a string. The string equals the name given to the master, which
    // shows that no lookup by name takes place.
    const SValue clearing[] = {SValue(static_cast<Scriptable*>(nullptr)), SValue(int32_t(0)), SValue("box")};
    for (const SValue& value : clearing) {
        // A new actor for each value, so that each starts with a bound instance that the value has
        // to clear.
        Actor* actor = Make<Actor>();
        actor->SetResourceCB(SValue(static_cast<Scriptable*>(MakeMaster<FixedBox>("box"))), 2);
        auto* old = static_cast<EntityResourceInstance*>(Element(actor, 2));
        ASSERT_NE(old, nullptr);
        Scriptable::SetAttributeValue(value, actor, "Resource", 2);
        EXPECT_EQ(Element(actor, 2), nullptr) << value.ToStdString();
        EXPECT_TRUE(actor->GetAttachedInstances().empty()) << value.ToStdString();
    }
}

TEST_F(ActorResources, AnObjectOfAnotherKindIsRefusedAndTheElementKept)
{
    ResourceTest::LogRecorder log;
    Actor* actor = Make<Actor>();
    // The name is set because the error message ends with it in parentheses.
    actor->SetName(EngineString("crate"));
    actor->SetResourceCB(SValue(static_cast<Scriptable*>(MakeMaster<FixedBox>("box"))), 2);
    PluginNode* held = Element(actor, 2);
    Entity* other = Make<Entity>();
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(other)), actor, "Resource", 2);
    // Checked by address: the refusal comes before the old instance is given up, so it is not even
    // replaced by a copy.
    EXPECT_EQ(Element(actor, 2), held);
    EXPECT_TRUE(Attached(actor, held));
    EXPECT_TRUE(log.Contains("Tessaly::Actor::SetResourceCB(20)->ERROR: Trying to set a non EntityResource to an "
                             "Entity (crate)"));
}

TEST_F(ActorResources, AnInstanceThatRefusesStaysBoundButIsNotAttached)
{
    Actor* actor = Make<Actor>();
    actor->SetResource(MakeMaster<RefusedMaster>("refused"));
    // Binding and attaching are separate steps: the element keeps the instance although it never
    // enters the attached list.
    EXPECT_NE(Element(actor, 0), nullptr);
    EXPECT_TRUE(actor->GetAttachedInstances().empty());
}
