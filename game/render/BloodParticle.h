// A short-lived actor that carries one particle system (usually "FX/Blood") and either drifts by
// "Speed" or follows a target actor at a fixed offset until its "Time" runs out; it then leaves
// its scene. Characters make one where they are hit. Main thread only.
#pragma once
#include "engine/resource/Actor.h"
#include "engine/runtime/math/Vector.h"
#include "engine/runtime/text/EngineString.h"

#include <vector>

namespace Tessaly {
class Scene;
}

class BloodParticle : public Tessaly::Actor {
    TESSALY_CLASS(BloodParticle)

public:
    ~BloodParticle() override;

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "BloodParticle"; }
    // Stores the name and carries the particle manager's resource of that name (none when there
    // is no such resource); in a scene, the particle instance is enabled.
    void SetParticle(const char* name);
    void SetParticleCB(const Tessaly::SValue& value, int index);
    // Follows `target` (held by a counted reference) from where this actor is now; null stops
    // following, with a zero offset.
    void AttachTo(Tessaly::Entity* target);
    // Drifts by Speed, counts Time down by the frame's seconds, follows the target, and leaves the
    // scene once Time is below 0. A deleted target is let go.
    void Tick() override;
    // Always active; the particle instance enabled.
    void OnAddToScene() override;
    // Lets the target go.
    void OnRemoveFromScene() override;

    // The blood particles the scene lists among its volatile objects, in list order.
    static std::vector<BloodParticle*> InScene(Tessaly::Scene* scene);

    Tessaly::Entity* GetTarget() const { return target_; }
    const Tessaly::Vector3& GetOffset() const { return offset_; }

    // Seconds left.
    float Time = 1.0f;
    // Units per second while not following.
    Tessaly::Vector3 Speed{0.0f, 0.0f, 0.0f};
    // The particle resource's name.
    EngineString Particle;

private:
    void ReleaseTarget();
    void EnableParticle();

    Tessaly::Entity* target_ = nullptr;
    Tessaly::Vector3 offset_{0.0f, 0.0f, 0.0f};
    bool leaving_ = false;
};
