// The capability record: what the graphics adapter supports, filled by the back end's adapter
// query and read by textures, shaders and materials. Owned by the renderer.
#pragma once
#include <cstdint>

namespace Tessaly {

struct RendererCaps {
    uint16_t TextureUnits = 0;
    uint32_t MaxTextureSize = 256;
    uint32_t MaxVolumeSize = 0;
    uint32_t MaxCubeSize = 0;
    uint8_t MaxAnisotropy = 0;
    uint8_t DxtCompression = 0;
    uint8_t DepthTextures = 0;
    uint8_t HardwareDepthTextures = 0;
    uint8_t FlagB = 0;
    uint8_t FlagC = 0;
    uint8_t FlagD = 0;
    // 1: the frame constants carry half-texel offsets.
    uint8_t HalfTexelOffset = 0;
    // Highest multisample level 2-16 the adapter supports, else 0.
    uint8_t MaxMultisample = 1;
    uint8_t RenderTargets = 1;
    uint8_t FloatTargets = 0;
    uint8_t FloatBlending = 0;
    // The lower bound of the shader model selection.
    uint8_t MinShaderModel = 0;
    // The selected model: "MaxShaderModel" kept between MinShaderModel and ShaderModel.
    uint8_t ShaderModelLimit = 255;
    // The adapter's model: the lower of the vertex and pixel shader major versions.
    uint8_t ShaderModel = 0;
    uint8_t FlagF = 0;
    uint8_t SoftwareVertexProcessing = 0;
    uint8_t IntegerConstants = 0;
    uint8_t FlagG = 0;
    uint8_t FlagH = 0;
    uint8_t FixedConstantRegisters = 0;
    uint32_t ValueI = 0;
    uint8_t ShaderModel3 = 0;
    uint8_t FlagJ = 0;

    // The model everything uses: the lower of the adapter's and the selection; 0 means no shaders.
    uint8_t EffectiveShaderModel() const { return ShaderModel < ShaderModelLimit ? ShaderModel : ShaderModelLimit; }
};

} // namespace Tessaly
