/*
 * Keeps the list of attached light instances and answers, per renderable, which of them light it.
 * Instances enter and leave through AddLight and RemoveLight under the lock. QueryLights filters
 * the list, ranks the survivors and leaves their record pointers in m_result, which GetLight then
 * reads by index. The result is shared state: the next query replaces it, so a caller has to read
 * it before asking again.
 */
#include "engine/render/LightManager.h"

#include "engine/render/IRenderable.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/math/BoundingBox.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/ProcessInstance.h"

#include <algorithm>
#include <cmath>

namespace Tessaly {
namespace {

ProcessInstance<LightManager> g_lights;

float LightDistance(const Vector3& a, const Vector3& b)
{
    const Vector3 d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

} // namespace

LightManager::LightManager()
{
    g_lights.Set(this);
}

LightManager::~LightManager()
{
    g_lights.Clear(this);
}

LightManager* LightManager::Instance()
{
    return g_lights.Get();
}

void LightManager::RegisterMembers(const char* key)
{
    EntityResourceManager::RegisterMembers(key);
    Declare(key, "Ambient", Ambient);
    DeclareMethod(key, "RenderShadowmaps", "()", "VOID", 0, &LightManager::RenderShadowmaps_f);
}

void LightManager::RegisterPlugins()
{
    RegisterPlugin<Light>(this);
    RegisterPlugin<LightInstance>(this);
}

void LightManager::Start()
{
    EntityResourceManager::Start();
    ScopedLock lock(*this);
    m_lights.reserve(kReservedLights);
}

SValue LightManager::RenderShadowmaps_f(int, SValue*)
{
    return SValue();
}

void LightManager::AddLight(LightInstance* instance)
{
    if (!instance)
        return;
    ScopedLock lock(*this);
    // The duplicate test comes before the limit, so adding a listed light to a full list logs
    // nothing.
    if (std::find(m_lights.begin(), m_lights.end(), instance) != m_lights.end())
        return;
    if (m_lights.size() >= kMaxLights) {
        TESSALY_LOG_ERROR_AT("Tessaly::LightManager::AddLight(317)", "%s", "Too much lights");
        return;
    }
    m_lights.push_back(instance);
}

void LightManager::RemoveLight(LightInstance* instance)
{
    if (!IsRunning())
        return;
    ScopedLock lock(*this);
    auto found = std::find(m_lights.begin(), m_lights.end(), instance);
    // A light that AddLight refused also ends here when its instance is detached.
    if (found == m_lights.end()) {
        TESSALY_LOG_WARNING_AT("Tessaly::LightManager::RemoveLight(342)", "%s", "Light not found");
        return;
    }
    m_lights.erase(found);
}

std::size_t LightManager::GetLightCount()
{
    ScopedLock lock(*this);
    return m_lights.size();
}

std::size_t LightManager::QueryLights(const IRenderable* renderable)
{
    m_result.clear();
    m_ranked.clear();
    // Without a renderable, a light still needs one of the low eight mask bits: LightMask 1
    // passes, 256 does not.
    uint32_t mask = 255;
    Vector3 min{0.0f, 0.0f, 0.0f};
    Vector3 max{0.0f, 0.0f, 0.0f};
    if (renderable) {
        BoundingBox::FromPoints(8, renderable->GetBoundingCorners(), min, max);
        mask = renderable->LightMask;
    }
    const Vector3 centre = (min + max) * 0.5f;
    bool holdsBox = renderable != nullptr;
    // Unfreeze is called by hand after the loop, so the loop must not return early.
    Freeze();
    for (LightInstance* instance : m_lights) {
        // The box test first: it turns most lights away and reads only the instance.
        if (renderable && !BoundingBox::Intersects(min, max, instance->GetWorldMin(), instance->GetWorldMax()))
            continue;
        if (!instance->IsEnabledThisFrame() || !instance->IsOwnerActive())
            continue;
        const Light* light = instance->GetLight();
        if (!light || !(mask & uint32_t(light->LightMask)))
            continue;
        const LightRecord* record = instance->GetRecordPointer();
        // The boxes are axis-aligned, so a light's box that contains both extreme corners contains
        // the whole renderable box.
        holdsBox = holdsBox && BoundingBox::Contains(min, instance->GetWorldMin(), instance->GetWorldMax()) &&
                   BoundingBox::Contains(max, instance->GetWorldMin(), instance->GetWorldMax());
        m_ranked.push_back({record, renderable ? LightDistance(record->position, centre) : 0.0f});
    }
    Unfreeze();
    // Type goes before distance, so a point light 9 units away precedes a spot 2 units away.
    // SortLightsByKindAndDistance ranks spots before points instead. Without a renderable all
    // distances are 0 and the order within a type is unspecified.
    std::sort(m_ranked.begin(), m_ranked.end(), [](const Ranked& a, const Ranked& b) {
        return a.record->type != b.record->type ? a.record->type < b.record->type : a.distance < b.distance;
    });
    for (std::size_t i = 0; i < m_ranked.size(); ++i) {
        m_result.push_back(m_ranked[i].record);
        // Two lights of one type are ordered by distance to the box centre, which a smaller box
        // inside would move. Sorting puts equal types side by side, so comparing neighbours finds
        // them. An empty result for a renderable leaves the flag true, since a light that misses
        // the box also misses any box inside it.
        holdsBox = holdsBox && (i == 0 || m_ranked[i].record->type != m_ranked[i - 1].record->type);
    }
    m_resultHoldsBox = holdsBox;
    return m_result.size();
}

const LightRecord* LightManager::GetLight(std::size_t i) const
{
    return i < m_result.size() ? m_result[i] : nullptr;
}

} // namespace Tessaly
