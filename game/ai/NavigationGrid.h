// The program's one navigation grid: 512 x 512 cell bytes, row-major (index = row x 512 + column),
// the column along world x and the row along world z, one world unit per cell from -256 to 256 at
// origin factor and scale 1. Path finding reads a byte as a path cost (bit 7 set: blocked); the
// level keeps the count of characters standing in a blocked cell in its low seven bits.
//
// The main thread loads the grid and changes occupancy bytes; path finding may read it from its own
// thread. Cells are single atomic bytes: a reader sees a cell before or after a change, never torn.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace NavigationGrid {

constexpr int kSide = 512;
constexpr int32_t kCellCount = kSide * kSide;
constexpr uint8_t kBlocked = 0x80;
// The cell index of a point outside the grid.
constexpr int32_t kOutsideGrid = -1;

// The 262144 cells.
std::atomic<uint8_t>* Cells();
uint8_t GetCell(int32_t index);
void SetCell(int32_t index, uint8_t value);
// Every cell := 0.
void Clear();
// Copies `count` bytes (at most the grid) into the cells from the first.
void Fill(const uint8_t* bytes, std::size_t count);

// Grid placement: the origin factor and the scale (both 1 after a map loads the grid).
float GetOrigin();
float GetScale();
void SetPlacement(float origin, float scale);

// The cell of a ground-plane point (x, z): the floor of (origin x 256 + x) x scale; no clamping (a
// point outside gives a column or row outside 0..511, -1 just before the first).
void GetCell(float x, float z, int32_t& column, int32_t& row);
// row x 512 + column of the point's cell; kOutsideGrid when the column or the row lies outside.
int32_t GetCellIndex(float x, float z);
// World units per cell: the origin factor.
float GetCellSize();
// The world (x, z) of the centre of a cell: ((column - 256) x size + size / 2, likewise for row).
void GetCellCentre(int32_t column, int32_t row, float& x, float& z);

} // namespace NavigationGrid
