/*
 * Binds the material instance's reflected members to their script names, and sends BlendMaterial
 * through a callback so that an assignment goes through ILoadable::SetInstance instead of a plain
 * pointer write.
 */
#include "game/render/QuorlMaterialInstance.h"

#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/object/SValue.h"

namespace Tessaly {

void QuorlMaterialInstance::RegisterMembers(const char* key)
{
    using Q = QuorlMaterialInstance;
    MaterialInstance::RegisterMembers(key);
    Declare(key, "BloomFactor", BloomFactor);
    Declare(key, "Factor", Factor);
    Declare(key, "BlendMaterial", BlendMaterial, &Q::SetBlendMaterialCB);
    Declare(key, "Color", Color);
    Declare(key, "RenderOccluded", RenderOccluded);
    Declare(key, "RenderOccludedColor", RenderOccludedColor);
    Declare(key, "ColorMaskColor", ColorMaskColor);
}

void QuorlMaterialInstance::SetBlendMaterialCB(const SValue& value, int index)
{
    ILoadable::SetInstance(this, &BlendMaterial, Scriptable::FindAttribute(this, "BlendMaterial"), index,
                           static_cast<PluginNode*>(value.GetObject()));
}

MaterialInstance* QuorlMaterialInstance::GetBlendInstance() const
{
    // The cast is checked because BlendMaterial is held as a plain ResourceInstance; one of
    // another kind comes back as null.
    return dynamic_cast<MaterialInstance*>(BlendMaterial);
}

} // namespace Tessaly
