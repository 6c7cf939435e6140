// The character's skinned model: bones for attachments, the box, the offset and the restart of
// the actions when the model changes, the three action-animation channels, and the weapon and
// fading.
#include "game/characters/Character.h"

#include "engine/model/SkinModelInstance.h"
#include "engine/model/MeshResource.h"
#include "engine/render/Material.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/math/Matrix.h"
#include "engine/runtime/text/Format.h"
#include "game/actions/ActionWords.h"
#include "game/render/EffectEntity.h"
#include "game/render/QuorlMaterialInstance.h"
#include "game/session/Game.h"

#include <algorithm>
#include <iterator>

using namespace Tessaly;

namespace {

// The hostage's colours by name, chosen by NetworkID outside the versus modes.
const char* const kHostageColourNames[] = {"Blue", "Red", "Green", "White", "Violet"};
// Its colour in the versus modes, by ModelVariation.
const Vector4 kVariationColours[] = {{0, 0, 0, 0}, {0, 0, 1, 1}, {1, 0, 0, 1}, {0, 1, 0, 1},
                                     {1, 1, 0, 1}, {1, 0, 1, 1}, {0, 1, 1, 1}, {0, 0, 0, 1}};

} // namespace

SkinModelInstance* Character::GetSkinModel() const
{
    // Null both when Model is empty and when it holds an object of another class; ModelFor is the
    // variant that logs this.
    return dynamic_cast<SkinModelInstance*>(Model);
}

// Asks the model to make its material instance, so this is more than a plain getter. The result is
// null without a skinned model or when the material is of another class.
QuorlMaterialInstance* Character::GetModelMaterial()
{
    SkinModelInstance* model = GetSkinModel();
    return model ? dynamic_cast<QuorlMaterialInstance*>(model->MakeMaterialInstance()) : nullptr;
}

SkinModelInstance* Character::ModelFor(const char* operation) const
{
    SkinModelInstance* model = GetSkinModel();
    if (!model)
        TESSALY_LOG_ERROR_AT(operation, "%s", "m_aModel isn't an SkinModelInstance");
    return model;
}

// Starts an animation on a channel and records it there, so that later calls know what to stop.
// The record changes only after the model has been found; a bad channel or missing model leaves it
// as it was.
void Character::PlayAnimation(int32_t channel, int32_t animation, float blendTime, bool looped, float transition)
{
    if (channel < 0 || channel >= kChannelCount)
        return;
    SkinModelInstance* model = ModelFor("Character::PlayAnimation(2785)");
    if (!model)
        return;
    Channel& current = m_channels[channel];
    // The old animation is stopped when either the animation or its looping differs. With {7,
    // looped} on the channel, a request for 7 unlooped stops 7 first, while 7 looped again goes
    // straight to the play call.
    if (current.animation >= 0 && (current.animation != animation || current.looped != looped))
        model->StopAnimation(current.animation, blendTime, 0.0f);
    model->PlayAnimation(animation, blendTime, looped, transition);
    current = {animation, looped};
}

void Character::BlendAnimation(int32_t channel, int32_t animation, float weight, float blendTime, bool looped,
                               float transition)
{
    if (channel < 0 || channel >= kChannelCount)
        return;
    SkinModelInstance* model = ModelFor("Character::BlendAnimation(2804)");
    if (!model)
        return;
    Channel& current = m_channels[channel];
    // Unlike PlayAnimation, a request for the animation already on the channel does nothing, even
    // if the weight or looping differs.
    if (current.animation == animation)
        return;
    if (current.animation >= 0)
        model->StopAnimation(current.animation, blendTime, 0.0f);
    model->BlendAnimation(animation, weight, blendTime, looped, transition);
    current = {animation, looped};
}

// Acts only if the channel still holds this animation, so a late stop from an earlier user can't
// end what has since replaced it.
void Character::StopAnimation(int32_t channel, int32_t animation, float blendTime, float delay)
{
    if (channel < 0 || channel >= kChannelCount || m_channels[channel].animation != animation)
        return;
    // Without a model there is nothing to stop: actions reset because the model went (a model
    // change, the program's shutdown) end quietly.
    SkinModelInstance* model = Model ? ModelFor("Character::StopAnimation(2823)") : nullptr;
    // A Model of another class has been logged by ModelFor and leaves the record in place; an
    // empty Model goes on, so the channel is still marked free.
    if (Model && !model)
        return;
    if (model)
        model->StopAnimation(animation, blendTime, delay);
    // -1 marks the channel as free, whatever delay the model was given for the stop.
    m_channels[channel].animation = -1;
}


// Returns -1 for a channel out of range as well as for a free one.
int32_t Character::GetChannelAnimation(int32_t channel) const
{
    return channel >= 0 && channel < kChannelCount ? m_channels[channel].animation : -1;
}

// Stops whatever the channel holds, with no need to know the animation. The model is handled as in
// StopAnimation: empty still frees the channel, another class doesn't.
void Character::StopAnimationChannel(int32_t channel, float blendTime, float delay)
{
    if (channel < 0 || channel >= kChannelCount)
        return;
    SkinModelInstance* model = Model ? ModelFor("Character::StopAnimationChannel(2841)") : nullptr;
    if (Model && !model)
        return;
    if (model && m_channels[channel].animation >= 0)
        model->StopAnimation(m_channels[channel].animation, blendTime, delay);
    m_channels[channel].animation = -1;
}

void Character::PauseActionAnimations()
{
    ReleaseBusyChannels(0);
}

void Character::ResumeActionAnimations()
{
    ReleaseBusyChannels(1);
}

// The value is the time factor itself: 0 halts the model's animations and 1 runs them at normal
// speed. The channel records aren't touched, so resuming carries on with the same animations.
void Character::ReleaseBusyChannels(int32_t value)
{
    // The model's time factor acts on all of its channels at once: one call serves them all.
    if (SkinModelInstance* model = GetSkinModel())
        model->SetTimeFactor(float(value));
}

void Character::ResetAnimationChannels()
{
    for (Channel& channel : m_channels)
        channel = Channel{};
    if (SkinModelInstance* model = GetSkinModel())
        for (int i = 0; i < kChannelCount; ++i)
            model->StopAllAnimations(0.0f, 0.0f);
}

int32_t Character::FindModelBone(const char* name) const
{
    SkinModelInstance* model = GetSkinModel();
    return model ? model->GetBoneId(name) : -1;
}

void Character::PlaceAtBone(Entity* entity, int32_t bone, const Vector3& offset, const Quaternion& rotation) const
{
    Vector3 position;
    Quaternion turned;
    // When no bone transform can be had, the entity is placed relative to the character with the
    // same offset and rotation.
    if (!GetBoneWorldTransform(bone, offset, rotation, position, turned)) {
        PlaceAtCharacter(entity, offset, rotation);
        return;
    }
    entity->SetPosition(position);
    entity->SetRotation(turned);
}

// Takes the character's box from the model and rebuilds the world corners that derive from it.
void Character::UpdateBoundingBox()
{
    SkinModelInstance* model = GetSkinModel();
    if (!model)
        return;
    Vector3 min, max;
    model->GetBoundingBox(min, max);
    const Vector3 diagonal{max.x - min.x, max.y - min.y, max.z - min.z};
    // Compares the squared diagonal with 1, so a box whose diagonal is at most one unit keeps the
    // previous BoundingBox. Sides of 0.5 give 0.75 and are ignored; sides of 1 give 3 and are
    // used.
    if (diagonal.x * diagonal.x + diagonal.y * diagonal.y + diagonal.z * diagonal.z <= 1.0f)
        return;
    // The model hangs below the origin by the model offset.
    const Vector3 shift{m_modelOffset.x, -m_modelOffset.y, m_modelOffset.z};
    // Only y is subtracted: with an offset of 0.9 in y, a model box from 0 to 1.8 becomes -0.9 to
    // 0.9.
    BoundingBox[0] = {min.x + shift.x, min.y + shift.y, min.z + shift.z};
    BoundingBox[1] = {max.x + shift.x, max.y + shift.y, max.z + shift.z};
    RebuildWorldCorners();
}

void Character::SetModelTint(bool tinted)
{
    if (SkinModelInstance* model = GetSkinModel())
        if (auto* material = dynamic_cast<QuorlMaterialInstance*>(model->MakeMaterialInstance()))
            material->tint = tinted;
}

void Character::OnModelChanged(bool restartActions)
{
    SkinModelInstance* model = GetSkinModel();
    if (!model)
        return;
    if (m_spawner)
        model->SetMeshRenderFlags(1);
    ApplyModelOffset();
    // The hostage's look is settled before the actions restart, since it may attach the model to
    // another master. With restartActions false, only the render flags, offset and position mark
    // are renewed.
    if (restartActions) {
        if (CreatureType == kHostageType)
            ApplyHostageVariant();
        RestartActions();
    }
    m_pendingChanges |= CHANGE_POSITION;
}

// Picks the hostage's master resource and then its material colours. The caller must have checked
// that there is a skinned model, as it is used here without a test.
void Character::ApplyHostageVariant()
{
    SkinModelInstance* model = GetSkinModel();
    const Game* game = Game::Instance();
    // Without a game the hostage counts as outside the versus modes.
    const bool versus = game && game->GameMode != GM_COOPERATIVE && !game->IsSurvivalMode();
    // A negative NetworkID still names one of the five colours.
    const int32_t count = int32_t(std::size(kHostageColourNames));
    // The remainder is shifted to be non-negative: NetworkID 7 gives 2, "Green", and -1 gives -1 +
    // 5 = 4, "Violet". For teams, an odd negative TeamID leaves remainder -1 and so is "Blue".
    const char* colour = versus ? (TeamID % 2 == 0 ? "Red" : "Blue")
                                : kHostageColourNames[(NetworkID % count + count) % count];
    auto* master = dynamic_cast<Resource*>(FindEntityResource(Format("Characters/Npcs/Minita_%s", colour)));
    // Attaches only when the master really changes; a name that finds no resource leaves the
    // present one.
    if (master && master != model->GetMaster())
        master->AttachInstance(model);
    // A variation outside the table takes its first row.
    const bool known = ModelVariation >= 0 && ModelVariation < int32_t(std::size(kVariationColours));
    const Vector4& row = kVariationColours[known ? ModelVariation : 0];
    auto* material = dynamic_cast<QuorlMaterialInstance*>(model->MakeMaterialInstance());
    if (!material)
        return;
    // The present alpha is carried over, so recolouring doesn't undo a fade set by SetAlphaFactor.
    const float alpha = material->Color.w;
    material->Color = versus ? Vector4{row.x, row.y, row.z, alpha} : Vector4{1.0f, 1.0f, 1.0f, alpha};
    // The mask takes the table row in either mode, while Color is white outside versus. In versus,
    // ModelVariation 2 makes both red, Color with its old alpha.
    material->ColorMaskColor = row;
}

// Clears the channels and the action set, then requests the spawn action with the current heading
// as its first word. The reset has to come first, or it would drop the request; the update with
// 0.0f follows at once.
void Character::RestartActions()
{
    ResetAnimationChannels();
    m_actionSet.Reset();
    const uint32_t words[2] = {Actions::FloatWord(GetHeading()), 0};
    m_actionSet.Request(Actions::ACTION_SPAWN, words);
    m_actionSet.m_remoteMask |= Actions::ActionMask::Bit(Actions::ACTION_SPAWN);
    m_actionSet.Update(0.0f, IsPlayer());
}

void Character::HideWeapon()
{
    SetWeaponAlpha(0.0f);
}

void Character::ShowWeapon()
{
    SetWeaponAlpha(1.0f);
}

void Character::SetWeaponAlpha(float alpha)
{
    auto* weapon = dynamic_cast<SkinModelInstance*>(WeaponModel);
    if (!weapon)
        return;
    // A weapon without a material instance gets one made in this call, and its alpha is written
    // from the next call on.
    if (MaterialInstance* material = weapon->GetMaterialInstance())
        material->Alpha = alpha;
    else
        weapon->MakeMaterialInstance();
}

void Character::SetAlphaFactor(float alpha)
{
    for (PluginNode* slot : {Model, WeaponModel})
        if (auto* model = dynamic_cast<SkinModelInstance*>(slot))
            if (MaterialInstance* material = model->MakeMaterialInstance())
                material->Alpha = alpha;
    {
        // Held for the whole walk over m_attachments, and released by hand, so a return added
        // inside the loop would leave it locked.
        m_attachmentLock.Lock();
        for (const Attachment& attachment : m_attachments)
            if (auto* effect = dynamic_cast<EffectEntity*>(attachment.entity))
                effect->FadeFactor = alpha;
        m_attachmentLock.Unlock();
    }
    // A miscellaneous mesh only ever fades further; its first call makes its material.
    for (PluginNode* slot : MiscRes) {
        auto* mesh = dynamic_cast<MeshResourceInstance*>(slot);
        if (!mesh)
            continue;
        // A mesh at alpha 0.4 stays at 0.4 when the factor goes back to 1, and drops to 0.2 when
        // the factor is 0.2.
        if (MaterialInstance* material = mesh->GetMaterialInstance())
            material->Alpha = std::min(alpha, material->Alpha);
        else
            mesh->MakeMaterialInstance();
    }
}
