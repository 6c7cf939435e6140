#include "game/core/Character.h"

#include "engine/asset/SkinModelInstance.h"
#include "engine/runtime/Log.h"
#include "engine/runtime/Quaternion.h"

#include <cmath>

using Tessaly::SkinModelInstance;

void Character::RegisterMembers(const char* key)
{
    GameActor::RegisterMembers(key);
    Declare(key, "CreatureType", CreatureType);
    Declare(key, "Stage", Stage);
    Declare(key, "Speed", Speed);
    Declare(key, "TurnRate", TurnRate);
    Declare(key, "MeleeRange", MeleeRange);
    Declare(key, "Model", Model);
    DeclareGroup(key, "Physics");
    Declare(key, "PhysicBody", PhysicBody, &Character::SetPhysicBodyCB);
}

void Character::SetPhysicBodyCB(const Tessaly::SValue& value, int)
{
    using namespace Tessaly;
    PluginNode* object = value.Type() == TYPE_OBJECT ? dynamic_cast<PluginNode*>(value.GetObject()) : nullptr;
    if (object && !(object->GetFlags() & (NODE_ENTITY_RESOURCE | NODE_RESOURCE_INSTANCE)))
        return;
    SetResource(&PhysicBody, object, FindAttribute(this, "PhysicBody"), 0);
}

bool Character::IsPlayerOrHostage() const
{
    return CreatureType == kHostageType || IsPlayerCreatureType(CreatureType);
}

bool Character::IsPlayerCreatureType(int32_t creatureType)
{
    return creatureType >= kFirstPlayerCreature && creatureType <= kLastPlayerCreature;
}

bool Character::RunAction(int32_t id, std::initializer_list<double> arguments)
{
    return m_actionSet.RunAction(id, arguments);
}

void Character::SetYaw(float heading)
{
    Tessaly::Quaternion rotation;
    Tessaly::Quaternion::FromEuler(heading, 0.0f, 0.0f, rotation);
    SetRotation(rotation);
}

Tessaly::Vector2 Character::GetPlanarForward() const
{
    const float radians = GetHeading() * 0.017453292f;
    return {std::sin(radians), std::cos(radians)};
}

SkinModelInstance* Character::GetSkinModel() const
{
    return dynamic_cast<SkinModelInstance*>(Model);
}

SkinModelInstance* Character::ModelFor(const char* operation) const
{
    SkinModelInstance* model = GetSkinModel();
    if (!model)
        TESSALY_LOG_ERROR_AT(operation, "%s", "m_aModel isn't an SkinModelInstance");
    return model;
}

void Character::PlayAnimation(int32_t channel, int32_t animation, float blendTime, bool looped, float transition)
{
    if (channel < 0 || channel >= kChannelCount)
        return;
    SkinModelInstance* model = ModelFor("Character::PlayAnimation");
    if (!model)
        return;
    Channel& current = m_channels[channel];
    if (current.animation >= 0 && (current.animation != animation || current.looped != looped))
        model->StopAnimation(current.animation, blendTime);
    model->PlayAnimation(animation, blendTime, looped, transition);
    current = {animation, looped};
}

void Character::BlendAnimation(int32_t channel, int32_t animation, float weight, float blendTime, bool looped,
                               float transition)
{
    if (channel < 0 || channel >= kChannelCount)
        return;
    SkinModelInstance* model = ModelFor("Character::BlendAnimation");
    if (!model)
        return;
    Channel& current = m_channels[channel];
    if (current.animation == animation)
        return;
    if (current.animation >= 0)
        model->StopAnimation(current.animation, blendTime);
    model->BlendAnimation(animation, weight, blendTime, looped, transition);
    current = {animation, looped};
}

void Character::StopAnimation(int32_t channel, int32_t animation, float blendTime, float)
{
    if (channel < 0 || channel >= kChannelCount)
        return;
    SkinModelInstance* model = ModelFor("Character::StopAnimation");
    if (!model || m_channels[channel].animation != animation)
        return;
    model->StopAnimation(animation, blendTime);
    m_channels[channel].animation = -1;
}

void Character::ResumeActionAnimations()
{
    if (SkinModelInstance* model = GetSkinModel())
        model->ReleaseAnimations(1);
}

int32_t Character::GetChannelAnimation(int32_t channel) const
{
    return channel >= 0 && channel < kChannelCount ? m_channels[channel].animation : -1;
}
