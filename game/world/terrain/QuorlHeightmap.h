// The terrain of a level: a square-celled height grid centred on the world origin, cut into square
// tiles of the level's block size. Built on a loader thread from the level's settings and its height
// file ("scenes\<scene>.hmap"): heights, layer weights, one vertex and one 32-bit index buffer with
// each tile's indices contiguous, the layer-weight and layer-colour textures, per-tile height
// ranges and layer masks, and the physics heightfield body. Drawn as a renderable tile by tile:
// each frame the tiles are culled against the current scene's camera and each visible one is handed
// to the level's terrain material with its layer mask.
//
// Threads: Build runs on a loader thread; Update, onUnload and the colour texture on the main
// thread. The height and normal queries may run on any thread at any time and take no lock and no
// counter: each build publishes its heights together with their grid size in one pointer, and an
// unload leaves the published grid in place. A query marks its thread as reading (HeightReadMarks),
// and a grid a rebuild replaces is freed once no thread is inside a query, at the rebuild or at a
// later Update; no query may outlive its terrain.
#pragma once
#include "engine/render/IRenderable.h"
#include "engine/resource/ILoadable.h"
#include "engine/runtime/math/Vector.h"
#include "engine/runtime/memory/SharedCounter.h"
#include "engine/runtime/threads/CriticalSection.h"
#include "game/world/terrain/HeightReadMarks.h"
#include "game/world/terrain/TerrainVisibility.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Tessaly {

class DynamicTexture;
class File;
class HeightmapMaterial;
class Material;
class MaterialInstance;
class PhysicRigidBody;
class QuorlHeightmap;
class RenderBuffer;
class TextureImage;

// The level's lighting values the terrain material reads.
struct TerrainShading {
    Vector3 hemiSky{0.0f, 0.0f, 0.0f};
    Vector3 hemiGround{0.0f, 0.0f, 0.0f};
    Vector3 rimColor{1.0f, 1.0f, 1.0f};
    float waterLevel = 0.0f;
    // The sky dome's colours straight up and at the horizon.
    Vector3 skyZenith{0.0f, 0.0f, 0.0f};
    Vector3 skyHorizon{0.0f, 0.0f, 0.0f};
    // The level's fog switches.
    bool fog = false;
    bool verticalFog = false;
};

// The level's grass and water settings the terrain reads when it draws them.
struct TerrainExtras {
    // The game's grass switch and the level's grass material instance (null when it holds none).
    bool grassEnabled = false;
    MaterialInstance* grassMaterial = nullptr;
    // The level's own grass mesh when it holds a loaded one: its buffers and the index count of
    // its first part; null buffers otherwise (the terrain's default mesh is drawn).
    RenderBuffer* grassMeshVertices = nullptr;
    RenderBuffer* grassMeshIndices = nullptr;
    uint32_t grassMeshIndexCount = 0;
    Vector2 grassSize{1.0f, 1.0f};
    float grassVisibility = 96.0f;
    bool waterEnabled = false;
    // The water material slot: an instance, or null when it holds none.
    MaterialInstance* waterMaterial = nullptr;
    float waterLevel = -1.0f;
};

// What the terrain and its material read of their level (the Map): size in world units, block
// size, material, lighting values, and the level's terrain. The current level is the one the game
// plays (null when none); main thread.
class ITerrainSource {
public:
    virtual ~ITerrainSource() = default;
    virtual Vector2 GetTerrainSize() const = 0;
    // The terrain writes the size it built back, from its Update on the main thread.
    virtual void SetTerrainSize(const Vector2& size) = 0;
    virtual int32_t GetTerrainBlockSize() const = 0;
    // The master of the level's material instance when it is a terrain material; else null.
    virtual HeightmapMaterial* GetTerrainMaterial() const = 0;
    // The level's material instance; null when it holds none.
    virtual MaterialInstance* GetTerrainMaterialInstance() const { return nullptr; }
    virtual TerrainShading GetTerrainShading() const { return {}; }
    virtual QuorlHeightmap* GetTerrain() const { return nullptr; }
    // The grass density as stored (already clamped by its setter); read under the terrain's lock.
    virtual int32_t GetGrassDensity() const { return 2; }
    virtual TerrainExtras GetTerrainExtras() const { return {}; }
    // Whether `material` is a surface material drawn as water (its IsWater flag).
    virtual bool IsWaterMaterial(const Material* material) const
    {
        (void)material;
        return false;
    }

    static ITerrainSource* Current();
    static void SetCurrent(ITerrainSource* level);
};

// One terrain vertex, 56 bytes: position, normal, two texture coordinates, tangent (the custom
// vertex format of element mask 0x67).
struct TerrainVertex {
    float x, y, z;
    float nx, ny, nz;
    float u0, v0;
    float u1, v1;
    float tx, ty, tz, tw;
};
static_assert(sizeof(TerrainVertex) == 56);

// A published height grid: W x H cells, (W+1) x (H+1) heights shared by reference count with the
// physics heightfield, and four layer weights per vertex.
struct TerrainGrid {
    TerrainGrid(uint32_t x, uint32_t z)
        : cellsX(x), cellsZ(z), halfX(float(x / 2)), halfZ(float(z / 2)), width(float(x)), depth(float(z))
    {
    }

    const uint32_t cellsX;
    const uint32_t cellsZ;
    // The offsets of the centred grid (cellsX / 2 and cellsZ / 2) and the sizes, as floats: the
    // height read takes them as they are.
    const float halfX, halfZ, width, depth;
    SharedCounter heights;
    std::vector<float> layerWeights;

    float* Heights() const { return static_cast<float*>(heights.Payload()); }
    float At(uint32_t column, uint32_t row) const { return Heights()[std::size_t(row) * (cellsX + 1) + column]; }
};

// One terrain triangle as the index buffer lays it: its three vertex indices and positions.
struct TerrainTriangle {
    uint32_t index[3];
    Vector3 position[3];
};

// One grass instance as its tile's instance buffer holds it: position on the ground and the
// ground normal's Y component.
struct GrassRecord {
    float x, height, z, up;
};
static_assert(sizeof(GrassRecord) == 16);

// One vertex of the default grass mesh (vertex format 3): position, colour word, a zero, s, t.
struct GrassVertex {
    float x, y, z;
    uint32_t color;
    float zero;
    float s, t;
};
static_assert(sizeof(GrassVertex) == 28);

// The grass grid of one tile: `perSide` x `perSide` instances `spacing` apart.
struct GrassLayout {
    uint32_t perSide = 0;
    float spacing = 0.0f;
};

// What reading a height file gave.
enum class HeightMapResult { Missing, Foreign, Damaged, Direct, Centred };

class QuorlHeightmap : public ILoadable, public ICriticalSection, public IRenderable {
    TESSALY_CLASS(QuorlHeightmap)
public:
    static constexpr float kMinHeight = -32.0f;
    static constexpr float kMaxHeight = 32.0f;
    static constexpr uint32_t kMaxCells = 1024;
    static constexpr uint32_t kLowMemoryCells = 64;
    // The heightfield body's collision group ("Static" and "Ground") and mask ("Dynamic", "Player",
    // "Enemies", "Bullets" and "BodyParts").
    static constexpr int32_t kHeightfieldGroup = 129;
    static constexpr int32_t kHeightfieldMask = 122;
    // The vertex's element mask: position, normal, tangent, two texture coordinates.
    static constexpr uint32_t kVertexElements = 0x67;
    static constexpr int32_t kGrassIndices = 18;
    static constexpr uint32_t kGrassVertexFormat = 3;
    // The instance kind of a grass record (one four-float element per instance).
    static constexpr uint32_t kGrassInstanceKind = 2;
    // The vertex constant the grass draw puts the level's grass size in (x width, y height).
    static constexpr uint32_t kGrassSizeRegister = 20;
    // The water's error lines.
    static constexpr const char* kWaterNoInstance = "Tessaly::QuorlHeightmap::RenderWater(819)";
    static constexpr const char* kWaterNoMaterial = "Tessaly::QuorlHeightmap::RenderWater(821)";

    // The level's grass and water as renderables of their own (render mask 2): the world matrix
    // and the box are the terrain's, and neither draws a subset itself; the grass one's Render is
    // the grass draw, the water one's RenderWater.
    class PartRenderer : public IRenderable {
    public:
        explicit PartRenderer(QuorlHeightmap& terrain) : terrain_(terrain) { RenderMask = 2; }
        Matrix4& GetWorldMatrix(Matrix4& out) const override { return terrain_.GetWorldMatrix(out); }
        void RenderGeometry(int32_t) override {}
        const Vector3* GetBoundingCorners() const override { return terrain_.GetBoundingCorners(); }

    protected:
        QuorlHeightmap& terrain_;
    };
    class GrassRenderer : public PartRenderer {
    public:
        using PartRenderer::PartRenderer;
        void Render() override { terrain_.RenderGrass(); }
    };
    class WaterRenderer : public PartRenderer {
    public:
        using PartRenderer::PartRenderer;
        void Render() override { terrain_.RenderWater(); }
    };

    QuorlHeightmap() : QuorlHeightmap(nullptr) {}
    explicit QuorlHeightmap(ITerrainSource* source);
    ~QuorlHeightmap() override;
    const char* GetTypeName() const override { return "QuorlHeightmap"; }

    // The tile size in cells of every terrain, copied from the level's block size at each build.
    static uint32_t TileSize() { return s_tileSize.load(std::memory_order_relaxed); }
    static void SetTileSize(uint32_t size) { s_tileSize.store(size, std::memory_order_relaxed); }
    // The tile size when it is at least n; else the smallest power of two from 2 to 1024 that is,
    // and 2048 above 1024.
    static uint32_t FitTerrainSize(uint32_t n);

    // Builds everything (the loader's onLoad); always ends loaded.
    bool onLoad() override { return Build(); }
    bool Build();
    // Keeps the textures loaded; once loaded, notes the body in the world, writes a new build's size
    // back to the level and rebuilds dirty colours.
    void Update() override;
    // Releases grass, textures, body, buffers and tile masks; heights, weights and ranges stay.
    bool onUnload() override;

    // Fills the grid's heights and weights from the height file, or leaves them zero.
    void LoadHeightMap(TerrainGrid& grid);
    // "scenes\<name of the current scene>.hmap".
    virtual std::string HeightFileName() const;
    // Reads an open height file into a grid of W x H cells (both arrays zeroed first). A file of
    // the grid's size is read directly, another one copied centred; a damaged one (sizes outside
    // 2..4097, content shorter than they need, a short read) leaves the grid flat with one warning
    // naming `fileName`.
    static HeightMapResult ReadHeightMap(File& file, uint32_t cellsX, uint32_t cellsZ, float* heights,
                                         float* weights, const char* fileName);

    // Bilinear height at (x, z); 0 without heights and outside the grid (x = W/2 included).
    float GetHeight(float x, float z) const;
    // GetHeight while the terrain is unloaded or loaded; 0 while queued, loading or unloading.
    float GetHeightIfLoaded(float x, float z) const;
    // Normal (and tangent (ny, -nx, 0, 1)) of a vertex from its neighbours' heights; (0, 1, 0) for a
    // row above H, a column above W or without heights.
    void GetVertexNormal(uint32_t row, uint32_t column, Vector3& normal, Vector4* tangent = nullptr) const;
    // The normal of the vertex at the cell under (x, z); (0, 1, 0) outside the grid.
    Vector3 GetNormal(float x, float z) const;
    // The two triangles of each cell under the rectangle (x, z) from `low` to `high`, clamped to
    // the grid, cell row by cell row, with the vertex indices and positions the buffers have.
    // Empty without heights or when the rectangle misses the grid. Any thread.
    void GetTrianglesUnder(const Vector2& low, const Vector2& high, std::vector<TerrainTriangle>& out) const;
    // Tile under (x, z), without a range check.
    uint32_t GetTileIndex(float x, float z) const;
    // The tiles of the rows and columns from the minimum to the maximum corner, both included.
    void GetTilesInRect(const Vector2& maximum, const Vector2& minimum, std::set<uint32_t>& tiles) const;
    // Per-tile {min, max} of the heights the tile owns, each range including 0.
    void ComputeTileHeightRanges();
    // Blends the fixed colours by the layer weights into the colour texture and recomputes the
    // tile layer masks; clears colorsDirty.
    void UpdateColorTexture();

    // Replaces the heightfield body: kind 5 over a share of the heights, group 129 ("Static" and
    // "Ground"), mask 122, at the origin, added to the physics manager. No body without a physics
    // back end or without heights.
    void CreatePhysicHeightfield();
    // Takes the body out of the worlds and deletes it; clears physicBodyReady.
    void DestroyPhysicHeightfield();
    PhysicRigidBody* GetPhysicBody() const { return physicBody_; }

    // The custom vertex format id of the terrain vertex (registered on first use).
    static uint32_t VertexFormatId();

    // Tests the tiles against the current scene's camera (TestTilesAgainstFrustum) when loaded,
    // with tile ranges and a camera; otherwise nothing.
    void CullTilesForCamera();
    // Copies a pending culling result into the visible and near tiles (Render's first step).
    void CopyPendingVisibility();
    // Renderable: the identity; the visible tiles through the level's material instance (the
    // pending culling result copied first); nothing unless loaded with a camera and an instance.
    Matrix4& GetWorldMatrix(Matrix4& out) const override { return out = Matrix4::Identity; }
    void Render() override;
    // Subset >= 0: the indices of currentTile; below 0: ~subset instances of the grass draw.
    void RenderGeometry(int32_t subset) override;
    // The box of currentTile, or of the whole terrain when it is -1; valid until the next call.
    const Vector3* GetBoundingCorners() const override;
    // While Render draws the tiles: true when the light manager's last result, the lights of the
    // whole terrain's box, is every tile's (LightManager::ResultHoldsBox), so a tile's draw need not
    // query its own.
    bool TilesShareLights() const { return tilesShareLights_; }
    // True while Render draws the tiles, after the material's SetMaterial succeeded for the pass.
    bool DrawingTiles() const { return drawingTiles_; }
    // The tiles drawn and the tiles near the frustum at the last copy, bit row x tilesX + column.
    const std::vector<bool>& GetVisibleTiles() const { return visibleTiles_; }
    const std::vector<bool>& GetNearTiles() const { return nearTiles_; }
    TileGrid GetTileGrid() const;

    // The density a grass build uses: clamped to [-5, 5], 0 taken as 1.
    static int32_t ClampGrassDensity(int32_t density);
    // Instances a tile side and their spacing for a clamped density: d per unit above 0, one every
    // -d units below.
    static GrassLayout GrassLayoutFor(int32_t density, uint32_t tileSize);
    // Makes the default grass mesh and one instance buffer per tile from the level's stored
    // density (replacing the old ones), each record jittered by two values of the engine generator and resting on
    // the ground. Under the terrain's lock.
    void BuildGrass();
    // Frees the grass mesh and every tile's buffer. Under the terrain's lock.
    void ReleaseGrass();
    // The level's density setter: rebuilds the grass of a loaded terrain under its lock (a build
    // under way reads the stored value itself).
    void GrassDensityChanged();
    // The tile's grass buffer (its records stay readable in its CPU copy); null when none.
    RenderBuffer* GetGrassBuffer(uint32_t tile) const;
    uint32_t GetGrassBufferCount() const { return uint32_t(grassBuffers_.size()); }
    RenderBuffer* GetGrassMeshVertexBuffer() const { return grassVertices_; }
    RenderBuffer* GetGrassMeshIndexBuffer() const { return grassIndices_; }
    // The grass draw: the visible tiles within the level's grass visibility, one instanced draw
    // each through the level's grass material. Nothing with grass off, unloaded or without an
    // instance.
    void RenderGrass();
    // The visible tiles reaching below the water level drawn again through the water material.
    void RenderWater();
    GrassRenderer& GetGrassRenderer() { return grassRenderer_; }
    WaterRenderer& GetWaterRenderer() { return waterRenderer_; }

    // Marks the colours dirty on every terrain whose level uses `material`.
    static void FixedColorsChanged(const HeightmapMaterial* material);

    uint32_t GetCellsX() const { return cellsX_.load(std::memory_order_relaxed); }
    uint32_t GetCellsZ() const { return cellsZ_.load(std::memory_order_relaxed); }
    uint32_t GetTilesX() const { return tilesX_.load(std::memory_order_relaxed); }
    uint32_t GetTilesZ() const { return tilesZ_.load(std::memory_order_relaxed); }
    Vector3 GetBoundsMin() const { return boundsMin_; }
    Vector3 GetBoundsMax() const { return boundsMax_; }
    bool HasHeights() const;
    // Grids a rebuild replaced that are not freed yet (a query was under way).
    uint32_t RetiredGridCount() const;
    // A copy of the current heights ((W+1) x (H+1), row by row); empty without heights.
    std::vector<float> CopyHeights() const;
    using HeightRange = TileHeightRange;
    const std::vector<HeightRange>& GetTileHeightRanges() const { return tileHeightRange_; }
    const std::vector<uint32_t>& GetTileLayerMasks() const { return tileLayerMask_; }
    RenderBuffer* GetVertexBuffer() const { return vertexBuffer_; }
    RenderBuffer* GetIndexBuffer() const { return indexBuffer_; }
    // The layer-weight and layer-colour textures of the texture manager; null before a build, after
    // an unload and while no texture manager (or no dynamic-texture class) exists.
    DynamicTexture* GetWeightTexture() const { return weightTexture_.load(); }
    DynamicTexture* GetColorTexture() const { return colorTexture_.load(); }
    ITerrainSource* GetSource() const { return source_; }

    int32_t currentTile = -1;
    std::atomic<uint8_t> physicBodyReady{0};
    std::atomic<uint8_t> colorsDirty{0};
    // Set by a build; the next Update switches on the current scene's grid.
    std::atomic<uint8_t> gridBeginPending{0};
    // Set by a build; the next Update writes the built W x H back into the level's size.
    std::atomic<uint8_t> sizePending{0};

private:
    static std::atomic<uint32_t> s_tileSize;
    static std::atomic<uint32_t> s_textureCounter;

    void ReleaseTextures();
    // Takes the next free texture number and makes both textures W x H.
    void CreateTextures(uint32_t cellsX, uint32_t cellsZ);
    // The published grid, or null before the first build.
    const TerrainGrid* ReadGrid() const;
    // Makes `grid` the current one (under the terrain's lock); the old one joins the retired grids.
    void PublishGrid(TerrainGrid* grid);
    // Frees the retired grids when no thread is inside a query (under the terrain's lock).
    void FreeRetiredGrids();
    void FillVertices(const TerrainGrid& grid, std::vector<TerrainVertex>& vertices) const;
    void FillIndices(uint32_t cellsX, uint32_t cellsZ, std::vector<uint32_t>& indices) const;
    void FillWeightImage(const TerrainGrid& grid);
    static void VertexNormal(const TerrainGrid& grid, uint32_t row, uint32_t column, Vector3& normal,
                             Vector4* tangent);
    static float HeightOf(const TerrainGrid& grid, float x, float z);
    // The normal of the vertex at the cell under (x, z); up outside the grid.
    static Vector3 NormalAt(const TerrainGrid& grid, float x, float z);
    // Puts the box corners of `tile` into corners_.
    void StoreTileCorners(uint32_t tile) const;

    ITerrainSource* source_;
    std::atomic<uint32_t> cellsX_{0}, cellsZ_{0}, tilesX_{0}, tilesZ_{0};
    Vector3 boundsMin_{}, boundsMax_{};
    std::vector<HeightRange> tileHeightRange_;
    void ReleaseBuffers();

    RenderBuffer* vertexBuffer_ = nullptr;
    RenderBuffer* indexBuffer_ = nullptr;
    std::vector<bool> visibleTiles_, nearTiles_;
    mutable Vector3 corners_[8] = {};
    // The tile whose box corners_ holds while Render draws it (the light query and the light sort
    // both ask for it); -1 otherwise.
    mutable int32_t cornersTile_ = -1;
    bool tilesShareLights_ = false;
    bool drawingTiles_ = false;
    TextureImage* weightImage_ = nullptr;
    TextureImage* colorImage_ = nullptr;
    // One reference each; set on the loader thread, read on the main thread.
    std::atomic<DynamicTexture*> weightTexture_{nullptr}, colorTexture_{nullptr};
    std::atomic<TerrainGrid*> grid_{nullptr};
    // Grids replaced by a rebuild and not freed yet; guarded by the terrain's lock.
    std::vector<TerrainGrid*> retired_;
    std::atomic<uint32_t> retiredCount_{0};
    std::vector<uint32_t> tileLayerMask_;
    PhysicRigidBody* physicBody_ = nullptr;
    // The default grass mesh and one instance buffer per tile (null for a tile without records);
    // guarded by the terrain's lock.
    RenderBuffer* grassVertices_ = nullptr;
    RenderBuffer* grassIndices_ = nullptr;
    std::vector<RenderBuffer*> grassBuffers_;
    // The index count an instanced grass draw uses: the default mesh's or the level mesh's.
    uint32_t grassIndexCount_ = kGrassIndices;
    GrassRenderer grassRenderer_{*this};
    WaterRenderer waterRenderer_{*this};
};

// The height read is inlined into its callers: characters, shots and roads ask it many times a frame.
inline const TerrainGrid* QuorlHeightmap::ReadGrid() const
{
    return grid_.load(std::memory_order_acquire);
}

inline float QuorlHeightmap::HeightOf(const TerrainGrid& grid, float x, float z)
{
    const float fx = x + grid.halfX;
    const float fz = z + grid.halfZ;
    // The same test as floor(f) < W taken unsigned: negative, NaN and far values fail. A float
    // below the size's nearest float truncates below the size, so the column and row need no
    // second test.
    if (!(fx >= 0.0f && fx < grid.width) || !(fz >= 0.0f && fz < grid.depth))
        return 0.0f;
    const auto c = uint32_t(fx), r = uint32_t(fz);
    const float tx = fx - float(c), tz = fz - float(r);
    const float* row0 = grid.Heights() + std::size_t(r) * (grid.cellsX + 1) + c;
    const float* row1 = row0 + grid.cellsX + 1;
    const float top = row0[0] * (1.0f - tx) + row0[1] * tx;
    const float bottom = row1[0] * (1.0f - tx) + row1[1] * tx;
    return top * (1.0f - tz) + bottom * tz;
}

inline float QuorlHeightmap::GetHeight(float x, float z) const
{
    HeightReadScope reading;
    const TerrainGrid* grid = ReadGrid();
    return grid ? HeightOf(*grid, x, z) : 0.0f;
}

} // namespace Tessaly
