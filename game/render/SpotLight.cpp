/*
 * Ties one spot light and one cone mesh to an effect entity's attributes. Entering the scene binds
 * the cone; each tick makes the light if it is missing and pushes colour, range and angle to it
 * and to the cone; leaving the scene empties both slots and takes the light out of the manager.
 * The light is reached in two ways: light_ is the counted resource itself, while the Light slot is
 * read as an instance bound from it.
 */
#include "game/render/SpotLight.h"

#include "engine/model/MeshResource.h"
#include "engine/model/MeshResourceManager.h"
#include "engine/render/Light.h"
#include "engine/render/LightManager.h"
#include "engine/runtime/math/Quaternion.h"
#include "game/render/QuorlMaterialInstance.h"

#include <atomic>
#include <cmath>
#include <cstdio>

using namespace Tessaly;

namespace {

constexpr float kDegToRad = 0.017453292f;
// The light instance lights twice the entity's range.
constexpr float kLightRangeFactor = 2.0f;

// Numbers the lights of every spot light of the process.
std::atomic<int> g_lightCounter{0};

} // namespace

SpotLight::~SpotLight()
{
    // OnRemoveFromScene leaves light_ null, so this releases only the light of an entity destroyed
    // before it left its scene.
    if (light_)
        light_->Release();
}

void SpotLight::RegisterMembers(const char* key)
{
    // The base registers first, so that the attributes removed below already exist.
    EffectEntity::RegisterMembers(key);
    // The cone and the light are its only resources.
    for (const char* name : {"Resource", "StartTime", "EndTime"})
        Scriptable::RemoveAttribute(key, name);
    Declare(key, "Fov", Fov);
    Declare(key, "Range", Range);
    Declare(key, "Color", Color);
    Declare(key, "Cone", Cone, &SpotLight::SetConeCB);
    Declare(key, "Light", Light, &SpotLight::SetLightCB);
}

void SpotLight::SetConeCB(const SValue& value, int index)
{
    SetResource(&Cone, dynamic_cast<PluginNode*>(value.GetObject()), FindAttribute(this, "Cone"), index);
}

void SpotLight::SetLightCB(const SValue& value, int index)
{
    SetResource(&Light, dynamic_cast<PluginNode*>(value.GetObject()), FindAttribute(this, "Light"), index);
}

void SpotLight::SetCone(SpotLight* entity, PluginNode* resource)
{
    if (entity)
        Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(resource)), entity, "Cone", 0);
}

void SpotLight::SetLight(SpotLight* entity, PluginNode* resource)
{
    if (entity)
        Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(resource)), entity, "Light", 0);
}

float SpotLight::ConeWidth(float fov, float range)
{
    // The defaults, 45 degrees and range 5, give (1 - 0.7071) x 5 x 4, about 5.86. An angle of 0
    // gives no width.
    return (1.0f - std::cos(fov * kDegToRad)) * range * 4.0f;
}

void SpotLight::ResetLightCounter()
{
    g_lightCounter.store(0);
}

void SpotLight::OnAddToScene()
{
    MeshResourceManager* meshes = MeshResourceManager::Instance();
    PluginNode* cone = meshes ? dynamic_cast<MeshResource*>(meshes->FindResource("FX/SpotCone")) : nullptr;
    SetCone(this, cone);
    EffectEntity::OnAddToScene();
}

void SpotLight::OnRemoveFromScene()
{
    SetLight(this, nullptr);
    SetCone(this, nullptr);
    // The serial is read before ForgetLight drops the reference and the pointer. With light_ null,
    // a later tick makes a new light.
    if (light_) {
        if (LightManager* lights = LightManager::Instance())
            lights->RemoveResource(light_->GetSerial());
        ForgetLight();
    }
    EffectEntity::OnRemoveFromScene();
}

void SpotLight::ForgetLight()
{
    light_->Release();
    light_ = nullptr;
}

void SpotLight::MakeLight()
{
    if (light_ && light_->IsDeleted())
        ForgetLight();
    LightManager* lights = LightManager::Instance();
    if (light_ || !lights)
        return;
    char name[32];
    // fetch_add returns the value before the increment, so the first name is "_int/light_0". The
    // number is used up even when no light comes back; the next tick then tries the following one.
    std::snprintf(name, sizeof name, "_int/light_%i", g_lightCounter.fetch_add(1));
    light_ = dynamic_cast<Tessaly::Light*>(lights->GetOrCreate("Light", name));
    if (!light_)
        return;
    light_->Type = Tessaly::Light::TYPE_SPOT;
    light_->UpdateCamera = true;
    // Made at run time: never written into a saved scene.
    light_->SetSaveableFlag(false);
    // Balanced by the Release in ForgetLight or in the destructor.
    light_->AddRef();
    SetLight(this, light_);
}

void SpotLight::Tick()
{
    MakeLight();
    // Colour and range go to the instance in the slot, the angle to the shared resource below. A
    // slot that is empty or holds another type is skipped.
    if (auto* instance = dynamic_cast<LightInstance*>(Light)) {
        instance->Color = Color;
        instance->Range = Range * kLightRangeFactor;
        instance->SetEnabled(true);
    }
    if (light_)
        light_->SpotAngle = Fov;
    UpdateCone();
    EffectEntity::Tick();
}

void SpotLight::UpdateCone()
{
    auto* cone = dynamic_cast<MeshResourceInstance*>(Cone);
    if (!cone)
        return;
    const float r = ConeWidth(Fov, Range);
    // The mesh points along +y; a quarter turn about x lays it along the entity's forward axis.
    Quaternion turn;
    Quaternion::FromEuler(0.0f, 90.0f, 0.0f, turn);
    cone->SetRotation(turn);
    // The mesh's length runs along its own y, so y takes the range, and x and z share the width to
    // keep the cone round.
    cone->SetScale({r, Range, r});
    if (auto* material = dynamic_cast<QuorlMaterialInstance*>(cone->MakeMaterialInstance()))
        material->Color = {Color.x, Color.y, Color.z, 1.0f};
}
