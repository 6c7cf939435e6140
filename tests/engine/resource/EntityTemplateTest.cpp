// Entity and actor templates: the stamp an attached template instance makes on its entity and what
// it leaves alone.
#include "EntityTestSupport.h"

#include <gtest/gtest.h>

using namespace Tessaly;
using namespace EntityTest;

namespace {

using TemplateStamp = EntityFixture;

constexpr float kTemplateTolerance = 1e-5f;

// Assigns through the attribute, not the field, so the owner's callbacks run. For an actor that
// receives a template, this is the call that triggers the stamp.
void SetObject(PluginNode* owner, const char* name, int index, PluginNode* object)
{
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(object)), owner, name, index);
}

// Gives null both for an empty element and for one holding something other than an instance. The
// flag test is what justifies the cast.
ResourceInstance* Bound(PluginNode* element)
{
    return element && (element->GetFlags() & NODE_RESOURCE_INSTANCE) ? static_cast<ResourceInstance*>(element)
                                                                       : nullptr;
}

} // namespace

TEST_F(TemplateStamp, AnActorTakesTheTemplateResourcesItHasElementsFor)
{
    auto* actorTemplate = MakeMaster<ActorTemplate>("template");
    FixedBox* first = MakeMaster<FixedBox>("first");
    FixedBox* sixth = MakeMaster<FixedBox>("sixth");
    SetObject(actorTemplate, "Resource", 0, first);
    // Index 5 has no counterpart on the actor. The attached count of 2 below leaves room only for
    // the template instance and the box from index 0.
    SetObject(actorTemplate, "Resource", 5, sixth);

    Actor* actor = Make<Actor>();
    // The template goes into element 1, not 0, so that the stamped box and the template instance
    // do not compete for the same element. No update follows: the stamp is complete when the
    // assignment returns.
    SetObject(actor, "Resource", 1, actorTemplate);
    ResourceInstance* stamped = Bound(Element(actor, 0));
    ASSERT_NE(stamped, nullptr);
    EXPECT_EQ(stamped->GetMaster(), first);
    EXPECT_NE(stamped, actorTemplate->Resource[0]);  // the actor's own instance
    EXPECT_EQ(Bound(Element(actor, 1))->GetMaster(), actorTemplate);
    EXPECT_EQ(Element(actor, 2), nullptr);
    EXPECT_EQ(Element(actor, 3), nullptr);
    // The template instance and the stamped box are attached; only the box has its own transform.
    EXPECT_EQ(actor->GetAttachedInstances().size(), 2u);
    // No copy the stamp made is left behind: every instance of the box is bound or cached.
    for (ResourceInstance* cached : first->GetCachedInstances())
        EXPECT_EQ(cached->GetOwner(), nullptr);
}

TEST_F(TemplateStamp, TheElementHoldingTheTemplateInstanceKeepsIt)
{
    auto* actorTemplate = MakeMaster<ActorTemplate>("template");
    SetObject(actorTemplate, "Resource", 0, MakeMaster<FixedBox>("first"));
    // Aimed at the very element that will hold the template instance. If the stamp wrote it, it
    // would replace the instance it is being made from.
    SetObject(actorTemplate, "Resource", 2, MakeMaster<FixedBox>("third"));

    Actor* actor = Make<Actor>();
    SetObject(actor, "Resource", 2, actorTemplate);
    ResourceInstance* held = Bound(Element(actor, 2));
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->GetMaster(), actorTemplate);
    EXPECT_FALSE(held->IsDeleted());
    // Only the holding element is skipped; the others are still filled.
    ASSERT_NE(Bound(Element(actor, 0)), nullptr);
    EXPECT_STREQ(Bound(Element(actor, 0))->GetMaster()->GetName().c_str(), "first");
}

TEST_F(TemplateStamp, SettingsReachTheEntityThroughItsCallbacks)
{
    auto* actorTemplate = MakeMaster<ActorTemplate>("template");
    Scriptable::SetAttributeValue(SValue(int32_t(2)), actorTemplate, "ActivationType", 0);
    Scriptable::SetAttributeValue(SValue(7.5f), actorTemplate, "UnloadTime", 0);
    Actor* actor = Make<Actor>();
    // The actor must start inactive, because the stamped activation type 2 then has to switch it
    // on. Copying the ActivationType field alone would leave Active false.
    ASSERT_FALSE(actor->Active);
    SetObject(actor, "Resource", 0, actorTemplate);
    EXPECT_TRUE(actor->Active);
    EXPECT_EQ(actor->ActivationType, 2u);
    EXPECT_EQ(actor->UnloadTime, 7.5f);
    EXPECT_STREQ(actor->GetName().c_str(), "Actor");  // names are never stamped

    // Later changes of the template do not reach the stamped actor.
    Scriptable::SetAttributeValue(SValue(1.0f), actorTemplate, "UnloadTime", 0);
    // Element 1 is the box's maximum. The actor is compared against 5 only, since its own box may
    // have any other value.
    Scriptable::SetAttributeValue(SValue(Vector3{5, 5, 5}), actorTemplate, "BoundingBox", 1);
    EXPECT_EQ(actor->UnloadTime, 7.5f);
    EXPECT_NE(actor->BoundingBox[1].x, 5.0f);
}

TEST_F(TemplateStamp, TheDefaultBoxStaysOnAManualEntityAndIsComputedAgainOnAnAutomaticOne)
{
    struct Case {
        uint32_t boxType;
        // All eight corners coincide because each case ends with a box of no size. The manual box
        // is the point (1, 1, 1), which the position moves to (3, 1, 1). The automatic one
        // collapses to the origin, as no attached instance has a transform of its own, and lands
        // on (2, 0, 0).
        Vector3 corner;  // every world corner
        Vector3 max;
    } cases[] = {
        {Entity::BOX_MANUAL, {3.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}},
        {Entity::BOX_AUTOMATIC, {2.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        auto* actorTemplate = MakeMaster<ActorTemplate>("template");
        Actor* actor = Make<Actor>();
        actor->SetBoundingBoxType(int32_t(c.boxType));
        actor->SetPosition({2.0f, 0.0f, 0.0f});
        // Brings the world matrix up to x 2 before the stamp. No update follows the assignment, so
        // the stamp itself has to leave the corners matching the new box.
        actor->UpdateTransform();
        SetObject(actor, "Resource", 0, actorTemplate);
        EXPECT_NEAR(actor->BoundingBox[1].x, c.max.x, kTemplateTolerance) << c.boxType;
        for (int i = 0; i < 8; ++i) {
            EXPECT_NEAR(actor->GetWorldCorners()[i].x, c.corner.x, kTemplateTolerance) << c.boxType << " corner " << i;
            EXPECT_NEAR(actor->GetWorldCorners()[i].y, c.corner.y, kTemplateTolerance) << c.boxType << " corner " << i;
            EXPECT_NEAR(actor->GetWorldCorners()[i].z, c.corner.z, kTemplateTolerance) << c.boxType << " corner " << i;
        }
    }
}

TEST_F(TemplateStamp, AnAutomaticBoxCoversTheStampedResources)
{
    auto* actorTemplate = MakeMaster<ActorTemplate>("template");
    SetObject(actorTemplate, "Resource", 0, MakeMaster<FixedBox>("box"));
    Actor* actor = Make<Actor>();
    // The template instance in element 1 adds nothing to the box, so the limits of -0.5 and 0.5
    // come from the stamped FixedBox alone. They are there without an update.
    SetObject(actor, "Resource", 1, actorTemplate);
    EXPECT_NEAR(actor->BoundingBox[0].x, -0.5f, kTemplateTolerance);
    EXPECT_NEAR(actor->BoundingBox[1].x, 0.5f, kTemplateTolerance);
}

TEST_F(TemplateStamp, TheTemplateInstanceIsEnabledOnlyOnAnEntityInAScene)
{
    for (bool inScene : {false, true}) {
        auto* actorTemplate = MakeMaster<ActorTemplate>("template");
        Actor* actor = Make<Actor>();
        if (inScene)
            actor->OnAddToScene();
        // Comes after the actor has entered the scene, since the enabled state is decided when the
        // instance is attached.
        SetObject(actor, "Resource", 0, actorTemplate);
        auto* instance = static_cast<EntityResourceInstance*>(Element(actor, 0));
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->IsEnabled(), inScene);
        // Holds in and out of a scene, and is the reason a template instance never widens an
        // automatic box.
        EXPECT_FALSE(instance->HasOwnTransform());
    }
}
