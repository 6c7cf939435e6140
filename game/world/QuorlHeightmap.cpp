/*
 * Tracks a terrain's load state without real work: Load and Unload switch both flags together, and
 * Update counts itself and clears the colour request.
 */
#include "game/world/QuorlHeightmap.h"

namespace Tessaly {

QuorlHeightmap* QuorlHeightmap::Create(Map* owner)
{
    return new QuorlHeightmap(owner);
}

void QuorlHeightmap::Delete()
{
    Unload();
    delete this;
}

void QuorlHeightmap::Load()
{
    loaded_ = true;
    physicBodyReady = true;
}

void QuorlHeightmap::Update()
{
    ++updateCount;
    colorsDirty = false;
}

void QuorlHeightmap::Unload()
{
    loaded_ = false;
    physicBodyReady = false;
}

} // namespace Tessaly
