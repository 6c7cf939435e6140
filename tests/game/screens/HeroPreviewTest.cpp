// The screen holder's hero preview in the game session over the sample packs: the hero model by the
// local player's hero id, the rifle given once the model is loaded and held at the "grip_r" bone,
// and the scene manager and renderer left as they were found.
#include "GameSessionFixture.h"

#include "engine/model/SkinModel.h"
#include "engine/model/SkinModelInstance.h"
#include "engine/render/Renderer.h"
#include "engine/resource/Actor.h"
#include "engine/resource/Camera.h"
#include "engine/resource/ILoadable.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/math/Quaternion.h"
#include "game/screens/GameGUI.h"
#include "game/screens/HeroChoices.h"

#include <cmath>
#include <string>
#include <vector>

namespace HeroPreviewTest {

using Tessaly::Actor;
using Tessaly::SkinModelInstance;

class HeroPreview : public GameSession {
protected:
    static constexpr double kFrame = 1.0 / 60.0;
    static constexpr float kRect[4] = {100.0f, 50.0f, 320.0f, 240.0f};

    // The session's first running frame precaches the heroes' models; they are unloaded again, so
    // that each is new to the preview.
    void SetUp() override
    {
        GameSession::SetUp();
        gui = game->GetGUI();
        ASSERT_NE(gui, nullptr);
        Frame(kFrame);
        std::vector<Tessaly::Resource*> models;
        for (int32_t i = 0; i < kHeroCount; ++i)
            if (Tessaly::Resource* model = SkinModelManager::Instance()->FindResource(GameGUI::HeroModelName(kFirstHeroId + i)))
                models.push_back(model);
        ASSERT_TRUE(FramesUntil([&] {
            bool unloaded = true;
            for (Tessaly::Resource* model : models) {
                if (model->GetLoadingState() == Tessaly::LS_LOADED)
                    model->Unload();
                unloaded = unloaded && model->GetLoadingState() == Tessaly::LS_NONE;
            }
            return unloaded;
        }, kFrame));
    }
    // The preview turned on and drawn once for the hero.
    void Draw(int32_t hero)
    {
        game->SetLocalPlayerType(hero);
        gui->SetHeroPreview(kRect, 0.5f);
        gui->DrawHeroPreview();
    }
    static SkinModelInstance* Skin(const Actor* actor)
    {
        return actor ? dynamic_cast<SkinModelInstance*>(actor->Resource[0]) : nullptr;
    }
    static std::string ModelOf(const Actor* actor)
    {
        const SkinModelInstance* skin = Skin(actor);
        const Tessaly::SkinModel* model = skin ? skin->GetSkinModel() : nullptr;
        return model ? model->GetName().c_str() : "(none)";
    }
    // Draws in each frame until the hero's model is loaded; then once more.
    void DrawLoaded(int32_t hero)
    {
        ASSERT_TRUE(FramesUntil(
            [this, hero] {
                Draw(hero);
                const SkinModelInstance* skin = Skin(gui->GetHeroActor());
                return skin && skin->GetLoadingState() == Tessaly::LS_LOADED;
            },
            kFrame));
        Draw(hero);
    }

    GameGUI* gui = nullptr;
};

TEST_F(HeroPreview, TheHeroFollowsTheIdAndTheRifleComesOnceTheHeroIsLoaded)
{
    const struct {
        int32_t hero;
        const char* model;
        const char* weapon;
    } cases[] = {
        {96, "Comunista", "Weapons/AK47"}, {105, "QuestionMark", "(none)"},
        {97, "Americano", "Weapons/AK47"}, {104, "Santa", "Weapons/AK47"},
        {103, "ChinaHalloween", "Weapons/AK47"},
    };
    // Each model is new to the session, and the loader's threads are held over the first draw and
    // its checks, so that the model is still loading there however fast the machine is.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hero);
        Loader().PauseAll();
        Draw(c.hero);
        EXPECT_EQ(ModelOf(gui->GetHeroActor()), c.model);
        const SkinModelInstance* skin = Skin(gui->GetHeroActor());
        ASSERT_NE(skin, nullptr);
        // The new model is still loading: no rifle yet.
        ASSERT_NE(skin->GetLoadingState(), Tessaly::LS_LOADED);
        EXPECT_EQ(ModelOf(gui->GetWeaponActor()), "(none)");
        // The hero is drawn from the preview's render scene, not the main one.
        EXPECT_EQ(skin->Scene.load(), gui->GetPreviewRenderScene());
        Loader().ResumeAll();
        DrawLoaded(c.hero);
        EXPECT_EQ(ModelOf(gui->GetWeaponActor()), c.weapon);
    }
}

TEST_F(HeroPreview, IdsOutsideTheHeroesShowTheQuestionMark)
{
    const struct {
        int32_t hero;
        const char* model;
    } cases[] = {{95, "QuestionMark"}, {96, "Comunista"}, {104, "Santa"}, {105, "QuestionMark"}, {-1, "QuestionMark"}};
    for (const auto& c : cases)
        EXPECT_STREQ(GameGUI::HeroModelName(c.hero), c.model) << c.hero;
}

TEST_F(HeroPreview, TheRifleIsHeldAtTheGripBone)
{
    DrawLoaded(96);
    const SkinModelInstance* hero = Skin(gui->GetHeroActor());
    ASSERT_NE(hero, nullptr);
    ASSERT_GE(hero->GetBoneId("grip_r"), 0);
    // The grip rests at the end of the right arm, (0.35, 0.4, 0); the hero is turned half round.
    const Actor* weapon = gui->GetWeaponActor();
    EXPECT_NEAR(weapon->Pos.x, -0.35f, 1e-3f);
    EXPECT_NEAR(weapon->Pos.y, 0.4f, 1e-3f);
    EXPECT_NEAR(weapon->Pos.z, 0.0f, 1e-3f);
    // Its turn is the grip's followed by the hero's (a quaternion and its negation are one turn).
    Tessaly::Vector3 grip;
    Tessaly::Quaternion gripTurn;
    ASSERT_TRUE(hero->GetBoneTransform(hero->GetBoneId("grip_r"), grip, gripTurn));
    Tessaly::Quaternion turn;
    Tessaly::Quaternion::Multiply(gripTurn, gui->GetHeroActor()->Rot, turn);
    const float dot = turn.x * weapon->Rot.x + turn.y * weapon->Rot.y + turn.z * weapon->Rot.z + turn.w * weapon->Rot.w;
    EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-3f);
}

TEST_F(HeroPreview, ADrawLeavesTheScenesViewportAndMasksAsTheyWere)
{
    Tessaly::SceneManager* scenes = Tessaly::SceneManager::Instance();
    Tessaly::Renderer* renderer = Tessaly::Renderer::Instance();
    ASSERT_NE(scenes, nullptr);
    ASSERT_NE(renderer, nullptr);
    const int32_t mask = renderer->GetMask();
    const uint32_t planes = Tessaly::Camera::GetPlaneMask();
    game->SetLocalPlayerType(96);
    const struct {
        const char* what;
        bool on;
    } cases[] = {{"off", false}, {"on", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gui->SetHeroPreview(kRect, 0.75f);
        if (!c.on) {
            gui->SetHeroPreview(nullptr, 0.0f);
            EXPECT_EQ(gui->GetHeroPreviewRect()[2], 0.0f);
            EXPECT_EQ(gui->GetHeroPreviewValue(), 0.75f);
        }
        renderer->ClearChanged(Tessaly::GROUP_VIEWPORT);
        gui->DrawHeroPreview();
        EXPECT_EQ(ModelOf(gui->GetHeroActor()), c.on ? "Comunista" : "(none)");
        EXPECT_EQ(scenes->GetCurrentScene(), scenes->GetMainScene());
        EXPECT_EQ(renderer->GetCurrentScene(), renderer->GetMainScene());
        EXPECT_FALSE(renderer->ViewportExplicit);
        // Only a drawn preview touches the viewport (and gives the full one back).
        EXPECT_EQ(renderer->IsChanged(Tessaly::GROUP_VIEWPORT), c.on);
        EXPECT_EQ(renderer->GetMask(), mask);
        EXPECT_EQ(Tessaly::Camera::GetPlaneMask(), planes);
    }
}

TEST_F(HeroPreview, TheGUIDrawnAfterTheHeroKeepsItsDepthAndCullStates)
{
    Tessaly::Renderer* renderer = Tessaly::Renderer::Instance();
    ASSERT_NE(renderer, nullptr);
    // The GUI pass draws with depth test and write as "always" and no culling; the hero's
    // material draws with its own.
    const auto guiStates = [renderer] {
        renderer->SetDepthFunc(8);
        renderer->SetDepthWrite(true);
        renderer->SetCullMode(0);
    };
    ASSERT_TRUE(FramesUntil(
        [&] {
            guiStates();
            Draw(96);
            const SkinModelInstance* skin = Skin(gui->GetHeroActor());
            return skin && skin->GetLoadingState() == Tessaly::LS_LOADED;
        },
        kFrame));
    guiStates();
    Draw(96);
    EXPECT_EQ(renderer->DepthFunc, 8);
    EXPECT_TRUE(renderer->DepthWrite);
    EXPECT_EQ(renderer->CullMode, 0);
}

} // namespace HeroPreviewTest
