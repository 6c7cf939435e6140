/*
 * Hands the start-up tables one entry per manager class, each holding the address of a
 * RegisterClass instantiation instead of calling it here.
 */
#include "engine/physics/PhysicsRegistrations.h"

#include "engine/physics/PhysicManagerBullet.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/StartupRegistration.h"

namespace Tessaly {

void AddPhysicsRegistrations(StartupRegistration& registration)
{
    registration.Add({RegistrationGroup::Optional, OptionalSlot::PhysicManager, nullptr,
                      &RegisterClass<PhysicManager>, OptionalBit::Physics});
    // Unlike the entry above, this one names no option bit.
    registration.Add({RegistrationGroup::Game, GameSlot::PhysicManagerBullet, nullptr,
                      &RegisterClass<PhysicManagerBullet>});
}

} // namespace Tessaly
