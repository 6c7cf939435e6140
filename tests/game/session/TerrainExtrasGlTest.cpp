// The sample level's grass and water in play. On the recording device: 64 grass records in each of
// the 16 tiles, one instanced grass draw per visible tile, and the water drawn over the tiles that
// reach below the water level (only the pond's tile at the level's -0.5). On OpenGL through the
// camera of frame.script ("level_extras.png"): the pond shows the water material's colour, the
// road and the ground mark keep their colours, the ground above the water is the same with and
// without water, and with grass on a blade shows the blade texture's colour.
#include "tests/game/session/LevelPictureFixture.h"

#include "engine/render/RenderBuffer.h"
#include "game/settings/Config.h"
#include "game/world/MapRoad.h"
#include "game/world/terrain/TerrainVisibility.h"
#include "platform/gpu/RecordingDevice.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <cstring>
#include <set>

namespace {

// The tile draws of a frame by tile (draws of a whole tile's 1536 indices), and its instanced draws.
struct FrameDraws {
    std::map<uint32_t, int> tiles;
    std::vector<platform::gpu::RecordingDevice::Draw> instanced;
};

FrameDraws DrawsOfFrame(const platform::gpu::RecordingDevice& device)
{
    constexpr uint32_t kTileIndices = 16 * 16 * 6;
    FrameDraws frame;
    for (const auto& draw : device.draws) {
        if (draw.instances > 1)
            frame.instanced.push_back(draw);
        else if (draw.indexed && draw.primitives * 3 == kTileIndices && draw.start % kTileIndices == 0)
            ++frame.tiles[draw.start / kTileIndices];
    }
    return frame;
}

const Vector3 kFrameEye{0.0f, 16.0f, -19.0f};
const Vector3 kFrameTarget{0.0f, 0.0f, -3.0f};

} // namespace

TEST_F(TerrainView, GrassDrawsEachVisibleTileOnceAndWaterTheTilesBelowTheWaterLevel)
{
    PlayTheSampleLevel();
    ASSERT_FALSE(HasFatalFailure());
    auto* device = dynamic_cast<platform::gpu::RecordingDevice*>(DX9::RendererDevice());
    ASSERT_NE(device, nullptr);
    Map* map = Map::GetCurrentMap();
    ASSERT_NE(map, nullptr);
    QuorlHeightmap* terrain = map->GetTerrain();
    ASSERT_EQ(terrain->GetGrassBufferCount(), 16u);
    for (uint32_t tile = 0; tile < 16; ++tile) {
        ASSERT_NE(terrain->GetGrassBuffer(tile), nullptr) << tile;
        EXPECT_EQ(terrain->GetGrassBuffer(tile)->GetCount(), 64u) << tile;
    }
    const Camera* camera = PlaceCamera(kFrameEye, kFrameTarget);
    // The device keeps the draws of its last frame.
    const auto frame = [&] {
        Frame(0.02);
        return DrawsOfFrame(*device);
    };
    // Frames until the grass and the water are drawn (their shader variants compile in the background).
    ASSERT_TRUE(FramesUntil([&] {
        const FrameDraws drawn = frame();
        return !drawn.instanced.empty() && drawn.tiles.count(9) && drawn.tiles.at(9) == 3;
    }));
    const TileGrid grid = terrain->GetTileGrid();
    std::set<uint32_t> inView;
    for (uint32_t tile = 0; tile < 16; ++tile) {
        Vector3 min, max;
        GetTileBox(grid, tile / 4, tile % 4, terrain->GetTileHeightRanges()[tile], min, max);
        if (TileBoxVisible(camera->Planes, min, max))
            inView.insert(tile);
    }
    ASSERT_EQ(inView.count(9), 1u);
    ASSERT_LT(inView.size(), 16u);

    // Each visible tile: twice (depth pre-pass and main pass), and once more under water.
    struct Case {
        float waterLevel;
        bool grass;
        std::set<uint32_t> underWater;  // the tiles drawn a third time
        bool everyTile;                 // every visible tile is under water
    };
    const Case cases[] = {
        {-0.5f, true, {9}, false},
        {-2.0f, true, {}, false},  // the pond's bottom, the tile's lowest height: no water
        {0.1f, true, {}, true},
        {-0.5f, false, {9}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.waterLevel) + (c.grass ? " grass" : " no grass"));
        Scriptable::SetAttributeValue(SValue(c.waterLevel), map, "WaterLevel", 0);
        Config::Instance()->EnableGrass = c.grass;
        const FrameDraws drawn = frame();
        std::map<uint32_t, int> expected;
        for (uint32_t tile : inView)
            expected[tile] = 2 + (c.everyTile || c.underWater.count(tile) ? 1 : 0);
        EXPECT_EQ(drawn.tiles, expected);
        // One instanced draw of the default mesh's 18 indices per visible tile, all within the
        // grass visibility of 96.
        EXPECT_EQ(drawn.instanced.size(), c.grass ? inView.size() : 0u);
        for (const auto& draw : drawn.instanced) {
            EXPECT_EQ(draw.instances, 64u);
            EXPECT_EQ(draw.primitives, 6u);
        }
    }
    // A grass visibility that reaches no tile's box: no grass.
    Config::Instance()->EnableGrass = true;
    Scriptable::SetAttributeValue(SValue(1.0f), map, "GrassVisibility", 0);
    EXPECT_TRUE(frame().instanced.empty());
}

// The level through the camera of frame.script with grass off, then with grass on through the
// settings.
TEST_F(TerrainPictureGl, ThePondTheRoadAndAGrassBladeShowTheirColours)
{
    PlayTheLevelOnGl();
    ASSERT_FALSE(HasFatalFailure());
    Map* map = Map::GetCurrentMap();
    ASSERT_NE(map, nullptr);
    ASSERT_FALSE(Config::Instance()->EnableGrass);
    auto* road = dynamic_cast<MapRoad*>(MainScene().FindObject("road_east"));
    ASSERT_NE(road, nullptr);
    PlaceCamera(kFrameEye, kFrameTarget);
    const Vector3 pond{-11.0f, -0.5f, 3.0f};
    const Vector3 dryGround{-4.0f, 0.0f, 6.0f};
    const Vector4 fog = Scriptable::GetAttributeValue(Renderer::Instance(), "FogOptions", 0).ToVector4();
    // A colour as the picture shows it at `point`, after the level's fog.
    const auto fogged = [&](const Vector3& color, const Vector3& point) {
        const Vector3 toEye = kFrameEye - point;
        const float distance = std::sqrt(toEye.x * toEye.x + toEye.y * toEye.y + toEye.z * toEye.z);
        if (!map->FogEnabled || fog.y <= fog.x)
            return PictureBytes(color);
        const float amount = std::clamp(1.0f - (fog.y - distance) / (fog.y - fog.x), 0.0f, 1.0f);
        return PictureBytes(PictureMix(color, map->FogColor, amount));
    };
    const auto expectNear = [](const std::array<int, 3>& found, const std::array<int, 3>& expected, const char* what) {
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(found[channel], expected[channel], 3)
                << what << ": found " << found[0] << " " << found[1] << " " << found[2] << ", expected "
                << expected[0] << " " << expected[1] << " " << expected[2];
    };
    const auto pondBlue = [&] {
        const std::array<int, 3> pixel = PixelAt(pond);
        return pixel[2] > pixel[0] + 80;
    };
    FramesUntilThePictureStandsStill("level_extras.png", [&] { return road->IsMeshReady() && pondBlue(); });
    ASSERT_FALSE(HasFatalFailure());
    expectNear(PixelAt(pond), fogged(PictureRgb(51, 102, 204), pond), "the pond");
    expectNear(PixelAt({9.0f, 0.05f, -3.0f}), {96, 96, 104}, "the road");
    expectNear(PixelAt({-4.0f, 0.02f, -4.0f}), {204, 51, 153}, "the ground mark");
    const std::array<int, 3> withWater = PixelAt(dryGround);

    Scriptable::SetAttributeValue(SValue(false), map, "EnableWater", 0);
    FramesUntilThePictureStandsStill(nullptr, [&] { return !pondBlue(); });
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(PixelAt(dryGround), withWater) << "the ground above the water";
    Scriptable::SetAttributeValue(SValue(true), map, "EnableWater", 0);

    // With grass: the centre of the blade nearest (-4, 0, 4), half its height up.
    QuorlHeightmap* terrain = map->GetTerrain();
    const uint32_t tile = terrain->GetTileIndex(-4.0f, 4.0f);
    const RenderBuffer* records = terrain->GetGrassBuffer(tile);
    ASSERT_TRUE(records && records->GetData());
    GrassRecord nearest{};
    float best = 1e9f;
    for (uint32_t i = 0; i < records->GetCount(); ++i) {
        GrassRecord record;
        std::memcpy(&record, records->GetData() + i * sizeof(GrassRecord), sizeof(record));
        const float d = (record.x + 4.0f) * (record.x + 4.0f) + (record.z - 4.0f) * (record.z - 4.0f);
        if (d < best)
            best = d, nearest = record;
    }
    const Vector3 blade{nearest.x, nearest.height + 0.5f, nearest.z};
    Config::Instance()->EnableGrass = true;
    const std::array<int, 3> bladeColour = fogged(PictureRgb(150, 210, 60), blade);
    FramesUntilThePictureStandsStill("level_extras_grass.png", [&] {
        const std::array<int, 3> pixel = PixelAt(blade);
        return std::abs(pixel[1] - bladeColour[1]) <= 3;
    });
    ASSERT_FALSE(HasFatalFailure());
    expectNear(PixelAt(blade), bladeColour, "the blade");
    Config::Instance()->EnableGrass = false;
}
