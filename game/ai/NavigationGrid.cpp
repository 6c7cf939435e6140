#include "game/ai/NavigationGrid.h"

#include <algorithm>
#include <cmath>

namespace NavigationGrid {
namespace {

std::atomic<uint8_t> g_cells[kCellCount];
float g_origin = 1.0f;
float g_scale = 1.0f;

} // namespace

std::atomic<uint8_t>* Cells()
{
    return g_cells;
}

uint8_t GetCell(int32_t index)
{
    return g_cells[index].load(std::memory_order_relaxed);
}

void SetCell(int32_t index, uint8_t value)
{
    g_cells[index].store(value, std::memory_order_relaxed);
}

void Clear()
{
    for (std::atomic<uint8_t>& cell : g_cells)
        cell.store(0, std::memory_order_relaxed);
}

void Fill(const uint8_t* bytes, std::size_t count)
{
    count = std::min<std::size_t>(count, kCellCount);
    for (std::size_t i = 0; i < count; ++i)
        g_cells[i].store(bytes[i], std::memory_order_relaxed);
}

float GetOrigin()
{
    return g_origin;
}

float GetScale()
{
    return g_scale;
}

void SetPlacement(float origin, float scale)
{
    g_origin = origin;
    g_scale = scale;
}

namespace {

// The cell coordinate holding a grid position: the floor, so that -0.5 lies in the column before
// the first. A NaN or a position past int32's range is a coordinate far outside the grid.
int32_t CellCoordinate(float position)
{
    const float cell = std::floor(position);
    if (!(cell >= -1.0e9f))
        return INT32_MIN;
    return cell <= 1.0e9f ? int32_t(cell) : INT32_MAX;
}

} // namespace

void GetCell(float x, float z, int32_t& column, int32_t& row)
{
    const float origin = g_origin * float(kSide / 2);
    column = CellCoordinate((origin + x) * g_scale);
    row = CellCoordinate((origin + z) * g_scale);
}

int32_t GetCellIndex(float x, float z)
{
    int32_t column = 0;
    int32_t row = 0;
    GetCell(x, z, column, row);
    // A column past the last would otherwise wrap into the next row.
    if (column < 0 || column >= kSide || row < 0 || row >= kSide)
        return kOutsideGrid;
    return row * kSide + column;
}

float GetCellSize()
{
    return g_origin;
}

void GetCellCentre(int32_t column, int32_t row, float& x, float& z)
{
    const float size = g_origin;
    x = float(column - kSide / 2) * size + size * 0.5f;
    z = float(row - kSide / 2) * size + size * 0.5f;
}

} // namespace NavigationGrid
