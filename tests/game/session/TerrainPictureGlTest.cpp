// The sample level in play seen through a placed camera. On the recording device: the tiles drawn
// in a frame are exactly those whose boxes meet that frame's frustum, each drawn once in each Default pass. On OpenGL
// (EGL surfaceless, 800 x 600, VSync off) through a fixed camera above the south edge: the ground's
// colours at points of each layer patch, worked out from the terrain shader's formulas with the
// level's and the material's values, are found at the points' projected pixels; the picture is
// written to "terrain.png" in the build folder. Seen from where the play camera looks, the level's
// fog turns a far ground pixel toward its colour by the share its range gives, a near one keeps its
// colour ("fog.png", "fog_off.png").
// Under a slanted sun a casting crate's shadow on the ground ("frame_shadow.png"); a render script that calls the renderer's and the post-process's
// script methods in the fixed order draws that frame, with bloom on, as the fixed order does. The
// sample road through the camera of frame.script shows its texture's grey and the sample ground
// mark its material's colour ("roads.png"). The local player's selection circle is one ring where
// the player starts and after a step ("selection-circle.png", "selection-circle-moved.png"), and a
// floating text shows its glyphs ("floating-text.png").
#include "tests/game/session/LevelPictureFixture.h"

#include "engine/render/LightManager.h"
#include "engine/render/PostProcess.h"
#include "engine/runtime/text/Format.h"
#include "engine/script/ScriptManager.h"
#include "game/players/Player.h"
#include "game/render/RendererTalvex.h"
#include "game/world/MapRoad.h"
#include "game/world/terrain/HeightmapMaterial.h"
#include "game/world/terrain/TerrainVisibility.h"
#include "platform/gpu/RecordingDevice.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

TEST_F(TerrainPictureGl, TheGroundShowsEachLayerLitByTheSunTheHemisphereAndTheAmbient)
{
    PlayTheLevelOnGl();
    ASSERT_FALSE(HasFatalFailure());
    Map* map = Map::GetCurrentMap();
    ASSERT_NE(map, nullptr);
    HeightmapMaterial* material = map->GetTerrainMaterial();
    ASSERT_NE(material, nullptr);
    // The layers' colours without the level's fog (its own test below): this camera stands well
    // into it.
    Scriptable::SetAttributeValue(SValue(false), map, "FogEnabled", 0);
    const Vector3 eye{0.0f, 48.0f, -48.0f};
    Camera* camera = PlaceCamera(eye);
    struct Case {
        Vector3 point;
        float weights[4];
    };
    const Case cases[] = {
        {{0.0f, 0.0f, -4.0f}, {1, 0, 0, 0}},
        {{-20.0f, 0.0f, -20.0f}, {0, 1, 0, 0}},
        {{0.0f, 0.0f, -18.0f}, {0, 0, 0, 1}},
        {{16.0f, 4.0f, 16.0f}, {1, 0, 0.6f, 0}},
    };
    // Frames until the ground stands still under every checked point: the shader variants compile
    // in the background (each layer mix is its own variant), and a tile whose variant is not ready
    // yet is not drawn.
    const auto drawnAt = [&](const Vector3& point) {
        const auto [column, row] = Project(camera, point, width, height);
        return PixelAt(column, row) != std::array<int, 3>{0, 0, 0};
    };
    FramesUntilThePictureStandsStill("terrain.png", [&] {
        return std::all_of(std::begin(cases), std::end(cases), [&](const Case& c) { return drawnAt(c.point); });
    });
    ASSERT_FALSE(HasFatalFailure());

    // The shader's formulas on flat ground (normal up) under the sun straight down.
    const Vector3 layers[4] = {PictureRgb(64, 128, 32), PictureRgb(128, 96, 64), PictureRgb(128, 128, 128), PictureRgb(192, 176, 112)};
    const Vector3 sun{1.0f, 0.95f, 0.9f};
    const Vector3 diffuse{material->Diffuse.x, material->Diffuse.y, material->Diffuse.z};
    const Vector3 hemi = map->HemiSphereSky * material->HemiSphereFactor;
    const Vector3 sceneAmbient = LightManager::Instance()->Ambient;
    const Vector3 ambient = material->Emissive + PictureMul(material->Ambient, sceneAmbient);
    const Vector4 fog = Scriptable::GetAttributeValue(Renderer::Instance(), "FogOptions", 0).ToVector4();
    for (const Case& c : cases) {
        Vector3 albedo = layers[0];
        for (int k = 1; k < 4; ++k)
            albedo = PictureMix(albedo, layers[k], c.weights[k]);
        Vector3 color = PictureMul(albedo, PictureMul(diffuse, sun + hemi) + ambient);
        Vector3 toEye = eye - c.point;
        const float distance = std::sqrt(toEye.x * toEye.x + toEye.y * toEye.y + toEye.z * toEye.z);
        const float facing = toEye.y / distance;  // dot(n, v) with n up
        for (int k = 0; k < 4; ++k) {
            const float offset = material->RimOffset[k];
            if (offset >= 1.0f)
                continue;
            const float edge = std::clamp((1.0f - facing - offset) / (1.0f - offset), 0.0f, 1.0f);
            const Vector3 rimColor{material->RimColor[k].x, material->RimColor[k].y, material->RimColor[k].z};
            color = color + PictureMul(rimColor, map->RimColor) * (c.weights[k] * std::pow(edge, material->RimPower[k]));
        }
        if (map->FogEnabled && material->Fog && fog.y > fog.x) {
            const float amount = std::clamp(1.0f - (fog.y - distance) / (fog.y - fog.x), 0.0f, 1.0f);
            color = PictureMix(color, map->FogColor, amount);
        }
        const auto [column, row] = Project(camera, c.point, width, height);
        ASSERT_TRUE(column >= 0 && column < int(width) && row >= 0 && row < int(height)) << c.point.x;
        const uint8_t* bgra = &pixels[(std::size_t(row) * width + std::size_t(column)) * 4];
        const int expected[3] = {int(std::lround(std::min(color.x, 1.0f) * 255.0f)),
                                 int(std::lround(std::min(color.y, 1.0f) * 255.0f)),
                                 int(std::lround(std::min(color.z, 1.0f) * 255.0f))};
        const int found[3] = {bgra[2], bgra[1], bgra[0]};
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(found[channel], expected[channel], 3)
                << "point (" << c.point.x << ", " << c.point.y << ", " << c.point.z << ") at pixel " << column << ", "
                << row << ": found " << found[0] << " " << found[1] << " " << found[2] << ", expected " << expected[0]
                << " " << expected[1] << " " << expected[2];
        if (c.point.z == -4.0f) {
            EXPECT_EQ(expected[0], 80);
            EXPECT_EQ(expected[1], 154);
            EXPECT_EQ(expected[2], 38);
        }
    }
}

TEST_F(TerrainPictureGl, TheLevelsFogTurnsAFarGroundPixelTowardItsColourAndLeavesANearOneAlone)
{
    PlayTheLevelOnGl();
    ASSERT_FALSE(HasFatalFailure());
    Map* map = Map::GetCurrentMap();
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(map->FogEnabled);
    // Where the play camera looks from at the start (play.script prints it): 16 above and 19
    // behind the player; the far point lies in the upper part of its view, the near one below the
    // player.
    const Vector3 eye{0.0f, 16.0f, -19.0f};
    PlaceCamera(eye, {0.0f, 1.0f, 0.0f});
    const Vector3 far{2.0f, Map::GetTerrainHeight(map, 2.0f, 18.0f), 18.0f};
    const Vector3 near{0.0f, Map::GetTerrainHeight(map, 0.0f, -5.0f), -5.0f};
    const auto drawn = [&] { return PixelAt(far) != std::array<int, 3>{0, 0, 0} && PixelAt(near) != std::array<int, 3>{0, 0, 0}; };
    FramesUntilThePictureStandsStill("fog.png", drawn);
    ASSERT_FALSE(HasFatalFailure());
    const std::array<int, 3> farFogged = PixelAt(far), nearFogged = PixelAt(near);
    const Vector4 fog = Renderer::Instance()->GetFogOptions();

    Scriptable::SetAttributeValue(SValue(false), map, "FogEnabled", 0);
    FramesUntilThePictureStandsStill("fog_off.png", drawn);
    ASSERT_FALSE(HasFatalFailure());
    const std::array<int, 3> farClear = PixelAt(far), nearClear = PixelAt(near);

    // The level's range (after the far-plane rule) puts the far point well into the fog and the
    // near one before it.
    const auto distanceTo = [&](const Vector3& point) {
        const Vector3 d = eye - point;
        return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    };
    ASSERT_LT(distanceTo(near), fog.x);
    const float amount = std::clamp(1.0f - (fog.y - distanceTo(far)) / (fog.y - fog.x), 0.0f, 1.0f);
    ASSERT_GT(amount, 0.25f) << "fog from " << fog.x << " to " << fog.y;
    // Each channel of the far pixel moves toward the level's fog colour (not toward black, the
    // renderer's own colour), by a share of the fog the range allows: more than a sixth of the way,
    // and no more than the share at the point's own distance.
    const float fogColour[3] = {map->FogColor.x, map->FogColor.y, map->FogColor.z};
    for (int channel = 0; channel < 3; ++channel) {
        const float toFog = fogColour[channel] * 255.0f - float(farClear[channel]);
        ASSERT_GT(std::abs(toFog), 10.0f) << "channel " << channel << ": the ground's colour is too near the fog's";
        const float share = float(farFogged[channel] - farClear[channel]) / toFog;
        EXPECT_GT(share, 0.15f) << "far point, channel " << channel << ": " << farClear[channel] << " became "
                                << farFogged[channel] << ", fog share at its distance " << amount;
        EXPECT_LT(share, amount + 0.05f) << "far point, channel " << channel << ": " << farClear[channel]
                                         << " became " << farFogged[channel];
        EXPECT_NEAR(nearFogged[channel], nearClear[channel], 1) << "near point, channel " << channel;
    }
}

TEST_F(TerrainView, EachTileWhoseBoxMeetsTheFrameFrustumIsDrawnOnceInEachDefaultPassOfThatFrame)
{
    PlayTheSampleLevel();
    ASSERT_FALSE(HasFatalFailure());
    auto* device = dynamic_cast<platform::gpu::RecordingDevice*>(DX9::RendererDevice());
    ASSERT_NE(device, nullptr);
    Map* map = Map::GetCurrentMap();
    ASSERT_NE(map, nullptr);
    // The water's draws of the Additive pass are left out: its pass draws the pond's tile again.
    Scriptable::SetAttributeValue(SValue(false), map, "EnableWater", 0);
    QuorlHeightmap* terrain = map->GetTerrain();
    const TileGrid grid = terrain->GetTileGrid();
    ASSERT_EQ(grid.tilesX, 4u);
    ASSERT_EQ(grid.tilesZ, 4u);
    ASSERT_EQ(grid.tileSize, 16u);
    const uint32_t tileIndices = 16 * 16 * 6;  // 1536
    // Tiles are numbered row by row from the south-west corner (-32, -32), 16 units a side.
    struct Case {
        Vector3 eye, target;
        std::size_t tiles;  // 0: part of the level, neither none nor all
        uint32_t drawn, hidden;
    } cases[] = {
        {{0.0f, 48.0f, -48.0f}, {0.0f, 0.0f, 0.0f}, 16, 0, 0},      // the picture's camera: the whole level
        {{-24.0f, 6.0f, -40.0f}, {-24.0f, 0.0f, -16.0f}, 0, 0, 3},  // low over the south-west, looking north
        {{24.0f, 6.0f, -40.0f}, {24.0f, 0.0f, -16.0f}, 0, 3, 0},    // moved to the south-east
    };
    // The tiles a frame draws, by the first index of each tile draw (the device keeps the draws of
    // its last frame).
    const auto drawnTiles = [&] {
        std::multiset<uint32_t> drawn;
        for (const auto& draw : device->draws) {
            if (draw.indexed && draw.primitives * 3 == tileIndices && draw.start % tileIndices == 0)
                drawn.insert(draw.start / tileIndices);
        }
        return drawn;
    };
    // Frames until every tile is drawn: each layer mix is a shader variant of its own, compiled in
    // the background, and a tile whose variant is not built yet is skipped.
    PlaceCamera(cases[0].eye, cases[0].target);
    ASSERT_TRUE(FramesUntil([&] {
        Frame(0.02);
        const std::multiset<uint32_t> drawn = drawnTiles();
        return std::set<uint32_t>(drawn.begin(), drawn.end()).size() == 16;
    }));
    std::set<uint32_t> previous;
    for (const Case& c : cases) {
        const Camera* camera = PlaceCamera(c.eye, c.target);
        Frame(0.02);
        // The frustum the frame drew with, and the tiles whose boxes meet it.
        std::set<uint32_t> inView;
        for (uint32_t tile = 0; tile < 16; ++tile) {
            Vector3 min, max;
            GetTileBox(grid, tile / 4, tile % 4, terrain->GetTileHeightRanges()[tile], min, max);
            if (TileBoxVisible(camera->Planes, min, max))
                inView.insert(tile);
        }
        const std::multiset<uint32_t> drawn = drawnTiles();
        const std::string where = "camera at " + std::to_string(c.eye.x) + ", " + std::to_string(c.eye.z);
        EXPECT_EQ(std::set<uint32_t>(drawn.begin(), drawn.end()), inView) << where;
        // Once in the main pass and once in the depth pre-pass of graphics quality 5, which the
        // level's water material reads; depth of field, which reads it too, adds no third draw.
        EXPECT_EQ(drawn.size(), 2 * inView.size()) << where << ": each tile drawn once a pass";
        Scriptable::SetAttributeValue(SValue(true), PostProcess::Instance(), "EnableDOF", 0);
        Frame(0.02);
        Scriptable::SetAttributeValue(SValue(false), PostProcess::Instance(), "EnableDOF", 0);
        const std::multiset<uint32_t> drawnTwice = drawnTiles();
        EXPECT_EQ(std::set<uint32_t>(drawnTwice.begin(), drawnTwice.end()), inView) << where;
        EXPECT_EQ(drawnTwice.size(), 2 * inView.size()) << where << ": each tile drawn once a pass";
        if (c.tiles) {
            EXPECT_EQ(inView.size(), c.tiles) << where;
        } else {
            EXPECT_GT(inView.size(), 0u) << where;
            EXPECT_LT(inView.size(), 16u) << where;
            EXPECT_EQ(inView.count(c.drawn), 1u) << where;
            EXPECT_EQ(inView.count(c.hidden), 0u) << where;
            EXPECT_NE(inView, previous) << where;
        }
        previous = inView;
    }
}

// The sun turned to shine down at 45 degrees toward -z (LightAngle (0, 0.5)): CrateB, which casts
// into the shadow maps, darkens the ground north of it to the hemisphere and ambient terms, while
// the ground beside it keeps the sun at cos 45. The picture is written to "frame_shadow.png".
TEST_F(TerrainPictureGl, TheSampleRoadAndGroundMarkShowTheirMaterialsColoursAtTheirKeyPoints)
{
    PlayTheLevelOnGl();
    ASSERT_FALSE(HasFatalFailure());
    auto* road = dynamic_cast<MapRoad*>(MainScene().FindObject("road_east"));
    ASSERT_NE(road, nullptr);
    PlaceCamera({0.0f, 16.0f, -19.0f}, {0.0f, 0.0f, -3.0f});
    const Vector3 keyPoint{9.0f, 0.05f, -3.0f};
    FramesUntilThePictureStandsStill("roads.png", [&] { return road->IsMeshReady(); });
    ASSERT_FALSE(HasFatalFailure());
    // The basic material draws the texture unlit and without fog: the texture's own bytes.
    const std::array<int, 3> expected = {96, 96, 104};
    const std::array<int, 3> pixel = PixelAt(keyPoint);
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_NEAR(pixel[channel], expected[channel], 3) << channel;
    // The ground mark's centre: its material's diffuse colour, (0.8, 0.2, 0.6).
    const std::array<int, 3> mark = PixelAt({-4.0f, 0.02f, -4.0f});
    const std::array<int, 3> markColour = {204, 51, 153};
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_NEAR(mark[channel], markColour[channel], 3) << channel;
}

// The circle's quad spans 2 x 2 units around the player, but its draped cells run over whole
// units: where the player stands off the unit grid they reach up to a unit beyond it, with texture
// coordinates beyond 0..1 there. Where the player starts and after a step off the grid, the circle
// is one ring in the player's colour: none of it within the quad's cells outside the ring.
TEST_F(TerrainPictureGl, TheLocalPlayersSelectionCircleIsOneRingInThePlayersColourWhereverThePlayerStands)
{
    PlayTheLevelOnGl();
    ASSERT_FALSE(HasFatalFailure());
    Player* player = game->GetSlot(game->GetLocalSlotIndex()).GetPlayer();
    ASSERT_NE(player, nullptr);
    const Vector3 start = player->Pos;
    const Vector4 colour = Player::GetPlayerColor(player->CreatureType);
    const std::array<int, 3> expected = {int(std::lround(colour.x * 255.0f)), int(std::lround(colour.y * 255.0f)),
                                         int(std::lround(colour.z * 255.0f))};
    const auto ringColoured = [&](const Vector3& point) {
        const std::array<int, 3> pixel = PixelAt(point);
        return std::abs(pixel[0] - expected[0]) <= 4 && std::abs(pixel[1] - expected[1]) <= 4 &&
               std::abs(pixel[2] - expected[2]) <= 4;
    };
    const struct {
        Vector3 step;
        const char* picture;
    } cases[] = {{{0.0f, 0.0f, 0.0f}, "selection-circle.png"}, {{0.37f, 0.0f, 0.61f}, "selection-circle-moved.png"}};
    for (const auto& c : cases) {
        player->SetPosition(start + c.step);
        const Vector3 feet = player->Pos;
        PlaceCamera({feet.x, feet.y + 6.0f, feet.z - 1.0f}, feet);
        // The ring (the texture's opaque band, 0.72 to 0.94 units from the quad's centre) on either
        // side of the player and in front of it (behind it the player's model stands over the ring):
        // the quad's vertex colour, the player's colour, not the material's white.
        const Vector3 ring[] = {{feet.x + 0.83f, feet.y, feet.z}, {feet.x - 0.83f, feet.y, feet.z},
                                {feet.x, feet.y, feet.z - 0.83f}};
        FramesUntilThePictureStandsStill(c.picture, [&] { return std::all_of(std::begin(ring), std::end(ring), ringColoured); });
        ASSERT_FALSE(HasFatalFailure());
        for (const Vector3& point : ring)
            EXPECT_TRUE(ringColoured(point)) << c.picture << ": the ring at " << point.x - feet.x << ", " << point.z - feet.z;
        // Outside the ring, from 1.05 to 1.95 units away in 24 directions, the draped cells show
        // nothing of it.
        int outside = 0;
        for (int i = 0; i < 24; ++i)
            for (float distance = 1.05f; distance < 2.0f; distance += 0.15f) {
                const float angle = float(i) * 3.14159265f / 12.0f;
                outside += ringColoured({feet.x + distance * std::cos(angle), feet.y, feet.z + distance * std::sin(angle)});
            }
        EXPECT_EQ(outside, 0) << c.picture << ": points outside the ring in the player's colour";
    }
}

// A floating text of the renderer's billboards ("Reloading" in white over the ground, as a reload
// raises it over the hero) shows its glyphs: a row through the letters crosses more white strokes
// than the text has letters (an "o" is two strokes, an "l" one), where glyphs drawn as filled quads
// would give at most one run a letter.
TEST_F(TerrainPictureGl, AFloatingTextShowsItsGlyphsNotFilledBoxes)
{
    PlayTheLevelOnGl();
    ASSERT_FALSE(HasFatalFailure());
    Player* player = game->GetSlot(game->GetLocalSlotIndex()).GetPlayer();
    ASSERT_NE(player, nullptr);
    const Vector3 feet = player->Pos;
    PlaceCamera({feet.x, feet.y + 8.0f, feet.z - 6.0f}, feet);
    const std::string text = "Reloading";
    RendererTalvex::Instance()->AddBillboard(feet + Vector3{0.0f, 2.0f, 0.0f}, text, {1.0f, 1.0f, 1.0f, 1.0f}, 1000.0f,
                                             0.3f);
    const auto white = [&](int column, int row) {
        const std::array<int, 3> c = PixelAt(column, row);
        return c[0] > 235 && c[1] > 235 && c[2] > 235;
    };
    // The most runs of white pixels a row of the picture holds, and how many white pixels it has.
    int strokes = 0, count = 0;
    const auto measure = [&] {
        strokes = 0, count = 0;
        for (int row = 0; row < int(height); ++row) {
            int runs = 0;
            for (int column = 0; column < int(width); ++column) {
                count += white(column, row);
                runs += white(column, row) && (column == 0 || !white(column - 1, row));
            }
            strokes = std::max(strokes, runs);
        }
    };
    ASSERT_TRUE(FramesUntil([&] {
        if (!ReadPicture())
            return false;
        measure();
        return count > 200 && ResourceLoader::Instance()->IsLoaderIdle() && DX9::ShaderDX::Outstanding() == 0;
    }));
    WritePicture("floating-text.png");
    EXPECT_GT(strokes, int(text.size())) << "the most white strokes a row crosses, of " << count
                                         << " white pixels: floating-text.png in the build folder";
}

TEST_F(TerrainPictureGl, ACastingCrateShadowsTheGroundUnderASlantedSunOnlyWhileShadowMapsAreOn)
{
    PlayTheLevelOnGl();
    ASSERT_FALSE(HasFatalFailure());
    Map* map = Map::GetCurrentMap();
    ASSERT_NE(map, nullptr);
    HeightmapMaterial* material = map->GetTerrainMaterial();
    ASSERT_NE(material, nullptr);
    TurnTheSun({0.0f, 0.5f});
    ASSERT_FALSE(HasFatalFailure());
    const Vector3 eye{-4.5f, 12.0f, -12.0f};
    Camera* camera = PlaceCamera(eye, {-4.5f, 0.0f, 1.0f});
    const Vector3 shadowed{-6.0f, 0.0f, 1.0f};
    const Vector3 lit{-3.0f, 0.0f, 1.0f};
    const auto pixelAt = [&](const Vector3& point) {
        const auto [column, row] = Project(camera, point, width, height);
        return PixelAt(column, row);
    };
    // Frames until the picture stands still (shader variants compile in the background).
    const auto settle = [&](const char* name) {
        FramesUntilThePictureStandsStill(name, [&] { return pixelAt(lit)[1] != 0; });
        return !HasFatalFailure();
    };
    ASSERT_TRUE(settle("frame_shadow.png"));

    // The terrain shader on flat ground of the first layer, the sun at 45 degrees; in shadow the
    // sun's term goes.
    const Vector3 albedo = PictureRgb(64, 128, 32);
    const Vector3 sun{1.0f, 0.95f, 0.9f};
    const Vector3 diffuse{material->Diffuse.x, material->Diffuse.y, material->Diffuse.z};
    const Vector3 hemi = map->HemiSphereSky * material->HemiSphereFactor;
    const Vector3 ambient = material->Emissive + PictureMul(material->Ambient, LightManager::Instance()->Ambient);
    const auto expected = [&](bool inShadow) {
        const Vector3 light = (inShadow ? Vector3{0, 0, 0} : sun * 0.70710678f) + hemi;
        const Vector3 color = PictureMul(albedo, PictureMul(diffuse, light) + ambient);
        return std::array<int, 3>{int(std::lround(color.x * 255.0f)), int(std::lround(color.y * 255.0f)),
                                  int(std::lround(color.z * 255.0f))};
    };
    const auto expectNear = [](const std::array<int, 3>& found, const std::array<int, 3>& wanted, const char* what) {
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(found[channel], wanted[channel], 4)
                << what << ": found " << found[0] << " " << found[1] << " " << found[2] << ", expected " << wanted[0]
                << " " << wanted[1] << " " << wanted[2];
    };
    expectNear(pixelAt(shadowed), expected(true), "in CrateB's shadow");
    expectNear(pixelAt(lit), expected(false), "beside it");

    // Shader model 2: only the far map is drawn, and it still holds the shadow.
    Scriptable::SetAttributeValue(SValue(2), Renderer::Instance(), "MaxShaderModel", 0);
    ASSERT_TRUE(settle(nullptr));
    auto* talvex = RendererTalvex::Instance();
    ASSERT_NE(talvex, nullptr);
    EXPECT_EQ(talvex->GetShadowMapsDrawn(), 1);
    expectNear(pixelAt(shadowed), expected(true), "model 2, in the shadow");

    // Shadow maps off: both points lit.
    Config::Instance()->EnableShadowmaps = false;
    ASSERT_TRUE(settle(nullptr));
    EXPECT_EQ(talvex->GetShadowMapsDrawn(), 0);
    expectNear(pixelAt(shadowed), expected(false), "shadows off");
    expectNear(pixelAt(lit), expected(false), "shadows off, beside");
}

namespace {

// The test's render script host: the one script it knows, "Test/Frame", is a Lua text run through
// the script manager with the renderer as context.
class TextRenderScriptHost : public IRenderScriptHost {
public:
    std::string text;

    PluginNode* AcquireScript(const char* name) override
    {
        return std::string(name) == "Test/Frame" ? Renderer::Instance() : nullptr;
    }
    void ReleaseScript(PluginNode*) override {}
    bool IsScriptLoaded(PluginNode* script) override { return script != nullptr; }
    void RunScript(PluginNode*, PluginNode* context) override { ScriptManager::Instance()->RunNow(text.c_str(), context); }
};

// The game frame's fixed order (graphics quality 3: no depth pre-pass) in script calls.
std::string FixedOrderRenderScript()
{
    return Format("local r = gRenderer\n"
                  "r.PassMode = 0\n"
                  "r.InvertFrontFace = true\n"
                  "r.RenderShadowmaps()\n"
                  "r.InvertFrontFace = false\n"
                  "r.PassMode = 1\n"
                  "r.SetColorWrite(1)\n"
                  "r.SetClearColor(r.VerticalFogColor)\n"
                  "r.SetRenderTarget(nil, 0, 0)\n"
                  "r.SetDepthTarget(1)\n"
                  "gPostProcess.SetRenderTarget()\n"
                  "r.ClearTarget(0)\n"
                  "r.ClearDepthStencil()\n"
                  "local refraction = gTextureManager.Find('RT/Refraction')\n"
                  "r.SetSceneStencil()\n"
                  "r.Mask = %u r.Render()\n"
                  "r.ResolveTo(refraction)\n"
                  "r.SetOccludedStencil()\n"
                  "r.Mask = %u r.Render()\n"
                  "r.RestoreStencil()\n"
                  "r.Mask = %u r.Render()\n"
                  "r.Mask = %u r.Render()\n"
                  "r.ResolveTo(refraction)\n"
                  "r.Mask = %u r.Render()\n"
                  "r.RenderBillboards()\n"
                  "r.PassMode = 0\n"
                  "gPostProcess.Resolve()\n"
                  "r.Mask = %u r.Render()\n"
                  "gPostProcess.Render()\n"
                  "r.RenderGUI()\n",
                  RendererTalvex::kMaskDefault, RendererTalvex::kMaskOccluded, RendererTalvex::kMaskTransparent,
                  RendererTalvex::kMaskAdditive, RendererTalvex::kMaskPostAdditive, RendererTalvex::kMaskBloom);
}

} // namespace

// Under the slanted sun with shadow maps and bloom on, the picture the fixed order draws and the one
// a render script calling the same passes draws agree within 1 in every channel.
TEST_F(TerrainPictureGl, ARenderScriptCallingThePassesInTheFixedOrderDrawsTheSameFrame)
{
    PlayTheLevelOnGl();
    ASSERT_FALSE(HasFatalFailure());
    TurnTheSun({0.0f, 0.5f});
    ASSERT_FALSE(HasFatalFailure());
    Config::Instance()->GfxQuality = 3;
    Scriptable::SetAttributeValue(SValue(true), PostProcess::Instance(), "EnableBloom", 0);
    // Both crates in view: CrateB's shadow and CrateA's glow.
    PlaceCamera({-1.0f, 14.0f, -12.0f}, {-1.0f, 0.0f, 2.0f});
    // The ground drawn (the level's shader variants compile in the background): green at one of
    // three points around the player, so that a character or a shadow over one point does not
    // hold the wait.
    const auto groundDrawn = [&] {
        const Vector3 points[] = {{-3.0f, 0.0f, 1.0f}, {-1.0f, 0.0f, 6.0f}, {2.0f, 0.0f, -2.0f}};
        return std::any_of(std::begin(points), std::end(points), [&](const Vector3& p) { return PixelAt(p)[1] != 0; });
    };
    FramesUntilThePictureStandsStill("frame_fixed_order.png", groundDrawn);
    ASSERT_FALSE(HasFatalFailure());
    auto* talvex = RendererTalvex::Instance();
    ASSERT_NE(talvex, nullptr);
    ASSERT_EQ(talvex->GetShadowMapsDrawn(), 2);
    const std::vector<uint8_t> fixed = pixels;

    // The shadow maps and the post-process's targets keep what the last frame drew: a frame with the
    // sun the other way first, so that a script that skipped a pass would show the wrong frame.
    TurnTheSun({0.0f, -0.5f});
    ASSERT_FALSE(HasFatalFailure());
    Scriptable::SetAttributeValue(SValue(false), PostProcess::Instance(), "EnableBloom", 0);
    FramesUntilThePictureStandsStill(nullptr, groundDrawn);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(pixels, fixed);

    // From here every frame is the script's, the sun's turn back included.
    Scriptable::SetAttributeValue(SValue(true), PostProcess::Instance(), "EnableBloom", 0);
    static TextRenderScriptHost host;
    host.text = FixedOrderRenderScript();
    SetRenderScriptHost(&host);
    Scriptable::SetAttributeValue(SValue("Test/Frame"), Renderer::Instance(), "RenderScript", 0);
    TurnTheSun({0.0f, 0.5f});
    if (!HasFatalFailure())
        FramesUntilThePictureStandsStill("frame_render_script.png", groundDrawn);
    Scriptable::SetAttributeValue(SValue(""), Renderer::Instance(), "RenderScript", 0);
    SetRenderScriptHost(nullptr);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(talvex->GetShadowMapsDrawn(), 2);
    ASSERT_EQ(pixels.size(), fixed.size());
    // The player's box is left out: its model plays its idle animation with the clock.
    const PictureDifference difference = Compare(fixed, ThePlayersBox());
    EXPECT_LE(difference.largest, 1) << "pixel " << difference.column << ", " << difference.row;
}
