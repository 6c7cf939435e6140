// The recording back end: draws nothing, counts every call and keeps the arguments tests look at.
// Tests set what the adapter reports (caps, sample counts, display modes) and which calls fail.
// The calls in order, the draws and the locks are those of the current frame: the first call
// after an EndScene starts them afresh, so that a program run on this device keeps one frame's
// records, not every frame's. A frame's records are readable once its scene has ended, with
// what came before its scene (passes into textures, the last frame's Present). The counts by
// name and by thread run on until ClearLog.
#pragma once
#include "platform/gpu/RenderDevice.h"

#include <array>
#include <map>
#include <string>
#include <thread>

namespace platform::gpu {

class RecordingDevice : public RenderDevice {
public:
    RecordingDevice();

    const char* Name() const override { return "recording"; }
    bool QueryAdapter(AdapterCaps& caps) override;
    bool SupportsSamples(uint32_t samples) override;
    std::vector<DisplayMode> GetDisplayModes() override;
    bool CreateDevice(Window* window, const PresentParameters& parameters) override;
    DeviceStatus TestCooperativeLevel() override;
    bool Reset(const PresentParameters& parameters) override;
    void ReleaseDevice() override;
    bool HasDevice() const override { return created_; }
    SurfaceHandle GetBackBuffer() override;
    SurfaceHandle CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t samples) override;
    void ReleaseSurface(SurfaceHandle surface) override;
    void SetRenderTarget(uint32_t index, SurfaceHandle surface) override;
    void SetDepthStencilSurface(SurfaceHandle surface) override;
    void SetViewport(const Viewport& viewport) override;
    bool BeginScene() override;
    bool EndScene() override;
    void Clear(uint32_t flags, uint32_t argb, float depth, uint32_t stencil) override;
    bool Present() override;
    DeclarationHandle CreateVertexDeclaration(const VertexElement* elements, uint32_t count) override;
    void ReleaseVertexDeclaration(DeclarationHandle declaration) override;
    BufferHandle CreateBuffer(BufferKind kind, uint32_t bytes, bool dynamic, const void* data) override;
    void* LockBuffer(BufferHandle buffer, uint32_t offset, uint32_t bytes, uint32_t flags) override;
    bool UnlockBuffer(BufferHandle buffer) override;
    void ReleaseBuffer(BufferHandle buffer) override;
    void SetStreamSource(uint32_t stream, BufferHandle buffer, uint32_t offset, uint32_t stride) override;
    void SetStreamSourceFreq(uint32_t stream, uint32_t setting) override;
    void SetIndices(BufferHandle buffer) override;
    void SetVertexDeclaration(DeclarationHandle declaration) override;
    void DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) override;
    void DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex, uint32_t vertexCount,
                              uint32_t startIndex, uint32_t primitiveCount) override;
    void SetRenderState(uint32_t state, uint32_t value) override;
    void SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value) override;
    void SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) override;
    void SetTexture(uint32_t unit, TextureHandle texture) override;
    void SetScissorRect(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    void SetTransform(uint32_t kind, const float* matrix16) override;
    void SetLight(uint32_t index, const Light& light) override;
    void LightEnable(uint32_t index, bool enable) override;
    void SetMaterial(const Material& material) override;
    uint32_t CreateShader(ShaderStage stage, const char* code, size_t length, std::string* error) override;
    void DeleteShader(uint32_t shader) override;
    void SetShader(ShaderStage stage, uint32_t shader) override;
    void SetShaderConstantF(ShaderStage stage, uint32_t first, const float* data, uint32_t count) override;
    void SetShaderConstantI(ShaderStage stage, uint32_t first, const int32_t* data, uint32_t count) override;
    void SetShaderConstantB(ShaderStage stage, uint32_t first, const int32_t* data, uint32_t count) override;
    TextureHandle CreateTexture(const TextureDescription& description) override;
    void ReleaseTexture(TextureHandle texture) override;
    bool UploadTexture(TextureHandle texture, uint32_t level, uint32_t face, const void* data, uint32_t rowPitch,
                       uint32_t slicePitch) override;
    SurfaceHandle GetTextureSurface(TextureHandle texture, uint32_t face) override;
    // A surface filled with the colour it was last cleared to (through target 0), or copied from.
    bool ReadSurface(SurfaceHandle surface, std::vector<uint8_t>& bgra, uint32_t& width, uint32_t& height) override;
    bool StretchRect(SurfaceHandle source, SurfaceHandle destination) override;
    // The back buffer filled with the last colour cleared (0 before any clear).
    bool ReadBackBuffer(std::vector<uint8_t>& bgra, uint32_t& width, uint32_t& height) override;

    // How often each call was made since ClearLog, by its name ("Clear", "Present", ...).
    int Count(const std::string& call) const;
    // The name of every call of the current frame (since ClearLog, or since the call that
    // followed the last EndScene), in order.
    const std::vector<std::string>& Calls() const { return calls_; }
    // Empties the calls and the counts.
    void ClearLog();
    // How many calls were made since ClearLog on a thread other than `thread`.
    int CallsOffThread(std::thread::id thread) const;

    // Set by tests before the query.
    AdapterCaps caps;
    std::vector<uint32_t> sampleLevels;
    std::vector<DisplayMode> displayModes;
    bool failQuery = false;
    int failCreates = 0;
    DeviceStatus status = DeviceStatus::Ok;

    // Kept from the calls.
    PresentParameters parameters;
    uint32_t lastClearFlags = 0;
    uint32_t lastClearColor = 0;
    Viewport lastViewport;
    SurfaceHandle targets[8] = {};
    SurfaceHandle depthSurface = 0;
    std::vector<std::vector<VertexElement>> declarations;
    uint32_t liveSurfaces = 0;
    uint32_t liveDeclarations = 0;

    struct Buffer {
        BufferKind kind = BufferKind::Vertex;
        bool dynamic = false;
        bool locked = false;
        std::vector<uint8_t> bytes;
    };
    struct Lock {
        BufferHandle buffer = 0;
        uint32_t offset = 0;
        uint32_t bytes = 0;
        uint32_t flags = 0;
    };
    struct Draw {
        PrimitiveType type = PrimitiveType::TriangleList;
        bool indexed = false;
        int32_t baseVertex = 0;
        uint32_t start = 0;
        uint32_t vertexCount = 0;
        uint32_t primitives = 0;
        uint32_t instances = 1;
    };
    // Live buffers by handle; released ones are gone.
    std::map<BufferHandle, Buffer> buffers;
    // The current frame's locks and draws.
    std::vector<Lock> locks;
    std::vector<Draw> draws;
    BufferHandle streams[2] = {};
    uint32_t streamOffsets[2] = {};
    uint32_t streamStrides[2] = {};
    uint32_t frequencies[2] = {1, 1};
    BufferHandle indices = 0;
    DeclarationHandle declaration = 0;
    std::array<uint32_t, RenderState::Count> renderStates{};
    uint32_t samplerStates[16][SamplerState::Count] = {};
    uint32_t stageStates[8][StageState::Count] = {};
    TextureHandle textures[16] = {};
    int32_t scissor[4] = {};
    std::map<uint32_t, std::array<float, 16>> transforms;
    std::map<uint32_t, Light> lights;
    uint32_t lightsOn = 0;
    Material material;
    uint32_t shaders[2] = {};
    // Shaders made by CreateShader: stage and text, by handle.
    struct CreatedShader {
        ShaderStage stage;
        std::string code;
    };
    std::map<uint32_t, CreatedShader> createdShaders;
    uint32_t nextShader = 0x5000;
    // Live textures by handle: the description and the bytes of each upload by (level, face), as
    // many bytes as the level's rows (and slices) take at the pitches given.
    struct Texture {
        TextureDescription description;
        std::map<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>> uploads;
        uint32_t rowPitch = 0;
    };
    std::map<TextureHandle, Texture> liveTextures;
    // Texture surfaces by handle: the texture and the face; gone with the texture.
    std::map<SurfaceHandle, std::pair<TextureHandle, uint32_t>> textureSurfaces;
    // Each colour surface's colour as clears and copies left it.
    std::map<SurfaceHandle, uint32_t> surfaceColors;
    // The last StretchRect's source and destination.
    SurfaceHandle lastStretch[2] = {};
    int failTextureCreates = 0;
    // Per stage: the constant block as the GL device lays it out.
    std::vector<uint8_t> constants[2];

private:
    void Record(const char* call);
    // A new frame's records: the calls, draws and locks of the one before are dropped.
    void StartFrameLog();
    // The frame's scene has ended: the next call starts the next frame's records.
    bool sceneEnded_ = false;

    bool created_ = false;
    SurfaceHandle nextSurface_ = 2;
    // Handles are never used twice, as the state caches above the device expect.
    BufferHandle nextBuffer_ = 1;
    TextureHandle nextTexture_ = 0x7000;
    std::vector<std::string> calls_;
    std::map<std::string, int> counts_;
    std::map<std::thread::id, int> threadCalls_;
};

} // namespace platform::gpu
