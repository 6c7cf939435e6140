// The pass over an OBJ file's text before the import: its counts agree with what the importer makes,
// and its refusals stand on the 16-bit and corner limits.
#include "engine/model/MeshImport.h"
#include "engine/model/ObjPreScan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tessaly;

namespace {

// The length is passed along with the pointer, so a text with a NUL byte inside is scanned to its
// end.
ObjPreScan::Counts CountObj(const std::string& text)
{
    return ObjPreScan::Count(text.data(), text.size());
}

std::string Repeated(const std::string& line, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += line;
    return text;
}

// "f 1 2 ... n" over n positions.
std::string Fan(int corners)
{
    std::string text = Repeated("v 0 0 0\n", corners) + "f";
    // Corner i names position i, so every index is valid and the number of corners alone decides
    // whether the text is refused.
    for (int i = 1; i <= corners; ++i)
        text += " " + std::to_string(i);
    return text + "\n";
}

// Four corners of the unit square and a fifth point, so that a pentagon has five positions to
// name. It holds no face and ends in a line feed, so a case can append its own lines directly.
const char* const kSquare = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 2 0\n";

} // namespace

// Vertices are counted by use, not by position. A face of n corners gives n vertices and n - 2
// triangles, so the pentagon and the triangle make 5 + 3 = 8 vertices and 3 + 1 = 4 triangles. A
// line of four points makes three segments of two ends each: with two points and a two-corner face
// that is 6 + 2 + 2 = 10 vertices and no triangle.
TEST(ObjPreScan, CountsMatchWhatTheImportMakes)
{
    struct Case {
        const char* what;
        std::string text;
        uint64_t positions, faces, triangles, vertices, largestFace;
    } cases[] = {
        {"quad", std::string(kSquare) + "f 1 2 3 4\n", 5, 1, 2, 4, 4},
        {"pentagon and triangle", std::string(kSquare) + "vt 0 0\nvn 0 0 1\nf 1 2 3 4 5\nf 1/1/1 2/1/1 3/1/1\n", 5,
         2, 4, 8, 5},
        {"a face joined over two lines", std::string(kSquare) + "f 1 2 \\\n 3 4\n", 5, 1, 2, 4, 4},
        {"a face joined over CR LF", std::string(kSquare) + "f 1 2 \\\r\n3 4 5\r\n", 5, 1, 3, 5, 5},
        {"lines, points and a two-corner face", std::string(kSquare) + "l 1 2 3 4\np 1 2\nf 1 2\n", 5, 1, 0, 10, 2},
        {"tabs, CR LF, no last line feed", "v\t0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf\t1 2\t3", 3, 1, 1, 3, 3},
        {"normals, texture points, comments and groups are not positions",
         std::string(kSquare) + "vn 0 0 1\nvt 0 0\n# f 1 2 3\ng v\nf 1 2 3\n", 5, 1, 1, 3, 3},
    };
    // One importer reads all the cases in turn, so the totals below also require that each Read
    // starts afresh and does not add to the file before.
    MeshImport import;
    for (const Case& c : cases) {
        const ObjPreScan::Counts counts = CountObj(c.text);
        EXPECT_EQ(counts.positions, c.positions) << c.what;
        EXPECT_EQ(counts.faces, c.faces) << c.what;
        EXPECT_EQ(counts.triangles, c.triangles) << c.what;
        EXPECT_EQ(counts.vertices, c.vertices) << c.what;
        EXPECT_EQ(counts.largestFace, c.largestFace) << c.what;
        // A failed read ends the test, because the vertex total after it would say nothing about
        // this case.
        ASSERT_TRUE(import.Read("t.obj", c.text.data(), uint32_t(c.text.size()))) << c.what;
        EXPECT_EQ(import.GetVertexTotal(), c.vertices) << c.what;
    }
}

TEST(ObjPreScan, RefusesWhatSixteenBitIndicesOrTheCornerLimitCannotHold)
{
    // 21845 * 3 = 65535 vertices from only three positions, one below the limit. "p 1" fills the
    // last place, since 16-bit indices run from 0 to 65535, and "p 1 2" goes one past it. The
    // texts of positions alone have no faces, so they reach the position limit without making any
    // vertices.
    const std::string triangles = "v 0 0 0\nv 1 0 0\nv 0 1 0\n" + Repeated("f 1 2 3\n", 21845);
    struct Case {
        const char* what;
        std::string text;
        // Empty: the file fits.
        std::string refusal;
    } cases[] = {
        {"256 corners", Fan(256), ""},
        {"257 corners", Fan(257), "a face of 257 corners; at most 256"},
        {"65536 positions", Repeated("v 0 0 0\n", 65536), ""},
        {"65537 positions", Repeated("v 0 0 0\n", 65537),
         "65537 positions; 16-bit indices reach at most 65536 vertices"},
        {"65536 vertices", triangles + "p 1\n", ""},
        {"65537 vertices", triangles + "p 1 2\n",
         "21845 faces (21845 triangles) make 65537 vertices; 16-bit indices reach at most 65536 vertices"},
    };
    // The whole message is compared, so a change to its wording or to the numbers in it has to be
    // made here too.
    for (const Case& c : cases)
        EXPECT_EQ(ObjPreScan::Refusal(CountObj(c.text)), c.refusal) << c.what;
}

// Material libraries are counted by line and kept by name once each; material names are the rest of
// a "usemtl" line and object names the word after any first word beginning with 'o', as the importer
// takes them, each distinct name counted once.
TEST(ObjPreScan, CountsMaterialLibrariesAndTellsMaterialAndObjectNamesApart)
{
    // `libraries` counts the "mtllib" lines that carry a name, repeats included, while
    // `libraryNames` holds each name once in order of first appearance: a.mtl, b c.mtl, a.mtl
    // gives 3 and two names. The last two fields are counts of distinct names: "o a b", "o a" and
    // "object b" give a and b, so 2, and the bare "o" adds nothing.
    struct Case {
        const char* what;
        std::string text;
        uint64_t libraries;
        std::vector<std::string> libraryNames;
        uint64_t materialNames, objectNames;
    } cases[] = {
        {"one of each", "mtllib a.mtl\nusemtl red\no box\n", 1, {"a.mtl"}, 1, 1},
        {"repeated library", "mtllib a.mtl\nmtllib b c.mtl\nmtllib a.mtl\n", 3, {"a.mtl", "b c.mtl"}, 0, 0},
        {"a library without a name", "mtllib\nmtllib  \n", 0, {}, 0, 0},
        {"material names are the whole rest", "usemtl a b\nusemtl a\nusemtl a b\n", 0, {}, 2, 0},
        {"blanks around a material name", "usemtl red\nusemtl \tred \n", 0, {}, 1, 0},
        {"not material keywords", "usemtlx a\nuse a\nmtllibs a\nnewmtl a\n", 0, {}, 0, 0},
        {"object names are one word", "o a b\no a\nobject b\no\n", 0, {}, 0, 2},
        {"groups are not objects", "g a\ng b\n", 0, {}, 0, 0},
    };
    for (const Case& c : cases) {
        const ObjPreScan::Counts counts = CountObj(c.text);
        EXPECT_EQ(counts.materialLibraries, c.libraries) << c.what;
        EXPECT_EQ(counts.libraryNames, c.libraryNames) << c.what;
        EXPECT_EQ(counts.materialNames, c.materialNames) << c.what;
        EXPECT_EQ(counts.objectNames, c.objectNames) << c.what;
    }
}

// Text the importer's parser would split into lines, words or elements otherwise than this pass,
// or indices that name nothing, are refused before the importer sees them: it gives up on such
// files part way and keeps what it had made.
TEST(ObjPreScan, RefusesTextTheImporterWouldReadOtherwise)
{
    // Three positions, so 1 to 3 and -3 to -1 are the valid indices; -4 would lie before the
    // first. An absolute index is held against the positions of the whole file, which is why a
    // face may stand ahead of the positions it names.
    const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    const std::string strayIndex = "1 indices of faces, lines or points name no position, texture coordinate or normal";
    // A position takes three numbers, four with a weight other than 0, or six with a colour; two
    // or five are refused. Texture coordinates need at least two numbers and normals three. A
    // number needs a digit before its point, so ".5" is refused while "-1.5e2" passes.
    const std::string malformed =
        "1 lines of positions, texture coordinates or normals are not one element of plain numbers";
    // Only a 0 with more digits after it counts as padding, also behind a minus sign or a slash. A
    // lone 0 is a stray index instead, and "10" is fine once seven more positions bring the file
    // to ten.
    const std::string padded =
        "1 indices of faces, lines or points begin with a 0, which the importer reads as an index a digit";
    // A carriage return is accepted right before a line feed and nowhere else. The NUL case gives
    // its length of 11 by hand, because a string built from the bare literal would stop at the
    // NUL.
    const std::string strayByte = "1 NUL bytes, form feeds, vertical tabs or carriage returns outside a line's end";
    struct Case {
        const char* what;
        std::string text;
        std::string refusal;
    } cases[] = {
        {"indices within the file", triangle + "f 1 2 3\nl 1 2\np 3\n", ""},
        {"relative indices", triangle + "f -3 -2 -1\n", ""},
        {"a relative index before the first position", triangle + "f -4 -2 -1\n", strayIndex},
        {"a face before its positions", "f 1 2 3\n" + triangle, ""},
        {"an index past the last position", triangle + "f 1 2 4\n", strayIndex},
        {"index 0", triangle + "f 0 1 2\n", strayIndex},
        {"a word that is not a number", triangle + "f 1 2 x\n", strayIndex},
        {"a line's point past the positions", triangle + "l 1 4\n", strayIndex},
        {"texture coordinates and normals named", triangle + "vt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3//1\n", ""},
        {"a texture coordinate of none", triangle + "f 1/1 2/1 3/1\n", strayIndex},
        {"a normal past the normals", triangle + "vn 0 0 1\nf 1//1 2//1 3//2\n", strayIndex},
        {"a missing position", triangle + "vt 0 0\nf /1 2/1 3/1\n", strayIndex},
        {"a fourth index of a corner", triangle + "vt 0 0\nvn 0 0 1\nf 1/1/1/1 2/1/1 3/1/1\n", strayIndex},
        {"a position with a leading 0", triangle + "f 01 2 3\n", padded},
        {"a relative position with a leading 0", triangle + "f -03 -2 -1\n", padded},
        {"a texture coordinate with a leading 0", triangle + "vt 0 0\nf 1/01 2/1 3/1\n", padded},
        {"a line's point with a leading 0", triangle + "l 1 02\n", padded},
        {"indices ending in 0", triangle + Repeated("v 0 0 0\n", 7) + "f 10 2 3\n", ""},
        {"a comment after the corners", triangle + "f 1 2 3 # 9 x\n", ""},
        {"a face's word longer than f", triangle + "f9 1 2 4\n", strayIndex},
        {"a texture coordinate's word longer than vt", "vtx 0\n", malformed},
        {"weighted and coloured positions", "v 0 0 0 1\nv 1 0 0 1 0 0\nv 0 1 0 -1.5e2\nf 1 2 3\n", ""},
        {"two numbers", "v 0 0\nv 1 0 0\nv 0 1 0\n", malformed},
        {"five numbers", "v 0 0 0 1 1\n", malformed},
        {"weight 0", "v 0 0 0 0.0\n", malformed},
        {"a number without digits before its point", "v .5 0 0\n", malformed},
        {"a word", "v 0 0 zero\n", malformed},
        {"one texture coordinate", "vt 0\n", malformed},
        {"two numbers of a normal", "vn 0 1\n", malformed},
        {"CR LF line ends", "v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 3\r\n", ""},
        {"a carriage return inside a line", "v 0 0\r0\n", strayByte},
        {"a form feed", "v 0 0 0\f\n", strayByte},
        {"a NUL byte", std::string("v 0 0 0\n#\0\n", 11), strayByte},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ObjPreScan::Refusal(CountObj(c.text)), c.refusal) << c.what;
}

// The importer reads "0...01" as one index a digit, each read over the rest of the number: a face of
// three such numbers in 90 KB took 20 s. Such a file is refused before the importer sees it.
TEST(ObjPreScan, RefusesAFileOfIndicesWithLeadingZeros)
{
    // Three runs of 30000 zeros put the text just over 90000 bytes, the size asserted below.
    const std::string zeros(30000, '0');
    // Without their zeros the numbers are 1, 2 and 3, all valid positions, so the padding is the
    // only ground for a refusal.
    const std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf " + zeros + "1 " + zeros + "2 " + zeros + "3\n";
    ASSERT_GT(text.size(), 90000u);
    MeshImport import;
    // Goes through the importer's own Read, not through the scan, to show that Read refuses such a
    // text itself and passes the scan's message on through GetError.
    EXPECT_FALSE(import.Read("zeros.obj", text.data(), uint32_t(text.size())));
    // The count is one for each padded number, not one for each zero.
    EXPECT_EQ(import.GetError(),
              "3 indices of faces, lines or points begin with a 0, which the importer reads as an index a digit");
}
