// The renderer's device back end ("RendererDX9", registered under "Renderer" in place of the base):
// the adapter query into the capability record, device creation, the present parameters and the
// multisample choice, the frame cycle (lost-device test, present, reset, begin and end of the
// scene), the reset protocol over the registered device resources, the clears with the target
// and viewport steps before them, the vertex declarations, and the device's release. It draws
// through the device layer in platform/gpu (OpenGL, or the recording device in tests).
//
// TESSALY_SCREENSHOT=<file.png>: after frame TESSALY_SCREENSHOT_FRAME (default 10) the back buffer
// is written there and the application is asked to quit.
#pragma once
#include "engine/render/Renderer.h"
#include "engine/render/dx9/DeviceStateCache.h"
#include "engine/render/dx9/InternalRenderTextureDX.h"
#include "engine/render/dx9/VertexFormatsDX.h"
#include "platform/gpu/RenderDevice.h"

#include <memory>
#include <string>

namespace Tessaly::DX9 {

class IDeviceShader;

class RendererDX : public Renderer {
    TESSALY_CLASS_AS(RendererDX, "Renderer")

public:
    RendererDX();
    ~RendererDX() override;

    // The process's renderer when it is this back end, else null: what a dynamic_cast of
    // Renderer::Instance() answers, without the cast for the last back end constructed.
    static RendererDX* Current();

    void RegisterPlugins() override;
    void onAllPluginsInit() override;
    void Update() override;
    void Uninit() override;
    const char* GetTypeName() const override { return "RendererDX9"; }

    void CheckResolution() override;
    void CreateDevice() override;
    void ReleaseDevice() override;
    void PresentFrame() override;
    void ResetStateCache(bool full) override;
    void RegisterVertexFormat(uint32_t id) override;
    void ClearTarget(uint32_t index) override;
    void ClearDepthStencil(bool depth, bool stencil) override;
    // Copies target 0's first colour surface onto the texture's with linear filtering, once both
    // have one (the texture's loading is asked for first).
    void ResolveTo(RenderTexture* texture) override;
    uint32_t GetBackBufferSamples() const override { return backBufferSamples_; }

    // Transforms: 0 world, 1 view (the camera position comes from its inverse), 2 projection.
    void SetTransform(int32_t kind, const Matrix4& matrix) override;
    // The world transform last set.
    const Matrix4& GetWorldTransform() const { return world_; }
    // Binds a shader (kind 0 vertex, 1 pixel; null unbinds) with its variant key words (the feature
    // mask's low and high words) and its define-name table.
    void SetShader(uint32_t kind, IDeviceShader* shader, uint32_t key0, uint32_t key1, const char* const* names);
    // Unbinds a shader that is going away from every stage that has it.
    void UnbindShader(IDeviceShader* shader);
    // Frees a device shader; a stage that has it bound is unbound and looked up again at the next draw.
    void DeleteDeviceShader(uint32_t shader);
    void SetShaderConstantF(uint32_t kind, uint32_t first, const float* data, uint32_t count) override;
    void SetShaderConstantI(uint32_t kind, uint32_t first, const int32_t* data, uint32_t count) override;
    void SetShaderConstantB(uint32_t kind, uint32_t first, const int32_t* data, uint32_t count) override;
    void SetConstantBuffer(uint32_t kind, int32_t reg, const ShaderConstantBuffer* buffer, uint32_t bytes) override;
    // Register 0: time in seconds and the drawing render scene's camera's zFar (1 without one).
    void UpdateFrameConstants() override;
    void SetVertexBuffer(RenderBuffer* buffer, uint32_t stream) override;
    void SetIndexBuffer(RenderBuffer* buffer) override;
    RenderBuffer* CreateIndexBuffer(uint32_t count, uint32_t flags, const void* data) override;
    RenderBuffer* CreateVertexBuffer(uint32_t count, uint32_t format, uint32_t flags, const void* data) override;
    RenderBuffer* CreateInstanceBuffer(uint32_t count, uint32_t kind, uint32_t flags, const void* data) override;
    void Draw(uint32_t vertexCount, uint32_t firstVertex) override;
    void DrawIndexed(uint32_t indexCount, uint32_t firstIndex, int32_t baseVertex) override;
    // An instance count of 0 draws nothing; 1 draws one instance with instanced frequencies.
    void DrawIndexedInstanced(uint32_t instances, uint32_t indexCount, uint32_t firstIndex, int32_t baseVertex) override;
    void DrawInstanced() override;

    // Sends every changed state group before a draw; false when the draw must be dropped (a
    // target without a surface, a shader without its variant).
    bool ApplyStates();
    // True on the application's main thread (or without an application).
    bool IsMainThread() const;
    DeviceStateCache& GetStateCache() { return cache_; }
    RenderBuffer* GetVertexBuffer(uint32_t stream) const { return stream < 2 ? streams_[stream] : nullptr; }
    RenderBuffer* GetIndexBuffer() const { return indexBuffer_; }

    // Fills the capability record from the device layer; leaves it unchanged when no adapter answers.
    virtual void QueryAdapter();
    // Unbinds everything and lets go of the back buffer's surfaces before a reset.
    virtual void ReleaseSwapChain();

    // The multisample count for an anti-aliasing level: 0 below 2, the highest supported level
    // up to it, 1 (no mask) above 16.
    uint32_t ChooseMultisample(uint32_t level);
    platform::gpu::PresentParameters BuildPresentParameters();

    platform::gpu::RenderDevice* GetDevice() const { return device_.get(); }
    VertexFormatsDX* GetVertexFormats() const { return formats_.get(); }
    bool IsDeviceLost() const { return deviceLost_; }
    bool StatesValid() const { return statesValid_; }
    uint32_t GetFramesDrawn() const { return framesDrawn_; }
    uint32_t GetResetCount() const { return resets_; }

protected:
    std::vector<std::pair<uint16_t, uint16_t>> ListDisplayModes() override;
    // The target and viewport steps of the pre-draw state send.
    void ApplyTargets();
    void ApplyDepthStencil();
    void ApplyBlend();
    void ApplyRaster();
    void ApplyVertexFormat();
    void ApplyScissor();
    void ApplyTextures();
    void ApplySampler(uint32_t unit, const BaseTexture& texture);
    void ApplyTextureTransforms();
    void ApplyShaders();
    // `inputsChanged`: GROUP_FIXED_FUNCTION, GROUP_BLEND or GROUP_VERTEX_FORMAT was set.
    void ApplyFixedFunction(bool inputsChanged);
    // The block's send once ApplyFixedFunction found something changed.
    void SendFixedFunction(RendererFixedFunction* set);
    void ApplyFixedLights();
    void ApplyTextureStages();
    void ApplyTransforms();
    // The matrices' and constants' send once ApplyTransforms found one that may have changed.
    void SendTransforms();
    // The full reset's device part: the state cache forgotten and every binding undone.
    void ResetDeviceBindings();
    // The primitive count of `elements` vertices or indices of the current primitive type.
    uint32_t PrimitivesOf(uint32_t elements) const;
    platform::gpu::PrimitiveType DevicePrimitive() const;
    // The variant's device shader of a stage for the current format and colour write; 0 when none.
    uint32_t FindShaderVariant(uint32_t stage) const;

private:
    void AcquireBackBuffers();
    void TakeScreenshotWhenDue();
    void ReportUnsupportedDevice();
    static void BuildFormatHook(uint32_t id);

    struct BoundShader {
        IDeviceShader* shader = nullptr;
        uint32_t key[2] = {};
        const char* const* names = nullptr;
    };

    std::unique_ptr<platform::gpu::RenderDevice> device_;
    DeviceStateCache cache_;
    BoundShader shaders_[2];
    uint32_t deviceShaders_[2] = {};
    bool shadersChanged_ = true;
    RenderBuffer* streams_[2] = {};
    RenderBuffer* indexBuffer_ = nullptr;
    BaseTexture* appliedTextures_[DeviceStateCache::kTextureUnits] = {};
    Matrix4 world_ = Matrix4::Identity;
    Matrix4 view_ = Matrix4::Identity;
    Matrix4 projection_ = Matrix4::Identity;
    Vector4 cameraPosition_{0, 0, 0, 1};
    bool frameDirty_ = true;
    bool viewDirty_ = true;
    bool worldDirty_ = true;
    // The device holds the screen-space matrices for a viewport of `screenSize_`; any change of
    // view, projection or shader binding clears it.
    bool screenSent_ = false;
    int32_t screenSize_[2] = {};
    // Registers 0-3 of both stages: time, zFar, half-texel sizes; then the fog block.
    float frameConstants_[4][4] = {};
    // The constant registers last sent, per stage.
    float constantShadow_[2][platform::gpu::kFloatRegisters * 4];
    // Fog and lighting were switched off for a shader draw and must be sent again without one.
    bool fixedFogPending_ = false;
    bool fixedLightingPending_ = false;
    // The values the block's send reads that are written straight into their fields, with no
    // setter to mark them (the block's fog switch, lighting switch and power, the light manager's
    // "Ambient"): compared with the last sent ones. Everything else the send reads marks the
    // block's dirty parts or a state group (GROUP_FIXED_FUNCTION, GROUP_BLEND, GROUP_VERTEX_FORMAT);
    // the send is skipped whole while none is set and these are equal.
    struct FixedWritten {
        bool fogEnabled, lighting;
        float power;
        float ambientLight[3];
        bool operator==(const FixedWritten&) const = default;
    };
    FixedWritten ReadFixedWritten(const RendererFixedFunction& set) const;
    FixedWritten fixedSent_{};
    bool fixedSentValid_ = false;
    std::unique_ptr<VertexFormatsDX> formats_;
    std::unique_ptr<InternalRenderTextureDX> colorTarget_;
    std::unique_ptr<InternalRenderTextureDX> depthTarget_;
    platform::gpu::SurfaceHandle backBuffer_ = 0;
    platform::gpu::SurfaceHandle depthSurface_ = 0;
    uint32_t backBufferSamples_ = 0;
    // What the device was last told.
    platform::gpu::SurfaceHandle sentTargets_[kTargets] = {};
    platform::gpu::SurfaceHandle sentDepth_ = 0;
    bool statesValid_ = true;
    bool deviceLost_ = false;
    bool lastVSync_ = true;
    // Multisample levels 2-16 tested and supported, one bit per level.
    uint32_t samplesTested_ = 0;
    uint32_t samplesSupported_ = 0;
    uint32_t framesDrawn_ = 0;
    uint32_t resets_ = 0;
    std::string screenshotPath_;
    uint32_t screenshotFrame_ = 10;
};

} // namespace Tessaly::DX9
