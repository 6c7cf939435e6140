// hmaptool: writes a terrain height file (.hmap) from its text description (see
// HeightMapDescription.h for the commands).
#include "tools/hmaptool/HeightMapDescription.h"

#include <fstream>
#include <iostream>
#include <sstream>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: hmaptool DESCRIPTION.txt OUT.hmap\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "hmaptool: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    if (!HeightMapTool::WriteHeightMap(text.str(), argv[2], error)) {
        std::cerr << "hmaptool: " << argv[1] << ": " << error << "\n";
        return 1;
    }
    return 0;
}
