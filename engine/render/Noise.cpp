/*
 * Computes gradient noise by hashing the lattice points around a position through a shuffled
 * table, taking each point's gradient dot the offset to it, and blending the results with a smooth
 * curve. Noise1, Noise2 and Noise3 share one set of tables, filled on first use and only read
 * afterwards. The octave functions sum these at doubled frequencies. Any seeding of the generator
 * must come before the first call, because later seeds no longer affect the tables.
 */
#include "engine/render/Noise.h"

#include "platform/Random15.h"

#include <cmath>
#include <mutex>
#include <utility>

namespace Tessaly::Noise {

namespace {
constexpr int kNoiseTableSize = 256;
constexpr int kNoiseTableMask = 255;
// Two copies and two spare entries, 514 in all. The largest index used is a permuted value plus a
// lattice index, 255 + 255 = 510, so sums need no wrapping.
constexpr int kNoiseEntries = kNoiseTableSize + kNoiseTableSize + 2;
// Shifts inputs to be positive, so that the cast to int in NoiseSetUp rounds down; this holds from
// -4096 upwards. Being a multiple of 256, it leaves the table index unchanged.
constexpr double kNoiseOffset = 4096.0;

struct NoiseTables {
    int perm[kNoiseEntries];
    double grad1[kNoiseEntries];
    double grad2[kNoiseEntries][2];
    double grad3[kNoiseEntries][3];
};

double NoiseGradientPart()
{
    // Gives steps of 1/256 from -1 up to 255/256: a remainder of 0 gives -1, 256 gives 0 and 511
    // gives 0.99609375.
    return double((platform::Random15() % (kNoiseTableSize + kNoiseTableSize)) - kNoiseTableSize) / kNoiseTableSize;
}

void NoiseNormalise(double* v, int count)
{
    double length = 0.0;
    for (int i = 0; i < count; ++i)
        length += v[i] * v[i];
    length = std::sqrt(length);
    // A zero draw stays zero rather than dividing by it.
    if (length == 0.0)
        return;
    for (int i = 0; i < count; ++i)
        v[i] /= length;
}

// Filled in the order Perlin's reference set-up draws: per entry one 1-D, two 2-D and three 3-D
// parts, then the shuffle, then the copy that lets indices run past the table.
const NoiseTables& NoiseTablesFilled()
{
    static NoiseTables tables;
    static std::once_flag filled;
    // Threads arriving during the filling wait here until it is complete, so none reads a
    // half-filled table.
    std::call_once(filled, [] {
        for (int i = 0; i < kNoiseTableSize; ++i) {
            tables.perm[i] = i;
            tables.grad1[i] = NoiseGradientPart();
            for (double& part : tables.grad2[i])
                part = NoiseGradientPart();
            NoiseNormalise(tables.grad2[i], 2);
            for (double& part : tables.grad3[i])
                part = NoiseGradientPart();
            NoiseNormalise(tables.grad3[i], 3);
        }
        // Swapping keeps each of 0 to 255 in the table exactly once. The number and order of draws
        // here and above decide the noise a seed gives, so changing either changes it everywhere.
        for (int i = kNoiseTableMask; i > 0; --i)
            std::swap(tables.perm[i], tables.perm[platform::Random15() % kNoiseTableSize]);
        // Must run upwards: the last two steps read entries 256 and 257, which the first two steps
        // wrote.
        for (int i = 0; i < kNoiseTableSize + 2; ++i) {
            tables.perm[kNoiseTableSize + i] = tables.perm[i];
            tables.grad1[kNoiseTableSize + i] = tables.grad1[i];
            tables.grad2[kNoiseTableSize + i][0] = tables.grad2[i][0];
            tables.grad2[kNoiseTableSize + i][1] = tables.grad2[i][1];
            for (int k = 0; k < 3; ++k)
                tables.grad3[kNoiseTableSize + i][k] = tables.grad3[i][k];
        }
    });
    return tables;
}

// The two lattice points around a coordinate, wrapped to the table, and the signed distances from
// them: r0 from 0 up to but not including 1, and r1 = r0 - 1.
struct NoiseLattice {
    int b0;
    int b1;
    double r0;
    double r1;
};

// For v = -1.25, t is 4094.75 and whole is 4094, giving b0 254, b1 255, r0 0.75 and r1 -0.25. The
// wrap makes the noise repeat every 256 units.
NoiseLattice NoiseSetUp(double v)
{
    const double t = v + kNoiseOffset;
    const int whole = int(t);
    return {whole & kNoiseTableMask, (whole + 1) & kNoiseTableMask, t - whole, t - whole - 1.0};
}

double NoiseFade(double t)
{
    return t * t * (3.0 - 2.0 * t);
}

double NoiseLerp(double t, double a, double b)
{
    return a + t * (b - a);
}
} // namespace

// At an integer r0 is 0, so both u and the blend weight are 0 and the result is 0.
double Noise1(double x)
{
    const NoiseTables& n = NoiseTablesFilled();
    const NoiseLattice lx = NoiseSetUp(x);
    const double u = lx.r0 * n.grad1[n.perm[lx.b0]];
    const double v = lx.r1 * n.grad1[n.perm[lx.b1]];
    return NoiseLerp(NoiseFade(lx.r0), u, v);
}

double Noise2(double x, double y)
{
    const NoiseTables& n = NoiseTablesFilled();
    const NoiseLattice lx = NoiseSetUp(x);
    const NoiseLattice ly = NoiseSetUp(y);
    const int i = n.perm[lx.b0];
    const int j = n.perm[lx.b1];
    auto corner = [&n](int index, double rx, double ry) {
        return rx * n.grad2[index][0] + ry * n.grad2[index][1];
    };
    const double sx = NoiseFade(lx.r0);
    const double sy = NoiseFade(ly.r0);
    // The x hash is added to the y index and hashed again, so each corner picks its own gradient.
    // This row blends along x at the lower y, the next at the upper y.
    const double a = NoiseLerp(sx, corner(n.perm[i + ly.b0], lx.r0, ly.r0), corner(n.perm[j + ly.b0], lx.r1, ly.r0));
    const double b = NoiseLerp(sx, corner(n.perm[i + ly.b1], lx.r0, ly.r1), corner(n.perm[j + ly.b1], lx.r1, ly.r1));
    return NoiseLerp(sy, a, b);
}

double Noise3(double x, double y, double z)
{
    const NoiseTables& n = NoiseTablesFilled();
    const NoiseLattice lx = NoiseSetUp(x);
    const NoiseLattice ly = NoiseSetUp(y);
    const NoiseLattice lz = NoiseSetUp(z);
    const int i = n.perm[lx.b0];
    const int j = n.perm[lx.b1];
    const int b00 = n.perm[i + ly.b0];
    const int b10 = n.perm[j + ly.b0];
    const int b01 = n.perm[i + ly.b1];
    const int b11 = n.perm[j + ly.b1];
    auto corner = [&n](int index, double rx, double ry, double rz) {
        return rx * n.grad3[index][0] + ry * n.grad3[index][1] + rz * n.grad3[index][2];
    };
    const double sx = NoiseFade(lx.r0);
    const double sy = NoiseFade(ly.r0);
    const double sz = NoiseFade(lz.r0);
    // Blends the four corners of one z face. The z index is added to the hashed x and y and picks
    // the gradient directly, without another hash.
    auto plane = [&](int bz, double rz) {
        const double a = NoiseLerp(sx, corner(b00 + bz, lx.r0, ly.r0, rz), corner(b10 + bz, lx.r1, ly.r0, rz));
        const double b = NoiseLerp(sx, corner(b01 + bz, lx.r0, ly.r1, rz), corner(b11 + bz, lx.r1, ly.r1, rz));
        return NoiseLerp(sy, a, b);
    };
    return NoiseLerp(sz, plane(lz.b0, lz.r0), plane(lz.b1, lz.r1));
}

// The second octave is divided by alpha, so alpha must not be 0, and a value below 1 makes the
// finer octave the stronger one.
float Perlin1Octaves(float x, float alpha)
{
    double sum = 0.0;
    double scale = 1.0;
    double p = x;
    for (int octave = 0; octave < 2; ++octave) {
        sum += Noise1(p) / scale;
        scale *= alpha;
        p *= 2.0;
    }
    return float(sum);
}

float Perlin2Octaves(float x, float y, float alpha)
{
    double sum = 0.0;
    double scale = 1.0;
    double px = x;
    double py = y;
    for (int octave = 0; octave < 2; ++octave) {
        sum += Noise2(px, py) / scale;
        scale *= alpha;
        px *= 2.0;
        py *= 2.0;
    }
    return float(sum);
}

float Perlin3Octaves(float x, float y, float z)
{
    double sum = 0.0;
    double px = x;
    double py = y;
    double pz = z;
    // Nothing scales the octaves down, so the sum can reach four times the range of a single
    // Noise3.
    for (int octave = 0; octave < 4; ++octave) {
        sum += Noise3(px, py, pz);
        px *= 2.0;
        py *= 2.0;
        pz *= 2.0;
    }
    return float(sum);
}

} // namespace Tessaly::Noise
