// Height files from a short text description, for the sample data and the tests' fixtures (bad
// ones included). One command a line, '#' starts a comment; columns and rows are vertex indices,
// ranges include both ends:
//   size W D                    the grid: W vertex columns, D vertex rows (first command)
//   height H                    every vertex at height H (the grid starts at 0)
//   rect C0 R0 C1 R1 H          the vertices of the rectangle at height H
//   ramp C0 R0 C1 R1 H0 H1 x|z  the rectangle rising linearly from H0 to H1 along x or z
//   point C R H                 one vertex at height H
//   layer K C0 R0 C1 R1 W       layer K (0..3) weighs W in the rectangle (weights start 1, 0, 0, 0)
// and, to make damaged files:
//   magic TEXT                  the first four bytes (padded with spaces)
//   header W D                  the width and depth written, whatever the grid holds
//   cut N                       only the first N bytes of the content are written
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace HeightMapTool {

struct HeightMapDescription {
    int32_t width = 0;
    int32_t depth = 0;
    std::vector<float> heights;  // width x depth, row by row
    std::vector<float> weights;  // four per vertex
    std::string magic = "QH01";
    bool ownHeader = false;      // the header states headerWidth x headerDepth, not the grid's size
    int32_t headerWidth = 0;
    int32_t headerDepth = 0;
    int64_t cut = -1;            // -1: the whole content

    // A flat grid of width x depth vertices with layer 0 everywhere.
    void Resize(int32_t columns, int32_t rows);
    float& Height(int32_t column, int32_t row) { return heights[std::size_t(row) * width + column]; }
    float& Weight(int32_t column, int32_t row, int layer)
    {
        return weights[(std::size_t(row) * width + column) * 4 + layer];
    }
};

// Parses a description; false with `error` ("line N: ...") on a bad line or a range outside the grid.
bool ParseDescription(const std::string& text, HeightMapDescription& out, std::string& error);
// The uncompressed content: magic, width, depth, heights, weight records (then cut).
std::vector<uint8_t> BuildContent(const HeightMapDescription& description);
// The stored file: the content in the compressed-file form.
std::vector<uint8_t> BuildFile(const HeightMapDescription& description);
// Parses `text` and writes the file to `path`; false with `error` on failure.
bool WriteHeightMap(const std::string& text, const std::string& path, std::string& error);

} // namespace HeightMapTool
