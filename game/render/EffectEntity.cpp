/*
 * Runs timed effects: an entity whose resource slots (sounds, lights, meshes, models and others)
 * are switched on and off along a time line. Spawn makes one from a template and hands it to the
 * current scene. Tick then counts the life down, fades the slots, runs the time lines and works
 * out Progress, which the easing script methods read. Reset and Stop steer the same state, mainly
 * ElapsedMicroseconds, LifeTime and EffectActive. Leaving the scene runs the OnEnd script.
 */
#include "game/render/EffectEntity.h"

#include "engine/audio/Sound.h"
#include "engine/model/MeshResource.h"
#include "engine/model/SkinModelInstance.h"
#include "engine/render/Light.h"
#include "engine/render/Material.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/app/Timer.h"
#include "engine/runtime/math/MathScalar.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/text/Format.h"
#include "engine/script/ScriptManager.h"
#include "game/combat/ShootManager.h"
#include "game/combat/Weapon.h"
#include "game/render/EffectEntityTemplate.h"
#include "game/render/MeshBullet.h"
#include "game/world/GroundMesh.h"
#include "platform/Random15.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace Tessaly;

namespace {

// Stop pushes the elapsed time this far (100,000 s) so that no start time is reached again.
constexpr int64_t kStoppedElapsed = 100000000000LL;
// Seconds used when a script calls Stop without an argument.
constexpr float kStopWithoutArgument = 5.0f;
// Seconds passed to Stop when EffectActive is switched off.
constexpr float kDeactivationStop = 1.0f;
// Cap on the life of a shield impact effect, so that one from an endless template ends too.
constexpr float kShieldEffectLife = 5.0f;
// Slot indexes of the easing helpers up to this one address nothing; larger ones the entity.
constexpr int32_t kLastIgnoredSlot = 2048;

// The easings of Progress t: In and Out are cubic Bezier curves from 0 to 1 with inner control
// values 0 and 0.45, and 0.58 and 1; InOut is smoothstep on t clamped to [0, 1].
float EaseLinear(float t) { return t; }
// 1.35 is 3 * 0.45, the weight of the second inner control value; the first is 0 and drops out. At
// t = 0.5 the result is 0.29375, a slow start.
float EaseIn(float t) { return 1.35f * t * t * (1.0f - t) + t * t * t; }
float EaseOut(float t)
{
    // 1.74 is 3 * 0.58. At t = 0.5 the result is 0.7175, a fast start.
    const float u = 1.0f - t;
    return 1.74f * t * u * u + 3.0f * t * t * u + t * t * t;
}
float EaseInOut(float t)
{
    // Smoothstep turns back outside [0, 1], hence the clamp. At t = 0.25 the result is 0.0625 *
    // 2.5 = 0.15625.
    t = std::clamp(t, 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

PluginNode* ObjectOf(const SValue& value)
{
    // A value that is not an object counts as null, which lets a script clear a slot or the
    // template.
    return value.Type() == TYPE_OBJECT ? dynamic_cast<PluginNode*>(value.GetObject()) : nullptr;
}

void SetEnabledAttribute(PluginNode* object, bool on)
{
    if (Scriptable::FindAttribute(object, "Enabled"))
        Scriptable::SetAttributeValue(SValue(on), object, "Enabled", 0);
}

void RunScriptText(const EngineString& text, PluginNode* context)
{
    if (text.c_str()[0] == '\0')
        return;
    if (ScriptManager* scripts = ScriptManager::Instance())
        scripts->DoString(text.c_str(), context, true, 0.0f);
}

// Gives the mesh or model its own material on the first faded frame; later frames lower its Alpha.
template <typename Instance>
void FadeMaterial(Instance& instance, float fade)
{
    MaterialInstance* material = instance.GetMaterialInstance();
    if (!material) {
        instance.MakeMaterialInstance();
        return;
    }
    // The minimum never raises Alpha: a material at 0.4 stays there until the fade falls below
    // 0.4.
    material->Alpha = std::min(material->Alpha, fade);
}

} // namespace

EffectEntity::~EffectEntity() = default;

void EffectEntity::RegisterMembers(const char* key)
{
    GameActor::RegisterMembers(key);
    // SetEffectActiveCB stores the value itself and compares it with the old one, so it depends on
    // the member not being written before the callback runs.
    Declare(key, "EffectActive", EffectActive, &EffectEntity::SetEffectActiveCB);
    DeclareGroup(key, "Effect");
    Declare(key, "StartEnabled", StartEnabled);
    Declare(key, "Saveable", Saveable);
    Declare(key, "LifeTime", LifeTime);
    Declare(key, "FadeDeath", FadeDeath);
    Declare(key, "StrongAttach", StrongAttach);
    Declare(key, "TotalLifeTime", TotalLifeTime, &EffectEntity::SetTotalLifeTimeCB);
    Declare(key, "Test", Test, &EffectEntity::ResetCB);
    DeclareGroup(key, "Scripts");
    Declare(key, "OnInit", OnInit);
    Declare(key, "OnEnd", OnEnd);
    DeclareGroup(key, "Templates");
    Declare(key, "Template", Template, &EffectEntity::SetTemplateCB);
    DeclareGroup(key, "Resources");
    Declare(key, "Resource", Resource, &EffectEntity::OnResourceChangedCB);
    Declare(key, "StartTime", StartTime);
    Declare(key, "EndTime", EndTime);
    DeclareMethod(key, "Stop", "(FLOAT)", "NULL", 0, &EffectEntity::Stop_f);
    DeclareGroup(key, "Helpers");
    // The third argument, a slot index, may be left out; EasingTarget then picks the entity
    // itself.
    DeclareMethod(key, "RotateY_Linear", "(FLOAT, FLOAT, INT)", "VOID", 2, &EffectEntity::RotateYLinear_f);
    DeclareMethod(key, "RotateY_In", "(FLOAT, FLOAT, INT)", "VOID", 2, &EffectEntity::RotateYIn_f);
    DeclareMethod(key, "RotateY_Out", "(FLOAT, FLOAT, INT)", "VOID", 2, &EffectEntity::RotateYOut_f);
    DeclareMethod(key, "RotateY_InOut", "(FLOAT, FLOAT, INT)", "VOID", 2, &EffectEntity::RotateYInOut_f);
    DeclareMethod(key, "Scale_Linear", "(FLOAT, FLOAT, INT)", "VOID", 2, &EffectEntity::ScaleLinear_f);
    DeclareMethod(key, "Scale_In", "(FLOAT, FLOAT, INT)", "VOID", 2, &EffectEntity::ScaleIn_f);
    DeclareMethod(key, "Scale_Out", "(FLOAT, FLOAT, INT)", "VOID", 2, &EffectEntity::ScaleOut_f);
    DeclareMethod(key, "Scale_InOut", "(FLOAT, FLOAT, INT)", "VOID", 2, &EffectEntity::ScaleInOut_f);
    DeclareMethod(key, "Time_Linear", "()", "FLOAT", 0, &EffectEntity::TimeLinear_f);
    DeclareMethod(key, "Time_In", "()", "FLOAT", 0, &EffectEntity::TimeIn_f);
    DeclareMethod(key, "Time_Out", "()", "FLOAT", 0, &EffectEntity::TimeOut_f);
    DeclareMethod(key, "Time_InOut", "()", "FLOAT", 0, &EffectEntity::TimeInOut_f);
    DeclareMethod(key, "CreateGroundMesh", "(STRING, VECTOR2, FLOAT)", "VOID", 3,
                  &EffectEntity::CreateGroundMesh_f);
}

// ---- Spawning ------------------------------------------------------------------------------------

EffectEntity* EffectEntity::Spawn(PluginNode* effectTemplate, const char* prefix)
{
    if (!effectTemplate)
        return nullptr;
    PluginNode* object = effectTemplate;
    if (auto* instance = dynamic_cast<EffectEntityTemplateInstance*>(object))
        object = instance->GetMaster();
    // Null when the object is no effect template, such as a bare model. A plain EffectEntity is
    // then made, and the caller fills its slots, as Player::AnimEvent does.
    auto* kept = CheckedCast<EffectEntityTemplate>(object);
    // The template names the type to create, which may be a class derived from EffectEntity; the
    // cast below turns away any other type.
    const char* typeKey = kept ? kept->ObjectType.c_str() : "EffectEntity";
    PluginNode* made = Plugins::CreateByTypeKey(typeKey);
    auto* effect = CheckedCast<EffectEntity>(made);
    if (!effect) {
        if (made && made->GetNodeKind() != KIND_PLUGIN)
            made->Delete();
        return nullptr;
    }
    // Without a scene nothing would own the effect.
    SceneManager* scenes = SceneManager::Instance();
    Scene* scene = scenes ? scenes->GetCurrentScene() : nullptr;
    if (!scene) {
        effect->Delete();
        return nullptr;
    }
    // LeaveScene picks the scene list by this flag, so it must agree with AddVolatileObject below.
    effect->m_volatile = true;
    // Tick count and random number keep names apart. The prefix "/FX" gives a name like
    // "ZTemp/FX/5000_17", a null prefix one like "ZTempEffect/5000_17".
    effect->SetName(EngineString(Format("ZTemp%s/%lld_%d", prefix ? prefix : "Effect",
                                        static_cast<long long>(Timer::TickCount()), platform::Random15())));
    scene->AddVolatileObject(effect);
    effect->SetTemplateObject(kept);
    return effect;
}

PluginNode* EffectEntity::FindTemplate(const char* name)
{
    if (!name || !*name)
        return nullptr;
    // The first started manager that holds an effect template of this name wins; a resource of
    // another type with the same name is passed over.
    for (ResourceManager* manager : ResourceManager::StartedManagers())
        if (auto* found = dynamic_cast<EffectEntityTemplate*>(manager->FindResource(name)))
            return found;
    return nullptr;
}

void EffectEntity::SetTemplateObject(PluginNode* effectTemplate)
{
    // A template instance (a weapon's mesh template) stands for its master.
    if (auto* instance = dynamic_cast<EffectEntityTemplateInstance*>(effectTemplate))
        effectTemplate = instance->GetMaster();
    SetTemplateCB(SValue(static_cast<Scriptable*>(effectTemplate)), 0);
}

void EffectEntity::SetTemplateCB(const SValue& value, int index)
{
    PluginNode* object = ObjectOf(value);
    // Only an object whose class index equals that of EffectEntityTemplate is applied, which also
    // makes the static_cast valid. Anything else, null included, is just stored as Template.
    if (object && object->GetClassIndex() == uint32_t(ClassIndex<EffectEntityTemplate>::value))
        EffectEntityTemplate::ApplyTemplate(static_cast<EffectEntityTemplate*>(object), this);
    SetResource(&Template, object, FindAttribute(this, "Template"), index);
}

PluginNode* EffectEntity::GetTemplateMaster() const
{
    // Template may hold an instance; the master is what carries the name that OnMessage looks at.
    if (auto* instance = dynamic_cast<ResourceInstance*>(Template))
        return instance->GetMaster();
    return Template;
}

// ---- Life ----------------------------------------------------------------------------------------

void EffectEntity::SetTotalLifeTime(float seconds)
{
    TotalLifeTime = seconds;
    // LifeTime counts down while TotalLifeTime keeps the full length for Reset. An effect that is
    // still active keeps its elapsed time, so only the remaining life changes; an inactive one
    // starts over.
    LifeTime = seconds;
    if (!EffectActive)
        Restart();
}

void EffectEntity::SetTotalLifeTimeCB(const SValue& value, int)
{
    SetTotalLifeTime(value.ToFloat());
}

void EffectEntity::Restart()
{
    ResetCB(SValue(true), 0);
}

void EffectEntity::ResetCB(const SValue&, int)
{
    Reset();
}

void EffectEntity::Reset()
{
    // Test works as a push button: writing it restarts the effect, and it reads false again
    // afterwards.
    Test = false;
    // Every slot starts switched off; the next Tick switches on those whose start time is reached.
    // An elapsed time of 0 also makes that Tick run OnInit again.
    SetAllSlotsEnabled(false);
    LifeTime = TotalLifeTime;
    ElapsedMicroseconds = 0;
    EffectActive = true;
    m_stopping = false;
}

void EffectEntity::Stop(float seconds)
{
    if (m_removedFromScene)
        return;
    m_stopping = true;
    ElapsedMicroseconds = kStoppedElapsed;
    // The end times are skipped by the jump in elapsed time as well, so the slots are switched off
    // here directly.
    SetAllSlotsEnabled(false);
    // Stopping only ever shortens a running life: with 8 s left Stop(5) leaves 5, with 3 s left it
    // leaves 3. An endless effect, with a negative LifeTime, gets the seconds given.
    LifeTime = LifeTime > 0.0f ? std::min(LifeTime, seconds) : seconds;
    TotalLifeTime = TotalLifeTime > 0.0f ? std::min(TotalLifeTime, seconds) : seconds;
}

void EffectEntity::SetEffectActiveCB(const SValue& value, int)
{
    const bool active = value.ToBool();
    // Writing the present value again changes nothing, so a repeated false does not call Stop a
    // second time.
    if (active == EffectActive)
        return;
    EffectActive = active;
    if (!active)
        Stop(kDeactivationStop);
}

void EffectEntity::LeaveScene()
{
    if (m_removedFromScene)
        return;
    SceneManager* scenes = SceneManager::Instance();
    Scene* scene = scenes ? scenes->GetCurrentScene() : nullptr;
    if (!scene)
        return;
    // The effect must be taken from the list it was added to; spawned effects are volatile, others
    // may be ordinary scene objects.
    if (m_volatile)
        scene->RemoveVolatileObject(this);
    else
        scene->RemoveObject(this);
}

// ---- Slots ---------------------------------------------------------------------------------------

void EffectEntity::SetResourceValue(int index, PluginNode* resource)
{
    OnResourceChangedCB(SValue(static_cast<Scriptable*>(resource)), index);
}

void EffectEntity::OnResourceChangedCB(const SValue& value, int index)
{
    if (index < 0 || index >= kResourceCount)
        return;
    SetResource(&Resource[index], ObjectOf(value), FindAttribute(this, "Resource"), index);
    // A new resource stays off until its time line reaches the start time. One set after that
    // moment remains off until the effect is reset.
    SetSlotEnabled(index, false);
}

void EffectEntity::SetSlotEnabled(int index, bool on)
{
    // A bad index and an empty slot are both ignored, so callers need not test either.
    PluginNode* object = index >= 0 && index < kResourceCount ? Resource[index] : nullptr;
    if (!object)
        return;
    // Sounds and lights have calls of their own; other kinds are switched through their "Enabled"
    // attribute, when they have one.
    if (auto* sound = dynamic_cast<SoundInstance*>(object)) {
        if (on)
            sound->Play(false);
        else
            sound->Stop(0.0f);
    } else if (auto* light = dynamic_cast<LightInstance*>(object)) {
        light->SetEnabled(on);
    } else {
        SetEnabledAttribute(object, on);
    }
}

void EffectEntity::SetAllSlotsEnabled(bool on)
{
    for (int i = 0; i < kResourceCount; ++i)
        SetSlotEnabled(i, on);
}

// ---- The frame -----------------------------------------------------------------------------------

void EffectEntity::Tick()
{
    if (!m_inScene)
        return;
    const float dt = float(Tessaly::Resource::FrameSeconds());
    // A total of -1 means endless. The cap replaces it, or a longer total, and starts the
    // countdown from the cap; the total then equals the cap, so this happens once.
    if (MaxLifeTime > 0.0f && (TotalLifeTime == -1.0f || TotalLifeTime > MaxLifeTime))
        SetTotalLifeTime(MaxLifeTime);
    if (!EffectActive)
        return;
    // A negative life on entry is an endless effect: it is neither counted down nor ended here.
    if (LifeTime >= 0.0f) {
        LifeTime -= dt;
        // During the last second the remaining life itself is the fade, from 1 down to 0. The
        // second argument is true only in the frame that crosses 1: life 0.99 after a step of 0.02
        // was 1.01 before. A life that starts below 1 never crosses it.
        if (FadeDeath && LifeTime < 1.0f)
            FadeSlots(LifeTime, LifeTime + dt >= 1.0f);
        if (LifeTime < 0.0f) {
            ElapsedMicroseconds = 0;
            Progress = 0.0f;
            EffectActive = false;
            // With KeepOnEnd the entity stays in the scene, inactive and with its slots off, until
            // something restarts it.
            if (!KeepOnEnd) {
                LeaveScene();
                return;
            }
        }
    }
    const float previous = float(double(ElapsedMicroseconds) * 1e-6);
    const float now = previous + dt;
    if (!EffectActive) {
        SetAllSlotsEnabled(false);
        Progress = 0.0f;
        return;
    }
    // True in the first frame of a run that has a time step. Stop moves the elapsed time far from
    // 0, so it does not bring OnInit back.
    if (previous == 0.0f && now > 0.0f)
        RunScriptText(OnInit, this);
    RunSlotTimeLines(previous, now);
    ElapsedMicroseconds = int64_t(double(now) * 1000000.0);
    // The divisor is the life still left, which shrinks as the elapsed time grows: of 4 s in all,
    // Progress is 1/3 after 1 s and reaches 1 after 2 s. An endless effect divides by a negative
    // life and is clamped to 0.
    Progress = std::clamp(float(double(ElapsedMicroseconds) * 1e-6) / LifeTime, 0.0f, 1.0f);
    // 0 / 0 gives NaN, which passes through the clamp; every comparison with NaN is false, so the
    // negated test catches it.
    if (!(Progress >= 0.0f))
        Progress = 0.0f;
}

void EffectEntity::FadeSlots(float fade, bool lastSecondBegins)
{
    for (PluginNode* object : Resource) {
        if (!object)
            continue;
        if (auto* light = dynamic_cast<LightInstance*>(object)) {
            // The factor is applied to the colour already dimmed, so it builds up over the frames:
            // 0.9 and then 0.8 leave 0.72. Materials take the fade itself as their upper limit
            // instead.
            light->Color = {light->Color.x * fade, light->Color.y * fade, light->Color.z * fade};
        } else if (auto* mesh = dynamic_cast<MeshResourceInstance*>(object)) {
            FadeMaterial(*mesh, fade);
        } else if (auto* model = dynamic_cast<SkinModelInstance*>(object)) {
            FadeMaterial(*model, fade);
        }
        if (lastSecondBegins)
            SetEnabledAttribute(object, false);
    }
}

void EffectEntity::RunSlotTimeLines(float previous, float now)
{
    for (int i = 0; i < kResourceCount; ++i) {
        if (!Resource[i])
            continue;
        // The start counts when it lies from the previous time up to, but not including, the
        // present one. A StartTime of 0 therefore fires in the first frame, and one equal to now
        // waits for the next.
        if (previous <= StartTime[i] && StartTime[i] < now)
            SetSlotEnabled(i, true);
        // An end not later than its start means no end: the slot stays on until the effect stops
        // or ends. Testing the start first lets a slot whose two times fall in one frame finish
        // switched off.
        if (EndTime[i] > StartTime[i] && previous <= EndTime[i] && EndTime[i] < now)
            SetSlotEnabled(i, false);
    }
}

// ---- The scene -----------------------------------------------------------------------------------

void EffectEntity::OnAddToScene()
{
    SetActivationType(ACTIVATION_ALWAYS);
    GameActor::OnAddToScene();
    // An effect that is already active is left as it is, so entering the scene does not rewind it.
    if (!EffectActive && StartEnabled) {
        EffectActive = true;
        Reset();
    }
}

void EffectEntity::OnRemoveFromScene()
{
    // Runs on every removal, not just at the end of the life, and before the base class handles
    // it.
    RunScriptText(OnEnd, this);
    GameActor::OnRemoveFromScene();
}

int32_t EffectEntity::OnMessage(int32_t kind, void* record, void*)
{
    if (!m_inScene || m_secondaryScene)
        return 0;
    // The record is the bullet that struck this effect. Answering 1 tells the sender that the hit
    // was taken; without a weapon or a shield effect the answer is 0 and the bullet is left alone.
    if (kind == ShootManager::MSG_MESH_BULLET_HIT) {
        auto* bullet = static_cast<MeshBullet*>(record);
        const Weapon* weapon = bullet ? bullet->GetWeapon() : nullptr;
        if (!weapon || !weapon->ShieldCollisionFX)
            return 0;
        Quaternion rotation = Quaternion::Identity;
        // The impact is turned as if the surface faced straight up, whatever side of the effect
        // was struck.
        weapon->GetImpactRotation({0.0f, 1.0f, 0.0f}, bullet->GetDirection(), rotation);
        if (EffectEntity* shield = weapon->SpawnShieldFX(bullet->Pos, rotation))
            shield->MaxLifeTime = kShieldEffectLife;
        bullet->RequestFinish(false);
        return 1;
    }
    if (kind == ShootManager::MSG_QUERY_RADIUS) {
        PluginNode* master = GetTemplateMaster();
        // Only effects whose template name contains "Spherical", in this exact case, report a
        // radius.
        if (!master || !std::strstr(master->GetName().c_str(), "Spherical"))
            return 0;
        // Half the box's width along x stands for the radius: from -2 to 2 it is 2.
        const float radius = (BoundingBox[1].x - BoundingBox[0].x) * 0.5f;
        int32_t bits = 0;
        // The reply is an integer, so it carries the float's bits and the asker must copy them
        // back: a radius of 2.0 returns 0x40000000. No answer, 0, reads as a radius of 0.
        std::memcpy(&bits, &radius, sizeof(bits));
        return bits;
    }
    return 0;
}

// ---- Script methods ------------------------------------------------------------------------------

SValue EffectEntity::Stop_f(int argc, SValue* argv)
{
    Stop(argc > 0 ? argv[0].ToFloat() : kStopWithoutArgument);
    return SValue();
}

// Picks what an easing call moves. A valid slot index gives that slot's instance, or null when it
// is empty or cannot be transformed; indexes from kResourceCount to 2048 give null too. A missing,
// negative or larger index gives the entity. Callers do nothing on null.
Scriptable* EffectEntity::EasingTarget(int argc, SValue* argv)
{
    if (argc < 3)
        return this;
    const int32_t slot = argv[2].ToInt();
    if (slot >= 0 && slot < kResourceCount) {
        auto* instance = dynamic_cast<TransformableEntityResourceInstance*>(Resource[slot]);
        return instance;
    }
    if (slot >= kResourceCount && slot <= kLastIgnoredSlot)
        return nullptr;
    return this;
}

SValue EffectEntity::EaseRotateY(int argc, SValue* argv, float (*ease)(float))
{
    if (argc < 2)
        return SValue();
    const float from = argv[0].ToFloat();
    // The angle is worked out afresh from Progress, not added to the present rotation, so repeated
    // calls do not build up. From 0 to 90 with EaseIn at Progress 0.5 it is 26.4375 degrees.
    const float angle = from + (argv[1].ToFloat() - from) * ease(Progress);
    Quaternion rotation;
    Quaternion::FromEuler(angle, 0.0f, 0.0f, rotation);
    Scriptable* target = EasingTarget(argc, argv);
    // Apart from the entity, EasingTarget returns only slot instances of the type cast to below,
    // so the static_cast holds.
    if (target == this)
        SetRotation(rotation);
    else if (auto* instance = static_cast<TransformableEntityResourceInstance*>(target))
        instance->SetRotation(rotation);
    return SValue();
}

SValue EffectEntity::EaseScale(int argc, SValue* argv, float (*ease)(float))
{
    if (argc < 2)
        return SValue();
    // A single number scales all three axes alike; the two ends may be given in different forms,
    // one as a number and the other as a vector.
    auto asVector = [](const SValue& value) {
        if (value.Type() == TYPE_VECTOR3)
            return value.ToVector3();
        const float uniform = value.ToFloat();
        return Vector3{uniform, uniform, uniform};
    };
    const Vector3 from = asVector(argv[0]);
    const Vector3 to = asVector(argv[1]);
    const float e = ease(Progress);
    const Vector3 scale{from.x + (to.x - from.x) * e, from.y + (to.y - from.y) * e, from.z + (to.z - from.z) * e};
    Scriptable* target = EasingTarget(argc, argv);
    if (target == this)
        SetScale(scale);
    else if (auto* instance = static_cast<TransformableEntityResourceInstance*>(target))
        instance->SetScale(scale);
    return SValue();
}

SValue EffectEntity::RotateYLinear_f(int argc, SValue* argv) { return EaseRotateY(argc, argv, EaseLinear); }
SValue EffectEntity::RotateYIn_f(int argc, SValue* argv) { return EaseRotateY(argc, argv, EaseIn); }
SValue EffectEntity::RotateYOut_f(int argc, SValue* argv) { return EaseRotateY(argc, argv, EaseOut); }
SValue EffectEntity::RotateYInOut_f(int argc, SValue* argv) { return EaseRotateY(argc, argv, EaseInOut); }
SValue EffectEntity::ScaleLinear_f(int argc, SValue* argv) { return EaseScale(argc, argv, EaseLinear); }
SValue EffectEntity::ScaleIn_f(int argc, SValue* argv) { return EaseScale(argc, argv, EaseIn); }
SValue EffectEntity::ScaleOut_f(int argc, SValue* argv) { return EaseScale(argc, argv, EaseOut); }
SValue EffectEntity::ScaleInOut_f(int argc, SValue* argv) { return EaseScale(argc, argv, EaseInOut); }
// The Time methods return the eased Progress itself, for scripts that animate something the rotate
// and scale helpers do not cover.
SValue EffectEntity::TimeLinear_f(int, SValue*) { return SValue(EaseLinear(Progress)); }
SValue EffectEntity::TimeIn_f(int, SValue*) { return SValue(EaseIn(Progress)); }
SValue EffectEntity::TimeOut_f(int, SValue*) { return SValue(EaseOut(Progress)); }
SValue EffectEntity::TimeInOut_f(int, SValue*) { return SValue(EaseInOut(Progress)); }

SValue EffectEntity::CreateGroundMesh_f(int argc, SValue* argv)
{
    if (argc < 3)
        return SValue();
    SceneManager* scenes = SceneManager::Instance();
    Scene* scene = scenes ? scenes->GetCurrentScene() : nullptr;
    // Without a current scene no ground mesh is requested, as that scene is what receives it at
    // the end.
    GroundMesh* ground = scene ? GetPlugin<GroundMesh>() : nullptr;
    if (!ground)
        return SValue();
    ground->SetName(EngineString(Format("%s_gm", GetName().c_str())));
    if (MaterialManager* materials = MaterialManager::Instance())
        ground->SetMaterial(materials->FindResource(argv[0].ToStdString().c_str()));
    Quaternion turn;
    // A turn of whole degrees from the engine's generator, which tests can seed.
    Quaternion::FromEuler(std::floor(Math::Random01() * 360.0f), 0.0f, 0.0f, turn);
    ground->SetRotation(turn);
    // The position is taken once; the mesh does not follow the effect afterwards.
    ground->SetPosition(Pos);
    ground->Size = argv[1].ToVector2();
    ground->SetLifeTime(argv[2].ToFloat());
    ground->AutoBanish = true;
    // Added last, once material, size and life are set.
    scene->AddVolatileObject(ground);
    return SValue();
}
