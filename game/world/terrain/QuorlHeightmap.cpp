/*
 * Builds a terrain from its source's size, tile size and heights, answers height queries, and
 * draws the visible tiles, the grass and the water. Build fills a grid of heights and layer
 * weights privately, derives the vertex data from it, and publishes it with an atomic exchange;
 * the images, physics body, grass and tile height ranges follow from the published grid. Readers
 * open a read scope instead of taking the terrain's lock, so a replaced grid waits in a retired
 * list until no thread is reading. Work for the main thread is left as flags that Update consumes.
 * Render collects the tile visibility that the grass and water passes then reuse, and materials
 * call back into RenderGeometry for the actual draw.
 */
#include "game/world/terrain/QuorlHeightmap.h"

#include "engine/asset/TextureImage.h"
#include "engine/physics/PhysicManager.h"
#include "engine/physics/PhysicRigidBody.h"
#include "engine/render/DynamicTexture.h"
#include "engine/render/LightManager.h"
#include "engine/render/Material.h"
#include "engine/render/RenderBuffer.h"
#include "engine/render/Renderer.h"
#include "engine/render/TextureManager.h"
#include "engine/render/VertexFormat.h"
#include "engine/resource/Camera.h"
#include "engine/resource/ResourceLoader.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/text/Format.h"
#include "game/world/terrain/HeightReadMarks.h"
#include "platform/Random15.h"
#include "game/world/terrain/HeightmapMaterial.h"
#include "game/world/terrain/QuorlSceneGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace Tessaly {

// Cells along one side of a tile, a single value for the whole process. Build sets it from the
// source before it derives any tile count.
std::atomic<uint32_t> QuorlHeightmap::s_tileSize{16};
// Where CreateTextures starts looking for a free texture number.
std::atomic<uint32_t> QuorlHeightmap::s_textureCounter{0};

namespace {

// Every terrain, for the material's colour changes.
std::mutex g_terrainsLock;
// A terrain enters in its constructor and leaves at the start of its destructor, so a walk under
// the lock never meets one whose members are already released.
std::set<QuorlHeightmap*> g_terrains;

// Without an application the answer is false, and Build uses the normal size limit.
bool LowMemoryProfile()
{
    Application* application = Application::Instance();
    return application && application->LowMemoryProfile;
}

// Truncation toward zero that stays defined for any float (NaN gives 0).
int64_t Truncate(float value)
{
    // The test is written as a negation so that NaN, which fails both comparisons, is caught too.
    // The bound stays below 2^63 (about 9.22e18), beyond which the cast would be undefined.
    if (!(value > -9.0e18f && value < 9.0e18f))
        return 0;
    return int64_t(value);
}

// The cap is applied while the size is still a float, so a huge value never reaches the integer
// cast. Negative sizes and NaN fail the test below and count as 0, which FitTerrainSize turns into
// one tile.
uint32_t CellsFor(float size, uint32_t limit)
{
    const float capped = std::min(size, float(limit));
    return QuorlHeightmap::FitTerrainSize(capped > 0.0f ? uint32_t(capped) : 0u);
}

// Rounds to the nearest step and clamps: 0.5 gives 127.5 and so 128, while 1.2 gives 255.
uint8_t UnitToByte(float value)
{
    return uint8_t(std::clamp(std::lround(value * 255.0f), 0l, 255l));
}

float Lerp(float a, float b, float t) { return a + (b - a) * t; }

// Not owned: whoever sets a level must clear or replace it before that level goes away.
ITerrainSource* g_currentLevel = nullptr;
constexpr int32_t kTerrainWorldTransform = 0;
constexpr int32_t kTerrainTriangleList = 3;

// Buffers from the renderer (made on the calling thread), or CPU-only ones without a renderer.
RenderBuffer* NewVertexBuffer(uint32_t count, uint32_t format, uint32_t flags, const void* data)
{
    if (Renderer* renderer = Renderer::Instance())
        return renderer->CreateVertexBuffer(count, format, flags, data);
    auto* buffer = new RenderBuffer();
    buffer->InitVertex(count, format, flags, data);
    return buffer;
}

RenderBuffer* NewIndexBuffer(uint32_t count, uint32_t flags, const void* data)
{
    if (Renderer* renderer = Renderer::Instance())
        return renderer->CreateIndexBuffer(count, flags, data);
    auto* buffer = new RenderBuffer();
    buffer->InitIndex(count, flags, data);
    return buffer;
}

// Null when the scene manager, the current scene or its camera is absent; the draw passes then
// draw nothing.
Camera* CurrentSceneCamera()
{
    SceneManager* scenes = SceneManager::Instance();
    Scene* scene = scenes ? scenes->GetCurrentScene() : nullptr;
    return scene ? scene->GetCamera() : nullptr;
}

} // namespace

ITerrainSource* ITerrainSource::Current()
{
    return g_currentLevel;
}

void ITerrainSource::SetCurrent(ITerrainSource* level)
{
    g_currentLevel = level;
}

uint32_t QuorlHeightmap::VertexFormatId()
{
    // The local static registers the format once, on the first call, even when several threads
    // make that call together.
    static const uint32_t id = VertexFormat::Register(kVertexElements);
    return id;
}

QuorlHeightmap::QuorlHeightmap(ITerrainSource* source) : source_(source)
{
    // Both images live as long as the terrain; a rebuild only recreates their pixels when the size
    // changes.
    weightImage_ = TextureImage::New();
    colorImage_ = TextureImage::New();
    std::lock_guard<std::mutex> hold(g_terrainsLock);
    g_terrains.insert(this);
}

QuorlHeightmap::~QuorlHeightmap()
{
    {
        // The list's lock is dropped before the teardown below, which takes the terrain's own lock
        // in ReleaseGrass, so the two are not nested.
        std::lock_guard<std::mutex> hold(g_terrainsLock);
        g_terrains.erase(this);
    }
    ReleaseGrass();
    ReleaseTextures();
    DestroyPhysicHeightfield();
    ReleaseBuffers();
    delete grid_.exchange(nullptr);
    // Nothing here asks whether reads are under way, so no thread may still be reading this
    // terrain when it is destroyed.
    for (TerrainGrid* grid : retired_)
        delete grid;
    if (weightImage_)
        weightImage_->Delete();
    if (colorImage_)
        colorImage_->Delete();
}

// Small sizes become one tile; others grow to the next power of two, ending at 2048. With tiles of
// 16 cells, 10 gives 16, 17 gives 32, 300 gives 512 and 1500 gives 2048. A power-of-two tile size
// therefore divides the result evenly, as Build's tile counts need.
uint32_t QuorlHeightmap::FitTerrainSize(uint32_t n)
{
    const uint32_t tileSize = TileSize();
    if (tileSize >= n)
        return tileSize;
    for (uint32_t size = 2; size <= 1024; size *= 2)
        if (size >= n)
            return size;
    return 2048;
}

bool QuorlHeightmap::HasHeights() const
{
    // No read scope is needed, because the pointer is only compared and never followed.
    return grid_.load(std::memory_order_acquire) != nullptr;
}

std::vector<float> QuorlHeightmap::CopyHeights() const
{
    // The scope has to open before the grid is fetched: from then on FreeRetiredGrids sees a
    // reader and leaves the grid alive until the copy is done.
    HeightReadScope reading;
    const TerrainGrid* grid = ReadGrid();
    if (!grid)
        return {};
    const float* heights = grid->Heights();
    // Heights belong to vertices, one more per side than cells: 16 x 16 cells give 17 * 17 = 289
    // values.
    return std::vector<float>(heights, heights + std::size_t(grid->cellsX + 1) * (grid->cellsZ + 1));
}

// Takes ownership of `grid`, which must be completely filled: readers may pick it up as soon as
// the exchange is done. The retired list is a plain vector, so the caller holds the terrain's
// lock, as Build does.
void QuorlHeightmap::PublishGrid(TerrainGrid* grid)
{
    if (TerrainGrid* old = grid_.exchange(grid, std::memory_order_acq_rel)) {
        retired_.push_back(old);
        // The atomic count mirrors the list's size, so Update can see without the lock whether
        // anything waits.
        retiredCount_.store(uint32_t(retired_.size()));
    }
    FreeRetiredGrids();
}

void QuorlHeightmap::FreeRetiredGrids()
{
    // A read that began before the exchange may still be under way: the replaced grids go once
    // every thread is outside its reads.
    if (retired_.empty() || !HeightReadMarks::AllIdle())
        return;
    for (TerrainGrid* grid : retired_)
        delete grid;
    retired_.clear();
    retiredCount_.store(0);
}

uint32_t QuorlHeightmap::RetiredGridCount() const
{
    return retiredCount_.load();
}

void QuorlHeightmap::ReleaseTextures()
{
    // Each slot is emptied before its texture is touched, so a second call finds null and does
    // nothing.
    for (std::atomic<DynamicTexture*>* slot : {&colorTexture_, &weightTexture_}) {
        DynamicTexture* texture = slot->exchange(nullptr);
        if (!texture)
            continue;
        texture->SetKeepLoaded(false);
        // At shutdown the texture manager may have given its textures up already.
        if (!texture->IsDeleted()) {
            texture->Unload();
            // Gives the texture up to its manager, which forgets the name at once.
            texture->Delete();
        }
        // Gives back the reference taken in NewTerrainTexture. It comes last because the texture
        // may be gone afterwards.
        texture->Release();
    }
}

namespace {

// The six vertex indices of cell (column c, row r): two triangles whose diagonal alternates like a
// checkerboard.
void CellIndices(uint32_t cellsX, uint32_t c, uint32_t r, uint32_t out[6])
{
    // a is the cell's first corner and b the vertex one row further on. With 16 cells per row,
    // cell (0, 0) has a = 0 and b = 17 and takes {0, 17, 18, 18, 1, 0}, split along 0-18; cell (1,
    // 0) has a = 1 and b = 18 and takes {1, 18, 2, 18, 19, 2}, split along 18-2.
    const uint32_t a = r * (cellsX + 1) + c;
    const uint32_t b = a + cellsX + 1;
    const uint32_t odd[6] = {a, b, a + 1, b, b + 1, a + 1};
    const uint32_t even[6] = {a, b, b + 1, b + 1, a + 1, a};
    std::copy_n((r + c) % 2 ? odd : even, 6, out);
}

// A dynamic texture of the manager named `name`, sized W x H with its staging image made here:
// SetImage then only copies under the dynamic-texture lock.
DynamicTexture* NewTerrainTexture(TextureManager& manager, const char* name, uint32_t cellsX, uint32_t cellsZ)
{
    // The cast gives null when the manager returns nothing or a resource of another type. The slot
    // then stays null, which every user of the slots checks for.
    auto* texture = dynamic_cast<DynamicTexture*>(manager.GetOrCreate(DynamicTexture::StaticTypeKey(), name));
    if (!texture)
        return nullptr;
    // The terrain's own reference, kept until ReleaseTextures.
    texture->AddRef();
    texture->SetSaveableFlag(false);
    texture->m_width = uint16_t(cellsX);
    texture->m_height = uint16_t(cellsZ);
    texture->m_depth = 1;
    texture->EnsureImage();
    // The texture manager may have deleted the texture since it was made (it stops at shutdown
    // while a loader thread still builds the terrain): the terrain keeps its reference and the
    // texture loads nothing.
    if (texture->GetLoadingState() == LS_NONE) {
        if (ResourceLoader* loader = ResourceLoader::Instance())
            loader->LoadUnlessDeleted(texture);
        else
            texture->Load();
    }
    texture->SetIdleTime(0.0f);
    texture->SetKeepLoaded(true);
    return texture;
}

} // namespace

void QuorlHeightmap::CreateTextures(uint32_t cellsX, uint32_t cellsZ)
{
    ReleaseTextures();
    // Without a texture manager (a program or test without the renderer's families) the terrain
    // builds without textures.
    TextureManager* manager = TextureManager::Instance();
    // The old textures are already released here, so both slots are null and the later steps skip
    // their uploads.
    if (!manager)
        return;
    // Two terrains building at once never take the same number.
    static std::mutex numbering;
    // Held until both textures exist, since a number only counts as taken once its texture can be
    // found by name.
    std::lock_guard<std::mutex> hold(numbering);
    uint32_t number = s_textureCounter.load();
    // Only the weight texture's name is tested; the colour texture shares its number. If tMat_0
    // and tMat_1 exist and the search starts at 0, both textures get number 2.
    while (manager->FindResource(Format("QuorlHeightmap/tMat_%u", number)))
        ++number;
    s_textureCounter.store(number);
    // Copied: creating a texture formats texts of its own on this thread.
    const std::string weights = Format("QuorlHeightmap/tMat_%u", number);
    const std::string colors = Format("QuorlHeightmap/tMatColors_%u", number);
    weightTexture_.store(NewTerrainTexture(*manager, weights.c_str(), cellsX, cellsZ));
    colorTexture_.store(NewTerrainTexture(*manager, colors.c_str(), cellsX, cellsZ));
}

// The order matters: sizes first, then the private grid, then its publication, then whatever reads
// the published grid. The previous grid stays in place while the new heights load, so height reads
// go on meanwhile.
bool QuorlHeightmap::Build()
{
    // At least 1, because the tile size divides the cell counts below. Without a source it is 16.
    SetTileSize(std::max(source_ ? source_->GetTerrainBlockSize() : 16, 1));
    const uint32_t tileSize = TileSize();
    ReleaseBuffers();
    tileHeightRange_.clear();

    const Vector2 size = source_ ? source_->GetTerrainSize() : Vector2{0.0f, 0.0f};
    const uint32_t limit = LowMemoryProfile() ? kLowMemoryCells : kMaxCells;
    // For example a source of 300 x 100 with 16-cell tiles, under a limit of at least 300, becomes
    // 512 x 128 cells and so 32 x 8 tiles.
    const uint32_t cellsX = CellsFor(size.x, limit);
    const uint32_t cellsZ = CellsFor(size.y, limit);
    CreateTextures(cellsX, cellsZ);
    cellsX_.store(cellsX);
    cellsZ_.store(cellsZ);
    tilesX_.store(cellsX / tileSize);
    tilesZ_.store(cellsZ / tileSize);

    // The new grid is filled privately and published whole, with its size.
    auto grid = std::make_unique<TerrainGrid>(cellsX, cellsZ);
    const std::size_t vertexCount = std::size_t(cellsX + 1) * (cellsZ + 1);
    grid->heights.AllocatePayload(vertexCount * sizeof(float));
    // Four weights per vertex, laid out in the same row order as the heights and starting at zero.
    grid->layerWeights.assign(vertexCount * 4, 0.0f);
    LoadHeightMap(*grid);
    float* heights = grid->Heights();
    // Keeps every height inside the range that the bounding box and the physics heightfield are
    // given below.
    for (std::size_t i = 0; i < vertexCount; ++i)
        heights[i] = std::clamp(heights[i], kMinHeight, kMaxHeight);

    std::vector<TerrainVertex> vertices;
    FillVertices(*grid, vertices);
    std::vector<uint32_t> indices;
    FillIndices(cellsX, cellsZ, indices);

    {
        // Covers what the draw passes and grid clean-up share: the layer masks, the retired list,
        // the buffers and the images.
        ScopedLock hold(*this);
        // Sized before UpdateColorTexture, which only fills masks that already exist and skips
        // tiles beyond the end.
        tileLayerMask_.assign(std::size_t(GetTilesX()) * GetTilesZ(), 0u);
        // Ownership passes to the terrain here. The raw pointer stays usable because the current
        // grid is replaced only by another Build.
        TerrainGrid* published = grid.release();
        PublishGrid(published);
        vertexBuffer_ = NewVertexBuffer(uint32_t(vertexCount), VertexFormatId(), 0, vertices.data());
        indexBuffer_ = NewIndexBuffer(uint32_t(indices.size()), RenderBuffer::CF_INDEX32, indices.data());
        FillWeightImage(*published);
        if (colorImage_ && (colorImage_->width != cellsX || colorImage_->height != cellsZ))
            colorImage_->Create(uint16_t(cellsX), uint16_t(cellsZ), 1, BGRA8, Kind2D, 1);
        // Takes the terrain's lock a second time on this thread, as BuildGrass does through
        // ReleaseGrass, so that lock must stay re-entrant. The grid must already be published,
        // since this reads it from the terrain.
        UpdateColorTexture();
    }
    // The body is made and listed outside the terrain's lock: creating a node takes the plug-in
    // registry's lock, and the loader's queue lock (held while it unloads a terrain) must never
    // wait on a lock taken under this one. Builds and unloads of one terrain never overlap.
    CreatePhysicHeightfield();
    // Needs the published grid, because each tuft takes its height and slope from it.
    BuildGrass();
    // The terrain is centred on the origin at one unit per cell: 512 cells span -256 to 256. The
    // height range is the widest allowed, not the measured one.
    boundsMin_ = {-float(cellsX / 2), kMinHeight, -float(cellsZ / 2)};
    boundsMax_ = {float(cellsX / 2), kMaxHeight, float(cellsZ / 2)};
    ComputeTileHeightRanges();
    // The current scene's grid is switched on, and the built size written back to the level, by the
    // next Update, on the main thread that runs it and reads the level's size.
    gridBeginPending.store(1);
    sizePending.store(1);
    return ILoadable::onLoad();
}

void QuorlHeightmap::FillVertices(const TerrainGrid& grid, std::vector<TerrainVertex>& vertices) const
{
    const uint32_t cellsX = grid.cellsX, cellsZ = grid.cellsZ;
    vertices.assign(std::size_t(cellsX + 1) * (cellsZ + 1), TerrainVertex{});
    for (uint32_t row = 0; row <= cellsZ; ++row)
        for (uint32_t column = 0; column <= cellsX; ++column) {
            TerrainVertex& v = vertices[std::size_t(row) * (cellsX + 1) + column];
            // The casts to signed come before the subtraction, as columns left of the centre would
            // otherwise wrap around. With 512 cells the offset is 513 / 2 = 256, so column 0 lies
            // at -256 and column 512 at 256.
            v.x = float(int32_t(column) - int32_t((cellsX + 1) / 2));
            v.y = grid.At(column, row);
            v.z = float(int32_t(row) - int32_t((cellsZ + 1) / 2));
            // Divided by the vertex count, not the cell count, so the last column stays just below
            // 1: 512 / 513 is about 0.998.
            v.u0 = v.u1 = float(column) / float(cellsX + 1);
            v.v0 = v.v1 = float(row) / float(cellsZ + 1);
            Vector3 normal;
            Vector4 tangent;
            VertexNormal(grid, row, column, normal, &tangent);
            v.nx = normal.x, v.ny = normal.y, v.nz = normal.z;
            v.tx = tangent.x, v.ty = tangent.y, v.tz = tangent.z, v.tw = tangent.w;
        }
}

// Writes the cells tile by tile, not row by row across the terrain, so that each tile is one
// unbroken run of indices. RenderGeometry relies on this to draw a tile from an offset alone. The
// tile counts must already be stored.
void QuorlHeightmap::FillIndices(uint32_t cellsX, uint32_t cellsZ, std::vector<uint32_t>& indices) const
{
    indices.assign(std::size_t(cellsX) * cellsZ * 6, 0u);
    const uint32_t tilesX = GetTilesX(), tilesZ = GetTilesZ();
    if (tilesX == 0 || tilesZ == 0)
        return;
    const uint32_t tileW = cellsX / tilesX, tileH = cellsZ / tilesZ;
    std::size_t at = 0;
    for (uint32_t tileRow = 0; tileRow < tilesZ; ++tileRow)
        for (uint32_t tileColumn = 0; tileColumn < tilesX; ++tileColumn)
            for (uint32_t k = 0; k < tileW * tileH; ++k) {
                // k walks the tile's cells row by row. With 16-cell tiles, tile 1 starts at index
                // 1536 and its first cell is column 16, row 0; k = 17 there is column 17, row 1.
                const uint32_t c = tileColumn * tileW + k % tileW;
                const uint32_t r = tileRow * tileH + k / tileW;
                CellIndices(cellsX, c, r, &indices[at]);
                at += 6;
            }
}

void QuorlHeightmap::FillWeightImage(const TerrainGrid& grid)
{
    if (!weightImage_)
        return;
    if (weightImage_->width != grid.cellsX || weightImage_->height != grid.cellsZ)
        weightImage_->Create(uint16_t(grid.cellsX), uint16_t(grid.cellsZ), 1, BGRA8, Kind2D, 1);
    uint8_t* pixels = weightImage_->GetImage(0);
    if (!pixels)
        return;
    for (uint32_t row = 0; row < grid.cellsZ; ++row)
        for (uint32_t column = 0; column < grid.cellsX; ++column) {
            // The weights have one more entry per row than the image has texels, hence the two
            // different strides. The last row and column of vertices get no texel.
            const float* w = &grid.layerWeights[(std::size_t(row) * (grid.cellsX + 1) + column) * 4];
            uint8_t* pixel = pixels + (std::size_t(row) * grid.cellsX + column) * 4;
            // Layer k goes to byte k, so in this BGRA image layer 0 is the blue byte and layer 3
            // the alpha byte.
            for (int k = 0; k < 4; ++k)
                pixel[k] = UnitToByte(w[k]);
        }
    if (DynamicTexture* texture = weightTexture_.load())
        texture->SetImage(weightImage_);
}

void QuorlHeightmap::UpdateColorTexture()
{
    ScopedLock hold(*this);
    const TerrainGrid* grid = grid_.load();
    HeightmapMaterial* material = source_ ? source_->GetTerrainMaterial() : nullptr;
    // Leaves colorsDirty as it is, so a requested rebuild is tried again on the next Update, for
    // instance once the material is there.
    if (!colorImage_ || !grid || !material)
        return;
    const uint32_t cellsX = grid->cellsX, cellsZ = grid->cellsZ;
    if (colorImage_->width != cellsX || colorImage_->height != cellsZ || !colorImage_->GetImage(0))
        colorImage_->Create(uint16_t(cellsX), uint16_t(cellsZ), 1, BGRA8, Kind2D, 1);
    uint8_t* pixels = colorImage_->GetImage(0);
    if (!pixels)
        return;
    // The masks gather bits with OR across a tile's texels, so they must start from zero or layers
    // no longer used would stay on.
    std::fill(tileLayerMask_.begin(), tileLayerMask_.end(), 0u);
    const Vector4* c = material->FixedColors;
    const uint32_t tileSize = TileSize(), tilesX = GetTilesX();
    for (uint32_t row = 0; row < cellsZ; ++row)
        for (uint32_t column = 0; column < cellsX; ++column) {
            const float* w = &grid->layerWeights[(std::size_t(row) * (cellsX + 1) + column) * 4];
            auto blend = [&](float Vector4::*channel) {
                // Layer 0 is the base and each later layer is blended over the result so far; w[0]
                // itself is not used. With channel values 0, 1, 0 for layers 0 to 2 and weights
                // 0.5, 0.5, 0 for layers 1 to 3, the steps give 0.5, 0.25 and 0.25.
                return Lerp(Lerp(Lerp(c[0].*channel, c[1].*channel, w[1]), c[2].*channel, w[2]), c[3].*channel, w[3]);
            };
            uint8_t* pixel = pixels + (std::size_t(row) * cellsX + column) * 4;
            // The image stores blue first, so the colour's z goes to byte 0 and its x, the red, to
            // byte 2.
            pixel[0] = UnitToByte(blend(&Vector4::z));
            pixel[1] = UnitToByte(blend(&Vector4::y));
            pixel[2] = UnitToByte(blend(&Vector4::x));
            pixel[3] = 255;
            // With 16-cell tiles and 32 tiles per row, the texel at row 20, column 40 belongs to
            // tile 1 * 32 + 2 = 34.
            const std::size_t tile = std::size_t(row / tileSize) * tilesX + column / tileSize;
            if (tile >= tileLayerMask_.size())
                continue;
            uint32_t mask = 0;
            // A layer at or below 0.05 everywhere in a tile is left out of its mask, which spares
            // the draw that layer's textures.
            for (int k = 0; k < 4; ++k)
                if (w[k] > 0.05f)
                    mask |= 1u << k;
            // Layer 0 shows wherever the others do not cover fully, even if its own weight is
            // small. Weights 0, 0.6, 0.03, 0 set bit 1 by the threshold and bit 0 here, giving
            // mask 3.
            if (w[1] + w[2] + w[3] < 1.0f)
                mask |= 1u;
            tileLayerMask_[tile] |= mask;
        }
    if (DynamicTexture* texture = colorTexture_.load())
        texture->SetImage(colorImage_);
    colorsDirty.store(0);
}

void QuorlHeightmap::ComputeTileHeightRanges()
{
    ScopedLock hold(*this);
    tileHeightRange_.clear();
    const TerrainGrid* grid = grid_.load();
    if (!grid)
        return;
    const uint32_t tileSize = TileSize(), tilesX = GetTilesX(), tilesZ = GetTilesZ();
    // Every range starts at 0 to 0 and only widens, so it always includes height 0: heights from 5
    // to 9 give 0 to 9. Tile boxes built from it may be taller than the ground inside them.
    tileHeightRange_.assign(std::size_t(tilesX) * tilesZ, HeightRange{0.0f, 0.0f});
    for (uint32_t tileRow = 0; tileRow < tilesZ; ++tileRow)
        for (uint32_t tileColumn = 0; tileColumn < tilesX; ++tileColumn) {
            HeightRange& range = tileHeightRange_[std::size_t(tileRow) * tilesX + tileColumn];
            for (uint32_t row = tileRow * tileSize; row < (tileRow + 1) * tileSize && row <= grid->cellsZ; ++row)
                for (uint32_t column = tileColumn * tileSize;
                     column < (tileColumn + 1) * tileSize && column <= grid->cellsX; ++column) {
                    const float h = grid->At(column, row);
                    range.min = std::min(range.min, h);
                    range.max = std::max(range.max, h);
                }
        }
}

float QuorlHeightmap::GetHeightIfLoaded(float x, float z) const
{
    const int32_t state = GetLoadingState();
    // In every other loading state the answer is 0 and the grid is not read.
    return state == LS_NONE || state == LS_LOADED ? GetHeight(x, z) : 0.0f;
}

// Takes the slope from the heights on either side of the vertex, with y fixed at 1 before
// normalising. Where the ground rises by 1 per column, left minus right is -2, so (-2, 1, 0)
// becomes about (-0.89, 0.45, 0). A vertex outside the grid gets the straight-up normal.
void QuorlHeightmap::VertexNormal(const TerrainGrid& grid, uint32_t row, uint32_t column, Vector3& normal,
                                  Vector4* tangent)
{
    normal = {0.0f, 1.0f, 0.0f};
    if (grid.Heights() && column <= grid.cellsX && row <= grid.cellsZ) {
        // At a border the neighbour that would fall outside is replaced by the vertex itself, so
        // the difference spans one cell there instead of two.
        const uint32_t left = column ? column - 1 : 0, right = std::min(column + 1, grid.cellsX);
        const uint32_t up = row ? row - 1 : 0, down = std::min(row + 1, grid.cellsZ);
        normal = {grid.At(left, row) - grid.At(right, row), 1.0f, grid.At(column, up) - grid.At(column, down)};
        Vector3::Normalize(normal);
    }
    // Swapping x and y and negating one makes the tangent perpendicular to the normal within the
    // XY plane. Flat ground gives (1, 0, 0, 1).
    if (tangent)
        *tangent = {normal.y, -normal.x, 0.0f, 1.0f};
}

void QuorlHeightmap::GetVertexNormal(uint32_t row, uint32_t column, Vector3& normal, Vector4* tangent) const
{
    HeightReadScope reading;
    if (const TerrainGrid* grid = ReadGrid()) {
        VertexNormal(*grid, row, column, normal, tangent);
        return;
    }
    // The same values VertexNormal gives for flat ground.
    normal = {0.0f, 1.0f, 0.0f};
    if (tangent)
        *tangent = {1.0f, 0.0f, 0.0f, 1.0f};
}

Vector3 QuorlHeightmap::GetNormal(float x, float z) const
{
    HeightReadScope reading;
    const TerrainGrid* grid = ReadGrid();
    return grid ? NormalAt(*grid, x, z) : Vector3{0.0f, 1.0f, 0.0f};
}

Vector3 QuorlHeightmap::NormalAt(const TerrainGrid& grid, float x, float z)
{
    Vector3 normal{0.0f, 1.0f, 0.0f};
    // Rounding down comes before the cast so that a point just outside, such as -0.5, becomes -1
    // and is rejected instead of landing in cell 0. The normal is that of the cell's first corner,
    // with no interpolation: in a terrain 512 cells wide, x = -255.5 uses column 0.
    const int64_t column = Truncate(std::floor(x + float(grid.cellsX / 2)));
    const int64_t row = Truncate(std::floor(z + float(grid.cellsZ / 2)));
    if (column >= 0 && row >= 0 && column < int64_t(grid.cellsX) && row < int64_t(grid.cellsZ))
        VertexNormal(grid, uint32_t(row), uint32_t(column), normal, nullptr);
    return normal;
}

void QuorlHeightmap::GetTrianglesUnder(const Vector2& low, const Vector2& high, std::vector<TerrainTriangle>& out) const
{
    out.clear();
    HeightReadScope reading;
    const TerrainGrid* grid = ReadGrid();
    // An empty grid must stop here, as the unsigned cellsX - 1 and cellsZ - 1 below would wrap
    // around.
    if (!grid || !grid->Heights() || grid->cellsX == 0 || grid->cellsZ == 0)
        return;
    // The vertex of column c lies at x = c - (W + 1) / 2, as the vertex buffer places it.
    const float shiftX = float((grid->cellsX + 1) / 2), shiftZ = float((grid->cellsZ + 1) / 2);
    // The range is clamped to the terrain's cells, so a rectangle wholly outside runs no loop and
    // leaves `out` empty. With 512 cells, x from 1.2 to 2.5 covers columns 257 to 258.
    const int64_t c0 = std::max<int64_t>(0, Truncate(std::floor(low.x + shiftX)));
    const int64_t r0 = std::max<int64_t>(0, Truncate(std::floor(low.y + shiftZ)));
    const int64_t c1 = std::min<int64_t>(grid->cellsX - 1, Truncate(std::floor(high.x + shiftX)));
    const int64_t r1 = std::min<int64_t>(grid->cellsZ - 1, Truncate(std::floor(high.y + shiftZ)));
    const uint32_t stride = grid->cellsX + 1;
    for (int64_t r = r0; r <= r1; ++r)
        for (int64_t c = c0; c <= c1; ++c) {
            uint32_t indices[6];
            // The same helper fills the index buffer, so these triangles have the diagonals of the
            // drawn ones and their indices are vertex buffer positions.
            CellIndices(grid->cellsX, uint32_t(c), uint32_t(r), indices);
            for (int t = 0; t < 2; ++t) {
                TerrainTriangle triangle;
                for (int k = 0; k < 3; ++k) {
                    const uint32_t index = indices[t * 3 + k];
                    // An index counts vertices row by row, so the stride splits it back into
                    // column and row.
                    const uint32_t column = index % stride, row = index / stride;
                    triangle.index[k] = index;
                    triangle.position[k] = {float(column) - shiftX, grid->At(column, row), float(row) - shiftZ};
                }
                out.push_back(triangle);
            }
        }
}

// Expects a point on the terrain: the result is neither clamped nor checked. With 512 x 512 cells
// in 16-cell tiles, x = 8, z = -250 gives row 6 / 16 = 0 and column 264 / 16 = 16, so tile 16.
uint32_t QuorlHeightmap::GetTileIndex(float x, float z) const
{
    const float tileSize = float(std::max(TileSize(), 1u));
    const int64_t row = Truncate((z + float(GetCellsZ() / 2)) / tileSize);
    const int64_t column = Truncate((x + float(GetCellsX() / 2)) / tileSize);
    return uint32_t(row * int64_t(GetTilesX()) + column);
}

// The larger corner comes first in the argument list; with the two swapped the set can come out
// empty. Both end tiles are included, and as in GetTileIndex nothing is clamped to the terrain.
void QuorlHeightmap::GetTilesInRect(const Vector2& maximum, const Vector2& minimum, std::set<uint32_t>& tiles) const
{
    tiles.clear();
    const float tileSize = float(std::max(TileSize(), 1u));
    const float halfX = float(GetCellsX() / 2), halfZ = float(GetCellsZ() / 2);
    const int64_t row0 = Truncate((minimum.y + halfZ) / tileSize), row1 = Truncate((maximum.y + halfZ) / tileSize);
    const int64_t col0 = Truncate((minimum.x + halfX) / tileSize), col1 = Truncate((maximum.x + halfX) / tileSize);
    for (int64_t row = row0; row <= row1; ++row)
        for (int64_t column = col0; column <= col1; ++column)
            tiles.insert(uint32_t(row * int64_t(GetTilesX()) + column));
}

void QuorlHeightmap::CreatePhysicHeightfield()
{
    DestroyPhysicHeightfield();
    // Read without a read scope: this runs within Build, and only Build replaces the current grid.
    const TerrainGrid* grid = grid_.load();
    PhysicManager* physics = PhysicManager::Instance();
    if (!grid || !physics)
        return;
    HeightfieldInfo info;
    // The heightfield takes one sample per vertex, hence one more per side than there are cells.
    info.width = int32_t(grid->cellsX + 1);
    info.depth = int32_t(grid->cellsZ + 1);
    info.minHeight = kMinHeight;
    info.maxHeight = kMaxHeight;
    info.heights = grid->heights;
    PluginNode* node = Plugins::CreateByTypeKey(PhysicRigidBody::StaticTypeKey());
    auto* body = dynamic_cast<PhysicRigidBody*>(node);
    if (!body) {
        // A node of another type cannot be used and is given back at once.
        if (node)
            node->Delete();
        return;
    }
    body->kind = RIGID_HEIGHTFIELD;
    body->SetHeightfield(&info);
    body->SetPosition({0.0f, 0.0f, 0.0f});
    body->SetRotation({0.0f, 0.0f, 0.0f, 1.0f});
    body->SetGroup(kHeightfieldGroup);
    body->SetMask(kHeightfieldMask);
    physics->AddBody(body);
    // physicBodyReady stays 0 for now; Update raises it once the body reports that it is in the
    // world.
    physicBody_ = body;
}

void QuorlHeightmap::DestroyPhysicHeightfield()
{
    if (!physicBody_)
        return;
    // Lowered before the body is removed, so the flag never announces a body that is already gone.
    physicBodyReady.store(0);
    if (PhysicManager* physics = PhysicManager::Instance())
        physics->RemoveBody(physicBody_);
    physicBody_->Delete();
    physicBody_ = nullptr;
}

namespace {

// Three crossed quads, one unit wide and high: one in the XY plane and two along the diagonals.
const GrassVertex kGrassVertices[12] = {
    {-0.5f, 1.0f, 0.0f, 0xFFFFFFFFu, 0.0f, 0.0f, 0.0f},  {0.5f, 1.0f, 0.0f, 0xFFFFFFFFu, 0.0f, 1.0f, 0.0f},
    {-0.5f, 0.0f, 0.0f, 0xFFFFFFFFu, 0.0f, 0.0f, 1.0f},  {0.5f, 0.0f, 0.0f, 0xFFFFFFFFu, 0.0f, 1.0f, 1.0f},
    {-0.5f, 1.0f, -0.5f, 0xFFFFFFFFu, 0.0f, 0.0f, 0.0f}, {0.5f, 1.0f, 0.5f, 0xFFFFFFFFu, 0.0f, 1.0f, 0.0f},
    {-0.5f, 0.0f, -0.5f, 0xFFFFFFFFu, 0.0f, 0.0f, 1.0f}, {0.5f, 0.0f, 0.5f, 0xFFFFFFFFu, 0.0f, 1.0f, 1.0f},
    {0.5f, 1.0f, -0.5f, 0xFFFFFFFFu, 0.0f, 0.0f, 0.0f},  {-0.5f, 1.0f, 0.5f, 0xFFFFFFFFu, 0.0f, 1.0f, 0.0f},
    {0.5f, 0.0f, -0.5f, 0xFFFFFFFFu, 0.0f, 0.0f, 1.0f},  {-0.5f, 0.0f, 0.5f, 0xFFFFFFFFu, 0.0f, 1.0f, 1.0f},
};
// Six indices per quad, two triangles over its four vertices.
const uint16_t kGrassMeshIndices[QuorlHeightmap::kGrassIndices] = {0, 1, 2, 2, 1, 3, 4,  5, 6,
                                                                   6, 5, 7, 8, 9, 10, 10, 9, 11};

RenderBuffer* NewGrassInstances(uint32_t count, const GrassRecord* records)
{
    // The records stay readable in the buffer's CPU copy.
    if (Renderer* renderer = Renderer::Instance())
        return renderer->CreateInstanceBuffer(count, QuorlHeightmap::kGrassInstanceKind, RenderBuffer::CF_KEEP_COPY,
                                              records);
    // The instance kind sits above the format's low byte; RenderGrass likewise keeps only the low
    // byte when it reads a mesh's vertex format.
    return NewVertexBuffer(count, QuorlHeightmap::kGrassInstanceKind << 8, RenderBuffer::CF_KEEP_COPY, records);
}

// Takes the pointer by reference and clears it, so releasing twice does nothing.
void DestroyBuffer(RenderBuffer*& buffer)
{
    if (buffer)
        buffer->Destroy();
    buffer = nullptr;
}

// A jitter offset in [-1.0, 0.98] from one value of the engine generator.
float GrassJitter(int value)
{
    return float(value % 100 - 50) * 0.02f;
}

} // namespace

// Limits the density to -5 to 5 and turns 0 into 1, because GrassLayoutFor divides by it: 9 gives
// 5, -8 gives -5.
int32_t QuorlHeightmap::ClampGrassDensity(int32_t density)
{
    const int32_t clamped = std::clamp(density, -5, 5);
    return clamped == 0 ? 1 : clamped;
}

// A positive density is tufts per cell side, a negative one is cells per tuft; it must not be 0.
// With 16-cell tiles, 2 gives 32 per side at 0.5 apart, so 1024 per tile, and -3 gives 16 / 3 = 5
// per side at 3 apart.
GrassLayout QuorlHeightmap::GrassLayoutFor(int32_t density, uint32_t tileSize)
{
    if (density > 0)
        return {uint32_t(density) * tileSize, 1.0f / float(density)};
    return {tileSize / uint32_t(-density), float(-density)};
}

void QuorlHeightmap::BuildGrass()
{
    ScopedLock hold(*this);
    ReleaseGrass();
    grassVertices_ = NewVertexBuffer(12, kGrassVertexFormat, 0, kGrassVertices);
    grassIndices_ = NewIndexBuffer(kGrassIndices, 0, kGrassMeshIndices);
    const int32_t density = ClampGrassDensity(source_ ? source_->GetGrassDensity() : 2);
    const uint32_t tileSize = TileSize(), tilesX = GetTilesX(), tilesZ = GetTilesZ();
    const GrassLayout layout = GrassLayoutFor(density, tileSize);
    const float halfX = float(GetCellsX() / 2), halfZ = float(GetCellsZ() / 2);
    grassBuffers_.assign(std::size_t(tilesX) * tilesZ, nullptr);
    // Happens when a sparse density exceeds the tile size, such as -5 with 4-cell tiles. The tile
    // buffers stay null and RenderGrass passes over them.
    if (layout.perSide == 0)
        return;
    // One array is refilled for each tile in turn.
    std::vector<GrassRecord> records(std::size_t(layout.perSide) * layout.perSide);
    HeightReadScope reading;
    const TerrainGrid* grid = ReadGrid();
    for (uint32_t tileRow = 0; tileRow < tilesZ; ++tileRow)
        for (uint32_t tileColumn = 0; tileColumn < tilesX; ++tileColumn) {
            const float left = float(tileColumn * tileSize) - halfX, top = float(tileRow * tileSize) - halfZ;
            GrassRecord* record = records.data();
            for (uint32_t i = 0; i < layout.perSide; ++i)
                for (uint32_t j = 0; j < layout.perSide; ++j, ++record) {
                    // x's offset takes the first of the two values.
                    const float dx = GrassJitter(platform::Random15());
                    const float dz = GrassJitter(platform::Random15());
                    // The jitter is in world units and does not shrink with the spacing, so a tuft
                    // can stand up to one unit from its place and even beyond its tile's edge.
                    // Height and slope are taken at the jittered spot.
                    const float x = float(j) * layout.spacing + left + dx;
                    const float z = float(i) * layout.spacing + top + dz;
                    *record = {x, grid ? HeightOf(*grid, x, z) : 0.0f, z, grid ? NormalAt(*grid, x, z).y : 1.0f};
                }
            grassBuffers_[std::size_t(tileRow) * tilesX + tileColumn] =
                NewGrassInstances(uint32_t(records.size()), records.data());
        }
}

void QuorlHeightmap::ReleaseGrass()
{
    ScopedLock hold(*this);
    DestroyBuffer(grassVertices_);
    DestroyBuffer(grassIndices_);
    for (RenderBuffer*& buffer : grassBuffers_)
        DestroyBuffer(buffer);
    grassBuffers_.clear();
}

// Replaces the grass at once only on a loaded terrain; otherwise the next Build reads the source's
// current density anyway.
void QuorlHeightmap::GrassDensityChanged()
{
    ScopedLock hold(*this);
    if (GetLoadingState() == LS_LOADED)
        BuildGrass();
}

RenderBuffer* QuorlHeightmap::GetGrassBuffer(uint32_t tile) const
{
    // Null for a tile out of range, and for one whose grass was not made.
    return tile < grassBuffers_.size() ? grassBuffers_[tile] : nullptr;
}

// Only raises a flag on each terrain using this material; the texture is redone in that terrain's
// own Update. No terrain's lock is taken while the list's lock is held.
void QuorlHeightmap::FixedColorsChanged(const HeightmapMaterial* material)
{
    std::lock_guard<std::mutex> hold(g_terrainsLock);
    for (QuorlHeightmap* terrain : g_terrains)
        if (terrain->source_ && terrain->source_->GetTerrainMaterial() == material)
            terrain->colorsDirty.store(1);
}

void QuorlHeightmap::Update()
{
    UpdateLoadable();
    for (DynamicTexture* texture : {weightTexture_.load(), colorTexture_.load()}) {
        if (!texture)
            continue;
        // A texture found unloaded is loaded again here, even while the terrain itself is not
        // loaded.
        if (texture->GetLoadingState() == LS_NONE)
            texture->Load();
        texture->SetIdleTime(0.0f);
    }
    // Grids a rebuild could not free while reads were under way; a busy lock waits for a later frame.
    if (retiredCount_.load() && TryLock(0)) {
        FreeRetiredGrids();
        Unlock();
    }
    if (GetLoadingState() != LS_LOADED)
        return;
    // Polled each frame, since the body may enter the physics world some time after
    // CreatePhysicHeightfield adds it.
    if (!physicBodyReady.load() && physicBody_ && physicBody_->IsInWorld())
        physicBodyReady.store(1);
    // The exchange reads and clears the flag in one step, so each Build causes this once. The
    // request is used up even if the current scene has no grid.
    if (gridBeginPending.exchange(0))
        if (QuorlSceneGrid* grid = QuorlSceneGrid::OfCurrentScene())
            grid->Begin();
    // Tells the level the fitted size in place of the one it asked for, for example 512 for 300. A
    // fitted size within the limit fits to itself, so the next Build keeps it.
    if (sizePending.exchange(0) && source_)
        source_->SetTerrainSize({float(GetCellsX()), float(GetCellsZ())});
    if (colorsDirty.load())
        UpdateColorTexture();
}

// The height grid is not released: CopyHeights and GetNormal still answer after an unload, until
// the next Build replaces the grid. The body goes before the terrain's lock is taken, for the lock
// order explained in Build.
bool QuorlHeightmap::onUnload()
{
    ReleaseGrass();
    ReleaseTextures();
    DestroyPhysicHeightfield();
    {
        ScopedLock hold(*this);
        ReleaseBuffers();
        tileLayerMask_.clear();
    }
    return ILoadable::onUnload();
}

void QuorlHeightmap::ReleaseBuffers()
{
    for (RenderBuffer** buffer : {&vertexBuffer_, &indexBuffer_})
        if (*buffer) {
            (*buffer)->Destroy();
            *buffer = nullptr;
        }
}

TileGrid QuorlHeightmap::GetTileGrid() const
{
    TileGrid grid;
    grid.tileSize = TileSize();
    grid.tilesX = GetTilesX();
    grid.tilesZ = GetTilesZ();
    grid.cellsX = GetCellsX();
    grid.cellsZ = GetCellsZ();
    return grid;
}

// The results are not stored in the terrain here; Render fetches them through
// CopyPendingVisibility.
void QuorlHeightmap::CullTilesForCamera()
{
    if (GetLoadingState() != LS_LOADED || tileHeightRange_.empty())
        return;
    if (const Camera* camera = CurrentSceneCamera())
        TestTilesAgainstFrustum(camera->Planes, GetTileGrid(), tileHeightRange_);
}

void QuorlHeightmap::CopyPendingVisibility()
{
    CopyTileVisibility(GetTilesZ(), GetTilesX(), visibleTiles_, nearTiles_);
}

void QuorlHeightmap::Render()
{
    Renderer* renderer = Renderer::Instance();
    if (!renderer || GetLoadingState() != LS_LOADED)
        return;
    // The vertices are already in world coordinates, so no transform is applied.
    renderer->SetTransform(kTerrainWorldTransform, Matrix4::Identity);
    if (!CurrentSceneCamera())
        return;
    // The loop below indexes visibleTiles_ by tile number without a check, so the copy must yield
    // one entry per tile.
    CopyPendingVisibility();
    const uint32_t tilesX = GetTilesX(), tilesZ = GetTilesZ();
    MaterialInstance* instance = source_ ? source_->GetTerrainMaterialInstance() : nullptr;
    Material* material = instance ? instance->GetMaterial() : nullptr;
    // Sets the state shared by all tiles once; when it fails, no tile is drawn.
    if (!material || !material->SetMaterial(instance))
        return;
    renderer->SetVertexBuffer(vertexBuffer_, 0);
    renderer->SetIndexBuffer(indexBuffer_);
    renderer->SetVertexFormat(VertexFormatId(), 0, 0);
    renderer->SetPrimitiveType(kTerrainTriangleList);
    // One query for the whole terrain's box: when its lights hold that box, every tile has them.
    currentTile = -1;
    if (LightManager* lights = LightManager::Instance()) {
        // With currentTile at -1, GetBoundingCorners answers the whole terrain's box, which is
        // what this query must see.
        lights->QueryLights(this);
        tilesShareLights_ = lights->ResultHoldsBox();
    }
    // Lets GetBoundingCorners keep a tile's box between calls while that tile is drawn.
    drawingTiles_ = true;
    for (uint32_t tile = 0; tile < tilesX * tilesZ; ++tile) {
        currentTile = int32_t(tile);
        if (!visibleTiles_[tile])
            continue;
        // The tile's corners are made when the draw first asks for them (GetBoundingCorners).
        const uint32_t mask = tile < tileLayerMask_.size() ? tileLayerMask_[tile] : 0u;
        // A tile without any layer bit is drawn with layer 0 alone. The mask is at most 15 and so
        // never negative, which RenderGeometry would take for grass.
        instance->Render(this, mask ? int32_t(mask) : 1);
    }
    // Drops the kept box, because a later Build may change the height ranges behind it.
    cornersTile_ = -1;
    tilesShareLights_ = drawingTiles_ = false;
    renderer->SetTextureMatrix(0, nullptr);
    renderer->SetTextureMatrix(1, nullptr);
    currentTile = -1;
}

// The sign of `subset` picks the kind of draw: 0 or more draws the current tile, negative draws
// grass with the instance count stored inverted. 1024 tufts arrive as ~1024 = -1025 and are turned
// back here; even a count of 0 arrives as -1, so the two never mix.
void QuorlHeightmap::RenderGeometry(int32_t subset)
{
    Renderer* renderer = Renderer::Instance();
    if (!renderer)
        return;
    const uint32_t tileSize = TileSize();
    const uint32_t tileIndices = tileSize * tileSize * 6;
    if (subset >= 0) {
        // Works because FillIndices stores each tile as one run: with 16-cell tiles, tile 3 starts
        // at index 3 * 1536 = 4608.
        if (currentTile >= 0)
            renderer->DrawIndexed(tileIndices, tileIndices * uint32_t(currentTile), 0);
        return;
    }
    renderer->DrawIndexedInstanced(uint32_t(~subset), grassIndexCount_, 0, 0);
}

namespace {

// The squared distance from `point` to the nearest point of the box.
float SquaredDistanceToBox(const Vector3& point, const Vector3& min, const Vector3& max)
{
    // Per axis this is the distance past the nearer face, or 0 between the faces: for a box from 0
    // to 6, a point at 10 gives 4 and one at 3 gives 0.
    const float dx = std::max({min.x - point.x, 0.0f, point.x - max.x});
    const float dy = std::max({min.y - point.y, 0.0f, point.y - max.y});
    const float dz = std::max({min.z - point.z, 0.0f, point.z - max.z});
    return dx * dx + dy * dy + dz * dz;
}

} // namespace

void QuorlHeightmap::RenderGrass()
{
    Renderer* renderer = Renderer::Instance();
    const Camera* camera = CurrentSceneCamera();
    if (!renderer || !source_ || !camera || GetLoadingState() != LS_LOADED)
        return;
    const TerrainExtras extras = source_->GetTerrainExtras();
    Material* material = extras.grassMaterial ? extras.grassMaterial->GetMaterial() : nullptr;
    if (!extras.grassEnabled || !material)
        return;
    // Held for the whole pass so that GrassDensityChanged on another thread cannot destroy the
    // buffers being drawn.
    ScopedLock hold(*this);
    renderer->SetTransform(kTerrainWorldTransform, Matrix4::Identity);
    if (!material->SetMaterial(extras.grassMaterial))
        return;
    const float size[4] = {extras.grassSize.x, extras.grassSize.y, 0.0f, 0.0f};
    renderer->SetShaderConstantF(0, kGrassSizeRegister, size, 1);
    // The level's own mesh is drawn from its own buffers with its first part's index count.
    const bool ownMesh = extras.grassMeshVertices && extras.grassMeshIndices;
    RenderBuffer* vertices = ownMesh ? extras.grassMeshVertices : grassVertices_;
    // Kept in a member because RenderGeometry, reached through the material, is handed only the
    // instance count.
    grassIndexCount_ = ownMesh ? extras.grassMeshIndexCount : uint32_t(kGrassIndices);
    renderer->SetVertexFormat(ownMesh ? vertices->GetVertexFormat() & 0xFF : kGrassVertexFormat, kGrassInstanceKind, 0);
    renderer->SetVertexBuffer(vertices, 0);
    renderer->SetIndexBuffer(ownMesh ? extras.grassMeshIndices : grassIndices_);
    renderer->SetPrimitiveType(kTerrainTriangleList);
    const TileGrid grid = GetTileGrid();
    // Compared with a squared distance, which saves a square root per tile: a visibility of 50
    // gives 2500. Squaring loses the sign, so a negative visibility is tested on its own in the
    // loop.
    const float reach = extras.grassVisibility * extras.grassVisibility;
    // The visibility list and the grass buffers are refilled at different times and may differ in
    // length; only tiles present in both are drawn.
    const uint32_t tiles = std::min<uint32_t>(uint32_t(visibleTiles_.size()), uint32_t(grassBuffers_.size()));
    for (uint32_t tile = 0; tile < tiles; ++tile) {
        RenderBuffer* buffer = grassBuffers_[tile];
        if (!visibleTiles_[tile] || !buffer)
            continue;
        const TileHeightRange range = tile < tileHeightRange_.size() ? tileHeightRange_[tile] : TileHeightRange{0.0f, 0.0f};
        Vector3 min, max;
        GetTileBox(grid, tile / grid.tilesX, tile % grid.tilesX, range, min, max);
        if (extras.grassVisibility < 0.0f || SquaredDistanceToBox(camera->Pos, min, max) > reach)
            continue;
        currentTile = int32_t(tile);
        // Slot 0 holds the tuft's mesh and slot 1 the tile's tufts, so only slot 1 changes from
        // tile to tile.
        renderer->SetVertexBuffer(buffer, 1);
        // The instance's render operation: its master's Render with the instance.
        material->Render(extras.grassMaterial, this, ~int32_t(buffer->GetCount()));
    }
    // Unbinds the tufts so that later draws do not carry the instance buffer along.
    renderer->SetVertexBuffer(nullptr, 1);
    grassIndexCount_ = kGrassIndices;
    currentTile = -1;
}

// Draws the terrain's own tiles a second time with the water material. It relies on the visibility
// collected by Render and draws nothing if that list does not match the tile counts.
void QuorlHeightmap::RenderWater()
{
    Renderer* renderer = Renderer::Instance();
    const uint32_t tilesX = GetTilesX(), tilesZ = GetTilesZ();
    if (!renderer || !source_ || GetLoadingState() != LS_LOADED || visibleTiles_.size() != std::size_t(tilesX) * tilesZ)
        return;
    renderer->SetTransform(kTerrainWorldTransform, Matrix4::Identity);
    const TerrainExtras extras = source_->GetTerrainExtras();
    if (!CurrentSceneCamera() || !extras.waterEnabled)
        return;
    renderer->SetVertexBuffer(vertexBuffer_, 0);
    renderer->SetIndexBuffer(indexBuffer_);
    renderer->SetVertexFormat(VertexFormatId(), 0, 0);
    renderer->SetPrimitiveType(kTerrainTriangleList);
    MaterialInstance* instance = extras.waterMaterial;
    if (!instance) {
        TESSALY_LOG_ERROR_AT(kWaterNoInstance, "%s", "Material is null");
        return;
    }
    Material* material = instance->GetMaterial();
    if (!material) {
        TESSALY_LOG_ERROR_AT(kWaterNoMaterial, "%s", "Material is null");
        return;
    }
    // A material not marked as water is refused with a warning rather than drawn over the terrain.
    if (!source_->IsWaterMaterial(material)) {
        TESSALY_LOG_PLAIN_WARNING("Rendering Water: Set Material %s IsWater flag to true", material->GetName().c_str());
        return;
    }
    for (uint32_t tile = 0; tile < tilesX * tilesZ; ++tile) {
        // A tile gets water only if the level lies above its lowest height: with a lowest height
        // of 0, level 2 draws and level -1 does not. A tile without a range counts as lying at
        // kMinHeight.
        const float lowest = tile < tileHeightRange_.size() ? tileHeightRange_[tile].min : kMinHeight;
        if (!visibleTiles_[tile] || !(extras.waterLevel > lowest))
            continue;
        currentTile = int32_t(tile);
        instance->Render(this, 0);
    }
    currentTile = -1;
}

// Answers the whole terrain's box when no tile is current, else the current tile's. The pointer
// leads to one shared array that the next call may overwrite, so a caller needing the corners
// longer must copy them.
const Vector3* QuorlHeightmap::GetBoundingCorners() const
{
    if (currentTile >= 0 && currentTile == cornersTile_)
        return corners_;
    cornersTile_ = -1;
    if (currentTile < 0) {
        BoxCorners(boundsMin_, boundsMax_, corners_);
        return corners_;
    }
    StoreTileCorners(uint32_t(currentTile));
    // While Render draws the tiles, the box serves the rest of the tile's draw.
    if (drawingTiles_)
        cornersTile_ = currentTile;
    return corners_;
}

void QuorlHeightmap::StoreTileCorners(uint32_t tile) const
{
    const TileGrid grid = GetTileGrid();
    // The test avoids a division by zero before the first Build. With 32 tiles per row, tile 34 is
    // row 1, column 2.
    const uint32_t row = grid.tilesX ? tile / grid.tilesX : 0, column = grid.tilesX ? tile % grid.tilesX : 0;
    const TileHeightRange range = tile < tileHeightRange_.size() ? tileHeightRange_[tile] : TileHeightRange{0.0f, 0.0f};
    Vector3 min, max;
    GetTileBox(grid, row, column, range, min, max);
    BoxCorners(min, max, corners_);
}

} // namespace Tessaly
