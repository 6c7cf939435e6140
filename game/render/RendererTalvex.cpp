/*
 * Holds the game renderer's resources through its life and hands them to the frame, the terrain
 * and the materials. onAllPluginsInit builds the cameras, the vertex ring and the texture
 * references; Update then culls the terrain, runs the back end's frame and publishes sizes; Stop
 * and Uninit let the resources go. Code without a renderer pointer goes through the static
 * functions, which ask the running instance first or read the file-level values below. The shadow
 * maps reach the terrain through a callback that is installed last at start-up and removed first
 * in Stop.
 */
#include "game/render/RendererTalvex.h"

#include "engine/render/ColorTexture.h"
#include "engine/render/PostProcess.h"
#include "engine/render/RenderBuffer.h"
#include "engine/render/RenderScene.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/ShaderManager.h"
#include "engine/render/TextureManager.h"
#include "engine/render/VertexFormat.h"
#include "engine/resource/Camera.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/object/SValue.h"
#include "engine/runtime/plugins/Plugins.h"
#include "game/screens/GameFonts.h"
#include "game/session/Game.h"
#include "game/settings/Config.h"
#include "game/world/GameCameras.h"
#include "game/world/Map.h"
#include "game/world/terrain/QuorlHeightmap.h"
#include "game/render/GameShadowmaps.h"
#include "platform/Window.h"

#include <algorithm>
#include <atomic>
#include <typeinfo>

using namespace Tessaly;

namespace {

RendererTalvex::State g_talvexState;
// Atomics, so the static getters can read them from any thread without the renderer lock. A zero
// in g_dynamicFormat also means that the two formats are not registered yet.
std::atomic<uint32_t> g_dynamicFormat{0};
std::atomic<uint32_t> g_secondFormat{0};
std::atomic<uint16_t> g_screenWidth{0};
std::atomic<uint16_t> g_screenHeight{0};

struct ColorTextureRow {
    const char* name;
    Vector4 color;
};
// Row order must match ColorTextureIndex and the indices of colorTextures_. The normal row is a
// flat surface in the usual encoding: 0.5, 0.5, 1 times 2 minus 1 gives the vector 0, 0, 1.
constexpr ColorTextureRow kColorTextureRows[3] = {
    {"_colorTex/black", {0.0f, 0.0f, 0.0f, 1.0f}},
    {"_colorTex/white", {1.0f, 1.0f, 1.0f, 1.0f}},
    {"_colorTex/normal", {0.5f, 0.5f, 1.0f, 0.0f}},
};
enum ColorTextureIndex : uint32_t { COLOR_BLACK = 0, COLOR_WHITE = 1, COLOR_NORMAL = 2 };

// Same order as ShadowMapIndex, because shadowMaps_ is filled by position from this list.
const char* const kShadowMapNames[3] = {"Shadowmap", "ShadowmapLQ", "ShadowmapColor"};

// The shadow maps the last pass drew, with their cameras' view-projections, for the terrain.
const GameShadowmapRecord* TalvexShadowmapRecord(int index)
{
    // Static storage keeps the returned pointer valid after the call, but the next call for the
    // same index overwrites its contents.
    static GameShadowmapRecord records[2];
    RendererTalvex* renderer = RendererTalvex::Instance();
    // The far map counts as drawn first, so index 1 needs a count of 1 and index 0 needs 2. With a
    // count of 1, index 0 gives null (1 < 2) while index 1 goes on (1 < 1 is false).
    if (!renderer || index < 0 || index > 1 || renderer->GetShadowMapsDrawn() < 2 - index)
        return nullptr;
    // Map and camera must belong together: index 0 pairs SHADOWMAP with the near camera, index 1
    // pairs SHADOWMAP_LQ with the far one. A mixed pair would project the terrain with the wrong
    // matrix.
    RenderTexture* map = renderer->GetShadowmap(index == 0 ? RendererTalvex::SHADOWMAP : RendererTalvex::SHADOWMAP_LQ);
    Camera* camera = renderer->GetShadowCamera(index == 1);
    if (!map || !camera)
        return nullptr;
    records[index].texture = map;
    records[index].lightMatrix = camera->ViewProjection;
    return &records[index];
}

bool LowMemoryProfile()
{
    const Application* application = Application::Instance();
    return application && application->LowMemoryProfile;
}

} // namespace

RendererTalvex::RendererTalvex() = default;

RendererTalvex::~RendererTalvex() = default;

RendererTalvex* RendererTalvex::Instance()
{
    // Materials ask for it several times per draw: the exact type is checked first, a cheap
    // comparison, and only another type (a subclass, or another renderer) pays for the cast.
    Renderer* renderer = Renderer::Instance();
    // The null test must come first, since typeid on a dereferenced null pointer throws. A null
    // renderer falls through to the cast, which returns null.
    if (renderer && typeid(*renderer) == typeid(RendererTalvex))
        return static_cast<RendererTalvex*>(renderer);
    return dynamic_cast<RendererTalvex*>(renderer);
}

void RendererTalvex::RegisterMembers(const char* key)
{
    RendererDX::RegisterMembers(key);
    DeclareGroup(key, "Rendering");
    DeclareMethod(key, "RenderGUI", "()", "VOID", 0, &RendererTalvex::RenderGUI_f);
    DeclareMethod(key, "RenderShadowmaps", "()", "VOID", 0, &RendererTalvex::RenderShadowmaps_f);
    DeclareMethod(key, "SetShadowmapCamera", "(INT)", "VOID", 1, &RendererTalvex::SetShadowmapCamera_f);
    DeclareMethod(key, "SetSceneStencil", "()", "VOID", 0, &RendererTalvex::SetSceneStencil_f);
    DeclareMethod(key, "SetOccludedStencil", "()", "VOID", 0, &RendererTalvex::SetOccludedStencil_f);
    DeclareMethod(key, "RestoreStencil", "()", "VOID", 0, &RendererTalvex::RestoreStencil_f);
    DeclareMethod(key, "RenderBillboards", "()", "VOID", 0, &RendererTalvex::RenderBillboards_f);
    DeclareGroup(key, "Dev");
    DeclareMethod(key, "ComparisonCopy", "()", "VOID", 0, &RendererTalvex::ComparisonCopy_f);
    Declare(key, "EnableComparison", EnableComparison);
    Declare(key, "CompShaderModel", CompShaderModel);
    Declare(key, "CompShaderQuality", CompShaderQuality);
    Declare(key, "CompEnableBloom", CompEnableBloom);
    Declare(key, "CompEnableColorCorrection", CompEnableColorCorrection);
    Declare(key, "CompEnableOutlines", CompEnableOutlines);
    Declare(key, "CompEnableShadows", CompEnableShadows);
    Declare(key, "CompEnableShadowSplits", CompEnableShadowSplits);
    Declare(key, "CompEnableGrass", CompEnableGrass);
    Declare(key, "PassMode", PassMode);
}

void RendererTalvex::onAllPluginsInit()
{
    RendererDX::onAllPluginsInit();
    ProcessNotifications(true);
    SetRenderScript(SValue("Render/Default"));
    // Listed in the order of the header's mask constants, Additive 0x8 up to Depth 0x100; keep the
    // two in step.
    for (const char* layer : {"Additive", "Occluded", "Post-Additive", "Minimap", "Bloom", "Depth"})
        AddRenderLayer(layer);
    // The null checks here and below let initialisation run again after Stop, which clears these
    // pointers, without replacing a camera that still exists. The far camera spans 256 units, four
    // times the near one's 64.
    if (!nearShadow_)
        nearShadow_ = MakeShadowCamera(64.0f);
    if (!farShadow_)
        farShadow_ = MakeShadowCamera(256.0f);
    // The ids outlive the renderer, so a second initialisation reuses them. Both are registered
    // together, which is why testing one is enough; this must precede the ring's creation, which
    // needs the id.
    if (g_dynamicFormat.load() == 0) {
        g_dynamicFormat.store(VertexFormat::Register(kDynamicFormatMask));
        g_secondFormat.store(VertexFormat::Register(kSecondFormatMask));
    }
    if (!LowMemoryProfile() && !dynamicBuffer_)
        dynamicBuffer_ = CreateVertexBuffer(kDynamicVertices, g_dynamicFormat.load(), RenderBuffer::CF_DYNAMIC, nullptr);
    // From here on Update does its work, and a later Start skips the back end's Start.
    running_ = true;
    TextureManager* textures = TextureManager::Instance();
    for (uint32_t i = 0; i < 3; ++i)
        shadowMaps_[i] = ResourceRef<RenderTexture>(EngineString(kShadowMapNames[i]), textures);
    refraction_ = ResourceRef<RenderTexture>(EngineString("RT/Refraction"), textures);
    for (uint32_t i = 0; i < 3; ++i)
        colorTextures_[i].Assign(MakeColorTexture(i));
    // Installed once the cameras and map references exist, as the callback reads both.
    SetGameShadowmapSource(&TalvexShadowmapRecord);
}

Camera* RendererTalvex::MakeShadowCamera(float extent)
{
    // Gives null when the plugin system yields no Camera, so users of the shadow cameras must test
    // for it. The renderer owns the result and deletes it in Stop.
    auto* camera = dynamic_cast<Camera*>(Plugins::CreateByTypeKey("Camera"));
    if (!camera)
        return nullptr;
    camera->Start();
    camera->Fov = 0.0f;
    camera->zNear = 1.0f;
    camera->zFar = 500.0f;
    camera->OrthoWidth = extent;
    camera->OrthoHeight = extent;
    camera->CenteredOrtho = false;
    // The fields above are written directly, so the projection has to be marked for rebuilding by
    // hand.
    camera->ProjectionDirty = true;
    return camera;
}

ColorTexture* RendererTalvex::MakeColorTexture(uint32_t index)
{
    TextureManager* textures = TextureManager::Instance();
    // The index is not checked here; callers must pass 0 to 2.
    const ColorTextureRow& row = kColorTextureRows[index];
    auto* texture = dynamic_cast<ColorTexture*>(textures ? textures->GetOrCreate("ColorTexture", row.name) : nullptr);
    if (!texture)
        return nullptr;
    // Textures are shared by name, so one that is already loaded keeps its colour and is only
    // pinned again. A new one gets its colour before Load.
    if (texture->GetLoadingState() != LS_LOADED) {
        texture->SetSaveableFlag(false);
        texture->SetColorCB(SValue(row.color), 0);
        texture->Load();
    }
    texture->SetKeepLoaded(true);
    return texture;
}

void RendererTalvex::Start()
{
    if (!running_)
        RendererDX::Start();
}

void RendererTalvex::Update()
{
    if (!running_)
        return;
    for (Camera* camera : {nearShadow_, farShadow_})
        if (camera)
            camera->PrepareForDrawing();
    // Must come before the back end's update, which draws the frame, so that the visible tiles fit
    // this frame's camera.
    CullTerrainTiles();
    RendererDX::Update();
    g_screenWidth.store(Width);
    g_screenHeight.store(Height);
    UpdateAspectFactor();
    // Written again on every update, so another value set for the camera's Aspect lasts only until
    // then.
    if (Game* game = Game::Instance())
        if (GameCamera* camera = game->GetGameCamera())
            Scriptable::SetAttributeValue(SValue(-1.0f), camera, "Aspect", 0);
    // An offset of 0 makes the next frame's first allocation discard the old buffer contents.
    ringOffset_ = 0;
}

void RendererTalvex::Uninit()
{
    // The textures go in the tree's end-of-run sweep, before this object's destructor.
    refraction_ = ResourceRef<RenderTexture>();
    for (ResourceRef<ColorTexture>& texture : colorTextures_)
        texture = ResourceRef<ColorTexture>();
    RendererDX::Uninit();
}

void RendererTalvex::CullTerrainTiles()
{
    Map* map = Map::GetCurrentMap();
    QuorlHeightmap* terrain = map ? map->GetTerrain() : nullptr;
    SceneManager* scenes = SceneManager::Instance();
    Scene* scene = scenes ? scenes->GetCurrentScene() : nullptr;
    if (!terrain || !scene)
        return;
    // The camera may have moved since its own update: cull through where it is now.
    ScopedFreeze freeze(*scene);
    if (Camera* camera = scene->GetCamera())
        camera->PrepareForDrawing();
    terrain->CullTilesForCamera();
}

void RendererTalvex::Stop()
{
    // Removed before anything is released, so the terrain can't fetch a record built from a map or
    // camera that is going away.
    SetGameShadowmapSource(nullptr);
    shadowMapsDrawn_ = 0;
    for (ResourceRef<RenderTexture>& shadowMap : shadowMaps_)
        shadowMap = ResourceRef<RenderTexture>();
    if (dynamicBuffer_) {
        dynamicBuffer_->Destroy();
        dynamicBuffer_ = nullptr;
    }
    RendererDX::Stop();
    // Pointers to the members are used so that each one can be set to null, which the checks in
    // onAllPluginsInit rely on.
    for (Camera** camera : {&nearShadow_, &farShadow_}) {
        if (!*camera)
            continue;
        (*camera)->Uninit();
        (*camera)->Delete();
        *camera = nullptr;
    }
}

namespace {

// The display's width over height: the back buffer in full screen, else the primary screen (the
// back buffer without one); 1 for an empty size.
float DisplayRatio(const Renderer& renderer)
{
    int32_t width = renderer.GetWidth();
    int32_t height = renderer.GetHeight();
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    // Width and height are replaced together, and only when the query succeeds with a usable
    // height. A window of 800 by 600 on a 1920 by 1080 screen therefore gives 1.78, not 1.33.
    if (!renderer.IsFullScreen() && platform::WindowSystem::PrimaryScreenSize(screenWidth, screenHeight) &&
        screenHeight > 0) {
        width = screenWidth;
        height = screenHeight;
    }
    return height > 0 ? float(width) / float(height) : 1.0f;
}

} // namespace

float RendererTalvex::GetAspectRatio() const
{
    // With the automatic setting the two values cancel out to 1. With the 4:3 setting on a 1920 by
    // 1080 screen, 1.778 / 1.333 gives about 1.333.
    return DisplayRatio(*this) / GetDisplayAspect();
}

void RendererTalvex::UpdateAspectFactor()
{
    const Config* config = Config::Instance();
    // A missing config counts as 0, the display's own ratio. The fixed choices are 4:3, 16:9 and
    // 16:10, and an unknown value leaves the previous factor in place.
    switch (config ? config->AspectRatio : 0) {
    case 0:
        SetDisplayAspect(DisplayRatio(*this));
        break;
    case 1:
        SetDisplayAspect(1.3333334f);
        break;
    case 2:
        SetDisplayAspect(1.7777778f);
        break;
    case 3:
        SetDisplayAspect(1.6f);
        break;
    default:
        break;
    }
}

uint16_t RendererTalvex::ScreenWidth()
{
    return g_screenWidth.load();
}

uint16_t RendererTalvex::ScreenHeight()
{
    return g_screenHeight.load();
}

uint32_t RendererTalvex::DynamicVertexFormat()
{
    return g_dynamicFormat.load();
}

uint32_t RendererTalvex::SecondVertexFormat()
{
    return g_secondFormat.load();
}

void RendererTalvex::AddBillboard(const Vector3& position, const std::string& text, const Vector4& colour, float life,
                                  float size)
{
    // The font is made on the main thread only; a billboard added elsewhere finds it when drawn.
    Font* font = IsMainThread() ? GetMenuFont(40.0f, false) : nullptr;
    // Taken after the font lookup, so that GetMenuFont does not run under the renderer lock.
    ScopedLock hold(*this);
    billboards_.push_back({position, life, size, colour, font, text});
}

std::vector<RendererTalvex::Billboard> RendererTalvex::GetBillboards()
{
    ScopedLock hold(*this);
    return billboards_;
}

void RendererTalvex::AddWorldGUI(const Vector3& position, IWorldGUIElement* key)
{
    // Duplicates are not checked: a key added twice has two records and needs two removals. Only
    // the pointer is stored, so an element must be removed before it is destroyed. The list is not
    // locked, unlike the billboards.
    worldGUIs_.push_back({key, position, 1.0f});
}

void RendererTalvex::SetWorldGUIPosition(IWorldGUIElement* key, const Vector3& position)
{
    auto found = std::find_if(worldGUIs_.begin(), worldGUIs_.end(), [key](const WorldGUI& gui) { return gui.key == key; });
    if (found != worldGUIs_.end())
        found->position = position;
}

void RendererTalvex::RemoveWorldGUI(IWorldGUIElement* key)
{
    auto found = std::find_if(worldGUIs_.begin(), worldGUIs_.end(), [key](const WorldGUI& gui) { return gui.key == key; });
    if (found != worldGUIs_.end())
        worldGUIs_.erase(found);
}

RenderTexture* RendererTalvex::GetShadowmap(int32_t index)
{
    return index >= 0 && index < 3 ? shadowMaps_[index].Get() : nullptr;
}

// Hands out consecutive ranges of one buffer and returns it still mapped; the caller writes its
// vertices and unmaps it through GetDynamicBuffer before drawing. `first`, which may be null,
// receives the range's starting vertex.
void* RendererTalvex::AllocDynamicVertices(uint32_t count, uint32_t* first)
{
    if (LowMemoryProfile() || !dynamicBuffer_)
        return nullptr;
    const uint32_t capacity = dynamicBuffer_->GetCount();
    // Rejecting oversized counts here guarantees that a request fits once the ring has wrapped to
    // 0.
    if (count > capacity) {
        TESSALY_LOG_WARNING("%u dynamic vertices asked for, the ring holds %u", count, capacity);
        return nullptr;
    }
    uint32_t flags = RenderBuffer::MAP_WRITE;
    // The offset never exceeds the capacity, so the subtraction can't wrap below zero. With 8192
    // vertices and the offset at 8000, a request for 300 exceeds the 192 left: it starts at 0 with
    // a discard, and the offset becomes 300.
    if (ringOffset_ == 0 || count > capacity - ringOffset_) {
        ringOffset_ = 0;
        flags |= RenderBuffer::MAP_DISCARD;
    } else {
        // Promises the driver that vertices already handed out stay untouched, so it need not wait
        // for draws still using them. This holds because the offset only moves forward between
        // discards.
        flags |= RenderBuffer::MAP_NOOVERWRITE;
    }
    void* mapped = dynamicBuffer_->Map(ringOffset_, ringOffset_ + count, flags);
    if (!mapped)
        return nullptr;
    if (first)
        *first = ringOffset_;
    // Advanced only after a successful map, so a failed one uses up no vertices.
    ringOffset_ += count;
    return mapped;
}

SValue RendererTalvex::ComparisonCopy_f(int, SValue*)
{
    // Copies the current settings into the Comp attributes. Where a subsystem is missing, the
    // attributes taken from it keep their earlier values.
    CompShaderModel = MaxShaderModel;
    if (ShaderManager* shaders = ShaderManager::Instance())
        CompShaderQuality = shaders->Quality;
    if (PostProcess* post = PostProcess::Instance()) {
        // Read by attribute name, so renaming the attribute in PostProcess breaks this without a
        // compile error.
        CompEnableBloom = Scriptable::GetAttributeValue(post, "EnableBloom", 0).ToBool();
        CompEnableColorCorrection = Scriptable::GetAttributeValue(post, "EnableColorCorrection", 0).ToBool();
    }
    if (const Config* config = Config::Instance()) {
        CompEnableShadows = config->EnableShadowmaps;
        CompEnableShadowSplits = config->EnableShadowSplits;
        CompEnableGrass = config->EnableGrass;
    }
    return SValue();
}

// The render mask and pass mode the world reads while no renderer runs.

RendererTalvex::State& RendererTalvex::Get()
{
    return g_talvexState;
}

void RendererTalvex::Reset()
{
    // Assigned in place, so references obtained from Get stay valid and see the defaults: the
    // default layer's mask and pass mode 0.
    g_talvexState = State{};
}

uint8_t RendererTalvex::CurrentPassMode()
{
    // PassMode belongs to this class, so any other renderer falls back to State, whereas
    // RenderMask accepts whichever renderer runs. The value is narrowed to eight bits.
    const auto* renderer = dynamic_cast<const RendererTalvex*>(Renderer::Instance());
    return renderer ? uint8_t(renderer->PassMode) : g_talvexState.passMode;
}

uint32_t RendererTalvex::RenderMask()
{
    const Renderer* renderer = Renderer::Instance();
    return renderer ? uint32_t(renderer->GetMask()) : g_talvexState.renderMask;
}

RenderScene& RendererTalvex::MainRenderScene()
{
    // The scene returned can change when a renderer starts or stops, so ask again rather than keep
    // the reference.
    Renderer* renderer = Renderer::Instance();
    if (renderer && renderer->GetMainScene())
        return *renderer->GetMainScene();
    // Made only without a renderer's scene (tests without a renderer); kept until the process ends.
    static RenderScene* standIn = RenderScene::Make();
    return *standIn;
}

BaseTexture* RendererTalvex::GetColorTexture(uint32_t index)
{
    return index < 3 ? colorTextures_[index].Get() : nullptr;
}

namespace {

// Prefers the renderer's held reference and falls back to `make` when there is no game renderer or
// its reference does not resolve. The maker comes in as a pointer because MakeColorTexture is
// private and a free function can't name it.
BaseTexture* TalvexColorTexture(uint32_t index, ColorTexture* (*make)(uint32_t))
{
    if (RendererTalvex* renderer = RendererTalvex::Instance())
        if (BaseTexture* held = renderer->GetColorTexture(index))
            return held;
    return make(index);
}

} // namespace

BaseTexture* RendererTalvex::WhiteTexture()
{
    return TalvexColorTexture(COLOR_WHITE, &MakeColorTexture);
}

BaseTexture* RendererTalvex::NormalTexture()
{
    return TalvexColorTexture(COLOR_NORMAL, &MakeColorTexture);
}

BaseTexture* RendererTalvex::BlackTexture()
{
    return TalvexColorTexture(COLOR_BLACK, &MakeColorTexture);
}

BaseTexture* RendererTalvex::RefractionTarget()
{
    RendererTalvex* renderer = Instance();
    return renderer ? renderer->GetRefractionTarget() : nullptr;
}

BaseTexture* RendererTalvex::ColorDepthTarget()
{
    // The target is asked of the post-process, so it is null while none exists, even with a
    // renderer running.
    PostProcess* post = PostProcess::Instance();
    return post ? post->GetColorDepthTarget() : nullptr;
}
