/*
 * Keeps one process-wide record, created on first use, where each setter overwrites the last value
 * and each apply request adds one.
 */
#include "game/settings/VideoSettingsStandIn.h"

namespace Tessaly {

VideoSettingsRecord& RecordedVideoSettings()
{
    static VideoSettingsRecord record;
    return record;
}

void ApplyVideoSettings()
{
    ++RecordedVideoSettings().applyVideoSettingsCalls;
}

void SetRendererMaxShaderModel(int32_t model)
{
    RecordedVideoSettings().maxShaderModel = model;
}

void SetShaderQuality(int32_t quality)
{
    RecordedVideoSettings().shaderQuality = quality;
}

} // namespace Tessaly
