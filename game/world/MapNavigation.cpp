// The level's side of the navigation grid and of movement on the ground: the cell of a ground
// point, the occupancy counts of blocked cells, the grid's load when a map joins a scene, the
// characters' ground movement and the terrain's height and normal under a point.
#include "engine/physics/PhysicCharacter.h"
#include "engine/physics/PhysicManager.h"
#include "engine/resource/Resource.h"
#include "engine/runtime/app/Profiler.h"
#include "game/ai/NavigationGrid.h"
#include "game/ai/PathFinderGraph.h"
#include "game/characters/Character.h"
#include "game/world/Map.h"
#include "game/world/MapGameLink.h"

#include <cmath>

namespace Tessaly {
namespace {

// The ground probe: every group bit but the engine's three, against the "Ground" group.
constexpr int kGroundProbeGroup = -8;
constexpr int kGroundProbeMask = 128;
constexpr float kGroundProbeTop = 1000.0f;
constexpr float kGroundProbeBottom = -1000.0f;

bool InGrid(int32_t index)
{
    return index >= 0 && index < Map::kNavCells;
}

// The character's controller while physics moves characters: Enabled set, the terrain's
// heightfield in the world and a character controller as the character's physic body.
PhysicCharacterInstance* ActiveController(const Map& map, const Character& character)
{
    const PhysicManager* physics = PhysicManager::Instance();
    const QuorlHeightmap* terrain = map.GetTerrain();
    if (!physics || !physics->Enabled || !terrain || !terrain->physicBodyReady.load())
        return nullptr;
    return dynamic_cast<PhysicCharacterInstance*>(character.PhysicBody);
}

// The ground under (x, z): where the probe meets something of the "Ground" group, else the
// terrain's height.
float GroundHeight(const Map& map, float x, float z)
{
    if (PhysicManager* physics = PhysicManager::Instance()) {
        PhysicManager::RaycastResult hit;
        physics->RaycastClosest({x, kGroundProbeTop, z}, {x, kGroundProbeBottom, z}, kGroundProbeGroup,
                                kGroundProbeMask, &hit, nullptr);
        if (hit.hit)
            return hit.point.y;
    }
    return Map::GetTerrainHeight(&map, x, z);
}

// The character's weight follows it into the cell under (x, z). A point outside the grid changes
// nothing (a character first placed there keeps that index and counts nowhere); the weight is
// taken off only a cell it was added to, so a refused addition is never subtracted.
void MoveNavWeight(const Map& map, Character& character, float x, float z)
{
    const int32_t weight = map.CharGridWeight;
    const int32_t cell = Map::GetCellIndex(x, z);
    if (character.m_navCellIndex < 0) {
        character.m_navCellIndex = cell;
        character.m_navWeightApplied = InGrid(cell) && Map::AdjustNavOccupancy(weight, cell);
        return;
    }
    if (cell == character.m_navCellIndex || !InGrid(cell))
        return;
    if (character.m_navWeightApplied)
        Map::AdjustNavOccupancy(-weight, character.m_navCellIndex);
    character.m_navCellIndex = cell;
    character.m_navWeightApplied = Map::AdjustNavOccupancy(weight, cell);
}

} // namespace

void Map::GetNavCell(float x, float z, int32_t& column, int32_t& row)
{
    NavigationGrid::GetCell(x, z, column, row);
}

int32_t Map::GetCellIndex(float x, float z)
{
    return NavigationGrid::GetCellIndex(x, z);
}

bool Map::AdjustNavOccupancy(int32_t delta, int32_t index)
{
    if (!InGrid(index))
        return false;
    const int32_t cell = NavigationGrid::GetCell(index);
    if (!(cell & NavigationGrid::kBlocked))
        return false;
    // The count lives in the low seven bits: a change that would leave them never touches bit 7,
    // so a blocked cell stays blocked for path finding.
    const int32_t changed = cell + int32_t(int16_t(delta));
    if (changed > 255 || changed < NavigationGrid::kBlocked)
        return false;
    NavigationGrid::SetCell(index, uint8_t(changed));
    return true;
}

void Map::LoadNavigationGrid()
{
    NavigationGrid::Clear();
    NavigationGrid::SetPlacement(1.0f, 1.0f);
    m_navMapLoaded = PathFinderGraph::LoadNavMap(MapGameLink::CurrentSceneName());
}

Vector3 Map::UpdateCharacterMovement(Map* map, Character* character, const Vector2& velocity, float heightOffset)
{
    TESSALY_PROFILE_SCOPE("Tessaly::Map::UpdateCharacterMovement");
    if (!character)
        return {0.0f, 0.0f, 0.0f};
    Vector3 p = character->Pos;
    if (!map)
        return p;
    if (PhysicCharacterInstance* controller = ActiveController(*map, *character)) {
        controller->SetPlanarVelocity(velocity.x, velocity.y);
        const Vector2 planar = controller->GetPlanarPosition();
        p.x = planar.x;
        p.z = planar.y;
    } else {
        const float dt = float(Resource::FrameSeconds());
        p.x += velocity.x * dt;
        p.z += velocity.y * dt;
    }
    p.y = GroundHeight(*map, p.x, p.z) + heightOffset;
    MoveNavWeight(*map, *character, p.x, p.z);
    return p;
}

bool Map::MovesByController(const Map* map, const Character& character)
{
    return map && ActiveController(*map, character);
}

float Map::GetTerrainHeight(const Map* map, float x, float z)
{
    // Without heights the terrain answers 0 itself.
    const QuorlHeightmap* terrain = map ? map->GetTerrain() : nullptr;
    return terrain ? terrain->GetHeightIfLoaded(x, z) : 0.0f;
}

Vector3 Map::GetTerrainNormal(const Map* map, float x, float z)
{
    const Vector3 up{0.0f, 1.0f, 0.0f};
    const QuorlHeightmap* terrain = map ? map->GetTerrain() : nullptr;
    if (!terrain)
        return up;
    const float column = std::floor(x + map->Size.x * 0.5f);
    const float row = std::floor(z + map->Size.y * 0.5f);
    // Negative, huge or undefined cells have no vertex.
    constexpr float kLastVertex = float(1u << 30);
    if (!(column >= 0.0f && column < kLastVertex && row >= 0.0f && row < kLastVertex))
        return up;
    Vector3 normal;
    terrain->GetVertexNormal(uint32_t(row), uint32_t(column), normal);
    return normal;
}

} // namespace Tessaly
