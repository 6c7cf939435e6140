// Perlin gradient noise in one, two and three dimensions, summed over octaves (light flicker,
// camera shake and shot beams use it). The tables are filled once, on the first call, from the
// engine's 15-bit generator in Perlin's reference order, so a seeded generator gives the same noise
// on every machine; any thread may call (the filling is guarded).
#pragma once

namespace Tessaly::Noise {

// Perlin's reference noise: 0 at integer coordinates, smooth in between.
double Noise1(double x);
double Noise2(double x, double y);
double Noise3(double x, double y, double z);
// Two octaves: Noise1(x) + Noise1(2x) / alpha.
float Perlin1Octaves(float x, float alpha = 2.0f);
// Two octaves: Noise2(x, y) + Noise2(2x, 2y) / alpha.
float Perlin2Octaves(float x, float y, float alpha = 2.0f);
// Four octaves of weight 1: the sum of Noise3 at p, 2p, 4p and 8p.
float Perlin3Octaves(float x, float y, float z);

} // namespace Tessaly::Noise
