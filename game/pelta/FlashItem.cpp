/*
 * Supplies the defaults items inherit: setters that agree without storing the value, a command
 * that answers 0, field copying, listener messages and the screen rectangle. Containers use Notify
 * in their updates and MapScreenRect in their draws.
 */
#include "game/pelta/FlashItem.h"

namespace PeltaFramework {

int32_t FlashItem::Command(int32_t a, int32_t b, int32_t c)
{
    (void)a;
    (void)b;
    (void)c;
    return 0;
}

bool FlashItem::SetEnabled(bool value)
{
    (void)value;
    return true;
}

bool FlashItem::SetShown(bool value)
{
    (void)value;
    return true;
}

void FlashItem::CopyItemFields(FlashItem& to) const
{
    to.name = name;
    to.visible = visible;
    to.worldTransform = worldTransform;
    to.time = time;
    for (int i = 0; i < 4; ++i) {
        to.bounds[i] = bounds[i];
        to.screenRect[i] = screenRect[i];
    }
    to.player = player;
    to.objectIndex = objectIndex;
    to.enabled = enabled;
    to.listener = listener;
}

int32_t FlashItem::Notify(uint32_t code, void* pointer)
{
    return listener ? listener->OnMessage(this, code, 0, pointer) : 0;
}

void FlashItem::MapScreenRect(const Tessaly::Matrix4& m, const float rect[4])
{
    // Points are treated as row vectors with z 0, so the translation is read from row 3.
    auto mapX = [&](float x, float y) { return x * m.m[0][0] + y * m.m[1][0] + m.m[3][0]; };
    auto mapY = [&](float x, float y) { return x * m.m[0][1] + y * m.m[1][1] + m.m[3][1]; };
    const float x0 = mapX(rect[0], rect[1]);
    const float y0 = mapY(rect[0], rect[1]);
    const float x1 = mapX(rect[0] + rect[2], rect[1] + rect[3]);
    const float y1 = mapY(rect[0] + rect[2], rect[1] + rect[3]);
    screenRect[0] = x0;
    screenRect[1] = y0;
    // The size keeps its sign: with an x scale of -1 and an offset of 100, x 10 and width 20 map
    // to 90 and 70, giving a width of -20.
    screenRect[2] = x1 - x0;
    screenRect[3] = y1 - y0;
}

} // namespace PeltaFramework
