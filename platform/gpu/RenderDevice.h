// The graphics device the renderer draws through: a small Direct3D 9-shaped interface with the
// calls the renderer's back end makes (adapter query, device creation, cooperative-level test,
// reset, surfaces, begin/end of the scene, clears, present, vertex declarations, textures) plus a
// read-back of the back buffer. Two back ends: a recording one for tests and OpenGL 4.5 over Mesa.
//
// Conventions: main thread only. Colours are A8R8G8B8 words. Surfaces and declarations are small
// integer handles, 0 meaning none. A call on a device that was not created does nothing and
// answers false, 0 or an empty result.
#pragma once
#include "platform/gpu/DeviceStates.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class Window;

namespace gpu {

// What the adapter offers, as the renderer's capability record needs it.
struct AdapterCaps {
    uint16_t textureUnits = 0;
    uint32_t maxTextureSize = 0;
    uint32_t maxVolumeSize = 0;
    uint32_t maxCubeSize = 0;
    uint8_t maxAnisotropy = 0;
    // DXT1 and DXT5 textures.
    bool dxtCompression = false;
    bool depthTextures = false;
    uint8_t renderTargets = 1;
    bool floatTargets = false;
    bool floatBlending = false;
    // Texel centres sit half a texel off pixel centres (Direct3D 9 style).
    bool halfTexelOffset = false;
    // Lower of the vertex and pixel shader major versions.
    uint8_t shaderModel = 0;
};

struct PresentParameters {
    uint32_t width = 0;
    uint32_t height = 0;
    // Multisample count; 0 or 1 means none.
    uint32_t samples = 0;
    bool fullscreen = false;
    bool vsync = true;
};

enum class DeviceStatus {
    Ok,
    // The device is gone for now; try again later.
    Lost,
    // The device can be reset now.
    NotReset,
};

struct DisplayMode {
    uint16_t width = 0;
    uint16_t height = 0;
};

enum ClearFlags : uint32_t { CLEAR_TARGET = 0x1, CLEAR_DEPTH = 0x2, CLEAR_STENCIL = 0x4 };

struct Viewport {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    float minZ = 0.0f;
    float maxZ = 1.0f;
};

using SurfaceHandle = uint32_t;
using DeclarationHandle = uint32_t;

enum class ElementType : uint8_t { Float1, Float2, Float3, Float4, Color };
enum class ElementUsage : uint8_t { Position, Normal, Tangent, Color, TexCoord, BlendIndices, BlendWeight };

// One element of a vertex declaration.
struct VertexElement {
    uint8_t stream = 0;
    uint16_t offset = 0;
    ElementType type = ElementType::Float1;
    ElementUsage usage = ElementUsage::Position;
    uint8_t usageIndex = 0;
};

enum class TextureKind : uint8_t { Plain, Volume, Cube };
// Device formats of textures, in Direct3D 9's terms.
enum class TextureFormat : uint8_t {
    A8R8G8B8, // bytes B, G, R, A
    DXT1,
    DXT5,
    D24S8,
    D16,
    R16F,
    R32F,
    G16R16F,
    G32R32F,
    A16B16G16R16F,
    A32B32G32R32F,
};
// Plain: written by uploads; Dynamic: rewritten often; RenderTarget and DepthStencil: drawn into.
enum class TextureUsage : uint8_t { Plain, Dynamic, RenderTarget, DepthStencil };

struct TextureDescription {
    TextureKind kind = TextureKind::Plain;
    TextureFormat format = TextureFormat::A8R8G8B8;
    TextureUsage usage = TextureUsage::Plain;
    uint32_t width = 0;
    uint32_t height = 0;
    // Slices of a volume; 1 otherwise.
    uint32_t depth = 1;
    uint32_t levels = 1;
};

class RenderDevice {
public:
    RenderDevice() = default;
    virtual ~RenderDevice() = default;
    RenderDevice(const RenderDevice&) = delete;
    RenderDevice& operator=(const RenderDevice&) = delete;

    // "recording" or "gl".
    virtual const char* Name() const = 0;

    // Fills the capabilities; false when no adapter can be used (caps untouched).
    virtual bool QueryAdapter(AdapterCaps& caps) = 0;
    // True when colour and depth-stencil targets can have `samples` samples.
    virtual bool SupportsSamples(uint32_t samples) = 0;
    // The display's modes, ordered as the system lists them; empty without a display.
    virtual std::vector<DisplayMode> GetDisplayModes() = 0;

    // Creates the device for `window` (null: no window, the back buffer is only read back).
    virtual bool CreateDevice(Window* window, const PresentParameters& parameters) = 0;
    virtual DeviceStatus TestCooperativeLevel() = 0;
    // Re-creates the back buffer with new parameters; surfaces and declarations made before stay
    // valid except the back buffer's. False leaves the device to be reset again.
    virtual bool Reset(const PresentParameters& parameters) = 0;
    // Releases everything; the device can be created again.
    virtual void ReleaseDevice() = 0;
    virtual bool HasDevice() const = 0;

    // The back buffer's colour surface.
    virtual SurfaceHandle GetBackBuffer() = 0;
    // A depth-stencil (D24S8) surface; 0 when none can be made.
    virtual SurfaceHandle CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t samples) = 0;
    virtual void ReleaseSurface(SurfaceHandle surface) = 0;
    virtual void SetRenderTarget(uint32_t index, SurfaceHandle surface) = 0;
    virtual void SetDepthStencilSurface(SurfaceHandle surface) = 0;
    virtual void SetViewport(const Viewport& viewport) = 0;

    virtual bool BeginScene() = 0;
    virtual bool EndScene() = 0;
    // Clears the bound targets inside the viewport (ClearFlags).
    virtual void Clear(uint32_t flags, uint32_t argb, float depth, uint32_t stencil) = 0;
    // Shows the back buffer; false when the device was lost.
    virtual bool Present() = 0;

    virtual DeclarationHandle CreateVertexDeclaration(const VertexElement* elements, uint32_t count) = 0;
    virtual void ReleaseVertexDeclaration(DeclarationHandle declaration) = 0;

    // Buffers. A static buffer's storage is made once from `data` (zero-filled without) and is
    // never locked; a dynamic one is written through LockBuffer. 0 when none can be made.
    virtual BufferHandle CreateBuffer(BufferKind kind, uint32_t bytes, bool dynamic, const void* data) = 0;
    // Maps bytes [offset, offset + bytes) of a dynamic buffer for writing (LOCK_DISCARD: the old
    // contents go; LOCK_NOOVERWRITE: the range is not in use); null on a static buffer, a bad range
    // or a buffer already locked.
    virtual void* LockBuffer(BufferHandle buffer, uint32_t offset, uint32_t bytes, uint32_t flags) = 0;
    virtual bool UnlockBuffer(BufferHandle buffer) = 0;
    virtual void ReleaseBuffer(BufferHandle buffer) = 0;

    // Streams 0 and 1 (others are ignored), the index buffer, the declaration and the frequencies.
    virtual void SetStreamSource(uint32_t stream, BufferHandle buffer, uint32_t offset, uint32_t stride) = 0;
    // STREAM_INDEXED_DATA | count on stream 0 with STREAM_INSTANCE_DATA | 1 on stream 1 draws
    // `count` instances; 1 on both draws none instanced.
    virtual void SetStreamSourceFreq(uint32_t stream, uint32_t setting) = 0;
    virtual void SetIndices(BufferHandle buffer) = 0;
    virtual void SetVertexDeclaration(DeclarationHandle declaration) = 0;
    virtual void DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) = 0;
    virtual void DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex, uint32_t vertexCount,
                                      uint32_t startIndex, uint32_t primitiveCount) = 0;

    // States (DeviceStates.h numbering). The scissor rectangle counts from the top left.
    virtual void SetRenderState(uint32_t state, uint32_t value) = 0;
    virtual void SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value) = 0;
    virtual void SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) = 0;
    virtual void SetTexture(uint32_t unit, TextureHandle texture) = 0;
    virtual void SetScissorRect(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;
    // A row-major matrix (row vectors, as Direct3D multiplies).
    virtual void SetTransform(uint32_t kind, const float* matrix16) = 0;
    virtual void SetLight(uint32_t index, const Light& light) = 0;
    virtual void LightEnable(uint32_t index, bool enable) = 0;
    virtual void SetMaterial(const Material& material) = 0;
    // A device shader of a stage from the shader compiler's GLSL text (ShaderCompiler.h); 0 when it
    // cannot be made, with the device's message in `error` when given.
    virtual uint32_t CreateShader(ShaderStage stage, const char* code, size_t length, std::string* error) = 0;
    // Frees a shader from CreateShader; a bound one is unbound first.
    virtual void DeleteShader(uint32_t shader) = 0;
    // Binds a stage's shader; 0 takes the device's fixed-function stand-in for that stage.
    virtual void SetShader(ShaderStage stage, uint32_t shader) = 0;

    // Constant registers of a stage: `count` registers of four floats, ints or bools (one word
    // each for bools) from `first`. Out-of-range registers are dropped.
    virtual void SetShaderConstantF(ShaderStage stage, uint32_t first, const float* data, uint32_t count) = 0;
    virtual void SetShaderConstantI(ShaderStage stage, uint32_t first, const int32_t* data, uint32_t count) = 0;
    virtual void SetShaderConstantB(ShaderStage stage, uint32_t first, const int32_t* data, uint32_t count) = 0;

    // Textures. Level L measures max(1, side >> L). 0 when the texture cannot be made (a zero
    // side, more levels than the size allows, a format the device cannot hold).
    virtual TextureHandle CreateTexture(const TextureDescription& description) = 0;
    // Releases a texture; it is unbound from every unit first.
    virtual void ReleaseTexture(TextureHandle texture) = 0;
    // Writes one level: of a 2D texture (face 0), one face of a cube (0-5: +X, -X, +Y, -Y, +Z, -Z)
    // or every slice of a volume level. Rows lie `rowPitch` bytes apart (rows of 4 x 4 blocks for
    // DXT1 and DXT5), slices `slicePitch` apart; row 0 is texture coordinate v = 0. False for an
    // unknown texture, level or face.
    virtual bool UploadTexture(TextureHandle texture, uint32_t level, uint32_t face, const void* data,
                               uint32_t rowPitch, uint32_t slicePitch) = 0;

    // Level 0 of a render-target or depth-stencil texture (of a cube: face 0-5) as a surface that
    // SetRenderTarget or SetDepthStencilSurface take; the same handle for the same face each time.
    // 0 for another usage, kind or face. The surface goes with its texture (ReleaseSurface keeps it).
    virtual SurfaceHandle GetTextureSurface(TextureHandle texture, uint32_t face) = 0;
    // A colour surface's pixels (the back buffer resolved first), B, G, R, A bytes, rows from the
    // top (row 0 of a render texture is its top); false for any other surface.
    virtual bool ReadSurface(SurfaceHandle surface, std::vector<uint8_t>& bgra, uint32_t& width, uint32_t& height) = 0;
    // Copies the whole of one colour surface onto the whole of another with linear filtering; a
    // multisampled back buffer is resolved first. False when either is not a colour surface.
    virtual bool StretchRect(SurfaceHandle source, SurfaceHandle destination) = 0;

    // The back buffer's pixels, B, G, R, A bytes, rows from the top; false without a device.
    virtual bool ReadBackBuffer(std::vector<uint8_t>& bgra, uint32_t& width, uint32_t& height) = 0;

    // Test hooks standing for what Direct3D 9 reports on its own: the device answers "lost" until
    // a successful reset, and the next `count` resets fail.
    void SimulateDeviceLost() { simulatedLost_ = true; }
    void FailNextResets(int count) { failedResets_ = count; }

protected:
    // For back ends: applies the hooks to a reset. False when this reset must fail.
    bool PassResetHooks()
    {
        if (failedResets_ > 0) {
            --failedResets_;
            return false;
        }
        simulatedLost_ = false;
        return true;
    }
    bool simulatedLost_ = false;
    int failedResets_ = 0;
};

using RenderDeviceFactory = std::unique_ptr<RenderDevice> (*)();

// A new device of the kind TESSALY_RENDER_DEVICE names ("recording"; anything else, or unset, "gl"),
// or of the factory a test set.
std::unique_ptr<RenderDevice> CreateRenderDevice();
// Replaces the choice by the environment; null restores it.
void SetRenderDeviceFactory(RenderDeviceFactory factory);

} // namespace gpu
} // namespace platform
