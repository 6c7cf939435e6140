/*
 * Declares the settings of a particle effect, works out a box that encloses its particles, and
 * moves its instances in and out of the render scene. An instance joins on attach or enable and
 * leaves on disable, detach, delete or destruction. Drawing is passed from a loaded instance to
 * its master, which receives the instance as argument.
 */
#include "engine/render/ShaderParticle.h"

#include "engine/render/RenderScene.h"
#include "engine/render/Renderer.h"
#include "engine/resource/Entity.h"
#include "engine/resource/Resource.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"

#include <algorithm>
#include <cmath>

namespace Tessaly {

void ShaderParticle::RegisterMembers(const char* key)
{
    EntityResource::RegisterMembers(key);
    DeclareGroup(key, "Rendering");
    Declare(key, "Texture", Texture, &ShaderParticle::SetTextureCB);
    Declare(key, "NumParticles", NumParticles, &ShaderParticle::SetNumParticlesCB);
    DeclareEnum(key, "BlendMode", BlendMode);
    Declare(key, "AlphaTest", AlphaTest);
    Declare(key, "ZWrite", ZWrite);
    Declare(key, "BillboardY", BillboardY);
    Declare(key, "UVOffset", UVOffset);
    Declare(key, "UVScale", UVScale);
    DeclareGroup(key, "Initial Properties");
    Declare(key, "Speed", Speed);
    Declare(key, "Acceleration", Acceleration);
    Declare(key, "LifeTime", LifeTime);
    Declare(key, "Size", Size);
    Declare(key, "RotSpeed", RotSpeed);
    DeclareGroup(key, "Colors");
    Declare(key, "StartColor", StartColor);
    Declare(key, "EndColor", EndColor);
    DeclareGroup(key, "Randomizers");
    Declare(key, "CreationRange", CreationRange);
    Declare(key, "SpeedRandom", SpeedRandom);
    Declare(key, "AccelerationRandom", AccelerationRandom);
    Declare(key, "ColorRandom", ColorRandom);
    Declare(key, "RotSpeedRand", RotSpeedRand);
    DeclareGroup(key, "Render");
    Declare(key, "LightMask", LightMask);
    Declare(key, "RenderMask", RenderMask);
}

void ShaderParticle::SetNumParticlesCB(const SValue& value, int)
{
    NumParticles = std::clamp(value.ToInt(), 0, kMaxParticles);
}

void ShaderParticle::SetTextureCB(const SValue& value, int index)
{
    // The field is not assigned directly: SetInstance gets its address along with the owner and
    // the attribute, and carries out the change of reference.
    ILoadable::SetInstance(this, &Texture, Scriptable::FindAttribute(this, "Texture"), index,
                           static_cast<PluginNode*>(value.GetObject()));
}

void ShaderParticle::GetBoundingBox(Vector3& min, Vector3& max) const
{
    // A negative life counts as 0, which leaves only the creation range and the particle size.
    const float life = std::max(LifeTime.x, 0.0f);
    // A particle's size runs from one value to the other, so the larger magnitude covers its whole
    // life.
    const float size = std::max(std::fabs(Size.x), std::fabs(Size.y));
    // Absolute values let speed and acceleration add up even when they point in opposite
    // directions, so the box may be too large but not too small. With range 1, speed 2, speed
    // random 1, acceleration 4, no acceleration random, life 2 and size 0.5, the extent is 1 + 6 +
    // 8 + 0.5 = 15.5.
    auto extent = [&](float range, float speed, float speedRandom, float acceleration, float accelerationRandom) {
        return std::fabs(range) + (std::fabs(speed) + std::fabs(speedRandom)) * life +
               0.5f * (std::fabs(acceleration) + std::fabs(accelerationRandom)) * life * life + size;
    };
    const Vector3 e{extent(CreationRange.x, Speed.x, SpeedRandom.x, Acceleration.x, AccelerationRandom.x),
                    extent(CreationRange.y, Speed.y, SpeedRandom.y, Acceleration.y, AccelerationRandom.y),
                    extent(CreationRange.z, Speed.z, SpeedRandom.z, Acceleration.z, AccelerationRandom.z)};
    // The extents carry no sign, so the box is symmetric about the instance even when the
    // particles fly one way.
    min = {-e.x, -e.y, -e.z};
    max = e;
}

ShaderParticleInstance::~ShaderParticleInstance()
{
    LeaveRenderScene();
}

ShaderParticle* ShaderParticleInstance::GetParticle() const
{
    // The result can be null, which is why Render tests it before use.
    return CheckedCast<ShaderParticle>(GetMaster());
}

void ShaderParticleInstance::SetEnabled(bool enabled)
{
    RenderableEntityResourceInstance::SetEnabled(enabled);
    if (enabled)
        JoinMainRenderScene();
    else
        LeaveRenderScene();
}

void ShaderParticleInstance::onAttach(Entity* entity)
{
    JoinMainRenderScene();
    // An entity that is not yet in its scene leaves the instance joined but not marked as being in
    // the render scene.
    if (entity && entity->m_inScene)
        SetInRenderScene(true);
    // Placed, not stepped: the instance's time starts with its first frame.
    AttachWithoutFrameStep(entity);
}

void ShaderParticleInstance::onDetach(Entity* entity)
{
    LeaveRenderScene();
    SetInRenderScene(false);
    RenderableEntityResourceInstance::onDetach(entity);
}

bool ShaderParticleInstance::onDelete()
{
    // Done before the base class acts, so that the scene no longer lists the instance while it is
    // being deleted.
    LeaveRenderScene();
    return RenderableEntityResourceInstance::onDelete();
}

void ShaderParticleInstance::Render()
{
    if (GetLoadingState() != LS_LOADED)
        return;
    if (ShaderParticle* particle = GetParticle())
        particle->Render(this);
}

} // namespace Tessaly
