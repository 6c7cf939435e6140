// Terrain costs: GetHeight at random points of a 1024 x 1024 terrain against a plain bilinear sample
// of the same array; LoadHeightMap of a 1025 x 1025 height file against zlib's inflate of the same
// bytes; one Build at 1024 x 1024, for tracking; the tile culling of a 1024 x 1024 terrain against a
// plain loop; and the sample level's terrain Render on the recording device (in a child process
// playing the level, so run from the build folder) against a plain loop of the same renderer calls.
// Times are the benchmark thread's CPU time. Prints the ratios with their goals.
#include "bench/ThreadSeconds.h"

#include "engine/render/BaseTexture.h"
#include "engine/render/DynamicTexture.h"
#include "engine/render/Light.h"
#include "engine/render/LightManager.h"
#include "engine/render/Renderer.h"
#include "engine/render/RendererCaps.h"
#include "engine/render/Shader.h"
#include "engine/render/ShaderManager.h"
#include "engine/render/dx9/TextureUpload.h"
#include "engine/resource/FileSystem.h"
#include "engine/runtime/plugins/Plugins.h"
#include "game/world/Map.h"
#include "game/world/terrain/HeightmapMaterial.h"
#include "game/world/terrain/QuorlHeightmap.h"
#include "platform/gpu/RecordingDevice.h"
#include "tools/hmaptool/HeightMapDescription.h"

#include "BenchFolder.h"
#include "BenchShort.h"
#include "RatioGoal.h"
#include "RatioReporter.h"
#include "SampleLevelView.h"
#include "platform/Environment.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace {

// Cells per side. Samples lie on cell corners, so a side has kCells + 1 = 1025 of them, and row
// strides below use that number.
constexpr uint32_t kCells = 1024;
constexpr int kPoints = 4096;

// The least a terrain needs from its level: one world unit per cell, blocks of 16, and no
// material, so no textures or shaders come into these measurements.
class BenchLevel : public Tessaly::ITerrainSource {
public:
    Tessaly::Vector2 GetTerrainSize() const override { return {float(kCells), float(kCells)}; }
    void SetTerrainSize(const Tessaly::Vector2&) override {}
    int32_t GetTerrainBlockSize() const override { return 16; }
    Tessaly::HeightmapMaterial* GetTerrainMaterial() const override { return nullptr; }
};

class BenchTerrain : public Tessaly::QuorlHeightmap {
public:
    using QuorlHeightmap::QuorlHeightmap;
    // Names the file that Prepare writes as base/scenes/bench.hmap; the path is relative to the
    // base folder given to the file system in main. Changing one means changing the other.
    std::string HeightFileName() const override { return "scenes\\bench.hmap"; }
};

// Prepare fills root, file, xs and zs; main then sets terrain and heights. The benchmarks expect
// all of them to be ready. The terrain keeps a pointer to level, which lives as long as the
// fixture.
struct Fixture {
    std::string root;
    std::vector<uint8_t> file;
    BenchLevel level;
    BenchTerrain* terrain = nullptr;
    std::vector<float> heights;
    std::vector<float> xs, zs;
};

Fixture& TheFixture()
{
    static Fixture fixture;
    return fixture;
}

// The terrain is centred on the origin, so adding 512 turns world x and z into grid positions. For
// x = -511.75, fx is 0.25: column 0, with a weight of 0.25 for column 1.
float PlainBilinear(const std::vector<float>& heights, float x, float z)
{
    const float fx = x + float(kCells / 2), fz = z + float(kCells / 2);
    // The upper bound is exclusive, so c and r are at most 1023 and the samples at c + 1 and r + 1
    // exist. Written as a negated test, it also returns 0 for NaN.
    if (!(fx >= 0 && fx < float(kCells) && fz >= 0 && fz < float(kCells)))
        return 0.0f;
    const auto c = uint32_t(fx), r = uint32_t(fz);
    const float tx = fx - float(c), tz = fz - float(r);
    // Rows are 1025 samples long, so the next row starts kCells + 1 further on.
    const float* row0 = &heights[std::size_t(r) * (kCells + 1) + c];
    const float* row1 = row0 + kCells + 1;
    const float top = row0[0] * (1 - tx) + row0[1] * tx;
    const float bottom = row1[0] * (1 - tx) + row1[1] * tx;
    return top * (1 - tz) + bottom * tz;
}

void BM_TerrainGetHeight(benchmark::State& state)
{
    Fixture& f = TheFixture();
    for (auto _ : state) {
        // Summing the heights keeps the compiler from dropping the calls. One iteration covers all
        // 4096 points, as in the plain benchmark, so the two times compare directly.
        float sum = 0;
        for (int i = 0; i < kPoints; ++i)
            sum += f.terrain->GetHeight(f.xs[i], f.zs[i]);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_TerrainGetHeight)->Unit(benchmark::kMicrosecond);

void BM_PlainBilinear(benchmark::State& state)
{
    Fixture& f = TheFixture();
    for (auto _ : state) {
        float sum = 0;
        for (int i = 0; i < kPoints; ++i)
            sum += PlainBilinear(f.heights, f.xs[i], f.zs[i]);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_PlainBilinear)->Unit(benchmark::kMicrosecond);

void BM_LoadHeightMap(benchmark::State& state)
{
    Fixture& f = TheFixture();
    // The grid is set up once, outside the timed loop, with room for 1025 x 1025 heights and four
    // layer weights per sample. Each round loads into the same buffers.
    Tessaly::TerrainGrid grid(kCells, kCells);
    grid.heights.AllocatePayload(std::size_t(kCells + 1) * (kCells + 1) * sizeof(float));
    grid.layerWeights.assign(std::size_t(kCells + 1) * (kCells + 1) * 4, 0.0f);
    for (auto _ : state) {
        f.terrain->LoadHeightMap(grid);
        benchmark::DoNotOptimize(grid.Heights());
    }
}
BENCHMARK(BM_LoadHeightMap)->Unit(benchmark::kMillisecond);

void BM_ZlibInflate(benchmark::State& state)
{
    Fixture& f = TheFixture();
    // The file starts with the unpacked size as four little-endian bytes; 10 27 00 00 in hex would
    // mean 10000. The zlib stream follows from byte 4.
    const uint32_t raw = uint32_t(f.file[0]) | uint32_t(f.file[1]) << 8 | uint32_t(f.file[2]) << 16 |
                         uint32_t(f.file[3]) << 24;
    std::vector<uint8_t> out(raw);
    for (auto _ : state) {
        // uncompress takes the buffer's capacity in size and writes the unpacked length back to
        // it, so it is set afresh each round.
        uLongf size = raw;
        if (uncompress(out.data(), &size, f.file.data() + 4, uLong(f.file.size() - 4)) != Z_OK) {
            state.SkipWithError("zlib did not inflate the file");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);

void BM_Build1024(benchmark::State& state)
{
    Fixture& f = TheFixture();
    for (auto _ : state)
        f.terrain->Build();
}
// A fixed three rounds, because a build is long and its time is for tracking: main compares it
// with nothing.
BENCHMARK(BM_Build1024)->Unit(benchmark::kMillisecond)->Iterations(3);

// Writes the height file and picks the sample points. The file's bytes also stay in memory, so the
// zlib benchmark inflates exactly what the terrain loads. Returns false if the folder, the
// description or the output stream fails.
bool Prepare(Fixture& fixture)
{
    const std::string folder = MakeBenchFolder("tessaly-bench-terrain-");
    if (folder.empty())
        return false;
    fixture.root = folder + "/";
    // Rolling ground: ramps and plateaus enough that the deflated file is not trivially small.
    std::string description = "size 1025 1025\n";
    // Strips 32 samples wide with differing end heights. For i = 3 the line is "ramp 96 0 127 1024
    // 3 4 x".
    for (int i = 0; i < 32; ++i)
        description += "ramp " + std::to_string(i * 32) + " 0 " + std::to_string(i * 32 + 31) + " 1024 " +
                       std::to_string(i % 7) + " " + std::to_string((i * 5) % 11) + " x\n";
    // Patches for the four layers in turn, 16 samples wide and shifted by 7 per step. For i = 5
    // the line is "layer 1 80 35 95 335 0.5".
    for (int i = 0; i < 64; ++i)
        description += "layer " + std::to_string(i % 4) + " " + std::to_string(i * 16) + " " + std::to_string(i * 7) +
                       " " + std::to_string(i * 16 + 15) + " " + std::to_string(i * 7 + 300) + " 0.5\n";
    HeightMapTool::HeightMapDescription parsed;
    std::string error;
    if (!HeightMapTool::ParseDescription(description, parsed, error))
        return false;
    fixture.file = HeightMapTool::BuildFile(parsed);
    ::mkdir((fixture.root + "base").c_str(), 0755);
    ::mkdir((fixture.root + "base/scenes").c_str(), 0755);
    // The results of mkdir are not looked at; a folder that is missing shows up as a stream that
    // did not open, which the return value reports.
    std::ofstream out(fixture.root + "base/scenes/bench.hmap", std::ios::binary);
    out.write(reinterpret_cast<const char*>(fixture.file.data()), std::streamsize(fixture.file.size()));
    // A fixed seed gives the same points in every run, so times from different runs can be
    // compared.
    uint32_t state = 99;
    for (int i = 0; i < kPoints; ++i) {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly and give a fraction below 1, so the point lies in
        // [-512, 512) and never falls outside the terrain. The first state is 1178692198; shifted
        // it is 4604266, a fraction of 0.2744, and x is about -230.98.
        fixture.xs.push_back(float(state >> 8) / float(1 << 24) * float(kCells) - float(kCells / 2));
        state = state * 1664525u + 1013904223u;
        fixture.zs.push_back(float(state >> 8) / float(1 << 24) * float(kCells) - float(kCells / 2));
    }
    return bool(out);
}


// ---- The sample level's terrain Render against the same renderer calls made directly ----------

const int kRenderRounds = BenchShort::Count(4000, 20);
// More blocks make it likelier that at least one of them runs undisturbed, since the minimum is
// what counts.
constexpr int kRenderBlocks = 5;

// Comes back from a child process, so it holds plain numbers and no pointers. The zeros stand when
// the level does not get as far as being measured.
struct RenderTimes {
    int ok = 0;
    int sameCalls = 0;
    int tiles = 0;
    double terrainUs = 0.0;
    double plainUs = 0.0;
};

// What the plain loop needs of the level, its terrain and its material, read once.
struct PlainTerrainDraw {
    // The pointers are borrowed from the running level, so this must not be used after
    // ProgramTree::Stop.
    Tessaly::QuorlHeightmap* terrain = nullptr;
    Tessaly::BaseTexture* weight = nullptr;
    Tessaly::BaseTexture* albedo[4] = {};
    Tessaly::BaseTexture* normal[4] = {};
    Tessaly::Shader* vertexShader = nullptr;
    Tessaly::Shader* pixelShader = nullptr;
    float specular[4] = {};
    float material[16] = {};
    float hemi[8] = {};
    float rim[20] = {};
    float uv[4] = {};
    float level[4] = {};
    // Chooses the stage that computes the rim: pixel when true, vertex when false. It also decides
    // whether normal maps are used.
    bool pixelRim = false;
    uint64_t vertexKey = 0, pixelKey = 0;
    // Two registers of four floats, copied straight from the light record.
    float sun[8] = {};
    float sunColor[4] = {};
    bool haveSun = false;
    bool integerCount = false;
};

uint64_t PlainBit(uint32_t bit)
{
    // The one is widened before the shift, so feature bits from 32 up work too.
    return uint64_t(1) << bit;
}

// The values the material sets, from its attributes and the level's, as its draw computes them.
bool ReadPlainDraw(PlainTerrainDraw& d)
{
    using Tessaly::HeightmapMaterial;
    // The level must already be in play: without a map, terrain, material or either manager there
    // is nothing to read, and the caller skips the measurement.
    Tessaly::Map* map = Tessaly::Map::GetCurrentMap();
    d.terrain = map ? map->GetTerrain() : nullptr;
    HeightmapMaterial* m = map ? map->GetTerrainMaterial() : nullptr;
    Tessaly::ShaderManager* shaders = Tessaly::ShaderManager::Instance();
    Tessaly::LightManager* lights = Tessaly::LightManager::Instance();
    if (!d.terrain || !m || !shaders || !lights)
        return false;
    d.weight = d.terrain->GetWeightTexture();
    // Either cast gives null if the resource is not a shader; the return statement at the end
    // catches that.
    d.vertexShader = dynamic_cast<Tessaly::Shader*>(shaders->FindResource("Quorl/HeightmapVS"));
    d.pixelShader = dynamic_cast<Tessaly::Shader*>(shaders->FindResource("Quorl/HeightmapPS"));
    d.pixelRim = shaders->Quality >= 1;
    for (uint32_t k = 0; k < 4; ++k) {
        d.albedo[k] = Tessaly::Material::ReadyTexture(m->Albedo[k]);
        // Without the pixel rim the normal maps stay null, and the draw loop then sets only the
        // plain layer bits.
        d.normal[k] = d.pixelRim ? Tessaly::Material::ReadyTexture(m->NormalMap[k]) : nullptr;
    }
    const Tessaly::TerrainShading shading = map->GetTerrainShading();
    const Tessaly::Vector3 ambient = lights->Ambient;
    // Four registers: diffuse, specular, emissive plus lit ambient, and the bump factors. With an
    // emissive of 0.1, a material ambient of 0.5 and a scene ambient of 0.2, the third holds 0.1 +
    // 0.5 * 0.2 = 0.2.
    const float material[16] = {m->Diffuse.x, m->Diffuse.y, m->Diffuse.z, m->Diffuse.w,
                                m->Specular.x, m->Specular.y, m->Specular.z, m->Specular.w,
                                m->Emissive.x + m->Ambient.x * ambient.x, m->Emissive.y + m->Ambient.y * ambient.y,
                                m->Emissive.z + m->Ambient.z * ambient.z, 1.0f,
                                m->BumpFactor[0], m->BumpFactor[1], m->BumpFactor[2], m->BumpFactor[3]};
    std::copy(std::begin(material), std::end(material), d.material);
    // Relies on x, y, z and w lying next to each other in memory.
    std::copy(&m->Specular.x, &m->Specular.x + 4, d.specular);
    const float hemi[8] = {shading.hemiSky.x, shading.hemiSky.y, shading.hemiSky.z, m->HemiSphereFactor,
                           shading.hemiGround.x, shading.hemiGround.y, shading.hemiGround.z, 0.0f};
    std::copy(std::begin(hemi), std::end(hemi), d.hemi);
    for (uint32_t k = 0; k < 4; ++k) {
        // The first register holds the four offsets; layer k then has register k + 1, with its
        // colour scaled by the level's rim colour and its power in w. Layer 2 fills rim[12] to
        // rim[15].
        d.rim[k] = m->RimOffset[k];
        d.rim[4 * (k + 1) + 0] = m->RimColor[k].x * shading.rimColor.x;
        d.rim[4 * (k + 1) + 1] = m->RimColor[k].y * shading.rimColor.y;
        d.rim[4 * (k + 1) + 2] = m->RimColor[k].z * shading.rimColor.z;
        d.rim[4 * (k + 1) + 3] = m->RimPower[k];
    }
    const float uv[4] = {m->UVOffset.x, m->UVOffset.y, m->UVScale.x, m->UVScale.y};
    std::copy(std::begin(uv), std::end(uv), d.uv);
    const Tessaly::Vector2 size = map->GetTerrainSize();
    const float level[4] = {shading.waterLevel, size.x, size.y, 0.0f};
    std::copy(std::begin(level), std::end(level), d.level);
    // Exactly one of the two shader keys gets a rim bit, so the rim is not computed twice.
    d.vertexKey = d.pixelRim ? 0 : PlainBit(HeightmapMaterial::VS_VERTEX_RIM);
    d.pixelKey = d.pixelRim ? PlainBit(HeightmapMaterial::PS_PIXEL_RIM) : 0;
    // Fog needs both the material's consent and the level's setting; the same holds for vertical
    // fog below.
    if (m->Fog && shading.fog)
        d.pixelKey |= PlainBit(HeightmapMaterial::PS_FOG);
    if (m->Fog && shading.verticalFog)
        d.pixelKey |= PlainBit(HeightmapMaterial::PS_VERTICAL_FOG);
    // The sample level's lights: the sun only.
    const std::size_t count = lights->QueryLights(d.terrain);
    for (std::size_t i = 0; i < count; ++i) {
        const Tessaly::LightRecord* record = lights->GetLight(i);
        if (record && record->type == Tessaly::Light::TYPE_DIRECTIONAL && !d.haveSun) {
            d.haveSun = true;
            // Eight floats from direction.x on, which reaches past the direction into the fields
            // after it. The order of fields in LightRecord therefore matters here.
            std::copy(&record->direction.x, &record->direction.x + 8, d.sun);
            const float color[4] = {record->color.x, record->color.y, record->color.z, 0.0f};
            std::copy(std::begin(color), std::end(color), d.sunColor);
        } else if (record) {
            // Also reached by a second directional light, as the first one has already set
            // haveSun.
            return false;  // the plain loop sends no point lights
        }
    }
    if (d.haveSun) {
        d.vertexKey |= PlainBit(HeightmapMaterial::VS_LIGHT0_DIRECTIONAL);
        d.pixelKey |= PlainBit(HeightmapMaterial::PS_LIGHT0_DIRECTIONAL);
    }
    // Decides how the light count is sent: as an integer constant where the device has them,
    // otherwise as a float constant.
    d.integerCount = Tessaly::Renderer::Instance()->GetCaps()->IntegerConstants != 0;
    return d.weight && d.vertexShader && d.pixelShader && d.terrain->GetVertexBuffer() && d.terrain->GetIndexBuffer();
}

// The renderer calls of the terrain's Render for the visible tiles, made directly.
void PlainTerrainRender(const PlainTerrainDraw& d)
{
    using Tessaly::HeightmapMaterial;
    // The calls from here on must keep the order of the terrain's Render, because the recorded
    // device calls are compared one by one and any difference fails the benchmark.
    Tessaly::Renderer* renderer = Tessaly::Renderer::Instance();
    renderer->SetTransform(0, Tessaly::Matrix4::Identity);  // the world transform
    renderer->SetTexture(0, d.weight);
    // The arguments are the stage (0 vertex, 1 pixel), the first register, the data and the number
    // of registers of four floats. The 16 floats of material thus count as 4.
    renderer->SetShaderConstantF(0, 20, d.specular, 1);
    renderer->SetShaderConstantF(1, 6, d.material, 4);
    renderer->SetShaderConstantF(0, 42, d.hemi, 2);
    // The rim values go to the stage whose key carries the rim bit, at a different register in
    // each.
    if (d.pixelRim)
        renderer->SetShaderConstantF(1, 12, d.rim, 5);
    else
        renderer->SetShaderConstantF(0, 37, d.rim, 5);
    renderer->SetShaderConstantF(0, 35, d.uv, 1);
    renderer->SetShaderConstantF(0, 36, d.level, 1);
    renderer->SetAlphaFunc(8);
    renderer->SetBlendMode(0);
    renderer->SetDepthFunc(4);
    renderer->SetDepthWrite(true);
    renderer->SetCullMode(2);
    renderer->SetVertexBuffer(d.terrain->GetVertexBuffer(), 0);
    renderer->SetIndexBuffer(d.terrain->GetIndexBuffer());
    renderer->SetVertexFormat(Tessaly::QuorlHeightmap::VertexFormatId(), 0, 0);
    renderer->SetPrimitiveType(3);
    const std::vector<bool>& visible = d.terrain->GetVisibleTiles();
    const std::vector<uint32_t>& masks = d.terrain->GetTileLayerMasks();
    const uint32_t tileSize = d.terrain->GetTileGrid().tileSize;
    // Two triangles per cell: a tile of 16 x 16 cells has 1536 indices.
    const uint32_t tileIndices = tileSize * tileSize * 6;
    for (uint32_t tile = 0; tile < visible.size(); ++tile) {
        if (!visible[tile])
            continue;
        // A tile with no layer recorded is drawn with layer 0, so it still gets a texture.
        const uint32_t mask = masks[tile] ? masks[tile] : 1u;
        uint64_t pixel = d.pixelKey;
        for (uint32_t k = 0; k < 4; ++k) {
            if (!(mask >> k & 1u))
                continue;
            // Each layer owns three feature bits in a row: plain, and two kinds of normal-mapped.
            // Layer 2 starts at PS_LAYER0 + 6.
            const uint32_t plain = HeightmapMaterial::PS_LAYER0 + 3 * k;
            if (d.albedo[k]) {
                renderer->SetTexture(1 + k, d.albedo[k]);
                pixel |= PlainBit(plain);
            }
            if (d.normal[k]) {
                renderer->SetTexture(5 + k, d.normal[k]);
                // The normal-mapped bit replaces the plain one, so a layer has one variant at a
                // time. Format 5 takes the third bit, other formats the second.
                pixel &= ~PlainBit(plain);
                pixel |= PlainBit(d.normal[k]->GetFormat() == 5 ? plain + 2 : plain + 1);
            }
        }
        // Set for each tile again, although the values stay the same; this is part of the renderer
        // work being compared.
        if (d.haveSun) {
            renderer->SetShaderConstantF(0, 21, d.sun, 2);
            renderer->SetShaderConstantF(1, 11, d.sunColor, 1);
        }
        // No point lights are sent, so the count is zero by either route.
        if (d.integerCount) {
            const int32_t none[4] = {};
            renderer->SetShaderConstantI(0, 0, none, 1);
        } else {
            const float none[4] = {};
            renderer->SetShaderConstantF(0, 158, none, 1);
        }
        Tessaly::DX9::ShaderVariantKey vertexKey, pixelKey;
        vertexKey.features = d.vertexKey;
        pixelKey.features = pixel;
        // Both shaders must bind before the draw. A tile whose variant fails is skipped, and the
        // missing draw then shows in the comparison of calls.
        if (!d.vertexShader->Bind(vertexKey, Tessaly::kHeightmapVertexNames) ||
            !d.pixelShader->Bind(pixelKey, Tessaly::kHeightmapPixelNames))
            continue;
        // The index buffer holds the tiles one after another with equal lengths, so tile 3 starts
        // at index 4608.
        renderer->DrawIndexed(tileIndices, tileIndices * tile, 0);
    }
    renderer->SetTextureMatrix(0, nullptr);
    renderer->SetTextureMatrix(1, nullptr);
}

// Both records have to be emptied: the log is used to compare calls and draws to count tiles. Left
// alone, they would also keep growing through thousands of rounds.
void ClearRecording(platform::gpu::RecordingDevice* device)
{
    device->ClearLog();
    device->draws.clear();
}

// The main thread's CPU time per round of a block of rounds.
template <typename Work>
double CpuMicrosecondsPerRound(platform::gpu::RecordingDevice* device, Work work)
{
    // Clearing the recording falls inside the timed span, but it does so for both loops alike.
    // Dividing by the rounds gives, for 0.08 seconds over 4000 rounds, 20 microseconds.
    const double start = ThreadSeconds();
    for (int round = 0; round < kRenderRounds; ++round) {
        work();
        ClearRecording(device);
    }
    return (ThreadSeconds() - start) * 1e6 / kRenderRounds;
}

// In the child: the sample level in play through the picture's camera, each visible tile drawn.
RenderTimes TimeTerrainRender()
{
    RenderTimes times;
    // Has to come before the program tree starts, since the device is chosen during start-up.
    platform::OverrideEnvironment("TESSALY_RENDER_DEVICE", "recording");
    Tessaly::Plugins* root = ProgramTree::Start();
    // Null if another kind of device was created; the condition below tests it first, and times
    // then keeps its zeros.
    auto* device = dynamic_cast<platform::gpu::RecordingDevice*>(Tessaly::DX9::RendererDevice());
    PlainTerrainDraw plain;
    const auto tileDraws = [&] {
        int draws = 0;
        // A tile of 16 x 16 cells is 512 triangles, which is how its draws are told from others in
        // the recording.
        for (const auto& draw : device->draws)
            draws += draw.indexed && draw.primitives == 16 * 16 * 2 ? 1 : 0;
        return draws;
    };
    // Frames until three in a row draw the same number of tiles' worth of triangles, 16 at least
    // (each pass that draws the terrain draws all 16; other meshes of the level, such as the
    // player's, may have as many triangles as a tile).
    int steady = 0, last = 0;
    // The steps depend on each other and stop at the first failure: the level must play, the
    // camera must be placed and the picture must settle before the draw data is read.
    if (device && SampleLevelView::Play(root) && SampleLevelView::PlacePictureCamera() &&
        DrivenFrames::FramesUntil(root, 0.02, [&] {
            ClearRecording(device);
            DrivenFrames::Frame(root, 0.02);
            const int draws = tileDraws();
            // Counts frames that repeat the one before. Tile draws of 0, 16, 16, 16, 16 give 0, 0,
            // 1, 2, 3, and the wait ends there.
            steady = draws >= 16 && draws == last ? steady + 1 : 0;
            last = draws;
            return steady == 3;
        }) &&
        ReadPlainDraw(plain)) {
        // Each loop's calls as its rounds make them: the second of two rounds (the renderer passes on
        // only what changed).
        plain.terrain->Render();
        ClearRecording(device);
        plain.terrain->Render();
        // A copy, because the device's log is cleared before the plain loop's calls are recorded.
        // The plain calls below can stay a reference, as nothing clears the log while they are
        // compared.
        const std::vector<std::string> terrainCalls = device->Calls();
        times.tiles = tileDraws();
        PlainTerrainRender(plain);
        ClearRecording(device);
        PlainTerrainRender(plain);
        const std::vector<std::string>& plainCalls = device->Calls();
        times.sameCalls = plainCalls == terrainCalls ? 1 : 0;
        // Runs only when the lists differ and prints the first difference. Going up to the longer
        // length also finds the case where one list is merely the start of the other.
        for (std::size_t i = 0; !times.sameCalls && i < std::max(plainCalls.size(), terrainCalls.size()); ++i) {
            const char* ours = i < terrainCalls.size() ? terrainCalls[i].c_str() : "(none)";
            const char* theirs = i < plainCalls.size() ? plainCalls[i].c_str() : "(none)";
            if (std::string(ours) != theirs) {
                std::fprintf(stderr, "device call %zu: the terrain's %s, the plain loop's %s\n", i, ours, theirs);
                break;
            }
        }
        // Blocks of rounds taken in turns; the fastest block of each counts.
        times.terrainUs = times.plainUs = 1e30;
        // Taking turns spreads a slow spell of the machine over both loops instead of charging it
        // to one.
        for (int block = 0; block < kRenderBlocks; ++block) {
            times.terrainUs = std::min(times.terrainUs, CpuMicrosecondsPerRound(device, [&] { plain.terrain->Render(); }));
            times.plainUs = std::min(times.plainUs, CpuMicrosecondsPerRound(device, [&] { PlainTerrainRender(plain); }));
        }
        // The terrain's Render alone draws its 16 tiles.
        times.ok = times.tiles == 16 ? 1 : 0;
    }
    // Reached on success and failure alike, so the level is shut down before the child reports.
    ProgramTree::Stop(root);
    return times;
}
} // namespace

// Tile culling over a 1024 x 1024 terrain in tiles of 32 against a camera that sees a quarter of
// it: the terrain's pass, and a plain loop of the same box and plane tests into two byte rows.
constexpr uint32_t kCullTileSize = 32;
// 1024 / 32 = 32 tiles per side, 1024 tiles in all.
constexpr uint32_t kCullTiles = kCells / kCullTileSize;

Tessaly::TileGrid CullGrid()
{
    Tessaly::TileGrid grid;
    grid.tileSize = kCullTileSize;
    grid.tilesX = grid.tilesZ = kCullTiles;
    grid.cellsX = grid.cellsZ = kCells;
    return grid;
}

// Inside when x > 0 and z > 0; the other four planes open.
const Tessaly::Vector4 kCullPlanes[6] = {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1},
                                         {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}};

// All tiles share the height range -2 to 6, so the culling result depends on x and z alone.
// Static, so the vector is built once and not in every round.
const std::vector<Tessaly::TileHeightRange>& CullRanges()
{
    static const std::vector<Tessaly::TileHeightRange> ranges(std::size_t(kCullTiles) * kCullTiles, {-2.0f, 6.0f});
    return ranges;
}

void BM_TestTilesAgainstFrustum(benchmark::State& state)
{
    const Tessaly::TileGrid grid = CullGrid();
    for (auto _ : state) {
        Tessaly::TestTilesAgainstFrustum(kCullPlanes, grid, CullRanges());
        // Part of the timed round, so the terrain's figure includes the cost of clearing the
        // pending state.
        Tessaly::ClearTileVisibilityPending();
    }
}
BENCHMARK(BM_TestTilesAgainstFrustum);

void BM_PlainTileLoop(benchmark::State& state)
{
    const Tessaly::TileGrid grid = CullGrid();
    // Two bytes per tile: visible as it stands, and visible with the widened box.
    std::vector<uint8_t> bytes(std::size_t(kCullTiles) * kCullTiles * 2);
    for (auto _ : state) {
        for (uint32_t row = 0; row < kCullTiles; ++row)
            for (uint32_t column = 0; column < kCullTiles; ++column) {
                Tessaly::Vector3 min, max;
                const std::size_t tile = std::size_t(row) * kCullTiles + column;
                Tessaly::GetTileBox(grid, row, column, CullRanges()[tile], min, max);
                const bool strict = Tessaly::TileBoxVisible(kCullPlanes, min, max);
                bytes[tile * 2] = strict;
                // Widens the box by one tile on each side and raises its top by 8, so tiles just
                // outside the view count as near. A box ending at x = -10 fails the strict test on
                // x, but widened it reaches 22 and passes.
                min.x -= float(kCullTileSize), min.z -= float(kCullTileSize);
                max.x += float(kCullTileSize), max.z += float(kCullTileSize), max.y += 8.0f;
                // A tile that is strictly visible skips the second test, since the wider box
                // contains the first.
                bytes[tile * 2 + 1] = strict || Tessaly::TileBoxVisible(kCullPlanes, min, max);
            }
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_PlainTileLoop);

int main(int argc, char** argv)
{
    // First, before this process starts any thread: the child that plays the sample level.
    const RenderTimes render = SampleLevelView::InChild(&TimeTerrainRender);
    Fixture& fixture = TheFixture();
    if (!Prepare(fixture)) {
        std::printf("cannot prepare the height file: nothing measured\n");
        // Prepare may have made its folder before failing, so it is removed on this path too.
        RemoveBenchFoldersLeft();
        return 1;
    }
    auto* root = new Tessaly::Plugins();
    // The height file lies under base, so the file system is rooted there and started before the
    // terrain that loads from it.
    auto* fileSystem = Tessaly::RegisterPluginObject(new Tessaly::FileSystem((fixture.root + "base").c_str()), root);
    fileSystem->Start();
    fixture.terrain = new BenchTerrain(&fixture.level);
    fixture.terrain->Build();
    // Taken after the build, so the plain sample reads the same heights as GetHeight.
    fixture.heights = fixture.terrain->CopyHeights();

    BenchShort::Initialize(&argc, argv);
    RatioReporter reporter(true);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("LoadHeightMap / zlib inflate, 1025 x 1025 file", "BM_LoadHeightMap", "BM_ZlibInflate");
    // The time may be zero when the benchmark did not run, for instance under a filter, so the
    // ratio falls back to 0 instead of dividing by it. The culling ratio below does the same.
    const double plain = reporter.Time("BM_PlainBilinear");
    int status = ReportRatioGoal("GetHeight / plain bilinear sample, 1024 x 1024, random points",
                                 plain > 0 ? reporter.Time("BM_TerrainGetHeight") / plain : 0.0, 1.5);
    const double plainCull = reporter.Time("BM_PlainTileLoop");
    // The results are combined with |=, so a later goal that is met cannot hide an earlier one
    // that was missed.
    status |= ReportRatioGoal("TestTilesAgainstFrustum / plain loop, 1024 x 1024 in tiles of 32",
                              plainCull > 0 ? reporter.Time("BM_TestTilesAgainstFrustum") / plainCull : 0.0, 1.3);
    // The times mean something only if the 16 tiles were drawn and both loops made the same device
    // calls. Otherwise the ratio is not reported and the run fails.
    if (!render.ok || !render.sameCalls) {
        std::printf("terrain Render: %s\n", !render.ok ? "the sample level did not reach play with its 16 tiles drawn"
                                                        : "the plain loop does not make the terrain's renderer calls");
        status = 1;
    } else {
        std::printf("terrain Render of %d tiles on the recording device: %.1f us, plain calls %.1f us\n", render.tiles,
                    render.terrainUs, render.plainUs);
        status |= ReportRatioGoal("terrain Render / plain renderer calls, sample level, recording device",
                                  render.terrainUs / render.plainUs, 1.4);
    }

    // Taken down in reverse order of creation: the terrain, the file system, the plugin root, and
    // last the folder that the file system was reading.
    fixture.terrain->DestroyNow();
    fileSystem->Uninit();
    root->Delete();
    RemoveBenchFolder(fixture.root);
    benchmark::Shutdown();
    // Non-zero if a goal was missed, the terrain Render could not be compared, or the reporter
    // itself has a failure to pass on.
    return status | reporter.Status();
}
