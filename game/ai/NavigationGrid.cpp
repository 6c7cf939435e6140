#include "game/ai/NavigationGrid.h"

#include <algorithm>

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

} // namespace NavigationGrid
