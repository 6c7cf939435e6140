/*
 * Fixes the bit order of the shader feature masks: a name's position in its table is its bit, so
 * inserting or moving a name changes the meaning of masks built elsewhere.
 */
#include "engine/render/ShaderDefineNames.h"

namespace Tessaly {

#define TESSALY_BLINN_LIGHTS                                                                                        \
    "LIGHT0_DIRECTIONAL", "LIGHT0_POINT", "LIGHT0_SPOT", "LIGHT1_DIRECTIONAL", "LIGHT1_POINT", "LIGHT1_SPOT",       \
        "LIGHT2_DIRECTIONAL", "LIGHT2_POINT", "LIGHT2_SPOT", "LIGHT3_DIRECTIONAL", "LIGHT3_POINT", "LIGHT3_SPOT"
// Two names a light slot: within this group, slot j has its texture at 2j and its shadow map at 2j
// + 1.
#define TESSALY_BLINN_LIGHT_MAPS                                                                                    \
    "LIGHT0_TEXTURE", "LIGHT0_SHADOWMAP", "LIGHT1_TEXTURE", "LIGHT1_SHADOWMAP", "LIGHT2_TEXTURE", "LIGHT2_SHADOWMAP", \
        "LIGHT3_TEXTURE", "LIGHT3_SHADOWMAP"

const char* const kBasicVertexNames[] = {"PRETRANSFORMED", nullptr};
const char* const kBasicPixelNames[] = {"TEXTURE", "ALPHA_TEST", "FOG", "VERTICAL_FOG", nullptr};
// NO_LIGHTING is bit 12, NORMAL_MAP bit 13, and the light maps take bits 14 to 21.
const char* const kBlinnVertexNames[] = {TESSALY_BLINN_LIGHTS, "NO_LIGHTING", "NORMAL_MAP", TESSALY_BLINN_LIGHT_MAPS,
                                         nullptr};
// Only the first 13 bits agree with the vertex table: NORMAL_MAP is bit 14 here, and the light
// maps start at bit 23.
const char* const kBlinnPixelNames[] = {TESSALY_BLINN_LIGHTS, "NO_LIGHTING", "ALBEDO_MAP", "NORMAL_MAP", "SPECULAR_MAP",
                                        "EMISSIVE_MAP", "ENVIRONMENT_MAP", "ENVIRONMENT_CUBE_MAP", "PARALLAX",
                                        "ALPHA_TEST", "FOG", "VERTICAL_FOG", TESSALY_BLINN_LIGHT_MAPS, nullptr};

const char* const kParticleVertexNames[] = {"BILLBOARD_Y", nullptr};
const char* const kParticlePixelNames[] = {"TEXTURE", nullptr};
const char* const kPostProcessNames[] = {"THRESHOLD", "BLUR", "FINAL_MIX", "COPY", "COLOR_CORRECTION",
                                         "AMBIENT_OCCLUSION", "TEST", nullptr};

#undef TESSALY_BLINN_LIGHTS
#undef TESSALY_BLINN_LIGHT_MAPS

} // namespace Tessaly
