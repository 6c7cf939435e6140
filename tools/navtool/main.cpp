// navtool: writes a navigation-grid file (512 x 512 cell bytes, row-major, no header) from a text
// description. Every cell starts at 0; each line "block COL0 ROW0 COL1 ROW1 [VALUE]" sets the cells
// of that inclusive rectangle to VALUE (default 128, blocked for path finding); '#' starts a comment.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 512;

bool InGrid(int value)
{
    return value >= 0 && value < kSide;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: navtool GRID.txt OUT.bin\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "navtool: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::vector<uint8_t> cells(kSide * kSide, 0);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        line = line.substr(0, line.find('#'));
        std::istringstream fields(line);
        std::string word;
        if (!(fields >> word))
            continue;
        int col0, row0, col1, row1;
        int value = 128;
        if (word != "block" || !(fields >> col0 >> row0 >> col1 >> row1)) {
            std::cerr << "navtool: " << argv[1] << ":" << number << ": block COL0 ROW0 COL1 ROW1 [VALUE] expected\n";
            return 1;
        }
        if (!(fields >> value))
            value = 128;
        if (!InGrid(col0) || !InGrid(row0) || !InGrid(col1) || !InGrid(row1) || col0 > col1 || row0 > row1 ||
            value < 0 || value > 255) {
            std::cerr << "navtool: " << argv[1] << ":" << number << ": rectangle or value out of range\n";
            return 1;
        }
        for (int row = row0; row <= row1; ++row)
            for (int column = col0; column <= col1; ++column)
                cells[row * kSide + column] = uint8_t(value);
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    if (!out.write(reinterpret_cast<const char*>(cells.data()), std::streamsize(cells.size()))) {
        std::cerr << "navtool: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
