// The floor of the sample level's plain frame: the terrain tiles the frame found visible and the
// boxes of the entities that draw meshes (the crates and the static boxes, 12 triangles each, as
// their meshes have), drawn straight to the device with one plain textured shader, one texture and
// no state changes between draws: what the frame's triangles cost with nothing else in the way.
#pragma once
#include "bench/DrivenFrames.h"

#include "engine/model/MeshResource.h"
#include "engine/render/dx9/TextureUpload.h"
#include "engine/resource/Camera.h"
#include "engine/resource/Entity.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "game/world/Map.h"
#include "game/world/terrain/QuorlHeightmap.h"
#include "game/world/terrain/TerrainVisibility.h"
#include "platform/gpu/ShaderCompiler.h"

#include <chrono>
#include <cstring>
#include <vector>

namespace FrameFloor {

namespace gpu = platform::gpu;

// A world position and a texture coordinate (the world's x and z over 8).
struct Corner {
    float x, y, z, u, v;
};

// Draws from one vertex buffer and one 32-bit index buffer: per draw, its base vertex, first index
// and triangles.
struct FloorDraw {
    int32_t baseVertex;
    uint32_t vertexCount;
    uint32_t startIndex;
    uint32_t triangles;
};

struct FloorGeometry {
    std::vector<Corner> corners;
    std::vector<uint32_t> indices;
    std::vector<FloorDraw> draws;
    uint32_t triangles = 0;
};

// The floor's clear colour (A, R, G, B), dark grey.
constexpr uint32_t kClearColor = 0xff404040u;

inline Corner At(float x, float y, float z)
{
    return {x, y, z, x / 8.0f, z / 8.0f};
}

// One draw per visible tile: (tileSize + 1)^2 corners at the terrain's heights, two triangles a
// cell, every tile sharing the same indices.
inline void AddTiles(const Tessaly::QuorlHeightmap& terrain, FloorGeometry& floor)
{
    const Tessaly::TileGrid grid = terrain.GetTileGrid();
    const std::vector<bool>& visible = terrain.GetVisibleTiles();
    const uint32_t side = grid.tileSize + 1;
    const auto startIndex = uint32_t(floor.indices.size());
    for (uint32_t row = 0; row < grid.tileSize; ++row)
        for (uint32_t column = 0; column < grid.tileSize; ++column) {
            const uint32_t corner = row * side + column;
            const uint32_t cell[6] = {corner, corner + side, corner + 1, corner + 1, corner + side, corner + side + 1};
            floor.indices.insert(floor.indices.end(), cell, cell + 6);
        }
    for (uint32_t tile = 0; tile < visible.size(); ++tile) {
        if (!visible[tile])
            continue;
        Tessaly::Vector3 min, max;
        Tessaly::GetTileBox(grid, tile / grid.tilesX, tile % grid.tilesX, {}, min, max);
        const auto baseVertex = int32_t(floor.corners.size());
        for (uint32_t row = 0; row < side; ++row)
            for (uint32_t column = 0; column < side; ++column) {
                const float x = min.x + float(column), z = min.z + float(row);
                floor.corners.push_back(At(x, terrain.GetHeight(x, z), z));
            }
        const uint32_t triangles = grid.tileSize * grid.tileSize * 2;
        floor.draws.push_back({baseVertex, side * side, startIndex, triangles});
        floor.triangles += triangles;
    }
}

// One draw per entity with a mesh: the twelve triangles of its world box.
inline void AddMeshBoxes(Tessaly::Scene& scene, FloorGeometry& floor)
{
    // The box's faces by corner (x fastest, then y, then z).
    static const uint32_t kFaces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 2, 6, 4},
                                          {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 3, 7, 6}};
    for (Tessaly::Entity* entity : scene.GetObjects()) {
        bool drawsMesh = false;
        for (auto* instance : entity->GetAttachedInstances())
            drawsMesh = drawsMesh || dynamic_cast<Tessaly::MeshResourceInstance*>(instance) != nullptr;
        if (!drawsMesh)
            continue;
        const auto baseVertex = int32_t(floor.corners.size());
        const Tessaly::Vector3* corners = entity->GetWorldCorners();
        for (int i = 0; i < 8; ++i)
            floor.corners.push_back(At(corners[i].x, corners[i].y, corners[i].z));
        const auto startIndex = uint32_t(floor.indices.size());
        for (const auto& face : kFaces) {
            const uint32_t two[6] = {face[0], face[1], face[2], face[0], face[2], face[3]};
            floor.indices.insert(floor.indices.end(), two, two + 6);
        }
        floor.draws.push_back({baseVertex, 8, startIndex, 12});
        floor.triangles += 12;
    }
}

constexpr const char* kShaderText = R"(#pragma pack_matrix(column_major)
float4x4 ViewProjection : register(c0);
sampler2D Picture : register(s0);
struct Corner {
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};
#ifdef _VERTEX_SHADER
Corner main(float3 position : POSITION, float2 uv : TEXCOORD0)
{
    Corner corner;
    corner.position = mul(ViewProjection, float4(position, 1));
    corner.uv = uv;
    return corner;
}
#else
float4 main(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(Picture, uv); }
#endif
)";

inline uint32_t MakeShader(gpu::RenderDevice& device, gpu::ShaderStage stage)
{
    gpu::ShaderCompileOutput out;
    const char* macro = stage == gpu::ShaderStage::Vertex ? "_VERTEX_SHADER" : "_PIXEL_SHADER";
    if (!gpu::CompileShader(stage, kShaderText, std::strlen(kShaderText), {{macro, "1"}}, out))
        return 0;
    return device.CreateShader(stage, out.glsl.data(), out.glsl.size(), nullptr);
}

// A 64 x 64 checker of two greys.
inline gpu::TextureHandle MakeTexture(gpu::RenderDevice& device)
{
    constexpr uint32_t kSide = 64;
    gpu::TextureDescription description;
    description.width = description.height = kSide;
    const gpu::TextureHandle texture = device.CreateTexture(description);
    std::vector<uint8_t> texels(kSide * kSide * 4);
    for (uint32_t i = 0; i < kSide * kSide; ++i) {
        const uint8_t grey = ((i % kSide) / 8 + (i / kSide) / 8) % 2 ? 200 : 90;
        std::memset(&texels[i * 4], grey, 3);
        texels[i * 4 + 3] = 255;
    }
    if (texture)
        device.UploadTexture(texture, 0, 0, texels.data(), kSide * 4, 0);
    return texture;
}

// The device objects of the floor and its states, set once.
struct FloorDevice {
    gpu::BufferHandle vertices = 0, indices = 0;
    gpu::DeclarationHandle declaration = 0;
    uint32_t shaders[2] = {};
    gpu::TextureHandle texture = 0;
    gpu::SurfaceHandle depth = 0;

    bool Make(gpu::RenderDevice& device, const FloorGeometry& floor, const Tessaly::Matrix4& viewProjection,
              uint32_t width, uint32_t height)
    {
        const gpu::VertexElement elements[] = {
            {0, 0, gpu::ElementType::Float3, gpu::ElementUsage::Position, 0},
            {0, 12, gpu::ElementType::Float2, gpu::ElementUsage::TexCoord, 0}};
        declaration = device.CreateVertexDeclaration(elements, 2);
        vertices = device.CreateBuffer(gpu::BufferKind::Vertex, uint32_t(floor.corners.size() * sizeof(Corner)), false,
                                       floor.corners.data());
        indices = device.CreateBuffer(gpu::BufferKind::Index32, uint32_t(floor.indices.size() * 4), false,
                                      floor.indices.data());
        shaders[0] = MakeShader(device, gpu::ShaderStage::Vertex);
        shaders[1] = MakeShader(device, gpu::ShaderStage::Pixel);
        texture = MakeTexture(device);
        depth = device.CreateDepthStencilSurface(width, height, 0);
        if (!declaration || !vertices || !indices || !shaders[0] || !shaders[1] || !texture || !depth)
            return false;
        device.SetRenderTarget(0, device.GetBackBuffer());
        device.SetDepthStencilSurface(depth);
        device.SetViewport({0, 0, int32_t(width), int32_t(height), 0.0f, 1.0f});
        device.SetVertexDeclaration(declaration);
        device.SetStreamSource(0, vertices, 0, sizeof(Corner));
        device.SetIndices(indices);
        device.SetShader(gpu::ShaderStage::Vertex, shaders[0]);
        device.SetShader(gpu::ShaderStage::Pixel, shaders[1]);
        device.SetShaderConstantF(gpu::ShaderStage::Vertex, 0, &viewProjection.m[0][0], 4);
        device.SetTexture(0, texture);
        device.SetSamplerState(0, gpu::SamplerState::MinFilter, gpu::FILTER_LINEAR);
        device.SetSamplerState(0, gpu::SamplerState::MagFilter, gpu::FILTER_LINEAR);
        device.SetSamplerState(0, gpu::SamplerState::MipFilter, gpu::FILTER_NONE);
        device.SetRenderState(gpu::RenderState::ZEnable, 1);
        device.SetRenderState(gpu::RenderState::ZWriteEnable, 1);
        device.SetRenderState(gpu::RenderState::CullMode, gpu::CULL_NONE);
        device.SetRenderState(gpu::RenderState::AlphaBlendEnable, 0);
        device.SetRenderState(gpu::RenderState::AlphaTestEnable, 0);
        device.SetRenderState(gpu::RenderState::StencilEnable, 0);
        device.SetRenderState(gpu::RenderState::ScissorTestEnable, 0);
        return true;
    }

    void Release(gpu::RenderDevice& device)
    {
        device.ReleaseBuffer(vertices);
        device.ReleaseBuffer(indices);
        device.ReleaseVertexDeclaration(declaration);
        device.DeleteShader(shaders[0]);
        device.DeleteShader(shaders[1]);
        device.ReleaseTexture(texture);
        device.ReleaseSurface(depth);
    }
};

inline void DrawFrame(gpu::RenderDevice& device, const FloorGeometry& floor)
{
    device.BeginScene();
    device.Clear(gpu::CLEAR_TARGET | gpu::CLEAR_DEPTH, kClearColor, 1.0f, 0);
    for (const FloorDraw& draw : floor.draws)
        device.DrawIndexedPrimitive(gpu::PrimitiveType::TriangleList, draw.baseVertex, 0, draw.vertexCount,
                                    draw.startIndex, draw.triangles);
    device.EndScene();
    device.Present();
}

// The floor's geometry as the current frame sees the level: the tiles it found visible and the mesh
// boxes of the current scene.
inline FloorGeometry Gather()
{
    FloorGeometry floor;
    Tessaly::Map* map = Tessaly::Map::GetCurrentMap();
    Tessaly::Scene* scene = Tessaly::SceneManager::Instance()->GetCurrentScene();
    if (map && map->GetTerrain())
        AddTiles(*map->GetTerrain(), floor);
    if (scene)
        AddMeshBoxes(*scene, floor);
    return floor;
}

// Milliseconds per frame of `frames` frames of `floor` on the renderer's device at the current camera;
// 0 when the floor could not be made (no camera, no geometry, or a device object failed). `pixels`
// receives the last floor picture (B, G, R, A), for a look at what was drawn.
inline double MsPerFrame(const FloorGeometry& floor, int frames, uint32_t width, uint32_t height,
                         std::vector<uint8_t>& pixels)
{
    gpu::RenderDevice* device = Tessaly::DX9::RendererDevice();
    Tessaly::Scene* scene = Tessaly::SceneManager::Instance()->GetCurrentScene();
    Tessaly::Camera* camera = scene ? scene->GetCamera() : nullptr;
    if (!device || !camera || floor.draws.empty())
        return 0.0;
    FloorDevice objects;
    double ms = 0.0;
    if (objects.Make(*device, floor, camera->ViewProjection, width, height)) {
        DrawFrame(*device, floor);
        const auto start = std::chrono::steady_clock::now();
        for (int frame = 0; frame < frames; ++frame)
            DrawFrame(*device, floor);
        ms = DrivenFrames::Seconds(start) * 1000.0 / frames;
        uint32_t pictureWidth = 0, pictureHeight = 0;
        device->ReadBackBuffer(pixels, pictureWidth, pictureHeight);
    }
    objects.Release(*device);
    return ms;
}

// The share of a floor picture's pixels (B, G, R, A) not in the clear colour; 0 for no picture.
inline double CoveredShare(const std::vector<uint8_t>& pixels)
{
    std::size_t covered = 0;
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        const uint32_t argb = uint32_t(pixels[i + 3]) << 24 | uint32_t(pixels[i + 2]) << 16 |
                              uint32_t(pixels[i + 1]) << 8 | pixels[i];
        covered += (argb | 0xff000000u) != kClearColor ? 1 : 0;
    }
    return pixels.empty() ? 0.0 : double(covered) * 4.0 / double(pixels.size());
}

} // namespace FrameFloor
