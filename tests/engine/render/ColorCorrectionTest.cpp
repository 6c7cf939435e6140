// Colour-correction presets: every one of the 40 attributes stores its value and asks the running
// post-process for a refresh; without a running post-process the value is only stored. An
// instance reads its preset through its master.
#include "engine/render/ColorCorrection.h"
#include "engine/render/PostProcess.h"
#include "engine/runtime/object/SValue.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tessaly;

namespace {

// Drives one colour-correction preset by attribute name and compares the raw fields with what was
// written. The fixture registers a post-process that counts refreshes and a preset prototype,
// builds the type table, then creates the preset from the prototype. Writes go through
// Scriptable::SetAttributeValue, and their effect is read from the field's address and from the
// counter. Only the first test calls Start on the post-process.
class CountingPostProcess : public PostProcess {
    TESSALY_CLASS_AS(CountingPostProcess, "PostProcess")

public:
    void UpdateColorCorrection() override { ++refreshes; }
    int refreshes = 0;
};

class ColorCorrectionTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = new Plugins();
        post = RegisterPlugin<CountingPostProcess>(root);
        auto* prototype = RegisterPlugin<ColorCorrection>(root);
        BuildTypeCompatibilityTable();
        preset = static_cast<ColorCorrection*>(prototype->Create());
    }
    void TearDown() override
    {
        // The preset goes first, while the tree that holds its prototype is still there. Tests
        // must not delete it themselves.
        preset->Delete();
        root->Delete();
    }

    Plugins* root = nullptr;
    CountingPostProcess* post = nullptr;
    ColorCorrection* preset = nullptr;
};

// Each attribute's name and the field it writes.
struct Field {
    std::string name;
    // Untyped because it points at either a bool or a float; flag decides which cast is valid. It
    // points into the preset, so the list must not outlive it.
    const void* address;
    bool flag;
};

std::vector<Field> Fields(const ColorCorrection& c)
{
    std::vector<Field> fields = {{"BloomFullscreenFactor", &c.BloomFullscreenFactor, false},
                                 {"BloomIntensity", &c.BloomIntensity, false},
                                 {"BloomSize", &c.BloomSize, false},
                                 {"BloomThreshold", &c.BloomThreshold, false}};
    for (int i = 0; i < ColorCorrection::kLayers; ++i) {
        const ColorCorrectionLayer& l = c.Layers[i];
        // The suffix is the layer index: for i = 2, "Opacity_2" pairs with Layers[2].opacity.
        const std::string n = "_" + std::to_string(i);
        fields.insert(fields.end(), {{"Enabled" + n, &l.enabled, true},
                                     {"Colorize" + n, &l.colorize, true},
                                     {"Opacity" + n, &l.opacity, false},
                                     {"Contrast" + n, &l.contrast, false},
                                     {"Brightness" + n, &l.brightness, false},
                                     {"Gamma" + n, &l.gamma, false},
                                     {"Hue" + n, &l.hue, false},
                                     {"Sat" + n, &l.saturation, false},
                                     {"Lum" + n, &l.luminance, false}});
    }
    return fields;
}

} // namespace

TEST_F(ColorCorrectionTree, EverySetterStoresItsValueAndRefreshesTheRunningPostProcess)
{
    post->Start();
    ASSERT_TRUE(post->IsRunning());
    const std::vector<Field> fields = Fields(*preset);
    // Four bloom values plus nine attributes for each of four layers: 4 + 4 * 9 = 40.
    ASSERT_EQ(fields.size(), 40u);
    float value = 0.5f;
    for (const Field& f : fields) {
        const int before = post->refreshes;
        // Stepped before each write, flags included, so the first attribute gets 0.75 and the last
        // 10.5. No two floats share a value, and quarter steps are exact in binary.
        value += 0.25f;
        Scriptable::SetAttributeValue(f.flag ? SValue(true) : SValue(value), preset, f.name.c_str(), 0);
        if (f.flag)
            EXPECT_TRUE(*static_cast<const bool*>(f.address)) << f.name;
        else
            EXPECT_FLOAT_EQ(*static_cast<const float*>(f.address), value) << f.name;
        // Exactly one refresh per write; a setter that asked twice would fail too.
        EXPECT_EQ(post->refreshes, before + 1) << f.name;
    }
}

TEST_F(ColorCorrectionTree, WithoutARunningPostProcessAValueIsOnlyStored)
{
    EXPECT_FALSE(post->IsRunning());
    Scriptable::SetAttributeValue(SValue(0.7f), preset, "Opacity_2", 0);
    EXPECT_FLOAT_EQ(preset->Layers[2].opacity, 0.7f);
    // SetUp makes a new post-process for each test, so the count starts at zero here.
    EXPECT_EQ(post->refreshes, 0);
}

TEST_F(ColorCorrectionTree, DefaultsMatchAnUntouchedPresetAndAnInstanceReadsItsMaster)
{
    EXPECT_FLOAT_EQ(preset->BloomThreshold, 0.95f);
    EXPECT_FLOAT_EQ(preset->Layers[3].contrast, 1.0f);
    EXPECT_FALSE(preset->Layers[0].enabled);
    auto* instance = dynamic_cast<ColorCorrectionInstance*>(preset->CreateInstance());
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->GetPreset(), preset);
    // The instance refers to the preset, so it is deleted before TearDown deletes that.
    instance->Delete();
}
