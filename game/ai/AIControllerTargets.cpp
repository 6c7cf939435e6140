// The controller's targets: reselection by mode, the three collectors, the reach tests and the
// SetTarget script method.
#include "game/ai/AIController.h"

#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/threads/CriticalSection.h"
#include "game/characters/Character.h"
#include "game/mapobjects/CreatureSpawner.h"
#include "game/players/Player.h"
#include "game/session/Game.h"

#include <algorithm>

using Tessaly::SValue;
using Tessaly::Vector2;

namespace {

// How far the cone modes search ahead of the owner. The distance modes don't use it; they are
// bounded by the owner's AwarenessRadius through Passes.
constexpr float kConeRange = 20.0f;

// Measures on the ground plane, so a height difference doesn't count. The root is left out because
// the result is only compared with other squares: offsets of 3 and 4 give 25.
float PlanarDistanceSquared(const Tessaly::Vector3& a, const Tessaly::Vector3& b)
{
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    return dx * dx + dz * dz;
}

// What every collector asks of a candidate: a live, targetable character other than the owner,
// within the owner's awareness.
bool Passes(Character* candidate, const Character& owner)
{
    // The null test comes first because an empty player slot may hand in no character, and the
    // tests after it read the candidate.
    if (!candidate || candidate == &owner || candidate->IsDeleted())
        return false;
    if (candidate->UnTargeteable || candidate->m_dead)
        return false;
    return Character::IsCharacterInReach(*candidate, owner, owner.AwarenessRadius);
}

// Both have a team, and not the same one.
bool AreEnemies(const Character& a, const Character& b)
{
    // A negative TeamID means no team, so teams 0 and 1 are enemies, while -1 and 1 are not.
    return a.TeamID >= 0 && b.TeamID >= 0 && a.TeamID != b.TeamID;
}

// The sum of the positions kept and how many were summed, beside the list.
struct Sum {
    // Ground-plane sums: y holds world Z, as in the other Vector2 positions here.
    Vector2 total{0.0f, 0.0f};
    int32_t count = 0;
};

// Keeps the candidate among the eight nearest (equal distances keep arrival order) and sums its
// position; a candidate not nearer than the eighth is skipped and not summed.
void Keep(AIController::Collected& out, Sum& sum, Character* candidate, const Character& owner)
{
    constexpr int32_t kCapacity = AIController::Collected::kCapacity;
    const float distance = PlanarDistanceSquared(candidate->Pos, owner.Pos);
    if (out.count == kCapacity) {
        // Written as a negated less-than so that an equal distance is turned away too, which
        // leaves the earlier arrival in its place.
        if (!(distance < out.distances[kCapacity - 1]))
            return;
        // Gives up the eighth place, which the newcomer then overwrites. The displaced candidate's
        // position stays in the sum, so the mean can cover more characters than the list holds.
        out.count = kCapacity - 1;
    }
    int32_t at = out.count++;
    out.actors[at] = candidate;
    out.distances[at] = distance;
    // One insertion step that keeps the list sorted by rising distance. With 4, 9, 16 in the list,
    // a new 9 starts behind 16, moves ahead of it and stops behind the older 9, because equal
    // distances don't swap.
    for (; at > 0 && out.distances[at] < out.distances[at - 1]; --at) {
        std::swap(out.actors[at], out.actors[at - 1]);
        std::swap(out.distances[at], out.distances[at - 1]);
    }
    sum.total.x += candidate->Pos.x;
    sum.total.y += candidate->Pos.z;
    ++sum.count;
}

// Turns the sum into the mean. With nothing summed, the division is skipped and the mean keeps the
// value the reset Collected gave it.
void Finish(AIController::Collected& out, const Sum& sum)
{
    if (sum.count > 0)
        out.mean = {sum.total.x / float(sum.count), sum.total.y / float(sum.count)};
}

// Relies on the order Keep maintains: the first place holds the smallest distance.
Character* Nearest(const AIController::Collected& found)
{
    return found.count > 0 ? found.actors[0] : nullptr;
}

} // namespace

// Folds "no current reference" and "reference no longer valid" into null, so callers such as
// MoveToTarget need a single test.
TargetRef* AIController::GetCurrentTarget()
{
    TargetRef* ref = m_targets.Current();
    return ref && ref->IsValid() ? ref : nullptr;
}

// ---- Collectors --------------------------------------------------------------------------------

void AIController::CollectPlayers(Collected& out)
{
    // Reset before the early return, so a caller that reuses its list gets an empty one when there
    // is no game or owner.
    out = Collected();
    Game* game = Game::Instance();
    if (!game || !m_owner)
        return;
    Sum sum;
    for (int slot = 0; slot < Game::kPlayerSlots; ++slot) {
        Character* player = game->GetSlot(slot).GetPlayer();
        if (Passes(player, *m_owner))
            Keep(out, sum, player, *m_owner);
    }
    Finish(out, sum);
}

void AIController::CollectEnemyPlayers(Collected& out)
{
    out = Collected();
    Game* game = Game::Instance();
    if (!game || !m_owner)
        return;
    // Held until the function returns, so the whole walk and the filling of the list happen under
    // the registry lock.
    Tessaly::ScopedLock lock(game->CharacterRegistryLock());
    Sum sum;
    for (int slot = 0; slot < Game::kPlayerSlots; ++slot) {
        Character* player = game->GetSlot(slot).GetPlayer();
        // Passes has to run first: it rejects a null player, which AreEnemies would dereference.
        if (Passes(player, *m_owner) && AreEnemies(*player, *m_owner))
            Keep(out, sum, player, *m_owner);
    }
    Finish(out, sum);
}

void AIController::CollectActiveEnemies(Collected& out)
{
    out = Collected();
    Game* game = Game::Instance();
    if (!game || !m_owner)
        return;
    Tessaly::ScopedLock lock(game->CharacterRegistryLock());
    Sum sum;
    // The list is walked under the lock taken above. Teams aren't compared here, which lets
    // SelectTarget use this collector to find the friends of an owner that isn't a player type.
    for (Character* candidate : game->ActiveEnemiesLocked())
        if (Passes(candidate, *m_owner))
            Keep(out, sum, candidate, *m_owner);
    Finish(out, sum);
}

// ---- Reselection -------------------------------------------------------------------------------

namespace {

// The spawner's live creature (not dying, not deleted) nearest to `owner` in 3-D; null when none.
Character* NearestGroupCreature(const CreatureSpawner& spawner, const Character& owner)
{
    Character* nearest = nullptr;
    float best = 0.0f;
    for (Character* creature : spawner.GetLiveCreatures()) {
        // The owner may be one of the spawner's own creatures and must not pick itself. Awareness
        // radius and UnTargeteable play no part here, unlike in Passes.
        if (creature == &owner || creature->m_dead || creature->IsDeleted())
            continue;
        const float dx = creature->Pos.x - owner.Pos.x;
        const float dy = creature->Pos.y - owner.Pos.y;
        const float dz = creature->Pos.z - owner.Pos.z;
        const float squared = dx * dx + dy * dy + dz * dz;
        // The first creature is taken whatever its distance, so the starting value of best is
        // never compared. On a tie the earlier creature stays.
        if (!nearest || squared < best) {
            nearest = creature;
            best = squared;
        }
    }
    return nearest;
}

} // namespace

// Runs the search that belongs to the current mode and stores its result in m_targets. A search
// that finds no character passes null to SetSingle, together with the mode to go on with.
void AIController::SelectTarget()
{
    if (!m_owner)
        return;
    Collected found;
    switch (m_targets.mode) {
    case kModeInitial:
    case kModeClosestPlayer:
        CollectPlayers(found);
        m_targets.SetSingle(Nearest(found), kModeClosestPlayer);
        break;
    case kModeSpawner:
    case kModeSpawnerToo: {
        // The spawner stays the first reference; its live creature nearest to the owner follows
        // as the current target.
        for (int32_t i = 1; i < AITargetList::kRefCount; ++i)
            m_targets.refs[i].Release();
        // currentIndex counts from one: 1 means refs[0] and 2 means refs[1]. A 2 left by the last
        // selection goes back to 1, so the next line reads the spawner and not the released
        // creature; 0 stays 0.
        m_targets.currentIndex = std::min(m_targets.currentIndex, 1);
        auto* spawner = dynamic_cast<CreatureSpawner*>(m_targets.GetCurrentActor());
        // With no live creature the index isn't moved on, so a spawner that was current remains
        // the target.
        if (Character* creature = spawner ? NearestGroupCreature(*spawner, *m_owner) : nullptr) {
            m_targets.refs[1].Set(creature);
            m_targets.currentIndex = 2;
        }
        break;
    }
    case kModeEnemyInCone:
    case kModeAllyInCone: {
        Character* inCone = nullptr;
        if (Game* game = Game::Instance()) {
            // m_forward is a ground-plane vector: its y becomes world Z, and the height is zero.
            const Tessaly::Vector3 forward{m_owner->m_forward.x, 0.0f, m_owner->m_forward.y};
            // Room for one result is offered, and inCone stays null unless the call fills it. The
            // two modes differ only in the selector, -1 or -2.
            game->GetCharactersInCone(m_owner, &inCone, 1, m_targets.mode == kModeEnemyInCone ? -1 : -2,
                                      m_owner->Pos, forward, kConeRange);
        }
        m_targets.SetSingle(inCone, m_targets.mode);
        break;
    }
    // A friend is one of the owner's own side: players for a player type, the game's active
    // enemies for any other.
    case kModeClosestFriend:
        if (m_owner->IsPlayerCreatureType())
            CollectPlayers(found);
        else
            CollectActiveEnemies(found);
        m_targets.SetSingle(Nearest(found), kModeClosestFriend);
        break;
    case kModeClosestEnemy:
        CollectEnemyPlayers(found);
        m_targets.SetSingle(Nearest(found), kModeClosestEnemy);
        break;
    case kModeFriendsCentre:
        CollectActiveEnemies(found);
        if (found.count > 0) {
            m_targets.SetPosition(found.mean, kModeFriendsCentre);
        } else {
            // The mode is written after Clear so that it holds whatever Clear leaves there, and
            // the next SelectTarget looks for the centre again.
            m_targets.Clear();
            m_targets.mode = kModeFriendsCentre;
        }
        break;
    // Modes without a case, such as the actor and point modes SetTarget_f sets, keep the target
    // they have.
    default:
        break;
    }
}

void AIController::Reselect()
{
    // Kept only for the pointer comparison and never dereferenced, so it doesn't matter if
    // SelectTarget lets that actor go.
    const GameActor* before = m_targets.GetCurrentActor();
    SelectTarget();
    const GameActor* after = m_targets.GetCurrentActor();
    if (after != before)
        TESSALY_LOG_INFO("AI %s: target %s (mode %d)", m_owner ? m_owner->GetName().c_str() : "",
                         after ? after->GetName().c_str() : "none", int(m_targets.mode));
}

// ---- Reach -------------------------------------------------------------------------------------

bool AIController::IsPointInReach(const Vector2& point, float range) const
{
    return m_owner && Character::IsPointInReach(*m_owner, point, range);
}

bool AIController::IsActorInReach(GameActor* actor, float range) const
{
    return actor && m_owner && Character::IsInReach(actor, *m_owner, range);
}

bool AIController::IsTargetInReach(TargetRef& target, float range) const
{
    // A live actor is measured as an actor; without one, the last known position is tested as a
    // bare point.
    if (GameActor* actor = target.Get())
        return IsActorInReach(actor, range);
    return IsPointInReach(target.GetLastPosition(), range);
}

// ---- SetTarget ---------------------------------------------------------------------------------

namespace {

// A spawner becomes the group target (mode 2), another game actor the actor target (mode 1); any
// other entity a point target at its place.
void TargetObject(AIController& controller, Tessaly::PluginNode* object)
{
    // The spawner test must come before the actor test: a spawner also goes in through
    // SetTargetActor, and as a plain actor it would miss the mode that picks its creatures.
    if (auto* spawner = dynamic_cast<CreatureSpawner*>(object)) {
        controller.SetTargetActor(spawner, AIController::kModeSpawner);
        return;
    }
    if (auto* actor = dynamic_cast<GameActor*>(object)) {
        controller.SetTargetActor(actor, AIController::kModeActor);
        return;
    }
    // A null object fails all three casts and leaves the current target alone.
    if (auto* entity = dynamic_cast<Tessaly::Entity*>(object))
        controller.GetTargets().SetPosition({entity->Pos.x, entity->Pos.z}, AIController::kModePoint);
}

} // namespace

bool AIController::SetTargetByName(const char* name)
{
    Tessaly::SceneManager* scenes = Tessaly::SceneManager::Instance();
    Tessaly::Scene* scene = scenes ? scenes->GetCurrentScene() : nullptr;
    // A missing scene manager, scene or name ends in a null entity: the result is false and the
    // target stays as it was.
    Tessaly::Entity* entity = scene && name ? scene->FindObject(name) : nullptr;
    if (entity)
        TargetObject(*this, entity);
    return entity != nullptr;
}

// Takes an object name, an object, or a point in two or three dimensions. It returns an empty
// value in every case, so a script can't tell an unknown name from success.
SValue AIController::SetTarget_f(int argc, SValue* argv)
{
    if (argc < 1)
        return SValue();
    const SValue& value = argv[0];
    switch (value.Type()) {
    case Tessaly::TYPE_STRING:
        SetTargetByName(value.ToStdString().c_str());
        break;
    case Tessaly::TYPE_OBJECT:
        TargetObject(*this, dynamic_cast<Tessaly::PluginNode*>(value.GetObject()));
        break;
    case Tessaly::TYPE_VECTOR2: {
        const Vector2 point = value.ToVector2();
        m_targets.SetPosition(point, kModePoint);
        break;
    }
    case Tessaly::TYPE_VECTOR3: {
        const Tessaly::Vector3 point = value.ToVector3();
        // The height is dropped; world Z becomes the second coordinate, as in the other point
        // targets.
        m_targets.SetPosition({point.x, point.z}, kModePoint);
        break;
    }
    default:
        break;
    }
    return SValue();
}
