// The engine's random generator: 15-bit values (0 to 32767) in the classic C runtime sequence
// (linear congruential, 214013 / 2531011), one generator for the whole process.
#pragma once
#include <cstdint>

namespace platform {

constexpr int kRandom15Max = 32767;

void SeedRandom15(uint32_t seed);
int Random15();

} // namespace platform
