#include "engine/render/LightManager.h"

#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/ProcessInstance.h"

namespace Tessaly {
namespace {

ProcessInstance<LightManager> g_lights;

} // namespace

void LightInstance::RegisterMembers(const char* key)
{
    EntityResourceInstance::RegisterMembers(key);
    Declare(key, "Color", Color);
}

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

void LightManager::RegisterPlugins()
{
    RegisterPlugin<Light>(this);
    RegisterPlugin<LightInstance>(this);
}

void LightManager::Start()
{
    EntityResourceManager::Start();
    GetOrCreate(Light::StaticTypeKey(), kDefaultLight);
}

} // namespace Tessaly
