// A region of a level: a sphere of Radius (FormType 0, "Round") or an endless vertical square prism
// whose side is the square root of AreaSize (any other FormType, "Square"), around the entity's
// position and turned and scaled with it. It answers whether a point lies inside and where a
// random point inside lies; triggers and checkpoints derive from it. While in the scene it is
// registered with the level's actor registry, holding one reference. Main thread.
#pragma once
#include "engine/runtime/math/Matrix.h"
#include "engine/runtime/math/Vector.h"
#include "game/characters/GameActor.h"

#include <cstdint>

class Area : public GameActor {
    TESSALY_CLASS(Area)

public:
    enum FormTypes : uint32_t { FORM_ROUND = 0, FORM_SQUARE = 1 };
    // The value names of "FormType", null-terminated.
    static const char* const kFormTypeNames[];

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "Area"; }
    // The entity's entry, registered with the level, one reference held.
    void OnAddToScene() override;
    // The entity's exit, unregistered, the reference dropped.
    void OnRemoveFromScene() override;

    // A point in the area's own frame is inside: round, strictly within Radius in all three axes;
    // square, 4x² and 4z² both strictly below AreaSize (the height is not tested).
    bool ContainsLocalPoint(const Tessaly::Vector3& local) const;
    // The inverse of the world matrix into `inverse`; false (nothing is inside) when the matrix
    // has no finite inverse, as with a zero scale.
    bool InvertWorldMatrix(Tessaly::Matrix4& inverse) const;
    // A world point through the inverse of InvertWorldMatrix, divided by w.
    bool ContainsWorldPoint(const Tessaly::Matrix4& inverse, const Tessaly::Vector3& world) const;
    // The same with the inverse computed here.
    bool ContainsWorldPoint(const Tessaly::Vector3& world) const;
    // A random point inside, along the world x and z axes (rotation not applied), the height kept:
    // round, each axis drawn in [-Radius, 0.999 Radius] times the scale (x first); FormType 1, the
    // centre of one of n x n cells (n the whole root of AreaSize); otherwise, or with an AreaSize
    // below 1 or not finite, the area's position.
    Tessaly::Vector3 GetSpawnPosition() const;

    void SetFormTypeCB(const Tessaly::SValue& value, int index);

    // Attributes.
    uint32_t FormType = FORM_ROUND;
    float Radius = 10.0f;
    float AreaSize = 10.0f;

private:
    bool m_registered = false;
};
