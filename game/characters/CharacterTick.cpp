// The character's game logic of one frame: its box, the heat timer, forward, age and movement,
// the hostage's rescue, the health bar, the area effects of volatile map objects and the water.
#include "game/characters/Character.h"

#include "engine/resource/Camera.h"
#include "engine/resource/ResourceInstance.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/math/MathScalar.h"
#include "engine/runtime/plugins/PerRun.h"
#include "engine/runtime/threads/CriticalSection.h"
#include "game/actions/ActionWords.h"
#include "game/mapobjects/VolatileMapObject.h"
#include "game/players/Player.h"
#include "game/render/EffectEntity.h"
#include "game/screens/GUIGameActorHealth.h"
#include "game/session/Game.h"
#include "game/world/GroundMesh.h"
#include "game/world/Map.h"

#include <cmath>

using namespace Tessaly;

namespace {

// Advances one character by a frame while the game is in its playing state. Tick runs the steps in
// a fixed order: movement comes first, so that the hostage, health bar, area and water steps work
// with this frame's position. Those steps pass data on through fields, such as ShowHealth for the
// bar and m_frameDisplacement, which StepTime sets and UpdateWater reads. A pause stops only the
// time step; the steps after it still run.
constexpr float kHealthBarWidth = 128.0f;
constexpr float kHealthBarLift = 1.5f;
constexpr float kWaterFadeSeconds = 1.0f;

} // namespace

void Character::Tick()
{
    // The box is kept up to date even for a character without a creature type and outside the
    // playing state, as both returns come later.
    UpdateBoundingBox();
    if (CreatureType < 0)
        return;
    Game* game = Game::Instance();
    if (!game || game->GetState() != GS_GAME)
        return;
    Application* application = Application::Instance();
    const float dt = application ? float(application->GetDeltaSeconds()) : 0.0f;
    // Heat that is waiting is applied once its timer runs out. Zero means none is waiting, and the
    // timer then stands still.
    if (m_pendingHeat != 0.0f) {
        m_heatTimer -= dt;
        if (m_heatTimer <= 0.0f)
            ApplyPendingHeat();
    }
    // This has to come before StepTime. UpdateForward also makes the new forward the action set's
    // facing, so a rotation set from elsewhere is not turned back toward the old one.
    if (RotationChanged())
        UpdateForward();
    if (!game->IsPaused())
        StepTime(dt);
    else
        HoldOnGround();
    TickHostage();
    // Clearing the flag before UpdateHealthBar takes the bar away in the same frame the health
    // runs out.
    if (Health <= 0.0f)
        ShowHealth = false;
    UpdateHealthBar();
    ApplyAreaEffects(dt);
    UpdateWater();
}

void Character::UpdateHealthBar()
{
    if (ShowHealth && !m_healthBar) {
        // The character owns the bar, and RemoveHealthBar is where it is deleted. It is added at
        // the world's origin and moved to its place by the next block in the same call.
        m_healthBar = new GUIGameActorHealth(this, kHealthBarWidth, "");
        if (RendererTalvex* renderer = RendererTalvex::Instance())
            renderer->AddWorldGUI({0.0f, 0.0f, 0.0f}, m_healthBar);
    }
    if (ShowHealth && m_healthBar) {
        if (RendererTalvex* renderer = RendererTalvex::Instance())
            renderer->SetWorldGUIPosition(m_healthBar, {Pos.x, Pos.y + CharSize.y + kHealthBarLift, Pos.z});
    } else if (!ShowHealth && m_healthBar) {
        RemoveHealthBar();
    }
}

void Character::RemoveHealthBar()
{
    if (!m_healthBar)
        return;
    if (RendererTalvex* renderer = RendererTalvex::Instance())
        renderer->RemoveWorldGUI(m_healthBar);
    delete m_healthBar;
    m_healthBar = nullptr;
}

void Character::ApplyAreaEffects(float dt)
{
    ICriticalSection& lock = Map::VolatileLock();
    // The lock is held through the whole loop, not just the copy, so the copied pointers are used
    // under it and the effects run under it as well.
    ScopedLock hold(lock);
    // A copy, as an effect may add or remove objects; its storage is kept between frames.
    Map::CopyVolatileMapObjects(m_areaObjects);
    for (VolatileMapObject* object : m_areaObjects) {
        if (!object->Started)
            continue;
        const float dx = object->Pos.x - Pos.x;
        const float dz = object->Pos.z - Pos.z;
        // Distance is taken on the ground plane, and an object at exactly its range still acts.
        if (dx * dx + dz * dz > object->Range * object->Range)
            continue;
        // The owner is null when the summoner is gone or is not a Character; the steps below have
        // to cope with that.
        auto* owner = dynamic_cast<Character*>(Map::GetGameActor(object->SummonerId));
        if (!IsTargetAllowed(owner, object->FireConfiguration, this))
            continue;
        ApplyAreaEffect(*object, owner, dt);
    }
}

void Character::UpdateWater()
{
    Map* map = Map::GetCurrentMap();
    // A dead character leaves the water once; clearing the flag keeps the effects from being
    // stopped again every frame.
    if (Health <= 0.0f) {
        if (m_inWater) {
            m_inWater = false;
            StopWaterEffects(map);
        }
        return;
    }
    if (!map || !map->EnableWater || !map->WaterParts)
        return;
    const float feet = Pos.y - m_modelOffset.y;
    // During a pause StepTime does not run, so this still holds the displacement of the last
    // moving frame and the state does not flip.
    const bool moving = m_frameDisplacement.x != 0.0f || m_frameDisplacement.y != 0.0f;
    if (!m_inWater) {
        // With Pos.y 1 and a model offset of 0.8 the feet are at 0.2, so a water level of 0.5
        // starts the splash, but only while moving. Standing still ends it below.
        if (map->WaterLevel > feet && moving) {
            m_inWater = true;
            if (EffectEntity* splash = EffectEntity::Spawn(map->WaterParts, "/WaterParts"))
                AttachToBone({0.0f, 0.0f, 0.0f}, splash, this, "", Quaternion::Identity, false);
        }
        return;
    }
    if (map->WaterLevel <= feet || !moving) {
        m_inWater = false;
        StopWaterEffects(map);
    }
}

void Character::StopWaterEffects(Map* map)
{
    if (!map || !map->WaterParts)
        return;
    PluginNode* master = map->WaterParts;
    // WaterParts may be an instance, while KillFX is given the template, so the master is looked
    // up first.
    if (auto* instance = dynamic_cast<ResourceInstance*>(master))
        master = instance->GetMaster();
    KillFX(master, kWaterFadeSeconds);
}

void Character::ApplyAreaEffect(const VolatileMapObject& object, Character* owner, float dt)
{
    const double ownerId = owner ? double(owner->NetworkID) : 0.0;
    switch (object.GameplayEffect) {
    case 1:
    case 2: {
        // The patch's last frame counts only what is left of its life: over its life it gives its
        // heat a second times its life, whatever the frames.
        const float seconds = std::min(dt, std::max(object.LifeTime, 0.0f));
        // Effect 1 adds heat and effect 2 takes the same amount away.
        AddBodyHeat((object.GameplayEffect == 1 ? object.BodyHeat : -object.BodyHeat) * seconds, false);
        RunAction(Actions::ACTION_BODY_HEAT, {double(object.Damage), ownerId});
        break;
    }
    case 3:
        RunAction(Actions::ACTION_IRRADIATED, {double(object.Damage)});
        break;
    case 4: {
        // The position travels as whole tenths and the time as whole hundredths, with the rest cut
        // off: x 12.34 becomes 123 and 2.5 s become 250.
        const uint32_t words[2] = {
            Actions::PackHalves(int32_t(object.Pos.x * 10.0f), int32_t(object.Pos.z * 10.0f)),
            Actions::PackHalves(int32_t(object.LifeTime * 100.0f), 0)};
        m_actionSet.Request(Actions::ACTION_WALK_TO, words);
        break;
    }
    default:
        break;
    }
}

void Character::TickHostage()
{
    if (CreatureType != kHostageType)
        return;
    // Once the hostage is carried, or the action is blocked, no rescue is tried and no circle is
    // drawn.
    if (!m_actionSet.IsRunning(Actions::ACTION_CARRIED) && !m_actionSet.IsBlocked(Actions::ACTION_CARRIED)) {
        if (Interactuable)
            TryRescue();
        QueueSelectionCircle();
    }
    // A rescue just made has cleared Interactuable, so the tint is left alone from that frame on.
    if (Interactuable)
        SetModelTint(!m_actionSet.IsRunning(Actions::ACTION_FADE_OUT));
}

void Character::TryRescue()
{
    Game* game = Game::Instance();
    if (!game)
        return;
    // The first player in slot order who passes the tests takes the hostage, even if a later one
    // stands closer. The range is the hostage's own MeleeRange.
    for (int slot = 0; slot < Game::kPlayerSlots; ++slot) {
        Character* player = game->GetSlot(slot).GetPlayer();
        if (!player || player->IsDeleted() || player->m_dead || !player->Interactuable)
            continue;
        if (!player->m_actionSet.CanStart(Actions::ACTION_CARRY))
            continue;
        const float dx = player->Pos.x - Pos.x;
        const float dz = player->Pos.z - Pos.z;
        if (dx * dx + dz * dz > MeleeRange * MeleeRange)
            continue;
        // Both flags are cleared before the action starts. The player's flag is one of the tests
        // above, so another hostage cannot pick the same player while it is off.
        Interactuable = false;
        player->Interactuable = false;
        RunAction(Actions::ACTION_CARRIED, {double(player->NetworkID)});
        return;
    }
}

PluginNode* Character::SelectionCircleMaterial()
{
    static PerRun<PluginNode*> material;
    return material.Get([]() -> PluginNode* {
        // The first manager that knows the material wins. Null means that none does, and
        // QueueSelectionCircle then draws nothing.
        for (ResourceManager* manager : ResourceManager::StartedManagers())
            if (Resource* found = manager->FindResource("GUI/Player_Selection_Circle"))
                return found;
        return nullptr;
    });
}

Camera* Character::CurrentSceneCamera()
{
    SceneManager* scenes = SceneManager::Instance();
    Scene* scene = scenes ? scenes->GetCurrentScene() : nullptr;
    return scene ? scene->GetCamera() : nullptr;
}

void Character::QueueSelectionCircle(const Vector4& color)
{
    PluginNode* material = SelectionCircleMaterial();
    const Camera* camera = CurrentSceneCamera();
    if (!material || !camera)
        return;
    // Turns the circle with the line from camera to character, so it keeps its orientation as seen
    // on screen. With the character straight along +x from the camera the angle is -180 degrees,
    // and the added 90 makes it -90.
    const float angle = -std::atan2(Pos.z - camera->Pos.z, Pos.x - camera->Pos.x) - 3.14159265f;
    // The quad is 2 by 2 units with the character at its centre, whatever the character's size.
    GroundMesh::AddQuad({Pos.x - 1.0f, Pos.z - 1.0f}, {Pos.x + 1.0f, Pos.z + 1.0f}, GroundMesh::MaterialId(material),
                        angle * Math::kRadToDeg + 90.0f, 0.0f, nullptr, nullptr, color);
}
