// Entity resources and their instances: world matrices that follow the entity or the outer
// instance, the transformable instance's own position, rotation and scale, enabling on attach,
// and segment tests answered by the master's box.
#include "engine/resource/Entity.h"
#include "engine/resource/EntityResource.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"

#include <gtest/gtest.h>

using namespace Tessaly;

namespace {

// Counts two hooks, so a test can tell how often an update really did work from whether the
// resulting matrix is right.
class BoxInstance : public TransformableEntityResourceInstance {
    TESSALY_CLASS(BoxInstance)

public:
    void OnTransformChanged() override { ++changes; }
    void UpdateWorldCorners() override
    {
        // The count goes up before the base class does the real work. Without that call the
        // corners would stay stale, and the checks on GetWorldCorners would measure this helper
        // instead of the engine.
        ++recomputes;
        TransformableEntityResourceInstance::UpdateWorldCorners();
    }
    int changes = 0;
    int recomputes = 0;
};

// Has no position, rotation or scale of its own, so its world matrix can come only from its owner.
class PlainInstance : public EntityResourceInstance {
    TESSALY_CLASS(PlainInstance)
};

// A master whose box runs from -0.5 to 0.5 on every axis.
class Box : public EntityResource {
    TESSALY_CLASS(Box)

public:
    // Must match the key under which BoxInstance is registered in SetUp, because the class is
    // named here only by string.
    const char* GetInstanceTypeKey() const override { return "BoxInstance"; }
    void GetBoundingBox(Vector3& min, Vector3& max) const override
    {
        min = {-0.5f, -0.5f, -0.5f};
        max = {0.5f, 0.5f, 0.5f};
    }
};

// Vectors are rows here, so the offset belongs in row 3 and not in column 3: Translation(5, 0, 0)
// has 5 in m[3][0].
Matrix4 Translation(float x, float y, float z)
{
    Matrix4 m = Matrix4::Identity;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// A quarter turn about the vertical axis.
const Quaternion kQuarterTurn{0.0f, 0.70710678f, 0.0f, 0.70710678f};

// Gives each test its own registry and one entity. Instances come from Make and masters from
// MakeBox, and both are recorded so that TearDown can take them apart in a fixed order.
class EntityResourceTest : public testing::Test {
protected:
    void SetUp() override
    {
        root = new Plugins();
        RegisterPlugin<Resource>(root);
        RegisterPlugin<ResourceInstance>(root);
        RegisterPlugin<EntityResource>(root);
        RegisterPlugin<EntityResourceInstance>(root);
        RegisterPlugin<Entity>(root);
        RegisterPlugin<Box>(root);
        RegisterPlugin<BoxInstance>(root);
        RegisterPlugin<PlainInstance>(root);
        // Built after the last registration and before the first object is created by key. A class
        // added for a new test belongs above this line.
        TypeCompatibilityTable::Build();
        entity = static_cast<Entity*>(Plugins::CreateByTypeKey("Entity"));
    }
    void TearDown() override
    {
        // A master deletes the instances made of it; the test's references keep them readable.
        for (PluginNode* master : masters_)
            master->Delete();
        for (EntityResourceInstance* instance : made_) {
            // The owner is cleared before the delete, so the instance does not go through its own
            // deletion still tied to the entity or to an outer instance.
            instance->SetOwnerFields(nullptr, nullptr, 0);
            // Instances attached to a master were already deleted by the loop above; the others,
            // such as those owned only by the entity, are deleted here.
            if (!instance->IsDeleted())
                instance->Delete();
            // Gives back the reference taken in Make. It comes last because IsDeleted and Delete
            // still need the object.
            instance->Release();
        }
        // The entity outlives the instances that name it as owner, and the registry outlives
        // everything created from its classes.
        entity->Delete();
        root->Delete();
    }

    // Sets the owner fields but neither attaches the instance nor gives it a master, so a test
    // that needs a box must call AttachInstance itself. The extra reference keeps the object
    // readable after a master has deleted it.
    template <typename T>
    T* Make(ILoadable* owner)
    {
        T* instance = static_cast<T*>(Plugins::CreateByTypeKey(T::StaticTypeKey()));
        instance->SetOwnerFields(owner, nullptr, 0);
        instance->AddRef();
        made_.push_back(instance);
        return instance;
    }

    Box* MakeBox()
    {
        Box* master = static_cast<Box*>(Plugins::CreateByTypeKey("Box"));
        masters_.push_back(master);
        return master;
    }

    // The entity has not moved since its last transform update.
    void SettleEntity() { entity->m_pendingChanges = entity->m_appliedChanges = 0; }

    // Returns a copy, so the result does not depend on the local matrix that GetWorldMatrix may
    // fill and answer with.
    static Matrix4 World(const EntityResourceInstance* instance)
    {
        Matrix4 world;
        return instance->GetWorldMatrix(world);
    }

    Plugins* root = nullptr;
    Entity* entity = nullptr;

private:
    std::vector<EntityResourceInstance*> made_;
    std::vector<PluginNode*> masters_;
};

} // namespace

// The lookups use the plain keys, yet the flags found must include NODE_ENTITY_RESOURCE, so it is
// the entity classes that answer to those keys. Comparing the whole mask also rejects any extra
// flag.
TEST_F(EntityResourceTest, TheEntityResourceClassesHoldTheResourceKeys)
{
    PluginNode* master = PluginNode::FindChild(root, "Resource");
    PluginNode* instance = PluginNode::FindChild(root, "ResourceInstance");
    EXPECT_EQ(master->GetFlags(), uint32_t(NODE_RESOURCE_FAMILY | NODE_MASTER_RESOURCE | NODE_ENTITY_RESOURCE));
    EXPECT_EQ(instance->GetFlags(), uint32_t(NODE_RESOURCE_FAMILY | NODE_RESOURCE_INSTANCE | NODE_ENTITY_RESOURCE));
    EXPECT_STREQ(master->GetTypeName(), "ResourceBase");
    EXPECT_STREQ(instance->GetTypeName(), "ResourceInstanceBase");
}

TEST_F(EntityResourceTest, APositionAloneMovesTheTranslationAndRotationWithItRebuildsEverything)
{
    struct Case {
        bool rotationThroughAttribute;
        // With vectors as rows this element is 2(xz - wy). For the quarter turn that is 2(0 - 0.5)
        // = -1, while a matrix whose rotation was not rebuilt keeps the 0 of the identity.
        float expectedXAxisZ;  // row 0, column 2 of the world matrix
    } cases[] = {{false, 0.0f}, {true, -1.0f}};
    for (const Case& c : cases) {
        BoxInstance* box = Make<BoxInstance>(entity);
        box->Update();  // fully dirty at first: composed from the defaults
        SettleEntity();
        if (c.rotationThroughAttribute)
            Scriptable::SetAttributeValue(SValue(kQuarterTurn), box, "Rot", 0);
        else
            box->Rot = kQuarterTurn;  // not announced: a position change alone does not read it
        // In the first case only the position is marked, so the translation row alone is rewritten
        // although Rot already holds the turn. In the second case the rotation is marked too, and
        // one update rebuilds the whole matrix.
        Scriptable::SetAttributeValue(SValue(Vector3{1.0f, 2.0f, 3.0f}), box, "Pos", 0);
        box->Update();
        const Matrix4 world = World(box);
        EXPECT_FLOAT_EQ(world.m[3][0], 1.0f);
        EXPECT_FLOAT_EQ(world.m[3][1], 2.0f);
        EXPECT_FLOAT_EQ(world.m[3][2], 3.0f);
        EXPECT_NEAR(world.m[0][2], c.expectedXAxisZ, 1e-5f) << c.rotationThroughAttribute;
        EXPECT_EQ(box->GetTransformDirty(), 0);
        // One change comes from the first update and one from the second. Writing both Rot and Pos
        // before an update still counts once.
        EXPECT_EQ(box->changes, 2);
        entity->m_pendingChanges = 0;
    }
}

TEST_F(EntityResourceTest, ATransformableInstanceFollowsTheEntityOnlyWhenSomethingChanged)
{
    BoxInstance* box = Make<BoxInstance>(entity);
    box->SetScale({2.0f, 2.0f, 2.0f});
    box->Update();
    SettleEntity();
    // Nothing is marked on the instance or the entity, so this update must leave the count at 1.
    box->Update();
    EXPECT_EQ(box->changes, 1);

    entity->m_worldMatrix = Translation(10.0f, 0.0f, 0.0f);
    // Writing m_worldMatrix directly leaves no trace; this mark is what makes the instance combine
    // its matrix with the entity's again.
    entity->m_pendingChanges = 1;
    box->Update();
    EXPECT_EQ(box->changes, 2);
    Matrix4 world = World(box);
    EXPECT_FLOAT_EQ(world.m[0][0], 2.0f);
    // The instance's scale applies before the entity's translation. In the opposite order the 10
    // would have been doubled to 20.
    EXPECT_FLOAT_EQ(world.m[3][0], 10.0f);
}

TEST_F(EntityResourceTest, APlainInstanceCopiesTheEntityMatrixOnlyAfterTheEntityMoved)
{
    PlainInstance* plain = Make<PlainInstance>(entity);
    SettleEntity();
    entity->m_worldMatrix = Translation(5.0f, 0.0f, 0.0f);
    plain->Update();
    EXPECT_FLOAT_EQ(World(plain).m[3][0], 0.0f);
    // The new entity matrix was ignored while both change fields were 0. The applied changes alone
    // are enough to make a plain instance copy it.
    entity->m_appliedChanges = 1;
    plain->Update();
    EXPECT_FLOAT_EQ(World(plain).m[3][0], 5.0f);
}

TEST_F(EntityResourceTest, NestedInstancesTakeTheOuterInstancesWorldMatrix)
{
    BoxInstance* outer = Make<BoxInstance>(entity);
    outer->SetPosition({0.0f, 4.0f, 0.0f});
    entity->m_worldMatrix = Translation(1.0f, 0.0f, 0.0f);
    // The outer instance has to be updated first, since the nested ones read its finished matrix:
    // x 1 from the entity and y 4 from its own position. Had the inner position counted, the
    // result would be (8, 11, 7).
    outer->Update();
    PlainInstance* plain = Make<PlainInstance>(outer);
    BoxInstance* inner = Make<BoxInstance>(outer);
    inner->SetPosition({7.0f, 7.0f, 7.0f});  // not applied inside another instance
    plain->Update();
    inner->Update();
    for (const EntityResourceInstance* nested : {static_cast<EntityResourceInstance*>(plain),
                                                 static_cast<EntityResourceInstance*>(inner)}) {
        const Matrix4 world = World(nested);
        EXPECT_FLOAT_EQ(world.m[3][0], 1.0f);
        EXPECT_FLOAT_EQ(world.m[3][1], 4.0f);
        EXPECT_FLOAT_EQ(world.m[3][2], 0.0f);
    }
}

TEST_F(EntityResourceTest, ANestedInstanceClearsItsChangeFlagAndFollowsTheOuterOncePerStep)
{
    BoxInstance* outer = Make<BoxInstance>(entity);
    outer->Update();
    BoxInstance* inner = Make<BoxInstance>(outer);
    inner->SetPosition({7.0f, 7.0f, 7.0f});
    for (int frame = 0; frame < 3; ++frame) {
        // The outer instance moves before the inner one updates in each round. In the first round
        // the inner instance is marked as well, and the two reasons together must still cost one
        // recompute.
        outer->SetPosition({float(frame), 0.0f, 0.0f});
        outer->Update();
        inner->recomputes = 0;
        inner->Update();
        EXPECT_EQ(inner->GetTransformDirty(), 0);
        EXPECT_EQ(inner->recomputes, 1);
        EXPECT_FLOAT_EQ(World(inner).m[3][0], float(frame));
    }
}

// The corners of a nested instance are made again only when the outer instance's matrix changed
// or the nested instance was marked: a still outer costs its nested instances no box transform.
TEST_F(EntityResourceTest, ANestedInstanceRemakesItsCornersOnlyWhenTheOuterMovedOrItWasMarked)
{
    Box* master = MakeBox();
    BoxInstance* outer = Make<BoxInstance>(entity);
    outer->Update();
    BoxInstance* inner = Make<BoxInstance>(outer);
    master->AttachInstance(inner);
    // Set again after the attach, so that the outer instance is the owner during the steps
    // whatever attaching does to these fields.
    inner->SetOwnerFields(outer, nullptr, 0);
    struct Step {
        const char* what;
        bool moveOuter;
        bool markInner;
        int recomputes;
        float cornerX;  // corner 0's x afterwards
    } steps[] = {
        {"first step", false, false, 1, -0.5f},
        {"outer still", false, false, 0, -0.5f},
        {"outer moved", true, false, 1, 2.5f},
        {"outer still again", false, false, 0, 2.5f},
        {"inner marked", false, true, 1, 2.5f},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.moveOuter) {
            outer->SetPosition({3.0f, 0.0f, 0.0f});
            outer->Update();
        }
        // The scale written leaves the corner at 2.5, so the one recompute comes from the mark and
        // not from a different result.
        if (s.markInner)
            inner->SetScale({1.0f, 1.0f, 1.0f});
        inner->recomputes = 0;
        inner->Update();
        EXPECT_EQ(inner->recomputes, s.recomputes);
        EXPECT_EQ(inner->GetTransformDirty(), 0);
        // Corner 0 is the box's minimum: -0.5 while the outer instance is at the origin, and 3 -
        // 0.5 = 2.5 once it has moved.
        EXPECT_FLOAT_EQ(inner->GetWorldCorners()[0].x, s.cornerX);
    }
}

TEST_F(EntityResourceTest, AttachingEnablesInsideTheSceneAndDetachingDisables)
{
    BoxInstance* box = Make<BoxInstance>(entity);
    box->SetPosition({0.0f, 0.0f, 2.0f});
    box->onAttach(entity);
    EXPECT_FALSE(box->IsEnabled());
    EXPECT_FLOAT_EQ(World(box).m[3][2], 2.0f);  // computed at once
    // Set only after the first attach, so the same entity shows both outcomes: the box attached
    // outside the scene stayed disabled, and the plain instance attached next is enabled.
    entity->m_inScene = true;
    PlainInstance* plain = Make<PlainInstance>(entity);
    plain->onAttach(entity);
    EXPECT_TRUE(plain->IsEnabled());
    plain->onDetach(entity);
    EXPECT_FALSE(plain->IsEnabled());
}

TEST_F(EntityResourceTest, TheSegmentTestIsTheMastersBoxInTheInstancesSpace)
{
    Box* master = MakeBox();
    BoxInstance* box = Make<BoxInstance>(nullptr);
    master->AttachInstance(box);
    struct Case {
        Vector3 start, end;
        bool hit;
        float t;  // expected t; -1 where it stays untouched
    } cases[] = {
        {{0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 1.0f}, true, 0.25f},
        {{2.0f, 0.0f, -1.0f}, {2.0f, 0.0f, 1.0f}, false, -1.0f},
    };
    // The first segment is 2 long and meets the box at z -0.5, after 0.5 of its length, so t is
    // 0.25. The second runs at x 2, outside the half width of 0.5, and must leave t at -1. A null
    // t is allowed when only the answer matters.
    for (const Case& c : cases) {
        float t = -1.0f;
        EXPECT_EQ(box->IntersectSegment(c.start, c.end, &t), c.hit);
        EXPECT_FLOAT_EQ(t, c.t);
        EXPECT_EQ(box->IntersectSegment(c.start, c.end, nullptr), c.hit);
    }
    Vector3 min, max;
    box->GetBoundingBox(min, max);
    EXPECT_FLOAT_EQ(max.x, 0.5f);

    PlainInstance* orphan = Make<PlainInstance>(nullptr);
    EXPECT_FALSE(orphan->IntersectSegment({0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 1.0f}, nullptr));
    // An instance without a master has an empty box. The variables still held 0.5 from the call
    // above, so the 0 shows that they are written and not just left alone.
    orphan->GetBoundingBox(min, max);
    EXPECT_FLOAT_EQ(max.x, 0.0f);
}
