// The OpenGL 4.5 core back end (Mesa, through libepoxy). With a window that has a GL context the
// device draws into SDL's context and presents into the window; otherwise it runs on an EGL
// surfaceless context (no display needed, llvmpipe). The back buffer is a framebuffer object of
// our own (RGBA8 colour, D24S8 depth, the chosen samples); present resolves it into the window
// and swaps, or, without a window, paces to 60 Hz when VSync is on. Clip space is Direct3D's:
// upper-left origin, depth 0..1, so image rows are stored top first.
#pragma once
#include "platform/gpu/RenderDevice.h"

#include "platform/gpu/GlFixedFunction.h"

#include <array>
#include <map>

namespace platform::gpu {

class GlContext;

class GlDevice : public RenderDevice {
public:
    GlDevice();
    ~GlDevice() override;

    const char* Name() const override { return "gl"; }
    bool QueryAdapter(AdapterCaps& caps) override;
    bool SupportsSamples(uint32_t samples) override;
    std::vector<DisplayMode> GetDisplayModes() override;
    bool CreateDevice(Window* window, const PresentParameters& parameters) override;
    DeviceStatus TestCooperativeLevel() override;
    bool Reset(const PresentParameters& parameters) override;
    void ReleaseDevice() override;
    bool HasDevice() const override { return context_ != nullptr; }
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
    bool ReadBackBuffer(std::vector<uint8_t>& bgra, uint32_t& width, uint32_t& height) override;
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
    bool ReadSurface(SurfaceHandle surface, std::vector<uint8_t>& bgra, uint32_t& width, uint32_t& height) override;
    bool StretchRect(SurfaceHandle source, SurfaceHandle destination) override;

    // True when the device draws into a window (SDL's GL context), false on EGL surfaceless.
    bool DrawsIntoWindow() const;
    // The back buffer as the window gets it (scaled into the window's framebuffer the way a
    // present does), B, G, R, A rows from the top; false without a window.
    bool ReadWindow(std::vector<uint8_t>& bgra, uint32_t& width, uint32_t& height);

private:
    static constexpr SurfaceHandle kBackBuffer = 1;
    static constexpr uint32_t kMaxTargets = 8;

    struct Renderbuffer {
        uint32_t name = 0;
        uint32_t width = 0;
        uint32_t height = 0;
    };

    void ReadSampleCounts();
    bool MakeBackBuffer();
    void FreeBackBuffer();
    // The back buffer's colour as a single-sample framebuffer (resolved when multisampled).
    uint32_t ResolvedFramebuffer();
    void AttachTargets();
    // Resolves the back buffer and draws it into the window's framebuffer.
    void BlitToWindow();

    struct Buffer {
        uint32_t name = 0;
        uint32_t bytes = 0;
        BufferKind kind = BufferKind::Vertex;
        bool dynamic = false;
        bool locked = false;
    };
    struct Stream {
        BufferHandle buffer = 0;
        uint32_t offset = 0;
        uint32_t stride = 0;
    };
    // Draw state: the pipeline, constant blocks and render-state defaults of a new device.
    void CreateDrawState();
    void ReleaseDrawState();
    // Sends one render state's GL equivalent from renderStates_.
    void ApplyRenderState(uint32_t state);
    // Puts back the masks and scissor a clear overrode.
    void RestoreClearedState();
    // Binds the declaration with its streams and index buffer; false when nothing can be drawn.
    bool PrepareDraw(bool instanced);
    uint32_t InstanceCount() const;
    void WriteConstants(ShaderStage stage, uint32_t offset, const void* data, uint32_t bytes);

    // Textures (GlDeviceTextures.cpp): a sampler object per unit, made with the draw state.
    struct Texture {
        uint32_t name = 0;
        uint32_t target = 0;
        TextureDescription description;
    };
    static constexpr uint32_t kTextureUnits = 16;
    void CreateTextureState();
    void ReleaseTextureState();
    // Sends a unit's filter states to its sampler as GL's minification and magnification filters.
    void ApplySamplerFilters(uint32_t unit);
    // Texture surfaces (GlDeviceSurfaces.cpp): level 0 of a render-target or depth texture, or
    // of one cube face.
    struct TextureSurface {
        TextureHandle texture = 0;
        uint32_t face = 0;
    };
    // Attaches a surface to a framebuffer's attachment point (0 detaches); false when the
    // surface is not of that kind (colour, or depth for a depth point).
    bool AttachSurface(uint32_t framebuffer, uint32_t attachment, SurfaceHandle surface);
    // A colour surface's size; false when it is none.
    bool ColorSurfaceSize(SurfaceHandle surface, uint32_t& width, uint32_t& height) const;
    const Texture* TextureOfSurface(SurfaceHandle surface) const;
    // A framebuffer to read a colour surface from (the resolved back buffer, or `scratch` with the
    // surface attached); 0 when it is no colour surface.
    uint32_t ReadableFramebuffer(SurfaceHandle surface, uint32_t scratch);
    // Forgets a released texture's surfaces and unbinds them from the targets.
    void ForgetTextureSurfaces(TextureHandle texture);
    std::map<SurfaceHandle, TextureSurface> textureSurfaces_;
    std::map<TextureHandle, Texture> textures_;
    TextureHandle nextTexture_ = 1;
    uint32_t samplers_[kTextureUnits] = {};
    uint32_t samplerStates_[kTextureUnits][SamplerState::Count] = {};
    TextureHandle boundTextures_[kTextureUnits] = {};

    std::map<BufferHandle, Buffer> buffers_;
    BufferHandle nextBuffer_ = 1;
    Stream streams_[2];
    uint32_t frequencies_[2] = {1, 1};
    BufferHandle indices_ = 0;
    DeclarationHandle declaration_ = 0;
    std::array<uint32_t, RenderState::Count> renderStates_{};
    int32_t scissor_[4] = {};
    uint32_t constantBlocks_[2] = {};
    uint32_t pipeline_ = 0;
    uint32_t shaders_[2] = {};
    // Programs made by CreateShader, by name.
    std::map<uint32_t, ShaderStage> programs_;
    GlFixedFunction fixedFunction_;

    std::unique_ptr<GlContext> context_;
    PresentParameters parameters_;
    std::vector<uint32_t> sampleCounts_;
    bool sampleCountsRead_ = false;
    uint32_t drawFramebuffer_ = 0;
    uint32_t resolveFramebuffer_ = 0;
    Renderbuffer backColor_;
    Renderbuffer resolveColor_;
    std::map<SurfaceHandle, Renderbuffer> depthSurfaces_;
    SurfaceHandle nextSurface_ = 2;
    SurfaceHandle targets_[kMaxTargets] = {};
    SurfaceHandle depthTarget_ = 0;
    Viewport viewport_;
    uint64_t lastPresentMicroseconds_ = 0;
};

} // namespace platform::gpu
