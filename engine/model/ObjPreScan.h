// A pass over an OBJ file's text before Assimp reads it: counts the position lines, the faces and
// each face's corners, so that a file whose mesh 16-bit indices cannot hold, or one with a face so
// large that its triangulation would stall the load, is refused in time linear in its size and with
// no memory of its own. Any thread; keeps no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Tessaly {

class ObjPreScan {
public:
    // 16-bit indices reach this many vertices.
    static constexpr uint64_t kMaxVertices = 65536;
    // A face may have at most this many corners.
    static constexpr uint64_t kMaxCorners = 256;

    struct Counts {
        // "v" lines.
        uint64_t positions = 0;
        // "f" lines and the triangles they make.
        uint64_t faces = 0;
        uint64_t triangles = 0;
        // The vertices the import makes: one for each corner of a face or point and two for each
        // segment of a line.
        uint64_t vertices = 0;
        // The corners of the largest face.
        uint64_t largestFace = 0;
    };

    // Counts `length` bytes of OBJ text. A backslash at the end of a line joins the next to it, as
    // the importer reads it.
    static Counts Count(const char* text, std::size_t length);
    // What keeps the counted file from loading, with the count, for the log; empty when it fits.
    static std::string Refusal(const Counts& counts);
};

} // namespace Tessaly
