// The engine's renderer plug-in ("Renderer", "RendererBase", priority -1): the render-state cache
// with one changed flag per state group, the drawing interface the back end implements, the render
// tasks, the queue of deferred device work, the registry of device resources, the main render
// scene, the display modes, the window size and the reset and suspend flags, the clear colour,
// fog, render mask and render script.
//
// Main thread only, except QueueNotification, AddRendererResource and RemoveRendererResource,
// which any thread may call. The renderer is its own lock (the renderer lock): it guards the
// device-resource list. Setters only compare and store; nothing reaches the device until the back
// end sends the changed groups before the next draw or clear.
#pragma once
#include "engine/render/NotificationQueue.h"
#include "engine/render/RendererCaps.h"
#include "engine/render/RenderScene.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/app/RendererResources.h"
#include "engine/runtime/input/InputServices.h"
#include "engine/runtime/math/Matrix.h"
#include "engine/runtime/math/Vector.h"
#include "engine/runtime/plugins/PluginNode.h"
#include "engine/runtime/threads/CriticalSection.h"
#include "engine/runtime/threads/RendererTaskList.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Tessaly {

class BaseTexture;
class IRendererTask;
class INotify;
class RenderBuffer;
class RenderTexture;
class RendererFixedFunction;
class ShaderConstantBuffer;

// Finds and runs render scripts; the script manager sets it. Without it, RenderFrame draws.
class IRenderScriptHost {
public:
    virtual ~IRenderScriptHost() = default;
    // The script resource of that name with one reference and one wanted count taken for the
    // renderer, its loading requested; null when there is none.
    virtual PluginNode* AcquireScript(const char* name) = 0;
    // Gives back what AcquireScript took.
    virtual void ReleaseScript(PluginNode* script) = 0;
    // Requests the script's loading when it was never loaded; true once it is loaded.
    virtual bool IsScriptLoaded(PluginNode* script) = 0;
    // Runs the script now with `context` as its context object.
    virtual void RunScript(PluginNode* script, PluginNode* context) = 0;
};
void SetRenderScriptHost(IRenderScriptHost* host);

// The GUI's drawing pass, the last step of the default frame; the GUI plug-in sets it while it
// runs. Without it the frame draws no GUI.
class IGuiRenderPass {
public:
    virtual ~IGuiRenderPass() = default;
    virtual void Render() = 0;
};
void SetGuiRenderPass(IGuiRenderPass* pass);
IGuiRenderPass* GetGuiRenderPass();

// State groups, one changed flag each.
enum StateGroup : uint32_t {
    GROUP_DEPTH_STENCIL = 0x1,
    GROUP_BLEND = 0x2,
    GROUP_RASTER = 0x4,
    GROUP_VERTEX_FORMAT = 0x8,
    GROUP_TEXTURES = 0x10,
    GROUP_TARGETS = 0x20,
    GROUP_INPUT_LAYOUT = 0x40,
    GROUP_VIEWPORT = 0x80,
    GROUP_SCISSOR = 0x100,
    GROUP_SCREEN_SPACE = 0x200,
    // A value the fixed-function send reads beside its own block, the blend group's alpha test and
    // the vertex format changed: "FogOptions", "FogColor", whether a shader is bound.
    GROUP_FIXED_FUNCTION = 0x400,
};

struct ScissorRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

class Renderer : public PluginNode,
                 public ICriticalSection,
                 public IRendererControl,
                 public IBackBufferSize,
                 public IRendererResourceRegistry,
                 public IRenderTaskHost {
    TESSALY_CLASS(Renderer)

public:
    static constexpr uint32_t kTextureUnits = 32;
    static constexpr uint32_t kTargets = 8;
    static constexpr uint32_t kMaxRenderLayers = 32;

    Renderer();
    ~Renderer() override;

    // The renderer of the process (set by Start), or null.
    static Renderer* Instance();
    // The value that stands for the default colour or depth target in SetRenderTarget and
    // SetDepthTarget.
    static RenderTexture* DefaultTarget();

    // Life cycle.
    void RegisterMembers(const char* key) override;
    void RegisterPlugins() override;
    void onAllPluginsInit() override;
    void Stop() override;
    void onAllPluginsUninit() override;
    void Start() override;
    // The frame: tasks, the job wait, the render script or RenderFrame, deferred work.
    void Update() override;
    void Uninit() override;
    const char* GetTypeName() const override { return "RendererBase"; }
    int GetNodeKind() const override { return KIND_PLUGIN; }

    // The renderer's own operations (the back end overrides the device ones).
    virtual void RenderFrame();
    virtual int32_t GetShaderCacheVersion() const { return 0; }
    virtual void RegisterVertexFormat(uint32_t id) { (void)id; }
    virtual void ResetStateCache(bool full);
    virtual void RequestReset() { ResetRequested = true; }
    void CheckResolution() override;
    virtual void RequestResolutionCheck() { ResolutionCheckRequested = true; }
    // Base part, run by the back end once its device exists.
    void CreateDevice() override;
    void ReleaseDevice() override;
    virtual void PresentFrame() {}

    // Drawing interface; the device operations are empty here.
    virtual void SetTransform(int32_t kind, const Matrix4& matrix) { (void)kind, (void)matrix; }
    virtual void SetDepthFunc(int32_t code);
    virtual void SetDepthBias(float bias, float slopeBias);
    virtual void SetDepthWrite(bool write);
    virtual void SetStencilEnable(bool enable, bool twoSided);
    virtual void SetStencilFunc(int32_t clockwise, int32_t counterClockwise);
    virtual void SetStencilRef(int32_t value);
    virtual void SetStencilMask(int32_t readMask, int32_t writeMask);
    // A face other than 0 (clockwise) or 1 (counter-clockwise) is ignored.
    virtual void SetStencilOps(int32_t fail, int32_t depthFail, int32_t pass, uint32_t face);
    virtual void SetColorWrite(uint8_t mode);
    virtual void SetBlendMode(int32_t code);
    virtual void SetAlphaFunc(int32_t code);
    virtual void SetAlphaRef(uint8_t ref);
    virtual void SetMultisample(bool on);
    virtual void SetFillMode(int32_t wireframe);
    virtual void SetCullMode(int32_t mode);
    virtual void SetPrimitiveType(int32_t type);
    virtual void SetVertexFormat(uint32_t format, uint32_t kind, uint8_t variant);
    virtual void SetShaderConstantF(uint32_t kind, uint32_t first, const float* data, uint32_t count)
    {
        (void)kind, (void)first, (void)data, (void)count;
    }
    virtual void SetShaderConstantI(uint32_t kind, uint32_t first, const int32_t* data, uint32_t count)
    {
        (void)kind, (void)first, (void)data, (void)count;
    }
    virtual void SetShaderConstantB(uint32_t kind, uint32_t first, const int32_t* data, uint32_t count)
    {
        (void)kind, (void)first, (void)data, (void)count;
    }
    virtual void SetConstantBuffer(uint32_t kind, int32_t reg, const ShaderConstantBuffer* buffer, uint32_t bytes)
    {
        (void)kind, (void)reg, (void)buffer, (void)bytes;
    }
    virtual void UpdateFrameConstants() {}
    virtual void ClearTarget(uint32_t index) { (void)index; }
    virtual void ClearDepthStencil(bool depth, bool stencil) { (void)depth, (void)stencil; }
    // Unit above 31: an ERROR line and nothing changes.
    virtual void SetTexture(uint32_t unit, BaseTexture* texture);
    virtual BaseTexture* GetTexture(uint32_t unit) const { return unit < kTextureUnits ? Textures[unit] : nullptr; }
    virtual void SetTextureMatrix(uint32_t unit, const Matrix4* matrix);
    // Count 0 means 15 - first; units past 31 are left alone.
    virtual void ClearTextures(uint32_t first, uint32_t count);
    // Index 8 or more: an ERROR line and nothing changes. A target that is not ready is not bound.
    virtual void SetRenderTarget(RenderTexture* target, uint32_t index, uint8_t slice);
    virtual void SetDepthTarget(RenderTexture* target, uint8_t slice);
    virtual void ResolveTo(RenderTexture* texture) { (void)texture; }
    virtual void SetVertexBuffer(RenderBuffer* buffer, uint32_t stream) { (void)buffer, (void)stream; }
    virtual void SetIndexBuffer(RenderBuffer* buffer) { (void)buffer; }
    // Buffers (any thread): a plain CPU buffer here; the back end makes device buffers. Flag 2
    // gives 4-byte indices; an instance buffer's format id is the secondary kind << 8.
    virtual RenderBuffer* CreateIndexBuffer(uint32_t count, uint32_t flags, const void* data);
    virtual RenderBuffer* CreateVertexBuffer(uint32_t count, uint32_t format, uint32_t flags, const void* data);
    virtual RenderBuffer* CreateInstanceBuffer(uint32_t count, uint32_t kind, uint32_t flags, const void* data);
    // Draws with the bound buffers; the primitive count follows from PrimitiveType.
    virtual void Draw(uint32_t vertexCount, uint32_t firstVertex) { (void)vertexCount, (void)firstVertex; }
    virtual void DrawIndexed(uint32_t indexCount, uint32_t firstIndex, int32_t baseVertex)
    {
        (void)indexCount, (void)firstIndex, (void)baseVertex;
    }
    virtual void DrawIndexedInstanced(uint32_t instances, uint32_t indexCount, uint32_t firstIndex, int32_t baseVertex)
    {
        (void)instances, (void)indexCount, (void)firstIndex, (void)baseVertex;
    }
    virtual void DrawInstanced() {}
    // When both buffers are ready: the vertex buffer's format and the two buffers, then DrawIndexed.
    void DrawBuffers(RenderBuffer* vertices, RenderBuffer* indices, uint32_t indexCount);
    RendererFixedFunction* GetFixedFunction() const { return FixedFunction.get(); }
    virtual void SetScreenSpace(bool on);
    virtual int32_t GetRenderMaskCount() const { return 0; }

    // Other operations.
    void SetInvertFrontFace(bool invert);
    // Null switches the scissor test off.
    void SetScissorRect(const ScissorRect* rect);
    // Each channel taken modulo 32 as a shift.
    uint32_t PackColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) const;
    // Channels are clamped to 0..1, then ARGB packed.
    void SetClearColorRGBA(float r, float g, float b, float a);
    void SetClearColorValue(const SValue& value);
    void SetMaxShaderModel(const SValue& value);
    void SetRenderScript(const SValue& value);
    void SetForceCullMode(const SValue& value);
    void SetForceDepthWrite(const SValue& value);
    // Fills the process-wide mode set once (modes no larger than the primary screen) and copies
    // it to `out` when given.
    void GetDisplayModes(std::set<std::pair<uint16_t, uint16_t>>* out);
    // Empties the process-wide mode set (the aspect returns to 1.333): the next GetDisplayModes
    // lists the device's modes again.
    static void ForgetDisplayModes();
    // The process-wide display aspect ratio, a full-screen camera's automatic aspect: the width /
    // height of the widest display mode (1.333 before any mode is known) until the game renderer
    // sets it from the aspect setting (every frame).
    static float GetDisplayAspect();
    static void SetDisplayAspect(float aspect);

    // Render tasks and deferred device work.
    bool AddRenderTask(IRendererTask* task) override { return tasks_.AddRenderTask(task); }
    bool RemoveRenderTask(IRendererTask* task) override { return tasks_.RemoveRenderTask(task); }
    void QueueNotification(INotify* notify) { notifications_.Queue(notify); }
    std::size_t ProcessNotifications(bool all) { return notifications_.Process(all); }
    NotificationQueue& Notifications() { return notifications_; }
    // Under the renderer lock; a resource is listed once. A non-empty list holds one reference
    // on the renderer, and every listed resource one more.
    void AddRendererResource(IRendererResource* resource) override;
    void RemoveRendererResource(IRendererResource* resource) override;
    std::size_t GetResourceCount();

    // The render-layer registry: layer i owns bit i of every render mask. A 33rd layer is
    // refused with an ERROR line; the answer is the layer's mask, 0 when refused.
    static uint32_t AddRenderLayer(const char* name);
    static const char* GetRenderLayerName(uint32_t index);
    static uint32_t GetRenderLayerCount();

    // Reflected script methods.
    SValue SetClearColor_f(int argc, SValue* argv);
    SValue SetColorWrite_f(int argc, SValue* argv);
    SValue Nothing_f(int argc, SValue* argv);
    SValue SetRenderTarget_f(int argc, SValue* argv);
    SValue SetDepthTarget_f(int argc, SValue* argv);
    SValue ClearTarget_f(int argc, SValue* argv);
    SValue ClearDepth_f(int argc, SValue* argv);
    SValue ClearStencil_f(int argc, SValue* argv);
    SValue ClearDepthStencil_f(int argc, SValue* argv);
    SValue Render_f(int argc, SValue* argv);
    SValue SetTexture_f(int argc, SValue* argv);
    SValue ResolveTo_f(int argc, SValue* argv);
    SValue SetVertexShader_f(int argc, SValue* argv);
    SValue SetPixelShader_f(int argc, SValue* argv);
    SValue SetBlendMode_f(int argc, SValue* argv);

    // Attribute callbacks.
    void SetClearColorCB(const SValue& value, int index);
    void SetForceWireframeCB(const SValue& value, int index);
    void SetForceCullModeCB(const SValue& value, int index);
    void SetForceDepthWriteCB(const SValue& value, int index);
    void SetInvertFrontFaceCB(const SValue& value, int index);
    void SetMaxShaderModelCB(const SValue& value, int index);
    void SetRenderScriptCB(const SValue& value, int index);
    // Store the value and mark GROUP_FIXED_FUNCTION.
    void SetFogOptionsCB(const SValue& value, int index);
    void SetFogColorCB(const SValue& value, int index);

    // Read access for the back end and tests.
    bool IsChanged(uint32_t group) const { return (Changed & group) != 0; }
    void ClearChanged(uint32_t group) { Changed &= ~group; }
    void MarkChanged(uint32_t group) { Changed |= group; }
    RendererCaps* GetCaps() const { return Caps.get(); }
    RenderScene* GetMainScene() const { return MainScene; }
    // The render scene that drawable instances join as they are attached: the main one, except
    // while a side scene (the hero preview's) is drawn. Null sets the main one back.
    RenderScene* GetCurrentScene() const { return CurrentScene; }
    void SetCurrentScene(RenderScene* scene) { CurrentScene = scene ? scene : MainScene; }
    // Draws into that rectangle of the target (pixels) until SetFullViewport.
    void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height)
    {
        Viewport[0] = x, Viewport[1] = y, Viewport[2] = width, Viewport[3] = height;
        ViewportExplicit = true;
        MarkChanged(GROUP_VIEWPORT);
    }
    // The whole target again.
    void SetFullViewport()
    {
        ViewportExplicit = false;
        MarkChanged(GROUP_VIEWPORT);
    }
    // The render layers drawn (bit i for layer i).
    void SetMask(int32_t mask) { Mask = mask; }
    bool IsDeviceReady() const { return DeviceReady; }
    bool IsSuspended() const { return Suspended; }
    void SetSuspended(bool suspended) { Suspended = suspended; }
    bool IsResetRequested() const { return ResetRequested; }
    uint16_t GetWidth() const { return Width; }
    // Input clamps the mouse to this; while no device has a size yet, the window's client size.
    void GetBackBufferSize(uint16_t& width, uint16_t& height) const override;
    uint16_t GetHeight() const { return Height; }
    uint8_t GetAntiAliasing() const { return AntiAliasing; }
    // Samples of the back buffer's depth-stencil surface as the device made it (0: none); the back
    // end answers, without one there is no surface to share.
    virtual uint32_t GetBackBufferSamples() const { return 0; }
    bool IsFullScreen() const override { return FullScreen != 0; }
    float DisplayAspect() const override { return GetDisplayAspect(); }
    uint64_t GetFrameTime() const { return FrameTime; }
    uint32_t GetClearColor() const { return uint32_t(ClearColor); }
    int32_t GetMask() const { return Mask; }
    bool IsFogEnabled() const { return FogEnabled; }
    bool IsVerticalFogEnabled() const { return VerticalFogEnabled; }
    // The fog the materials and the shaders' shared constants read, set by the level: the two
    // switches, the colours (r, g, b, 0), the distances where fog starts and is full (FogOptions x
    // and y) and the heights where vertical fog is full and where it begins (FogOptions z and w).
    void SetFogEnabled(bool enabled);
    void SetVerticalFogEnabled(bool enabled);
    void SetFogColor(const Vector4& color);
    void SetVerticalFogColor(const Vector4& color);
    void SetFogRange(float start, float end);
    void SetVerticalFogRange(float full, float begin);
    const Vector4& GetFogOptions() const { return FogOptions; }
    const Vector4& GetFogColor() const { return FogColor; }
    const Vector4& GetVerticalFogColor() const { return VerticalFogColor; }
    bool GetVSync() const { return VSync; }
    std::size_t GetTaskCount() const { return tasks_.Count(); }

    // Cached state (read by the back end).
    int32_t DepthFunc = -1;
    float DepthBias = 0.0f;
    float SlopeDepthBias = 0.0f;
    bool DepthWrite = false;
    bool StencilEnable = false;
    bool StencilTwoSided = false;
    int32_t StencilFunc[2] = {-1, -1};
    int32_t StencilFail[2] = {-1, -1};
    int32_t StencilDepthFail[2] = {-1, -1};
    int32_t StencilPass[2] = {-1, -1};
    int32_t StencilReadMask = -1;
    int32_t StencilWriteMask = -1;
    int32_t StencilRef = -1;
    uint8_t ColorWrite = 1;
    int32_t BlendMode = -1;
    int32_t AlphaFunc = -1;
    uint8_t AlphaRef = 255;
    bool Multisample = false;
    int32_t Wireframe = -1;
    int32_t CullMode = -1;
    int32_t PrimitiveType = -1;
    int32_t VertexFormat = -1;
    BaseTexture* Textures[kTextureUnits] = {};
    uint32_t TextureCount = 0;
    uint8_t TextureMatrixOn[kTextureUnits] = {};
    Matrix4 TextureMatrix[kTextureUnits];
    RenderTexture* Targets[kTargets] = {};
    uint8_t TargetSlice[kTargets] = {};
    uint32_t TargetCount = 0;
    RenderTexture* DepthTarget = nullptr;
    uint8_t DepthSlice = 0;
    bool ViewportExplicit = false;
    int32_t Viewport[4] = {};
    bool ScissorOn = false;
    ScissorRect Scissor;
    bool ScreenSpace = false;

protected:
    // The display modes the platform lists; the back end asks its device.
    virtual std::vector<std::pair<uint16_t, uint16_t>> ListDisplayModes() { return {}; }
    // Every registered device resource, on a copy of the list, under the renderer lock.
    template <typename Call>
    void ForEachResource(Call call);
    // The render script's frame or RenderFrame.
    void DrawFrame();
    // A frame that draws nothing: the tasks run their step and the current scene is updated.
    void IdleFrame();
    // Wakes the render tasks, then waits while job group 1 has queued jobs.
    void WakeTasksAndWaitForJobs();
    void JoinTasks() { tasks_.JoinAll(); }

    uint32_t Changed = 0;
    std::unique_ptr<RendererCaps> Caps;
    std::unique_ptr<RendererFixedFunction> FixedFunction;
    bool DeviceReady = false;
    bool Suspended = true;
    bool ResetRequested = false;
    bool ResolutionCheckRequested = false;
    uint8_t FullScreen = 0;
    uint16_t Width = 0;
    uint16_t Height = 0;
    uint8_t AntiAliasing = 0;
    uint64_t FrameTime = 0;
    // Made by onAllPluginsInit, ended by Uninit.
    RenderScene* MainScene = nullptr;
    RenderScene* CurrentScene = nullptr;
    PluginNode* RenderScriptResource = nullptr;
    std::vector<IRendererResource*> DeviceResources;
    uint8_t ChannelShift[4] = {};
    RenderTexture* DefaultColorTarget = nullptr;
    RenderTexture* DefaultDepthTarget = nullptr;

    // Reflected attributes.
    int32_t BackBuffer = -1;
    int32_t DepthBuffer = -1;
    int32_t ClearColor = 0;
    bool VSync = true;
    int32_t ForceWireframe = -1;
    int32_t ForceCullMode = -1;
    int32_t ForceDepthWrite = -1;
    bool InvertFrontFace = false;
    int32_t MaxShaderModel = 255;
    EngineString RenderScript;
    int32_t Mask = 1;
    Vector4 FogOptions{100.0f, 200.0f, -20.0f, 0.0f};
    Vector4 FogColor{0.0f, 0.0f, 0.0f, 0.0f};
    Vector4 VerticalFogColor{0.0f, 0.0f, 0.0f, 0.0f};
    bool FogEnabled = true;
    bool VerticalFogEnabled = false;

private:
    static bool WindowListener(platform::Window* window, const platform::WindowMessage& message);
    void ReleaseRenderScript();
    void EndMainScene();

    RendererTaskList tasks_;
    NotificationQueue notifications_;
    bool listening_ = false;
};

template <typename Call>
void Renderer::ForEachResource(Call call)
{
    ScopedLock hold(*this);
    std::vector<IRendererResource*> copy = DeviceResources;
    for (IRendererResource* resource : copy)
        call(resource);
}

} // namespace Tessaly
