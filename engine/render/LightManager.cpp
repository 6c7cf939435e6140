#include "engine/render/LightManager.h"

#include "engine/runtime/Plugins.h"

namespace Tessaly {
namespace {

LightManager* g_lights = nullptr;

} // namespace

void LightInstance::RegisterMembers(const char* key)
{
    EntityResourceInstance::RegisterMembers(key);
    Declare(key, "Color", Color);
}

LightManager::LightManager()
{
    g_lights = this;
}

LightManager::~LightManager()
{
    if (g_lights == this)
        g_lights = nullptr;
}

LightManager* LightManager::Instance()
{
    return g_lights;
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
