// Movement on the ground: characters moved by their velocity without physics and stood on the
// terrain, on a roof that the ground probe meets, their weight following them through the
// navigation grid (never subtracted where it was refused, never changing a cell's bit 7), and the
// terrain's height and normal under a point as the level places them.
#include "tests/game/world/terrain/TerrainTestSupport.h"

#include "engine/physics/PhysicManagerBullet.h"
#include "engine/physics/PhysicRigidBody.h"
#include "engine/resource/Resource.h"
#include "engine/runtime/plugins/Plugins.h"
#include "game/ai/NavigationGrid.h"
#include "game/characters/Character.h"
#include "game/world/Map.h"

using namespace Tessaly;
using namespace TerrainTest;

namespace {

double g_frameSeconds = 1.0;

double FrameTime()
{
    return g_frameSeconds;
}

// A level of 64 x 64 cells whose terrain is the sample level's: ground at 0, a plateau at 4 over
// x, z 8..24 and a ramp up to it along x from x = -8.
class GroundMovement : public TerrainFixture {
protected:
    void RegisterPlugins() override
    {
        physics = RegisterPlugin<PhysicManagerBullet>(root);
        RegisterPlugin<Map>(root);
        RegisterPlugin<Character>(root);
    }
    void SetUp() override
    {
        TerrainFixture::SetUp();
        physics->onAllPluginsInit();
        Resource::SetFrameTimeSource(&FrameTime);
        g_frameSeconds = 1.0;
        // Without a current scene the level's terrain reads "scenes\.hmap".
        WriteHeightFile("size 65 65\nramp 24 40 40 56 0 4 x\nrect 40 40 56 56 4\n", "");
        map = static_cast<Map*>(Plugins::CreateByTypeKey("Map"));
        Scriptable::SetAttributeValue(SValue(Vector2{64.0f, 64.0f}), map, "Size", 0);
        ASSERT_TRUE(map->GetTerrain()->Build());
        character = static_cast<Character*>(Plugins::CreateByTypeKey("Character"));
        NavigationGrid::Clear();
        NavigationGrid::SetPlacement(1.0f, 1.0f);
    }
    void TearDown() override
    {
        character->Delete();
        map->Delete();
        physics->Uninit();
        Resource::SetFrameTimeSource(nullptr);
        NavigationGrid::Clear();
        TerrainFixture::TearDown();
    }
    void Enable(bool enabled) { Scriptable::SetAttributeValue(SValue(enabled), physics, "Enabled", 0); }
    // One movement step, written back to the character as its own update does.
    Vector3 Move(float vx, float vz, float offset = 1.5f)
    {
        const Vector3 p = Map::UpdateCharacterMovement(map, character, {vx, vz}, offset);
        character->SetPosition(p);
        return p;
    }
    static int32_t Cell(float x, float z) { return Map::GetCellIndex(x, z); }

    PhysicManagerBullet* physics = nullptr;
    Map* map = nullptr;
    Character* character = nullptr;
};

} // namespace

TEST_F(GroundMovement, WithoutPhysicsACharacterMovesByVelocityTimesTheFrameAndStandsOnTheTerrain)
{
    struct Case {
        Vector3 from;
        float vx, vz, seconds;
        Vector3 to;  // y: the ground; the offset 1.5 comes on top
    } cases[] = {
        {{-20, 0, -20}, 2, -2, 0.5f, {-19, 0, -21}},
        {{12, 0, 12}, 2, -2, 0.5f, {13, 4, 11}},
        {{-2, 0, 16}, 4, 0, 0.5f, {0, 2, 16}},
        {{12, 7, 12}, 0, 0, 0.5f, {12, 4, 12}},
    };
    for (const Case& c : cases) {
        character->SetPosition(c.from);
        g_frameSeconds = c.seconds;
        const Vector3 p = Move(c.vx, c.vz);
        EXPECT_FLOAT_EQ(p.x, c.to.x) << c.from.x << "," << c.from.z;
        EXPECT_FLOAT_EQ(p.z, c.to.z) << c.from.x << "," << c.from.z;
        EXPECT_FLOAT_EQ(p.y, c.to.y + 1.5f) << c.from.x << "," << c.from.z;
    }
}

TEST_F(GroundMovement, UnderARoofTheCharacterStandsOnTheRoof)
{
    Enable(true);
    auto* roof = dynamic_cast<PhysicRigidBody*>(Plugins::CreateByTypeKey("PhysicRigidBody"));
    roof->size = {4.0f, 1.0f, 4.0f};
    roof->SetPosition({-20.0f, 4.5f, -20.0f});  // its top at y 5
    roof->SetGroup(129);                         // "Static" and "Ground"
    roof->SetMask(122);
    physics->AddBody(roof);
    character->SetPosition({-20.0f, 0.0f, -20.0f});
    EXPECT_NEAR(Move(0, 0).y, 6.5f, 0.01f);
    character->SetPosition({-10.0f, 0.0f, -20.0f});
    EXPECT_FLOAT_EQ(Move(0, 0).y, 1.5f) << "beside the roof: the terrain's heightfield";
    physics->RemoveBody(roof);
    roof->Delete();
}

TEST_F(GroundMovement, TheWeightFollowsTheCharacterAndIsTakenOffOnlyWhereItWasAdded)
{
    struct Case {
        uint8_t cell;
        uint8_t entered;
        uint8_t left;
    } cases[] = {{0x80, 0x8E, 0x80}, {0x05, 0x05, 0x05}, {0xF8, 0xF8, 0xF8}, {0xF1, 0xFF, 0xF1}};
    for (const Case& c : cases) {
        NavigationGrid::Clear();
        character->m_navCellIndex = -1;
        character->m_navWeightApplied = false;
        const int32_t tested = Cell(1.5f, 0.5f);
        NavigationGrid::SetCell(tested, c.cell);
        character->SetPosition({0.5f, 0.0f, 0.5f});
        Move(0, 0);
        EXPECT_EQ(character->m_navCellIndex, Cell(0.5f, 0.5f));
        Move(1, 0);
        EXPECT_EQ(character->m_navCellIndex, tested);
        EXPECT_EQ(NavigationGrid::GetCell(tested), c.entered) << int(c.cell);
        Move(1, 0);
        EXPECT_EQ(NavigationGrid::GetCell(tested), c.left) << int(c.cell);
        EXPECT_EQ(character->m_navCellIndex, Cell(2.5f, 0.5f));
    }
}

TEST_F(GroundMovement, ACharacterFirstPlacedOutsideTheGridChangesNoCell)
{
    // The cell a column past the last would wrap into, had the index no bounds.
    const int32_t wrapped = 257 * 512 + 0;
    NavigationGrid::SetCell(wrapped, 0x80);
    character->SetPosition({256.5f, 0.0f, 0.5f});
    Move(0, 0);
    EXPECT_EQ(character->m_navCellIndex, Map::kOutsideGrid);
    EXPECT_FALSE(character->m_navWeightApplied);
    EXPECT_EQ(NavigationGrid::GetCell(wrapped), 0x80);
    // It counts from the first cell inside the grid it reaches.
    NavigationGrid::SetCell(Cell(255.5f, 0.5f), 0x80);
    Move(-1, 0);
    EXPECT_EQ(NavigationGrid::GetCell(Cell(255.5f, 0.5f)), 0x8E);
}

TEST_F(GroundMovement, TheTerrainNormalIsPlacedByTheLevelsSize)
{
    const Vector3 flat = Map::GetTerrainNormal(map, -20.0f, -20.0f);
    EXPECT_EQ(flat.y, 1.0f);
    const Vector3 ramp = Map::GetTerrainNormal(map, 0.0f, 16.0f);
    EXPECT_LT(ramp.x, -0.1f);
    EXPECT_LT(ramp.y, 1.0f);
    // A level larger than its terrain: the cell is counted from the level's own half size.
    map->Size = {128.0f, 128.0f};
    const Vector3 shifted = Map::GetTerrainNormal(map, -32.0f, -16.0f);
    EXPECT_FLOAT_EQ(shifted.x, ramp.x);
    EXPECT_EQ(map->GetTerrain()->GetNormal(-32.0f, -16.0f).y, 1.0f) << "the terrain's own placement";
    for (float outside : {-100.0f, 1e30f})
        EXPECT_EQ(Map::GetTerrainNormal(map, outside, 0.0f).y, 1.0f) << outside;
    EXPECT_EQ(Map::GetTerrainNormal(nullptr, 0.0f, 16.0f).y, 1.0f);
    EXPECT_EQ(Map::GetTerrainHeight(nullptr, 16.0f, 16.0f), 0.0f);
}
