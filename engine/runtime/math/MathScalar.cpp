#include "engine/runtime/math/MathScalar.h"

#include "platform/Random15.h"

namespace Tessaly::Math {
namespace {

// Two 15-bit draws multiplied as signed 32-bit values (at most 32767 squared, so never
// negative), reduced modulo 10000.
int RandomProduct()
{
    int32_t r1 = platform::Random15();
    int32_t r2 = platform::Random15();
    return (r1 * r2) % 10000;
}

} // namespace

float Random01()
{
    return float(RandomProduct()) * 0.0001f;
}

float RandomSigned()
{
    return float(RandomProduct()) * 0.0002f - 1.0f;
}

void SeedRandom(uint32_t seed)
{
    platform::SeedRandom15(seed);
}

} // namespace Tessaly::Math
