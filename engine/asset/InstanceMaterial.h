// Stand-in for a skinned model instance's own material until skinned models are drawn (meshes hold
// real material instances): the values the game changes on one instance (alpha, tint, colour override, two colours, whether and in which colour
// it shows through what hides it, and the material blended over it with its strength), made on demand from the model's material, whose values it
// starts with. Main thread only.
#pragma once
#include "engine/runtime/math/Vector.h"

#include <string>

namespace Tessaly {

struct InstanceMaterial {
    float alpha = 1.0f;
    bool tint = false;
    bool colorOverride = false;
    Vector4 color{1.0f, 1.0f, 1.0f, 1.0f};
    Vector4 secondColor{1.0f, 1.0f, 1.0f, 1.0f};
    // The material's kind, as its type key; a player colours only a QuorlMaterialInstance.
    const char* typeKey = "QuorlMaterialInstance";
    // Whether the model shows through what hides it, and in which colour; the colour mask.
    bool renderOccluded = false;
    Vector4 renderOccludedColor{0.0f, 0.0f, 0.0f, 0.0f};
    Vector4 colorMaskColor{0.0f, 0.0f, 0.0f, 0.0f};
    // The name of the material blended over the model (empty: none) and the blend's strength 0-1.
    std::string blendMaterial;
    float blendFactor = 0.0f;
};

// An instance's material: none until made.
class InstanceMaterialSlot {
public:
    InstanceMaterial* Get() { return made_ ? &material_ : nullptr; }
    // Makes it when there is none; an existing one keeps its values.
    InstanceMaterial& Make()
    {
        made_ = true;
        return material_;
    }

private:
    InstanceMaterial material_;
    bool made_ = false;
};

} // namespace Tessaly
