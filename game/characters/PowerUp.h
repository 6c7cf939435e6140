// Timed power-ups: the table of the twelve power-up types that the game's scripts fill once
// ("SetPowerUps"), and the holder that an object mixes in to carry active power-ups for their
// duration. While a type is active the factor of its table entry multiplies every value asked
// for with the entry's effect kind. Main thread only.
#pragma once
#include "engine/runtime/text/EngineString.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Tessaly {
class StructTable;
}

// One power-up type as the scripts describe it (all empty and 0 until then). The attached effects are effect templates that
// follow the holder while the type is active, each at the bone of the same position in
// attachmentPoints.
struct PowerUpDefinition {
    std::string name;
    int32_t effectKind = 0;
    float factor = 0.0f;
    // Seconds a pick-up keeps the type active.
    float duration = 0.0f;
    float secondValue = 0.0f;
    // Effect template spawned at the holder when the type is added.
    std::string activationEffect;
    // Effect template spawned where the power-up is picked up.
    std::string pickupEffect;
    std::vector<std::string> attachedEffects;
    std::vector<std::string> attachmentPoints;
};

namespace PowerUp {

constexpr int kTypeCount = 12;

// The table entry of a type 0-11; null for any other type.
const PowerUpDefinition* GetDefinition(int32_t type);
// Entries 0-11 from the script table {"1" = entry, "2" = entry, ...}, up to the first missing
// key; an entry replaces the old one wholesale, entries not given keep theirs.
void SetDefinitions(const Tessaly::StructTable& table);
// Every entry back to its empty start (texts and lists empty, numbers 0).
void ClearDefinitions();

// A holder of timed power-ups: at most one record per type, counted down once a frame; the
// deriving class shows and hides a type's effects in the two hooks.
class Powerapeable {
public:
    struct Active {
        int32_t type = 0;
        float remaining = 0.0f;
    };

    virtual ~Powerapeable() = default;

    // Activates a type 0-11 for its table duration; an active type is neither stacked nor renewed.
    // Types outside the table are refused (false).
    bool AddPowerUp(int32_t type);
    // The removed hook for every record in activation order, then nothing is active.
    void RemoveAllPowerUps();
    // Counts every record down by `seconds`; each that runs out calls the removed hook and goes.
    void UpdatePowerUps(float seconds);
    // The product of the factors of the active types whose effect kind is `kind`; 1.0 when none.
    float GetFactor(int32_t kind) const;

    uint32_t GetPowerUpMask() const { return mask_; }
    const std::vector<Active>& GetActivePowerUps() const { return active_; }

protected:
    virtual void OnPowerUpAdded(int32_t type) = 0;
    virtual void OnPowerUpRemoved(int32_t type) = 0;

private:
    std::vector<Active> active_;
    uint32_t mask_ = 0;
};

} // namespace PowerUp
