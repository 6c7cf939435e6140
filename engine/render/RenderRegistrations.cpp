/*
 * Fills the start-up tables with the renderer's classes and supplies the function that brings up
 * the device back end. Each entry gives a group, a slot, the name of the manager it belongs under
 * (or null) and a function pointer, so adding an entry does not itself register the class.
 * AddRenderRegistrations is the entry point and calls AddRenderManagerRegistrations in the middle
 * of its own list. Optional entries also carry the bit of their feature.
 */
#include "engine/render/RenderRegistrations.h"

#include "engine/render/BasicMaterial.h"
#include "engine/render/BlinnMaterial.h"
#include "engine/render/ColorCorrection.h"
#include "engine/render/ComputeManager.h"
#include "engine/render/dx9/RendererDX.h"
#include "engine/render/ColorTexture.h"
#include "engine/render/DynamicTexture.h"
#include "engine/render/LightManager.h"
#include "engine/render/Material.h"
#include "engine/render/ParticleManager.h"
#include "engine/render/PostProcess.h"
#include "engine/render/Renderer.h"
#include "engine/render/RenderScene.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/ShaderConstantBuffer.h"
#include "engine/render/ShaderMaterial.h"
#include "engine/render/TextureManager.h"
#include "engine/runtime/app/EntryPoint.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/StartupRegistration.h"
#include "platform/MessageBox.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace Tessaly {

// Either returns a renderer that passed the capability check or does not return at all. A failed
// registration and missing caps leave by the same path as a card that is too weak.
PluginNode* RegisterRendererDX(PluginNode* parent)
{
    DX9::RendererDX* renderer = RegisterPlugin<DX9::RendererDX>(parent);
    RendererCaps* caps = renderer ? renderer->GetCaps() : nullptr;
    // The lower of the two values counts: shader model 3 with a limit of 2 passes, while 3 with a
    // limit of 1 is refused although the card itself could do it.
    if (caps && std::min(caps->ShaderModel, caps->ShaderModelLimit) >= 2)
        return renderer;
    platform::ShowMessageBox("Renderer Error", "Unsupported graphics card.", platform::MessageButtons::Ok);
    // Worker threads are already running: leave without running static destructors under them.
    std::fflush(nullptr);
    // _exit also skips the flush of the C streams that a normal exit does, which is why
    // fflush(nullptr) comes first; without it, buffered output would be lost.
    _exit(ExitCode::UnsupportedGraphics);
}

void AddRenderManagerRegistrations(StartupRegistration& registration)
{
    registration.Add({RegistrationGroup::Engine, EngineSlot::MaterialManager, nullptr, &RegisterClass<MaterialManager>});
    // This and the next three entries refer to the material manager by its name as a string, so
    // renaming that class means changing them too; the compiler will not notice a mismatch.
    registration.Add({RegistrationGroup::Engine, EngineSlot::Material, "MaterialManager", &RegisterClass<Material>});
    registration.Add({RegistrationGroup::Engine, EngineSlot::BasicMaterial, "MaterialManager",
                      &RegisterClass<BasicMaterial>});
    registration.Add({RegistrationGroup::Engine, EngineSlot::BlinnMaterial, "MaterialManager",
                      &RegisterClass<BlinnMaterial>});
    registration.Add({RegistrationGroup::Engine, EngineSlot::ShaderMaterial, "MaterialManager",
                      &RegisterClass<ShaderMaterial>});
    // The last field ties the entry to the particles feature, as OptionalBit::Compute does for the
    // compute entries.
    registration.Add({RegistrationGroup::Optional, OptionalSlot::ParticleManager, nullptr,
                      &RegisterClass<ParticleManager>, OptionalBit::Particles});
    // Colour-correction presets are user data (their instance registers below them).
    registration.Add({RegistrationGroup::Game, GameSlot::UserDataClasses, "UserDataManager",
                      &RegisterClass<ColorCorrection>});
}

void AddRenderRegistrations(StartupRegistration& registration)
{
    registration.Add({RegistrationGroup::Engine, EngineSlot::Renderer, nullptr, &RegisterClass<Renderer>});
    registration.Add({RegistrationGroup::Engine, EngineSlot::RenderScene, nullptr, &RegisterClass<RenderScene>});
    registration.Add({RegistrationGroup::Engine, EngineSlot::PostProcess, nullptr, &RegisterClass<PostProcess>});
    registration.Add({RegistrationGroup::Engine, EngineSlot::ShaderConstantBuffer, nullptr,
                      &RegisterClass<ShaderConstantBuffer>});
    registration.Add({RegistrationGroup::Engine, EngineSlot::TextureManager, nullptr, &RegisterClass<TextureManager>});
    // The three texture classes go through RegisterTextureClass rather than RegisterClass, and all
    // name the texture manager added just before them.
    registration.Add({RegistrationGroup::Engine, EngineSlot::RenderTexture, "TextureManager",
                      &RegisterTextureClass<RenderTexture>});
    registration.Add({RegistrationGroup::Engine, EngineSlot::ColorTexture, "TextureManager",
                      &RegisterTextureClass<ColorTexture>});
    registration.Add({RegistrationGroup::Engine, EngineSlot::DynamicTexture, "TextureManager",
                      &RegisterTextureClass<DynamicTexture>});
    AddRenderManagerRegistrations(registration);
    registration.Add({RegistrationGroup::Engine, EngineSlot::LightManager, nullptr, &RegisterClass<LightManager>});
    registration.Add({RegistrationGroup::Optional, OptionalSlot::ComputeManager, nullptr,
                      &RegisterClass<ComputeManager>, OptionalBit::Compute});
    // Shares the slot of the entry above and names the class which that entry registers, so it is
    // added after it. Both carry the same bit, so the platform class does not depend on a
    // different feature from its manager.
    registration.Add({RegistrationGroup::Optional, OptionalSlot::ComputeManager, "ComputeManager",
                      &RegisterClass<ComputePlatform>, OptionalBit::Compute});
    // Uses its own function instead of RegisterClass because the capability check must follow
    // directly on the creation of the device renderer.
    registration.Add({RegistrationGroup::Game, GameSlot::RendererDX, nullptr, &RegisterRendererDX});
}

} // namespace Tessaly
