// Stand-in for the renderer's side of the settings until the renderer offers it: the requests to
// apply the video settings, the selected maximum shader model and the shader manager's quality level
// are recorded here, where the renderer's issue will hand them to the renderer instead.
#pragma once
#include <cstdint>

namespace Tessaly {

struct VideoSettingsRecord {
    int applyVideoSettingsCalls = 0;
    // -1 until set.
    int32_t maxShaderModel = -1;
    int32_t shaderQuality = -1;
};

// What has been asked so far in this process.
VideoSettingsRecord& RecordedVideoSettings();
// The renderer is asked to apply the resolution, full-screen flag and anti-aliasing level.
void ApplyVideoSettings();
// The renderer's MaxShaderModel attribute.
void SetRendererMaxShaderModel(int32_t model);
// The shader manager's Quality value, stored without running that attribute's change callback.
void SetShaderQuality(int32_t quality);

} // namespace Tessaly
