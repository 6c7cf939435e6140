// The shot manager in the weapons' scene tree: a ground-plane physics world of round bodies that
// answers the shot manager's 2-D ray casts, an actor that records the messages it hears, and
// helpers to run the manager's frames.
#pragma once
#include "tests/game/combat/WeaponFixture.h"

#include "engine/runtime/plugins/PluginNode.h"
#include "game/characters/GameActor.h"
#include "game/combat/ShootManager.h"
#include "game/mapobjects/VolatileMapObject.h"
#include "game/render/MeshBullet.h"
#include "game/world/Map.h"
#include "game/world/QuorlDecal.h"

#include <cmath>
#include <vector>

namespace WeaponTests {

// Round bodies on the ground plane (centre = the object's x, z): group 1 static, 2 anything else.
class ShotWorld : public Tessaly::PhysicManager {
public:
    struct Body {
        Tessaly::Entity* object;
        float radius;
        int group;
    };
    PluginNode* RaycastClosest2D(const Tessaly::Vector2& from, const Tessaly::Vector2& to, int, int mask,
                                 RaycastResult* result, PluginNode*) override
    {
        ++closestCasts;
        float best = 2.0f;
        const Body* found = nullptr;
        for (const Body& body : bodies) {
            const float t = Enter(body, from, to);
            if ((body.group & mask) && t >= 0.0f && t < best) {
                best = t;
                found = &body;
            }
        }
        if (!found)
            return nullptr;
        if (result) {
            result->hit = true;
            // As the physics back end reports a ground-plane hit: (x, z) in the point's x and y.
            result->point = {from.x + (to.x - from.x) * best, from.y + (to.y - from.y) * best, 0.0f};
            result->normal = {0.0f, 0.0f, 0.0f};
        }
        return found->object;
    }
    std::vector<uint32_t> RaycastMulti2D(const Tessaly::Vector2& from, const Tessaly::Vector2& to, int, int mask,
                                         PluginNode*) override
    {
        std::vector<uint32_t> ids;
        for (const Body& body : bodies)
            if ((body.group & mask) && Enter(body, from, to) >= 0.0f)
                ids.push_back(body.object->GetSerial());
        return ids;
    }
    // The first fraction of the segment inside the body; -1 when it misses.
    static float Enter(const Body& body, const Tessaly::Vector2& from, const Tessaly::Vector2& to)
    {
        const float dx = to.x - from.x;
        const float dz = to.y - from.y;
        const float fx = from.x - body.object->Pos.x;
        const float fz = from.y - body.object->Pos.z;
        const float a = dx * dx + dz * dz;
        const float b = 2.0f * (fx * dx + fz * dz);
        const float c = fx * fx + fz * fz - body.radius * body.radius;
        if (c <= 0.0f)
            return 0.0f;
        const float disc = b * b - 4.0f * a * c;
        if (a == 0.0f || disc < 0.0f)
            return -1.0f;
        const float t = (-b - std::sqrt(disc)) / (2.0f * a);
        return t >= 0.0f && t <= 1.0f ? t : -1.0f;
    }
    std::vector<Body> bodies;
    int closestCasts = 0;
};

// An actor that records each message it hears, in order across actors.
class HearingActor : public GameActor {
    TESSALY_CLASS(HearingActor)

public:
    struct Heard {
        HearingActor* actor;
        int32_t kind;
        int32_t shooter;
        // A shot notice's point.
        Tessaly::Vector3 point;
    };
    int32_t OnMessage(int32_t kind, void* record, void*) override
    {
        const auto* notice = kind == 0 ? static_cast<ShootManager::ShotNotice*>(record) : nullptr;
        heard.push_back({this, kind, notice ? notice->shooter : -2,
                         notice ? notice->point : Tessaly::Vector3{0.0f, 0.0f, 0.0f}});
        return answer;
    }
    int32_t answer = 0;
    static inline std::vector<Heard> heard;
};

// Stands in for map actors: a game actor registered under the key "MapActor", which is what the
// shot manager's map-actor test asks for.
class SceneryActor : public GameActor {
    TESSALY_CLASS_AS(SceneryActor, "MapActor")
};

class ShotFixture : public WeaponFixture {
protected:
    void RegisterMore(Tessaly::PluginNode* sceneNode) override
    {
        WeaponFixture::RegisterMore(sceneNode);
        shots = Tessaly::RegisterPlugin<ShootManager>(root);
        Tessaly::RegisterPlugin<HearingActor>(sceneNode);
        Tessaly::RegisterPlugin<SceneryActor>(sceneNode);
        Tessaly::RegisterPlugin<MeshBullet>(sceneNode);
        Tessaly::RegisterPlugin<QuorlDecal>(sceneNode);
        Tessaly::RegisterPlugin<VolatileMapObject>(sceneNode);
    }
    void SetUp() override
    {
        WeaponFixture::SetUp();
        physics = new ShotWorld();
        physics->SetEnabled(true);
        HearingActor::heard.clear();
    }
    void TearDown() override
    {
        shots->Reset();
        WeaponFixture::TearDown();
        delete physics;
    }
    // One shot-manager frame of `seconds`.
    void Frame(double seconds)
    {
        g_frameSeconds = seconds;
        shots->Update();
        g_frameSeconds = 0.0;
    }
    // A character with a network id of its own that takes hits, standing at `position`.
    Character* Target(const char* name, const Tessaly::Vector3& position, int32_t team = 0)
    {
        Character* character = Make<Character>(name);
        character->NetworkID = ++lastNetworkId;
        character->TeamID = team;
        character->CreatureType = 5;
        character->Pos = position;
        scene->AddObject(character);
        manager->Update();
        character->Health = 100.0f;
        character->m_actionSet.m_hitFactor = 1.0f;
        return character;
    }
    // A wall: a static round body of radius 1 centred at (x, 0, z).
    Tessaly::Entity* Wall(float x, float z)
    {
        auto* wall = Make<Tessaly::Entity>("wall");
        wall->Pos = {x, 0.0f, z};
        physics->bodies.push_back({wall, 1.0f, 1});
        return wall;
    }
    void Body(Tessaly::Entity* object, float radius) { physics->bodies.push_back({object, radius, 2}); }
    // A bullet weapon of speed 10 and range 20 without dispersion.
    Weapon* Gun(const char* name)
    {
        Weapon* weapon = MakeWeapon(name);
        weapon->BulletSpeed = 10.0f;
        weapon->Range = 20.0f;
        weapon->Damage = 10.0f;
        return weapon;
    }
    // The weapon's effect slot bound to a new template.
    void BindEffect(Weapon& weapon, const char* slot)
    {
        Tessaly::Scriptable::SetAttributeValue(Tessaly::SValue(static_cast<Tessaly::Scriptable*>(Template(slot))),
                                               &weapon, slot, 0);
    }
    // The scene's objects, volatile ones too, whose names start with `prefix`, once the scene has
    // taken them in.
    int CountEffects(const char* prefix)
    {
        manager->Update();
        int count = 0;
        for (const auto& list : {scene->GetObjects(), scene->GetVolatileObjects()})
            for (Tessaly::Entity* entity : list)
                count += std::string(entity->GetName().c_str()).rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }
    // The parent's SubWeapon slot bound to `sub` (emptied for null).
    static void BindSubWeapon(Weapon& parent, Weapon* sub)
    {
        const Tessaly::SValue value = sub ? Tessaly::SValue(static_cast<Tessaly::Scriptable*>(sub)) : Tessaly::SValue();
        Tessaly::Scriptable::SetAttributeValue(value, &parent, "SubWeapon", 0);
    }
    // The live bullets in ring order.
    std::vector<ShootManager::Bullet*> LiveBullets()
    {
        std::vector<ShootManager::Bullet*> live;
        for (uint32_t i = 0; i < ShootManager::kBulletCapacity; ++i)
            if (shots->IsBulletAlive(i))
                live.push_back(&shots->GetBullet(i));
        return live;
    }

    ShootManager* shots = nullptr;
    ShotWorld* physics = nullptr;
    int32_t lastNetworkId = 20;
};

} // namespace WeaponTests
