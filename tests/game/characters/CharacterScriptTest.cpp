// The character as scripts reach it, in the program's tree over the sample packs (the session
// harness): templates from the character resources, the callbacks of what it is made of, and its
// script methods, with the recording skinned model where animations are read.
#include "game/actions/ActionIds.h"
#include "game/characters/CharacterManager.h"
#include "engine/render/Material.h"
#include "tests/game/session/GameSessionFixture.h"
#include "tests/support/RecordingSkinModel.h"

namespace {

// Drives a live character with Lua text and attribute writes, then checks the C++ fields, the Lua
// tables that record calls, or the calls kept by a recording model. SetUp builds a new character
// for each test and binds it to the Lua global c, which the scripts given to Run and Evaluate then
// use. Tests about animations, bones or alpha call GiveModel first, since the character has no
// recording model until then. The three aliases below name this same fixture, so the tests share
// its setup and differ only in suite name.
class CharacterScripts : public GameSession {
protected:
    // Skinned models record the calls instead of animating.
    void RegisterMore() override
    {
        // GiveModel depends on this registration: the model created for the path it assigns must
        // be a recording one for Recorded to return it.
        Tessaly::RegisterPlugin<TestSupport::RecordingSkinModel>(Tessaly::SkinModelManager::Instance());
    }
    // The Lua recorders are defined before the character exists, so a model script run during its
    // creation would also land in ModelCalls. LoadCreatureModel installs the recording Play3D in
    // the character's own _L table, so sounds are recorded only once a model script has run for
    // it.
    void SetUp() override
    {
        GameSession::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests use character
        // and c without checking them again.
        ASSERT_TRUE(StartScriptRan());
        // The Lua side records the model scripts and the sounds played.
        Run("ModelCalls = {} Played = {}\n"
            "function LoadCreatureModel(t, v) ModelCalls[#ModelCalls + 1] = t .. ',' .. v\n"
            "  this._L.Play3D = function(name) Played[#Played + 1] = name end end");
        character = dynamic_cast<Character*>(SceneManager::Instance()->CreateCharacter("scripted", ""));
        ASSERT_NE(character, nullptr);
        Frame(0.01);
        // The script runs with the character as this. Copying it to a global lets later Run and
        // Evaluate calls, which pass no object, reach the same character.
        ScriptManager::Instance()->RunNow("c = this", character);
    }
    // Builds a Lua length expression, so "Played" is evaluated as "#Played". The recorders append
    // at the length plus one, which makes the length equal the number of calls since the table was
    // last emptied.
    static int32_t Count(const char* table) { return int32_t(Evaluate((std::string("#") + table).c_str()).ToFloat()); }
    // The recording model bound as the character's Model, with a bone "hand".
    TestSupport::RecordingSkinModel* GiveModel()
    {
        Run("c.Model = 'characters/walker'");
        auto* model = TestSupport::Recorded(character->GetSkinModel());
        EXPECT_NE(model, nullptr);
        // The check above is an EXPECT because ASSERT cannot be used in a function that returns a
        // value. A null model is therefore returned, and callers must assert on it. Clearing the
        // calls keeps whatever the binding itself recorded out of the tests' counts.
        if (model) {
            model->SetBone("hand", {0.0f, 1.0f, 0.0f}, Quaternion::Identity);
            model->ClearCalls();
        }
        return model;
    }
    // Reads through the attribute system by name, as opposed to the direct field reads used
    // elsewhere in these tests.
    static SValue Get(const Scriptable* object, const char* attribute, int index = 0)
    {
        return Scriptable::GetAttributeValue(object, attribute, index);
    }

    Character* character = nullptr;
};

using CharacterTemplates = CharacterScripts;
using CharacterCallbacks = CharacterScripts;
using CharacterMethods = CharacterScripts;

} // namespace

TEST_F(CharacterTemplates, ATemplateSharesItsAttributesKeepsTheNamesAndRunsItsScriptLater)
{
    // Starting from 6 shows that the 5 expected below comes from the template. This is a plain
    // field write, so it runs no attribute callback and leaves ModelCalls empty.
    character->CreatureType = 6;
    Run("c.CharacterTemplate = gCharacterManager.Find('Zombie_Base')");
    EXPECT_NE(character->CharacterTemplate, nullptr);
    EXPECT_EQ(character->Health, 30.0f);
    EXPECT_EQ(character->Speed, 3.0f);
    EXPECT_EQ(character->CreatureType, 5);
    // The health, speed and type are taken over from Zombie_Base, but the character keeps its own
    // name and type name.
    EXPECT_STREQ(character->GetName().c_str(), "scripted");
    EXPECT_EQ(Get(character, "TypeName").ToStdString(), "Character");
    EXPECT_EQ(Count("ModelCalls"), 0);  // no model script while the template applies
    EXPECT_NE(character->GetSkinModel(), nullptr);
    // The template's script has not run when the assignment returns, nor after one frame of 0.05
    // seconds. FramesUntil then advances the session until the script's mark appears, so the test
    // does not depend on the exact delay.
    EXPECT_TRUE(Evaluate("c._L.attached").IsVoid());
    Frame(0.05);
    EXPECT_TRUE(Evaluate("c._L.attached").IsVoid());
    EXPECT_TRUE(FramesUntil([] { return !Evaluate("c._L.attached").IsVoid(); }));
    EXPECT_EQ(Evaluate("c._L.attached").ToFloat(), 1.0f);
    // Anything but a character resource binds nothing and keeps the names.
    Run("c.CharacterTemplate = gWeaponManager.Find('Shotgun')");
    // The attribute holds an instance made from a resource, not the resource itself. Refusing the
    // shotgun does not null it: a character resource instance is still there.
    EXPECT_NE(dynamic_cast<CharacterResourceInstance*>(character->CharacterTemplate), nullptr);
    EXPECT_STREQ(character->GetName().c_str(), "scripted");
}

// Each case gives the character an attachment, a child, a playing channel and variation 3, then
// sets the type. Setting type 5 again, by number or by name, must leave them all alone. A real
// change must clear them and run the model script once with the new type and the kept variation:
// 'Zombie_Chicken' is type 12, which gives "12,3".
TEST_F(CharacterCallbacks, ANewCreatureTypeClearsWhatTheCharacterWasMadeOf)
{
    auto* attached = dynamic_cast<Entity*>(SceneManager::Instance()->CreateActor("attached", ""));
    auto* child = dynamic_cast<Entity*>(SceneManager::Instance()->CreateActor("child", ""));
    ASSERT_TRUE(attached && child);
    Frame(0.01);
    const struct {
        const char* set;
        bool changes;
        const char* modelCall;
    } cases[] = {{"c.CreatureType = 5", false, ""},
                 {"c.CreatureType = 'Zombie_Base'", false, ""},
                 {"c.CreatureType = 'Zombie_Chicken'", true, "12,3"},
                 {"c.CreatureType = 97", true, "97,3"}};
    for (const auto& c : cases) {
        // The type goes back to 5 before anything is attached, because after a changing case this
        // reset is itself a change and would clear the new pieces.
        Run("c.CreatureType = 5");
        character->ModelVariation = 3;
        character->AttachToBone({0.0f, 0.0f, 0.0f}, attached, character, nullptr, Quaternion::Identity, false);
        character->SetChild(0, child);
        // The channel is written directly, so the case needs no model; -1 is the value of a
        // channel with no animation.
        character->m_channels[1].animation = 4;
        // Emptied after the reset to 5, which may have run the model script itself, so that only
        // the call made by the tested assignment is counted.
        Run("ModelCalls = {}");
        Run(c.set);
        EXPECT_EQ(character->GetAttachments().empty(), c.changes) << c.set;
        EXPECT_EQ(character->m_children[0].entity == nullptr, c.changes) << c.set;
        EXPECT_EQ(character->m_channels[1].animation == -1, c.changes) << c.set;
        EXPECT_EQ(Count("ModelCalls"), c.changes ? 1 : 0) << c.set;
        if (c.changes) {
            EXPECT_EQ(Evaluate("ModelCalls[1]").ToStdString(), c.modelCall) << c.set;
        }
        character->StopAttachments(0.0f);
        character->SetChild(0, nullptr);
    }
}

TEST_F(CharacterCallbacks, VariationsWeaponsAndTheAuxiliaryBodyTakeOnlyWhatFits)
{
    // Variations are clamped to 0 through 7: 12 is stored as 7 and -3 as 0, while 0, 4 and 7 pass
    // unchanged. The writes go through SetAttributeValue because a direct field write would skip
    // the clamping.
    const struct {
        int32_t given, stored;
    } variations[] = {{12, 7}, {-3, 0}, {7, 7}, {0, 0}, {4, 4}};
    for (const auto& v : variations) {
        Scriptable::SetAttributeValue(SValue(v.given), character, "ModelVariation", 0);
        EXPECT_EQ(character->ModelVariation, v.stored) << v.given;
    }
    Weapon* shotgun = WeaponManager::Instance()->FindWeaponByName("Shotgun");
    ASSERT_NE(shotgun, nullptr);
    PluginNode* resource = CharacterManager::Instance()->FindResource("Zombie_Base");
    // Giving a weapon stores a WeaponInstance that refers back to it. Giving a character resource
    // afterwards leaves the attribute null, so a wrong type drops the weapon held before, unlike
    // the template attribute, which stays bound.
    for (const char* attribute : {"SecondaryWeapons", "Grenade"}) {
        Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(shotgun)), character, attribute, 0);
        auto* held = dynamic_cast<WeaponInstance*>(Get(character, attribute).GetObject());
        ASSERT_NE(held, nullptr) << attribute;
        EXPECT_EQ(held->GetWeapon(), shotgun) << attribute;
        Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(resource)), character, attribute, 0);
        EXPECT_EQ(Get(character, attribute).GetObject(), nullptr) << attribute;
    }
    // A physics body that is not a Bullet rigid body is refused with the error line.
    PluginNode* controller = PhysicManager::Instance()->FindResource("Player");
    ASSERT_NE(controller, nullptr);
    TestSupport::LogCapture log;
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(controller)), character, "PhysicBodyAux", 0);
    EXPECT_EQ(character->PhysicBodyAux, nullptr);
    EXPECT_TRUE(log.Contains("Character::SetPhysicBodyAuxCB(3070)->ERROR: PhysicBody isn't a PhysicBodyBullet"));
    PluginNode* box = PhysicManager::Instance()->FindResource("Adaptables/Body/Box");
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(box)), character, "PhysicBodyAux", 0);
    EXPECT_NE(character->PhysicBodyAux, nullptr);
    // The count is still one from the refused controller, so the box body was accepted without
    // logging the error again.
    EXPECT_EQ(log.CountContaining("SetPhysicBodyAuxCB"), 1);
}

TEST_F(CharacterMethods, HealthSizeOffsetsAndQueries)
{
    // With one argument the maximum follows the health, so SetHealth(50) gives 50/50 = 1, and
    // SetHealth(20, 80) gives 0.25. A maximum of zero or less is not divided by: the result is
    // then 1 for the positive health of 10, and 0 for 0 and for -5.
    const struct {
        const char* run;
        float health, maximum, percent;
    } health[] = {{"c.SetHealth(50)", 50, 50, 1}, {"c.SetHealth(20, 80)", 20, 80, 0.25f},
                  {"c.SetHealth(10, 0)", 10, 0, 1}, {"c.SetHealth(0, 0)", 0, 0, 0}, {"c.SetHealth(-5, -1)", -5, -1, 0}};
    for (const auto& h : health) {
        Run(h.run);
        EXPECT_EQ(character->Health, h.health) << h.run;
        EXPECT_EQ(character->m_maxHealth, h.maximum) << h.run;
        EXPECT_EQ(Evaluate("c.GetHealthPercentual()").ToFloat(), h.percent) << h.run;
    }
    // The size has to reach the physics body as well as the CharSize field. The method is checked
    // here and a write to the CharSize attribute further down, as either route must keep the two
    // in step.
    Run("c.Size(Vector2(1.5, 2.5))");
    EXPECT_EQ(character->CharSize.x, 1.5f);
    EXPECT_EQ(character->CharSize.y, 2.5f);
    auto* body = dynamic_cast<PhysicCharacterInstance*>(character->PhysicBody);
    ASSERT_NE(body, nullptr);
    const Vector3 size = Get(body, "Size").ToVector3();
    EXPECT_EQ(size.x, 1.5f);
    EXPECT_EQ(size.y, 2.5f);
    Run("c.CharSize = Vector2(0.75, 1.25)");
    EXPECT_EQ(Get(body, "Size").ToVector3().x, 0.75f);
    Run("c.ModelOffsetZ(0.5) c.ModelOffsetX(-0.25)");
    // Both offsets are checked after both calls, which shows that setting one axis leaves the
    // other as it was.
    EXPECT_EQ(character->m_modelOffset.z, 0.5f);
    EXPECT_EQ(character->m_modelOffset.x, -0.25f);
    character->SetYaw(90.0f);
    EXPECT_NEAR(Evaluate("c.GetYaw()").ToFloat(), 90.0f, 1e-3f);
    // Written after the yaw and pointing elsewhere, so the script must return this stored vector
    // and not one worked out from the yaw of 90.
    character->m_forward = {0.6f, -0.8f};
    EXPECT_EQ(Evaluate("c.GetForward().x").ToFloat(), 0.6f);
    EXPECT_EQ(Evaluate("c.GetForward().y").ToFloat(), -0.8f);
    character->m_stuckTime = 2.5f;
    EXPECT_EQ(Evaluate("c.GetStuckTime()").ToFloat(), 2.5f);
    character->GetActionSet().m_localPlayer = 0;
    EXPECT_FALSE(Evaluate("c.IsLocalPlayer()").ToBool());
    character->GetActionSet().m_localPlayer = 1;
    EXPECT_TRUE(Evaluate("c.IsLocalPlayer()").ToBool());
    // The running mask's bit: not for an id in cooldown, nor for one past the ids whose low bits
    // name a running one.
    character->GetActionSet().m_runningMask = Actions::ActionMask::Bit(Actions::ACTION_CHARGE);
    character->GetActionSet().m_blockedMask = Actions::ActionMask::Bit(Actions::ACTION_MELEE);
    // Id 5 is the one running and 6 is the blocked one. 261 is 256 + 5, so a bit test that used
    // only the low bits would wrongly report it as running. Leaving out the id gives false.
    const struct {
        const char* query;
        bool running;
    } actions[] = {{"c.IsActionRunning(5)", true}, {"c.IsActionRunning(6)", false},
                   {"c.IsActionRunning(261)", false}, {"c.IsActionRunning()", false}};
    for (const auto& a : actions)
        EXPECT_EQ(Evaluate(a.query).ToBool(), a.running) << a.query;
}

TEST_F(CharacterMethods, AnimationsReachTheModelWithTheirDefaults)
{
    TestSupport::RecordingSkinModel* model = GiveModel();
    ASSERT_NE(model, nullptr);
    using Kind = TestSupport::RecordingSkinModel::CallKind;
    // The arguments are channel, animation and blend seconds for the play calls, with a weight
    // before the seconds for the blend calls. Left out, the seconds default to 0 and the weight to
    // 1, so BlendAnim(2, 5) records weight 1 and blend 0.
    const struct {
        const char* run;
        Kind kind;
        int32_t animation;
        float value, blend;
        bool looped;
    } cases[] = {
        {"c.PlayAnim(0, 3)", Kind::Play, 3, 0, 0, false},
        {"c.PlayAnimLoop(1, 4, 0.5)", Kind::Play, 4, 0, 0.5f, true},
        {"c.BlendAnim(2, 5)", Kind::Blend, 5, 1, 0, false},
        {"c.BlendAnimLoop(0, 6, 0.5, 0.25)", Kind::Blend, 6, 0.5f, 0.25f, true},
    };
    for (const auto& c : cases) {
        // Each case starts with free channels, so an animation left by the case before cannot
        // affect the recorded call.
        character->ResetAnimationChannels();
        model->ClearCalls();
        Run(c.run);
        ASSERT_FALSE(model->GetCalls().empty()) << c.run;
        const TestSupport::RecordingSkinModel::Call& call = model->GetCalls().back();
        EXPECT_EQ(call.kind, c.kind) << c.run;
        EXPECT_EQ(call.animation, c.animation) << c.run;
        // The value is compared only for blends; the 0 in the play rows is filler.
        if (c.kind == Kind::Blend) {
            EXPECT_EQ(call.value, c.value) << c.run;
        }
        EXPECT_EQ(call.blendSeconds, c.blend) << c.run;
        EXPECT_EQ(call.looped, c.looped) << c.run;
    }
    character->ResetAnimationChannels();
    Run("c.PlayAnim(0, 1) c.PlayAnim(1, 2) c.PlayAnim(2, 3)");
    model->ClearCalls();
    Run("c.StopAnim(1, 2, 0.5)");
    // Channels 0, 1 and 2 hold animations 1, 2 and 3, so StopAnim(1, 2, 0.5) names channel 1 with
    // its own animation and yields a single stop with a half-second blend.
    ASSERT_EQ(model->GetCalls().size(), 1u);
    EXPECT_EQ(model->GetCalls()[0].kind, Kind::Stop);
    EXPECT_EQ(model->GetCalls()[0].blendSeconds, 0.5f);
    Run("c.StopAnimChannel(0)");
    EXPECT_EQ(character->GetChannelAnimation(0), -1);
    EXPECT_EQ(character->GetChannelAnimation(2), 3);
    Run("c.PlayAnim(0, 1) c.PlayAnim(1, 2)");
    model->ClearCalls();
    Run("c.StopAllAnims()");
    // Channel 2 still holds animation 3 from before, and channels 0 and 1 were just started again,
    // so stopping everything reaches the model three times.
    EXPECT_EQ(model->GetCalls().size(), 3u);
    for (int32_t channel = 0; channel < Character::kChannelCount; ++channel)
        EXPECT_EQ(character->GetChannelAnimation(channel), -1) << channel;
}

TEST_F(CharacterMethods, AlphaBonesSoundsAndChildren)
{
    // Without a model or bone the bone's transform is an empty struct.
    EXPECT_TRUE(Evaluate("c.GetBoneTransform('hand').Pos == nil").ToBool());
    TestSupport::RecordingSkinModel* model = GiveModel();
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(Evaluate("c.GetBoneTransform('nobone').Pos == nil").ToBool());
    character->SetPosition({2.0f, 0.0f, 3.0f});
    // The new position must first reach the character's transform and then the model's world
    // matrix, otherwise the bone would be read at its old place.
    character->UpdateTransform();
    model->UpdateWorldMatrix();
    // The expected position comes from the C++ route, so the script must match it exactly. The
    // check of x against 2 is independent of that route: the bone sits at x = 0 in the model and
    // the character at x = 2.
    const Vector3 expected = [&] {
        Vector3 position;
        Quaternion rotation;
        EXPECT_TRUE(character->GetBoneWorldTransform(model->GetBoneId("hand"), {0.0f, 0.0f, 0.0f},
                                                     Quaternion::Identity, position, rotation));
        return position;
    }();
    EXPECT_EQ(Evaluate("c.GetBoneTransform('hand').Pos.x").ToFloat(), expected.x);
    EXPECT_EQ(Evaluate("c.GetBoneTransform('hand').Pos.y").ToFloat(), expected.y);
    EXPECT_NEAR(expected.x, 2.0f, 1e-4f);
    Run("c.SetAlphaFactor(0.25)");
    ASSERT_NE(model->GetMaterialInstance(), nullptr);
    EXPECT_EQ(model->GetMaterialInstance()->Alpha, 0.25f);
    // Without an argument the factor goes back to 1, undoing the 0.25 set just before.
    Run("c.SetAlphaFactor()");
    EXPECT_EQ(model->GetMaterialInstance()->Alpha, 1.0f);
    // Play3D goes through the character's own Play3D local.
    Run("c.CreatureType = 6 c.Play3D('boom') c.Play3D('bang')");
    // The change to type 6 in the script above matters: it runs LoadCreatureModel, which installs
    // the recording Play3D that these two calls end up in.
    ASSERT_EQ(Count("Played"), 2);
    EXPECT_EQ(Evaluate("Played[1] .. Played[2]").ToStdString(), "boombang");
    // Children: the old one leaves its scene and is released; a non-entity empties the slot.
    auto* first = SceneManager::Instance()->CreateActor("first", "");
    auto* second = SceneManager::Instance()->CreateActor("second", "");
    Frame(0.01);
    ScriptManager::Instance()->RunNow("first = this", first);
    ScriptManager::Instance()->RunNow("second = this", second);
    Run("c.SetChild(1, first)");
    EXPECT_EQ(character->m_children[1].entity, first);
    Run("c.SetChild(1, second)");
    EXPECT_EQ(character->m_children[1].entity, second);
    // The replaced child is looked up only after a frame has passed, which gives the scene the
    // chance to drop it.
    Frame(0.01);
    EXPECT_EQ(MainScene().FindObject("first"), nullptr);
    EXPECT_NE(MainScene().FindObject("second"), nullptr);
    Run("c.SetChild(1, gGame)");
    EXPECT_EQ(character->m_children[1].entity, nullptr);
    // Indices 4 and -1 lie outside the slots and must be ignored. Slot 1 was emptied just before,
    // so the loop can expect every slot to be empty.
    Run("c.SetChild(4, second) c.SetChild(-1, second)");
    for (const Character::Child& child : character->m_children)
        EXPECT_EQ(child.entity, nullptr);
}

TEST_F(CharacterMethods, UltraShotsFanBulletsFromTheCharacterAndExplosionsGoOffThere)
{
    ShootManager* shots = ShootManager::Instance();
    Weapon* shotgun = WeaponManager::Instance()->FindWeaponByName("Shotgun");
    Weapon* frag = WeaponManager::Instance()->FindWeaponByName("Frag");
    Weapon* beam = WeaponManager::Instance()->FindWeaponByName("Arc_Beam");
    ASSERT_TRUE(shots && shotgun && frag && beam);
    // Without dispersion the bullets leave at the exact angles of the fan, which the narrow
    // heading tolerance needs.
    shotgun->SetDispersion(0.0f);
    character->SetPosition({4.0f, 1.0f, 6.0f});
    character->SetYaw(90.0f);  // forward is +x
    ScriptManager::Instance()->RunNow("shotgun = this", shotgun);
    // The headings (degrees from +x toward +z) of the bullets alive, with their origins and owners.
    auto launched = [&] {
        // Every slot of the pool is scanned and dead ones are skipped. Sorting by heading lets the
        // results be compared with the expected list whatever slots the bullets took. The angle is
        // atan2(z, x), so +x is 0 and +z is 90.
        std::vector<std::pair<float, ShootManager::Bullet>> found;
        for (uint32_t i = 0; i < ShootManager::kBulletCapacity; ++i)
            if (shots->IsBulletAlive(i)) {
                const ShootManager::Bullet& bullet = shots->GetBullet(i);
                found.push_back({std::atan2(bullet.direction.z, bullet.direction.x) * Math::kRadToDeg, bullet});
            }
        std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        return found;
    };
    // The spread is the angle between neighbours, and the fan is centred on the forward direction:
    // three bullets at 10 give -10, 0 and 10, and two at 30 give -15 and 15. In the offset case
    // the target is as far to the side as ahead, hence 45. The last case passes an object that is
    // not a weapon and expects no bullets.
    const struct {
        int32_t count, spread;
        const char* call;
        Vector3 origin;
        std::vector<float> headings;
    } cases[] = {
        {1, 10, "c.ShootUltra(shotgun)", {4, 1, 6}, {0}},
        {3, 10, "c.ShootUltra(shotgun)", {4, 1, 6}, {-10, 0, 10}},
        {2, 30, "c.ShootUltra(shotgun)", {4, 1, 6}, {-15, 15}},
        // The offsets move the origin up and the target 10 units to +z: a heading of 45 degrees.
        {1, 0, "c.ShootUltra(shotgun, Vector3(0, 2, 0), Vector3(0, 0, 10))", {4, 3, 6}, {45}},
        {1, 0, "c.ShootUltra(gGame)", {4, 1, 6}, {}},
    };
    for (const auto& c : cases) {
        // Bullets from the case before would otherwise still be alive and be counted again.
        shots->Reset();
        shotgun->BulletCount = c.count;
        shotgun->BulletSpread = c.spread;
        Run(c.call);
        const auto bullets = launched();
        // This has to be an ASSERT, because the loop below uses the bullet index on the expected
        // headings too.
        ASSERT_EQ(bullets.size(), c.headings.size()) << c.call << " x" << c.count;
        for (std::size_t i = 0; i < bullets.size(); ++i) {
            EXPECT_NEAR(bullets[i].first, c.headings[i], 1e-2f) << c.call << " x" << c.count;
            EXPECT_NEAR(bullets[i].second.position.y, c.origin.y, 1e-4f) << c.call;
            EXPECT_NEAR(bullets[i].second.position.x, c.origin.x, 0.5f) << c.call;
            EXPECT_EQ(bullets[i].second.shooter, -1) << c.call;
        }
    }
    // Other kinds launch nothing.
    shots->Reset();
    ScriptManager::Instance()->RunNow("beam = this", beam);
    Run("c.ShootUltra(beam)");
    EXPECT_TRUE(launched().empty());
    // An explosion goes off where the character stands: its sub-weapon is queued there.
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(shotgun)), frag, "SubWeapon", 0);
    // The delayed shot serves as the evidence of where the explosion happened; the long delay
    // keeps it in the queue while its position is read.
    frag->SubWeaponDelay = 30.0f;
    ScriptManager::Instance()->RunNow("frag = this", frag);
    Run("c.ShootUltra(frag)");
    EXPECT_TRUE(launched().empty());
    ASSERT_EQ(shots->GetDelayedShots().size(), 1u);
    const Vector3 at = shots->GetDelayedShots()[0].position;
    EXPECT_EQ(at.x, 4.0f);
    EXPECT_EQ(at.y, 1.0f);
    EXPECT_EQ(at.z, 6.0f);
    EXPECT_EQ(shots->GetDelayedShots()[0].shooter, -1);
}
