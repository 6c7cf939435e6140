// What each item type gives a player, its floating messages and sounds, and the weapons' display
// names.
#include "game/mapobjects/PickupeableActor.h"

#include "engine/audio/Sound.h"
#include "engine/audio/SoundManager.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/math/Vector.h"
#include "engine/runtime/object/SValue.h"
#include "engine/runtime/text/Format.h"
#include "engine/script/ScriptManager.h"
#include "game/actions/ActionIds.h"
#include "game/actions/ActionSet.h"
#include "game/characters/PowerUp.h"
#include "game/combat/Weapon.h"
#include "game/combat/WeaponManager.h"
#include "game/online/AchievementResource.h"
#include "game/online/AchievementsManager.h"
#include "game/online/BitStream.h"
#include "game/online/NetworkManager.h"
#include "game/players/Inventory.h"
#include "game/players/Player.h"
#include "game/render/EffectEntity.h"
#include "game/render/RendererTalvex.h"
#include "game/screens/LocalisedTexts.h"
#include "game/session/Game.h"

#include <algorithm>
#include <cstring>

using namespace Tessaly;

namespace {

const Vector4 kHealthColour{0.31f, 0.94f, 0.19f, 1.0f};
const Vector4 kAmmoColour{0.4f, 0.59f, 1.0f, 1.0f};
const Vector4 kItemColour{0.11f, 0.4f, 1.0f, 1.0f};
const Vector4 kPowerUpColour{1.0f, 1.0f, 1.0f, 1.0f};
const Vector4 kShadowColour{0.0f, 0.0f, 0.0f, 1.0f};
constexpr float kMessageLife = 2.0f;
constexpr float kMessageSize = 0.3f;
constexpr const char* kHealthSound = "audio/characters/players/all/health.ogg";
// Indexed by GrenadeType, just as TakeGrenades indexes kGrenadeTypeNames, so both tables need the
// same order and kGrenadeTypeCount entries.
const char* const kGrenadeSounds[] = {"audio/weapons/players/grenades/standard/pickup.ogg",
    "audio/weapons/players/grenades/burn/pickup.ogg", "audio/weapons/players/grenades/freeze/pickup.ogg",
    "audio/weapons/players/grenades/stun/pickup.ogg"};
// The share of the maximum health each medikit gives (types 1 to 3).
constexpr float kHealthShares[] = {0.35f, 0.5f, 1.0f};

// A weapon's sound slot (an instance of a sound) played at the point.
void PlaySoundAt(PluginNode* node, const Vector3& position)
{
    // A null node or one of another kind fails the cast and nothing plays, so callers pass a
    // weapon's sound slot without checking it.
    if (auto* sound = dynamic_cast<SoundInstance*>(node))
        sound->PlayAt(position);
}

// A floating message over the player: its shadow, then the text in its colour.
void ShowMessage(const Player& player, const std::string& text, const Vector4& colour)
{
    RendererTalvex* renderer = RendererTalvex::Instance();
    if (!renderer)
        return;
    const Vector3& at = player.Pos;
    // The shadow sits 0.1 to the side of the text and 0.1 below it, with the same life and size so
    // that the two go together.
    renderer->AddBillboard({at.x + 0.1f, at.y + 1.9f, at.z}, text, kShadowColour, kMessageLife, kMessageSize);
    renderer->AddBillboard({at.x, at.y + 2.0f, at.z}, text, colour, kMessageLife, kMessageSize);
}

::Weapon* FindWeapon(const char* name)
{
    WeaponManager* weapons = WeaponManager::Instance();
    return weapons && name ? weapons->FindWeaponByName(name) : nullptr;
}

// The key index of the weapon among the pickups' weapon keys; -1 when it has none.
int32_t WeaponKeyIndex(const ::Weapon& weapon)
{
    // The index is the same number as a pickup's WeaponType and also picks the weapon's bit in the
    // tested mask, so reordering kWeaponTypeNames changes the meaning of both.
    for (int32_t i = 0; i < PickupeableActor::kWeaponTypeCount; ++i)
        if (weapon.GetName() == PickupeableActor::kWeaponTypeNames[i])
            return i;
    return -1;
}

// What the taker of the pickup sees and hears and where.
struct Taking {
    // May be null: the helpers then use weapon key 0, power-up 0 or grenade type 0, and the
    // player's position.
    PickupeableActor* pickup;
    Player& player;
    Inventory& inventory;
    bool fromNetwork;
    // Decides whether Show displays anything. PickItem sets it by comparing network IDs, a
    // separate test from the action set's IsLocallyControlled.
    bool localPlayer;
    int32_t slotIndex;

    Vector3 Where() const { return pickup ? pickup->Pos : player.Pos; }
    void Show(const std::string& text, const Vector4& colour) const
    {
        if (localPlayer)
            ShowMessage(player, text, colour);
    }
};

// Refuses a player at full health, which leaves the medikit on the map. The item type must be 1 to
// 3, because itemType - 1 indexes kHealthShares.
bool TakeHealth(Taking& take, int32_t itemType)
{
    Player& player = take.player;
    const float maximum = player.m_maxHealth;
    // Exact equality holds after a capped heal, because std::min below then stores the maximum
    // itself and not a sum close to it.
    if (player.Health == maximum) {
        // The flag is kept on the pickup, so a player who stays within reach does not add the
        // message again at each refused try.
        if (take.pickup && !take.pickup->HealthFullShown) {
            take.Show(GetBillboardText("HealthFull"), kHealthColour);
            take.pickup->HealthFullShown = true;
        }
        return false;
    }
    // Capped at the maximum: type 2 with a maximum of 200 and a health of 120 gives min(200, 120 +
    // 0.5 * 200) = 200.
    player.Health = std::min(maximum, player.Health + kHealthShares[itemType - 1] * maximum);
    take.Show(Format("%s + 35%%", GetBillboardText("Health").c_str()), kHealthColour);
    SoundManager::PlayAt(kHealthSound, take.Where());
    return true;
}

// The weapon statistics and the weapon-tester achievement of a weapon the local player picked.
void CountWeaponPicked(const ::Weapon& weapon)
{
    AchievementsManager* achievements = AchievementsManager::Instance();
    if (!achievements)
        return;
    ++achievements->m_weaponPickups;
    achievements->AddIntStat("Stat/Weapons/PickedCount", 1);
    // A weapon that is not among the pickups' keys still counts in the statistics above, but has
    // no bit to set in the mask.
    const int32_t key = WeaponKeyIndex(weapon);
    AchievementResource* tested = achievements->FindAchievement("Stat/Weapons/Tested");
    if (key < 0 || !tested)
        return;
    // Or-ing keeps the bits of earlier pickups, so the same weapon taken twice changes nothing.
    // Key 3 adds 1 << 3 = 8, which turns a mask of 5 into 13.
    const int32_t mask = tested->IntStat | int32_t(1u << key);
    achievements->SetIntValue(tested, mask);
    if (uint32_t(mask) == PickupeableActor::kTestedMaskComplete)
        achievements->UnlockAchievement("Achievement/Weapon_Tester");
}

// A weapon already in a secondary slot only gains ammunition; another one is added and placed in a
// slot, pushing out what was there. slotUsed is written only in the second case, otherwise it
// keeps the caller's value.
bool TakeWeapon(Taking& take, int32_t& slotUsed)
{
    // The key is compared with kWeaponTypeCount before it indexes the name table. An unknown key
    // or weapon refuses the take before anything has changed.
    const uint32_t key = take.pickup ? take.pickup->WeaponType : 0u;
    ::Weapon* weapon = key < uint32_t(PickupeableActor::kWeaponTypeCount)
                           ? FindWeapon(PickupeableActor::kWeaponTypeNames[key])
                           : nullptr;
    if (!weapon)
        return false;
    const int32_t id = weapon->GetWeaponId();
    const int32_t amount = weapon->PickupAmmo;
    Inventory& inventory = take.inventory;
    if (take.player.GetActionSet().IsLocallyControlled())
        CountWeaponPicked(*weapon);
    if (inventory.GetSecondarySlot(0) == id || inventory.GetSecondarySlot(1) == id) {
        take.Show(Format("%s +%i", GetBillboardText("Ammo").c_str(), amount), kAmmoColour);
        if (AmmoRecord* record = inventory.GetAmmo(id)) {
            // An unlimited reserve is not a number to add to, so it counts as 0. With 5 in the
            // clip, 20 in reserve and 30 picked up, the new total is 55.
            const int32_t reserve = record->IsUnlimited() ? 0 : record->reserve;
            record->SetTotal(record->clip + reserve + amount);
            // Without this a weapon that had run dry would keep an empty clip although it has
            // ammunition again.
            if (record->clip == 0)
                record->Reload();
        } else {
            inventory.AddWeapon(id, amount, weapon->MaxAmmo, weapon->ClipAmmo);
        }
        PlaySoundAt(weapon->ReloadSound, take.player.Pos);
        return true;
    }
    inventory.AddWeapon(id, amount, weapon->MaxAmmo, weapon->ClipAmmo);
    if (take.localPlayer)
        if (ScriptManager* scripts = ScriptManager::Instance()) {
            // The name is turned into a Lua string literal, so a quote or backslash in it cannot
            // break the expression. The lookup is made only for the local player, since Show would
            // drop the text for others.
            const std::string expression = "Billboards[" + LuaStringLiteral(weapon->DisplayName.c_str()) + "]";
            take.Show(scripts->Evaluate(expression.c_str(), nullptr).ToStdString(), kItemColour);
        }
    // The slot is the requested one, else a free secondary slot, else slot 1, whose weapon is then
    // replaced.
    int32_t slot = take.slotIndex;
    if (slot == -1)
        slot = inventory.FindFreeSecondarySlot();
    if (slot == -1)
        slot = 1;
    // The weapon that loses its slot leaves the inventory too. The test against id keeps the
    // weapon added above from being removed again.
    if (take.slotIndex != -1 || inventory.GetSecondarySlot(slot) != -1)
        if (const int32_t held = inventory.GetSecondarySlot(slot); held != -1 && held != id)
            inventory.RemoveWeapon(held);
    take.player.SetWeaponSlot(weapon, slot,
                              take.player.GetActionSet().IsRunning(Actions::ACTION_CARRY));
    // Handed back so that PickItem can tell the peers which slot was really used, not the -1 it
    // may have been called with.
    slotUsed = slot;
    return true;
}

// The machine that decides hands out the power-up and sends the result; a take that came from the
// network changes no player here and only shows the name and the effect.
bool TakePowerUp(Taking& take)
{
    const int32_t type = take.pickup ? int32_t(take.pickup->PowerUpType) : 0;
    Game* game = Game::Instance();
    if (!take.fromNetwork && game) {
        uint32_t mask = 0;
        // Live players lose their old power-ups wherever they stand, including those too far away
        // to receive the new one.
        for (int slot = 0; slot < Game::kPlayerSlots; ++slot)
            if (Player* player = game->GetSlot(slot).GetPlayer(); player && !player->m_dead)
                player->RemoveAllPowerUps();
        for (int slot = 0; slot < Game::kPlayerSlots; ++slot) {
            Player* player = game->GetSlot(slot).GetPlayer();
            if (!player || player->m_dead)
                continue;
            const Vector3 d = player->Pos - take.player.Pos;
            // Height counts here, and the limit is a distance of 10: an offset of (6, 0, 7) gives
            // 85 and is reached, (8, 0, 7) gives 113 and is not.
            if (d.x * d.x + d.y * d.y + d.z * d.z < PickupeableActor::kPowerUpReachSquared) {
                player->AddPowerUp(type);
                // One bit per player slot: slots 0 and 2 give 1 + 4 = 5. The peers are sent who
                // received it, so they need not measure distances on positions that may differ.
                mask |= 1u << slot;
            }
        }
        if (NetworkManager* network = NetworkManager::Instance()) {
            uint8_t buffer[16] = {};
            // The message takes 32 + 8 = 40 bits, 5 of the 16 bytes.
            BitStream stream = BitStream::Writer(buffer, int32_t(sizeof(buffer)));
            stream.WriteUInt32(uint32_t(type));
            stream.WriteBits(mask, 8);
            network->SendMessage(NetworkManager::POWER_UP, stream);
        }
    }
    if (const PowerUpDefinition* entry = PowerUp::GetDefinition(type)) {
        // Calls ShowMessage directly and not through Show, so the name also appears over a taker
        // who is not the local player.
        ShowMessage(take.player, entry->name, kPowerUpColour);
        if (!entry->pickupEffect.empty())
            if (EffectEntity* effect = EffectEntity::Spawn(EffectEntity::FindTemplate(entry->pickupEffect.c_str()), nullptr))
                effect->SetPosition(take.Where());
    }
    // Taken even when the type has no definition; only the name and the effect are then left out.
    return true;
}

bool TakeGrenades(Taking& take)
{
    // The remainder keeps the type inside the name and sound tables: 5 becomes 5 % 4 = 1.
    const uint32_t type = take.pickup ? take.pickup->GrenadeType % PickupeableActor::kGrenadeTypeCount : 0u;
    take.inventory.ResetGrenades(EngineString(PickupeableActor::kGrenadeTypeNames[type]),
                                 PickupeableActor::kGrenadesPerPickup);
    if (::Weapon* grenade = FindWeapon(Format("Grenade/%s", PickupeableActor::kGrenadeTypeNames[type])))
        Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(grenade)), &take.player, "Grenade", 0);
    take.Show(GetBillboardText("GrenadeX5"), kItemColour);
    SoundManager::PlayAt(kGrenadeSounds[type], take.Where());
    return true;
}

bool TakeTurret(Taking& take, int32_t itemType)
{
    const Actions::ActionSet& set = take.player.GetActionSet();
    // A carry that is requested but not yet running counts too, otherwise a second turret could be
    // taken before the first carry starts.
    if (set.IsRunning(Actions::ACTION_CARRY) || set.IsRequested(Actions::ACTION_CARRY)) {
        // The flag is raised only when the message is really shown, so a refused remote player
        // does not use up the local player's message.
        if (take.pickup && !take.pickup->HandsFullShown && take.localPlayer) {
            ShowMessage(take.player, GetBillboardText("HandsFull"), kHealthColour);
            take.pickup->HandsFullShown = true;
        }
        return false;
    }
    // The second argument numbers the turrets from 0: item types 10 to 14 become 0 to 4.
    take.player.RunAction(Actions::ACTION_CARRY, {double(PickupeableActor::kTurretCreatureType),
                                                  double(itemType - PickupeableActor::ITEM_FIRST_TURRET)});
    take.Show(GetBillboardText("Turret"), kItemColour);
    // The turret's item name is looked up as a weapon name just for its sound; the take succeeds
    // without one.
    if (::Weapon* turret = FindWeapon(PickupeableActor::kItemTypeNames[itemType]))
        PlaySoundAt(turret->ChangeSound, take.player.Pos);
    return true;
}

} // namespace

// Checks who may decide, lets the switch run the item's own step, then pays out score, lives and
// charge in one place. Whatever leaves taken false ends without telling the peers and without
// running the script.
bool PickupeableActor::PickItem(int32_t itemType, bool fromNetwork, PickupeableActor* pickup, Player* player,
                                int32_t slotIndex)
{
    Inventory* inventory = player ? player->GetInventory() : nullptr;
    if (!inventory)
        return false;
    const bool local = player->GetActionSet().IsLocallyControlled();
    NetworkManager* network = NetworkManager::Instance();
    const bool client = network && network->IsConnected() && !network->IsHost();
    // A connected client waits for the host's word, which arrives with fromNetwork set; taking on
    // its own could disagree with the host.
    if (client && !fromNetwork)
        return false;
    // This check lets the default case below assume a turret: only 10 to 14 are left for it. It
    // also keeps the type inside the tables that the helpers index.
    if (itemType < 0 || itemType > ITEM_LAST_TURRET) {
        TESSALY_LOG_ERROR_AT("PickupeableActor::PickItem(377)", "%s", "Unknown item type");
        return false;
    }
    Game* game = Game::Instance();
    const bool localPlayer = game && player->NetworkID == game->GetLocalPlayerNetworkID();
    Taking take{pickup, *player, *inventory, fromNetwork, localPlayer, slotIndex};
    bool taken = false;
    int32_t slotUsed = slotIndex;
    int32_t points = 0;
    int32_t lives = 0;
    float ultraCharge = 0.0f;
    switch (itemType) {
    case ITEM_HP20:
    case ITEM_HP50:
    case ITEM_HP100: taken = TakeHealth(take, itemType); break;
    case ITEM_LIVE: lives = 1; break;
    case ITEM_ULTRA_CHARGE:
        ultraCharge = float(pickup ? pickup->Amount : 1);
        if (local && game) {
            game->AddUltraCharge(game->GetLocalSlotIndex(), ultraCharge);
            if (AchievementsManager* achievements = AchievementsManager::Instance())
                ++achievements->m_kind5Pickups;
        }
        break;
    case ITEM_MONEY: points = kMoneyPoints; break;
    case ITEM_WEAPON: taken = TakeWeapon(take, slotUsed); break;
    case ITEM_POWER_UP: taken = TakePowerUp(take); break;
    case ITEM_GRENADE: taken = TakeGrenades(take); break;
    case ITEM_NONE: break;
    default: taken = TakeTurret(take, itemType); break;
    }
    // Score, lives and charge belong to a player slot, so without a game or a slot such an item is
    // refused.
    const int32_t slot = game ? game->GetPlayerSlotIndex(player) : -1;
    if (slot >= 0 && (points || lives || ultraCharge != 0.0f)) {
        if (points)
            game->AddScore(slot, uint32_t(points));
        game->GetSlot(slot).lives += lives;
        if (ultraCharge != 0.0f)
            game->AddUltraCharge(slot, ultraCharge);
        taken = true;
    }
    // Only a taken pickup is told to the peers and runs its script: a refused one stays where it is.
    if (!taken)
        return false;
    // Only a newly placed weapon changes slotUsed. Other items pass slotIndex on, so -1 goes out
    // as 0xFFFFFFFF.
    if (network && network->IsHost() && pickup)
        network->SendPickItem(pickup->NetworkID, player->NetworkID, uint32_t(itemType), uint32_t(slotUsed));
    // The script is given the player who took the item, not the pickup.
    if (pickup && pickup->OnPickupScript.Length() > 0)
        if (ScriptManager* scripts = ScriptManager::Instance())
            scripts->DoString(pickup->OnPickupScript.c_str(), player, false, 0.0f);
    return true;
}

// ---- Display names -----------------------------------------------------------------------------

const char* const* PickupeableActor::GetItemDisplayNames()
{
    // The buffers are static, so the returned pointers stay valid, but a later rebuild can change
    // the text behind them. The extra last entry of the table is never written and stays null as
    // the end mark.
    static char names[kWeaponTypeCount][kDisplayNameLength + 1] = {};
    static const char* table[kWeaponTypeCount + 1] = {};
    static uint32_t calls = 0;
    // The count is tested before it is raised, so calls 1, 1201 and 2401 rebuild. A weapon that
    // cannot be found yet is listed by its key until the next rebuild.
    if (calls++ % kDisplayNameRefreshCalls == 0) {
        for (int32_t i = 0; i < kWeaponTypeCount; ++i) {
            const ::Weapon* weapon = FindWeapon(kWeaponTypeNames[i]);
            const char* name = kWeaponTypeNames[i];
            if (weapon)
                name = weapon->DisplayName.Length() > 0 ? weapon->DisplayName.c_str() : weapon->GetName().c_str();
            std::strncpy(names[i], name, kDisplayNameLength);
            // strncpy adds no terminator when the name fills all 31 bytes.
            names[i][kDisplayNameLength] = '\0';
            table[i] = names[i];
        }
    }
    return table;
}
