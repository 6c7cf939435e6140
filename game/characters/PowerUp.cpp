/*
 * Keeps the table of power-up definitions and runs the timed records of their holders. Scripts
 * fill the table, a holder copies the duration when a type is added, and the frame update counts
 * that copy down. Factors are read from the table when asked for, so a changed definition affects
 * active types at once but not their remaining time.
 */
#include "game/characters/PowerUp.h"

#include "engine/runtime/object/SValue.h"

using namespace Tessaly;

namespace PowerUp {

namespace {

PowerUpDefinition g_table[kTypeCount];

uint32_t BitOf(int32_t type)
{
    // Types 0 to 11 take bits 0 to 11; the AND keeps the shift within the 32 bits.
    return 1u << (uint32_t(type) & 31u);
}

std::string TextOf(const StructTable& entry, int key)
{
    const SValue* value = entry.Get(std::to_string(key));
    return value ? value->ToStdString() : std::string();
}

float FloatOf(const StructTable& entry, int key, float fallback)
{
    const SValue* value = entry.Get(std::to_string(key));
    return value ? value->ToFloat() : fallback;
}

PowerUpDefinition ParseEntry(const StructTable& entry)
{
    PowerUpDefinition parsed;
    parsed.name = TextOf(entry, 1);
    const SValue* kind = entry.Get("2");
    parsed.effectKind = kind ? kind->ToInt() : 0;
    parsed.factor = FloatOf(entry, 3, 1.0f);
    parsed.duration = FloatOf(entry, 4, 10.0f);
    parsed.secondValue = FloatOf(entry, 5, 10.0f);
    parsed.activationEffect = TextOf(entry, 6);
    parsed.pickupEffect = TextOf(entry, 7);
    // Effects and bones come in pairs from key 8 on, which keeps both lists the same length. With
    // keys 8, 9 and 10 present, only the pair 8 and 9 is read.
    for (int k = 8; entry.Has(std::to_string(k)) && entry.Has(std::to_string(k + 1)); k += 2) {
        parsed.attachedEffects.push_back(TextOf(entry, k));
        parsed.attachmentPoints.push_back(TextOf(entry, k + 1));
    }
    return parsed;
}

} // namespace

const PowerUpDefinition* GetDefinition(int32_t type)
{
    return type >= 0 && type < kTypeCount ? &g_table[type] : nullptr;
}

void SetDefinitions(const StructTable& table)
{
    for (int n = 1; n <= kTypeCount; ++n) {
        const SValue* value = table.Get(std::to_string(n));
        if (!value)
            return;
        StructTable entry = StructTable::AddRef(*value);
        // Script keys start at 1 and table indices at 0. If "3" is missing, entries 0 and 1 are
        // replaced and 2 to 11 stay as they were.
        g_table[n - 1] = ParseEntry(entry);
    }
}

void ClearDefinitions()
{
    for (PowerUpDefinition& definition : g_table)
        definition = PowerUpDefinition{};
}

bool Powerapeable::AddPowerUp(int32_t type)
{
    const PowerUpDefinition* definition = GetDefinition(type);
    if (!definition)
        return false;
    if (mask_ & BitOf(type))
        return true;
    active_.push_back({type, definition->duration});
    mask_ |= BitOf(type);
    // The record and its bit are in place before the hook runs, so the hook already sees the type
    // as active.
    OnPowerUpAdded(type);
    return true;
}

void Powerapeable::RemoveAllPowerUps()
{
    if (mask_ == 0)
        return;
    // The hooks run while the list is being walked, so they must not add or remove power-ups. The
    // mask still shows the types as active until the loop ends.
    for (const Active& record : active_)
        OnPowerUpRemoved(record.type);
    mask_ = 0;
    active_.clear();
}

void Powerapeable::UpdatePowerUps(float seconds)
{
    if (mask_ == 0)
        return;
    for (std::size_t i = 0; i < active_.size();) {
        active_[i].remaining -= seconds;
        if (active_[i].remaining > 0.0f) {
            ++i;
            continue;
        }
        // Copied because the erase destroys the record. The index stays put afterwards, since the
        // next record moves into this place.
        const int32_t type = active_[i].type;
        OnPowerUpRemoved(type);
        mask_ &= ~BitOf(type);
        active_.erase(active_.begin() + std::ptrdiff_t(i));
    }
}

float Powerapeable::GetFactor(int32_t kind) const
{
    // Starting at 1 leaves a value unchanged when nothing matches; factors 2.0 and 1.5 of the same
    // kind give 3.0.
    float factor = 1.0f;
    for (const Active& record : active_) {
        const PowerUpDefinition* definition = GetDefinition(record.type);
        if (definition && definition->effectKind == kind)
            factor *= definition->factor;
    }
    return factor;
}

} // namespace PowerUp
