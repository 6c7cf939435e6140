// An entity's "OnUpdate" text runs in its per-frame step with the entity as "this", before the
// transform step of the same frame.
#include "ScriptTestSupport.h"

#include "engine/resource/Entity.h"

#include <gtest/gtest.h>

using namespace Tessaly;
using namespace ScriptTest;

namespace {

class EntityScriptTest : public ScriptFixture {
protected:
    void AddPlugins() override { RegisterPlugin<Entity>(root); }
};

} // namespace

TEST_F(EntityScriptTest, OnUpdateMovesTheEntityAndTheWorldMatrixFollowsInTheSameUpdate)
{
    auto* entity = static_cast<Entity*>(Plugins::CreateByTypeKey("Entity"));
    entity->OnUpdate = "this.Pos = Vector3(4, 5, 6); seen = this.GetID()";
    struct Step {
        bool active;
        float x;  // translation x after the Update
    } steps[] = {{false, 0.0f}, {true, 4.0f}};
    for (const Step& s : steps) {
        entity->SetActive(s.active);
        entity->Update();
        EXPECT_EQ(entity->m_worldMatrix.m[3][0], s.x) << s.active;
        EXPECT_EQ(entity->m_pendingChanges, 0) << s.active;
    }
    EXPECT_EQ(entity->m_worldMatrix.m[3][2], 6.0f);
    EXPECT_EQ(uint32_t(Number("seen")), entity->GetSerial());
    entity->Delete();
}
