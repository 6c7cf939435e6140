// The level entity ("Map", shown as "Map Entity"): a scene holds one. When it joins a scene it
// becomes the game's current map, creates the level's terrain, the "SunLight" and "Sky" actors and
// the minimap texture, and loads the navigation grid of the scene; from then on it holds the
// level's settings (camera limits, fog, sky and lighting colours, terrain, grass, water and road
// settings), eases the game camera's far plane each frame and keeps the fog range in step with it,
// and draws the terrain, roads, ground meshes and water as a renderable. A second map added while
// one is current is taken out of its scene again.
//
// Class-wide, the map also keeps the navigation grid's occupancy: a cell with bit 7 set (blocked
// for path finding) counts the characters standing in it in its low seven bits; other cells are
// never changed. Main thread only.
#pragma once
#include "engine/render/IRenderable.h"
#include "engine/runtime/math/Vector.h"
#include "engine/runtime/threads/CriticalSection.h"
#include "game/ai/NavigationGrid.h"
#include "game/characters/GameActor.h"
#include "game/world/terrain/QuorlHeightmap.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class Character;
class MeshBullet;
class VolatileMapObject;

namespace Tessaly {


class Map : public GameActor, public IRenderable, public ITerrainSource {
    TESSALY_CLASS(Map)

public:
    static constexpr int32_t kNavCells = 512 * 512;
    // The cell index of a point outside the navigation grid.
    static constexpr int32_t kOutsideGrid = NavigationGrid::kOutsideGrid;
    // The frustum plane masks of the fake-perspective rule: every plane, or all but planes 4 and 5.
    static constexpr uint32_t kAllFrustumPlanes = 255;
    static constexpr uint32_t kFakePerspectivePlanes = 207;

    // No terrain and no navigation map yet; render mask 1.
    Map();
    // Deletes the terrain.
    ~Map() override;

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "Map Entity"; }
    // The entity's start, then the terrain (owned, not loaded).
    void Start() override;
    // While current: the far plane and fog step, the path solver's per-frame reset, the terrain's
    // update; then the entity's update.
    void Update() override;
    bool onLoad() override;
    bool onUnload() override;
    // False while the map itself is busy, else the terrain's answer.
    bool IsIdle() const override;
    // The terrain's build reads this map, which owns the terrain: true while the terrain has a load
    // queued or running (cancelled or not) or waits to be unloaded, so that the loader destroys
    // the map (and with it the terrain) only once the terrain is out of the loader's hands.
    bool IsReadByRunningLoad() const override;
    void OnAddToScene() override;
    void OnRemoveFromScene() override;

    // "ReloadScripts()", then each registered game actor's script reload with physics switched
    // off around it, the objectives chosen again and the map-object cell tables zeroed.
    void ReloadScripts() override;
    // Ignores every message.
    int32_t OnMessage(int32_t kind, void* record, void* extra) override;

    // Renderable: identity matrix, the terrain passes, the cube from -1000 to 1000.
    // The level is drawn in world space: identity.
    Matrix4& GetWorldMatrix(Matrix4& out) const override { return out = Matrix4::Identity; }
    void Render() override { RenderTerrainPasses(); }
    // The level has no geometry parts of its own for a material to draw.
    void RenderGeometry(int32_t index) override { (void)index; }
    const Vector3* GetBoundingCorners() const override;
    // By the renderer's render mask and pass mode: terrain (and roads in pass mode 1), then in
    // pass mode 1 the grass (transparent), the ground meshes (transparent or additive, emptying
    // the ground quads after the additive pass) and the water (additive).
    void RenderTerrainPasses();

    // The game's current map; null when none.
    static Map* GetCurrentMap();
    // The empty level entity the game makes for a scene without a level of its own (the menus'
    // scene among them) is marked so: it stands in for a level without being one, and the frame
    // keeps the screens' clear colour behind it instead of a level's fog colour.
    void MarkMadeEmpty() { m_madeEmpty = true; }
    bool IsMadeEmpty() const { return m_madeEmpty; }
    // The current map when it is a level of the scene's own, not the game's empty stand-in; else null.
    static const Map* GetCurrentLevel();
    // How many minimap textures the process's maps have made: each is named by the count before
    // it ("_talvex/minimap_0" first).
    static int32_t MinimapsMade();

    // Navigation grid cells of a ground-plane point (x, z), with the grid's origin and scale; no
    // clamping (a point outside the grid gives a column or row outside 0..511).
    static void GetNavCell(float x, float z, int32_t& column, int32_t& row);
    // row x 512 + column; kOutsideGrid when the column or the row lies outside 0..511.
    static int32_t GetCellIndex(float x, float z);
    // Changes the occupancy count of a blocked cell by `delta`; answers whether the cell changed.
    // An index outside the grid, a cell with bit 7 clear, or a change that would leave the count
    // range (past 255, or below the blocked bit) does nothing.
    static bool AdjustNavOccupancy(int32_t delta, int32_t index);
    // Zeroes the grid and loads "navmaps/<scene>.bin" with origin and scale 1; the result is the
    // map's navigation-map-loaded flag.
    void LoadNavigationGrid();

    // Moves a character on the ground by its planar velocity (x, z) and answers its new position,
    // which the caller writes back to it. With physics enabled, the level's heightfield in the
    // world and a character controller as the character's "PhysicBody", the controller moves it
    // (it takes the velocity for its next step and gives the position its last step reached);
    // otherwise it moves by velocity x the frame time. The height is the ground under it (a
    // vertical ray cast, else the terrain's height) plus `heightOffset`. The character's weight
    // (the map's CharGridWeight) follows it from cell to cell of the navigation grid; it is taken
    // off only from a cell it was added to. Allocates nothing. Without a map: the character's
    // position.
    static Vector3 UpdateCharacterMovement(Map* map, ::Character* character, const Vector2& velocity,
                                           float heightOffset);
    // Whether UpdateCharacterMovement moves the character through its controller, whose step runs
    // after the frame's movement (the position it answers is the one the last step reached).
    static bool MovesByController(const Map* map, const ::Character& character);
    // The terrain's height at (x, z) while its heights exist and it is unloaded or loaded; else 0.
    static float GetTerrainHeight(const Map* map, float x, float z);
    // The terrain's vertex normal at the cell under (x, z), placed by the map's Size; (0, 1, 0)
    // without a terrain or outside its grid.
    static Vector3 GetTerrainNormal(const Map* map, float x, float z);

    // The game-actor registry: every registered actor once, in registration order, and the actors
    // by network id (id 0: listed, never in the id map). A taken id goes to the newer actor with a
    // fatal-error line naming both; unregistering erases the id entry only while it holds that
    // actor, and takes off a character's occupancy weight when it was applied. Under the registry
    // lock (re-entrant), GetGameActor included: the network thread reads while the main thread registers.
    static void RegisterGameActor(GameActor* actor);
    static void UnregisterGameActor(GameActor* actor);
    // The actor registered under the id; null for 0 or an unknown id.
    static GameActor* GetGameActor(int32_t networkId);
    // The character registered under the id; null for 0, an unknown id or another kind of actor.
    // A virtual call in place of a cast: the replication readers ask it for every entry.
    static Character* GetCharacter(int32_t networkId)
    {
        GameActor* actor = GetGameActor(networkId);
        return actor ? actor->ToCharacter() : nullptr;
    }
    // A copy of the list, in registration order.
    static std::vector<GameActor*> GetGameActors();
    // The list copied into `held` (its storage reused), with a reference on each actor taken under
    // the lock: an actor that unregisters or is deleted while the caller walks the copy stays
    // allocated until ReleaseGameActors, which drops the references and empties the copy. With a
    // filter only the actors it accepts are copied; it runs under the lock with `context`.
    using ActorFilter = bool (*)(GameActor& actor, const void* context);
    static void HoldGameActors(std::vector<GameActor*>& held, ActorFilter keep = nullptr,
                               const void* context = nullptr);
    // HoldGameActors with the filter inline: a test run on every registered actor (a melee sweep
    // over a thousand of them) costs no call per actor.
    template <typename Keep>
    static void HoldGameActorsIf(std::vector<GameActor*>& held, Keep&& keep)
    {
        ScopedLock lock(RegistryLock());
        held.clear();
        for (GameActor* actor : LockedGameActors()) {
            if (!keep(*actor))
                continue;
            actor->AddRef();
            held.push_back(actor);
        }
    }
    // The registered actors; only while RegistryLock is held.
    static const std::vector<GameActor*>& LockedGameActors();
    static void ReleaseGameActors(std::vector<GameActor*>& held);
    static ICriticalSection& RegistryLock();
    // Every registered character but the hostage and the players: marked dead (without dying),
    // taken from the AI manager with its controller dropped, and its movement locked.
    static void StopAllEnemies();

    // Volatile map objects, registered once each, in registration order (under the volatile-object
    // lock, re-entrant).
    static void RegisterVolatileMapObject(VolatileMapObject* object);
    static void UnregisterVolatileMapObject(VolatileMapObject* object);
    static std::vector<VolatileMapObject*> GetVolatileMapObjects();
    // The same list copied into `into`, whose storage is reused: no allocation once it is large enough.
    static void CopyVolatileMapObjects(std::vector<VolatileMapObject*>& into);
    static ICriticalSection& VolatileLock();
    // Mesh bullets, listed once each (a null bullet is ignored); network replication finds one by
    // its bullet id. The map's load and unload clear the list.
    static void RegisterMeshBullet(MeshBullet* bullet);
    static void UnregisterMeshBullet(MeshBullet* bullet);
    // The first listed bullet with that id; null when none.
    static MeshBullet* GetMeshBullet(int32_t bulletId);
    static void ClearMeshBullets();
    static std::size_t GetMeshBulletCount();

    QuorlHeightmap* GetTerrain() const override { return m_terrain; }
    // The terrain's questions: Size, BlockSize, the material instance and its master when it is a
    // terrain material, the hemisphere and rim colours, the water level and the fog switches.
    Vector2 GetTerrainSize() const override { return Size; }
    void SetTerrainSize(const Vector2& size) override { Size = size; }
    int32_t GetTerrainBlockSize() const override { return BlockSize; }
    HeightmapMaterial* GetTerrainMaterial() const override;
    MaterialInstance* GetTerrainMaterialInstance() const override;
    TerrainShading GetTerrainShading() const override;
    // The grass density and the grass and water settings (the game's grass switch included), and
    // whether a material is the surface material with its water flag.
    int32_t GetGrassDensity() const override;
    TerrainExtras GetTerrainExtras() const override;
    bool IsWaterMaterial(const Tessaly::Material* material) const override;
    bool IsNavMapLoaded() const { return m_navMapLoaded; }

    // Attribute change callbacks.
    void SetEnabledFPCB(const SValue& value, int index);
    void SetCameraHeightCB(const SValue& value, int index);
    void SetCameraOffsetCB(const SValue& value, int index);
    void SetCameraFovCB(const SValue& value, int index);
    void SetOrigCameraHeightCB(const SValue& value, int index);
    void SetOrigCameraOffsetCB(const SValue& value, int index);
    void SetOrigCameraFovCB(const SValue& value, int index);
    void SetAmbientCB(const SValue& value, int index);
    // The renderer takes the level's fog and its light manager the ambient (main thread).
    void ShareWithRenderer() const;
    void SetColorCorrectionPresetCB(const SValue& value, int index);
    void SetLightAngleCB(const SValue& value, int index);
    void SetLightColorCB(const SValue& value, int index);
    void SetMakeMinimapCB(const SValue& value, int index);
    void SetMinimapCB(const SValue& value, int index);
    void SetFogEnabledCB(const SValue& value, int index);
    void SetVerticalFogEnabledCB(const SValue& value, int index);
    void SetFogColorCB(const SValue& value, int index);
    void SetVerticalFogColorCB(const SValue& value, int index);
    void SetFogParamsCB(const SValue& value, int index);
    void SetVerticalFogParamsCB(const SValue& value, int index);
    void SetSizeCB(const SValue& value, int index);
    void SetMaterialCB(const SValue& value, int index);
    void SetBlockSizeCB(const SValue& value, int index);
    void SetGrassMaterialCB(const SValue& value, int index);
    void SetGrassMeshCB(const SValue& value, int index);
    void SetGrassDensityCB(const SValue& value, int index);
    void SetWaterMaterialCB(const SValue& value, int index);
    void SetWaterPartsCB(const SValue& value, int index);
    SValue Restart_f(int argc, SValue* argv);

    // Attributes, in declaration order.
    int32_t ObjectivePercentage = 100;
    bool EnabledFP = false;
    float PositionFP = 20.0f;
    float HeightFP = -160.0f;
    float CameraHeight = 15.0f;
    float CameraOffset = 15.0f;
    float CameraFov = 45.0f;
    float OrigCameraHeight = 15.0f;
    float OrigCameraOffset = 15.0f;
    float OrigCameraFov = 45.0f;
    int32_t CharGridWeight = 14;
    Vector3 SkyZenith{0.2f, 0.2f, 0.4f};
    Vector3 SkyHorizon{0.5f, 0.5f, 0.8f};
    Vector4 Ambient{0.5f, 0.5f, 0.5f, 0.5f};
    Vector3 HemiSphereSky{0.2f, 0.2f, 0.4f};
    Vector3 HemiSphereGround{0.3f, 0.3f, 0.1f};
    Vector3 RimColor{1.0f, 1.0f, 1.0f};
    PluginNode* ColorCorrectionPreset = nullptr;
    Vector2 LightAngle{0.0f, 0.0f};
    Vector3 LightColor{1.0f, 1.0f, 1.0f};
    bool MakeMinimap = false;
    Vector4 MinimapGroundColor{0.1f, 0.2f, 0.1f, 0.5f};
    Vector4 MinimapWaterColor{0.1f, 0.1f, 0.5f, 0.5f};
    PluginNode* Minimap = nullptr;
    bool FogEnabled = true;
    bool VerticalFogEnabled = false;
    Vector3 FogColor{0.5f, 0.5f, 0.8f};
    Vector3 VerticalFogColor{0.5f, 0.5f, 0.5f};
    Vector2 FogParams{200.0f, 400.0f};
    Vector2 VerticalFogParams{200.0f, 400.0f};
    float OverrideFarPlane = 0.0f;
    float WalkableSlope = 45.0f;
    Vector2 Size{256.0f, 256.0f};
    PluginNode* Material = nullptr;
    int32_t BlockSize = 16;
    uint32_t TerrainType = 0;
    PluginNode* GrassMaterial = nullptr;
    PluginNode* GrassMesh = nullptr;
    int32_t GrassDensity = 2;
    Vector2 GrassSize{1.0f, 1.0f};
    float GrassVisibility = 96.0f;
    bool EnableWater = false;
    PluginNode* WaterMaterial = nullptr;
    float WaterLevel = -1.0f;
    PluginNode* WaterParts = nullptr;
    float MapRoadBias = -0.00001f;
    float MapRoadBiasScale = -10.0f;

private:
    // Calls ReloadScripts on each registered actor in list order, each held by a reference for
    // its call; actors deleted meanwhile are skipped.
    static void ReloadActorScripts();
    // The frustum plane mask := 207 with EnabledFP, else 255.
    void ApplyFakePerspective();
    // Stores a camera attribute, then re-applies the fake-perspective rule.
    void StoreCameraValue(float& field, const SValue& value);
    // Binds a value (master: a new instance; instance: a copy) into the object attribute.
    void BindObject(PluginNode*& slot, const char* attribute, const SValue& value);
    void BindObject(PluginNode*& slot, const char* attribute, PluginNode* value);
    // The game's current map and the terrain's current level.
    static void SetCurrentMap(Map* map);
    // Steps a to d of OnAddToScene for the map that becomes current.
    void BecomeCurrent();
    void CreateSceneActors();
    void CreateMinimapTexture();
    void ReleaseMinimapTexture();
    // The far-plane easing and the fog range, from the game camera.
    void UpdateFarPlaneAndFog();

    QuorlHeightmap* m_terrain = nullptr;
    bool m_navMapLoaded = false;
    bool m_madeEmpty = false;
};

} // namespace Tessaly
