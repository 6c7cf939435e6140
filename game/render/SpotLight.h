// A spot light effect: an effect entity that carries one dynamic spot light and a visible light cone
// ("FX/SpotCone"), both kept in step with its "Fov", "Range" and "Color" every frame, for
// flashlights, searchlights and muzzle lights that live like any other effect. The light resource
// ("_int/light_<n>") is made at the first frame (and again when the light manager deleted it) and
// given back to the light manager when the entity leaves its scene. Main thread only.
#pragma once
#include "game/render/EffectEntity.h"

#include <cstdint>

namespace Tessaly {
class Light;
} // namespace Tessaly

class SpotLight : public EffectEntity {
    TESSALY_CLASS(SpotLight)

public:
    ~SpotLight() override;
    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "SpotLight"; }
    // Makes the light when missing, then sets the light's colour, range and angle and the cone's
    // turn, scale and colour, then runs the effect's frame.
    void Tick() override;
    // Takes the mesh "FX/SpotCone" as its cone (none when there is no such mesh).
    void OnAddToScene() override;
    // Empties both slots and removes the light it made from the light manager.
    void OnRemoveFromScene() override;

    // Bind a resource (a master as a new instance, an instance as a copy, null to empty) through
    // the "Cone" or "Light" setter.
    static void SetCone(SpotLight* entity, Tessaly::PluginNode* resource);
    static void SetLight(SpotLight* entity, Tessaly::PluginNode* resource);
    void SetConeCB(const Tessaly::SValue& value, int index);
    void SetLightCB(const Tessaly::SValue& value, int index);

    // The cone's width and depth at scale 1 per unit of range: (1 - cos Fov) x Range x 4.
    static float ConeWidth(float fov, float range);
    // The names of new lights count from 0 again (tests).
    static void ResetLightCounter();
    // The light resource this entity made; null before its first frame and after it left its scene.
    Tessaly::Light* GetLightResource() const { return light_; }

    // Cone angle in degrees.
    float Fov = 45.0f;
    float Range = 5.0f;
    Tessaly::Vector3 Color{1.0f, 1.0f, 1.0f};
    Tessaly::PluginNode* Cone = nullptr;
    Tessaly::PluginNode* Light = nullptr;

private:
    void MakeLight();
    void UpdateCone();
    void ForgetLight();

    // Holds a reference.
    Tessaly::Light* light_ = nullptr;
};
