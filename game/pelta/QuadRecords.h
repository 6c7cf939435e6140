// The records the sprite framework's manager keeps per frame: the draw state on its state stack,
// runs of quads sharing one texture and blend mode, the vertex layout of a quad corner and a
// queued text.
#pragma once
#include "game/pelta/Transform.h"

#include <cstdint>
#include <string>

namespace PeltaFramework {

struct DrawState {
    Color color;
    int32_t blendMode = 0;
    // Quad corners are snapped to whole pixels while set.
    bool snap = false;
};

// Consecutive quads drawn with one texture (the texture manager's serial id, -1 none) and one
// blend mode (-1 in the empty batch).
struct QuadBatch {
    int32_t textureId = -1;
    int32_t blendMode = -1;
    uint32_t firstQuad = 0;
    uint32_t quadCount = 0;
};

// One quad corner as the vertex buffer holds it (element mask 0x29: position, colour, one pair of
// texture coordinates). A quad is top-left, top-right, bottom-left, bottom-right.
struct QuadVertex {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    // Packed in the renderer's channel layout.
    uint32_t color = 0xFFFFFFFF;
    float u = 0.0f;
    float v = 0.0f;
};
static_assert(sizeof(QuadVertex) == 24);

// One text queued for Render: size in the font handle's low 16 bits, font index in the high ones.
struct TextItem {
    std::string text;
    uint32_t fontHandle = 0;
    Color color;
    Transform transform;
};

} // namespace PeltaFramework
