/*
 * Runs a level as an actor: it publishes the level's settings as attributes, makes one map current
 * and drives its terrain, fog and ground passes. Attribute callbacks store a value and, where the
 * frame needs it, pass it on to the renderer, the terrain or the sun. Values set off the main
 * thread are only stored, and OnAddToScene hands them over once the map joins its scene. That join
 * also makes the sun, the sky and the minimap texture, and OnRemoveFromScene gives up the current
 * place again. The flag running_ separates the map that became current from one turned away.
 */
#include "game/world/Map.h"

#include "engine/model/MeshResource.h"
#include "engine/render/LightManager.h"
#include "engine/render/RenderScene.h"
#include "engine/render/Renderer.h"
#include "engine/render/TextureManager.h"
#include "engine/resource/Actor.h"
#include "engine/resource/Camera.h"
#include "engine/resource/ResourceInstance.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/resource/UserData.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/app/Profiler.h"
#include "engine/runtime/math/Quaternion.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/text/Format.h"
#include "game/ai/AIManager.h"
#include "game/ai/PathFinder.h"
#include "game/mapobjects/MapActor.h"
#include "game/mapobjects/MapObjectTables.h"
#include "game/mapobjects/ObjectiveSystem.h"
#include "game/render/QuorlMaterial.h"
#include "game/render/QuorlPostProcess.h"
#include "game/render/RendererTalvex.h"
#include "game/settings/Config.h"
#include "game/world/GroundMesh.h"
#include "game/world/MapGameLink.h"
#include "game/world/MapRoad.h"
#include "game/world/terrain/QuorlHeightmap.h"
#include "engine/render/Material.h"
#include "game/world/terrain/HeightmapMaterial.h"

#include <algorithm>

namespace Tessaly {
namespace {

// The renderer and its light manager are read by the frame on the main thread: a level read from
// its file on a loader thread hands its values over when it joins its scene (Map::ShareWithRenderer).
Renderer* SharedRenderer()
{
    // Without an application the caller counts as the main thread. Null tells a callback to store
    // its field and leave the renderer alone.
    const Application* application = Application::Instance();
    return !application || application->IsMainThread() ? Renderer::Instance() : nullptr;
}

// The inherited attributes a map neither lists, loads nor saves.
const char* const kRemovedAttributes[] = {"Pos",       "Scale", "Rot",       "Entity",      "Active",
                                          "ActivationType",    "UnloadTime", "CalculateBoundingBox",
                                          "Transform", "BoundingBox",        "Events",      "OnUpdate"};

constexpr float kDefaultFarPlaneTarget = 400.0f;
// A share of the remaining distance per update, not per second.
constexpr float kFarPlaneEasing = 0.1f;
constexpr float kFogEndOfFarPlane = 0.9f;
constexpr float kWorldExtent = 1000.0f;

// Not owned. Written only through SetCurrentMap, so that ITerrainSource changes with it; the
// destructor clears it when it still names the dying map.
Map* g_currentMap = nullptr;
// Numbers the minimap textures of the process.
int32_t g_minimapCounter = 0;

// Null also when the key names something that is not a resource manager.
ResourceManager* FindManager(const char* key)
{
    return dynamic_cast<ResourceManager*>(Plugins::FindRegistered(key));
}

// Null without a scene or before the object is made, which the light callbacks meet when values
// arrive before the sun exists.
Entity* FindSceneObject(const char* name)
{
    Scene* scene = MapGameLink::CurrentScene();
    return scene ? scene->FindObject(name) : nullptr;
}

} // namespace

Map::Map()
{
    // Only the default pass for now; BecomeCurrent widens the mask.
    RenderMask = RendererTalvex::kMaskDefault;
}

Map::~Map()
{
    // The current pointer goes first, so nobody can reach this map through it while its terrain is
    // destroyed.
    if (g_currentMap == this)
        SetCurrentMap(nullptr);
    if (m_terrain)
        m_terrain->DestroyNow();
}

void Map::RegisterMembers(const char* key)
{
    // The base must declare its attributes first, or there would be nothing for the loop below to
    // remove.
    GameActor::RegisterMembers(key);
    for (const char* name : kRemovedAttributes)
        RemoveAttribute(key, name);
    DeclareGroup(key, "Objectives");
    Declare(key, "ObjectivePercentage", ObjectivePercentage);
    DeclareGroup(key, "Fake Perspective");
    Declare(key, "EnabledFP", EnabledFP, &Map::SetEnabledFPCB);
    Declare(key, "PositionFP", PositionFP);
    Declare(key, "HeightFP", HeightFP);
    DeclareGroup(key, "Game Camera");
    Declare(key, "CameraHeight", CameraHeight, &Map::SetCameraHeightCB);
    Declare(key, "CameraOffset", CameraOffset, &Map::SetCameraOffsetCB);
    Declare(key, "CameraFov", CameraFov, &Map::SetCameraFovCB);
    Declare(key, "OrigCameraHeight", OrigCameraHeight, &Map::SetOrigCameraHeightCB);
    Declare(key, "OrigCameraOffset", OrigCameraOffset, &Map::SetOrigCameraOffsetCB);
    Declare(key, "OrigCameraFov", OrigCameraFov, &Map::SetOrigCameraFovCB);
    DeclareGroup(key, "Pathfinding");
    Declare(key, "CharGridWeight", CharGridWeight);
    DeclareGroup(key, "Visual");
    Declare(key, "SkyZenith", SkyZenith);
    Declare(key, "SkyHorizon", SkyHorizon);
    Declare(key, "Ambient", Ambient, &Map::SetAmbientCB);
    Declare(key, "HemiSphereSky", HemiSphereSky);
    Declare(key, "HemiSphereGround", HemiSphereGround);
    Declare(key, "RimColor", RimColor);
    Declare(key, "ColorCorrectionPreset", ColorCorrectionPreset, &Map::SetColorCorrectionPresetCB);
    Declare(key, "LightAngle", LightAngle, &Map::SetLightAngleCB);
    Declare(key, "LightColor", LightColor, &Map::SetLightColorCB);
    Declare(key, "MakeMinimap", MakeMinimap, &Map::SetMakeMinimapCB);
    Declare(key, "MinimapGroundColor", MinimapGroundColor);
    Declare(key, "MinimapWaterColor", MinimapWaterColor);
    Declare(key, "Minimap", Minimap, &Map::SetMinimapCB);
    DeclareGroup(key, "Fog");
    Declare(key, "FogEnabled", FogEnabled, &Map::SetFogEnabledCB);
    Declare(key, "VerticalFogEnabled", VerticalFogEnabled, &Map::SetVerticalFogEnabledCB);
    Declare(key, "FogColor", FogColor, &Map::SetFogColorCB);
    Declare(key, "VerticalFogColor", VerticalFogColor, &Map::SetVerticalFogColorCB);
    Declare(key, "FogParams", FogParams, &Map::SetFogParamsCB);
    Declare(key, "VerticalFogParams", VerticalFogParams, &Map::SetVerticalFogParamsCB);
    Declare(key, "OverrideFarPlane", OverrideFarPlane);
    DeclareGroup(key, "Terrain");
    Declare(key, "WalkableSlope", WalkableSlope);
    Declare(key, "Size", Size, &Map::SetSizeCB);
    Declare(key, "Material", Material, &Map::SetMaterialCB);
    Declare(key, "BlockSize", BlockSize, &Map::SetBlockSizeCB);
    DeclareEnum(key, "TerrainType", TerrainType);
    DeclareGroup(key, "Grass");
    Declare(key, "GrassMaterial", GrassMaterial, &Map::SetGrassMaterialCB);
    Declare(key, "GrassMesh", GrassMesh, &Map::SetGrassMeshCB);
    Declare(key, "GrassDensity", GrassDensity, &Map::SetGrassDensityCB);
    Declare(key, "GrassSize", GrassSize);
    Declare(key, "GrassVisibility", GrassVisibility);
    DeclareGroup(key, "Water");
    Declare(key, "EnableWater", EnableWater);
    Declare(key, "WaterMaterial", WaterMaterial, &Map::SetWaterMaterialCB);
    // Declared without a callback: the value is read when needed, here by GetTerrainExtras and
    // GetTerrainShading, so a change takes effect at their next call.
    Declare(key, "WaterLevel", WaterLevel);
    Declare(key, "WaterParts", WaterParts, &Map::SetWaterPartsCB);
    Declare(key, "MapRoadBias", MapRoadBias);
    Declare(key, "MapRoadBiasScale", MapRoadBiasScale);
    DeclareMethod(key, "Restart", "()", "VOID", 0, &Map::Restart_f);
}

void Map::Start()
{
    GameActor::Start();
    // Only the current map runs its per-frame work.
    running_ = false;
    // The terrain keeps a pointer to this map. A second Start keeps the terrain already made.
    if (!m_terrain)
        m_terrain = new QuorlHeightmap(this);
}

// ---- Per frame ---------------------------------------------------------------------------------

void Map::Update()
{
    TESSALY_PROFILE_SCOPE("Tessaly::Map::Update");
    // A map that was turned away, or has not joined a scene yet, still gets the base update below.
    if (running_) {
        UpdateFarPlaneAndFog();
        // Also without a navigation file: the solver then plans on the all-zero grid, and its
        // pool must not grow for the whole level.
        PathFinder::Instance().ResetNodePool();
        if (m_terrain)
            m_terrain->Update();
    }
    GameActor::Update();
}

void Map::UpdateFarPlaneAndFog()
{
    // An override of 0 means none, and the default of 400 is the target.
    const float target = OverrideFarPlane != 0.0f ? OverrideFarPlane : kDefaultFarPlaneTarget;
    const float before = MapGameLink::GetFarPlane();
    // Moves a tenth of the way each call: from 1000 towards 400 it goes to 940, then 886. The fog
    // below follows the eased value, not the target.
    MapGameLink::SetFarPlane(before + (target - before) * kFarPlaneEasing);
    const float farPlane = MapGameLink::GetFarPlane();
    // The fog must end before the far plane, and its start shrinks in proportion. FogParams (100,
    // 500) with a far plane at 400 give an end of 360 and a start of 360 / 500 * 100 = 72.
    const float fogEnd = std::min(FogParams.y, kFogEndOfFarPlane * farPlane);
    // A fog range ending at 0 would divide by zero: the fog then starts at 0.
    const float fogStart = FogParams.y != 0.0f ? fogEnd / FogParams.y * FogParams.x : 0.0f;
    if (Renderer* renderer = Renderer::Instance())
        renderer->SetFogRange(fogStart, fogEnd);
}

void Map::RenderTerrainPasses()
{
    // Called once per pass, with the mask telling which. The terrain draws in the default pass of
    // every mode, while roads, grass, ground quads and water need pass mode 1.
    const uint32_t mask = RendererTalvex::RenderMask();
    const bool roadPass = RendererTalvex::CurrentPassMode() == 1;
    if (mask & RendererTalvex::kMaskDefault) {
        // The game renderer's update culled the tiles before the frame.
        if (m_terrain)
            m_terrain->Render();
        if (roadPass)
            MapRoad::RenderMapRoads();
    }
    if (!roadPass)
        return;
    if ((mask & RendererTalvex::kMaskTransparent) && m_terrain)
        m_terrain->GetGrassRenderer().Render();
    if (mask & (RendererTalvex::kMaskTransparent | RendererTalvex::kMaskAdditive)) {
        // Serves both passes, and each batch draws in the one its blend mode belongs to. Clearing
        // after the transparent pass would lose the additive batches, so it waits for the additive
        // one.
        GroundMesh::RenderGroundMeshes();
        if (mask & RendererTalvex::kMaskAdditive)
            GroundMesh::ClearBatches();
    }
    // Drawn after the ground quads of the same pass.
    if ((mask & RendererTalvex::kMaskAdditive) && m_terrain)
        m_terrain->GetWaterRenderer().Render();
}

const Vector3* Map::GetBoundingCorners() const
{
    // The bits of the index pick the signs of x, y and z: corner 5 is (1000, -1000, 1000). The box
    // is fixed, whatever Size says, and is built once at the first call.
    static const Vector3* corners = [] {
        static Vector3 built[8];
        for (int i = 0; i < 8; ++i)
            built[i] = {(i & 1) ? kWorldExtent : -kWorldExtent, (i & 2) ? kWorldExtent : -kWorldExtent,
                        (i & 4) ? kWorldExtent : -kWorldExtent};
        return built;
    }();
    return corners;
}

// ---- Loading -----------------------------------------------------------------------------------

bool Map::onLoad()
{
    ClearMeshBullets();
    // The plane mask is set by a static call, not on a camera of this map, so each load sets it
    // again from its own EnabledFP.
    ApplyFakePerspective();
    return GameActor::onLoad();
}

bool Map::onUnload()
{
    ClearMeshBullets();
    return GameActor::onUnload();
}

bool Map::IsIdle() const
{
    // The terrain loads on its own, so the map is idle only when both are; a map without a terrain
    // depends on the base alone.
    if (!GameActor::IsIdle())
        return false;
    return !m_terrain || m_terrain->IsIdle();
}

bool Map::IsReadByRunningLoad() const
{
    if (GameActor::IsReadByRunningLoad())
        return true;
    // The terrain was built with a pointer to this map, so the map counts as in use while its
    // terrain is busy or unloading.
    return m_terrain && (!m_terrain->IsIdle() || m_terrain->GetLoadingState() == LS_UNLOADING);
}

// ---- Joining and leaving the scene -------------------------------------------------------------

Map* Map::GetCurrentMap()
{
    return g_currentMap;
}

// Unlike GetCurrentMap, gives null for a map marked m_madeEmpty, so callers that need a real level
// can tell the two apart.
const Map* Map::GetCurrentLevel()
{
    return g_currentMap && !g_currentMap->m_madeEmpty ? g_currentMap : nullptr;
}

int32_t Map::MinimapsMade()
{
    // Counts the names handed out, including one whose texture could not be made.
    return g_minimapCounter;
}

void Map::OnAddToScene()
{
    // A map that is already current passes this test and goes through the full join again.
    if (g_currentMap && g_currentMap != this) {
        // One level at a time: the map already current stays, this one leaves its scene again.
        running_ = false;
        if (SceneManager* scenes = SceneManager::Instance())
            scenes->Remove(this);
        LoadNavigationGrid();
        GameActor::OnAddToScene();
        return;
    }
    BecomeCurrent();
    // Must come before the two light callbacks, which find the sun by its name.
    CreateSceneActors();
    // Repeats the stored angle and colour: when they were first set there may have been no sun to
    // receive them.
    SetLightAngleCB(SValue(LightAngle), 0);
    SetLightColorCB(SValue(LightColor), 0);
    // Brings over what a loader thread could only store; see SharedRenderer.
    ShareWithRenderer();
    MapRoad::ClearMapRoads();
    GameActor::OnAddToScene();
    CreateMinimapTexture();
    LoadNavigationGrid();
}

void Map::BecomeCurrent()
{
    running_ = true;
    RendererTalvex::MainRenderScene().AddRenderable(this);
    // A default only: a level that already has its own water parts keeps them.
    if (!WaterParts)
        if (UserDataManager* userData = UserDataManager::Instance())
            BindObject(WaterParts, "WaterParts", userData->FindResource("FX/WaterParts"));
    if (Name != EngineString("Map"))
        SetName(EngineString("Map"));
    // RenderTerrainPasses has work in all three passes, so the map must be called in each.
    RenderMask = RendererTalvex::kMaskDefault | RendererTalvex::kMaskTransparent | RendererTalvex::kMaskAdditive;
    if (m_terrain)
        m_terrain->Load();
    SetActivationType(ACTIVATION_ALWAYS);
    SetActive(true);
    BoundingBox[0] = {-kWorldExtent, -kWorldExtent, -kWorldExtent};
    BoundingBox[1] = {kWorldExtent, kWorldExtent, kWorldExtent};
    // The corners are derived from the box and must follow every change to it.
    RebuildWorldCorners();
    // From here on GetCurrentMap answers this map. The colour correction is updated after it, so
    // it runs with the new map in place.
    SetCurrentMap(this);
    if (QuorlPostProcess* post = QuorlPostProcess::Instance())
        post->UpdateColorCorrection();
}

void Map::CreateSceneActors()
{
    SceneManager* scenes = SceneManager::Instance();
    if (!scenes)
        return;
    // Name in the scene, key of the registered manager, name of the resource. The sun's name must
    // match the one the light callbacks look for.
    struct SceneActor {
        const char* name;
        const char* manager;
        const char* resource;
    };
    static const SceneActor kActors[] = {{"SunLight", "LightManager", "light"},
                                         {"Sky", "MeshResourceManager", "Enviroment/SkySphere"}};
    for (const SceneActor& made : kActors) {
        auto* actor = dynamic_cast<Actor*>(scenes->CreateActor(made.name, ""));
        if (!actor)
            continue;
        // When the manager or the resource is missing, the actor stays in the scene without a
        // resource.
        if (ResourceManager* manager = FindManager(made.manager))
            if (Resource* resource = manager->FindResource(made.resource))
                actor->SetResource(resource);
        actor->SetActivationType(ACTIVATION_ALWAYS);
        // Made anew at every join; saved with the scene, they would be there twice after loading.
        actor->SetSaveableFlag(false);
    }
}

void Map::CreateMinimapTexture()
{
    TextureManager* textures = TextureManager::Instance();
    if (!textures)
        return;
    // The counter gives every join its own name, so GetOrCreateTexture does not hand back the
    // texture of an earlier level.
    const char* name = Format("_talvex/minimap_%i", g_minimapCounter++);
    Texture* texture = textures->GetOrCreateTexture(name);
    if (!texture)
        return;
    // The minimap is drawn at its own size and never mipmapped.
    texture->IgnoreQuality = true;
    texture->DisableMipmaps = true;
    SetTextureAllowCompression(SValue(int32_t(Texture::COMPRESS_DEFAULT)), texture);
    // The file is named after the scene, not after the numbered texture, so it stays the same from
    // one join to the next.
    SetTextureFileName(EngineString(Format("minimaps/%s.tga", MapGameLink::CurrentSceneName())), texture);
    texture->SetSaveableFlag(false);
    // Bound last, when all settings are in place for whatever the binding sets off.
    BindObject(Minimap, "Minimap", texture);
}

void Map::ReleaseMinimapTexture()
{
    // Minimap holds an instance; the texture itself is its master. Anything else in the slot is
    // left alone.
    auto* instance = dynamic_cast<ResourceInstance*>(Minimap);
    if (!instance)
        return;
    Resource* master = instance->GetMaster();
    // Clearing the slot can drop the last reference to the texture. This extra one keeps it alive
    // until DeleteTexture has been called, and is given back at the end.
    if (master)
        master->AddRef();
    ClearInstanceSlot(this, &Minimap);
    if (auto* texture = dynamic_cast<Texture*>(master))
        if (TextureManager* textures = TextureManager::Instance())
            textures->DeleteTexture(texture);
    if (master)
        master->Release();
}

void Map::OnRemoveFromScene()
{
    MapRoad::ClearMapRoads();
    // A map that was turned away never took the current place, the minimap or the render scene, so
    // it has none of them to give back.
    if (running_) {
        // Other code stops finding the map before its minimap and terrain go.
        if (g_currentMap == this)
            SetCurrentMap(nullptr);
        ReleaseMinimapTexture();
        if (RenderScene* scene = Scene.load())
            scene->RemoveRenderable(this);
        if (m_terrain)
            m_terrain->Unload();
    }
    GameActor::OnRemoveFromScene();
}

// ---- Scripts and messages ----------------------------------------------------------------------

void Map::ReloadScripts()
{
    if (IScriptRunner* runner = GetScriptRunner())
        runner->RunTextFor("ReloadScripts()", this);
    if (AIManager* ai = AIManager::Instance())
        ai->SetRequestsThisFrame(0);
    // Physics stays off while the actors reload and the objectives are chosen. An early return
    // added between the two calls would leave it off.
    MapGameLink::SetPhysicsEnabled(false);
    ReloadActorScripts();
    if (ObjectiveSystem* objectives = ObjectiveSystem::Instance())
        objectives->SelectObjectives();
    MapGameLink::SetPhysicsEnabled(true);
    MapObjectTables::ZeroAll();
    MapActor::ZeroBurnGrid();
}

// Every message is ignored and answered with 0; none is passed on to the base.
int32_t Map::OnMessage(int32_t, void*, void*)
{
    return 0;
}

// The script entry for ReloadScripts; the empty value stands for its VOID result.
SValue Map::Restart_f(int, SValue*)
{
    ReloadScripts();
    return SValue();
}

// ---- Attribute callbacks -----------------------------------------------------------------------

void Map::ApplyFakePerspective()
{
    // Depends on EnabledFP alone.
    Camera::SetPlaneMask(EnabledFP ? kFakePerspectivePlanes : kAllFrustumPlanes);
}

void Map::SetEnabledFPCB(const SValue& value, int)
{
    EnabledFP = value.ToBool();
    ApplyFakePerspective();
}

// Shared by the six camera callbacks. It sets the plane mask again, though the stored number has
// no part in it.
void Map::StoreCameraValue(float& field, const SValue& value)
{
    field = value.ToFloat();
    ApplyFakePerspective();
}

void Map::SetCameraHeightCB(const SValue& value, int)
{
    StoreCameraValue(CameraHeight, value);
}

void Map::SetCameraOffsetCB(const SValue& value, int)
{
    StoreCameraValue(CameraOffset, value);
}

void Map::SetCameraFovCB(const SValue& value, int)
{
    StoreCameraValue(CameraFov, value);
}

void Map::SetOrigCameraHeightCB(const SValue& value, int)
{
    StoreCameraValue(OrigCameraHeight, value);
}

void Map::SetOrigCameraOffsetCB(const SValue& value, int)
{
    StoreCameraValue(OrigCameraOffset, value);
}

void Map::SetOrigCameraFovCB(const SValue& value, int)
{
    StoreCameraValue(OrigCameraFov, value);
}

void Map::SetAmbientCB(const SValue& value, int)
{
    Ambient = value.ToVector4();
    // The renderer itself is not used here; the call serves as the test for the main thread.
    if (SharedRenderer())
        if (LightManager* lights = LightManager::Instance())
            lights->Ambient = {Ambient.x, Ambient.y, Ambient.z};
}

// Tests no thread itself, so it must run on the main thread. It covers ambient light and fog; the
// light's angle and colour reach the sun through their own callbacks.
void Map::ShareWithRenderer() const
{
    if (LightManager* lights = LightManager::Instance())
        lights->Ambient = {Ambient.x, Ambient.y, Ambient.z};
    Renderer* renderer = Renderer::Instance();
    if (!renderer)
        return;
    renderer->SetFogEnabled(FogEnabled);
    renderer->SetVerticalFogEnabled(VerticalFogEnabled);
    renderer->SetFogColor({FogColor.x, FogColor.y, FogColor.z, 0.0f});
    renderer->SetVerticalFogColor({VerticalFogColor.x, VerticalFogColor.y, VerticalFogColor.z, 0.0f});
    // The plain range from the attributes. On a running map UpdateFarPlaneAndFog replaces it with
    // the eased one at the next update.
    renderer->SetFogRange(FogParams.x, FogParams.y);
    renderer->SetVerticalFogRange(VerticalFogParams.x, VerticalFogParams.y);
}

void Map::SetColorCorrectionPresetCB(const SValue& value, int)
{
    // The preset is bound before the update, so that the update can find the new one.
    BindObject(ColorCorrectionPreset, "ColorCorrectionPreset", value);
    if (QuorlPostProcess* post = QuorlPostProcess::Instance())
        post->UpdateColorCorrection();
}

void Map::SetLightAngleCB(const SValue& value, int)
{
    // Stored even when there is no sun; OnAddToScene calls again once it is made.
    LightAngle = value.ToVector2();
    Entity* sun = FindSceneObject("SunLight");
    if (!sun)
        return;
    Quaternion rotation;
    // Each component is a fraction of a half turn, y counted from -1. The angle (0.5, 0) gives 90
    // degrees for both, and y from -1 to 1 sweeps 0 to 180.
    Quaternion::FromEuler(0.0f, (LightAngle.y + 1.0f) * 90.0f, LightAngle.x * 180.0f, rotation);
    sun->SetRotation(rotation);
}

void Map::SetLightColorCB(const SValue& value, int)
{
    LightColor = value.ToVector3();
    auto* sun = dynamic_cast<Actor*>(FindSceneObject("SunLight"));
    if (!sun)
        return;
    // The colour goes to this sun's light instance, not to the light resource it was made from.
    if (auto* light = dynamic_cast<LightInstance*>(sun->Resource[0]))
        light->Color = LightColor;
}

// The written value is ignored and the flag falls back to false, so it never stays set.
void Map::SetMakeMinimapCB(const SValue&, int)
{
    MakeMinimap = false;
}

void Map::SetMinimapCB(const SValue& value, int)
{
    BindObject(Minimap, "Minimap", value);
}

void Map::SetFogEnabledCB(const SValue& value, int)
{
    FogEnabled = value.ToBool();
    if (Renderer* renderer = SharedRenderer())
        renderer->SetFogEnabled(FogEnabled);
}

void Map::SetVerticalFogEnabledCB(const SValue& value, int)
{
    VerticalFogEnabled = value.ToBool();
    if (Renderer* renderer = SharedRenderer())
        renderer->SetVerticalFogEnabled(VerticalFogEnabled);
}

void Map::SetFogColorCB(const SValue& value, int)
{
    FogColor = value.ToVector3();
    TESSALY_LOG_INFO("%s", "Setting Fog Color");
    if (Renderer* renderer = SharedRenderer())
        renderer->SetFogColor({FogColor.x, FogColor.y, FogColor.z, 0.0f});
}

void Map::SetVerticalFogColorCB(const SValue& value, int)
{
    VerticalFogColor = value.ToVector3();
    if (Renderer* renderer = SharedRenderer())
        renderer->SetVerticalFogColor({VerticalFogColor.x, VerticalFogColor.y, VerticalFogColor.z, 0.0f});
}

void Map::SetFogParamsCB(const SValue& value, int)
{
    FogParams = value.ToVector2();
    // Holds until the next update of a running map, which works out the range afresh from
    // FogParams.
    if (Renderer* renderer = SharedRenderer())
        renderer->SetFogRange(FogParams.x, FogParams.y);
}

void Map::SetVerticalFogParamsCB(const SValue& value, int)
{
    VerticalFogParams = value.ToVector2();
    if (Renderer* renderer = SharedRenderer())
        renderer->SetVerticalFogRange(VerticalFogParams.x, VerticalFogParams.y);
}

void Map::SetSizeCB(const SValue& value, int)
{
    const Vector2 size = value.ToVector2();
    // Compared with the stored size, before clamping. A request for (10, 2000) is stored as (32,
    // 1024).
    if (size.x == Size.x && size.y == Size.y)
        return;
    Size = {std::clamp(size.x, 32.0f, 1024.0f), std::clamp(size.y, 32.0f, 1024.0f)};
}

void Map::SetMaterialCB(const SValue& value, int)
{
    BindObject(Material, "Material", value);
    // Marked after the binding, so that a terrain reacting to the flag finds the new material.
    if (m_terrain)
        m_terrain->colorsDirty.store(1);
}

// A value of 0 becomes 4, and -1, read as 4294967295, becomes 128.
void Map::SetBlockSizeCB(const SValue& value, int)
{
    // Compared as unsigned: a negative size is above the upper bound.
    BlockSize = int32_t(std::clamp(uint32_t(value.ToInt()), 4u, 128u));
}

void Map::SetGrassMaterialCB(const SValue& value, int)
{
    BindObject(GrassMaterial, "GrassMaterial", value);
}

void Map::SetGrassMeshCB(const SValue& value, int)
{
    BindObject(GrassMesh, "GrassMesh", value);
}

void Map::SetGrassDensityCB(const SValue& value, int)
{
    const int32_t density = QuorlHeightmap::ClampGrassDensity(value.ToInt());
    // Before Start there is no terrain, so no lock to take and no build to tell.
    if (!m_terrain) {
        GrassDensity = density;
        return;
    }
    // Stored under the terrain's lock, which a grass build reads it under.
    ScopedLock hold(*m_terrain);
    GrassDensity = density;
    // Called under the same lock, so no build can come between the new density and the notice of
    // it.
    m_terrain->GrassDensityChanged();
}

int32_t Map::GetGrassDensity() const
{
    // Takes no lock; a reader that may race with SetGrassDensityCB must hold the terrain's.
    return GrassDensity;
}

// Fills a snapshot of the grass and water settings. Objects of the wrong type come out as null,
// and a missing configuration turns the grass off.
TerrainExtras Map::GetTerrainExtras() const
{
    TerrainExtras extras;
    const Config* config = Config::Instance();
    extras.grassEnabled = config && config->EnableGrass;
    extras.grassMaterial = dynamic_cast<MaterialInstance*>(GrassMaterial);
    if (auto* instance = dynamic_cast<ResourceInstance*>(GrassMesh))
        if (auto* mesh = dynamic_cast<MeshResource*>(instance->GetMaster()))
            if (mesh->GetLoadingState() == LS_LOADED && mesh->GetPart(0)) {
                extras.grassMeshVertices = mesh->GetVertexBuffer();
                extras.grassMeshIndices = mesh->GetIndexBuffer();
                extras.grassMeshIndexCount = mesh->GetPart(0)->indexCount;
            }
    extras.grassSize = GrassSize;
    extras.grassVisibility = GrassVisibility;
    extras.waterEnabled = EnableWater;
    extras.waterMaterial = dynamic_cast<MaterialInstance*>(WaterMaterial);
    extras.waterLevel = WaterLevel;
    return extras;
}

// False for null and for other kinds of material. The type is written with its namespace because
// the member Material hides it inside the class.
bool Map::IsWaterMaterial(const Tessaly::Material* material) const
{
    const auto* surface = dynamic_cast<const QuorlMaterial*>(material);
    return surface && surface->IsWater;
}

void Map::SetWaterMaterialCB(const SValue& value, int)
{
    BindObject(WaterMaterial, "WaterMaterial", value);
}

void Map::SetWaterPartsCB(const SValue& value, int)
{
    BindObject(WaterParts, "WaterParts", value);
}

MaterialInstance* Map::GetTerrainMaterialInstance() const
{
    return dynamic_cast<MaterialInstance*>(Material);
}

// The slot holds an instance and the heightmap material is its master. Null when nothing is bound
// or the master is of another kind.
HeightmapMaterial* Map::GetTerrainMaterial() const
{
    MaterialInstance* instance = GetTerrainMaterialInstance();
    return instance ? dynamic_cast<HeightmapMaterial*>(instance->GetMaster()) : nullptr;
}

TerrainShading Map::GetTerrainShading() const
{
    // Copies the values, so a later change of an attribute shows only in the next call's result.
    TerrainShading shading;
    shading.hemiSky = HemiSphereSky;
    shading.hemiGround = HemiSphereGround;
    shading.rimColor = RimColor;
    shading.waterLevel = WaterLevel;
    shading.skyZenith = SkyZenith;
    shading.skyHorizon = SkyHorizon;
    shading.fog = FogEnabled;
    shading.verticalFog = VerticalFogEnabled;
    return shading;
}

void Map::SetCurrentMap(Map* map)
{
    // Both records must name the same map, or terrain queries through ITerrainSource would
    // disagree with GetCurrentMap.
    g_currentMap = map;
    ITerrainSource::SetCurrent(map);
}

void Map::BindObject(PluginNode*& slot, const char* attribute, const SValue& value)
{
    // A value that is not an object, or an object that is not a PluginNode, is passed on as null.
    PluginNode* object = nullptr;
    if (value.Type() == TYPE_OBJECT)
        object = dynamic_cast<PluginNode*>(value.GetObject());
    BindObject(slot, attribute, object);
}

void Map::BindObject(PluginNode*& slot, const char* attribute, PluginNode* value)
{
    // All object attributes bound here go through this call. It gets the slot's address because it
    // fills the slot itself, and readers such as GetTerrainMaterial then expect an instance there
    // and ask it for its master.
    SetInstance(this, &slot, FindAttribute(this, attribute), 0, value);
}

} // namespace Tessaly
