// Support of the behaviour tests: the AI fixture with the creature spawner registered, every request the action sets see recorded as (id, heading word,
// parameter word), a driven frame time for the phase timers, and a physics manager whose ray
// answers what the test says.
#pragma once
#include "AITestSupport.h"

#include "engine/physics/PhysicManager.h"
#include "engine/resource/Resource.h"
#include "game/actions/ActionIds.h"
#include "game/actions/ActionWords.h"
#include "game/characters/GameActor.h"
#include "game/mapobjects/CreatureSpawner.h"

#include <vector>

namespace AITest {

// A physics manager whose closest-hit rays (3-D and ground-plane) meet `wall` (when set) at `point`
// and record their arguments.
class RayDouble : public Tessaly::PhysicManager {
public:
    Tessaly::PluginNode* RaycastClosest(const Tessaly::Vector3& from, const Tessaly::Vector3& to, int group, int mask,
                                        RaycastResult* result, Tessaly::PluginNode* ignore) override
    {
        (void)from;
        (void)to;
        lastGroup = group;
        lastMask = mask;
        lastIgnore = ignore;
        if (result) {
            result->hit = hits;
            result->point = point;
        }
        return hits ? wall : nullptr;
    }
    Tessaly::PluginNode* RaycastClosest2D(const Tessaly::Vector2& from, const Tessaly::Vector2& to, int group, int mask,
                                          RaycastResult* result, Tessaly::PluginNode* ignore) override
    {
        lastTo2D = to;
        return RaycastClosest({from.x, 0.0f, from.y}, {to.x, 0.0f, to.y}, group, mask, result, ignore);
    }
    bool hits = false;
    // Where a hit lies, and the end of the last ground-plane ray.
    Tessaly::Vector3 point{0.0f, 0.0f, 0.0f};
    Tessaly::Vector2 lastTo2D{0.0f, 0.0f};
    Tessaly::PluginNode* wall = nullptr;
    int lastGroup = 0;
    int lastMask = 0;
    Tessaly::PluginNode* lastIgnore = nullptr;
};

struct Requested {
    int32_t id;
    uint32_t heading;
    uint32_t parameter;
    bool operator==(const Requested&) const = default;
};

class BehaviorFixture : public AIFixture {
protected:
    void RegisterMore(Tessaly::PluginNode* sceneNode) override
    {
        AIFixture::RegisterMore(sceneNode);
        Tessaly::RegisterPlugin<CreatureSpawner>(sceneNode);
        Tessaly::RegisterPlugin<MapActor>(sceneNode);
    }
    void SetUp() override
    {
        AIFixture::SetUp();
        Log().clear();
        FrameTime() = 0.1;
        Actions::ActionSet::SetRequestListener(&Listen);
        Tessaly::Resource::SetFrameTimeSource([] { return FrameTime(); });
    }
    void TearDown() override
    {
        Actions::ActionSet::SetRequestListener(nullptr);
        Tessaly::Resource::SetFrameTimeSource(nullptr);
        AIFixture::TearDown();
    }
    static void Listen(const Actions::ActionSet&, int32_t id, const uint32_t* words)
    {
        Log().push_back({id, words ? words[0] : 0u, words ? words[1] : 0u});
    }
    static std::vector<Requested>& Log()
    {
        static std::vector<Requested> log;
        return log;
    }
    static double& FrameTime()
    {
        static double seconds = 0.1;
        return seconds;
    }
    // The ids requested since the log was last cleared, in order; ACTION_MOVE left out.
    static std::vector<int32_t> Ids()
    {
        std::vector<int32_t> ids;
        for (const Requested& r : Log())
            if (r.id != Actions::ACTION_MOVE)
                ids.push_back(r.id);
        return ids;
    }
    // An owner with its controller and `name` pushed over an empty stack, targeting `target`.
    IBehavior* Pushed(Character* owner, const char* name, GameActor* target = nullptr, const char* params = nullptr)
    {
        AIController* controller = owner->m_aiController ? owner->m_aiController : Controlled(owner);
        controller->GetTargets().mode = AIController::kModeActor;  // no reselection in the way
        if (target)
            controller->SetTargetActor(target, AIController::kModeActor);
        EXPECT_TRUE(controller->PushBehavior(params, name)) << name;
        return controller->GetTopBehavior();
    }
    // One tick of the top behaviour as the controller runs it: directions cleared, then Tick.
    static void Tick(AIController* controller, float dt = 0.1f, uint64_t requested = 0)
    {
        Actions::ActionSet& set = controller->GetOwner()->GetActionSet();
        set.m_moveDirection = {0.0f, 0.0f};
        set.m_facingDirection = {0.0f, 0.0f};
        set.m_requestedMask = requested;
        Log().clear();
        IBehavior* top = controller->GetTopBehavior();
        top->Tick(dt);
        if (controller->GetTopBehavior() == top && top->IsDone())
            controller->PopBehavior();
    }
    // A weapon resource with its id and range, held by the owner.
    Weapon* Arm(Character* owner, int32_t networkId = 77, float range = 10.0f)
    {
        auto* weapon = Make<Weapon>("Gun");
        weapon->NetworkID = networkId;
        weapon->Range = range;
        Tessaly::Scriptable::SetAttributeValue(Tessaly::SValue(static_cast<Tessaly::Scriptable*>(weapon)), owner,
                                               "Weapon", 0);
        return weapon;
    }
    static uint32_t HeadingWord(Character* owner) { return Actions::FloatWord(owner->GetHeading()); }
};

} // namespace AITest
