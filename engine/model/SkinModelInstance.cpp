/*
 * Gives a skinned model instance its script interface, its place in the main render scene and its
 * material, and leaves the animation itself to a derived class. The script handlers check their
 * arguments and forward to virtual methods, so an override there also changes what scripts get.
 * Most of those virtuals do nothing here or answer that there is no such animation or bone.
 * Enabling and deleting pass through SetRendered, whose flag keeps the instance from joining the
 * scene twice.
 */
#include "engine/model/SkinModelInstance.h"

#include "engine/model/MainSceneListing.h"
#include "engine/model/SkinModel.h"
#include "engine/render/Material.h"
#include "engine/resource/Entity.h"
#include "engine/runtime/object/Scriptable.h"

namespace Tessaly {

SkinModelInstance::~SkinModelInstance()
{
    // Called directly and not through SetRendered, so the instance leaves the scene whatever
    // rendered_ says.
    LeaveRenderScene();
}

void SkinModelInstance::RegisterMembers(const char* key)
{
    RenderableEntityResourceInstance::RegisterMembers(key);
    Declare(key, "Material", Material, &SkinModelInstance::SetMaterialCB);
    // The number matches the parameters in the signature text, yet each handler tests argc itself
    // before it reads argv.
    DeclareMethod(key, "SetMeshRenderFlags", "(INT)", "VOID", 1, &SkinModelInstance::SetMeshRenderFlags_f);
    DeclareMethod(key, "GetAnim", "(STRING)", "INT", 1, &SkinModelInstance::GetAnim_f);
    DeclareMethod(key, "SetTimeFactor", "(FLOAT)", "VOID", 1, &SkinModelInstance::SetTimeFactor_f);
    DeclareMethod(key, "SetAnimationTimeFactor", "(INT,INT)", "VOID", 2, &SkinModelInstance::SetAnimationTimeFactor_f);
    DeclareMethod(key, "PlayAnim", "(INT, FLOAT)", "VOID", 2, &SkinModelInstance::PlayAnim_f);
    DeclareMethod(key, "PlayAnimLoop", "(INT, FLOAT)", "VOID", 2, &SkinModelInstance::PlayAnimLoop_f);
    DeclareMethod(key, "BlendAnim", "(INT, FLOAT, FLOAT)", "VOID", 3, &SkinModelInstance::BlendAnim_f);
    DeclareMethod(key, "BlendAnimLoop", "(INT, FLOAT, FLOAT)", "VOID", 3, &SkinModelInstance::BlendAnimLoop_f);
    DeclareMethod(key, "StopAnim", "(INT, FLOAT)", "VOID", 2, &SkinModelInstance::StopAnim_f);
    DeclareMethod(key, "StopAllAnims", "(FLOAT)", "VOID", 1, &SkinModelInstance::StopAllAnims_f);
}

void SkinModelInstance::SetMaterialCB(const SValue& value, int index)
{
    // SetInstance gets the address of Material, so the binding is made through it and not by
    // assignment here. The cast is unchecked: the value must hold a PluginNode or nothing.
    ILoadable::SetInstance(this, &Material, Scriptable::FindAttribute(this, "Material"), index,
                           static_cast<PluginNode*>(value.GetObject()));
}

MaterialInstance* SkinModelInstance::GetMaterialInstance() const
{
    // Null both for an empty slot and for a resource instance of another type.
    return dynamic_cast<MaterialInstance*>(Material);
}

MaterialInstance* SkinModelInstance::MakeMaterialInstance()
{
    const SkinModel* model = GetSkinModel();
    // An occupied slot is kept, so repeated calls do not bind again.
    if (!Material && model && model->Material)
        SetMaterialCB(SValue(static_cast<Scriptable*>(model->Material)), 0);
    return GetMaterialInstance();
}

SkinModel* SkinModelInstance::GetSkinModel() const
{
    return dynamic_cast<SkinModel*>(GetMaster());
}

void SkinModelInstance::Update()
{
    // Copied on each update, so a mask written on the instance lasts only until the next one.
    // Without a skinned model the masks keep their values.
    if (const SkinModel* model = GetSkinModel()) {
        RenderMask = uint32_t(model->RenderMask);
        LightMask = uint32_t(model->LightMask);
    }
    RenderableEntityResourceInstance::Update();
}

bool SkinModelInstance::onLoad()
{
    // An unloaded master: the resource instance's check waits for it.
    const Resource* master = GetMaster();
    // The flags are set before the base call, so they are in place when it finishes the load.
    if (master && master->GetLoadingState() == LS_LOADED)
        m_transformDirty = DIRTY_ALL;
    return RenderableEntityResourceInstance::onLoad();
}

bool SkinModelInstance::onDelete()
{
    SetRendered(false);
    return RenderableEntityResourceInstance::onDelete();
}

void SkinModelInstance::onAttach(Entity* entity)
{
    EntityResourceInstance::onAttach(entity);
    // Marked before the update so that the new entity's placement is taken up at once. The
    // qualified call skips this class's own Update, so the masks are not copied here.
    m_transformDirty = DIRTY_ALL;
    TransformableEntityResourceInstance::Update();
}

void SkinModelInstance::onDetach(Entity* entity)
{
    // The speeds per animation and MeshRenderFlags are not reset here.
    TimeFactor = 1.0f;
    RenderableEntityResourceInstance::onDetach(entity);
}

void SkinModelInstance::SetEnabled(bool enabled)
{
    RenderableEntityResourceInstance::SetEnabled(enabled);
    SetRendered(enabled);
}

void SkinModelInstance::SetRendered(bool on)
{
    // Joining and leaving must pair up: a second SetRendered(true) stops here.
    if (on == rendered_)
        return;
    if (on)
        JoinMainScene(*this, nullptr);
    else
        LeaveRenderScene();
    rendered_ = on;
}

int32_t SkinModelInstance::GetAnimationId(const char*) const
{
    return -1;
}

void SkinModelInstance::PlayAnimation(int32_t, float, bool, float) {}

void SkinModelInstance::BlendAnimation(int32_t, float, float, bool, float) {}

void SkinModelInstance::StopAnimation(int32_t, float, float) {}

void SkinModelInstance::StopAllAnimations(float, float) {}

float SkinModelInstance::GetAnimationTime(int32_t) const
{
    return 0.0f;
}

float SkinModelInstance::GetAnimationDuration(int32_t) const
{
    return 0.0f;
}

void SkinModelInstance::SetAnimationTimeFactor(int32_t id, float factor)
{
    // The list is not grown here: with 3 entries, ids 0 to 2 are written, while 3 and a failed
    // lookup's -1 are ignored.
    if (id >= 0 && std::size_t(id) < AnimationTimeFactors.size())
        AnimationTimeFactors[std::size_t(id)] = factor;
}

std::string SkinModelInstance::GetAnimationName(int32_t) const
{
    return {};
}

int32_t SkinModelInstance::GetBoneId(const char*) const
{
    return -1;
}

bool SkinModelInstance::GetBoneTransform(int32_t, Vector3&, Quaternion&) const
{
    return false;
}

bool SkinModelInstance::GetBoneBoxPoints(int32_t, Vector3*) const
{
    return false;
}

bool SkinModelInstance::GetBoneBox(int32_t, Vector3&, Vector3&) const
{
    return false;
}

namespace {
float SkinFloatArg(int argc, SValue* argv, int index, float fallback)
{
    // PlayAnim with only an id has argc 1, so index 1 is absent and the fade time falls back to 0.
    return argc > index ? argv[index].ToFloat() : fallback;
}
} // namespace

SValue SkinModelInstance::SetMeshRenderFlags_f(int argc, SValue* argv)
{
    // Exactly one argument is accepted; other counts leave the flags alone.
    if (argc == 1)
        MeshRenderFlags = argv[0].ToInt();
    return SValue();
}

SValue SkinModelInstance::GetAnim_f(int argc, SValue* argv)
{
    if (argc < 1)
        return SValue(int32_t(0));
    // An index, answered as one: the script gets -1 for a missing name.
    return SValue::Enum(uint32_t(GetAnimationId(argv[0].ToStdString().c_str())));
}

SValue SkinModelInstance::SetTimeFactor_f(int argc, SValue* argv)
{
    if (argc >= 1)
        SetTimeFactor(argv[0].ToFloat());
    return SValue();
}

SValue SkinModelInstance::SetAnimationTimeFactor_f(int argc, SValue* argv)
{
    // Both arguments are required, with no fallback speed.
    if (argc >= 2)
        SetAnimationTimeFactor(argv[0].ToInt(), argv[1].ToFloat());
    return SValue();
}

SValue SkinModelInstance::PlayAnim_f(int argc, SValue* argv)
{
    // The delay is fixed at 0, so scripts cannot postpone a start.
    if (argc >= 1)
        PlayAnimation(argv[0].ToInt(), SkinFloatArg(argc, argv, 1, 0.0f), false, 0.0f);
    return SValue();
}

SValue SkinModelInstance::PlayAnimLoop_f(int argc, SValue* argv)
{
    if (argc >= 1)
        PlayAnimation(argv[0].ToInt(), SkinFloatArg(argc, argv, 1, 0.0f), true, 0.0f);
    return SValue();
}

SValue SkinModelInstance::BlendAnim_f(int argc, SValue* argv)
{
    // The second argument is the weight here, not the fade time as in PlayAnim; an id alone blends
    // to full weight with no fade.
    if (argc >= 1)
        BlendAnimation(argv[0].ToInt(), SkinFloatArg(argc, argv, 1, 1.0f), SkinFloatArg(argc, argv, 2, 0.0f), false,
                       0.0f);
    return SValue();
}

SValue SkinModelInstance::BlendAnimLoop_f(int argc, SValue* argv)
{
    if (argc >= 1)
        BlendAnimation(argv[0].ToInt(), SkinFloatArg(argc, argv, 1, 1.0f), SkinFloatArg(argc, argv, 2, 0.0f), true,
                       0.0f);
    return SValue();
}

SValue SkinModelInstance::StopAnim_f(int argc, SValue* argv)
{
    if (argc >= 1)
        StopAnimation(argv[0].ToInt(), SkinFloatArg(argc, argv, 1, 0.0f), 0.0f);
    return SValue();
}

SValue SkinModelInstance::StopAllAnims_f(int argc, SValue* argv)
{
    // Needs no argc test, since the helper covers an empty call: everything stops with a fade time
    // of 0.
    StopAllAnimations(SkinFloatArg(argc, argv, 0, 0.0f), 0.0f);
    return SValue();
}

} // namespace Tessaly
