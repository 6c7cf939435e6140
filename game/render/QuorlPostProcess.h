// The game's post-process ("PostProcess", "Post Process Quorl Interface"): it replaces the engine's
// post-process and turns the frame into the final image in two steps, Begin (script "Resolve":
// the scene copied aside, the "Bloom" layer's target set and cleared to black: "PP/Bloom" itself
// when it can share the scene's depth buffer, else target 0, copied later) and Composite (script
// "Render": bloom, depth of field, then colour correction while writing the back buffer). Every
// pass draws the base's full-screen quad. The colour correction reads a 32 x 32 x 32 look-up
// volume ("PP/CC_Tex") built from the current level's colour-correction layers.
//
// Main thread, except UpdateColorCorrection, which any thread may call: it fills a second image
// and swaps it in under the colour-correction lock. An effect that cannot run (a missing target,
// too low a shader model) is switched off with one Warning naming the reason, and stays off until
// a script or the options turn it on again.
#pragma once
#include "engine/render/PostProcess.h"
#include "engine/resource/ResourceRef.h"
#include "game/render/ColorCorrectionVolume.h"

#include <atomic>
#include <mutex>

namespace Tessaly {
class BaseTexture;
class DynamicTexture;
class RenderTexture;
class Renderer;
class Shader;
class TextureImage;
}

class QuorlPostProcess : public Tessaly::PostProcess {
    TESSALY_CLASS_AS(QuorlPostProcess, "PostProcess")

public:
    // Feature bits of the post-process shaders (the define-name table kPostProcessNames).
    enum Feature : uint32_t {
        THRESHOLD = 0,
        BLUR = 1,
        FINAL_MIX = 2,
        COPY = 3,
        COLOR_CORRECTION = 4,
        AMBIENT_OCCLUSION = 5,
        TEST = 6,
    };
    // The ten shader resources, in the order of kShaderNames.
    enum ShaderSlot : int {
        HDR_VS, HDR_PS, CC_VS, CC_PS, COMPARISON_VS, COMPARISON_PS, AO_VS, AO_PS, DOF_VS, DOF_PS, SHADER_COUNT
    };
    // The render targets looked up by name, in the order of kTargetNames.
    enum TargetSlot : int {
        BLUR0, BLUR1, RT, BLOOM, CC, DEPTH, COLOR_DEPTH, COLOR_DEPTH2, COLOR_DEPTH3, COMPARISON, TARGET_COUNT
    };
    static const char* const kShaderNames[SHADER_COUNT];
    static const char* const kTargetNames[TARGET_COUNT];
    static constexpr const char* kVolumeName = "PP/CC_Tex";

    QuorlPostProcess();
    ~QuorlPostProcess() override;

    // The post-process of the process when it is the game's, else null.
    static QuorlPostProcess* Instance();

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "Post Process Quorl Interface"; }
    void onAllPluginsInit() override;
    void Stop() override;

    // Sets EnableColorCorrection from a script value and rebuilds the volume.
    void SetEnableColorCorrection(const Tessaly::SValue& value);
    // Copies the current level's colour-correction settings into the layers and the bloom values
    // (all four layers disabled when there is none), then rebuilds the volume. Nothing until the
    // post-process is initialised. Any thread.
    void UpdateColorCorrection() override;
    // Rebuilds the volume from the layer records as they stand and hands it to "PP/CC_Tex". Any
    // thread.
    void RebuildColorVolume();
    // The frame's two steps, the bloom layer's switch and the depth pre-pass's targets
    // ("PP/ColorDepth", "PP/Depth"), as the game renderer's frame asks for them.
    void Begin() override;
    void Composite() override;
    bool IsBloomEnabled() const override { return EnableBloom; }
    // Depth of field and ambient occlusion read the pre-pass's targets.
    bool ReadsDepthPrePass() const override { return EnableDOF || EnableAO; }
    Tessaly::RenderTexture* GetColorDepthTarget() override { return Target(COLOR_DEPTH); }
    Tessaly::RenderTexture* GetDepthTarget() override { return Target(DEPTH); }

    // Script methods.
    Tessaly::SValue SetRenderTarget_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue Render_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue Resolve_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue TestPS3_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue CopyComparison_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue RenderComparison_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue SetDOFFocalPlane_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue SetDOFFactor_f(int argc, Tessaly::SValue* argv);
    void SetEnableColorCorrectionCB(const Tessaly::SValue& value, int index);

    // The volume image as last handed over; read it under the colour-correction lock.
    const Tessaly::TextureImage* GetColorVolume() const { return volume_; }
    Tessaly::DynamicTexture* GetColorTexture() const { return volumeTexture_; }
    Tessaly::Shader* GetShader(ShaderSlot slot) const { return shaders_[slot]; }
    // The target of that slot when its name resolves, else null.
    Tessaly::RenderTexture* Target(TargetSlot slot);
    bool IsReady() const { return ready_.load(); }
    float GetFocalRate() const { return focalRate_; }
    float GetFactorRate() const { return factorRate_; }

    bool EnableBloom = false;
    bool EnableColorCorrection = false;
    bool EnableAO = false;
    bool EnableDOF = false;
    float BloomThreshold = 0.4f;
    // Stored; no pass reads it.
    float BloomPersistence = 0.4f;
    // Clamped to 4..8 by every composite.
    int32_t BloomPasses = 6;
    float BloomFactor = 1.0f;
    float BloomIntensity = 1.0f;
    // The total blur offset, spread over the passes.
    float BloomSize = 1.0f;
    float DOFFocalPlane = 16.0f;
    // Depth of field runs only while it is above 0.
    float DOFFactor = 0.0f;
    float DOFFocalPlaneFactor = 1.0f;
    float DOFScreenFactor = 1.0f;
    // The colour layers the volume is built from; written under the colour-correction lock.
    ColorLayer Layers[kColorLayers];

private:
    // The bloom values a frame uses, read together under the colour-correction lock.
    struct BloomValues {
        float threshold, intensity, factor, size;
    };
    BloomValues ReadBloomValues();
    // Fills the spare image from `layers`, swaps it in and hands it to "PP/CC_Tex" (rebuild lock held).
    void FillAndHandOver(const ColorLayer* layers);
    void CreateShaders();
    void ReleaseShaders();
    void CreateColorTexture();
    // The first missing one of "PP/RT", "PP/CC", "PP/CC_Tex" and "PP/ColorDepth", or null.
    const char* MissingEssentialTarget();
    // Switches the effects off after a failure and logs one Warning with the reason, when any was on.
    void SwitchOff(bool bloom, bool colorCorrection, bool ao, bool dof, const char* reason, const char* name);
    uint8_t DeviceShaderModel() const;
    bool BindShader(ShaderSlot slot, uint64_t features);
    void RequestShaderLoad(ShaderSlot slot);
    // One full-screen pass into `target` with `unit0` .. `unit2` (null: unbound).
    void Pass(Tessaly::RenderTexture* target, Tessaly::BaseTexture* unit0, Tessaly::BaseTexture* unit1 = nullptr,
              Tessaly::BaseTexture* unit2 = nullptr);
    // Sets "PP/Bloom" as target 0 for the bloom layer when it can share the scene's depth buffer;
    // false leaves the targets as they are.
    bool TargetBloomLayer(Tessaly::Renderer& renderer);
    // Composite's steps 7 to 9; the bloom layer is copied to "PP/Bloom" unless it was drawn there.
    Tessaly::RenderTexture* RunBloom(Tessaly::RenderTexture* source, bool layerInPlace);
    Tessaly::RenderTexture* RunDepthOfField(Tessaly::RenderTexture* source);
    void RunFinalPass(Tessaly::RenderTexture* source);
    void AdvanceTransitions();
    // SetDOFFocalPlane and SetDOFFactor: the value set at once or a transition started.
    static void SetOrMove(int argc, Tessaly::SValue* argv, float& value, float& target, float& rate);

    Tessaly::Shader* shaders_[SHADER_COUNT] = {};
    Tessaly::ResourceRef<Tessaly::RenderTexture> targets_[TARGET_COUNT];
    Tessaly::ResourceRef<Tessaly::DynamicTexture> volumeRef_;
    // The volume handed to "PP/CC_Tex" and the second image the next rebuild fills.
    Tessaly::TextureImage* volume_ = nullptr;
    Tessaly::TextureImage* spareVolume_ = nullptr;
    Tessaly::DynamicTexture* volumeTexture_ = nullptr;
    // One rebuild at a time fills the spare image.
    std::mutex rebuild_;
    std::atomic<bool> ready_{false};
    bool composited_ = false;
    // The target Begin copied the scene into this frame (null: Begin did not copy).
    Tessaly::RenderTexture* sceneCopy_ = nullptr;
    // Begin set "PP/Bloom" as the bloom layer's target this frame.
    bool bloomLayerInPlace_ = false;
    float focalTarget_ = 0.0f;
    float focalRate_ = 0.0f;
    float factorTarget_ = 0.0f;
    float factorRate_ = 0.0f;
};
