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
        // Face lines (their first word begins with "f", as the importer reads "face" too) and the
        // triangles they make.
        uint64_t faces = 0;
        uint64_t triangles = 0;
        // The vertices the import makes: one for each corner of a face or point and two for each
        // segment of a line.
        uint64_t vertices = 0;
        // The corners of the largest face.
        uint64_t largestFace = 0;
        // NUL bytes, carriage returns not before a line feed, form feeds and vertical tabs: this pass
        // and the importer's parser would split such text into lines or words differently.
        uint64_t strayBytes = 0;
        // The indices of faces, lines and points that name no element: 0, not a number, past the
        // file's positions, texture coordinates or normals (counted from the start, or from the
        // line when negative), or a missing position. The importer gives up on such a file and
        // keeps what it had made.
        uint64_t strayIndices = 0;
        // The indices of faces, lines and points written with a leading 0 ("01", "-0002"): the
        // importer makes an index of each digit there, over time that grows with the square of
        // the number's length.
        uint64_t paddedIndices = 0;
        // "v", "vt" and "vn" lines the importer does not take as one element: a word that is not a
        // plain decimal number, a count of numbers other than 3, 4 or 6 (positions; a fourth
        // number, the weight, not 0), 2 or 3 (texture coordinates) or 3 (normals). The importer
        // skips some such lines, which moves every later index, and gives up on others.
        uint64_t malformedElements = 0;
    };

    // Counts `length` bytes of OBJ text. A backslash at the end of a line joins the next to it, as
    // the importer reads it.
    static Counts Count(const char* text, std::size_t length);
    // What keeps the counted file from loading, with the count, for the log; empty when it fits.
    static std::string Refusal(const Counts& counts);
};

} // namespace Tessaly
