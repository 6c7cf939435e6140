// A pass over an OBJ file's text before Assimp reads it: counts the position lines, the faces and
// each face's corners, the material libraries and the material and object names, so that a file
// whose mesh 16-bit indices cannot hold, one with a face so large that its triangulation would stall
// the load, or one whose names would cost the importer time or memory out of proportion to the file,
// is refused in time linear in its size. Its memory is the names it tells apart, at most one past
// each limit. Any thread; keeps no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Tessaly {

class ObjPreScan {
public:
    // 16-bit indices reach this many vertices.
    static constexpr uint64_t kMaxVertices = 65536;
    // A face may have at most this many corners.
    static constexpr uint64_t kMaxCorners = 256;
    // A file may have at most this many "mtllib" lines.
    static constexpr uint64_t kMaxMaterialLibraries = 32;
    // At most this many distinct material names ("usemtl"): the importer keeps tens of kilobytes for
    // each. The material files a file names may define at most as many materials.
    static constexpr uint64_t kMaxMaterialNames = 256;
    // At most this many distinct object names ("o"): the importer looks each up among all before it.
    static constexpr uint64_t kMaxObjectNames = 1024;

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
        // "mtllib" lines with a name, and their distinct names in the order of the file (at most
        // kMaxMaterialLibraries): the rest of the line, as the importer takes it.
        uint64_t materialLibraries = 0;
        std::vector<std::string> libraryNames;
        // Distinct names of "usemtl" lines (the rest of the line) and of "o" lines (the first word
        // after the keyword, as the importer takes any line beginning with 'o'); each counted up to
        // one past its limit.
        uint64_t materialNames = 0;
        uint64_t objectNames = 0;
    };

    // Counts `length` bytes of OBJ text. A backslash at the end of a line joins the next to it, as
    // the importer reads it.
    static Counts Count(const char* text, std::size_t length);
    // What keeps the counted file from loading, with the count, for the log; empty when it fits.
    static std::string Refusal(const Counts& counts);
};

} // namespace Tessaly
