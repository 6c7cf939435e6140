/*
 * Turns a light's shared settings and each attached instance's own overrides into the record the
 * renderer reads, and aims the shadow cameras from that record. Attaching takes missing textures
 * from the shared light and then lists the instance with the light manager. Update runs the base
 * transform step, renews the world box if its extent changed, fills the record, then the cameras,
 * and stores the enabled flag last. That order matters, because the record reads the world matrix
 * and the cameras read the record. The record is rewritten in place, so a pointer to it stays good
 * as long as the instance lives.
 */
#include "engine/render/Light.h"

#include "engine/render/LightManager.h"
#include "engine/render/Noise.h"
#include "engine/resource/Camera.h"
#include "engine/resource/Entity.h"
#include "engine/resource/ResourceManager.h"
#include "engine/runtime/math/BoundingBox.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/text/Format.h"
#include "platform/Random15.h"

#include <cmath>
#include <cstring>

namespace Tessaly {
namespace {

constexpr float kLightDegToRad = 0.017453292f;
// SpotAngle runs from the axis to the cone's edge, so the full cone is twice that and 2.1 leaves a
// small margin: an angle of 45 gives a field of view of 94.5 degrees for a 90-degree cone.
constexpr float kSpotFovFactor = 2.1f;
constexpr float kDirectionalOrthoSize = 128.0f;
constexpr float kPointCameraFov = 90.0f;
// The wrap is done in double before FillRecord narrows the time to float. Just below 1000 a float
// still steps by about 0.00006 seconds, so the noise stays smooth however long the application has
// run.
constexpr double kNoiseTimeWrap = 1000.0;

// Noise factors of the colour channels (time, phase) and of the range.
constexpr float kChannelNoiseFactors[3][2] = {{1.01f, 1.01f}, {1.02f, 1.03f}, {1.03f, 1.02f}};
constexpr float kRangeNoiseFactor = 1.03f;

float LightDot(const Vector3& a, const Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The six cube-face rotations of a point light's cameras: +x, -x, +y, -y, +z, -z, computed once.
const Quaternion* PointCameraRotations()
{
    // Built on the first call and shared by later ones. The rows are ordered z, x, y but FromEuler
    // is passed y, x, z, hence the reversed indices in the loop: row 0 turns 90 degrees about y.
    static const auto rotations = [] {
        // Angles about z, x and y, in degrees.
        const float angles[6][3] = {{0, 0, 90}, {0, 0, -90}, {0, -90, 0}, {0, 90, 0}, {0, 0, 0}, {0, 0, 180}};
        struct Rotations {
            Quaternion q[6];
        } made;
        for (int i = 0; i < 6; ++i)
            Quaternion::FromEuler(angles[i][2], angles[i][1], angles[i][0], made.q[i]);
        return made;
    }();
    return rotations.q;
}

double NoiseSeconds()
{
    const Application* application = Application::Instance();
    return application ? std::fmod(MicrosecondsToSeconds(application->GetTotalMicroseconds()), kNoiseTimeWrap) : 0.0;
}

// Compares the exact key, so a class derived from the wanted one under another key does not match.
// A null node answers false.
bool HasClassKey(const PluginNode* node, const char* key)
{
    return node && std::strcmp(node->GetTypeKey(), key) == 0;
}

// The cube of +-extent around the origin.
void CubeOf(float extent, Vector3& min, Vector3& max)
{
    min = {-extent, -extent, -extent};
    max = {extent, extent, extent};
}

} // namespace

void Light::RegisterMembers(const char* key)
{
    EntityResource::RegisterMembers(key);
    DeclareEnum(key, "Type", Type);
    Declare(key, "UpdateCamera", UpdateCamera);
    DeclareGroup(key, "Colors");
    Declare(key, "Color", Color);
    DeclareGroup(key, "Noise");
    Declare(key, "NoiseFreq", NoiseFreq);
    Declare(key, "ColorNoise", ColorNoise);
    Declare(key, "RangeNoise", RangeNoise);
    DeclareGroup(key, "Shadows");
    Declare(key, "ShadowTemplate", ShadowTemplate, &Light::SetShadowTemplateCB);
    Declare(key, "ProjectiveTexture", ProjectiveTexture, &Light::SetProjectiveTextureCB);
    DeclareGroup(key, "Ranges");
    Declare(key, "Range", Range);
    Declare(key, "SpotAngle", SpotAngle);
    DeclareGroup(key, "Render");
    Declare(key, "LightMask", LightMask);
    Declare(key, "RenderMask", RenderMask);
}

// The static_cast is made only for an object flagged as a master resource. The rest goes through
// dynamic_cast, so null, an instance without a master and an object of another class all end as
// null.
Resource* Light::AsShadowTemplate(PluginNode* object)
{
    if (HasClassKey(object, "RenderTexture") && (object->GetFlags() & NODE_MASTER_RESOURCE))
        return static_cast<Resource*>(object);
    auto* instance = dynamic_cast<ResourceInstance*>(object);
    Resource* master = instance ? instance->GetMaster() : nullptr;
    return HasClassKey(master, "RenderTexture") ? master : nullptr;
}

void Light::SetShadowTemplateCB(const SValue& value, int index)
{
    // The name given to FindAttribute has to match the one declared in RegisterMembers. A value
    // that is not a render texture is passed on as null.
    ILoadable::SetInstance(this, &ShadowTemplate, Scriptable::FindAttribute(this, "ShadowTemplate"), index,
                           AsShadowTemplate(static_cast<PluginNode*>(value.GetObject())));
}

void Light::SetProjectiveTextureCB(const SValue& value, int index)
{
    ILoadable::SetInstance(this, &ProjectiveTexture, Scriptable::FindAttribute(this, "ProjectiveTexture"), index,
                           static_cast<PluginNode*>(value.GetObject()));
}

void Light::GetBoundingBox(Vector3& min, Vector3& max) const
{
    CubeOf(GetBoxExtent(), min, max);
}

// Solves |start + u * d - centre| = 1 as a*u*u + b*u + k = 0, so u counts in segment lengths, not
// world units. Starting 5 units before the centre with d 10 long and aimed at it: a = 100, b =
// -100, k = 24, disc = 400 and u = (100 - 20) / 200 = 0.4, the point 1 unit before the centre.
bool Light::IntersectSegment(const EntityResourceInstance* instance, const Vector3& start, const Vector3& end,
                             float* t) const
{
    if (!instance)
        return false;
    Matrix4 world;
    instance->GetWorldMatrix(world);
    const Vector3 centre{world.m[3][0], world.m[3][1], world.m[3][2]};
    const Vector3 d = end - start;
    const Vector3 fromCentre = start - centre;
    const float a = LightDot(d, d);
    if (a == 0.0f)
        return false;
    const float b = 2.0f * LightDot(d, fromCentre);
    const float k = LightDot(fromCentre, fromCentre) - 1.0f;
    const float disc = b * b - 4.0f * a * k;
    if (disc < 0.0f)
        return false;
    const float u = disc == 0.0f ? -b / (2.0f * a) : (-b - std::sqrt(disc)) / (2.0f * a);
    // The nearer root is negative when the start lies inside the sphere or already past it, so a
    // segment that begins inside does not hit. On a miss `t` is left as it was.
    if (u < 0.0f)
        return false;
    if (t)
        *t = u;
    return true;
}

LightInstance::LightInstance()
    : m_record(new LightRecord{})
{
    m_record->instance = this;
    // A random phase below 100 shifts this instance's noise, so that instances of one light do not
    // all flicker in step.
    m_phase = float(platform::Random15() % 100);
}

LightInstance::~LightInstance()
{
    for (Camera*& camera : m_cameras) {
        if (!camera)
            continue;
        camera->Uninit();
        camera->Delete();
        camera = nullptr;
    }
    delete m_record;
}

void LightInstance::RegisterMembers(const char* key)
{
    TransformableEntityResourceInstance::RegisterMembers(key);
    Declare(key, "Color", Color);
    Declare(key, "Range", Range);
    Declare(key, "Shadowmap", Shadowmap, &LightInstance::SetShadowmapCB);
    Declare(key, "ProjectiveTexture", ProjectiveTexture, &LightInstance::SetProjectiveTextureCB);
}

void LightInstance::Start()
{
    TransformableEntityResourceInstance::Start();
    // Slots that already hold a camera are kept, so a repeated Start makes no extra ones. A slot
    // stays null when no camera could be made, which is why the code that uses m_cameras tests
    // each entry.
    for (Camera*& camera : m_cameras)
        if (!camera)
            camera = dynamic_cast<Camera*>(Plugins::CreateByTypeKey("Camera"));
}

const Light* LightInstance::GetLight() const
{
    return dynamic_cast<const Light*>(GetMaster());
}

bool LightInstance::IsOwnerActive() const
{
    // The flag is tested before the static_cast because GetOwner answers a plain ILoadable, which
    // need not be an entity.
    const ILoadable* owner = GetOwner();
    return owner && (owner->GetFlags() & NODE_ENTITY) && static_cast<const Entity*>(owner)->IsActive();
}

void LightInstance::MarkChanged()
{
    // Raises the flag at once instead of waiting for the next Update; onAttach has to undo this.
    m_enabledThisFrame.store(true);
    m_transformDirty = DIRTY_ALL;
}

void LightInstance::onAttach(Entity* entity)
{
    TransformableEntityResourceInstance::onAttach(entity);
    if (const Light* light = GetLight()) {
        if (!Shadowmap && light->ShadowTemplate)
            SetShadowmapCB(SValue(static_cast<Scriptable*>(light->ShadowTemplate)), 0);
        if (!ProjectiveTexture && light->ProjectiveTexture)
            SetProjectiveTextureCB(SValue(static_cast<Scriptable*>(light->ProjectiveTexture)), 0);
    }
    // The setters above may have raised the flag through MarkChanged, so it is lowered after them.
    // QueryLights then passes this light over until an Update raises it again.
    m_enabledThisFrame.store(false);
    m_transformDirty = DIRTY_ALL;
    if (LightManager* lights = LightManager::Instance())
        lights->AddLight(this);
}

void LightInstance::onDetach(Entity* entity)
{
    // Unlisted before the base detaches, so a query does not meet an instance that is half
    // detached.
    if (LightManager* lights = LightManager::Instance())
        lights->RemoveLight(this);
    TransformableEntityResourceInstance::onDetach(entity);
}

// Gives the instance a render texture of its own, copied from the template, so that instances
// sharing one template do not draw over each other's shadows. For a template "shadow", serial 12
// and random number 345 the copy is named "tmp/shadow_12_345". When the value is no render texture
// or has no manager, `made` stays null and that is what gets set.
void LightInstance::SetShadowmapCB(const SValue& value, int index)
{
    Resource* made = nullptr;
    if (Resource* shadowTemplate = Light::AsShadowTemplate(static_cast<PluginNode*>(value.GetObject()))) {
        if (ResourceManager* manager = shadowTemplate->GetManager()) {
            const char* name = Format("tmp/%s_%i_%i", shadowTemplate->GetName().c_str(), int(GetSerial()),
                                      platform::Random15());
            const EngineString copyName(name);
            // A resource already holding this name is removed first, otherwise GetOrCreate could
            // return it instead of a new one.
            if (Resource* existing = manager->FindResource(copyName.c_str()))
                manager->RemoveResource(existing->GetSerial());
            made = manager->GetOrCreate(shadowTemplate->GetTypeKey(), copyName.c_str());
            if (made) {
                made->CopyAttributesFrom(shadowTemplate);
                made->SetName(copyName);
            }
        }
    }
    ILoadable::SetInstance(this, &Shadowmap, Scriptable::FindAttribute(this, "Shadowmap"), index, made);
    MarkChanged();
}

void LightInstance::SetProjectiveTextureCB(const SValue& value, int index)
{
    ILoadable::SetInstance(this, &ProjectiveTexture, Scriptable::FindAttribute(this, "ProjectiveTexture"), index,
                           static_cast<PluginNode*>(value.GetObject()));
    MarkChanged();
}

void LightInstance::Update()
{
    TransformableEntityResourceInstance::Update();
    const Light* light = GetLight();
    // A changed Range or Type of the light, or Range of the instance, changes the box with the
    // transform unchanged.
    if (light && light->GetBoxExtent(Range) != m_boxExtent)
        UpdateWorldCorners();
    if (light && IsEnabled() && IsOwnerActive()) {
        FillRecord(*light);
        if (Shadowmap || ProjectiveTexture || light->UpdateCamera)
            UpdateShadowCameras(*light);
    }
    // The flag does not cover the owner's activity, which can also keep the record from being
    // filled above; QueryLights asks IsOwnerActive itself.
    m_enabledThisFrame.store(IsEnabled());
}

void LightInstance::GetBoundingBox(Vector3& min, Vector3& max) const
{
    const Light* light = GetLight();
    if (!light) {
        TransformableEntityResourceInstance::GetBoundingBox(min, max);
        return;
    }
    CubeOf(light->GetBoxExtent(Range), min, max);
}

// The base call comes first because it makes the corners that FromPoints reads. m_boxExtent
// remembers the extent used, for Update to compare: with a light Range of 20, changing the
// instance's Range from 0 to 35 gives 35 against 20, and the box is made again.
void LightInstance::UpdateWorldCorners()
{
    TransformableEntityResourceInstance::UpdateWorldCorners();
    BoundingBox::FromPoints(8, m_worldCorners, m_worldMin, m_worldMax);
    const Light* light = GetLight();
    m_boxExtent = light ? light->GetBoxExtent(Range) : -1.0f;
}

void LightInstance::FillRecord(const Light& light)
{
    Vector3 colorOffset{0.0f, 0.0f, 0.0f};
    float rangeOffset = 0.0f;
    if (light.NoiseFreq != 0.0f) {
        const float t = float(NoiseSeconds());
        float* channels[3] = {&colorOffset.x, &colorOffset.y, &colorOffset.z};
        const float amplitudes[3] = {light.ColorNoise.x, light.ColorNoise.y, light.ColorNoise.z};
        for (int c = 0; c < 3; ++c) {
            if (amplitudes[c] <= 0.0f)
                continue;
            // The factors differ per channel, so equal amplitudes do not make the channels move
            // together. The result is mapped from 0..1 to -1..1: noise of 0.75 with an amplitude
            // of 0.2 adds 0.1, and 0.25 takes 0.1 away.
            const float noise = Noise::Perlin2Octaves(light.NoiseFreq * t * kChannelNoiseFactors[c][0],
                                                      m_phase * kChannelNoiseFactors[c][1], 2.0f);
            *channels[c] = (noise * 2.0f - 1.0f) * amplitudes[c];
        }
        if (light.RangeNoise > 0.0f) {
            const float noise = Noise::Perlin2Octaves(light.NoiseFreq * t * kRangeNoiseFactor,
                                                      m_phase * kRangeNoiseFactor, 2.0f);
            // Only the upper half of the noise counts, so it lengthens the range but never
            // shortens it: with a RangeNoise of 4, 0.75 adds 2 and 0.25 adds 0.
            rangeOffset = std::max(0.0f, (noise * 2.0f - 1.0f) * light.RangeNoise);
        }
    }
    LightRecord& r = *m_record;
    r.position = {m_worldMatrix.m[3][0], m_worldMatrix.m[3][1], m_worldMatrix.m[3][2]};
    // Row 2 of the world matrix is the local z axis in world space; it is copied without being
    // normalised.
    r.direction = {m_worldMatrix.m[2][0], m_worldMatrix.m[2][1], m_worldMatrix.m[2][2]};
    r.spotCosine = light.Type == Light::TYPE_SPOT ? std::cos(light.SpotAngle * kLightDegToRad) : 0.0f;
    r.color = {light.Color.x * Color.x + colorOffset.x, light.Color.y * Color.y + colorOffset.y,
               light.Color.z * Color.z + colorOffset.z};
    r.range = light.RangeOf(Range) + rangeOffset;
    r.type = int32_t(light.Type);
}

void LightInstance::UpdateShadowCameras(const Light& light)
{
    if (light.Type == Light::TYPE_POINT_FILL)
        return;
    // A point light uses all six cameras, one per cube face; directional and spot lights use only
    // camera 0, and the other five keep their last state.
    const int used = light.Type == Light::TYPE_POINT ? kShadowCameras : 1;
    Quaternion worldRotation;
    if (light.Type != Light::TYPE_POINT)
        Quaternion::FromMatrix(m_worldMatrix, worldRotation);
    for (int i = 0; i < used; ++i) {
        Camera* camera = m_cameras[i];
        if (!camera)
            continue;
        camera->SetPosition(m_record->position);
        // The far plane takes the record's range with its noise, so FillRecord has to run first in
        // the same Update.
        camera->SetZFarCB(SValue(m_record->range), 0);
        camera->SetAspectCB(SValue(1.0f), 0);
        switch (light.Type) {
        case Light::TYPE_POINT:
            // The instance's own rotation is left out: the six faces stay aligned to the world
            // axes.
            camera->SetRotation(PointCameraRotations()[i]);
            camera->SetFovCB(SValue(kPointCameraFov), 0);
            break;
        case Light::TYPE_SPOT:
            camera->SetRotation(worldRotation);
            camera->SetFovCB(SValue(light.SpotAngle * kSpotFovFactor), 0);
            break;
        default:
            camera->SetRotation(worldRotation);
            camera->SetFovCB(SValue(0.0f), 0);
            // These fields are written directly, so ProjectionDirty has to be raised by hand.
            // Testing them first keeps an unchanged camera from being marked on every Update.
            if (camera->OrthoWidth != kDirectionalOrthoSize || camera->OrthoHeight != kDirectionalOrthoSize ||
                !camera->CenteredOrtho) {
                camera->OrthoWidth = camera->OrthoHeight = kDirectionalOrthoSize;
                camera->CenteredOrtho = true;
                camera->ProjectionDirty = true;
            }
            break;
        }
        camera->Update();
    }
}

} // namespace Tessaly
