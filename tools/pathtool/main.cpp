// pathtool: writes a path file from a text list of points, three numbers (x y z) a line, '#' starts
// a comment. The file is little-endian: version 1, the point count, then the points as floats.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

void PutUint32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out += char((value >> (8 * i)) & 0xff);
}

void PutFloat(std::string& out, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    PutUint32(out, bits);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: pathtool POINTS.txt OUT.path\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "pathtool: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::vector<float> values;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        line = line.substr(0, line.find('#'));
        std::istringstream fields(line);
        float x, y, z;
        if (!(fields >> x))
            continue;
        if (!(fields >> y >> z)) {
            std::cerr << "pathtool: " << argv[1] << ":" << number << ": three numbers expected\n";
            return 1;
        }
        values.insert(values.end(), {x, y, z});
    }
    std::string bytes;
    PutUint32(bytes, 1);
    PutUint32(bytes, uint32_t(values.size() / 3));
    for (float value : values)
        PutFloat(bytes, value);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    if (!out.write(bytes.data(), std::streamsize(bytes.size()))) {
        std::cerr << "pathtool: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
