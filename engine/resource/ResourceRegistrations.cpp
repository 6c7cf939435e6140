/*
 * Fills the engine group of the start-up tables with the classes that read files and hold
 * resources, pairing each slot with the function that registers its class. Most entries use the
 * plain RegisterClass template; the file system has its own function because it needs a value set
 * on the new node.
 */
#include "engine/resource/ResourceRegistrations.h"

#include "engine/resource/EntityResource.h"
#include "engine/resource/FileSystem.h"
#include "engine/resource/IXML.h"
#include "engine/resource/Resource.h"
#include "engine/resource/ResourceInstance.h"
#include "engine/resource/ResourceLoader.h"
#include "engine/resource/ResourceManager.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/StartupRegistration.h"

namespace Tessaly {
namespace {

// The file system gets the pack password from the settings while classes are registered, before
// it mounts the packs in its Start.
PluginNode* RegisterFileSystem(PluginNode* parent)
{
    FileSystem* fileSystem = RegisterPlugin<FileSystem>(parent);
    // Without a node there is nothing to configure, and the null goes back to the caller. The
    // password string is a temporary, so the pointer passed is valid only until SetPassword
    // returns.
    if (fileSystem)
        fileSystem->SetPassword(PackPasswordFromEnvironment().c_str());
    return fileSystem;
}

} // namespace

void AddResourceRegistrations(StartupRegistration& registration)
{
    registration.Add({RegistrationGroup::Engine, EngineSlot::IXML, nullptr, &RegisterClass<IXML>});
    registration.Add({RegistrationGroup::Engine, EngineSlot::FileSystem, nullptr, &RegisterFileSystem});
    registration.Add({RegistrationGroup::Engine, EngineSlot::ResourceLoader, nullptr, &RegisterClass<ResourceLoader>});
    registration.Add(
        {RegistrationGroup::Engine, EngineSlot::ResourceManager, nullptr, &RegisterClass<ResourceManager>});
    registration.Add({RegistrationGroup::Engine, EngineSlot::Resource, nullptr, &RegisterClass<Resource>});
    registration.Add(
        {RegistrationGroup::Engine, EngineSlot::ResourceInstance, nullptr, &RegisterClass<ResourceInstance>});
    registration.Add({RegistrationGroup::Engine, EngineSlot::EntityResource, nullptr, &RegisterClass<EntityResource>});
    registration.Add({RegistrationGroup::Engine, EngineSlot::EntityResourceInstance, nullptr,
                      &RegisterClass<EntityResourceInstance>});
    // Overrides only the type name, so it keeps the base manager's KIND_RESOURCE_FAMILY and its
    // false answer from HasResourceFile.
    registration.Add({RegistrationGroup::Engine, EngineSlot::EntityResourceManager, nullptr,
                      &RegisterClass<EntityResourceManager>});
}

} // namespace Tessaly
