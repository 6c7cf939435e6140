/*
 * Binds the attributes of a scenery actor and carries it through its time in a scene. Entry fills
 * the health, registers the actor and resets it; exit drops the health bar, clears the breakers
 * and gives back the registration's reference. In between, the frame update settles whether the
 * actor is active and drives burning and breakers, while the tick handles the flash, the bar and
 * the explosion countdown. The attribute setters keep the breakers matched to the mesh slots, and
 * those that change the destroyable setup also restore the actor. The health bar belongs to the
 * actor, which creates it on demand and deletes it itself.
 */
#include "game/mapobjects/MapActor.h"

#include "engine/model/MeshResource.h"
#include "engine/physics/PhysicBody.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceInstance.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/app/Profiler.h"
#include "engine/runtime/object/Scriptable.h"
#include "engine/runtime/object/SValue.h"
#include "engine/runtime/plugins/Plugins.h"
#include "game/mapobjects/MapObjectValues.h"
#include "game/render/QuorlMaterialInstance.h"
#include "game/screens/GUIGameActorHealth.h"
#include "game/world/Map.h"

#include <algorithm>
#include <cstring>

using namespace Tessaly;

namespace {

// An object that is neither an entity resource nor a resource instance (null passes).
bool IsForeignObject(const SValue& value)
{
    if (value.Type() != TYPE_OBJECT || !value.GetObject())
        return false;
    // An object value that yields no node counts as foreign too; one of the two flags is enough to
    // pass.
    const PluginNode* object = MapObjectValues::ObjectOf(value);
    return !object || !(object->GetFlags() & (NODE_ENTITY_RESOURCE | NODE_RESOURCE_INSTANCE));
}

} // namespace

MapActor::MapActor() = default;

MapActor::~MapActor()
{
    // Covers an actor destroyed while its bar is still shown; after a normal exit the pointer is
    // already null and this does nothing.
    RemoveHealthBar();
}

void MapActor::RegisterMembers(const char* key)
{
    GameActor::RegisterMembers(key);
    DeclareGroup(key, "Resources");
    Declare(key, "Resource", Resource, &MapActor::SetResourceCB);
    DeclareGroup(key, "Effects");
    Declare(key, "TestBurn", TestBurn, &MapActor::SetTestBurnCB);
    Declare(key, "BurnPath", BurnPath, &MapActor::SetBurnPathCB);
    Declare(key, "BurnedMaterial", BurnedMaterial, &MapActor::SetBurnedMaterialCB);
    DeclareGroup(key, "MapActor");
    Declare(key, "Attach", Attach);
    Declare(key, "AttachResources", AttachResources);
    DeclareGroup(key, "Destroyables");
    Declare(key, "Restore", RestoreButton, &MapActor::SetRestoreCB);
    Declare(key, "Destroyable", Destroyable, &MapActor::SetDestroyableCB);
    Declare(key, "KeepBase", KeepBase, &MapActor::SetKeepBaseCB);
    Declare(key, "Explodable", Explodable);
    Declare(key, "ExplodeDelay", ExplodeDelay);
    Declare(key, "ExplodeWeapon", ExplodeWeapon, &MapActor::SetExplodeWeaponCB);
    Declare(key, "ToExplodeEffect", ToExplodeEffect, &MapActor::SetToExplodeEffectCB);
    Declare(key, "RepelFactor", RepelFactor);
    Declare(key, "InitialHealth", InitialHealth, &MapActor::SetInitialHealthCB);
    Declare(key, "Health", Health);
    Declare(key, "ShowHealth", ShowHealth);
    Declare(key, "DestroyablePhysicBody", DestroyablePhysicBody, &MapActor::SetDestroyablePhysicBodyCB);
    Declare(key, "DestroyableMesh", DestroyableMesh, &MapActor::SetDestroyableMeshCB);
    DeclareGroup(key, "General");
    Declare(key, "Template", Template, &MapActor::SetTemplate);
    DeclareMethod(key, "GetBrokenCount", "(INT)", "INT", 1, &MapActor::GetBrokenCount_f);
    DeclareMethod(key, "IsAllBroken", "()", "BOOL", 0, &MapActor::IsAllBroken_f);
    DeclareMethod(key, "IsExploded", "()", "BOOL", 0, &MapActor::IsExploded_f);
    DeclareMethod(key, "GetLitCount", "()", "INT", 0, &MapActor::GetLitCount_f);
    DeclareMethod(key, "IsFullyBurnt", "()", "BOOL", 0, &MapActor::IsFullyBurnt_f);
}

SValue MapActor::GetBrokenCount_f(int argc, SValue* argv)
{
    // Without an argument breaker 0 is asked; an index outside the array answers 0 instead of
    // reading past it.
    const int32_t index = argc >= 1 ? argv[0].ToInt() : 0;
    return SValue(index >= 0 && index < kDestroyableMeshes ? m_breakers[index].GetBrokenCount() : int32_t(0));
}

SValue MapActor::IsAllBroken_f(int, SValue*)
{
    return SValue(AllBroken);
}

SValue MapActor::IsExploded_f(int, SValue*)
{
    return SValue(Exploded);
}

SValue MapActor::GetLitCount_f(int, SValue*)
{
    return SValue(GetLitCount());
}

SValue MapActor::IsFullyBurnt_f(int, SValue*)
{
    return SValue(FullyBurnt);
}

// ---- Life cycle --------------------------------------------------------------------------------

void MapActor::OnAddToScene()
{
    GameActor::OnAddToScene();
    UnloadTime = 0.0f;
    // Every type but Always becomes manual, which is what lets Update tie the active state to
    // visibility.
    if (ActivationType != ACTIVATION_ALWAYS)
        SetActivationType(ACTIVATION_MANUAL);
    SetActive(true);
    // Set here as well as in Reset, because Reset returns early for an actor in a secondary scene.
    Health = InitialHealth;
    // The flag pairs AddRef with the Release on exit: a second entry without an exit in between
    // takes no second reference.
    if (!m_registered) {
        Map::RegisterGameActor(this);
        AddRef();
        m_registered = true;
    }
    Reset();
}

void MapActor::OnRemoveFromScene()
{
    RemoveHealthBar();
    ClearBreakers();
    if (m_registered) {
        Map::UnregisterGameActor(this);
        m_registered = false;
        Release();
    }
    GameActor::OnRemoveFromScene();
}

void MapActor::Reset()
{
    if (!IsInPlay())
        return;
    Health = InitialHealth;
    ExplodeCountdown = -1.0f;
    AllBroken = false;
    FullyBurnt = false;
    BurnProgress = 0.0f;
    DamageFlash = 0.0f;
    // The body gets its group before the breakers are cleared, since their pieces take the
    // collision mask from the body.
    ResetBody();
    ClearBreakers();
    StopFires(0.0f);
    ApplyBurnedLook(0.0f);
}

void MapActor::ResetBody()
{
    if (!DestroyablePhysicBody)
        return;
    int32_t group = kKinematicGroup;
    // MapActor has no Enabled of its own, so it is looked up by name for the subclasses that
    // declare one: true gives group 4, false gives 0, and a class without it keeps 4.
    if (FindAttribute(this, "Enabled"))
        group = GetAttributeValue(this, "Enabled", 0).ToBool() ? kKinematicGroup : 0;
    // Written through the attribute system because the slot may hold either a PhysicBody or a
    // PhysicBodyInstance.
    SetAttributeValue(SValue(group), DestroyablePhysicBody, "ColGroup", 0);
}

void MapActor::SaveUserXML(void*)
{
    Health = InitialHealth;
}

// ---- Frame -------------------------------------------------------------------------------------

void MapActor::Update()
{
    TESSALY_PROFILE_SCOPE("MapActor::Update");
    // Setting Always again on an active actor changes nothing: skipped, as it runs every frame.
    if (Destroyable && (ActivationType != ACTIVATION_ALWAYS || !Active))
        SetActivationType(ACTIVATION_ALWAYS);
    // Only manual actors follow Visible; one set to Always stays active while hidden.
    if (ActivationType == ACTIVATION_MANUAL && Active != Visible)
        SetActive(Visible);
    GameActor::Update();
    UpdateBurning();
    if (Active && Destroyable)
        for (DestroyableMeshHelper& breaker : m_breakers)
            breaker.Update();
}

void MapActor::Tick()
{
    TickFlash();
    TickHealthBar();
    TickExplosion();
}

void MapActor::TickFlash()
{
    // A reset leaves exactly 0, so actors without a flash skip the material lookup below.
    if (DamageFlash == 0.0f)
        return;
    // Each tick keeps nine tenths: a flash of 1.0 is down to about 0.35 after ten ticks.
    DamageFlash *= kFlashDecay;
    // Only one mesh flashes: the first destroyable mesh if there is one, otherwise the first
    // resource.
    PluginNode* target = DestroyableMesh[0] ? DestroyableMesh[0] : Resource[0];
    auto* mesh = dynamic_cast<MeshResourceInstance*>(target);
    if (!mesh)
        return;
    auto* material = dynamic_cast<QuorlMaterialInstance*>(mesh->MakeMaterialInstance());
    if (!material)
        return;
    // A blend material already in place is kept and only its factor changes, so the search by name
    // stops once the flash material has been bound.
    if (!material->BlendMaterial) {
        auto* materials = dynamic_cast<ResourceManager*>(Plugins::FindRegistered("MaterialManager"));
        if (Tessaly::Resource* flash = materials ? materials->FindResource(kFlashMaterial) : nullptr)
            material->SetBlendMaterialCB(SValue(static_cast<Scriptable*>(flash)), 0);
    }
    material->Factor = DamageFlash;
}

void MapActor::TickHealthBar()
{
    // The attribute itself is switched off at zero health, so the bar is removed just below and
    // not made again on the next tick.
    if (ShowHealth && Health <= 0.0f)
        ShowHealth = false;
    if (!ShowHealth) {
        RemoveHealthBar();
        return;
    }
    if (!m_healthBar) {
        // The width is fixed when the bar is made: a box 2 by 3 units on the ground gives 64 * 3 =
        // 192.
        const float extent = std::max(BoundingBox[1].x - BoundingBox[0].x, BoundingBox[1].z - BoundingBox[0].z);
        m_healthBar = new GUIGameActorHealth(this, kHealthBarWidthPerUnit * extent, "");
        if (RendererTalvex* renderer = RendererTalvex::Instance())
            renderer->AddWorldGUI({0.0f, 0.0f, 0.0f}, m_healthBar);
    }
    // The bar follows the actor every tick. The box top counts from the actor's position: at
    // height 10 with a top of 2 the bar stands at 10 + 2 + 1.5 = 13.5.
    if (RendererTalvex* renderer = RendererTalvex::Instance())
        renderer->SetWorldGUIPosition(m_healthBar, {Pos.x, Pos.y + BoundingBox[1].y + kHealthBarLift, Pos.z});
}

void MapActor::RemoveHealthBar()
{
    if (!m_healthBar)
        return;
    // The renderer has to let go of the bar before it is deleted, or it would keep a pointer to
    // freed memory.
    if (RendererTalvex* renderer = RendererTalvex::Instance())
        renderer->RemoveWorldGUI(m_healthBar);
    delete m_healthBar;
    m_healthBar = nullptr;
}

// ---- Attribute callbacks -----------------------------------------------------------------------

void MapActor::BindSlot(PluginNode*& slot, const char* attribute, const SValue& value, int index)
{
    SetInstance(this, &slot, FindAttribute(this, attribute), index, MapObjectValues::ObjectOf(value));
}

void MapActor::SetResourceCB(const SValue& value, int index)
{
    // The index picks an array element directly, so it is checked before the slot's address is
    // taken.
    if (index < 0 || index >= kResourceCount)
        return;
    if (IsForeignObject(value)) {
        TESSALY_LOG_ERROR_AT("MapActor::SetResourceCB(1177)", "Trying to set a non EntityResource to an Entity (%s)",
                             Name.c_str());
        return;
    }
    SetResource(&Resource[index], MapObjectValues::ObjectOf(value), FindAttribute(this, "Resource"), index);
}

void MapActor::SetTestBurnCB(const SValue&, int)
{
    TestBurn = false;
}

void MapActor::SetBurnPathCB(const SValue& value, int index)
{
    BindSlot(BurnPath, "BurnPath", value, index);
}

void MapActor::SetBurnedMaterialCB(const SValue& value, int index)
{
    BindSlot(BurnedMaterial, "BurnedMaterial", value, index);
}

void MapActor::SetRestoreCB(const SValue&, int)
{
    // The attribute works as a button: writing either value restores the actor, and the flag drops
    // back to false.
    Restore();
    RestoreButton = false;
}

void MapActor::SetDestroyableCB(const SValue& value, int)
{
    Restore();
    Destroyable = value.ToBool();
}

void MapActor::SetKeepBaseCB(const SValue& value, int)
{
    KeepBase = value.ToBool();
    // The bound meshes take the new base: piece 0 stays in place when the mesh breaks.
    for (int i = 0; i < kDestroyableMeshes; ++i)
        if (m_breakers[i].Mesh)
            m_breakers[i].CorePart = KeepBase ? 0 : -1;
}

void MapActor::SetExplodeWeaponCB(const SValue& value, int index)
{
    BindSlot(ExplodeWeapon, "ExplodeWeapon", value, index);
}

void MapActor::SetToExplodeEffectCB(const SValue& value, int index)
{
    BindSlot(ToExplodeEffect, "ToExplodeEffect", value, index);
}

void MapActor::SetInitialHealthCB(const SValue& value, int)
{
    Restore();
    InitialHealth = value.ToFloat();
    Health = InitialHealth;
}

void MapActor::SetDestroyablePhysicBodyCB(const SValue& value, int)
{
    if (IsForeignObject(value)) {
        TESSALY_LOG_ERROR_AT("MapActor::SetDestroyablePhysicBodyCB(1213)",
                             "Trying to set a non EntityResource to an Entity (%s)", Name.c_str());
        return;
    }
    PluginNode* object = MapObjectValues::ObjectOf(value);
    // Masters and instances both pass, and null passes to empty the slot; another kind of resource
    // is ignored without a log entry.
    if (object && !dynamic_cast<PhysicBody*>(object) && !dynamic_cast<PhysicBodyInstance*>(object))
        return;
    SetResource(&DestroyablePhysicBody, object, FindAttribute(this, "DestroyablePhysicBody"), 0);
    // Restoring comes after the binding so that it acts on the new body, which becomes kinematic
    // if the actor is in play.
    Restore();
}

void MapActor::SetDestroyableMeshCB(const SValue& value, int index)
{
    if (IsForeignObject(value)) {
        TESSALY_LOG_ERROR_AT("MapActor::SetDestroyableMeshCB(1250)", "Trying to set a non EntityResource to an Entity (%s)",
                             Name.c_str());
        return;
    }
    PluginNode* object = MapObjectValues::ObjectOf(value);
    if (object && !dynamic_cast<MeshResource*>(object) && !dynamic_cast<MeshResourceInstance*>(object))
        return;
    if (index < 0 || index >= kDestroyableMeshes)
        return;
    // Setting the same object again leaves the slot alone, but the breaker below is still given
    // its mesh anew.
    if (object != DestroyableMesh[index])
        SetResource(&DestroyableMesh[index], object, FindAttribute(this, "DestroyableMesh"), index);
    // The breaker takes what the slot now holds, not the value passed in; anything but a mesh
    // instance there gives it null.
    m_breakers[index].SetMesh(dynamic_cast<MeshResourceInstance*>(DestroyableMesh[index]));
    // Needed on every binding, because SetKeepBaseCB skips breakers without a mesh and KeepBase
    // may have been set before this one arrived.
    m_breakers[index].CorePart = KeepBase ? 0 : -1;
}
