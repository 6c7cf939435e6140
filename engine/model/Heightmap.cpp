/*
 * Turns an image into an indexed grid and draws it for each attached instance. Loading goes from
 * onLoad through BuildGrid, which works on plain vectors, to Upload, which adds tangent frames and
 * makes the buffers. An instance reads those buffers from its master: Render binds them and passes
 * the instance to the material, and RenderGeometry issues the draw call on what is bound. The
 * loading state must be checked before the buffers are used.
 */
#include "engine/model/Heightmap.h"

#include "engine/asset/Image.h"
#include "engine/asset/ImageManager.h"
#include "engine/model/MainSceneListing.h"
#include "engine/model/MeshGenerator.h"
#include "engine/render/Material.h"
#include "engine/render/RenderBuffer.h"
#include "engine/render/Renderer.h"
#include "engine/runtime/app/Log.h"

#include <algorithm>

namespace Tessaly {
namespace {

constexpr int32_t kTriangleList = 3;
// Heights are signed bytes: the box spans all of them.
constexpr float kHeightExtent = 128.0f;
constexpr uint32_t kMax16BitVertices = 0xFFFF;

// Takes the pointer by reference and nulls it, so releasing twice, as onUnload followed by the
// destructor does, destroys the buffer once.
void DestroyBuffer(RenderBuffer*& buffer)
{
    if (buffer)
        buffer->Destroy();
    buffer = nullptr;
}

} // namespace

Heightmap::~Heightmap()
{
    ReleaseBuffers();
}

void Heightmap::RegisterMembers(const char* key)
{
    EntityResource::RegisterMembers(key);
    Declare(key, "Material", Material, &Heightmap::SetMaterialCB);
    DeclareGroup(key, "Heightmap");
    Declare(key, "Image", Image);
    DeclareGroup(key, "Render");
    Declare(key, "LightMask", LightMask);
    Declare(key, "RenderMask", RenderMask);
}

void Heightmap::SetMaterialCB(const SValue& value, int index)
{
    // The attribute is looked up by name, so this string must match the one declared in
    // RegisterMembers.
    ILoadable::SetInstance(this, &Material, Scriptable::FindAttribute(this, "Material"), index,
                           static_cast<PluginNode*>(value.GetObject()));
}

void Heightmap::ReleaseBuffers()
{
    DestroyBuffer(vertexBuffer_);
    DestroyBuffer(indexBuffer_);
    triangleCount_ = 0;
}

bool Heightmap::onLoad()
{
    // Done before any early return, so a reload never keeps the previous mesh, even when the new
    // image is missing.
    ReleaseBuffers();
    if (Image.c_str()[0] == '\0')
        return EntityResource::onLoad();
    ImageManager* images = ImageManager::Instance();
    // The type needs its namespace here because the member Image hides it.
    Tessaly::Image* image = images ? images->Load(Image.c_str()) : nullptr;
    if (!image) {
        TESSALY_LOG_ERROR_AT("Tessaly::Heightmap::onLoad(183)", "Image %s doesn't exist", Image.c_str());
        return EntityResource::onLoad();
    }
    std::vector<MeshVertex> grid;
    std::vector<uint16_t> indices;
    uint32_t width = 0, height = 0;
    BuildGrid(*image, grid, indices, width, height);
    // The grid holds its own copy of the heights, so the image can go before the upload.
    image->Delete();
    if (indices.empty())
        TESSALY_LOG_WARNING("Heightmap %s: image %s is smaller than 2 x 2, no mesh", GetName().c_str(), Image.c_str());
    else
        Upload(grid, indices, width, height);
    return EntityResource::onLoad();
}

void Heightmap::BuildGrid(const Tessaly::Image& image, std::vector<MeshVertex>& vertices,
                          std::vector<uint16_t>& indices, uint32_t& width, uint32_t& height)
{
    vertices.clear();
    indices.clear();
    // Larger images are cropped, not scaled: 300 x 200 gives the top-left 128 x 128 pixels.
    width = std::min<uint32_t>(image.width, kMaxSide);
    height = std::min<uint32_t>(image.height, kMaxSide);
    const uint32_t pixelBytes = uint32_t(image.channels) * image.bitsPerChannel / 8;
    // The sizes are already set here; empty indices are what tell onLoad that there is no mesh.
    if (width < 2 || height < 2 || pixelBytes == 0 || !image.pixels)
        return;
    // The third byte of a pixel, or its last one when it has fewer.
    const uint32_t heightByte = std::min(2u, pixelBytes - 1);
    vertices.resize(std::size_t(width) * height);
    for (uint32_t j = 0; j < height; ++j) {
        for (uint32_t i = 0; i < width; ++i) {
            // The row step is the full image width, not the cropped one: with 300 pixels of 4
            // bytes, i 2 and j 1 start at byte (2 + 300) * 4 = 1208.
            const std::size_t pixel = (std::size_t(i) + std::size_t(j) * image.width) * pixelBytes;
            MeshVertex& v = vertices[std::size_t(j) * width + i];
            v = {};
            // The casts to signed come before the subtraction, which would wrap for the left half
            // otherwise. A width of 128 gives x from -64 to 63, and a height byte of 200 reads as
            // -56.
            v.position = {float(int32_t(i) - int32_t(width / 2)), float(int8_t(image.pixels[pixel + heightByte])),
                          float(int32_t(j) - int32_t(height / 2))};
            v.normal = {0.0f, 1.0f, 0.0f};
            // Divides by the vertex count, so the last of 128 columns gets 127/128 and not 1.
            v.u = float(i) / float(width);
            v.v = float(j) / float(height);
        }
    }
    indices.reserve(std::size_t(width - 1) * (height - 1) * 6);
    for (uint32_t r = 0; r + 1 < height; ++r) {
        for (uint32_t c = 0; c + 1 < width; ++c) {
            // At most 128 * 128 = 16384 vertices, so each index fits 16 bits.
            const uint16_t a = uint16_t(c + r * width), b = uint16_t(a + width);
            // With a width of 4 the first cell has a = 0 and b = 4, giving the triangles 0, 4, 1
            // and 4, 5, 1, which share the edge from 4 to 1.
            indices.insert(indices.end(), {a, b, uint16_t(a + 1), b, uint16_t(b + 1), uint16_t(a + 1)});
        }
    }
}

void Heightmap::Upload(const std::vector<MeshVertex>& grid, const std::vector<uint16_t>& indices, uint32_t width,
                       uint32_t height)
{
    std::vector<MeshVertex> vertices;
    std::vector<uint32_t> mended;
    // The indices come back as 32 bits because mending can leave more vertices than the grid had.
    MeshGenerator::GenerateTangentFrames(grid, indices, vertices, mended, false);
    Renderer* renderer = Renderer::Instance();
    if (!renderer)
        return;
    vertexBuffer_ = renderer->CreateVertexBuffer(uint32_t(vertices.size()), kVertexFormat, 0, vertices.data());
    // Chosen by the mended vertex count: up to 65535 vertices the highest index is 65534, and the
    // narrowing below loses nothing.
    if (vertices.size() > kMax16BitVertices) {
        indexBuffer_ = renderer->CreateIndexBuffer(uint32_t(mended.size()), RenderBuffer::CF_INDEX32, mended.data());
    } else {
        const std::vector<uint16_t> shortIndices(mended.begin(), mended.end());
        indexBuffer_ = renderer->CreateIndexBuffer(uint32_t(shortIndices.size()), 0, shortIndices.data());
    }
    triangleCount_ = uint32_t(mended.size() / 3);
    // The halves use the same integer division as BuildGrid, so a width of 5 gives -2 to 2.
    boundsMin_ = {-float(width / 2), -kHeightExtent, -float(height / 2)};
    boundsMax_ = {float(width / 2), kHeightExtent, float(height / 2)};
}

bool Heightmap::onUnload()
{
    ReleaseBuffers();
    return EntityResource::onUnload();
}

void Heightmap::GetBoundingBox(Vector3& min, Vector3& max) const
{
    min = boundsMin_;
    max = boundsMax_;
}

// ---- Instance ----------------------------------------------------------------------------------

HeightmapInstance::~HeightmapInstance()
{
    LeaveRenderScene();
}

Heightmap* HeightmapInstance::GetHeightmap() const
{
    // Null without a master or with one of another type; callers test for it.
    return dynamic_cast<Heightmap*>(GetMaster());
}

bool HeightmapInstance::onDelete()
{
    LeaveRenderScene();
    return RenderableEntityResourceInstance::onDelete();
}

void HeightmapInstance::Update()
{
    if (const Heightmap* heightmap = GetHeightmap()) {
        // Copied on each update, so a change on the resource reaches its instances, and a mask set
        // on an instance is overwritten.
        RenderMask = uint32_t(heightmap->RenderMask);
        LightMask = uint32_t(heightmap->LightMask);
    }
    RenderableEntityResourceInstance::Update();
}

void HeightmapInstance::onAttach(Entity* entity)
{
    JoinMainScene(*this, entity);
    RenderableEntityResourceInstance::onAttach(entity);
}

void HeightmapInstance::onDetach(Entity* entity)
{
    // Leaves the scene before the base detaches, so the scene no longer lists the instance while
    // its entity goes away.
    LeaveRenderScene();
    RenderableEntityResourceInstance::onDetach(entity);
}

void HeightmapInstance::Render()
{
    const Heightmap* heightmap = GetHeightmap();
    Renderer* renderer = Renderer::Instance();
    // Loader threads fill the buffers, so the state is tested before they are fetched.
    if (!heightmap || !renderer || heightmap->GetLoadingState() != LS_LOADED)
        return;
    auto* material = dynamic_cast<MaterialInstance*>(heightmap->Material);
    if (!material)
        return;
    renderer->SetPrimitiveType(kTriangleList);
    renderer->SetVertexBuffer(heightmap->GetVertexBuffer(), 0);
    renderer->SetIndexBuffer(heightmap->GetIndexBuffer());
    renderer->SetVertexFormat(Heightmap::kVertexFormat, 0, 0);
    material->Render(this, 0);
}

void HeightmapInstance::RenderGeometry(int32_t)
{
    const Heightmap* heightmap = GetHeightmap();
    Renderer* renderer = Renderer::Instance();
    // A loaded resource may still have no mesh, hence the checks on the buffer and the count.
    if (!heightmap || !renderer || heightmap->GetLoadingState() != LS_LOADED || !heightmap->GetVertexBuffer() ||
        heightmap->GetTriangleCount() == 0)
        return;
    renderer->DrawIndexed(heightmap->GetTriangleCount() * 3, 0, 0);
}

} // namespace Tessaly
