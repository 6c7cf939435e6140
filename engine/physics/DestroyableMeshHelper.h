// Breaks a mesh of parts into flying pieces: each part becomes a box-shaped rigid body thrown away
// from an explosion point with a random spin, the part's matrix follows its body every frame, a
// piece is taken away after five seconds and, once the whole mesh is broken (without a core part),
// its material fades out. Clear puts every part back. Main thread; the spin lock keeps Break,
// Update and Clear apart.
#pragma once
#include "engine/runtime/math/Quaternion.h"
#include "engine/runtime/math/Vector.h"
#include "engine/runtime/threads/SpinLock.h"

#include <cstdint>
#include <vector>

namespace Tessaly {

class Entity;
struct Matrix4;
class MeshResourceInstance;
class PhysicRigidBody;

// One part in flight.
struct DestroyablePiece {
    int32_t part = 0;
    float age = 0.0f;
    Vector3 scale{1.0f, 1.0f, 1.0f};
    // Owned: removed from the world and deleted with the piece.
    PhysicRigidBody* body = nullptr;
};

class DestroyableMeshHelper {
public:
    static constexpr int kMaxParts = 48;
    // Seconds a piece lives; the fade per update and the alpha below which pieces stop moving.
    static constexpr float kPieceLife = 5.0f;
    static constexpr float kFadeFactor = 0.99f;
    static constexpr float kFadeEnd = 0.01f;
    // Collision groups and mask of the pieces: the core part kinematic, the others dynamic and
    // meeting static bodies only.
    static constexpr int32_t kCoreGroup = 4;
    static constexpr int32_t kPieceGroup = 2;
    static constexpr int32_t kPieceMask = 1;

    DestroyableMeshHelper() = default;
    // Releases the mesh; bodies still in flight are deleted without leaving the world, so owners
    // call Clear first.
    virtual ~DestroyableMeshHelper();
    DestroyableMeshHelper(const DestroyableMeshHelper&) = delete;
    DestroyableMeshHelper& operator=(const DestroyableMeshHelper&) = delete;

    // Holds a reference to `mesh` (the earlier one released); null lets go.
    void SetMesh(MeshResourceInstance* mesh);
    // The parts of the loaded mesh; 0 without a mesh or while it is not loaded.
    int32_t GetPieceCount() const;
    // Turns up to `maximum` more parts (0: all) into pieces thrown from `explosion` at `strength`
    // metres per second.
    void Break(int32_t maximum, const Vector3& explosion, float strength);
    // The pieces follow their bodies and age, the old ones leave, a broken mesh fades.
    void Update();
    // Every piece removed, the mesh's own material dropped and every part back in its place.
    void Clear();

    // The number of parts turned into pieces.
    int32_t GetBrokenCount() const;

    MeshResourceInstance* Mesh = nullptr;
    std::vector<DestroyablePiece> Pieces;
    bool Broken[kMaxParts] = {};
    bool AllBroken = false;
    bool Prepared = false;
    int32_t CorePart = -1;
    SpinLock lock;
    int32_t CoreCollisionMask = 0xFFFC;

private:
    // The owning entity when it is placed and playing in its scene, else null.
    Entity* PlayingOwner() const;
    // The instance's rotation after its owner's, and the product of their scales.
    void CombinedTransform(Quaternion& rotation, Vector3& scale) const;
    // The world centre of part `index` through `world`.
    Vector3 PartCentre(const Matrix4& world, int32_t index) const;
    void WritePart(int32_t index, const Quaternion& rotation, const Vector3& scale, const Vector3& position);
    PhysicRigidBody* MakeBody(int32_t index, const Quaternion& rotation, const Vector3& scale,
                              const Vector3& position, const Vector3& explosion, float strength);
    // Fades the mesh's material; false once its alpha is below kFadeEnd.
    bool Fade();
    void RemoveBody(DestroyablePiece& piece);
};

} // namespace Tessaly
