// A colour-correction preset ("ColorCorrection"): four bloom values and four colour layers that a
// map chooses through its "ColorCorrectionPreset" slot, which holds a ColorCorrectionInstance
// ("ColorCorrectionInstance") whose master is the preset. The game's post-process copies the
// current map's preset into its bloom settings and colour look-up. Every attribute setter stores
// its value and calls Apply, so a change shows in the next frame.
#pragma once
#include "engine/resource/Resource.h"
#include "engine/resource/ResourceInstance.h"

#include <cstdint>

namespace Tessaly {

// One colour layer, handed to the post-process whole.
struct ColorCorrectionLayer {
    bool enabled = false;
    bool colorize = false;
    float opacity = 0.0f;
    float contrast = 1.0f;
    float brightness = 0.0f;
    float gamma = 1.0f;
    // Degrees.
    float hue = 0.0f;
    float saturation = 0.0f;
    float luminance = 0.0f;
};

class ColorCorrection : public Resource {
    TESSALY_CLASS(ColorCorrection)

public:
    static constexpr int kLayers = 4;

    void RegisterMembers(const char* key) override;
    // Registers ColorCorrectionInstance below the preset class.
    void RegisterPlugins() override;
    const char* GetTypeName() const override { return "ColorCorrection"; }
    const char* GetInstanceTypeKey() const override { return "ColorCorrectionInstance"; }
    // Asks the running post-process to refresh its colour correction (from the current map's
    // preset, which need not be this one); nothing when no post-process runs.
    virtual void Apply();

    float BloomFullscreenFactor = 0.25f;
    float BloomIntensity = 1.0f;
    float BloomSize = 1.5f;
    float BloomThreshold = 0.95f;
    ColorCorrectionLayer Layers[kLayers];

private:
    template <float ColorCorrection::*Field>
    void SetBloomCB(const SValue& value, int index);
    template <int Layer, bool ColorCorrectionLayer::*Field>
    void SetLayerFlagCB(const SValue& value, int index);
    template <int Layer, float ColorCorrectionLayer::*Field>
    void SetLayerValueCB(const SValue& value, int index);
    template <int Layer>
    void DeclareLayer(const char* key);
};

class ColorCorrectionInstance : public ResourceInstance {
    TESSALY_CLASS(ColorCorrectionInstance)

public:
    const char* GetTypeName() const override { return "ColorCorrectionInstance"; }
    // The preset it stands for, or null.
    const ColorCorrection* GetPreset() const;
};

} // namespace Tessaly
