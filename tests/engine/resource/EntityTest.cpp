// Entities: their start state, the transform attributes and the world matrix they build, activation
// by the three activation types, attached instances that follow the entity, the box computed from
// them, segment tests, the per-frame step and what the entity asks of the scene.
#include "EntityTestSupport.h"
#include "ResourceLoaderTestSupport.h"
#include "ResourceTestSupport.h"

#include "engine/runtime/math/BoundingBox.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Tessaly;
using namespace EntityTest;

namespace {

using EntityBasics = EntityFixture;

// The flag is set in the constructor because gtest runs SetUp after construction; a test body
// would be too late to influence the setup.
class EntityLoading : public EntityFixture {
protected:
    EntityLoading() { withLoader = true; }
};

constexpr float kTolerance = 1e-5f;

// Compares each component on its own, so a failure shows which axis is off; the label tells apart
// several calls in one test.
void ExpectVector(const Vector3& actual, const Vector3& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, kTolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, kTolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, kTolerance) << what;
}

Vector3 Translation(const Matrix4& m)
{
    return {m.m[3][0], m.m[3][1], m.m[3][2]};
}

// Allows for rounding, so it suits matrices that were composed in different ways.
bool SameMatrix(const Matrix4& a, const Matrix4& b)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::abs(a.m[r][c] - b.m[r][c]) > kTolerance)
                return false;
    return true;
}

// Compares exactly on purpose: it shows that rows 0 to 2 were not touched, and a tolerance could
// hide a rebuild that gave nearly the same numbers. Row 3, the translation, is left out.
bool SameRowsBut3(const Matrix4& a, const Matrix4& b)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            if (a.m[r][c] != b.m[r][c])
                return false;
    return true;
}

} // namespace

TEST_F(EntityBasics, ANewEntityOrActorIsInactiveOutOfSceneAndNamedAfterItsClass)
{
    for (const char* key : {"Entity", "Actor"}) {
        Entity* entity = Make<Entity>(key);
        EXPECT_FALSE(entity->Active) << key;
        EXPECT_FALSE(entity->m_inScene) << key;
        EXPECT_STREQ(entity->GetName().c_str(), key);
        EXPECT_STREQ(entity->GetTypeNameText().c_str(), key);
        EXPECT_TRUE(SameMatrix(entity->m_worldMatrix, Matrix4::Identity)) << key;
        // Every bit of both fields is set at the start, so the first update builds the whole
        // matrix. Tests that look for a single change bit must clear the field first.
        EXPECT_EQ(entity->m_pendingChanges, 255) << key;
        EXPECT_EQ(entity->m_appliedChanges, 255) << key;
        EXPECT_TRUE(entity->GetFlags() & NODE_ENTITY) << key;
    }
    Actor* actor = Make<Actor>();
    for (int i = 0; i < Actor::kResourceCount; ++i)
        EXPECT_EQ(Scriptable::GetAttributeValue(actor, "Resource", i).GetObject(), nullptr) << i;
    // An empty element answers with a null object, while an index past the end answers with a void
    // value, so callers can tell the two apart.
    EXPECT_TRUE(Scriptable::GetAttributeValue(actor, "Resource", Actor::kResourceCount).IsVoid());
}

TEST_F(EntityBasics, RotTakesAFloatAsYawAndAnyOtherValueAsAQuaternion)
{
    struct Case {
        SValue value;
        Quaternion expected;
    } cases[] = {
        {SValue(90.0f), {0.0f, 0.7071068f, 0.0f, 0.7071068f}},
        {SValue(Quaternion{1.0f, 2.0f, 3.0f, 4.0f}), {1.0f, 2.0f, 3.0f, 4.0f}},  // not normalised
        {SValue("(0,0,1,0)"), {0.0f, 0.0f, 1.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        Entity* entity = Make<Entity>();
        // A new entity has every change bit set; clearing them lets the check below prove that
        // writing Rot sets the rotation bit and no other.
        entity->m_pendingChanges = 0;
        Scriptable::SetAttributeValue(c.value, entity, "Rot", 0);
        EXPECT_NEAR(entity->Rot.x, c.expected.x, kTolerance);
        EXPECT_NEAR(entity->Rot.y, c.expected.y, kTolerance);
        EXPECT_NEAR(entity->Rot.z, c.expected.z, kTolerance);
        EXPECT_NEAR(entity->Rot.w, c.expected.w, kTolerance);
        EXPECT_EQ(entity->m_pendingChanges, Entity::CHANGE_ROTATION);
    }
}

TEST_F(EntityBasics, WritingActiveWithItsValueTellsNoInstanceAndRunsNoActivation)
{
    auto* entity = Make<CountingEntity>();
    entity->SetResource(MakeMaster<FixedBox>("box"));
    auto* instance = static_cast<MovableInstance*>(Element(entity, 0));
    ASSERT_NE(instance, nullptr);
    // Attaching may already have called the enable hook, so the steps count from this baseline.
    const int enableCalls = instance->enableCalls;

    struct Step {
        bool write;
        int activations;
        int enableCalls;
    } steps[] = {{false, 0, 0}, {true, 1, 1}, {true, 1, 1}, {false, 1, 2}, {false, 1, 2}};
    for (const Step& s : steps) {
        Scriptable::SetAttributeValue(SValue(s.write), entity, "Active", 0);
        EXPECT_EQ(entity->Active, s.write);
        EXPECT_EQ(entity->activations, s.activations);
        EXPECT_EQ(instance->enableCalls - enableCalls, s.enableCalls);
    }
}

TEST_F(EntityBasics, ActivationTypeAlwaysActiveActivatesAndStaysWhenSetBack)
{
    struct Step {
        SValue type;
        uint32_t stored;
        bool active;
    } steps[] = {{SValue("Always Active"), 2, true}, {SValue(int32_t(0)), 0, true}, {SValue("Manual"), 1, true}};
    // One entity goes through all the steps, so their order matters: the first switches it on, and
    // the later types must leave it on.
    Entity* entity = Make<Entity>();
    for (const Step& s : steps) {
        Scriptable::SetAttributeValue(s.type, entity, "ActivationType", 0);
        EXPECT_EQ(entity->ActivationType, s.stored);
        EXPECT_EQ(entity->Active, s.active);
    }
    // With "Manual", visibility no longer moves "Active".
    entity->SetVisible(false);
    EXPECT_TRUE(entity->Active);
}

TEST_F(EntityLoading, VisibilityActivatesAndLoadsAndInvisibilityKeepsItLoaded)
{
    StartLoader();
    Entity* entity = Make<Entity>();
    // With type 0 the visibility drives Active, which is what lets the next line start the
    // loading.
    Scriptable::SetAttributeValue(SValue(int32_t(0)), entity, "ActivationType", 0);
    Scriptable::SetAttributeValue(SValue(true), entity, "Visible", 0);
    EXPECT_TRUE(entity->Active);
    // Loading goes on in the background, so the test waits for both the loaded state and an idle
    // entity. It stops here on a timeout, because the checks below mean nothing for an entity that
    // never loaded.
    ASSERT_TRUE(LoaderTest::WaitUntil([&] { return entity->GetLoadingState() == LS_LOADED && entity->IsIdle(); }));
    Scriptable::SetAttributeValue(SValue(false), entity, "Visible", 0);
    EXPECT_FALSE(entity->Active);
    EXPECT_FALSE(entity->Visible);
    // Gives the loader a turn after the entity was hidden, so an unload queued by the change would
    // have a chance to show.
    loader->Update();
    EXPECT_EQ(entity->GetLoadingState(), LS_LOADED);
}

TEST_F(EntityBasics, BoundingBoxBeyondItsTwoElementsChangesNothing)
{
    Entity* entity = Make<Entity>();
    entity->SetPosition({1.0f, 2.0f, 3.0f});
    entity->UpdateTransform();
    struct Case {
        int index;
        Vector3 min, max;
    } cases[] = {{2, {0, 0, 0}, {0, 0, 0}}, {-1, {0, 0, 0}, {0, 0, 0}}, {1, {0, 0, 0}, {4, 4, 4}}};
    // The cases share one entity, so the two refused indexes come first, while the box is still
    // all zeros. The valid index 1 comes last and sets the maximum.
    for (const Case& c : cases) {
        Scriptable::SetAttributeValue(SValue(Vector3{4.0f, 4.0f, 4.0f}), entity, "BoundingBox", c.index);
        ExpectVector(entity->BoundingBox[0], c.min, "min");
        ExpectVector(entity->BoundingBox[1], c.max, "max");
    }
    // The world corners follow the new box at once: corner 7 is the maximum.
    ExpectVector(entity->GetWorldCorners()[7], {5.0f, 6.0f, 7.0f}, "corner 7");
    // The position (1, 2, 3) is added to each corner of the box: the minimum (0, 0, 0) gives this
    // one, and the maximum (4, 4, 4) gave (5, 6, 7).
    ExpectVector(entity->GetWorldCorners()[0], {1.0f, 2.0f, 3.0f}, "corner 0");
}

TEST_F(EntityBasics, APositionAloneRewritesTheTranslationRowAndScaleRebuildsTheMatrix)
{
    Entity* entity = Make<Entity>();
    entity->SetRotation({0.0f, 0.7071068f, 0.0f, 0.7071068f});
    entity->SetScale({2.0f, 2.0f, 2.0f});
    entity->UpdateTransform();
    // Written straight to the field, so the corners do not follow until the next transform update.
    entity->BoundingBox[1] = {1.0f, 1.0f, 1.0f};
    // A stale upper part shows whether the rotation and scale were rebuilt.
    entity->m_worldMatrix.m[0][1] = 9.0f;
    const Matrix4 before = entity->m_worldMatrix;

    entity->SetPosition({5.0f, 6.0f, 7.0f});
    EXPECT_EQ(entity->m_pendingChanges, Entity::CHANGE_POSITION);
    entity->UpdateTransform();
    EXPECT_TRUE(SameRowsBut3(entity->m_worldMatrix, before));
    ExpectVector(Translation(entity->m_worldMatrix), {5.0f, 6.0f, 7.0f}, "translation");
    // The transform update moves the pending bits into the applied ones, so instances can still
    // see what changed after the pending field is cleared.
    EXPECT_EQ(entity->m_appliedChanges, Entity::CHANGE_POSITION);
    EXPECT_EQ(entity->m_pendingChanges, 0);

    entity->SetPosition({1.0f, 0.0f, 0.0f});
    // Position and scale are now both pending. The scale forces a full rebuild, which also has to
    // remove the stale 9 planted above.
    entity->SetScale({1.0f, 1.0f, 3.0f});
    entity->UpdateTransform();
    Matrix4 expected;
    Matrix4::Compose({1.0f, 1.0f, 3.0f}, {0.0f, 0.7071068f, 0.0f, 0.7071068f}, {1.0f, 0.0f, 0.0f}, expected);
    EXPECT_TRUE(SameMatrix(entity->m_worldMatrix, expected));
    // Corner 4 is (0, 0, 1): scaled to z 3, turned a quarter about Y to x 3, moved by x 1.
    ExpectVector(entity->GetWorldCorners()[4], {4.0f, 0.0f, 0.0f}, "corner 4");
    ExpectVector(entity->LocalToWorld({0.0f, 0.0f, 1.0f}), {4.0f, 0.0f, 0.0f}, "LocalToWorld");
    // The way back undoes each step in reverse: x 4 less the position 1 is 3, turning back makes
    // it z 3, and dividing by the scale 3 gives z 1.
    ExpectVector(entity->WorldToLocal({4.0f, 0.0f, 0.0f}), {0.0f, 0.0f, 1.0f}, "WorldToLocal");
    // The local z axis turned onto x has length 1 although the z scale is 3, so scale does not
    // reach the forward vector.
    ExpectVector(entity->GetForward(), {1.0f, 0.0f, 0.0f}, "forward");
    EXPECT_NEAR(entity->GetYaw(), 90.0f, 1e-3f);
}

TEST_F(EntityBasics, AnInactiveEntityAppliesPendingChangesAtItsNextUpdate)
{
    Entity* entity = Make<Entity>();
    entity->SetPosition({3.0f, 0.0f, 0.0f});
    entity->Update();
    ExpectVector(Translation(entity->m_worldMatrix), {3.0f, 0.0f, 0.0f}, "translation");
    EXPECT_EQ(entity->m_pendingChanges, 0);
    // Update also clears the applied bits when it is done, unlike a bare UpdateTransform, which
    // leaves them set for its caller.
    EXPECT_EQ(entity->m_appliedChanges, 0);
}

TEST_F(EntityBasics, AnAttachedTransformableInstanceFollowsTheEntity)
{
    Actor* actor = Make<Actor>();
    actor->SetResource(MakeMaster<FixedBox>("box"));
    auto* instance = static_cast<MovableInstance*>(Element(actor, 0));
    ASSERT_NE(instance, nullptr);
    instance->SetPosition({1.0f, 2.0f, 3.0f});
    actor->SetPosition({10.0f, 0.0f, 0.0f});
    // Only the actor is updated; it carries the attached instance along, and the local x 1 adds to
    // the actor's 10.
    actor->Update();
    Matrix4 world;
    ExpectVector(Translation(instance->GetWorldMatrix(world)), {11.0f, 2.0f, 3.0f}, "instance translation");
}

// An instance at the entity's origin takes the entity's corners while the transform update hands
// them over, and only when its box is the entity's; otherwise, and outside that update (the
// entity's corners may then belong to an older matrix), it transforms its own box.
TEST_F(EntityBasics, AnInstanceTakesTheEntitysCornersOnlyWhenTheyAreItsOwn)
{
    struct Case {
        const char* what;
        Vector3 offset;          // the instance's place on the entity
        bool otherEntityBox;     // a manual entity box unlike the instance's
        bool outsideTheUpdate;   // matrix composed by entering the scene, then the instance's own step
    } cases[] = {
        {"at the origin with the entity's box", {0.0f, 0.0f, 0.0f}, false, false},
        {"at the origin with another entity box", {0.0f, 0.0f, 0.0f}, true, false},
        {"off the origin", {0.0f, 1.0f, 0.0f}, false, false},
        {"in its own step after the entity entered its scene", {0.0f, 0.0f, 0.0f}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Actor* actor = Make<Actor>();
        actor->SetResource(MakeMaster<FixedBox>("box"));
        auto* instance = static_cast<MovableInstance*>(Element(actor, 0));
        ASSERT_NE(instance, nullptr);
        instance->SetPosition(c.offset);
        if (c.otherEntityBox) {
            // The type is set before the box is written, so the update below does not replace the
            // manual box with one computed from the instance.
            actor->BoundingBoxType = Entity::BOX_MANUAL;
            Scriptable::SetAttributeValue(SValue(Vector3{-3.0f, -3.0f, -3.0f}), actor, "BoundingBox", 0);
        }
        actor->SetPosition({4.0f, 0.0f, 0.0f});
        // An eighth turn about Y: the half angle is 22.5 degrees, with sine 0.3827 and cosine
        // 0.9239.
        actor->SetRotation({0.0f, 0.38268343f, 0.0f, 0.92387953f});
        actor->Update();
        if (c.outsideTheUpdate) {
            // Entering the scene composes the matrix without new corners; the instance's next
            // step must not take the entity's older ones.
            actor->Pos = {-6.0f, 2.0f, 1.0f};
            actor->OnAddToScene();
            // The offset is the same as before; the call is there to mark the instance, so that
            // its own update makes the corners again.
            instance->SetPosition(c.offset);
            instance->Update();
        }
        Matrix4 world;
        instance->GetWorldMatrix(world);
        Vector3 min, max, expected[8];
        instance->GetBoundingBox(min, max);
        // The expected corners come from the instance's own matrix and box, whichever way the
        // engine took to produce its result.
        BoundingBox::GetTransformedCorners(world, min, max, expected);
        // Compared byte for byte, so corners taken over from the entity must equal the instance's
        // own calculation exactly, not just within a tolerance.
        EXPECT_EQ(std::memcmp(instance->GetWorldCorners(), expected, sizeof(expected)), 0)
            << instance->GetWorldCorners()[0].x << " against " << expected[0].x;
        if (c.offset.y == 0.0f && !c.otherEntityBox && !c.outsideTheUpdate) {
            EXPECT_EQ(std::memcmp(instance->GetWorldCorners(), actor->GetWorldCorners(), sizeof(expected)), 0);
        }
    }
}

TEST_F(EntityBasics, RemovingFromTheSceneDisablesEveryInstanceAndLeavesItBound)
{
    Actor* actor = Make<Actor>();
    actor->OnAddToScene();
    EXPECT_TRUE(actor->m_inScene);
    actor->SetResourceCB(SValue(static_cast<Scriptable*>(MakeMaster<FixedBox>("a"))), 0);
    actor->SetResourceCB(SValue(static_cast<Scriptable*>(MakeMaster<FixedBox>("b"))), 3);
    // A copy of the list, because leaving the scene empties the actor's own one and the instances
    // are still needed afterwards.
    std::vector<EntityResourceInstance*> attached = actor->GetAttachedInstances();
    ASSERT_EQ(attached.size(), 2u);
    for (EntityResourceInstance* instance : attached)
        EXPECT_TRUE(instance->IsEnabled());  // attached in a scene

    actor->OnRemoveFromScene();
    EXPECT_FALSE(actor->m_inScene);
    EXPECT_TRUE(actor->m_removedFromScene);
    EXPECT_TRUE(actor->GetAttachedInstances().empty());
    // Detached but not unbound: the elements keep the same instances, so leaving the scene does
    // not cost the actor its resources.
    EXPECT_EQ(Element(actor, 0), attached[0]);
    EXPECT_EQ(Element(actor, 3), attached[1]);
    for (EntityResourceInstance* instance : attached)
        EXPECT_FALSE(instance->IsEnabled());
}

TEST_F(EntityBasics, TheBoxCoversTheInstancesWithTheirOwnTransform)
{
    Actor* actor = Make<Actor>();
    // The return value says whether the box has to be computed again later. With no instances
    // there is nothing to wait for, and the box is zero.
    EXPECT_FALSE(actor->_CheckBoundingBox());
    ExpectVector(actor->BoundingBox[0], {0, 0, 0}, "empty min");
    ExpectVector(actor->BoundingBox[1], {0, 0, 0}, "empty max");

    FixedBox* box = MakeMaster<FixedBox>("box");
    actor->SetResource(box);
    auto* instance = static_cast<MovableInstance*>(Element(actor, 0));
    instance->SetPosition({1.0f, 0.0f, 0.0f});
    // Rebuilds the instance's local matrix. Without it the box would be computed from the old
    // position and miss the shift of 1 that gives 0.5 to 1.5 on x.
    instance->Update();
    EXPECT_TRUE(actor->_CheckBoundingBox());  // the master is not loaded
    ExpectVector(actor->BoundingBox[0], {0.5f, -0.5f, -0.5f}, "min");
    ExpectVector(actor->BoundingBox[1], {1.5f, 0.5f, 0.5f}, "max");

    // A refused instance stays bound but does not count.
    actor->SetResourceCB(SValue(static_cast<Scriptable*>(MakeMaster<RefusedMaster>("refused"))), 1);
    EXPECT_NE(Element(actor, 1), nullptr);
    // The refused instance is missing from the attached list, and the box is computed from that
    // list.
    EXPECT_EQ(actor->GetAttachedInstances().size(), 1u);

    box->ExchangeLoadingState(LS_LOADED);
    EXPECT_FALSE(actor->_CheckBoundingBox());
}

TEST_F(EntityBasics, AnActiveEntityComputesItsBoxEveryUpdateUntilTheMasterIsLoaded)
{
    auto* actor = Make<Actor>();
    FixedBox* box = MakeMaster<FixedBox>("box");
    actor->SetResource(box);
    actor->SetActive(true);
    auto* instance = static_cast<MovableInstance*>(Element(actor, 0));
    struct Step {
        float x;
        bool masterLoaded;
        float expectedMinX;
        bool stillCalculating;
    } steps[] = {{1.0f, false, 0.5f, true}, {2.0f, false, 1.5f, true}, {3.0f, true, 2.5f, false},
                 {4.0f, true, 2.5f, false}};
    for (const Step& s : steps) {
        if (s.masterLoaded)
            box->ExchangeLoadingState(LS_LOADED);
        instance->SetPosition({s.x, 0.0f, 0.0f});
        instance->Update();  // the instance's own step rebuilds its local matrix
        actor->Update();
        EXPECT_NEAR(actor->BoundingBox[0].x, s.expectedMinX, kTolerance) << s.x;
        EXPECT_EQ(actor->CalculateBoundingBox, s.stillCalculating) << s.x;
    }
}

TEST_F(EntityBasics, SegmentsHitTheInstancesOnlyWhenThereAreAny)
{
    struct Case {
        bool withInstance;
        bool hit;
    } cases[] = {{false, true}, {true, false}};
    for (const Case& c : cases) {
        Actor* actor = Make<Actor>();
        // A manual box stays as written, so the entity's box lies across the segment in both cases
        // and only the instance makes the difference.
        actor->SetBoundingBoxType(Entity::BOX_MANUAL);
        Scriptable::SetAttributeValue(SValue(Vector3{-1, -1, -1}), actor, "BoundingBox", 0);
        Scriptable::SetAttributeValue(SValue(Vector3{1, 1, 1}), actor, "BoundingBox", 1);
        if (c.withInstance) {
            actor->SetResource(MakeMaster<FixedBox>("far"));
            static_cast<MovableInstance*>(Element(actor, 0))->SetPosition({5.0f, 0.0f, 0.0f});
        }
        actor->Update();
        float t = -1.0f;
        // Without instances the entity's box answers: the segment is 4 long and enters at x -1, so
        // t is 1/4. With the instance at x 5 the same segment misses, although it still crosses
        // the entity's box.
        EXPECT_EQ(actor->IntersectSegment({-2, 0, 0}, {2, 0, 0}, &t), c.hit) << c.withInstance;
        if (c.hit) {
            EXPECT_NEAR(t, 0.25f, kTolerance);
        }
        // The instance's own box answers where it lies.
        if (c.withInstance) {
            // The instance's box spans x 4.5 to 5.5, which this longer segment passes through.
            EXPECT_TRUE(actor->IntersectSegment({0, 0, 0}, {10, 0, 0}, nullptr));
        }
    }
}

TEST_F(EntityBasics, TheRelativeRotationOfTheOwnRotationIsTheTurnedIdentity)
{
    const Quaternion rotations[] = {{0, 0, 0, 1}, {0, 0.7071068f, 0, 0.7071068f}, {0.5f, 0.5f, 0.5f, 0.5f}};
    for (const Quaternion& r : rotations) {
        Entity* entity = Make<Entity>();
        entity->SetRotation(r);
        const Quaternion q = entity->GetRelativeRotation(r);
        EXPECT_NEAR(q.x, 0.0f, kTolerance);
        EXPECT_NEAR(q.y, 0.0f, kTolerance);
        EXPECT_NEAR(q.z, 0.0f, kTolerance);
        // The result is (0, 0, 0, -1), the same rotation as the identity with the opposite sign.
        // Code that compares w with 1 would take it for a turn.
        EXPECT_NEAR(q.w, -1.0f, kTolerance);
    }
}

TEST_F(EntityBasics, WhileTheCurrentSceneLoadsOnlyTheLoadableStepRuns)
{
    auto* entity = Make<CountingEntity>();
    entity->SetActive(true);
    entity->SetPosition({1.0f, 0.0f, 0.0f});
    scene.loading = true;
    entity->Update();
    EXPECT_EQ(entity->ticks, 0);
    // The move is kept, not lost: the update leaves before the transform step, and the first
    // update after loading applies it.
    EXPECT_NE(entity->m_pendingChanges, 0);
    scene.loading = false;
    entity->Update();
    EXPECT_EQ(entity->ticks, 1);
    EXPECT_EQ(entity->m_pendingChanges, 0);
    ExpectVector(Translation(entity->m_worldMatrix), {1.0f, 0.0f, 0.0f}, "translation");
}

TEST_F(EntityBasics, DeletingAnEntityInItsSceneHandsItToTheScene)
{
    // Has to exist before the delete, so that the error message is recorded.
    ResourceTest::LogRecorder log;
    Entity* entity = Make<Entity>();
    entity->SetName(EngineString("crate"));
    entity->OnAddToScene();
    entity->Delete();
    // The entity is not deleted while it is in a scene. The call hands it to the scene instead and
    // logs an error with the entity's name.
    EXPECT_FALSE(entity->IsDeleted());
    ASSERT_EQ(scene.removed.size(), 1u);
    EXPECT_EQ(scene.removed[0], entity);
    EXPECT_TRUE(log.Contains("Tessaly::Entity::Delete(77)->ERROR: Trying to delete an entity before removing it "
                             "from the scene - crate"));
    entity->OnRemoveFromScene();
    entity->Delete();
    EXPECT_TRUE(entity->IsDeleted());
    // Once the entity has left the scene, the delete goes through directly and the scene is not
    // asked a second time.
    EXPECT_EQ(scene.removed.size(), 1u);
}

TEST_F(EntityBasics, DuplicateHandsACopyToTheCurrentSceneOrDeletesIt)
{
    Actor* actor = Make<Actor>();
    actor->SetPosition({1.0f, 2.0f, 3.0f});
    actor->SetResource(MakeMaster<FixedBox>("box"));
    const int32_t serial = actor->Duplicate();
    ASSERT_EQ(scene.added.size(), 1u);
    auto* copy = static_cast<Actor*>(scene.added[0]);
    // The returned number is the copy's serial, not the original's, so a caller can find the new
    // entity by it.
    EXPECT_EQ(serial, int32_t(copy->GetSerial()));
    EXPECT_STREQ(copy->GetTypeNameText().c_str(), "Actor");
    ExpectVector(copy->Pos, {1.0f, 2.0f, 3.0f}, "copied position");
    ASSERT_NE(Element(copy, 0), nullptr);
    EXPECT_NE(Element(copy, 0), Element(actor, 0));  // its own instance of the same master
    // The copy did not come from Make, so the test deletes it itself.
    copy->Delete();

    scene.hasScene = false;
    // Without a current scene nobody could take the copy, so the answer is 0 and the scene's list
    // does not grow.
    EXPECT_EQ(actor->Duplicate(), 0);
    EXPECT_EQ(scene.added.size(), 1u);
}

TEST_F(EntityBasics, GetIDAnswersTheSerialNumber)
{
    Entity* entity = Make<Entity>();
    SValue id = Scriptable::CallMethod(entity, "GetID", 0, nullptr);
    EXPECT_EQ(id.Type(), uint32_t(TYPE_ENUM));
    // Compared as unsigned, so a serial too large for a signed integer still matches after its way
    // through the script value.
    EXPECT_EQ(uint32_t(id.ToInt()), entity->GetSerial());
}
