/*
 * Takes the render device through its life: reads the adapter's limits, creates the device, draws
 * and presents frames, and rebuilds what a reset destroys. Update presents the picture drawn by
 * the previous call before it draws the next, and PresentFrame also carries out resets.
 * deviceLost_ and ResetRequested carry the need for a reset from frame to frame, so a failed one
 * is tried again. sentTargets_ and sentDepth_ remember what the device was last told, and
 * ApplyTargets sends only differences. The device layer has to exist before CreateDevice, which
 * reports an unsupported device without it.
 */
#include "engine/render/dx9/RendererDX.h"
#include "platform/Environment.h"

#include "engine/render/dx9/ColorTextureDX.h"
#include "engine/render/dx9/DynamicTextureDX.h"
#include "engine/render/dx9/RenderTextureDX.h"
#include "engine/render/dx9/ShaderManagerDX.h"
#include "engine/render/dx9/ShaderMaterialDX.h"
#include "engine/render/dx9/ShaderParticleDX.h"
#include "engine/render/dx9/TextureDX.h"
#include "engine/render/IRendererResource.h"
#include "engine/resource/INotify.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/app/Profiler.h"
#include "engine/runtime/plugins/ProcessInstance.h"
#include "platform/DebugOutput.h"
#include "platform/gpu/PngFile.h"
#include "platform/MessageBox.h"

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

namespace Tessaly::DX9 {

using platform::gpu::DeviceStatus;

namespace {

// The back end constructed last, while it exists.
ProcessInstance<RendererDX> g_lastBackEnd;

// Sample counts are also bit positions in the 32-bit masks samplesTested_ and samplesSupported_,
// so this limit has to stay below 32.
constexpr uint32_t kMaxSamples = 16;

// The folder the process started in, taken before the file system moves into its data folder.
std::string StartFolder()
{
    char folder[4096];
    // When the folder cannot be read, "." leaves a relative path to be resolved against the
    // current folder at the time of writing.
    return ::getcwd(folder, sizeof folder) ? std::string(folder) : std::string(".");
}
const std::string g_startFolder = StartFolder();

// Builds a custom format's declarations on the main thread, for a registration made elsewhere.
class BuildFormatNotify : public INotify {
public:
    // Has to be allocated with new and notified once, because Notify ends by deleting the object.
    // It keeps only the format's id and looks the renderer up when it runs, so a renderer that is
    // gone by then is simply skipped.
    explicit BuildFormatNotify(uint32_t id) : id_(id) {}
    void Notify(uint32_t) override
    {
        if (Renderer* renderer = Renderer::Instance())
            renderer->RegisterVertexFormat(id_);
        delete this;
    }

private:
    uint32_t id_;
};

} // namespace

// The pointer comparison answers the usual case. The cast is left for a renderer that is not the
// back end constructed last, and it gives null when there is no renderer or it is of another kind.
RendererDX* RendererDX::Current()
{
    Renderer* renderer = Renderer::Instance();
    RendererDX* last = g_lastBackEnd.Get();
    if (renderer && renderer == last)
        return last;
    return dynamic_cast<RendererDX*>(renderer);
}

RendererDX::RendererDX()
{
    g_lastBackEnd.Set(this);
    ChannelShift[0] = 16;
    ChannelShift[1] = 8;
    ChannelShift[2] = 0;
    ChannelShift[3] = 24;
    // Relative to the folder the program was started in.
    if (const auto path = platform::ReadEnvironment("TESSALY_SCREENSHOT"); path && !path->empty())
        screenshotPath_ = path->front() == '/' ? *path : g_startFolder + "/" + *path;
    // Text without a leading number parses as 0 and is raised to 1, the number of the first drawn
    // frame; framesDrawn_ is already incremented when it is compared, so 0 would not match there.
    if (const auto frame = platform::ReadEnvironment("TESSALY_SCREENSHOT_FRAME"))
        screenshotFrame_ = uint32_t(std::max(1L, std::strtol(frame->c_str(), nullptr, 10)));
}

// The vertex formats were constructed over the device pointer, so they go before the device.
RendererDX::~RendererDX()
{
    g_lastBackEnd.Clear(this);
    formats_.reset();
    device_.reset();
}

void RendererDX::RegisterPlugins()
{
    Renderer::RegisterPlugins();
    // The record has to exist before QueryAdapter, which returns without filling in anything when
    // Caps is null.
    Caps = std::make_unique<RendererCaps>();
    QueryAdapter();
    RegisterPlugin<ShaderManagerDX>(this);
    // The device classes take the engine classes' keys; their prototypes belong to the managers
    // that make the resources.
    PluginNode* materials = Plugins::FindRegistered("MaterialManager");
    RegisterPlugin<ShaderMaterialDX>(materials ? materials : this);
    PluginNode* textures = Plugins::FindRegistered("TextureManager");
    RegisterPlugin<TextureDX>(textures ? textures : this);
    RegisterPlugin<RenderTextureDX>(textures ? textures : this);
    RegisterPlugin<ColorTextureDX>(textures ? textures : this);
    RegisterPlugin<DynamicTextureDX>(textures ? textures : this);
    PluginNode* particles = Plugins::FindRegistered("ParticleManager");
    RegisterPlugin<ShaderParticleDX>(particles ? particles : this);
    RegisterPlugin<ShaderParticleInstanceDX>(particles ? particles : this);
}

void RendererDX::onAllPluginsInit()
{
    Renderer::onAllPluginsInit();
    ProcessNotifications(true);
}

// ReleaseDevice needs the device layer to free its surfaces, so the layer is dropped only
// afterwards.
void RendererDX::Uninit()
{
    ReleaseDevice();
    device_.reset();
    Renderer::Uninit();
}

void RendererDX::QueryAdapter()
{
    if (!device_)
        device_ = platform::gpu::CreateRenderDevice();
    platform::gpu::AdapterCaps adapter;
    if (!device_ || !device_->QueryAdapter(adapter) || !Caps)
        return;
    RendererCaps& caps = *Caps;
    caps.TextureUnits = adapter.shaderModel > 1 ? 16 : adapter.textureUnits;
    caps.MaxTextureSize = adapter.maxTextureSize;
    caps.MaxVolumeSize = adapter.maxVolumeSize;
    caps.MaxCubeSize = adapter.maxCubeSize;
    caps.MaxAnisotropy = adapter.maxAnisotropy;
    caps.DxtCompression = adapter.dxtCompression ? 1 : 0;
    caps.DepthTextures = adapter.depthTextures ? 1 : 0;
    // Shadow maps are read as plain textures whose red value is the stored depth: no comparison
    // sampling on this back end.
    caps.HardwareDepthTextures = 0;
    caps.HalfTexelOffset = adapter.halfTexelOffset ? 1 : 0;
    caps.MaxMultisample = 0;
    // Counts upwards and keeps the last level that answers, so gaps do no harm: with 2, 4 and 8
    // supported the result is 8, and with none it stays 0.
    for (uint32_t level = 2; level <= kMaxSamples; ++level)
        if (device_->SupportsSamples(level))
            caps.MaxMultisample = uint8_t(level);
    caps.RenderTargets = adapter.renderTargets;
    caps.FloatTargets = adapter.floatTargets ? 1 : 0;
    caps.FloatBlending = adapter.floatBlending ? 1 : 0;
    caps.MinShaderModel = 0;
    caps.ShaderModel = adapter.shaderModel;
    caps.IntegerConstants = 1;
    caps.FixedConstantRegisters = 1;
    caps.ShaderModel3 = adapter.shaderModel >= 3 ? 1 : 0;
}

// Makes the device layer on demand, so the modes can be listed before a device has been created.
std::vector<std::pair<uint16_t, uint16_t>> RendererDX::ListDisplayModes()
{
    if (!device_)
        device_ = platform::gpu::CreateRenderDevice();
    std::vector<std::pair<uint16_t, uint16_t>> modes;
    for (const auto& mode : device_->GetDisplayModes())
        modes.emplace_back(mode.width, mode.height);
    return modes;
}

// Each level is put to the device once and remembered as a bit. With 2 and 4 supported, level 6
// tests 2 to 6 and returns 4; a later call with level 8 tests only 7 and 8.
uint32_t RendererDX::ChooseMultisample(uint32_t level)
{
    if (level < 2)
        return 0;
    if (level > kMaxSamples)
        return 1;
    uint32_t chosen = 0;
    for (uint32_t samples = 2; samples <= level; ++samples) {
        uint32_t bit = 1u << samples;
        if (!(samplesTested_ & bit)) {
            samplesTested_ |= bit;
            if (device_ && device_->SupportsSamples(samples))
                samplesSupported_ |= bit;
        }
        if (samplesSupported_ & bit)
            chosen = samples;
    }
    return chosen;
}

// Reads the size, anti-aliasing and VSync as they stand at the call, so a reset picks up settings
// changed since the last one. Without an application the result is windowed.
platform::gpu::PresentParameters RendererDX::BuildPresentParameters()
{
    platform::gpu::PresentParameters parameters;
    parameters.width = Width;
    parameters.height = Height;
    parameters.samples = ChooseMultisample(AntiAliasing);
    Application* application = Application::Instance();
    parameters.fullscreen = application && application->IsFullscreen();
    parameters.vsync = VSync;
    return parameters;
}

void RendererDX::ReportUnsupportedDevice()
{
    // Without a device nothing is drawn.
    Suspended = true;
    platform::ShowMessageBox("Direct3D9", "Render device not supported", platform::MessageButtons::Ok);
}

void RendererDX::CreateDevice()
{
    if (DeviceReady)
        return;
    ResetRequested = false;
    Suspended = false;
    Application* application = Application::Instance();
    if (application)
        application->CreateAppWindow();
    // Comes before the present parameters are built, because it may replace the width, height and
    // anti-aliasing they are filled from.
    CheckResolution();
    if (!device_) {
        ReportUnsupportedDevice();
        return;
    }
    // Created windowed; the first reset takes the application's full-screen flag.
    platform::gpu::PresentParameters parameters = BuildPresentParameters();
    parameters.fullscreen = false;
    FullScreen = 0;
    platform::Window* window = application ? application->GetWindow() : nullptr;
    if (!device_->CreateDevice(window, parameters)) {
        if (Caps)
            Caps->SoftwareVertexProcessing = 1;
        if (!device_->CreateDevice(window, parameters)) {
            ReportUnsupportedDevice();
            return;
        }
    }
    // Records the value the device was created with; otherwise the first PresentFrame could take
    // it for a changed setting and ask for a reset.
    lastVSync_ = VSync;
    AcquireBackBuffers();
    formats_ = std::make_unique<VertexFormatsDX>(device_.get());
    // Formats known by now are built here in one go, and the hook installed next handles those
    // registered later. The base call comes last, so it finds the back buffers and the
    // declarations in place.
    formats_->BuildAll();
    VertexFormat::SetDeclarationsBuilt(true, &RendererDX::BuildFormatHook);
    Renderer::CreateDevice();
}

// A plain callback with no object, so it finds the renderer itself. Declarations are built on the
// main thread: another thread queues a notice, while the main thread, or a process without an
// application, builds at once.
void RendererDX::BuildFormatHook(uint32_t id)
{
    Renderer* renderer = Renderer::Instance();
    if (!renderer)
        return;
    Application* application = Application::Instance();
    if (application && !application->IsMainThread())
        renderer->QueueNotification(new BuildFormatNotify(id));
    else
        renderer->RegisterVertexFormat(id);
}

void RendererDX::RegisterVertexFormat(uint32_t id)
{
    // There are no formats before CreateDevice or after ReleaseDevice, so a queued notice that
    // arrives late does nothing.
    if (formats_)
        formats_->BuildFormat(id);
}

void RendererDX::AcquireBackBuffers()
{
    // A device that is not ready leaves the handles untouched. After ReleaseSwapChain that means
    // backBuffer_ is still 0, which PresentFrame takes as a reason to reset again.
    DeviceStatus status = device_->TestCooperativeLevel();
    if (status != DeviceStatus::Ok) {
        ResetRequested = true;
        if (status == DeviceStatus::Lost)
            deviceLost_ = true;
        return;
    }
    backBuffer_ = device_->GetBackBuffer();
    backBufferSamples_ = ChooseMultisample(AntiAliasing);
    // Size and sample count are the ones BuildPresentParameters uses, because Direct3D 9 wants a
    // depth surface to match the multisampling of the colour target it is used with.
    depthSurface_ = device_->CreateDepthStencilSurface(Width, Height, backBufferSamples_);
    colorTarget_ = std::make_unique<InternalRenderTextureDX>(backBuffer_, 0);
    depthTarget_ = std::make_unique<InternalRenderTextureDX>(0, depthSurface_);
    DefaultColorTarget = colorTarget_.get();
    DefaultDepthTarget = depthTarget_.get();
    SetRenderTarget(DefaultColorTarget, 0, 0);
    SetDepthTarget(DefaultDepthTarget, 0);
}

void RendererDX::ReleaseSwapChain()
{
    // Undoes the bindings first, so the depth surface is no longer in use when it is released. The
    // back buffer's handle is only forgotten here, not released.
    ResetStateCache(true);
    if (device_ && depthSurface_)
        device_->ReleaseSurface(depthSurface_);
    backBuffer_ = 0;
    depthSurface_ = 0;
}

void RendererDX::CheckResolution()
{
    Renderer::CheckResolution();
    // A full-screen size the display does not list becomes 1024 x 768.
    if (!device_ || !FullScreen)
        return;
    for (const auto& mode : device_->GetDisplayModes())
        if (mode.width == Width && mode.height == Height)
            return;
    Application* application = Application::Instance();
    uint8_t antiAliasing = application ? uint8_t(application->AntiAliasing) : AntiAliasing;
    bool fullscreen = application && application->IsFullscreen();
    // The reset is requested only when a value really changes. An unlisted 1000 x 700 asks for
    // one, but 1024 x 768 that is itself unlisted does not, so repeated checks do not cause
    // endless resets.
    if (Width != 1024 || Height != 768 || antiAliasing != AntiAliasing || uint8_t(fullscreen) != FullScreen)
        ResetRequested = true;
    Width = 1024;
    Height = 768;
    AntiAliasing = antiAliasing;
    FullScreen = uint8_t(fullscreen);
}

void RendererDX::Update()
{
    TESSALY_PROFILE_SCOPE("Tessaly::RendererDX::Update");
    bool drawable = !Suspended && device_ && device_->HasDevice() && DeviceReady && !ResetRequested;
    if (!drawable) {
        if (device_ && device_->HasDevice() && DeviceReady && ResetRequested) {
            // Queued notices go first, so the reset waits for a frame that finds the queue empty.
            if (Notifications().Size() > 0)
                ProcessNotifications(false);
            else
                PresentFrame();
        }
        IdleFrame();
        return;
    }
    // While the device is lost, each frame goes straight to PresentFrame for another try at the
    // reset, and nothing is drawn.
    if (deviceLost_) {
        PresentFrame();
        return;
    }
    DeviceStatus status = device_->TestCooperativeLevel();
    if (status != DeviceStatus::Ok) {
        ResetRequested = true;
        if (status == DeviceStatus::Lost) {
            deviceLost_ = true;
            if (Application* application = Application::Instance())
                application->SetFullscreenValue(false);
        }
        return;
    }
    // Work queued for the main thread, such as the creation of render textures, runs before the
    // scene so that this frame can already use it. The present that follows shows the picture of
    // the previous frame.
    ProcessNotifications(false);
    PresentFrame();
    ResetStateCache(false);
    // Only a present that found the device lost leaves this frame undrawn; a changed VSync is
    // taken by the next frame's reset.
    if (deviceLost_)
        return;
    device_->BeginScene();
    Renderer::Update();
    device_->EndScene();
    ++framesDrawn_;
    TakeScreenshotWhenDue();
}

void RendererDX::TakeScreenshotWhenDue()
{
    // The equality test lets this happen for one frame only. The picture is read before the next
    // Update presents it.
    if (screenshotPath_.empty() || framesDrawn_ != screenshotFrame_)
        return;
    std::vector<uint8_t> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
    const bool read = device_->ReadBackBuffer(pixels, width, height);
    // The window shows the back buffer opaque whatever its alpha holds; so does the picture.
    for (std::size_t alpha = 3; alpha < pixels.size(); alpha += 4)
        pixels[alpha] = 0xff;
    if (!read || !platform::gpu::WritePngBgra(screenshotPath_.c_str(), width, height, pixels))
        platform::WriteDebugOutput(("Screenshot: cannot write " + screenshotPath_ + "\n").c_str());
    // The quit is requested even when the picture could not be read or written, so a scripted run
    // still ends.
    if (Application* application = Application::Instance())
        application->RequestQuit();
}

void RendererDX::PresentFrame()
{
    if (!DeviceReady || Suspended)
        return;
    // AcquireBackBuffers may have found the device not ready after a reset, and the ResetRequested
    // it sets is cleared at the end of this method. The missing back buffer is what then brings
    // about another reset.
    if (!backBuffer_)
        deviceLost_ = true;
    if (!deviceLost_ && !ResetRequested && !device_->Present())
        deviceLost_ = true;
    // A changed VSync is only noted here; the reset itself is left to a later call.
    if (VSync != lastVSync_) {
        lastVSync_ = VSync;
        ResetRequested = true;
        return;
    }
    if (!deviceLost_ && !ResetRequested)
        return;
    // Direct3D 9 refuses a reset while such device objects exist, so resources and swap chain let
    // go first. When Reset fails, the flags stay set and the next try runs this again, so
    // OnDeviceLost has to bear being called repeatedly without an OnDeviceReset between.
    ForEachResource([](IRendererResource* resource) { resource->OnDeviceLost(); });
    ReleaseSwapChain();
    platform::gpu::PresentParameters parameters = BuildPresentParameters();
    if (!device_->Reset(parameters))
        return;
    // Read before AcquireBackBuffers, which can set ResetRequested for a reason that has nothing
    // to do with settings.
    const bool settingsChanged = ResetRequested;
    TESSALY_LOG_INFO_AT("Tessaly::DX9::RendererDX::PresentFrame", "Device reset: %ux%u, %u samples, full screen %d, VSync %d (%s)",
                        parameters.width, parameters.height, parameters.samples, int(parameters.fullscreen),
                        int(parameters.vsync), deviceLost_ ? "device lost" : "settings changed");
    // Cleared before AcquireBackBuffers, because that call may find the device lost again and has
    // to be able to set it.
    deviceLost_ = false;
    ++resets_;
    ResetStateCache(true);
    AcquireBackBuffers();
    ForEachResource([settingsChanged](IRendererResource* resource) {
        // Each resource gets its objects back before it hears of changed settings.
        resource->OnDeviceReset();
        if (settingsChanged)
            resource->OnSettingsChanged();
    });
    ResetRequested = false;
}

void RendererDX::ReleaseDevice()
{
    if (!DeviceReady)
        return;
    ResetStateCache(true);
    Renderer::ReleaseDevice();
    // The hook is removed before the formats are destroyed, so later registrations no longer reach
    // for them.
    VertexFormat::SetDeclarationsBuilt(false, nullptr);
    formats_.reset();
    // The default pointers refer to the two wrappers below and are cleared before those are
    // destroyed.
    DefaultColorTarget = nullptr;
    DefaultDepthTarget = nullptr;
    colorTarget_.reset();
    depthTarget_.reset();
    if (device_) {
        if (depthSurface_)
            device_->ReleaseSurface(depthSurface_);
        device_->ReleaseDevice();
    }
    backBuffer_ = 0;
    depthSurface_ = 0;
    // Zero means nothing is bound, which is true of a released device; ResetStateCache instead
    // writes ~0 for a state that is unknown.
    std::fill(std::begin(sentTargets_), std::end(sentTargets_), 0u);
    sentDepth_ = 0;
}

void RendererDX::ResetStateCache(bool full)
{
    Renderer::ResetStateCache(full);
    if (full) {
        // ~0 stands for no real surface, so the next comparison in ApplyTargets differs and the
        // surface is sent even if it is the same as before.
        std::fill(std::begin(sentTargets_), std::end(sentTargets_), ~0u);
        sentDepth_ = ~0u;
        ResetDeviceBindings();
    }
    SetShader(0, nullptr, 0, 0, nullptr);
    SetShader(1, nullptr, 0, 0, nullptr);
    frameDirty_ = viewDirty_ = worldDirty_ = true;
    screenSent_ = false;
    statesValid_ = true;
}

void RendererDX::ApplyTargets()
{
    statesValid_ = true;
    if (IsChanged(GROUP_TARGETS)) {
        platform::gpu::SurfaceHandle depth = 0;
        if (DepthTarget) {
            depth = DepthTarget->GetDepthSurface(DepthSlice);
            if (depth == 0)
                statesValid_ = false;
        }
        // At least target 0 is looked at, even when TargetCount is 0, so a depth-only pass still
        // goes through the loop.
        uint32_t count = std::max(TargetCount, 1u);
        for (uint32_t i = 0; i < count && i < kTargets; ++i) {
            platform::gpu::SurfaceHandle surface = 0;
            if (Targets[i]) {
                surface = Targets[i]->GetColorSurface(TargetSlice[i]);
                if (surface == 0)
                    statesValid_ = false;
            }
            // Target 0 is never set to nothing: the device keeps its last one.
            if ((i == 0 && surface == 0) || surface == sentTargets_[i])
                continue;
            device_->SetRenderTarget(i, surface);
            sentTargets_[i] = surface;
        }
        if (depth != sentDepth_) {
            device_->SetDepthStencilSurface(depth);
            sentDepth_ = depth;
        }
        ClearChanged(GROUP_TARGETS);
        // Setting a render target in Direct3D 9 resets the viewport to the whole target, and an
        // automatic viewport depends on the target's size, so the viewport has to be sent again.
        MarkChanged(GROUP_VIEWPORT);
        if (ScissorOn)
            MarkChanged(GROUP_SCISSOR);
    }
    if (IsChanged(GROUP_VIEWPORT)) {
        if (!ViewportExplicit) {
            // A pass without a colour target takes its size from the depth target: a 1024 x 1024
            // shadow map alone gives the viewport 0, 0, 1024, 1024.
            RenderTexture* sized = Targets[0] ? Targets[0] : DepthTarget;
            Viewport[0] = Viewport[1] = 0;
            Viewport[2] = sized ? int32_t(sized->GetWidth()) : 0;
            Viewport[3] = sized ? int32_t(sized->GetHeight()) : 0;
        }
        // An empty viewport is not sent and its group stays marked, so the next call tries again.
        if (Viewport[2] != 0 && Viewport[3] != 0) {
            platform::gpu::Viewport viewport;
            viewport.x = Viewport[0];
            viewport.y = Viewport[1];
            viewport.width = Viewport[2];
            viewport.height = Viewport[3];
            device_->SetViewport(viewport);
            ClearChanged(GROUP_VIEWPORT);
        }
    }
}

void RendererDX::ClearTarget(uint32_t index)
{
    if (!device_ || !DeviceReady)
        return;
    if (IsChanged(GROUP_BLEND))
        ApplyBlend();
    // The clear acts on what the device has bound, so pending targets go out first. The surface is
    // asked for again below because ApplyTargets looks at surfaces only when the target group has
    // changed.
    ApplyTargets();
    if (index >= kTargets || !Targets[index] || !statesValid_ || !Targets[index]->GetColorSurface(TargetSlice[index]))
        return;
    device_->Clear(platform::gpu::CLEAR_TARGET, GetClearColor(), 1.0f, 0);
}

void RendererDX::ClearDepthStencil(bool depth, bool stencil)
{
    if (!device_ || !DeviceReady || (!depth && !stencil))
        return;
    ApplyTargets();
    if (!DepthTarget || !statesValid_ || !DepthTarget->GetDepthSurface(DepthSlice))
        return;
    // Only the requested parts are cleared, depth to 1.0 and stencil to 0; the colour argument has
    // no effect without CLEAR_TARGET.
    uint32_t flags = (depth ? platform::gpu::CLEAR_DEPTH : 0u) | (stencil ? platform::gpu::CLEAR_STENCIL : 0u);
    device_->Clear(flags, 0, 1.0f, 0);
}

void RendererDX::ResolveTo(RenderTexture* texture)
{
    if (!texture || !device_ || !DeviceReady)
        return;
    // Asks for the texture to be loaded. If it is not ready by the test below, this copy is
    // dropped without an error, and a later call can succeed.
    texture->RequestUse();
    RenderSurfaces* from = Targets[0] ? Targets[0]->GetDeviceSurfaces() : nullptr;
    RenderSurfaces* to = texture->GetDeviceSurfaces();
    if (!texture->IsReady() || !from || !to || from->colorCount == 0 || to->colorCount == 0 || !from->color[0] ||
        !to->color[0])
        return;
    device_->StretchRect(from->color[0], to->color[0]);
}

} // namespace Tessaly::DX9
