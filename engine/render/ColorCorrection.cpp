/*
 * Holds the bloom and layer settings of a colour correction preset and passes edits on to the post
 * process. Each declared value has a setter that stores it and calls Apply, which asks a running
 * post process to update. The instance class gives access to the preset behind it.
 */
#include "engine/render/ColorCorrection.h"

#include "engine/render/PostProcess.h"
#include "engine/runtime/object/SValue.h"
#include "engine/runtime/plugins/Plugins.h"

#include <string>

namespace Tessaly {

// The field is a template argument because the callback receives only a value and an index. Each
// field thus gets its own function without a hand-written setter.
template <float ColorCorrection::*Field>
void ColorCorrection::SetBloomCB(const SValue& value, int)
{
    this->*Field = value.ToFloat();
    Apply();
}

template <int Layer, bool ColorCorrectionLayer::*Field>
void ColorCorrection::SetLayerFlagCB(const SValue& value, int)
{
    Layers[Layer].*Field = value.ToBool();
    Apply();
}

template <int Layer, float ColorCorrectionLayer::*Field>
void ColorCorrection::SetLayerValueCB(const SValue& value, int)
{
    Layers[Layer].*Field = value.ToFloat();
    Apply();
}

// Layer is a template argument since it also selects the setters, which must be known at compile
// time; this is why RegisterMembers calls it four times instead of looping.
template <int Layer>
void ColorCorrection::DeclareLayer(const char* key)
{
    using L = ColorCorrectionLayer;
    // The suffix keeps member names distinct between layers, as in "Opacity_2" for Layers[2].
    const std::string n = "_" + std::to_string(Layer);
    ColorCorrectionLayer& layer = Layers[Layer];
    DeclareGroup(key, ("Layer" + n).c_str());
    Declare(key, ("Enabled" + n).c_str(), layer.enabled, &ColorCorrection::SetLayerFlagCB<Layer, &L::enabled>);
    Declare(key, ("Colorize" + n).c_str(), layer.colorize, &ColorCorrection::SetLayerFlagCB<Layer, &L::colorize>);
    Declare(key, ("Opacity" + n).c_str(), layer.opacity, &ColorCorrection::SetLayerValueCB<Layer, &L::opacity>);
    Declare(key, ("Contrast" + n).c_str(), layer.contrast, &ColorCorrection::SetLayerValueCB<Layer, &L::contrast>);
    Declare(key, ("Brightness" + n).c_str(), layer.brightness,
            &ColorCorrection::SetLayerValueCB<Layer, &L::brightness>);
    Declare(key, ("Gamma" + n).c_str(), layer.gamma, &ColorCorrection::SetLayerValueCB<Layer, &L::gamma>);
    Declare(key, ("Hue" + n).c_str(), layer.hue, &ColorCorrection::SetLayerValueCB<Layer, &L::hue>);
    Declare(key, ("Sat" + n).c_str(), layer.saturation, &ColorCorrection::SetLayerValueCB<Layer, &L::saturation>);
    Declare(key, ("Lum" + n).c_str(), layer.luminance, &ColorCorrection::SetLayerValueCB<Layer, &L::luminance>);
}

void ColorCorrection::RegisterMembers(const char* key)
{
    Resource::RegisterMembers(key);
    DeclareGroup(key, "Bloom");
    Declare(key, "BloomFullscreenFactor", BloomFullscreenFactor,
            &ColorCorrection::SetBloomCB<&ColorCorrection::BloomFullscreenFactor>);
    Declare(key, "BloomIntensity", BloomIntensity, &ColorCorrection::SetBloomCB<&ColorCorrection::BloomIntensity>);
    Declare(key, "BloomSize", BloomSize, &ColorCorrection::SetBloomCB<&ColorCorrection::BloomSize>);
    Declare(key, "BloomThreshold", BloomThreshold, &ColorCorrection::SetBloomCB<&ColorCorrection::BloomThreshold>);
    DeclareLayer<0>(key);
    DeclareLayer<1>(key);
    DeclareLayer<2>(key);
    DeclareLayer<3>(key);
}

void ColorCorrection::RegisterPlugins()
{
    RegisterPlugin<ColorCorrectionInstance>(this);
}

// Without a running post process nothing is sent; the new value just stays in its field.
void ColorCorrection::Apply()
{
    PostProcess* post = PostProcess::Instance();
    if (post && post->IsRunning())
        post->UpdateColorCorrection();
}

// Gives null when the master is not a ColorCorrection, so callers must check the result.
const ColorCorrection* ColorCorrectionInstance::GetPreset() const
{
    return dynamic_cast<const ColorCorrection*>(GetMaster());
}

} // namespace Tessaly
