// The device layer's state vocabulary, in Direct3D 9's own numbering so that the renderer's tables
// read as its states do: render states, sampler states, texture-stage states, transforms, primitive
// types, lock flags and stream frequencies. Values are plain 32-bit words; a float state (fog
// start and end, depth bias, slope-scale bias) carries the float's bits.
#pragma once
#include <cstdint>

namespace platform::gpu {

namespace RenderState {
enum : uint32_t {
    ZEnable = 7,
    FillMode = 8,
    ZWriteEnable = 14,
    AlphaTestEnable = 15,
    SrcBlend = 19,
    DestBlend = 20,
    CullMode = 22,
    ZFunc = 23,
    AlphaRef = 24,
    AlphaFunc = 25,
    AlphaBlendEnable = 27,
    FogEnable = 28,
    SpecularEnable = 29,
    FogColor = 34,
    FogTableMode = 35,
    FogStart = 36,
    FogEnd = 37,
    RangeFogEnable = 48,
    StencilEnable = 52,
    StencilFail = 53,
    StencilZFail = 54,
    StencilPass = 55,
    StencilFunc = 56,
    StencilRef = 57,
    StencilMask = 58,
    StencilWriteMask = 59,
    Lighting = 137,
    Ambient = 139,
    ColorVertex = 141,
    NormalizeNormals = 143,
    MultisampleAntialias = 161,
    ColorWriteEnable = 168,
    ScissorTestEnable = 174,
    SlopeScaleDepthBias = 175,
    TwoSidedStencilMode = 185,
    CcwStencilFail = 186,
    CcwStencilZFail = 187,
    CcwStencilPass = 188,
    CcwStencilFunc = 189,
    DepthBias = 195,
    Count = 256,
};
}

// Values of the render states above.
enum : uint32_t { FILL_POINT = 1, FILL_WIREFRAME = 2, FILL_SOLID = 3 };
enum : uint32_t { CULL_NONE = 1, CULL_CW = 2, CULL_CCW = 3 };
// Comparisons 1 never ... 8 always.
enum : uint32_t {
    CMP_NEVER = 1, CMP_LESS, CMP_EQUAL, CMP_LESSEQUAL, CMP_GREATER, CMP_NOTEQUAL, CMP_GREATEREQUAL, CMP_ALWAYS
};
enum : uint32_t {
    BLEND_ZERO = 1, BLEND_ONE, BLEND_SRCCOLOR, BLEND_INVSRCCOLOR, BLEND_SRCALPHA, BLEND_INVSRCALPHA,
    BLEND_DESTALPHA, BLEND_INVDESTALPHA, BLEND_DESTCOLOR, BLEND_INVDESTCOLOR
};
enum : uint32_t {
    STENCILOP_KEEP = 1, STENCILOP_ZERO, STENCILOP_REPLACE, STENCILOP_INCRSAT, STENCILOP_DECRSAT,
    STENCILOP_INVERT, STENCILOP_INCR, STENCILOP_DECR
};
enum : uint32_t { COLORWRITE_RED = 1, COLORWRITE_GREEN = 2, COLORWRITE_BLUE = 4, COLORWRITE_ALPHA = 8 };
enum : uint32_t { FOG_NONE = 0, FOG_EXP = 1, FOG_EXP2 = 2, FOG_LINEAR = 3 };

namespace SamplerState {
enum : uint32_t { AddressU = 1, AddressV = 2, AddressW = 3, MagFilter = 5, MinFilter = 6, MipFilter = 7,
                  MaxAnisotropy = 10, Count = 16 };
}
enum : uint32_t { ADDRESS_WRAP = 1, ADDRESS_MIRROR = 2, ADDRESS_CLAMP = 3 };
enum : uint32_t { FILTER_NONE = 0, FILTER_POINT = 1, FILTER_LINEAR = 2, FILTER_ANISOTROPIC = 3 };

namespace StageState {
enum : uint32_t { ColorOp = 1, ColorArg1 = 2, ColorArg2 = 3, AlphaOp = 4, AlphaArg1 = 5, AlphaArg2 = 6,
                  TransformFlags = 24, ColorArg0 = 26, AlphaArg0 = 27, Count = 48 };
}

enum : uint32_t { TRANSFORM_VIEW = 2, TRANSFORM_PROJECTION = 3, TRANSFORM_TEXTURE0 = 16, TRANSFORM_WORLD = 256 };

enum class PrimitiveType : uint32_t { PointList = 1, LineList, LineStrip, TriangleList, TriangleStrip };

// Lock flags of LockBuffer.
enum : uint32_t { LOCK_DISCARD = 0x2000, LOCK_NOOVERWRITE = 0x1000 };

// Stream frequencies: stream 0 as indexed data drawn `count` times, stream 1 once per instance.
enum : uint32_t { STREAM_INDEXED_DATA = 0x40000000u, STREAM_INSTANCE_DATA = 0x80000000u };

enum class ShaderStage : uint32_t { Vertex = 0, Pixel = 1 };

// Constant registers of a stage, as they sit in its uniform block.
inline constexpr uint32_t kFloatRegisters = 256;
inline constexpr uint32_t kIntegerRegisters = 16;
inline constexpr uint32_t kBoolRegisters = 16;
inline constexpr uint32_t kIntegerRegisterOffset = kFloatRegisters * 16;
inline constexpr uint32_t kBoolRegisterOffset = kIntegerRegisterOffset + kIntegerRegisters * 16;
inline constexpr uint32_t kConstantBlockBytes = kBoolRegisterOffset + kBoolRegisters * 16;

// The number of indices or vertices `count` primitives of a type take.
inline uint32_t ElementsOfPrimitives(PrimitiveType type, uint32_t count)
{
    switch (type) {
    case PrimitiveType::PointList: return count;
    case PrimitiveType::LineList: return count * 2;
    case PrimitiveType::LineStrip: return count == 0 ? 0 : count + 1;
    case PrimitiveType::TriangleList: return count * 3;
    case PrimitiveType::TriangleStrip: return count == 0 ? 0 : count + 2;
    }
    return 0;
}

struct ColorValue {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};
struct Vector3f {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

// A fixed-function light (types 1 point, 2 spot, 3 directional).
struct Light {
    uint32_t type = 3;
    ColorValue diffuse, specular, ambient;
    Vector3f position, direction;
    float range = 0.0f, falloff = 0.0f, attenuation0 = 0.0f, attenuation1 = 0.0f, attenuation2 = 0.0f;
    float theta = 0.0f, phi = 0.0f;
};

struct Material {
    ColorValue diffuse, ambient, specular, emissive;
    float power = 0.0f;
};

using BufferHandle = uint32_t;
using TextureHandle = uint32_t;

enum class BufferKind : uint8_t { Vertex, Index16, Index32 };

} // namespace platform::gpu
