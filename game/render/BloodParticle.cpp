/*
 * Moves a particle-carrying actor each frame and takes it out of the scene when its time is up.
 * The particle instance is enabled both when a particle is set within a scene and when the actor
 * enters one, so the two steps may come in either order. The counted reference to the target lasts
 * from AttachTo until ReleaseTarget, which runs on a new target, a deleted target, removal from
 * the scene and destruction.
 */
#include "game/render/BloodParticle.h"

#include "engine/render/ParticleManager.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/resource/Resource.h"
#include "engine/runtime/object/Scriptable.h"

using namespace Tessaly;

BloodParticle::~BloodParticle()
{
    ReleaseTarget();
}

void BloodParticle::RegisterMembers(const char* key)
{
    Actor::RegisterMembers(key);
    Declare(key, "Time", Time);
    Declare(key, "Speed", Speed);
    Declare(key, "Particle", Particle, &BloodParticle::SetParticleCB);
}

void BloodParticle::SetParticleCB(const SValue& value, int)
{
    SetParticle(value.ToString().c_str());
}

void BloodParticle::SetParticle(const char* name)
{
    Particle = name ? name : "";
    ParticleManager* particles = ParticleManager::Instance();
    Tessaly::Resource* resource = particles ? particles->FindResource(Particle.c_str()) : nullptr;
    SetResource(resource);
    if (m_inScene)
        EnableParticle();
}

void BloodParticle::EnableParticle()
{
    PluginNode* instance = Resource[0];
    if (instance && Scriptable::FindAttribute(instance, "Enabled"))
        Scriptable::SetAttributeValue(SValue(true), instance, "Enabled", 0);
}

void BloodParticle::ReleaseTarget()
{
    if (target_)
        target_->Release();
    // Clearing the pointer lets this run twice, as it does on removal and then in the destructor,
    // without a second Release.
    target_ = nullptr;
}

void BloodParticle::AttachTo(Entity* target)
{
    ReleaseTarget();
    target_ = target;
    if (!target) {
        offset_ = {0.0f, 0.0f, 0.0f};
        return;
    }
    target->AddRef();
    // With this actor at (5, 2, 0) and the target at (4, 0, 0) the offset is (1, 2, 0).
    offset_ = Pos - target->Pos;
}

void BloodParticle::Tick()
{
    const float dt = float(Tessaly::Resource::FrameSeconds());
    SetPosition(Pos + Speed * dt);
    Time -= dt;
    // Tested before the target's position is read; from this frame on the actor drifts by Speed
    // again.
    if (target_ && target_->IsDeleted())
        ReleaseTarget();
    // Overwrites the drift made above, so Speed has no effect while a target is held.
    if (target_)
        SetPosition(target_->Pos + offset_);
    if (Time >= 0.0f || leaving_)
        return;
    SceneManager* scenes = SceneManager::Instance();
    Scene* scene = scenes ? scenes->GetCurrentScene() : nullptr;
    if (!scene)
        return;
    // Set only once a scene is found: without one the next frame tries again, and with one the
    // removal is asked for a single time.
    leaving_ = true;
    if (m_volatile)
        scene->RemoveVolatileObject(this);
    else
        scene->RemoveObject(this);
}

void BloodParticle::OnAddToScene()
{
    SetActivationType(ACTIVATION_ALWAYS);
    Actor::OnAddToScene();
    EnableParticle();
}

void BloodParticle::OnRemoveFromScene()
{
    ReleaseTarget();
    Actor::OnRemoveFromScene();
}

std::vector<BloodParticle*> BloodParticle::InScene(Scene* scene)
{
    std::vector<BloodParticle*> found;
    if (!scene)
        return found;
    for (Entity* object : scene->GetVolatileObjects())
        if (auto* blood = dynamic_cast<BloodParticle*>(object))
            found.push_back(blood);
    return found;
}
