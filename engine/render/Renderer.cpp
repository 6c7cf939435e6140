/*
 * Runs the device-independent part of the renderer: life cycle, frame, window size, display modes
 * and the shared registries. Start registers the renderer process-wide and leaves it suspended
 * until a window message or SetSuspended clears the flag. Update then wakes the render tasks,
 * waits for jobs, updates the main scene, draws by script or by RenderFrame and joins the tasks.
 * Without a ready device that path still runs but draws nothing. Uninit undoes the registrations
 * and ends the script and the scene, and the destructor repeats this for a renderer that skipped
 * it.
 */
#include "engine/render/Renderer.h"

#include "engine/render/ImmediateRenderer.h"
#include "engine/render/IRendererResource.h"
#include "engine/render/RendererFixedFunction.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/ShaderManager.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/app/Profiler.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/ProcessInstance.h"
#include "engine/runtime/threads/JobManager.h"
#include "platform/Thread.h"
#include "platform/Window.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace Tessaly {

namespace {

ProcessInstance<Renderer> g_renderer;
std::atomic<IRenderScriptHost*> g_scriptHost{nullptr};
std::atomic<IGuiRenderPass*> g_guiPass{nullptr};

// The process-wide display-mode set and the aspect of its widest mode.
std::set<std::pair<uint16_t, uint16_t>> g_displayModes;
constexpr float kDefaultDisplayAspect = 4.0f / 3.0f;
// Read by cameras and screens on any thread; written by the display-mode scan and the game renderer.
std::atomic<float> g_displayAspect{kDefaultDisplayAspect};

// Built on the first call, so static initialisers in other sources can add layers whatever order
// they run in.
std::vector<std::string>& RenderLayers()
{
    static std::vector<std::string> layers;
    return layers;
}

// Window-message listener priority.
constexpr int32_t kListenerPriority = 0;

} // namespace

void SetRenderScriptHost(IRenderScriptHost* host)
{
    g_scriptHost.store(host);
}

void SetGuiRenderPass(IGuiRenderPass* pass)
{
    g_guiPass.store(pass);
}

IGuiRenderPass* GetGuiRenderPass()
{
    return g_guiPass.load();
}

Renderer::Renderer() = default;

// After Uninit these steps find nothing left to do. The size and registry pointers are cleared
// only while they still name this renderer, so another renderer registered since keeps its place.
Renderer::~Renderer()
{
    if (Tessaly::GetBackBufferSize() == this)
        SetBackBufferSize(nullptr);
    if (GetRendererResourceRegistry() == this)
        SetRendererResourceRegistry(nullptr);
    ReleaseRenderScript();
    EndMainScene();
    g_renderer.Clear(this);
}

void Renderer::GetBackBufferSize(uint16_t& width, uint16_t& height) const
{
    width = Width;
    height = Height;
    // One zero is enough to discard both stored values: 1280 x 0 answers with the client size, not
    // a mix. Without an application the answer is 0 x 0.
    if (width && height)
        return;
    int32_t clientWidth = 0;
    int32_t clientHeight = 0;
    if (const Application* application = Application::Instance())
        application->GetClientSize(clientWidth, clientHeight);
    width = uint16_t(std::clamp(clientWidth, 0, 65535));
    height = uint16_t(std::clamp(clientHeight, 0, 65535));
}

Renderer* Renderer::Instance()
{
    return g_renderer.Get();
}

// Only an address to compare with, distinct from null; it must never be dereferenced.
RenderTexture* Renderer::DefaultTarget()
{
    return reinterpret_cast<RenderTexture*>(intptr_t(-1));
}

void Renderer::RegisterMembers(const char* key)
{
    PluginNode::RegisterMembers(key);
    Declare(key, "BackBuffer", BackBuffer);
    Declare(key, "DepthBuffer", DepthBuffer);
    Declare(key, "ClearColor", ClearColor, &Renderer::SetClearColorCB);
    Declare(key, "VSync", VSync);
    Declare(key, "ForceWireframe", ForceWireframe, &Renderer::SetForceWireframeCB);
    Declare(key, "ForceCullMode", ForceCullMode, &Renderer::SetForceCullModeCB);
    Declare(key, "ForceDepthWrite", ForceDepthWrite, &Renderer::SetForceDepthWriteCB);
    Declare(key, "InvertFrontFace", InvertFrontFace, &Renderer::SetInvertFrontFaceCB);
    Declare(key, "MaxShaderModel", MaxShaderModel, &Renderer::SetMaxShaderModelCB);
    DeclareGroup(key, "RENDER SCRIPT");
    Declare(key, "RenderScript", RenderScript, &Renderer::SetRenderScriptCB);
    Declare(key, "Mask", Mask);
    Declare(key, "FogOptions", FogOptions, &Renderer::SetFogOptionsCB);
    Declare(key, "FogColor", FogColor, &Renderer::SetFogColorCB);
    Declare(key, "VerticalFogColor", VerticalFogColor);
    Declare(key, "FogEnabled", FogEnabled);
    Declare(key, "VerticalFogEnabled", VerticalFogEnabled);
    DeclareMethod(key, "SetClearColor", "(INT)", "VOID", 1, &Renderer::SetClearColor_f);
    DeclareMethod(key, "SetColorWrite", "(INT)", "VOID", 1, &Renderer::SetColorWrite_f);
    DeclareMethod(key, "RenderDebugLines", "()", "VOID", 0, &Renderer::Nothing_f);
    DeclareMethod(key, "ShowCaps", "()", "VOID", 0, &Renderer::Nothing_f);
    DeclareMethod(key, "ShowPerfCounters", "()", "VOID", 0, &Renderer::Nothing_f);
    DeclareMethod(key, "SetRenderTarget", "(OBJECT, INT, INT)", "VOID", 3, &Renderer::SetRenderTarget_f);
    DeclareMethod(key, "SetDepthTarget", "(OBJECT)", "VOID", 1, &Renderer::SetDepthTarget_f);
    DeclareMethod(key, "ClearTarget", "(INT)", "VOID", 1, &Renderer::ClearTarget_f);
    DeclareMethod(key, "ClearDepth", "()", "VOID", 0, &Renderer::ClearDepth_f);
    DeclareMethod(key, "ClearStencil", "()", "VOID", 0, &Renderer::ClearStencil_f);
    DeclareMethod(key, "ClearDepthStencil", "()", "VOID", 0, &Renderer::ClearDepthStencil_f);
    DeclareMethod(key, "Render", "()", "VOID", 0, &Renderer::Render_f);
    DeclareMethod(key, "SetTexture", "(INT, OBJECT)", "VOID", 2, &Renderer::SetTexture_f);
    DeclareMethod(key, "ResolveTo", "(OBJECT)", "VOID", 1, &Renderer::ResolveTo_f);
    DeclareMethod(key, "SetVertexShader", "(OBJECT)", "VOID", 1, &Renderer::SetVertexShader_f);
    DeclareMethod(key, "SetPixelShader", "(OBJECT)", "VOID", 1, &Renderer::SetPixelShader_f);
    DeclareMethod(key, "SetBlendMode", "(STRING)", "VOID", 1, &Renderer::SetBlendMode_f);
}

void Renderer::RegisterPlugins()
{
    GetDisplayModes(nullptr);
    // Caps has to exist before a shader model is set, because SetMaxShaderModel clamps only when
    // it finds one.
    Caps = std::make_unique<RendererCaps>();
    FixedFunction = std::make_unique<RendererFixedFunction>();
    SetPriority(-1);
    RegisterPlugin<ShaderManager>(this);
    RegisterPlugin<ImmediateRenderer>(this);
}

void Renderer::onAllPluginsInit()
{
    if (Application* application = Application::Instance()) {
        application->AddListener({kListenerPriority, &Renderer::WindowListener});
        listening_ = true;
    }
    // Ends the scene of an earlier initialisation first; otherwise the new pointer would overwrite
    // it and nothing could delete it.
    EndMainScene();
    MainScene = RenderScene::Make();
    CurrentScene = MainScene;
    ReleaseRenderScript();
}

// Update goes on waking and joining the tasks while suspended, but leaves the scene, the frame
// time and the drawing alone.
void Renderer::Stop()
{
    Suspended = true;
}

void Renderer::onAllPluginsUninit()
{
    ReleaseDevice();
}

void Renderer::Start()
{
    g_renderer.Set(this);
    SetBackBufferSize(this);
    SetRendererResourceRegistry(this);
    // With an empty registry the three layers get masks 1, 2 and 4, the first two of which
    // RenderFrame relies on. Uninit clears the registry together with the flag, so a later Start
    // adds them afresh, while a Start with the flag still set adds no duplicates.
    if (!running_) {
        AddRenderLayer("Default");
        AddRenderLayer("Transparent");
        AddRenderLayer("Shadowmap");
    }
    DeviceReady = false;
    Suspended = true;
    ResetStateCache(true);
    FrameTime = 0;
    DefaultColorTarget = nullptr;
    DefaultDepthTarget = nullptr;
    PluginNode::Start();
}

void Renderer::Update()
{
    TESSALY_PROFILE_SCOPE("Tessaly::Renderer::Update");
    // Handled ahead of the suspended test, so a requested check is carried out in a suspended
    // frame too.
    if (ResolutionCheckRequested) {
        CheckResolution();
        ResolutionCheckRequested = false;
    }
    WakeTasksAndWaitForJobs();
    if (Suspended) {
        // Each path out of Update joins the tasks woken above, so every wake is paired with one
        // join.
        tasks_.JoinAll();
        return;
    }
    if (MainScene)
        MainScene->Update();
    // A negative delta counts as 0; converted to unsigned it would add a huge time instead.
    if (Application* application = Application::Instance())
        FrameTime += uint64_t(std::max<int64_t>(application->GetDeltaMicroseconds(), 0));
    if (DeviceReady) {
        DrawFrame();
        ProcessNotifications(false);
    }
    tasks_.JoinAll();
}

void Renderer::WakeTasksAndWaitForJobs()
{
    tasks_.WakeAll();
    if (auto* jobs = JobManager::Instance())
        while (jobs->GroupCounter(1) != 0)
            platform::SwitchToOtherThread();
}

// Updates CurrentScene, which may be a side scene, where Update always takes the main one.
void Renderer::IdleFrame()
{
    WakeTasksAndWaitForJobs();
    if (CurrentScene)
        CurrentScene->Update();
    tasks_.JoinAll();
}

// While the script is still loading, or when no host is set, the default frame is drawn, so a late
// script does not hold up drawing.
void Renderer::DrawFrame()
{
    IRenderScriptHost* host = g_scriptHost.load();
    if (RenderScriptResource && host && host->IsScriptLoaded(RenderScriptResource))
        host->RunScript(RenderScriptResource, this);
    else
        RenderFrame();
}

void Renderer::Uninit()
{
    RenderLayers().clear();
    tasks_.RemoveAll();
    if (listening_) {
        if (Application* application = Application::Instance())
            application->RemoveListener({kListenerPriority, &Renderer::WindowListener});
        // Cleared so that a second Uninit does not remove the listener again.
        listening_ = false;
    }
    if (Tessaly::GetBackBufferSize() == this)
        SetBackBufferSize(nullptr);
    if (GetRendererResourceRegistry() == this)
        SetRendererResourceRegistry(nullptr);
    running_ = false;
    // The script goes before the loader's last passes, which would count it as still held.
    ReleaseRenderScript();
    EndMainScene();
    Caps.reset();
}

void Renderer::RenderFrame()
{
    if (MainScene) {
        SceneManager* scenes = SceneManager::Instance();
        Scene* scene = scenes ? scenes->GetCurrentScene() : nullptr;
        // The camera is taken anew each frame, since the current scene or its camera may have
        // changed; null is passed on when there is none.
        MainScene->SetCamera(scene ? scene->GetCamera() : nullptr);
    }
    SetRenderTarget(DefaultTarget(), 0, 0);
    SetDepthTarget(DefaultTarget(), 0);
    ClearTarget(0);
    ClearDepthStencil(true, true);
    if (MainScene) {
        // The scene is drawn twice, filtered by mask: 1 is layer 0 ("Default") and 2 is layer 1
        // ("Transparent"), so transparent objects come after the opaque ones. Layer 2, mask 4, is
        // not drawn here.
        Mask = 1;
        MainScene->Render();
        Mask = 2;
        MainScene->Render();
    }
    if (IGuiRenderPass* gui = g_guiPass.load())
        gui->Render();
}

void Renderer::EndMainScene()
{
    // Cleared even when there is no main scene, so no pointer to a deleted or side scene stays
    // behind.
    CurrentScene = nullptr;
    if (!MainScene)
        return;
    MainScene->Uninit();
    MainScene->Delete();
    MainScene = nullptr;
}

void Renderer::CheckResolution()
{
    Application* application = Application::Instance();
    if (!application)
        return;
    int32_t width = 0;
    int32_t height = 0;
    application->GetClientSize(width, height);
    bool fullscreen = application->IsFullscreen();
    if (fullscreen) {
        std::set<std::pair<uint16_t, uint16_t>> modes;
        GetDisplayModes(&modes);
        int32_t desktopWidth = 0;
        int32_t desktopHeight = 0;
        // Only full screen needs a listed mode. If 1000 x 700 is not in the set and the desktop is
        // 1920 x 1080, the size becomes 1920 x 1080; if the desktop size is unknown, the client
        // size stands.
        if (!modes.count({uint16_t(width), uint16_t(height)}) &&
            platform::WindowSystem::PrimaryScreenSize(desktopWidth, desktopHeight)) {
            TESSALY_LOG_WARNING_AT("Tessaly::Renderer::CheckResolution(461)", "Unsupported resolution %ix%i, switching to %ix%i",
                                   width, height, desktopWidth, desktopHeight);
            width = desktopWidth;
            height = desktopHeight;
        }
    }
    uint8_t antiAliasing = uint8_t(application->AntiAliasing);
    // Compared before the new values are stored below, or no change would ever show. The flag is
    // only raised here, so a reset already requested stays requested.
    if (uint16_t(width) != Width || uint16_t(height) != Height || antiAliasing != AntiAliasing ||
        uint8_t(fullscreen) != FullScreen)
        ResetRequested = true;
    Width = uint16_t(width);
    Height = uint16_t(height);
    AntiAliasing = antiAliasing;
    FullScreen = uint8_t(fullscreen);
}

void Renderer::CreateDevice()
{
    SetMaxShaderModelCB(SValue(int32_t(255)), 0);
    DeviceReady = true;
    // Setters compare with the cached state, so values kept from before this device could hide a
    // change it still needs.
    ResetStateCache(true);
}

void Renderer::ReleaseDevice()
{
    if (!DeviceReady)
        return;
    // Resources let go of their device objects while DeviceReady is still true. The Update after
    // the flag drops runs the tasks once more without drawing.
    ForEachResource([](IRendererResource* resource) { resource->OnDeviceRelease(); });
    DeviceReady = false;
    Update();
}

void Renderer::GetDisplayModes(std::set<std::pair<uint16_t, uint16_t>>* out)
{
    // An empty set is the only trigger for listing, so a device that reported no modes is asked
    // again on the next call.
    if (g_displayModes.empty()) {
        int32_t screenWidth = 0;
        int32_t screenHeight = 0;
        bool screenKnown = platform::WindowSystem::PrimaryScreenSize(screenWidth, screenHeight);
        for (const auto& mode : ListDisplayModes())
            if (!screenKnown || (mode.first <= screenWidth && mode.second <= screenHeight))
                g_displayModes.insert(mode);
        if (!g_displayModes.empty()) {
            // Pairs sort by width, then height, so the last one is the widest and, among equals,
            // the tallest: of 1920 x 1080 and 1920 x 1200 it is the latter, giving 1.6.
            const auto& widest = *g_displayModes.rbegin();
            g_displayAspect.store(float(widest.first) / float(widest.second));
        }
    }
    if (out && out != &g_displayModes)
        *out = g_displayModes;
}

void Renderer::ForgetDisplayModes()
{
    g_displayModes.clear();
    g_displayAspect.store(kDefaultDisplayAspect);
}

float Renderer::GetDisplayAspect()
{
    return g_displayAspect.load();
}

void Renderer::SetDisplayAspect(float aspect)
{
    g_displayAspect.store(aspect);
}

void Renderer::AddRendererResource(IRendererResource* resource)
{
    if (!resource)
        return;
    ScopedLock hold(*this);
    // The extra reference for a non-empty list: the first resource adds two references in all,
    // each later one adds one, and a duplicate adds none.
    if (DeviceResources.empty())
        AddRef();
    if (std::find(DeviceResources.begin(), DeviceResources.end(), resource) != DeviceResources.end())
        return;
    AddRef();
    DeviceResources.push_back(resource);
}

void Renderer::RemoveRendererResource(IRendererResource* resource)
{
    bool emptied = false;
    {
        ScopedLock hold(*this);
        auto it = std::find(DeviceResources.begin(), DeviceResources.end(), resource);
        if (it == DeviceResources.end())
            return;
        DeviceResources.erase(it);
        emptied = DeviceResources.empty();
        // Cannot be the last reference, because the one held for the non-empty list is given back
        // only below.
        Release();
    }
    // Done after the lock is left: the renderer is its own lock, and this release may destroy it.
    if (emptied)
        Release();
}

std::size_t Renderer::GetResourceCount()
{
    ScopedLock hold(*this);
    return DeviceResources.size();
}

// Names are not compared, so adding a name twice uses up two bits. The third layer gets 1 << 2,
// mask 4; a null name is stored as an empty one.
uint32_t Renderer::AddRenderLayer(const char* name)
{
    std::vector<std::string>& layers = RenderLayers();
    if (layers.size() >= kMaxRenderLayers) {
        TESSALY_LOG_ERROR("No room for render layer \"%s\": a mask has %u bits", name ? name : "", kMaxRenderLayers);
        return 0;
    }
    layers.emplace_back(name ? name : "");
    return 1u << (layers.size() - 1);
}

// The pointer lasts only until the registry changes, since adding a layer can move the strings and
// Uninit clears them.
const char* Renderer::GetRenderLayerName(uint32_t index)
{
    const std::vector<std::string>& layers = RenderLayers();
    return index < layers.size() ? layers[index].c_str() : nullptr;
}

uint32_t Renderer::GetRenderLayerCount()
{
    return uint32_t(RenderLayers().size());
}

bool Renderer::WindowListener(platform::Window*, const platform::WindowMessage& message)
{
    using platform::WindowMessageType;
    Renderer* renderer = Instance();
    if (!renderer)
        return false;
    switch (message.type) {
    case WindowMessageType::Resize:
    case WindowMessageType::Restore:
    case WindowMessageType::Maximize:
        renderer->CheckResolution();
        renderer->Suspended = false;
        break;
    case WindowMessageType::Minimize:
        // The reset is only requested here and stays pending while suspended; a later Restore
        // message checks the size and lifts the suspension.
        renderer->RequestReset();
        renderer->Suspended = true;
        break;
    default:
        break;
    }
    return false;
}

void Renderer::ReleaseRenderScript()
{
    if (!RenderScriptResource)
        return;
    if (IRenderScriptHost* host = g_scriptHost.load())
        host->ReleaseScript(RenderScriptResource);
    RenderScriptResource = nullptr;
}

// The old script is given back before the new one is taken, even when the name is the same. An
// empty or unknown name leaves no script, and DrawFrame falls back to RenderFrame.
void Renderer::SetRenderScript(const SValue& value)
{
    RenderScript = value.ToString();
    ReleaseRenderScript();
    IRenderScriptHost* host = g_scriptHost.load();
    if (host && RenderScript.Length() > 0)
        RenderScriptResource = host->AcquireScript(RenderScript.c_str());
}

// Keeps the low byte, turns 1 into 0, then clamps to the range in Caps. With a minimum of 2 and a
// device model of 3, 255 becomes 3 and 1 becomes 2. The upper bound is applied last and so wins;
// without Caps the value is stored unclamped.
void Renderer::SetMaxShaderModel(const SValue& value)
{
    uint8_t model = uint8_t(value.ToInt() & 0xFF);
    if (model == 1)
        model = 0;
    if (Caps) {
        model = std::max(model, Caps->MinShaderModel);
        model = std::min(model, Caps->ShaderModel);
        Caps->ShaderModelLimit = model;
    }
    MaxShaderModel = model;
}

} // namespace Tessaly
