// Perlin gradient noise in two dimensions, summed over octaves (shot beams wobble with it). The
// tables are filled once, on the first call, from the engine's 15-bit generator; any thread may
// call once they exist (their filling is guarded).
#pragma once

namespace Tessaly::Noise {

// Perlin's reference two-dimensional noise: 0 at integer coordinates, about -0.7..0.7 elsewhere.
double Noise2(double x, double y);
// Two octaves: Noise2(x, y) + Noise2(2x, 2y) / alpha.
float Perlin2Octaves(float x, float y, float alpha = 2.0f);

} // namespace Tessaly::Noise
