/*
 * Precomputes a sheet cut's four vertices around its pivot in SetCut, so that Draw only has to
 * place, colour and queue them through the context's matrix stack.
 */
#include "game/pelta/TileFL2.h"

#include "game/pelta/Image.h"
#include "game/pelta/Manager.h"
#include "game/pelta/SpriteFL2.h"

namespace PeltaFramework {

void TileFL2::SetCut(int32_t cutX, int32_t cutY, int32_t cutWidth, int32_t cutHeight, int32_t cutPivotX,
                     int32_t cutPivotY, uint32_t textureWidth, uint32_t textureHeight)
{
    x = cutX;
    y = cutY;
    width = cutWidth;
    height = cutHeight;
    pivotX = cutPivotX;
    pivotY = cutPivotY;
    const float left = float(-pivotX), top = float(-pivotY);
    const float right = left + float(width), bottom = top + float(height);
    // A texture size of 0 counts as 1, so the divisions below have no zero divisor. With x 32,
    // width 16 and a texture 128 wide, u runs from 0.25 to 0.375.
    const float w = textureWidth ? float(textureWidth) : 1.0f;
    const float h = textureHeight ? float(textureHeight) : 1.0f;
    const float u0 = float(x) / w, v0 = float(y) / h, u1 = float(x + width) / w, v1 = float(y + height) / h;
    quad[0] = {left, top, 0, 0xFFFFFFFF, u0, v0};
    quad[1] = {right, top, 0, 0xFFFFFFFF, u1, v0};
    quad[2] = {left, bottom, 0, 0xFFFFFFFF, u0, v1};
    quad[3] = {right, bottom, 0, 0xFFFFFFFF, u1, v1};
}

int32_t TileFL2::TextureId() const
{
    const Image* image = owner ? owner->GetImage() : nullptr;
    return image ? image->textureId : -1;
}

void TileFL2::Draw(Manager* context, const Transform& t)
{
    if (!context)
        return;
    context->PushMatrix();
    context->ApplyTransform(t, false);
    // Kept while this tile's transform is still applied; after PopMatrix the context would answer
    // with the parent's.
    worldTransform = context->GetCurrentTransform();
    const DrawState& state = context->GetState();
    const Color color = t.color * state.color;
    const int32_t mode = color.a > 0.99f && state.blendMode == 0 ? 3 : state.blendMode;
    context->QueueQuad(quad, mode, TextureId(), color);
    context->PopMatrix();
}

} // namespace PeltaFramework
