// The screen holder's hero preview: the local player's hero, a live skinned model holding its
// rifle, drawn from the holder's own scene into a rectangle of the lobby page.
#include "engine/model/SkinModel.h"
#include "engine/model/SkinModelInstance.h"
#include "engine/model/SkinModelManager.h"
#include "engine/render/Material.h"
#include "engine/render/Renderer.h"
#include "engine/resource/Actor.h"
#include "engine/resource/Camera.h"
#include "engine/resource/ILoadable.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/math/Matrix.h"
#include "engine/runtime/math/Quaternion.h"
#include "game/screens/GameGUI.h"
#include "game/screens/HeroChoices.h"
#include "game/session/Game.h"

#include <cmath>
#include <cstring>

using Tessaly::Camera;
using Tessaly::Matrix4;
using Tessaly::Quaternion;
using Tessaly::Renderer;
using Tessaly::SceneManager;
using Tessaly::SkinModel;
using Tessaly::SkinModelInstance;
using Tessaly::SkinModelManager;
using Tessaly::Vector3;

namespace {

// The heroes' models by id from the first hero; any other id shows the question mark.
const char* const kHeroModels[] = {"Comunista",          "Americano",          "Ingles",
                                   "China",              "ComunistaHalloween", "AmericanoHalloween",
                                   "InglesHalloween",    "ChinaHalloween",     "Santa"};
constexpr const char* kQuestionMark = "QuestionMark";
constexpr const char* kWeaponModel = "Weapons/AK47";
constexpr const char* kGripBone = "grip_r";
// The layers the preview draws: Default, Shadowmap and Occluded.
constexpr int32_t kPreviewMask = 21;

// The depth and cull states the preview's materials set, kept to be given back to the GUI drawn
// after it (-1: never set, left as the materials leave it).
struct DrawStates {
    int32_t depthFunc = -1;
    bool depthWrite = false;
    int32_t cullMode = -1;
};

DrawStates SaveDrawStates(const Renderer& renderer)
{
    return {renderer.DepthFunc, renderer.DepthWrite, renderer.CullMode};
}

void RestoreDrawStates(Renderer& renderer, const DrawStates& states)
{
    if (states.depthFunc >= 0)
        renderer.SetDepthFunc(states.depthFunc);
    renderer.SetDepthWrite(states.depthWrite);
    if (states.cullMode >= 0)
        renderer.SetCullMode(states.cullMode);
}

// The skinned model of that name; null when the manager lacks it.
SkinModel* FindSkinModel(const char* name)
{
    SkinModelManager* manager = SkinModelManager::Instance();
    return manager ? dynamic_cast<SkinModel*>(manager->FindResource(name)) : nullptr;
}

// Looks only at the actor's first resource slot; null when it is empty or holds something other
// than a skinned instance.
SkinModelInstance* SkinOf(const Tessaly::Actor& actor)
{
    return dynamic_cast<SkinModelInstance*>(actor.Resource[0]);
}

} // namespace

const char* GameGUI::HeroModelName(int32_t heroId)
{
    const int32_t index = heroId - kFirstHeroId;
    constexpr int32_t count = int32_t(sizeof kHeroModels / sizeof kHeroModels[0]);
    // The table covers ids 96 to 104: 96 gives "Comunista", 104 gives "Santa", and 105 falls
    // through to the question mark.
    return index >= 0 && index < count ? kHeroModels[index] : kQuestionMark;
}

// Copies the rectangle, so the caller's array need not outlive the call. Null switches the preview
// off and clears the rectangle but keeps the last value, which ShowHeroModel uses as the hero's
// alpha.
void GameGUI::SetHeroPreview(const float* rectangle, float value)
{
    previewOn_ = rectangle != nullptr;
    if (rectangle) {
        std::memcpy(previewRect_, rectangle, sizeof previewRect_);
        previewValue_ = value;
    } else {
        std::memset(previewRect_, 0, sizeof previewRect_);
    }
}

// Draws one frame of the preview in the middle of the GUI's own drawing. It makes the preview's
// scenes current, picks the model, updates scene and camera, puts the rifle in the hand, renders
// into the rectangle, and then gives back the mask, the draw states and the plane mask it changed.
// An early return happens before anything is touched, so it leaves nothing to restore.
void GameGUI::DrawHeroPreview()
{
    SceneManager* scenes = SceneManager::Instance();
    Renderer* renderer = Renderer::Instance();
    const Game* game = Game::Instance();
    if (!previewOn_ || !scenes || !renderer || !game || !previewScene_ || !previewRenderScene_ || !heroActor_ ||
        !weaponActor_)
        return;
    // New instances join the preview's render scene while it is the renderer's current one.
    scenes->SetCurrentScene(previewScene_);
    renderer->SetCurrentScene(previewRenderScene_);
    SkinModelInstance* hero = ShowHeroModel(game->GetLocalPlayerType());
    // Comes before PlaceWeapon, so that the rifle follows the hero as updated for this frame and
    // not the one before.
    previewScene_->Update();
    if (previewCamera_)
        previewCamera_->Update();
    // The plane mask is static, shared by all cameras, so the old value has to be put back after
    // rendering.
    const uint32_t planeMask = Camera::GetPlaneMask();
    Camera::SetPlaneMask(0);
    if (hero)
        PlaceWeapon(*hero);
    // Depth left by earlier drawing would otherwise hide parts of the hero. Colour is not cleared,
    // so the page stays visible around it.
    renderer->ClearDepthStencil(true, true);
    const int32_t mask = renderer->GetMask();
    const DrawStates states = SaveDrawStates(*renderer);
    renderer->SetMask(kPreviewMask);
    renderer->SetViewport(int32_t(previewRect_[0]), int32_t(previewRect_[1]), int32_t(previewRect_[2]),
                          int32_t(previewRect_[3]));
    previewRenderScene_->Render();
    // The previous viewport is not saved; whatever draws next gets the full one.
    renderer->SetFullViewport();
    RestoreDrawStates(*renderer, states);
    renderer->SetMask(mask);
    Camera::SetPlaneMask(planeMask);
    // Both current scenes end as null, not as what they were on entry, so code that needs a
    // current scene afterwards has to set its own.
    renderer->SetCurrentScene(nullptr);
    scenes->SetCurrentScene(nullptr);
}

// Makes the hero actor show the model for the id and returns its instance, or null when there is
// none. It runs every frame but replaces the resource only when the model differs, so an unchanged
// hero keeps its animation running.
SkinModelInstance* GameGUI::ShowHeroModel(int32_t heroId)
{
    const char* name = HeroModelName(heroId);
    SkinModel* wanted = FindSkinModel(name);
    SkinModelInstance* hero = SkinOf(*heroActor_);
    if (!hero || hero->GetSkinModel() != wanted) {
        heroActor_->SetResource(wanted);
        hero = SkinOf(*heroActor_);
        if (!hero) {
            // Without a hero there is no hand to hold the rifle, so it is taken away as well.
            if (weaponActor_->Resource[0])
                weaponActor_->SetResource(nullptr);
            return nullptr;
        }
        // Reached only by a new instance; starting the animation every frame would hold it at its
        // beginning.
        hero->PlayAnimation(0, 0.0f, true, 0.0f);
    }
    if (!hero->GetMaterialInstance())
        hero->MakeMaterialInstance();
    // Written every frame, so a value newly passed to SetHeroPreview also reaches a hero that was
    // kept.
    if (Tessaly::MaterialInstance* material = hero->GetMaterialInstance())
        material->Alpha = previewValue_;
    ArmHero(*hero, std::strcmp(name, kQuestionMark) == 0);
    return hero;
}

// Gives the rifle only to a loaded hero that is not the question mark, and takes it away
// otherwise. As this is asked every frame, the rifle appears in the first frame after loading
// ends; the slot checks keep an unchanged state from setting the resource again.
void GameGUI::ArmHero(const SkinModelInstance& hero, bool questionMark)
{
    if (hero.GetLoadingState() == Tessaly::LS_LOADED && !questionMark) {
        if (!weaponActor_->Resource[0])
            weaponActor_->SetResource(FindSkinModel(kWeaponModel));
    } else if (weaponActor_->Resource[0]) {
        weaponActor_->SetResource(nullptr);
    }
}

void GameGUI::PlaceWeapon(const SkinModelInstance& hero)
{
    const int32_t bone = hero.GetBoneId(kGripBone);
    Vector3 position;
    Quaternion rotation;
    // When the bone is missing or has no transform, the rifle keeps its last position and
    // rotation.
    if (bone < 0 || !hero.GetBoneTransform(bone, position, rotation))
        return;
    Matrix4 grip;
    Matrix4::FromRotationTranslation(rotation, position, grip);
    Matrix4 world;
    hero.GetWorldMatrix(world);
    // Takes the grip from the hero's space into the world. With an unturned, unscaled hero at (5,
    // 0, 0), a grip at (0, 1, 0) ends at (5, 1, 0). The order matters: the bone's transform
    // applies first, then the hero's.
    Matrix4::Multiply(grip, world, grip);
    weaponActor_->SetPosition(Vector3{grip.m[3][0], grip.m[3][1], grip.m[3][2]});
    Quaternion turn;
    Quaternion::FromMatrix(grip, turn);
    // Only position and rotation are passed on; a scale in the hero's matrix does not become the
    // rifle's own scale.
    weaponActor_->SetRotation(turn);
}
