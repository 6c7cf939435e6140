/*
 * Stores fixed-function state and records which pieces of it changed. Setters compare incoming
 * values with the stored ones and raise dirty flags, and ClearDirty lowers them one part at a
 * time. SetFixedLight and MarkLightsUnusedFrom share the in-use and changed tables, so a slot that
 * is retired and later filled again counts as changed.
 */
#include "engine/render/RendererFixedFunction.h"

#include <cstring>

namespace Tessaly {

void RendererFixedFunction::Reset()
{
    // Bytes of 0xFF make each entry equal kUnknown, so the first real value given to SetStageState
    // differs and is marked.
    std::memset(StageStates, 0xFF, sizeof(StageStates));
    std::memset(StageDirty, 1, sizeof(StageDirty));
    std::memset(StageFlags, 0, sizeof(StageFlags));
    std::memset(MoreDirty, 1, sizeof(MoreDirty));
    StagesDirty = true;
    FogStart = FogEnd = 0.0f;
    FogColor = {0, 0, 0, 0};
    FogDirty = FogParametersDirty = FogColorDirty = true;
    MaterialDirty = true;
    LightsDirty = true;
    Lighting = false;
    std::memset(LightInUse, 0, sizeof(LightInUse));
}

void RendererFixedFunction::ClearDirty(uint32_t part)
{
    switch (part) {
    case PART_FOG: FogDirty = FogParametersDirty = FogColorDirty = false; break;
    case PART_LIGHTS: LightsDirty = false; break;
    case PART_MATERIAL: MaterialDirty = false; break;
    default:
        // Any part number other than 1 to 3 lands here; the summary flag saves clearing both
        // tables when no entry was set.
        if (!StagesDirty)
            break;
        std::memset(StageDirty, 0, sizeof(StageDirty));
        std::memset(MoreDirty, 0, sizeof(MoreDirty));
        StagesDirty = false;
        break;
    }
}

void RendererFixedFunction::SetStageState(uint32_t stage, uint32_t entry, uint32_t value)
{
    if (stage >= kStages || entry >= kStageEntries || StageStates[stage][entry] == value)
        return;
    StageStates[stage][entry] = value;
    StageDirty[stage][entry] = 1;
    StagesDirty = true;
}

void RendererFixedFunction::SetMaterialColors(const Vector3& ambient, const Vector4& diffuse, const Vector4& specular)
{
    // The comparison is bytewise, so 0.0 and -0.0 count as different colours.
    const bool same = std::memcmp(&Ambient, &ambient, sizeof(Ambient)) == 0 &&
                      std::memcmp(&Diffuse, &diffuse, sizeof(Diffuse)) == 0 &&
                      std::memcmp(&Specular, &specular, sizeof(Specular)) == 0;
    if (same)
        return;
    Ambient = ambient;
    Diffuse = diffuse;
    Specular = specular;
    MaterialDirty = true;
}

void RendererFixedFunction::SetFixedLight(uint32_t index, const FixedLight& light)
{
    if (index >= kLights)
        return;
    const bool wasInUse = LightInUse[index] != 0;
    LightInUse[index] = 1;
    // Only a light in use with no pending change is compared; one already marked is simply
    // overwritten.
    if (wasInUse && !LightChanged[index]) {
        if (std::memcmp(&Lights[index], &light, sizeof(FixedLight)) == 0)
            return;
    }
    Lights[index] = light;
    LightChanged[index] = 1;
    LightsDirty = true;
}

void RendererFixedFunction::MarkLightsUnusedFrom(uint32_t first)
{
    for (uint32_t i = first; i < kLights; ++i) {
        if (!LightInUse[i])
            continue;
        // Dropping the in-use mark makes SetFixedLight store and flag this slot next time, even
        // for an identical record.
        LightInUse[i] = 0;
        LightChanged[i] = 1;
        LightsDirty = true;
    }
}

} // namespace Tessaly
