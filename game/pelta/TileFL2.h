// One textured quad cut from a sprite's sheet: a pixel rectangle with a pivot, drawn with the
// owner sprite's image texture in the draw state's colour and blend mode.
#pragma once
#include "game/pelta/DisplayObjectFL2.h"
#include "game/pelta/QuadRecords.h"

namespace PeltaFramework {

class TileFL2 : public DisplayObjectFL2 {
public:
    TileFL2() : DisplayObjectFL2(TILE) {}

    // Sets the rectangle and pivot (sheet pixels) and the quad: top-left at (-pivot x, -pivot y),
    // width to the right and height down, texture coordinates of the rectangle on a texture of
    // `textureWidth` x `textureHeight`.
    void SetCut(int32_t x, int32_t y, int32_t width, int32_t height, int32_t pivotX, int32_t pivotY,
                uint32_t textureWidth, uint32_t textureHeight);
    // Queues the quad placed by `t`: its colour times the draw state's, blend mode 3 when that is
    // opaque (alpha above 0.99) in the state's mode 0, else the state's mode. Nothing without a
    // context.
    void Draw(Manager* context, const Transform& t) override;
    // The owner's image texture id; -1 without one.
    int32_t TextureId() const;

    int32_t index = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pivotX = 0;
    int32_t pivotY = 0;
    QuadVertex quad[4];
};

} // namespace PeltaFramework
