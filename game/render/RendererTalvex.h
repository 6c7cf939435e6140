// Stand-in for the game renderer's state until it exists: the render mask and pass-mode byte of the
// pass being drawn, the fog and vertical-fog ranges, switches and colours, the main render scene
// (the engine renderer's when one runs, else the stand-in's own), the floating text billboards
// added (recorded, not drawn), the built-in colour textures, and the render targets the materials
// read (none yet). Program-wide; main thread only.
#pragma once
#include "engine/runtime/math/Vector.h"
#include "game/render/RecordedPlacements.h"

#include <cstdint>
#include <string>

namespace Tessaly {
class BaseTexture;
class RenderScene;
}

namespace RendererTalvex {

// Render-mask bits of the passes.
constexpr uint32_t kMaskDefault = 1;
constexpr uint32_t kMaskTransparent = 2;
constexpr uint32_t kMaskAdditive = 8;
// The layer that draws what hides behind others, and the bloom layer.
constexpr uint32_t kMaskOccluded = 0x10;
constexpr uint32_t kMaskBloom = 0x80;

struct State {
    // The pass's mask while no engine renderer runs (see RenderMask).
    uint32_t renderMask = kMaskDefault;
    // 1 for the pass that draws roads, ground meshes and water.
    uint8_t passMode = 0;
    float fogStart = 100.0f;
    float fogEnd = 200.0f;
    Tessaly::Vector2 verticalFog{0.0f, 0.0f};
    bool fogEnabled = true;
    bool verticalFogEnabled = false;
    Tessaly::Vector4 fogColor{0.0f, 0.0f, 0.0f, 0.0f};
    Tessaly::Vector4 verticalFogColor{0.0f, 0.0f, 0.0f, 0.0f};
};

State& Get();
// The render mask of the pass being drawn: the engine renderer's Mask while one runs (it draws its
// main scene once per mask), else the stand-in's renderMask.
uint32_t RenderMask();
// Back to the values above.
void Reset();
// The renderer's main render scene; the stand-in's own while no renderer runs.
Tessaly::RenderScene& MainRenderScene();
// The built-in one-colour texture `name` of the texture manager, made on first use (colour,
// loaded, kept loaded); null without a texture manager.
Tessaly::BaseTexture* ColorTexture(const char* name, const Tessaly::Vector4& color);
// "_colorTex/white", "_colorTex/normal" (0.5, 0.5, 1, 1) and "_colorTex/black".
Tessaly::BaseTexture* WhiteTexture();
Tessaly::BaseTexture* NormalTexture();
Tessaly::BaseTexture* BlackTexture();
// The refraction target "RT/Refraction" and the colour-depth target "PP/ColorDepth": null until
// the game renderer makes them.
Tessaly::BaseTexture* RefractionTarget();
Tessaly::BaseTexture* ColorDepthTarget();

// A floating text: where it starts, its text and colour, its lifetime in seconds and its size.
struct Billboard {
    Tessaly::Vector3 position;
    std::string text;
    Tessaly::Vector4 colour;
    float lifetime;
    float size;
};
using Billboards = RecordedPlacements<Billboard>;
// Adds a floating text billboard (recorded in Billboards).
void AddBillboard(const Tessaly::Vector3& position, const std::string& text, const Tessaly::Vector4& colour,
                  float lifetime, float size);

} // namespace RendererTalvex
