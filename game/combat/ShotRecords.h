// Stand-in for the shot manager's records until shots exist: what a shot hands to the actor it hits,
// one record per message kind (0 an explosion at a point, 1 a bullet, 2 a beam along a segment,
// 4 a spray from a source entity; mesh bullets carry their own, game/render/MeshBullet.h). A beam
// keeps the damage effects handed to it, which it ends when it closes.
#pragma once
#include "engine/runtime/math/Vector.h"

#include <cstdint>
#include <vector>

class Character;
class EffectEntity;
class Weapon;
namespace Tessaly {
class Entity;
}

struct ShootManager {
    struct Explosion {
        Tessaly::Vector3 centre{0.0f, 0.0f, 0.0f};
        Weapon* weapon = nullptr;
        int32_t ownerId = -1;
    };
    struct Bullet {
        Tessaly::Vector3 position{0.0f, 0.0f, 0.0f};
        Tessaly::Vector3 direction{0.0f, 0.0f, 1.0f};
        Weapon* weapon = nullptr;
        int32_t ownerId = -1;
    };
    struct Beam {
        int32_t ownerId = -1;
        Weapon* weapon = nullptr;
        Tessaly::Vector3 origin{0.0f, 0.0f, 0.0f};
        Tessaly::Vector3 end{0.0f, 0.0f, 0.0f};
        struct HeldEffect {
            EffectEntity* effect;
            Character* character;
        };
        // A damage effect that lives as long as the beam hits `character`.
        void AddDamageFX(EffectEntity* effect, Character* character) { heldEffects.push_back({effect, character}); }
        std::vector<HeldEffect> heldEffects;
    };
    struct Spray {
        int32_t ownerId = -1;
        Weapon* weapon = nullptr;
        Tessaly::Entity* source = nullptr;
    };
};
