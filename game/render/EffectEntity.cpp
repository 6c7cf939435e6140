#include "game/render/EffectEntity.h"

#include "engine/resource/ResourceManager.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/app/Timer.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/text/Format.h"
#include "platform/Random15.h"

using namespace Tessaly;

void EffectEntityTemplate::RegisterMembers(const char* key)
{
    Resource::RegisterMembers(key);
    Declare(key, "LifeTime", LifeTime);
}

void EffectEntity::RegisterMembers(const char* key)
{
    GameActor::RegisterMembers(key);
    Declare(key, "LifeTime", LifeTime);
    Declare(key, "TotalLifeTime", TotalLifeTime);
    Declare(key, "StrongAttach", StrongAttach);
    Declare(key, "Resource", Resource, &EffectEntity::SetResourceCB);
}

void EffectEntity::SetResourceCB(const SValue& value, int index)
{
    if (index < 0 || index >= kResourceCount)
        return;
    PluginNode* object = value.Type() == TYPE_OBJECT ? dynamic_cast<PluginNode*>(value.GetObject()) : nullptr;
    if (object && !(object->GetFlags() & (NODE_ENTITY_RESOURCE | NODE_RESOURCE_INSTANCE)))
        object = nullptr;
    SetResource(&Resource[index], object, FindAttribute(this, "Resource"), index);
}

EffectEntity::~EffectEntity()
{
    if (m_template)
        m_template->Release();
}

void EffectEntity::OnRemoveFromScene()
{
    GameActor::OnRemoveFromScene();
    if (m_template)
        m_template->Release();
    m_template = nullptr;
}

EffectEntity* EffectEntity::Spawn(PluginNode* templateResource, const char* prefix)
{
    PluginNode* master = templateResource;
    if (auto* instance = dynamic_cast<ResourceInstance*>(templateResource))
        master = instance->GetMaster();
    auto* effectTemplate = dynamic_cast<EffectEntityTemplate*>(master);
    return effectTemplate ? SpawnResource(templateResource, prefix, effectTemplate->LifeTime) : nullptr;
}

EffectEntity* EffectEntity::SpawnResource(PluginNode* resource, const char* prefix, float life)
{
    SceneManager* scenes = SceneManager::Instance();
    Scene* scene = scenes ? scenes->GetCurrentScene() : nullptr;
    if (!resource || !scene)
        return nullptr;
    EffectEntity* effect = GetPlugin<EffectEntity>();
    if (!effect)
        return nullptr;
    effect->SetName(EngineString(Format("ZTemp%s/%lld_%d", prefix ? prefix : "", static_cast<long long>(Timer::TickCount()),
                                        platform::Random15())));
    effect->LifeTime = life;
    effect->TotalLifeTime = life;
    effect->SetActivationType(ACTIVATION_ALWAYS);
    effect->m_template = resource;
    resource->AddRef();
    scene->AddObject(effect);
    return effect;
}

EffectEntity* EffectEntity::SpawnPlaced(PluginNode* templateResource, const char* prefix, const Vector3& position,
                                        const Quaternion& rotation, float life)
{
    EffectEntity* effect = templateResource ? Spawn(templateResource, prefix) : nullptr;
    if (!effect)
        return nullptr;
    effect->SetRotation(rotation);
    effect->SetPosition(position);
    effect->m_pendingTotalLifeTime = life;
    return effect;
}

PluginNode* EffectEntity::FindTemplate(const char* name)
{
    if (!name || !*name)
        return nullptr;
    for (ResourceManager* manager : ResourceManager::StartedManagers())
        if (auto* found = dynamic_cast<EffectEntityTemplate*>(manager->FindResource(name)))
            return found;
    return nullptr;
}

void EffectEntity::Tick()
{
    if (Application* application = Application::Instance())
        Advance(float(application->GetDeltaSeconds()));
}

void EffectEntity::Advance(float seconds)
{
    if (m_ended)
        return;
    if (m_pendingTotalLifeTime >= 0.0f) {
        TotalLifeTime = m_pendingTotalLifeTime;
        LifeTime = m_pendingTotalLifeTime;
        m_pendingTotalLifeTime = -1.0f;
    }
    if (m_lifeCap > 0.0f && TotalLifeTime > m_lifeCap)
        TotalLifeTime = m_lifeCap;
    m_age += seconds;
    LifeTime = m_age < TotalLifeTime ? TotalLifeTime - m_age : 0.0f;
    if (m_age < TotalLifeTime)
        return;
    m_ended = true;
    m_effectRunning = false;
    if (SceneManager* scenes = SceneManager::Instance())
        scenes->Remove(this);
}

void EffectEntity::Stop(float seconds)
{
    m_stopping = true;
    if (m_age + seconds < TotalLifeTime)
        TotalLifeTime = m_age + seconds;
}

void EffectEntity::Restart()
{
    m_age = 0.0f;
    m_stopping = false;
    m_effectRunning = true;
    LifeTime = TotalLifeTime;
}

PluginNode* EffectEntity::GetTemplateMaster() const
{
    if (auto* instance = dynamic_cast<ResourceInstance*>(m_template))
        return instance->GetMaster();
    return m_template;
}
