/*
 * Passes one entry per image class to the registration table, each with a group, a slot, a type
 * key or null, and the address of the function that registers the class. Nothing is registered
 * here directly, since the functions are handed over without being called.
 */
#include "engine/asset/AssetRegistrations.h"

#include "engine/asset/ImageBlitter.h"
#include "engine/asset/ImageLoaderDDS.h"
#include "engine/asset/ImageLoaderJPEG.h"
#include "engine/asset/ImageLoaderPNG.h"
#include "engine/asset/ImageLoaderTGA.h"
#include "engine/asset/ImageManager.h"
#include "engine/asset/TextureImage.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/StartupRegistration.h"

namespace Tessaly {

void AddAssetRegistrations(StartupRegistration& registration)
{
    // The four loader entries carry this key in their third field, which ties them to the image
    // manager; the manager's own entry, the texture image's and the blitter's carry null there.
    const char* manager = ImageManager::StaticTypeKey();
    registration.Add({RegistrationGroup::Engine, EngineSlot::ImageManager, nullptr, &RegisterClass<ImageManager>});
    registration.Add({RegistrationGroup::Engine, EngineSlot::ImageLoaderJPEG, manager, &RegisterClass<ImageLoaderJPEG>});
    registration.Add({RegistrationGroup::Engine, EngineSlot::ImageLoaderTGA, manager, &RegisterClass<ImageLoaderTGA>});
    registration.Add({RegistrationGroup::Engine, EngineSlot::ImageLoaderPNG, manager, &RegisterClass<ImageLoaderPNG>});
    registration.Add({RegistrationGroup::Engine, EngineSlot::ImageLoaderDDS, manager, &RegisterClass<ImageLoaderDDS>});
    registration.Add({RegistrationGroup::Engine, EngineSlot::TextureImage, nullptr, &RegisterClass<TextureImage>});
    registration.Add({RegistrationGroup::Engine, EngineSlot::ImageBlitter, nullptr, &RegisterClass<ImageBlitter>});
}

} // namespace Tessaly
