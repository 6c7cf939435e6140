/*
 * Watches a sphere around the actor and warps a local player who walks into it to the destination
 * teleporter. Tick compares each local player's position with the zone, and Send records the
 * player at both ends and starts the warp. A record blocks another warp until Tick has seen the
 * player inside and then outside again. Destination may be set by name or by entity and is
 * resolved when a player is sent.
 */
#include "game/mapobjects/Teleporter.h"

#include "engine/runtime/math/Matrix.h"
#include "engine/runtime/object/SValue.h"
#include "game/actions/ActionIds.h"
#include "game/characters/Character.h"
#include "game/online/NetworkManager.h"
#include "game/players/Player.h"
#include "game/players/PlayerSlot.h"
#include "game/session/Game.h"

#include <algorithm>

using namespace Tessaly;

void Teleporter::RegisterMembers(const char* key)
{
    MapActor::RegisterMembers(key);
    DeclareGroup(key, "Attributes");
    Declare(key, "Radius", Radius);
    Declare(key, "InitialState", InitialState);
    Declare(key, "Enabled", Enabled, &Teleporter::SetEnabledCB);
    Declare(key, "Destination", Destination, &Teleporter::SetDestinationCB);
}

void Teleporter::Reset()
{
    MapActor::Reset();
    m_transits.clear();
    ApplyInitialState();
}

void Teleporter::ApplyInitialState()
{
    // Set as an attribute, since a plain assignment to the field would bypass SetEnabledCB and
    // with it the activation type and the event to the peers.
    SetAttributeValue(SValue(InitialState), this, "Enabled", 0);
}

void Teleporter::SetEnabledCB(const SValue& value, int)
{
    Enabled = value.ToBool();
    SetActivationType(Enabled ? ACTIVATION_ALWAYS : ACTIVATION_VISIBILITY);
    NetworkManager* network = NetworkManager::Instance();
    // Bit 32 holds the state and the low half the id: id 7 switched on is 0x100000007. The cast to
    // 32 bits keeps a negative id from overwriting the state.
    if (network && network->HasAuthority())
        network->SendGameEvent(kEnableEvent, (uint64_t(Enabled ? 1 : 0) << 32) | uint32_t(NetworkID));
}

void Teleporter::SetDestinationCB(const SValue& value, int)
{
    if (value.Type() == TYPE_STRING) {
        Destination = value.ToString();
        m_destination = nullptr;
        m_destination.SetName(Destination);
        return;
    }
    auto* entity = value.Type() == TYPE_OBJECT ? dynamic_cast<Entity*>(value.GetObject()) : nullptr;
    m_destination = entity;
    Destination = entity ? entity->GetName() : EngineString("");
}

Teleporter::TransitRecord* Teleporter::FindTransit(int32_t networkId)
{
    // The pointer leads into m_transits, so it must not be used after a record is added or
    // removed.
    for (TransitRecord& record : m_transits)
        if (record.NetworkID == networkId)
            return &record;
    return nullptr;
}

void Teleporter::AddTransit(int32_t networkId)
{
    if (!HasTransit(networkId))
        m_transits.push_back({networkId, false});
}

void Teleporter::RemoveTransit(int32_t networkId)
{
    std::erase_if(m_transits, [&](const TransitRecord& record) { return record.NetworkID == networkId; });
}

void Teleporter::Send(Character& player, int slot)
{
    auto* destination = dynamic_cast<Teleporter*>(m_destination.Get());
    if (!destination)
        return;
    // Recorded before the warp starts, or a player still standing in the zone would be sent again
    // at the next tick. When the destination is no teleporter, nothing is recorded.
    AddTransit(player.NetworkID);
    destination->AddTransit(player.NetworkID);
    // Spreads arriving players so that they do not land on one point: slot 0 gets no offset, slot
    // 3 gets 0.25 in x and 0.375 in z.
    const double x = double(destination->Pos.x) + double(slot % 2) * double(kSlotOffsetX);
    const double z = double(destination->Pos.z) + double(slot % 4) * double(kSlotOffsetZ);
    player.RunAction(Actions::ACTION_WARP, {x, z});
}

void Teleporter::Tick()
{
    MapActor::Tick();
    Game* game = Game::Instance();
    if (!Enabled || !game)
        return;
    Matrix4 inverse;
    GetWorldMatrix(inverse);
    inverse.Invert();
    for (int slot = 0; slot < 4; ++slot) {
        Player* player = game->GetSlot(slot).GetPlayer();
        if (!player || player->IsDeleted() || player->m_dead || !player->GetActionSet().m_localPlayer)
            continue;
        Vector3 local;
        Matrix4::TransformPoint(inverse, player->Pos, local);
        // Squared lengths avoid a root; a player exactly at Radius is outside. The test is in the
        // teleporter's own space, so a scale in its world matrix scales the zone too.
        const bool inside = Radius * Radius > local.x * local.x + local.y * local.y + local.z * local.z;
        TransitRecord* record = FindTransit(player->NetworkID);
        if (inside && record)
            record->Seen = true;
        else if (inside)
            Send(*player, slot);
        else if (record && record->Seen)
            RemoveTransit(player->NetworkID);
    }
}
