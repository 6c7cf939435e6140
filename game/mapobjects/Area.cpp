/*
 * Tests points against a round or square region and picks spawn points in it. World points are
 * carried through the inverse of the world matrix into the area's own frame, where the shape test
 * needs no rotation or scale; callers with many points can compute the inverse once and reuse it.
 * Entering and leaving the scene pair the registry entry with one reference.
 */
#include "game/mapobjects/Area.h"

#include "game/world/Map.h"
#include "platform/Random15.h"

#include <cmath>

using namespace Tessaly;

const char* const Area::kFormTypeNames[] = {"Round", "Square", nullptr};

void Area::RegisterMembers(const char* key)
{
    GameActor::RegisterMembers(key);
    DeclareGroup(key, "Area");
    DeclareEnum(key, "FormType", FormType, &Area::SetFormTypeCB);
    Declare(key, "Radius", Radius);
    Declare(key, "AreaSize", AreaSize);
}

void Area::SetFormTypeCB(const SValue& value, int)
{
    FormType = uint32_t(value.ToEnum(kFormTypeNames));
}

void Area::OnAddToScene()
{
    GameActor::OnAddToScene();
    // Keeps a repeated entry from registering twice or taking a second reference that the exit
    // would not drop.
    if (m_registered)
        return;
    Map::RegisterGameActor(this);
    AddRef();
    m_registered = true;
}

void Area::OnRemoveFromScene()
{
    GameActor::OnRemoveFromScene();
    if (!m_registered)
        return;
    Map::UnregisterGameActor(this);
    m_registered = false;
    // Comes last because it may give up the final reference; no member is touched after it.
    Release();
}

bool Area::ContainsLocalPoint(const Vector3& local) const
{
    if (FormType == FORM_ROUND)
        return Radius * Radius > local.x * local.x + local.y * local.y + local.z * local.z;
    // Doubling the coordinate compares it with the full side: with AreaSize 10, x = 1.5 gives 9
    // and is inside, x = 1.6 gives 10.24 and is outside.
    const float x2 = 2.0f * local.x, z2 = 2.0f * local.z;
    return AreaSize > x2 * x2 && AreaSize > z2 * z2;
}

bool Area::InvertWorldMatrix(Matrix4& inverse) const
{
    inverse.SetInverse(m_worldMatrix);
    // A singular matrix leaves infinities or NaNs, which the sum keeps.
    float sum = 0.0f;
    for (const auto& row : inverse.m)
        for (float element : row)
            sum += element;
    return std::isfinite(sum);
}

bool Area::ContainsWorldPoint(const Matrix4& inverse, const Vector3& world) const
{
    Vector3 local;
    Matrix4::TransformPoint(inverse, world, local);
    return ContainsLocalPoint(local);
}

bool Area::ContainsWorldPoint(const Vector3& world) const
{
    Matrix4 inverse;
    return InvertWorldMatrix(inverse) && ContainsWorldPoint(inverse, world);
}

Vector3 Area::GetSpawnPosition() const
{
    Vector3 position = Pos;
    if (FormType == FORM_ROUND) {
        position.x += float(platform::Random15() % 2000 - 1000) * Scale.x * Radius * 0.001f;
        position.z += float(platform::Random15() % 2000 - 1000) * Scale.z * Radius * 0.001f;
        return position;
    }
    // Values below 1 would make n zero and the modulo below divide by zero.
    if (FormType != FORM_SQUARE || !std::isfinite(AreaSize) || AreaSize < 1.0f)
        return position;
    // With AreaSize 10, n is 3 and each of the 9 cells is about 1.054 wide; cell 5 is column 2,
    // row 1, giving offsets of 1.054 in x and 0 in z before scaling.
    const int64_t n = int64_t(std::sqrt(double(AreaSize)));
    const int64_t cells = n * n;
    const int64_t cell = int64_t(platform::Random15()) % cells;
    const double side = std::sqrt(double(AreaSize) / double(cells));
    position.x += float((double(cell % n) - double(n) * 0.5 + 0.5) * side * Scale.x);
    position.z += float((double(cell / n) - double(n) * 0.5 + 0.5) * side * Scale.z);
    return position;
}
