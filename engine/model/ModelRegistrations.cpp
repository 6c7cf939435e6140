/*
 * Describes the model classes to the startup registration. Each entry gives a group, a slot and a
 * function that registers the class; these functions are handed over as pointers, not called here.
 * SkinModelManager sits in the engine group without an option bit, while the others are optional.
 * The cal3d entry names SkinModelManager as its parent and uses a small wrapper, because it
 * registers two classes.
 */
#include "engine/model/ModelRegistrations.h"

#include "engine/model/HeightmapManager.h"
#include "engine/model/MeshGenerator.h"
#include "engine/model/MeshResourceManager.h"
#include "engine/model/Model.h"
#include "engine/model/SkinModelCal.h"
#include "engine/model/SkinModelInstanceCal.h"
#include "engine/model/SkinModelManager.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/StartupRegistration.h"

namespace Tessaly {
namespace {
// The two cal3d classes under the manager, in place of the engine's model and instance; answers
// the model's node.
PluginNode* RegisterSkinModelCalClasses(PluginNode* parent)
{
    // An entry's function returns a single node, so the model's is kept and the instance's
    // dropped.
    PluginNode* model = RegisterClass<SkinModelCal>(parent);
    RegisterClass<SkinModelInstanceCal>(parent);
    return model;
}
} // namespace

void AddModelRegistrations(StartupRegistration& registration)
{
    registration.Add({RegistrationGroup::Engine, EngineSlot::SkinModelManager, nullptr,
                      &RegisterClass<SkinModelManager>});
    registration.Add({RegistrationGroup::Optional, OptionalSlot::MeshGenerator, nullptr,
                      &RegisterClass<MeshGenerator>, OptionalBit::MeshGenerator});
    // Shares the Models bit with the ModelManager entry below, so one option covers both managers.
    registration.Add({RegistrationGroup::Optional, OptionalSlot::MeshResourceManager, nullptr,
                      &RegisterClass<MeshResourceManager>, OptionalBit::Models});
    registration.Add({RegistrationGroup::Optional, OptionalSlot::ModelManager, nullptr, &RegisterClass<ModelManager>,
                      OptionalBit::Models});
    registration.Add({RegistrationGroup::Optional, OptionalSlot::HeightmapManager, nullptr,
                      &RegisterClass<HeightmapManager>, OptionalBit::Heightmaps});
    // The cal3d model and instance take the manager's "SkinModel" and "SkinModelInstance" keys.
    registration.Add({RegistrationGroup::Optional, OptionalSlot::SkinModelCal, "SkinModelManager",
                      &RegisterSkinModelCalClasses, OptionalBit::SkinModels | OptionalBit::SkinModelsCal});
}

} // namespace Tessaly
