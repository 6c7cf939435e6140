/*
 * Runs the full-screen effects of a frame: bloom, depth of field, ambient occlusion and colour
 * correction. Begin copies the scene into a texture. Composite hands that texture from effect to
 * effect, each returning the target that holds its result, and a final pass draws the last one to
 * the default target. Shaders, targets and the colour volume are acquired in onAllPluginsInit and
 * given up in Stop. The volume is kept as two images: a rebuild fills the spare under the rebuild
 * mutex, then swaps it in under the volume lock. A missing target or too low a shader model
 * switches effects off with a warning.
 */
#include "game/render/QuorlPostProcess.h"

#include "engine/asset/TextureImage.h"
#include "engine/render/DynamicTexture.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Renderer.h"
#include "engine/render/Shader.h"
#include "engine/render/ShaderDefineNames.h"
#include "engine/render/ShaderManager.h"
#include "engine/render/TextureManager.h"
#include "engine/resource/ResourceInstance.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/plugins/ProcessLocks.h"
#include "game/settings/Config.h"
#include "game/world/Map.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

using namespace Tessaly;

namespace {

// Guards the layers, the bloom values taken from a preset, the two volume image pointers and the
// texture that shows one of them. Code that needs the rebuild mutex as well takes the mutex first;
// the opposite order could deadlock with a running rebuild.
ICriticalSection& VolumeLock()
{
    return GetProcessLock(ProcessLock::ColorCorrection);
}

// `count` layers copied from `from` to `to` under the volume lock.
void CopyLayersLocked(const ColorLayer* from, ColorLayer* to, std::size_t count)
{
    ScopedLock hold(VolumeLock());
    std::copy(from, from + count, to);
}

// Turns bit positions into a feature mask: positions 0 and 3 give 1 | 8 = 9. The one is widened to
// 64 bits before the shift, so positions above 31 work too.
uint64_t PostBits(std::initializer_list<uint32_t> bits)
{
    uint64_t mask = 0;
    for (uint32_t bit : bits)
        mask |= uint64_t(1) << bit;
    return mask;
}

// The source file of each shader resource, and its stage (0 vertex, 1 pixel).
struct PostShaderSource {
    const char* file;
    uint32_t stage;
};
// Indexed by shader slot, in the same order as kShaderNames; CreateShaders pairs the two by index.
// The third entry builds "PP/CC/VS" from the "PP/HDR" file, so only the pixel stage of that pair
// comes from "PP/CC".
const PostShaderSource kPostShaderSources[QuorlPostProcess::SHADER_COUNT] = {
    {"PP/HDR", 0}, {"PP/HDR", 1}, {"PP/HDR", 0}, {"PP/CC", 1}, {"PP/Comparison", 0},
    {"PP/Comparison", 1}, {"PP/AO", 0}, {"PP/AO", 1}, {"PP/DOF", 0}, {"PP/DOF", 1},
};

// The current map's colour-correction preset: the master of the instance its slot holds (or a
// preset bound directly); null without one.
const ColorCorrection* LevelColorCorrection()
{
    Map* map = Map::GetCurrentMap();
    PluginNode* preset = map ? map->ColorCorrectionPreset : nullptr;
    // A dynamic_cast of null gives null, so a missing map, an empty slot and an object of another
    // class all end in a null result without separate tests.
    if (const auto* instance = dynamic_cast<const ColorCorrectionInstance*>(preset))
        return instance->GetPreset();
    return dynamic_cast<const ColorCorrection*>(preset);
}

} // namespace

// The order is that of the shader slots; a new entry must go in at the same place here and in
// kPostShaderSources.
const char* const QuorlPostProcess::kShaderNames[SHADER_COUNT] = {
    "PP/HDR/VS", "PP/HDR/PS", "PP/CC/VS", "PP/CC/PS", "PP/Comparison/VS", "PP/Comparison/PS",
    "PP/AO/VS",  "PP/AO/PS",  "PP/DOF/VS", "PP/DOF/PS",
};
// The order is that of the target slots, as both the lookups in onAllPluginsInit and the names in
// the warnings index this table by slot.
const char* const QuorlPostProcess::kTargetNames[TARGET_COUNT] = {
    "PP/Blur0", "PP/Blur1", "PP/RT", "PP/Bloom", "PP/CC", "PP/Depth", "PP/ColorDepth", "PP/ColorDepth2",
    "PP/ColorDepth3", "PP/Comparison",
};

QuorlPostProcess::QuorlPostProcess() = default;

// Gives back whatever Stop has not. Stop clears the shader slots and nulls both images, so after
// it nothing here is released or deleted twice.
QuorlPostProcess::~QuorlPostProcess()
{
    ReleaseShaders();
    if (volume_)
        volume_->Delete();
    if (spareVolume_)
        spareVolume_->Delete();
}

QuorlPostProcess* QuorlPostProcess::Instance()
{
    return dynamic_cast<QuorlPostProcess*>(PostProcess::Instance());
}

// EnableColorCorrection alone has a setter callback, because a change must also rebuild the
// volume. The other values are plain members, read when the passes next run.
void QuorlPostProcess::RegisterMembers(const char* key)
{
    using Q = QuorlPostProcess;
    PostProcess::RegisterMembers(key);
    Declare(key, "EnableBloom", EnableBloom);
    Declare(key, "EnableColorCorrection", EnableColorCorrection, &Q::SetEnableColorCorrectionCB);
    Declare(key, "EnableAO", EnableAO);
    Declare(key, "EnableDOF", EnableDOF);
    Declare(key, "BloomThreshold", BloomThreshold);
    Declare(key, "BloomPersistence", BloomPersistence);
    Declare(key, "BloomPasses", BloomPasses);
    Declare(key, "BloomFactor", BloomFactor);
    Declare(key, "BloomIntensity", BloomIntensity);
    Declare(key, "BloomSize", BloomSize);
    Declare(key, "DOFFocalPlane", DOFFocalPlane);
    Declare(key, "DOFFactor", DOFFactor);
    Declare(key, "DOFFocalPlaneFactor", DOFFocalPlaneFactor);
    Declare(key, "DOFScreenFactor", DOFScreenFactor);
    DeclareMethod(key, "SetRenderTarget", "()", "VOID", 0, &Q::SetRenderTarget_f);
    DeclareMethod(key, "Render", "()", "VOID", 0, &Q::Render_f);
    DeclareMethod(key, "Resolve", "()", "VOID", 0, &Q::Resolve_f);
    DeclareMethod(key, "TestPS3", "()", "VOID", 0, &Q::TestPS3_f);
    DeclareMethod(key, "CopyComparison", "()", "VOID", 0, &Q::CopyComparison_f);
    DeclareMethod(key, "RenderComparison", "()", "VOID", 0, &Q::RenderComparison_f);
    DeclareMethod(key, "SetDOFFocalPlane", "(FLOAT, FLOAT)", "VOID", 2, &Q::SetDOFFocalPlane_f);
    DeclareMethod(key, "SetDOFFactor", "(FLOAT, FLOAT)", "VOID", 2, &Q::SetDOFFactor_f);
}

// The order matters: both images and the texture must exist, and ready_ must be set, before
// UpdateColorCorrection, which returns at once while ready_ is false.
void QuorlPostProcess::onAllPluginsInit()
{
    PostProcess::onAllPluginsInit();
    CreateShaders();
    {
        // The inner block drops the mutex before UpdateColorCorrection takes it again further
        // down; a std::mutex locked twice by one thread would hang or worse.
        std::lock_guard<std::mutex> hold(rebuild_);
        if (!volume_)
            volume_ = NewColorVolume();
        if (!spareVolume_)
            spareVolume_ = NewColorVolume();
    }
    CreateColorTexture();
    TextureManager* textures = TextureManager::Instance();
    for (int i = 0; i < TARGET_COUNT; ++i)
        targets_[i] = ResourceRef<RenderTexture>(EngineString(kTargetNames[i]), textures);
    volumeRef_ = ResourceRef<DynamicTexture>(EngineString(kVolumeName), textures);
    ready_.store(true);
    UpdateColorCorrection();
    // Hands over the current image even when the rebuild above stopped early, for example because
    // the fill failed, so the texture still has an image.
    ScopedLock hold(VolumeLock());
    if (volumeTexture_ && volume_)
        volumeTexture_->SetImage(volume_);
}

// Can be called again: slots already filled are skipped. A shader that can't be created leaves its
// slot null, which BindShader reports as false, so only the passes that need it drop out.
void QuorlPostProcess::CreateShaders()
{
    ShaderManager* manager = ShaderManager::Instance();
    if (!manager)
        return;
    for (int i = 0; i < SHADER_COUNT; ++i) {
        if (shaders_[i])
            continue;
        auto* shader = dynamic_cast<Shader*>(manager->GetOrCreate("Shader", kShaderNames[i]));
        if (!shader)
            continue;
        shader->Type = kPostShaderSources[i].stage;
        Scriptable::SetAttributeValue(SValue(kPostShaderSources[i].file), shader, "File", 0);
        // Keeps the shader alive while its slot points to it; ReleaseShaders gives this reference
        // back.
        shader->AddRef();
        shaders_[i] = shader;
    }
}

void QuorlPostProcess::ReleaseShaders()
{
    // The loop variable is a reference to the slot itself, so the slot is nulled and a second call
    // finds nothing to release.
    for (Shader*& shader : shaders_) {
        if (shader)
            shader->Release();
        shader = nullptr;
    }
}

void QuorlPostProcess::CreateColorTexture()
{
    TextureManager* textures = TextureManager::Instance();
    // A texture already held is kept. Going on would take a second reference, while Stop gives
    // back one.
    if (volumeTexture_ || !textures)
        return;
    auto* texture = dynamic_cast<DynamicTexture*>(textures->GetOrCreate("DynamicTexture", kVolumeName));
    if (!texture)
        return;
    SetDynamicTextureAddressing(SValue(int32_t(1)), texture);
    if (texture->GetLoadingState() == LS_NONE)
        texture->Load();
    texture->SetKeepLoaded(true);
    texture->AddRef();
    volumeTexture_ = texture;
}

// ready_ goes false before the rebuild mutex is taken: new rebuilds return at once, and one
// already running is waited for. A rebuild that passed the test earlier and was waiting for the
// mutex then finds no spare image and stops in FillAndHandOver.
void QuorlPostProcess::Stop()
{
    ReleaseShaders();
    for (auto& target : targets_)
        target = ResourceRef<RenderTexture>();
    volumeRef_ = ResourceRef<DynamicTexture>();
    PostProcess::Stop();
    ready_.store(false);
    std::lock_guard<std::mutex> rebuilding(rebuild_);
    DynamicTexture* texture = nullptr;
    {
        ScopedLock hold(VolumeLock());
        // The pointer is taken out under the lock and the texture deleted after it, so other
        // threads see either a whole texture or null, and the lock isn't held during the deletion.
        std::swap(texture, volumeTexture_);
        for (TextureImage** image : {&volume_, &spareVolume_}) {
            if (*image)
                (*image)->Delete();
            *image = nullptr;
        }
    }
    if (texture) {
        // The texture manager may have deleted it already when it stopped first.
        texture->SetKeepLoaded(false);
        if (!texture->IsDeleted())
            texture->Delete();
        // The reference from CreateColorTexture goes last, which keeps the object valid for the
        // calls above.
        texture->Release();
    }
}

RenderTexture* QuorlPostProcess::Target(TargetSlot slot)
{
    return targets_[slot].Get();
}

// --- Colour correction ---------------------------------------------------------------------

void QuorlPostProcess::SetEnableColorCorrectionCB(const SValue& value, int)
{
    SetEnableColorCorrection(value);
}

// Rebuilds whichever way the switch goes, so the map's preset is read again, including its bloom
// values.
void QuorlPostProcess::SetEnableColorCorrection(const SValue& value)
{
    EnableColorCorrection = value.ToBool();
    UpdateColorCorrection();
}

// Reads the current map's preset into the layers and bloom values, then rebuilds the volume from
// them. Without a preset every layer is disabled and the bloom values stay as they are. The work
// is done on local copies, so the volume lock is held just for the copying.
void QuorlPostProcess::UpdateColorCorrection()
{
    if (!ready_.load())
        return;
    std::lock_guard<std::mutex> rebuilding(rebuild_);
    ColorLayer layers[kColorLayers];
    CopyLayersLocked(Layers, layers, kColorLayers);
    ColorCorrectionBloom bloom;
    const ColorCorrection* level = LevelColorCorrection();
    if (level)
        ReadColorCorrection(*level, layers, bloom);
    else
        for (ColorLayer& layer : layers)
            layer.enabled = 0;
    {
        ScopedLock hold(VolumeLock());
        // Layers and bloom values are published in one hold of the lock, so ReadBloomValues can't
        // see half of one preset and half of another.
        std::copy(layers, layers + kColorLayers, Layers);
        if (level) {
            BloomFactor = bloom.factor;
            BloomIntensity = bloom.intensity;
            BloomSize = bloom.size;
            BloomThreshold = bloom.threshold;
        }
    }
    FillAndHandOver(layers);
}

// Builds the volume from the layers as they stand. Unlike UpdateColorCorrection it doesn't read
// the map's preset, so changes made directly to the layers are kept.
void QuorlPostProcess::RebuildColorVolume()
{
    if (!ready_.load())
        return;
    std::lock_guard<std::mutex> rebuilding(rebuild_);
    ColorLayer layers[kColorLayers];
    CopyLayersLocked(Layers, layers, kColorLayers);
    FillAndHandOver(layers);
}

// The caller must hold the rebuild mutex. If the spare is missing or the fill fails, the volume in
// use stays as it was.
void QuorlPostProcess::FillAndHandOver(const ColorLayer* layers)
{
    // The spare image is this rebuild's alone (the rebuild lock is held): it is filled outside the
    // volume lock, then swapped in and handed over under it.
    if (!spareVolume_ || !FillColorVolume(*spareVolume_, layers))
        return;
    ScopedLock hold(VolumeLock());
    // The image in use until now becomes the spare that the next rebuild overwrites, so no image
    // is allocated per rebuild.
    std::swap(volume_, spareVolume_);
    if (volumeTexture_)
        volumeTexture_->SetImage(volume_);
}

QuorlPostProcess::BloomValues QuorlPostProcess::ReadBloomValues()
{
    ScopedLock hold(VolumeLock());
    return {BloomThreshold, BloomIntensity, BloomFactor, BloomSize};
}

// --- Passes ---------------------------------------------------------------------------------

uint8_t QuorlPostProcess::DeviceShaderModel() const
{
    // Without a renderer or its caps the answer is 0, which is below both minimums tested: 2 in
    // Composite and 3 for bloom in Begin.
    Renderer* renderer = Renderer::Instance();
    const RendererCaps* caps = renderer ? renderer->GetCaps() : nullptr;
    return caps ? caps->ShaderModel : 0;
}

// Returns the first missing name in a fixed order, or null when all are there. The volume is
// required even while colour correction is off. The blur targets aren't tested here; RunBloom does
// that itself.
const char* QuorlPostProcess::MissingEssentialTarget()
{
    if (!Target(RT))
        return kTargetNames[RT];
    if (!Target(CC))
        return kTargetNames[CC];
    if (!volumeRef_.Get())
        return kVolumeName;
    if (!Target(COLOR_DEPTH))
        return kTargetNames[COLOR_DEPTH];
    return nullptr;
}

// The four flags choose which effects may go off; those already off are neither logged nor
// touched. When none of them is on the call is silent, so a lasting fault is logged once and not
// every frame.
void QuorlPostProcess::SwitchOff(bool bloom, bool colorCorrection, bool ao, bool dof, const char* reason,
                                 const char* name)
{
    const bool wasOn = (bloom && EnableBloom) || (colorCorrection && EnableColorCorrection) || (ao && EnableAO) ||
                       (dof && EnableDOF);
    if (!wasOn)
        return;
    // Logged before the flags are cleared, since the text lists the effects that are still on.
    TESSALY_LOG_WARNING("%s %s: switched off%s%s%s%s", reason, name, bloom && EnableBloom ? " bloom" : "",
                        colorCorrection && EnableColorCorrection ? " colour correction" : "",
                        ao && EnableAO ? " ambient occlusion" : "", dof && EnableDOF ? " depth of field" : "");
    if (bloom)
        EnableBloom = false;
    if (ao)
        EnableAO = false;
    if (dof)
        EnableDOF = false;
    // Goes through the setter so that the volume is rebuilt. That takes the rebuild mutex, so
    // SwitchOff must not be called while holding it.
    if (colorCorrection && EnableColorCorrection)
        SetEnableColorCorrection(SValue(false));
}

// Starts a load only from the unloaded state, so the passes can call this every frame.
void QuorlPostProcess::RequestShaderLoad(ShaderSlot slot)
{
    Shader* shader = shaders_[slot];
    if (shader && shader->GetLoadingState() == LS_NONE)
        shader->Load();
}

// False means the slot is empty or the variant could not be bound; callers then leave out the pass
// or return their source unchanged.
bool QuorlPostProcess::BindShader(ShaderSlot slot, uint64_t features)
{
    Shader* shader = shaders_[slot];
    if (!shader)
        return false;
    DX9::ShaderVariantKey key;
    key.features = features;
    return shader->Bind(key, kPostProcessNames);
}

// Shaders and constants must be set before the call, as the pass uses what is bound at that
// moment. All three units are set each time, so a texture from an earlier pass doesn't linger.
void QuorlPostProcess::Pass(RenderTexture* target, BaseTexture* unit0, BaseTexture* unit1, BaseTexture* unit2)
{
    Renderer* renderer = Renderer::Instance();
    renderer->SetRenderTarget(target, 0, 0);
    renderer->SetTexture(0, unit0);
    renderer->SetTexture(1, unit1);
    renderer->SetTexture(2, unit2);
    SetupFullscreenPass();
}

void QuorlPostProcess::Begin()
{
    Renderer* renderer = Renderer::Instance();
    // Both members carry this frame's state to Composite. They are reset before any return, so a
    // Begin that does nothing leaves no leftovers.
    sceneCopy_ = nullptr;
    bloomLayerInPlace_ = false;
    if (!renderer || !(EnableBloom || EnableColorCorrection || EnableDOF))
        return;
    if (const char* missing = MissingEssentialTarget()) {
        // Composite would switch the others off in this frame: one Warning says it for all.
        SwitchOff(true, true, true, true, "Post-process: missing target", missing);
        return;
    }
    if (EnableBloom && DeviceShaderModel() < 3)
        SwitchOff(true, false, false, false, "Post-process: bloom needs shader model 3, the device has",
                  std::to_string(DeviceShaderModel()).c_str());
    // With bloom the copy goes to "PP/RT", because RunBloom mixes into "PP/CC"; without it, to
    // "PP/CC", because RunDepthOfField draws into "PP/RT". EnableBloom is read again here since
    // the line above may have cleared it.
    sceneCopy_ = Target(EnableBloom ? RT : CC);
    renderer->ResolveTo(sceneCopy_);
    renderer->SetClearColorRGBA(0.0f, 0.0f, 0.0f, 1.0f);
    // The bloom layer's target starts black; without bloom the final pass covers every pixel of
    // target 0.
    if (EnableBloom) {
        bloomLayerInPlace_ = TargetBloomLayer(*renderer);
        // Clears whichever target is now bound: "PP/Bloom", or the scene's own target, whose
        // picture was copied just before.
        renderer->ClearTarget(0);
    }
}

bool QuorlPostProcess::TargetBloomLayer(Renderer& renderer)
{
    // "PP/Bloom" takes the layer itself when it can share the scene's depth buffer: the scene's
    // size and no multisampling. Else the layer goes to the scene's target and is copied later.
    RenderTexture* bloom = Target(BLOOM);
    const RenderTexture* scene = renderer.Targets[0];
    const RenderTexture* depth = renderer.DepthTarget;
    if (!bloom || !bloom->IsReady() || !scene || !depth)
        return false;
    if (renderer.GetBackBufferSamples() > 1)
        return false;
    // Example: a 960x540 "PP/Bloom" beside a 1920x1080 scene fails this test, so the layer is
    // drawn into the scene's target and RunBloom copies it.
    const bool sameSize = bloom->GetWidth() == scene->GetWidth() && bloom->GetHeight() == scene->GetHeight() &&
                          depth->GetWidth() == scene->GetWidth() && depth->GetHeight() == scene->GetHeight();
    if (!sameSize)
        return false;
    renderer.SetRenderTarget(bloom, 0, 0);
    // Confirms that the renderer really took the target; otherwise RunBloom still has to copy the
    // layer.
    return renderer.Targets[0] == bloom;
}

void QuorlPostProcess::Composite()
{
    Renderer* renderer = Renderer::Instance();
    if (!renderer)
        return;
    // Once, at the first composite, the preset of the map current by then is read.
    if (!composited_) {
        composited_ = true;
        UpdateColorCorrection();
    }
    // Taken and cleared before the early returns, so a later Composite without its own Begin can't
    // use an old copy.
    RenderTexture* const sceneCopy = std::exchange(sceneCopy_, nullptr);
    const bool bloomLayerInPlace = std::exchange(bloomLayerInPlace_, false);
    if (!(EnableBloom || EnableColorCorrection || EnableAO || EnableDOF))
        return;
    const char* missing = MissingEssentialTarget();
    if (missing || DeviceShaderModel() < 2) {
        // Depth of field draws into "PP/RT" too: it goes off with the others.
        if (missing)
            SwitchOff(true, true, true, true, "Post-process: missing target", missing);
        else
            SwitchOff(true, true, true, true, "Post-process: the device's shader model is below 2:",
                      std::to_string(DeviceShaderModel()).c_str());
        return;
    }
    // Written back to the member, so 2 becomes 4 and 20 becomes 8. It also keeps the division by
    // the pass count in RunBloom away from zero.
    BloomPasses = std::clamp(BloomPasses, int32_t(4), int32_t(8));
    // The scene as Begin copied it; "PP/CC" when Begin did not run.
    RenderTexture* source = sceneCopy ? sceneCopy : Target(CC);
    renderer->SetRenderTarget(Renderer::DefaultTarget(), 0, 0);
    renderer->SetDepthTarget(nullptr, 0);
    // Depth writing stays off during the passes and is turned on again at the end. The early
    // returns come before this point and leave these states alone.
    renderer->SetDepthWrite(false);
    renderer->SetDepthFunc(8);
    renderer->SetBlendMode(0);
    // "PP/ColorDepth" was already tested as an essential target, so the name to report is one of
    // the other two. Bloom and colour correction go on without these targets.
    if ((EnableAO || EnableDOF) && (!Target(COLOR_DEPTH) || !Target(COLOR_DEPTH2) || !Target(COLOR_DEPTH3)))
        SwitchOff(false, false, true, true, "Post-process: missing target",
                  !Target(COLOR_DEPTH2) ? kTargetNames[COLOR_DEPTH2] : kTargetNames[COLOR_DEPTH3]);
    if (EnableBloom)
        source = RunBloom(source, bloomLayerInPlace);
    if (EnableDOF)
        source = RunDepthOfField(source);
    // Runs even when only bloom or depth of field is on, since it is what brings the result to the
    // default target.
    RunFinalPass(source);
    renderer->SetDepthWrite(true);
    renderer->SetDepthFunc(4);
}

RenderTexture* QuorlPostProcess::RunBloom(RenderTexture* source, bool layerInPlace)
{
    Renderer* renderer = Renderer::Instance();
    RenderTexture* blur0 = Target(BLUR0);
    RenderTexture* blur1 = Target(BLUR1);
    if (!blur0 || !blur1) {
        SwitchOff(true, false, false, false, "Post-process: missing target", kTargetNames[blur0 ? BLUR1 : BLUR0]);
        return source;
    }
    RenderTexture* bloom = Target(BLOOM);
    // The bloom layer is still in the scene's target here and must be copied before the first Pass
    // binds another one.
    if (!layerInPlace)
        renderer->ResolveTo(bloom);
    renderer->SetBlendMode(0);
    RequestShaderLoad(HDR_VS);
    RequestShaderLoad(HDR_PS);
    renderer->ClearTextures(0, 0);
    if (!BindShader(HDR_VS, 0))
        return source;
    // One locked copy serves the whole effect, so a preset change can't alter the values between
    // passes.
    const BloomValues values = ReadBloomValues();
    float constants[4] = {values.threshold, values.intensity, values.factor, 0.0f};
    renderer->SetShaderConstantF(1, 9, constants, 1);
    RenderTexture* scene = Target(RT);
    if (BindShader(HDR_PS, PostBits({THRESHOLD})))
        Pass(blur0, scene, bloom);
    // Each round blurs from blur0 to blur1 and back, so the result is in blur0 for any pass count.
    // The third constant grows with each half round: with 4 passes and size 2 it runs 0, 0.5, 1
    // and so on up to 3.5. It is uploaded again before each Pass.
    if (BindShader(HDR_PS, PostBits({BLUR}))) {
        const float passes = float(BloomPasses);
        for (int32_t i = 0; i < BloomPasses; ++i) {
            constants[2] = float(2 * i) * values.size / passes;
            renderer->SetShaderConstantF(1, 9, constants, 1);
            Pass(blur1, blur0);
            constants[2] = float(2 * i + 1) * values.size / passes;
            renderer->SetShaderConstantF(1, 9, constants, 1);
            Pass(blur0, blur1);
        }
    }
    if (!BindShader(HDR_PS, PostBits({BLUR, FINAL_MIX})))
        return source;
    RenderTexture* mixed = Target(CC);
    Pass(mixed, scene, blur0, bloom);
    return mixed;
}

// Each call covers a fraction of the distance left, so the speed depends on the frame rate. From
// 100 to 200 at rate 0.5 the plane goes 150, 175, 187.5 and stops after eight calls near 199.6,
// within the 0.5 tolerance. The last gap isn't closed.
void QuorlPostProcess::AdvanceTransitions()
{
    if (focalRate_ > 0.0f) {
        DOFFocalPlane += (focalTarget_ - DOFFocalPlane) * focalRate_;
        if (std::fabs(focalTarget_ - DOFFocalPlane) < 0.5f)
            focalRate_ = 0.0f;
    }
    if (factorRate_ > 0.0f) {
        DOFFactor += (factorTarget_ - DOFFactor) * factorRate_;
        if (std::fabs(factorTarget_ - DOFFactor) < 0.01f)
            factorRate_ = 0.0f;
    }
}

RenderTexture* QuorlPostProcess::RunDepthOfField(RenderTexture* source)
{
    // Must come before the test of DOFFactor: a factor rising from 0 would otherwise return early
    // every frame and never start to move.
    AdvanceTransitions();
    const Config* config = Config::Instance();
    const int32_t quality = config ? config->GfxQuality : 5;
    if (quality < 4 || DOFFactor <= 0.0f)
        return source;
    Renderer* renderer = Renderer::Instance();
    RequestShaderLoad(DOF_VS);
    RequestShaderLoad(DOF_PS);
    renderer->ClearTextures(0, 0);
    if (!BindShader(DOF_VS, 0))
        return source;
    RenderTexture* blur0 = Target(BLUR0);
    RenderTexture* blur1 = Target(BLUR1);
    // The first round reads the source, later rounds the previous result, and the last one ends in
    // blur1. Bloom's blur targets can be reused because its mix is already done.
    if (BindShader(DOF_PS, PostBits({BLUR})))
        for (int i = 0; i < 3; ++i) {
            Pass(blur0, i == 0 ? source : blur1);
            Pass(blur1, blur0);
        }
    const float constants[4] = {DOFFocalPlane, DOFFactor, DOFFocalPlaneFactor, DOFScreenFactor};
    renderer->SetShaderConstantF(1, 20, constants, 1);
    if (!BindShader(DOF_PS, PostBits({FINAL_MIX})))
        return source;
    RenderTexture* mixed = Target(RT);
    Pass(mixed, source, blur1, Target(COLOR_DEPTH));
    return mixed;
}

void QuorlPostProcess::RunFinalPass(RenderTexture* source)
{
    BindShader(CC_VS, 0);
    // Each effect that is on adds its feature bit, and the Pass below binds the matching texture:
    // the volume on unit 1, "PP/ColorDepth2" on unit 2, null for an effect that is off.
    uint64_t features = 0;
    if (EnableColorCorrection)
        features |= PostBits({COLOR_CORRECTION});
    if (EnableAO)
        features |= PostBits({AMBIENT_OCCLUSION});
    BindShader(CC_PS, features);
    if (RenderTexture* cc = Target(CC))
        cc->RequestUse();
    Pass(Renderer::DefaultTarget(), source, EnableColorCorrection ? volumeRef_.Get() : nullptr,
         EnableAO ? Target(COLOR_DEPTH2) : nullptr);
}

// --- Script methods ------------------------------------------------------------------------

SValue QuorlPostProcess::SetRenderTarget_f(int, SValue*)
{
    return SValue();
}

SValue QuorlPostProcess::Render_f(int, SValue*)
{
    Composite();
    return SValue();
}

// Belongs before Render in a frame: the scene copy and bloom flag that Begin stores are used up by
// the next Composite.
SValue QuorlPostProcess::Resolve_f(int, SValue*)
{
    Begin();
    return SValue();
}

SValue QuorlPostProcess::TestPS3_f(int argc, SValue* argv)
{
    Renderer* renderer = Renderer::Instance();
    if (!renderer)
        return SValue();
    const float constants[4] = {0.25f, 0.25f, 0.0f, 0.0f};
    renderer->SetShaderConstantF(0, 9, constants, 1);
    renderer->SetShaderConstantF(1, 9, constants, 1);
    BindShader(HDR_VS, PostBits({TEST}));
    BindShader(HDR_PS, PostBits({TEST}));
    // The texture argument is optional; without one, or with an object of another class, unit 0 is
    // set to null. No target is set, so the pass goes to the one already bound.
    RenderTexture* texture = argc > 0 ? dynamic_cast<RenderTexture*>(argv[0].GetObject()) : nullptr;
    renderer->SetTexture(0, texture);
    SetupFullscreenPass();
    return SValue();
}

SValue QuorlPostProcess::CopyComparison_f(int, SValue*)
{
    Renderer* renderer = Renderer::Instance();
    RenderTexture* comparison = Target(COMPARISON);
    // The shaders are tested too, because without them RenderComparison could not show the copy.
    if (!renderer || !shaders_[COMPARISON_VS] || !shaders_[COMPARISON_PS] || !comparison)
        return SValue();
    comparison->RequestUse();
    renderer->ResolveTo(comparison);
    return SValue();
}

SValue QuorlPostProcess::RenderComparison_f(int, SValue*)
{
    Renderer* renderer = Renderer::Instance();
    if (!renderer || !shaders_[COMPARISON_VS] || !shaders_[COMPARISON_PS])
        return SValue();
    renderer->SetRenderTarget(nullptr, 1, 0);
    RenderTexture* comparison = Target(COMPARISON);
    if (!comparison)
        return SValue();
    renderer->SetDepthWrite(false);
    renderer->SetDepthFunc(8);
    renderer->SetBlendMode(0);
    RequestShaderLoad(HDR_VS);
    RequestShaderLoad(HDR_PS);
    renderer->ClearTextures(0, 0);
    if (!BindShader(COMPARISON_VS, 0) || !BindShader(COMPARISON_PS, 0))
        return SValue();
    const float constants[4] = {float(renderer->GetWidth()), float(renderer->GetHeight()), 0.0f, 0.0f};
    renderer->SetShaderConstantF(1, 9, constants, 1);
    Pass(Renderer::DefaultTarget(), comparison);
    return SValue();
}

// With one argument, or a second of 0, the value changes at once and a running transition is
// cancelled. Otherwise the value stays and AdvanceTransitions moves it: from 100, arguments 300
// and 0.1 give 120 after the first step. Without arguments nothing changes.
void QuorlPostProcess::SetOrMove(int argc, SValue* argv, float& value, float& target, float& rate)
{
    if (argc < 1)
        return;
    const float first = argv[0].ToFloat();
    const float second = argc > 1 ? argv[1].ToFloat() : 0.0f;
    if (second == 0.0f) {
        value = first;
        rate = 0.0f;
        return;
    }
    target = first;
    rate = second;
}

SValue QuorlPostProcess::SetDOFFocalPlane_f(int argc, SValue* argv)
{
    SetOrMove(argc, argv, DOFFocalPlane, focalTarget_, focalRate_);
    return SValue();
}

SValue QuorlPostProcess::SetDOFFactor_f(int argc, SValue* argv)
{
    SetOrMove(argc, argv, DOFFactor, factorTarget_, factorRate_);
    return SValue();
}
