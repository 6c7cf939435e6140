/*
 * Breaks a mesh into its parts and lets a rigid body drive each broken part. Break switches the
 * mesh to absolute part matrices, places the parts in the world and creates bodies pushed away
 * from the explosion point. Update then copies body poses back into the part matrices, fades the
 * mesh once everything is broken and there is no core part, and removes bodies that have outlived
 * their time. Clear undoes all of it, so that Break can start afresh. Broken marks parts for good
 * until Clear, while Pieces lists just those still tracked.
 */
#include "engine/physics/DestroyableMeshHelper.h"

#include "engine/model/MeshResource.h"
#include "engine/physics/PhysicManager.h"
#include "engine/physics/PhysicRigidBody.h"
#include "engine/render/Material.h"
#include "engine/resource/Entity.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/math/Matrix.h"
#include "engine/runtime/object/SValue.h"
#include "engine/runtime/plugins/Plugins.h"
#include "platform/Random15.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Tessaly {
namespace {

// A part's 3 x 4 matrix: row r holds column r of the scale-rotation-translation transform.
MeshResourceInstance::MeshMatrix PartMatrix(const Quaternion& rotation, const Vector3& scale, const Vector3& position)
{
    // The composed matrix keeps its translation in row 3, so full.m[3][0] ends up in out.m[0][3].
    Matrix4 full;
    Matrix4::Compose(scale, rotation, position, full);
    MeshResourceInstance::MeshMatrix out;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            out.m[r][c] = full.m[c][r];
        out.m[r][3] = full.m[3][r];
    }
    return out;
}

// The Hamilton product that applies `first` and then `second`.
Quaternion AfterOwner(const Quaternion& i, const Quaternion& o)
{
    // The order of the arguments matters: swapping them flips the sign of the cross-product terms.
    return {i.w * o.x + i.x * o.w + i.y * o.z - i.z * o.y, i.w * o.y - i.x * o.z + i.y * o.w + i.z * o.x,
            i.w * o.z + i.x * o.y - i.y * o.x + i.z * o.w, i.w * o.w - i.x * o.x - i.y * o.y - i.z * o.z};
}

float FrameSeconds()
{
    Application* application = Application::Instance();
    // Without an application the step is 0, so pieces do not age.
    return application ? float(application->GetDeltaSeconds()) : 0.0f;
}

} // namespace

DestroyableMeshHelper::~DestroyableMeshHelper()
{
    for (DestroyablePiece& piece : Pieces)
        if (piece.body)
            piece.body->Delete();
    SetMesh(nullptr);
}

void DestroyableMeshHelper::SetMesh(MeshResourceInstance* mesh)
{
    // The new reference is taken before the old one is released, so setting the same mesh again
    // cannot drop its last reference.
    if (mesh)
        mesh->AddRef();
    if (Mesh)
        Mesh->Release();
    Mesh = mesh;
}

int32_t DestroyableMeshHelper::GetPieceCount() const
{
    return Mesh ? int32_t(Mesh->GetMeshCount()) : 0;
}

int32_t DestroyableMeshHelper::GetBrokenCount() const
{
    return int32_t(std::count(std::begin(Broken), std::end(Broken), true));
}

// Gives the owner only when it is an entity in the main scene, and null otherwise. The flag test
// makes the static_cast valid.
Entity* DestroyableMeshHelper::PlayingOwner() const
{
    ILoadable* owner = Mesh ? Mesh->GetOwner() : nullptr;
    auto* entity = owner && (owner->GetFlags() & NODE_ENTITY) ? static_cast<Entity*>(owner) : nullptr;
    return entity && entity->m_inScene && !entity->m_secondaryScene ? entity : nullptr;
}

void DestroyableMeshHelper::CombinedTransform(Quaternion& rotation, Vector3& scale) const
{
    // The cast is unchecked: Break calls this only after PlayingOwner has confirmed that the owner
    // is an entity.
    const auto* owner = static_cast<const Entity*>(Mesh->GetOwner());
    rotation = AfterOwner(Mesh->Rot, owner->Rot);
    scale = {Mesh->Scale.x * owner->Scale.x, Mesh->Scale.y * owner->Scale.y, Mesh->Scale.z * owner->Scale.z};
}

Vector3 DestroyableMeshHelper::PartCentre(const Matrix4& world, int32_t index) const
{
    const MeshRange* part = Mesh->GetMesh()->GetPart(uint32_t(index));
    // The middle of the part's box in mesh space, moved into the world: bounds (0,0,0) to (2,4,6)
    // give (1,2,3) before the transform.
    Vector3 centre = (part->boundsMin + part->boundsMax) * 0.5f;
    Matrix4::TransformPoint(world, centre, centre);
    return centre;
}

void DestroyableMeshHelper::WritePart(int32_t index, const Quaternion& rotation, const Vector3& scale,
                                      const Vector3& position)
{
    Mesh->SetMeshMatrix(PartMatrix(rotation, scale, position), uint32_t(index));
}

void DestroyableMeshHelper::Break(int32_t maximum, const Vector3& explosion, float strength)
{
    if (!Mesh || !PlayingOwner())
        return;
    Quaternion rotation;
    Vector3 scale;
    CombinedTransform(rotation, scale);
    Matrix4 world;
    Mesh->GetWorldMatrix(world);
    lock.Lock();
    if (!Mesh->HasAbsoluteMatrices())
        Mesh->ResetMeshMatrices(true);
    const int32_t parts = std::min(GetPieceCount(), int32_t(kMaxParts));
    // Done once per break-up, for all parts including those that stay whole, since each part now
    // needs a world pose of its own.
    if (!Prepared) {
        for (int32_t k = 0; k < parts; ++k)
            WritePart(k, rotation, scale, PartCentre(world, k));
        Prepared = true;
    }
    // A maximum of 0 means up to 255. With 10 parts and 4 pieces listed, 0 allows 6 more and a
    // maximum of 3 allows 3; a negative maximum breaks nothing.
    int32_t n = std::min(parts - int32_t(Pieces.size()), maximum == 0 ? 255 : maximum);
    if (n > 0) {
        for (int32_t i = 0; i < parts && n > 0 && GetPieceCount() > 0; ++i) {
            // Parts break in index order. One whose piece has expired is still marked, so it is
            // not broken twice.
            if (Broken[i])
                continue;
            Broken[i] = true;
            PhysicRigidBody* body = MakeBody(i, rotation, scale, PartCentre(world, i), explosion, strength);
            // The piece is listed even when no body could be made; Update then leaves its matrix
            // alone and keeps the entry until Clear.
            Pieces.push_back({i, 0.0f, scale, body});
            --n;
        }
        // A core part is left out of the target, so with 10 parts 9 broken ones are enough.
        AllBroken = GetBrokenCount() >= parts - (CorePart != -1 ? 1 : 0);
    }
    lock.Unlock();
}

PhysicRigidBody* DestroyableMeshHelper::MakeBody(int32_t index, const Quaternion& rotation, const Vector3& scale,
                                                 const Vector3& position, const Vector3& explosion, float strength)
{
    auto* body = dynamic_cast<PhysicRigidBody*>(Plugins::CreateByTypeKey("PhysicRigidBody"));
    if (!body)
        return nullptr;
    const MeshRange* part = Mesh->GetMesh()->GetPart(uint32_t(index));
    const Vector3 extent = part->boundsMax - part->boundsMin;
    const bool core = index == CorePart;
    body->kind = 0;
    body->SetRotation(rotation);
    body->SetPosition(position);
    // The part's box scaled on each axis, so the body matches the part's size in the world.
    body->size = {extent.x * scale.x, extent.y * scale.y, extent.z * scale.z};
    // The core part is in the "Kinematic" group, and a kinematic body as its group says; the
    // other pieces are dynamic.
    body->kinematic = core;
    body->SetGroup(core ? kCoreGroup : kPieceGroup);
    body->SetMask(core ? CoreCollisionMask : kPieceMask);
    body->mass = core ? 0.0f : 1.0f;
    const Vector3 away = position - explosion;
    float distance = std::sqrt(away.x * away.x + away.y * away.y + away.z * away.z);
    // Avoids dividing by zero when the part sits exactly at the explosion point; away is zero
    // then, so it gets no push.
    if (distance == 0.0f)
        distance = 1.0f;
    // Dividing by the distance makes the added speed equal to strength however far the part is:
    // away (3,0,4) with strength 10 adds (6,0,8).
    body->linearVelocity = body->linearVelocity + away * (strength / distance);
    // A non-negative draw gives a whole number from 5 to 9, used on all three axes.
    const float spin = float(platform::Random15() % 5 + 5);
    body->angularVelocity = body->angularVelocity + Vector3{spin, spin, spin};
    if (core)
        body->SetOwner(static_cast<Entity*>(Mesh->GetOwner()));
    if (PhysicManager* physics = PhysicManager::Instance())
        physics->AddBody(body);
    return body;
}

// Returns false once alpha has dropped below kFadeEnd. Without a material it returns true, so the
// pieces keep moving. The factor applies once per call, whatever the frame time.
bool DestroyableMeshHelper::Fade()
{
    MaterialInstance* material = Mesh->MakeMaterialInstance();
    if (!material)
        return true;
    material->Alpha *= kFadeFactor;
    return material->Alpha >= kFadeEnd;
}

void DestroyableMeshHelper::Update()
{
    if (!Mesh || !Prepared)
        return;
    // The matrices were reset elsewhere, so the break-up is over. Clear takes the lock itself,
    // which is why this comes before Lock.
    if (!Mesh->HasAbsoluteMatrices()) {
        Clear();
        return;
    }
    const float dt = FrameSeconds();
    lock.Lock();
    bool moving = true;
    if (AllBroken && CorePart == -1)
        moving = Fade();
    // Once the fade has ended the matrices are no longer written, but the pieces below still age
    // and expire.
    if (moving)
        for (const DestroyablePiece& piece : Pieces)
            if (piece.part != CorePart && piece.body)
                WritePart(piece.part, piece.body->GetRotation(), piece.scale, piece.body->GetPosition());
    for (std::size_t i = 0; i < Pieces.size();) {
        DestroyablePiece& piece = Pieces[i];
        // The core part never expires, nor does a piece without a body.
        if (!piece.body || piece.part == CorePart || piece.age < kPieceLife) {
            piece.age += dt;
            ++i;
            continue;
        }
        RemoveBody(piece);
        // The next piece slides into position i, so i is not advanced here.
        Pieces.erase(Pieces.begin() + std::ptrdiff_t(i));
    }
    lock.Unlock();
}

void DestroyableMeshHelper::RemoveBody(DestroyablePiece& piece)
{
    if (!piece.body)
        return;
    // The body leaves the simulation before it is deleted, so the physics manager is not left
    // holding it.
    if (PhysicManager* physics = PhysicManager::Instance())
        physics->RemoveBody(piece.body);
    piece.body->Delete();
    piece.body = nullptr;
}

void DestroyableMeshHelper::Clear()
{
    if (!Mesh)
        return;
    lock.Lock();
    // The cast makes this an object value holding null, which clears the mesh's material.
    Mesh->SetMaterialCB(SValue(static_cast<Scriptable*>(nullptr)), 0);
    Mesh->ResetMeshMatrices(false);
    std::fill(std::begin(Broken), std::end(Broken), false);
    for (DestroyablePiece& piece : Pieces)
        RemoveBody(piece);
    Pieces.clear();
    // Makes the next Break write every part's pose again.
    Prepared = false;
    AllBroken = false;
    lock.Unlock();
}

} // namespace Tessaly
