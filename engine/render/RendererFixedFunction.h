// The renderer's fixed-function state block: texture-stage combiner states, fog, material colours
// and eight fixed lights, each part with its dirty flags. Materials write it; the back end sends
// what is dirty before a draw without shaders and clears the flags of what it sent.
#pragma once
#include "engine/runtime/math/Vector.h"

#include <cstdint>

namespace Tessaly {

class RendererFixedFunction {
public:
    static constexpr uint32_t kStages = 32;
    static constexpr uint32_t kStageEntries = 8;
    static constexpr uint32_t kLights = 8;
    static constexpr uint32_t kUnknown = 0xFFFFFFFFu;

    // Entries of a stage's combiner: colour operation and arguments 1, 2, 0, then alpha's.
    enum StageEntry : uint32_t {
        COLOR_OP = 0, COLOR_ARG1, COLOR_ARG2, COLOR_ARG0, ALPHA_OP, ALPHA_ARG1, ALPHA_ARG2, ALPHA_ARG0,
    };
    // Parts for ClearDirty.
    enum Part : uint32_t { PART_FOG = 1, PART_LIGHTS = 2, PART_MATERIAL = 3, PART_STAGES = 0 };

    struct FixedLight {
        // 0 directional, 1 point, 2 spot, 3 small point.
        int32_t type = 0;
        Vector3 position{0, 0, 0};
        Vector3 direction{0, 0, 1};
        Vector3 color{0, 0, 0};
        float range = 0.0f;
        // Cosine of the spot cone.
        float cone = 0.0f;
    };

    RendererFixedFunction() { Reset(); }

    // Every combiner state unknown and dirty, fog zero and dirty, material and lights dirty,
    // lighting off, no light in use.
    void Reset();
    void ClearDirty(uint32_t part);
    // Some part is dirty: the back end must send the block before the next draw without shaders.
    bool AnyDirty() const { return StagesDirty || FogDirty || MaterialDirty || LightsDirty; }

    // A combiner entry of a stage; marks it dirty when it changes.
    void SetStageState(uint32_t stage, uint32_t entry, uint32_t value);
    // Stores the material colours; marks them dirty when a component differs.
    void SetMaterialColors(const Vector3& ambient, const Vector4& diffuse, const Vector4& specular);
    // Marks light `index` (0-7) in use; stores the record and marks it changed when it was not in
    // use, was already changed, or differs from the stored one. Other indices are ignored.
    void SetFixedLight(uint32_t index, const FixedLight& light);
    // Marks lights `first` to 7 not in use; one that was in use is marked changed, so that the back
    // end switches it off.
    void MarkLightsUnusedFrom(uint32_t first);

    uint32_t StageStates[kStages][kStageEntries];
    uint8_t StageDirty[kStages][kStageEntries];
    // Some entry of the tables above is dirty (their clearing is skipped otherwise).
    bool StagesDirty = true;
    uint8_t StageFlags[256];
    uint8_t MoreDirty[64];
    bool FogEnabled = false;
    float FogStart = 0.0f;
    float FogEnd = 0.0f;
    Vector4 FogColor{0, 0, 0, 0};
    bool FogDirty = true;
    bool FogParametersDirty = true;
    bool FogColorDirty = true;
    Vector3 Ambient{0, 0, 0};
    Vector4 Diffuse{1, 1, 1, 1};
    Vector4 Specular{0, 0, 0, 0};
    float Power = 0.0f;
    bool MaterialDirty = true;
    FixedLight Lights[kLights];
    uint8_t LightInUse[kLights] = {};
    uint8_t LightChanged[kLights] = {};
    bool LightsDirty = true;
    bool Lighting = false;
};

} // namespace Tessaly
