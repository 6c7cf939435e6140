// The texture quality that the DDS loader's level skipping reads: 0 low, 1 medium, 2 full. The
// texture manager owns the setting; until it sets a source here the answer is 2.
#pragma once

namespace Tessaly {

using TextureQualitySource = int (*)();

// The current quality, clamped to 0..2.
int GetTextureQuality();
// Installs the function that answers the quality; null restores the default of 2.
void SetTextureQualitySource(TextureQualitySource source);

} // namespace Tessaly
