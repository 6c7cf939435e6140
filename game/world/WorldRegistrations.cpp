/*
 * Fills the start-up registration with rows for the game classes of the world. A row carries the
 * Game group, a slot, a name string or null, and a pointer to the RegisterClass function of one
 * class; nothing here calls those functions, so adding a row only hands the class over. Rows of
 * one kind share a slot and a name. The vertex formats at the end take another path: they are
 * registered directly, while this function runs.
 */
#include "game/world/WorldRegistrations.h"

#include "engine/render/VertexFormat.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/StartupRegistration.h"
#include "game/characters/Character.h"
#include "game/characters/Turret.h"
#include "game/mapobjects/Area.h"
#include "game/mapobjects/AreaTrigger.h"
#include "game/mapobjects/ActionableDoor.h"
#include "game/mapobjects/Checkpoint.h"
#include "game/mapobjects/ConditionTrigger.h"
#include "game/mapobjects/TimerTrigger.h"
#include "game/mapobjects/CreatureSpawner.h"
#include "game/mapobjects/MapActor.h"
#include "game/mapobjects/MapActorTemplate.h"
#include "game/mapobjects/Objective.h"
#include "game/mapobjects/ObjectiveSystem.h"
#include "game/mapobjects/GameActorExtension.h"
#include "game/mapobjects/PickupeableActor.h"
#include "game/mapobjects/PickupsBox.h"
#include "game/mapobjects/SurvivalSystem.h"
#include "game/mapobjects/VolatileMapObject.h"
#include "game/mapobjects/Teleporter.h"
#include "game/render/BloodParticle.h"
#include "game/render/EffectEntity.h"
#include "game/render/EffectEntityTemplate.h"
#include "game/render/GrassMaterial.h"
#include "game/render/ParticleMaterial.h"
#include "game/render/QuorlMaterial.h"
#include "game/render/QuorlMaterialInstance.h"
#include "game/render/QuorlParticle.h"
#include "game/render/QuorlPostProcess.h"
#include "game/render/QuorlTrails.h"
#include "game/render/RendererTalvex.h"
#include "game/render/SpotLight.h"
#include "game/world/Map.h"
#include "game/world/GroundMesh.h"
#include "game/world/MapPath.h"
#include "game/world/MapRoad.h"
#include "game/world/QuorlDecal.h"
#include "game/world/terrain/HeightmapMaterial.h"
#include "game/world/terrain/QuorlSceneGrid.h"

using namespace Tessaly;

// Defined outside the namespace because the header declares it there; the using directive above
// lets the class names stand unqualified. A new class needs its declaration included above and a
// row here, since taking the address of RegisterClass for it instantiates the template with that
// type.
void AddWorldRegistrations(StartupRegistration& registration)
{
    // Shared by every row below, so that all of them land in the same group.
    const RegistrationGroup game = RegistrationGroup::Game;
    // The game's renderer takes the device back end's place (which passed the capability check).
    registration.Add({game, GameSlot::RendererTalvex, nullptr, &RegisterClass<RendererTalvex>});
    // From here to GroundMesh the rows share the MapClasses slot and the name "Scene". They are
    // added in the order written, Map first.
    registration.Add({game, GameSlot::MapClasses, "Scene", &RegisterClass<Map>});
    registration.Add({game, GameSlot::MapClasses, "Scene", &RegisterClass<Character>});
    registration.Add({game, GameSlot::MapClasses, "Scene", &RegisterClass<EffectEntity>});
    registration.Add({game, GameSlot::MapClasses, "Scene", &RegisterClass<BloodParticle>});
    registration.Add({game, GameSlot::MapClasses, "Scene", &RegisterClass<MapActor>});
    registration.Add({game, GameSlot::MapClasses, "Scene", &RegisterClass<CreatureSpawner>});
    registration.Add({game, GameSlot::MapClasses, "Scene", &RegisterClass<Turret>});
    registration.Add({game, GameSlot::MapClasses, "Scene", &RegisterClass<PickupeableActor>});
    registration.Add({game, GameSlot::MapClasses, "Scene", &RegisterClass<PickupsBox>});
    registration.Add({game, GameSlot::MapClasses, "Scene", &RegisterClass<GameActorExtension>});
    registration.Add({game, GameSlot::MapClasses, "Scene", &RegisterClass<VolatileMapObject>});
    registration.Add({game, GameSlot::MapClasses, "Scene", &RegisterClass<Area>});
    registration.Add({game, GameSlot::MapClasses, "Scene", &RegisterClass<AreaTrigger>});
    registration.Add({game, GameSlot::MapClasses, "Scene", &RegisterClass<Checkpoint>});
    registration.Add({game, GameSlot::MapClasses, "Scene", &RegisterClass<Teleporter>});
    // ActionableActor has no include line of its own; its declaration arrives through another of
    // the headers above, so removing an include that seems unused can break this row.
    registration.Add({game, GameSlot::MapClasses, "Scene", &RegisterClass<ActionableActor>});
    registration.Add({game, GameSlot::MapClasses, "Scene", &RegisterClass<ActionableDoor>});
    registration.Add({game, GameSlot::MapClasses, "Scene", &RegisterClass<ConditionTrigger>});
    registration.Add({game, GameSlot::MapClasses, "Scene", &RegisterClass<TimerTrigger>});
    registration.Add({game, GameSlot::MapClasses, "Scene", &RegisterClass<Objective>});
    registration.Add({game, GameSlot::MapClasses, "Scene", &RegisterClass<SurvivalSystem>});
    registration.Add({game, GameSlot::MapClasses, "Scene", &RegisterClass<SpotLight>});
    registration.Add({game, GameSlot::MapClasses, "Scene", &RegisterClass<QuorlDecal>});
    registration.Add({game, GameSlot::MapClasses, "Scene", &RegisterClass<MapPath>});
    registration.Add({game, GameSlot::MapClasses, "Scene", &RegisterClass<MapRoad>});
    registration.Add({game, GameSlot::MapClasses, "Scene", &RegisterClass<GroundMesh>});
    // This row and the next pass null in place of a name, as the renderer's row does, and each
    // uses a slot that no other row here has.
    registration.Add({game, GameSlot::ObjectiveSystem, nullptr, &RegisterClass<ObjectiveSystem>});
    registration.Add({game, GameSlot::PostProcess, nullptr, &RegisterClass<QuorlPostProcess>});
    // A template and its instance are separate types, so each needs its own row; the same pairing
    // returns with the particle classes and HeightmapMaterial below.
    registration.Add({game, GameSlot::UserDataClasses, "UserDataManager", &RegisterClass<MapActorTemplate>});
    registration.Add({game, GameSlot::UserDataClasses, "UserDataManager", &RegisterClass<MapActorTemplateInstance>});
    registration.Add({game, GameSlot::UserDataClasses, "UserDataManager", &RegisterClass<EffectEntityTemplate>});
    registration.Add({game, GameSlot::UserDataClasses, "UserDataManager", &RegisterClass<EffectEntityTemplateInstance>});
    registration.Add({game, GameSlot::ParticleClasses, "ParticleManager", &RegisterClass<QuorlParticle>});
    registration.Add({game, GameSlot::ParticleClasses, "ParticleManager", &RegisterClass<QuorlParticleInstance>});
    registration.Add({game, GameSlot::ParticleClasses, "ParticleManager", &RegisterClass<QuorlTrails>});
    registration.Add({game, GameSlot::ParticleClasses, "ParticleManager", &RegisterClass<QuorlTrailsInstance>});
    // The name is the one the map classes carry, but the slot is its own.
    registration.Add({game, GameSlot::QuorlSceneGrid, "Scene", &RegisterClass<QuorlSceneGrid>});
    registration.Add({game, GameSlot::MaterialClasses, "MaterialManager", &RegisterClass<HeightmapMaterial>});
    registration.Add({game, GameSlot::MaterialClasses, "MaterialManager", &RegisterClass<HeightmapMaterialInstance>});
    registration.Add({game, GameSlot::MaterialClasses, "MaterialManager", &RegisterClass<QuorlMaterial>});
    registration.Add({game, GameSlot::MaterialClasses, "MaterialManager", &RegisterClass<GrassMaterial>});
    // The masks after this row must all be unsigned 32-bit values: a braced list in a range-based
    // for needs one common element type, so a plain int among them would not compile.
    registration.Add({game, GameSlot::MaterialClasses, "MaterialManager", &RegisterClass<ParticleMaterial>});
    // The program's custom vertex formats: the terrain vertex, and two the game's renderer uses.
    for (uint32_t mask : {QuorlHeightmap::kVertexElements, 0x69u, 0x7Fu})
        VertexFormat::Register(mask);
}
