#include "engine/runtime/math/Matrix.h"

#include "engine/runtime/math/Quaternion.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace Tessaly {
namespace {

#if defined(__SSE__)

template <int Selector>
__m128 Swizzle(__m128 v)
{
    return _mm_shuffle_ps(v, v, Selector);
}

// For the columns a and b (each holding m0k, m1k, m2k, m3k): the 2 x 2 sub-determinant of rows
// 2 and 3 in lanes 0 and 1 and that of rows 0 and 1 in lanes 2 and 3.
__m128 PairDeterminants(__m128 a, __m128 b)
{
    __m128 lhs = _mm_mul_ps(Swizzle<_MM_SHUFFLE(0, 0, 2, 2)>(a), Swizzle<_MM_SHUFFLE(1, 1, 3, 3)>(b));
    __m128 rhs = _mm_mul_ps(Swizzle<_MM_SHUFFLE(0, 0, 2, 2)>(b), Swizzle<_MM_SHUFFLE(1, 1, 3, 3)>(a));
    return _mm_sub_ps(lhs, rhs);
}

// x1 * p1 - x2 * p2 + x3 * p3, four cofactors at once.
__m128 CofactorRow(__m128 x1, __m128 p1, __m128 x2, __m128 p2, __m128 x3, __m128 p3)
{
    __m128 sum = _mm_sub_ps(_mm_mul_ps(x1, p1), _mm_mul_ps(x2, p2));
    return _mm_add_ps(sum, _mm_mul_ps(x3, p3));
}

#endif

// The rotation of q into the upper 3 x 3 of `m`: its rows are the rotated X, Y and Z axes. The 3 x 3
// and 4 x 4 forms write the same values.
template <int N>
void WriteRotation(const Quaternion& q, float (&m)[N][N])
{
    float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    m[0][0] = 1.0f - 2.0f * (yy + zz);
    m[0][1] = 2.0f * (xy + wz);
    m[0][2] = 2.0f * (xz - wy);
    m[1][0] = 2.0f * (xy - wz);
    m[1][1] = 1.0f - 2.0f * (xx + zz);
    m[1][2] = 2.0f * (yz + wx);
    m[2][0] = 2.0f * (xz + wy);
    m[2][1] = 2.0f * (yz - wx);
    m[2][2] = 1.0f - 2.0f * (xx + yy);
}

} // namespace

void Matrix3::FromQuaternion(const Quaternion& q, Matrix3& out)
{
    WriteRotation(q, out.m);
}

// Row i of the result is the sum of a[i][k] times row k of b. All of b is read before anything
// is written, and row i of a is read before row i of out is written, so out may alias a or b.
void Matrix4::Multiply(const Matrix4& a, const Matrix4& b, Matrix4& out)
{
#if defined(__SSE__)
    __m128 b0 = _mm_load_ps(b.m[0]);
    __m128 b1 = _mm_load_ps(b.m[1]);
    __m128 b2 = _mm_load_ps(b.m[2]);
    __m128 b3 = _mm_load_ps(b.m[3]);
    for (int i = 0; i < 4; ++i) {
        __m128 row = _mm_mul_ps(_mm_set1_ps(a.m[i][0]), b0);
        row = _mm_add_ps(row, _mm_mul_ps(_mm_set1_ps(a.m[i][1]), b1));
        row = _mm_add_ps(row, _mm_mul_ps(_mm_set1_ps(a.m[i][2]), b2));
        row = _mm_add_ps(row, _mm_mul_ps(_mm_set1_ps(a.m[i][3]), b3));
        _mm_store_ps(out.m[i], row);
    }
#else
    Matrix4 rhs = b;
    for (int i = 0; i < 4; ++i) {
        float lhs[4] = {a.m[i][0], a.m[i][1], a.m[i][2], a.m[i][3]};
        for (int j = 0; j < 4; ++j) {
            out.m[i][j] = lhs[0] * rhs.m[0][j] + lhs[1] * rhs.m[1][j] + lhs[2] * rhs.m[2][j] +
                          lhs[3] * rhs.m[3][j];
        }
    }
#endif
}

// Written in place: no 3 x 3 in between and no call per part, as a frame's recomputes want.
void Matrix4::FromRotationTranslation(const Quaternion& q, const Vector3& t, Matrix4& out)
{
    WriteRotation(q, out.m);
    out.m[0][3] = 0.0f;
    out.m[1][3] = 0.0f;
    out.m[2][3] = 0.0f;
    out.m[3][0] = t.x;
    out.m[3][1] = t.y;
    out.m[3][2] = t.z;
    out.m[3][3] = 1.0f;
}

void Matrix4::Compose(const Vector3& scale, const Quaternion& q, const Vector3& t, Matrix4& out)
{
    FromRotationTranslation(q, t, out);
    const float factors[3] = {scale.x, scale.y, scale.z};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            out.m[row][column] *= factors[row];
}

// Cramer's rule: the adjugate is built from products of 2 x 2 sub-determinants of rows 0-1 and
// rows 2-3, the determinant is row 0 times its cofactors, and 1/det is a reciprocal estimate
// refined by one Newton-Raphson step (r' = 2r - d r^2) instead of a division.
//
// Row i of the adjugate takes the three columns k1 < k2 < k3 other than i, each read in row
// order (1, 0, 3, 2), times the pair determinants of the other two columns (rows 2-3 for lanes
// 0 and 1, rows 0-1 for lanes 2 and 3), with alternating signs.
void Matrix4::Invert()
{
#if defined(__SSE__)
    __m128 r0 = _mm_load_ps(m[0]);
    __m128 r1 = _mm_load_ps(m[1]);
    __m128 r2 = _mm_load_ps(m[2]);
    __m128 r3 = _mm_load_ps(m[3]);
    __m128 c0 = r0, c1 = r1, c2 = r2, c3 = r3;
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);

    __m128 p01 = PairDeterminants(c0, c1);
    __m128 p02 = PairDeterminants(c0, c2);
    __m128 p03 = PairDeterminants(c0, c3);
    __m128 p12 = PairDeterminants(c1, c2);
    __m128 p13 = PairDeterminants(c1, c3);
    __m128 p23 = PairDeterminants(c2, c3);

    constexpr int kRowOrder = _MM_SHUFFLE(2, 3, 0, 1);
    __m128 x0 = Swizzle<kRowOrder>(c0);
    __m128 x1 = Swizzle<kRowOrder>(c1);
    __m128 x2 = Swizzle<kRowOrder>(c2);
    __m128 x3 = Swizzle<kRowOrder>(c3);

    __m128 even = _mm_setr_ps(1.0f, -1.0f, 1.0f, -1.0f);
    __m128 odd = _mm_setr_ps(-1.0f, 1.0f, -1.0f, 1.0f);
    __m128 a0 = _mm_mul_ps(even, CofactorRow(x1, p23, x2, p13, x3, p12));
    __m128 a1 = _mm_mul_ps(odd, CofactorRow(x0, p23, x2, p03, x3, p02));
    __m128 a2 = _mm_mul_ps(even, CofactorRow(x0, p13, x1, p03, x3, p01));
    __m128 a3 = _mm_mul_ps(odd, CofactorRow(x0, p12, x1, p02, x2, p01));

    // Cofactors of row 0 are column 0 of the adjugate.
    __m128 cofactors = _mm_movelh_ps(_mm_unpacklo_ps(a0, a1), _mm_unpacklo_ps(a2, a3));
    __m128 terms = _mm_mul_ps(r0, cofactors);
    terms = _mm_add_ps(terms, _mm_movehl_ps(terms, terms));
    __m128 det = _mm_add_ss(terms, Swizzle<_MM_SHUFFLE(1, 1, 1, 1)>(terms));

    __m128 estimate = _mm_rcp_ss(det);
    __m128 refined = _mm_sub_ss(_mm_add_ss(estimate, estimate),
                                _mm_mul_ss(det, _mm_mul_ss(estimate, estimate)));
    __m128 scale = Swizzle<_MM_SHUFFLE(0, 0, 0, 0)>(refined);

    _mm_store_ps(m[0], _mm_mul_ps(a0, scale));
    _mm_store_ps(m[1], _mm_mul_ps(a1, scale));
    _mm_store_ps(m[2], _mm_mul_ps(a2, scale));
    _mm_store_ps(m[3], _mm_mul_ps(a3, scale));
#else
    const Matrix4 src = *this;
    auto pair = [&src](int lane, int a, int b) {
        int top = lane < 2 ? 2 : 0;
        return src.m[top][a] * src.m[top + 1][b] - src.m[top][b] * src.m[top + 1][a];
    };
    static const int kRowOrder[4] = {1, 0, 3, 2};
    static const int kOtherColumns[4][3] = {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}};
    float adj[4][4];
    for (int i = 0; i < 4; ++i) {
        const int* k = kOtherColumns[i];
        for (int lane = 0; lane < 4; ++lane) {
            int row = kRowOrder[lane];
            float sum = src.m[row][k[0]] * pair(lane, k[1], k[2]) -
                        src.m[row][k[1]] * pair(lane, k[0], k[2]) +
                        src.m[row][k[2]] * pair(lane, k[0], k[1]);
            adj[i][lane] = (i + lane) % 2 == 0 ? sum : -sum;
        }
    }
    float det = src.m[0][0] * adj[0][0] + src.m[0][1] * adj[1][0] + src.m[0][2] * adj[2][0] +
                src.m[0][3] * adj[3][0];
    // Without a reciprocal estimate instruction, start from the quotient; the refinement step
    // keeps the arithmetic the same shape as the SIMD path.
    float estimate = 1.0f / det;
    float scale = (estimate + estimate) - det * (estimate * estimate);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) m[i][j] = adj[i][j] * scale;
    }
#endif
}

} // namespace Tessaly
