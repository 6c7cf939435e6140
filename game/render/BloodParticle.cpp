#include "game/render/BloodParticle.h"

#include "engine/resource/Entity.h"

void BloodParticle::AttachTo(Tessaly::Entity* actor)
{
    target = actor;
    offset = actor ? Tessaly::Vector3{position.x - actor->Pos.x, position.y - actor->Pos.y, position.z - actor->Pos.z}
                   : Tessaly::Vector3{0.0f, 0.0f, 0.0f};
}
