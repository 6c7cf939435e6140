// The import of OBJ files into mesh resources on CPU-only buffers (no renderer): what each vertex
// holds, winding, parts and subsets, bounds, formats 8 and 9, the MeshMatrices centring, the
// caps and refusals, and the files that load without geometry.
#include "MeshTestSupport.h"

#include "engine/model/MeshImport.h"
#include "engine/model/ObjMaterialFiles.h"
#include "engine/model/ObjPreScan.h"
#include "tests/support/LogCapture.h"

#include <cstring>

using namespace Tessaly;
using namespace MeshTest;

namespace {

const char* const kRuns = "mtllib runs.mtl\n"
                          "o a\nusemtl red\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"
                          "o b\nusemtl red\nv 2 0 0\nv 3 0 0\nv 2 2 0\nf 4 5 6\n"
                          "o c\nusemtl green\nv 4 0 0\nv 5 0 0\nv 4 1 0\nf 7 8 9\n";
const char* const kRunsMaterials = "newmtl red\nKd 1 0 0\nnewmtl green\nKd 0 1 0\n";

// `count` lines made by `line(i)`.
template <typename Line>
std::string Lines(uint64_t count, Line line)
{
    std::string text;
    for (uint64_t i = 0; i < count; ++i)
        text += line(i);
    return text;
}

void ExpectVector(const Vector3& v, float x, float y, float z)
{
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
}

} // namespace

TEST_F(MeshFiles, EachVertexHoldsItsPlacedPositionNormalTextureCoordinatesAndTangent)
{
    struct Case {
        const char* name;
        const char* text;
        Vector3 offset;
        float scale;
        // Vertex 0 as format 8 stores it: position, normal, uv, tangent.
        float expected[12];
    } cases[] = {
        // z turns to -z (left-handed); then (p + Offset) x Scale. The made normal points out of the
        // counter-clockwise face, (3, 0, -1) normalised, and turns with the handedness.
        {"placed", "v 1 2 3\nv 0 0 0\nv 0 1 0\nf 1 2 3\n", {1.0f, 0.0f, 0.0f}, 2.0f,
         {4, 4, -6, 0.948683f, 0, 0.316228f, 0, 0, 0, 0, 0, 0}},
        // Texture v turns to 1 - v; tangents come with texture coordinates, w -1 here (the outward
        // normal, -z once left-handed, crossed with the tangent points against the bitangent) ...
        {"textured", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0.25\nvt 1 0.25\nvt 0 1.25\nf 1/1 2/2 3/3\n", {}, 1.0f,
         {0, 0, 0, 0, 0, -1, 0, 0.75f, 1, 0, 0, -1}},
        // ... and +1 when the texture's u runs the other way.
        {"mirrored", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt -1 0\nvt 0 1\nf 1/1 2/2 3/3\n", {}, 1.0f,
         {0, 0, 0, 0, 0, -1, 0, 1, -1, 0, 0, 1}},
        // A given normal turns with the handedness; no texture coordinates: uv (0, 0), no tangent.
        {"normal", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2//1 3//1\n", {}, 1.0f,
         {0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        MeshResource* mesh = Load(std::string("meshes/") + c.name + ".obj", c.text, [&](MeshResource* m) {
            Scriptable::SetAttributeValue(SValue(c.offset), m, "Offset", 0);
            Scriptable::SetAttributeValue(SValue(c.scale), m, "Scale", 0);
        });
        ASSERT_NE(mesh->GetVertexBuffer(), nullptr) << c.name;
        EXPECT_EQ(mesh->GetVertexBuffer()->GetVertexFormat(), 8u) << c.name;
        for (uint32_t k = 0; k < 12; ++k)
            EXPECT_NEAR(VertexFloat(mesh, 0, k), c.expected[k], 1e-5f) << c.name << " float " << k;
        uint32_t count = 0, stride = 0;
        const float* positions = mesh->GetPositions(count, stride);
        ASSERT_NE(positions, nullptr) << c.name;
        EXPECT_EQ(count, 3u);
        EXPECT_EQ(stride, 12u);
        for (uint32_t k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(positions[k], c.expected[k]) << c.name;
    }
}

// Tangents are asked for only when a part has texture coordinates; then a part that has them gets
// its tangents whatever part comes before it, and a part without keeps none.
TEST_F(MeshFiles, TangentsComeWithTheTexturedPartAfterAnUntexturedOne)
{
    const char* text = "o plain\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"
                       "o textured\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0.25\nvt 1 0.25\nvt 0 1.25\nf 4/1 5/2 6/3\n";
    MeshResource* mesh = Load("meshes/halves.obj", text);
    ASSERT_EQ(mesh->GetPartCount(), 2u);
    struct Case {
        uint32_t vertex;
        float tangent[4];
    } cases[] = {
        {0, {0, 0, 0, 0}},   // the untextured part: no tangent
        {3, {1, 0, 0, -1}},  // the textured part, as a textured file alone has it
    };
    for (const Case& c : cases)
        for (uint32_t k = 0; k < 4; ++k)
            EXPECT_NEAR(VertexFloat(mesh, c.vertex, 8 + k), c.tangent[k], 1e-5f) << c.vertex << " float " << 8 + k;
}

TEST_F(MeshFiles, FacesTurnTheirWindingAndPartsMergeIntoSubsetsByMaterialRuns)
{
    tree.WriteLoose("meshes/runs.mtl", kRunsMaterials);
    MeshResource* mesh = Load("meshes/runs.obj", kRuns);
    ASSERT_EQ(mesh->GetPartCount(), 3u);
    const MeshResource::Indices indices = mesh->GetIndices();
    ASSERT_EQ(indices.count, 9u);
    EXPECT_FALSE(indices.is32Bit);
    const auto* index = static_cast<const uint16_t*>(indices.data);
    const uint16_t expected[9] = {2, 1, 0, 5, 4, 3, 8, 7, 6};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(index[i], expected[i]) << i;
    const uint32_t materials[3] = {0, 0, 1};
    for (uint32_t i = 0; i < 3; ++i) {
        const MeshRange* part = mesh->GetPart(i);
        EXPECT_EQ(part->materialIndex, materials[i]);
        EXPECT_EQ(part->firstVertex, 3 * i);
        EXPECT_EQ(part->vertexCount, 3u);
        EXPECT_EQ(part->firstIndex, 3 * i);
        EXPECT_EQ(part->indexCount, 3u);
    }
    ExpectVector(mesh->GetPart(1)->boundsMin, 2, 0, 0);
    ExpectVector(mesh->GetPart(1)->boundsMax, 3, 2, 0);
    ASSERT_EQ(mesh->GetSubsetCount(), 2u);
    const MeshRange* merged = mesh->GetSubset(0);
    EXPECT_EQ(merged->firstIndex, 0u);
    EXPECT_EQ(merged->indexCount, 6u);
    EXPECT_EQ(merged->vertexCount, 6u);
    ExpectVector(merged->boundsMax, 1, 1, 0);  // the first part's bounds
    EXPECT_EQ(mesh->GetSubset(1)->firstIndex, 6u);
    EXPECT_EQ(mesh->GetSubset(1)->materialIndex, 1u);
    Vector3 min, max;
    mesh->GetBoundingBox(min, max);
    ExpectVector(min, 0, 0, 0);
    ExpectVector(max, 5, 2, 0);
    // Out of range: nothing, never a read past the arrays.
    EXPECT_EQ(mesh->GetPart(3), nullptr);
    EXPECT_EQ(mesh->GetSubset(2), nullptr);
    EXPECT_EQ(mesh->GetPart(0xFFFFFFFFu), nullptr);
}

TEST_F(MeshFiles, MeshMatricesWriteFormatNineCentredOnEachPartByteForByte)
{
    tree.WriteLoose("meshes/runs.mtl", kRunsMaterials);
    MeshResource* plain = Load("meshes/runs.obj", kRuns);
    MeshResource* skinned = LoadMesh(meshes, tree, "meshes/runs_skinned.obj", kRuns, [](MeshResource* m) {
        Scriptable::SetAttributeValue(SValue(true), m, "MeshMatrices", 0);
    });
    ASSERT_EQ(skinned->GetVertexBuffer()->GetVertexFormat(), 9u);
    EXPECT_EQ(skinned->GetVertexBuffer()->GetElementSize(), 80u);
    EXPECT_EQ(plain->GetVertexBuffer()->GetElementSize(), 48u);
    uint32_t count = 0, stride = 0;
    const float* positions = skinned->GetPositions(count, stride);
    for (uint32_t v = 0; v < 9; ++v) {
        const uint32_t part = v / 3;
        const MeshRange* range = skinned->GetPart(part);
        const Vector3 centre = (range->boundsMin + range->boundsMax) * 0.5f;
        const float* original = reinterpret_cast<const float*>(plain->GetVertexBuffer()->GetData()) + 12 * v;
        const float expected[20] = {original[0] - centre.x, original[1] - centre.y, original[2] - centre.z,
                                    original[3], original[4], original[5], original[6], original[7], original[8],
                                    original[9], original[10], original[11], float(part), 0, 0, 0, 1, 0, 0, 0};
        EXPECT_EQ(std::memcmp(skinned->GetVertexBuffer()->GetData() + 80 * v, expected, sizeof(expected)), 0) << v;
        EXPECT_EQ(std::memcmp(positions + 3 * v, expected, 3 * sizeof(float)), 0) << v;
    }
    // The bounds keep their place in the file.
    ExpectVector(skinned->GetPart(1)->boundsMin, 2, 0, 0);
    Vector3 min, max;
    skinned->GetBoundingBox(min, max);
    ExpectVector(max, 5, 2, 0);
}

TEST_F(MeshFiles, FortyEightMeshesAtMostAndPointsAndLinesArePartsWithoutIndices)
{
    MeshResource* many = Load("meshes/many.obj", ObjOfObjects(50));
    EXPECT_EQ(many->GetPartCount(), 48u);
    EXPECT_EQ(many->GetIndices().count, 3u * 48u);
    uint32_t count = 0, stride = 0;
    many->GetPositions(count, stride);
    EXPECT_EQ(count, 3u * 48u);

    MeshResource* mixed = Load("meshes/mixed.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 5 5 5\np 4\nl 1 2\nf 1 2 3\n");
    ASSERT_EQ(mixed->GetPartCount(), 3u);
    EXPECT_EQ(mixed->GetPart(0)->vertexCount, 1u);
    EXPECT_EQ(mixed->GetPart(0)->indexCount, 0u);
    EXPECT_EQ(mixed->GetPart(1)->vertexCount, 2u);
    EXPECT_EQ(mixed->GetPart(1)->indexCount, 0u);
    EXPECT_EQ(mixed->GetPart(2)->indexCount, 3u);
    EXPECT_EQ(mixed->GetPart(2)->firstIndex, 0u);
    // Three faces' room, one triangle written.
    EXPECT_EQ(mixed->GetIndices().count, 9u);
    EXPECT_EQ(mixed->GetSubsetCount(), 1u);
    EXPECT_EQ(mixed->GetSubset(0)->indexCount, 3u);
}

TEST_F(MeshFiles, FilesWithoutGeometryLoadWithoutBuffersAndRefusalsNameTheFile)
{
    struct Case {
        const char* name;
        const char* file;
        std::string text;
        const char* logged;
    } cases[] = {
        {"empty name", "", "", nullptr},
        {"missing file", "meshes/none.obj", "", nullptr},
        {"empty file", "meshes/empty.obj", "", nullptr},
        {"no meshes", "meshes/noise.obj", std::string("\x01\x7f garbage \xff\xfe\n#\x80\x81 more\n", 24), nullptr},
        {"importer failure", "meshes/tiny.obj", "v 0 0 0\np 1\n",
         "Tessaly::MeshResource::onLoad(330)->ERROR: Cannot load file: meshes/tiny.obj (OBJ-file is too small.)"},
        {"refused extension", "meshes/crate.ply", kTriangle, "Cannot load file: meshes/crate.ply (No suitable reader"},
        {"16-bit indices", "meshes/huge.obj", "",
         "Cannot load file: meshes/huge.obj (21846 faces (21846 triangles) make 65538 vertices; 16-bit"},
        {"a face of 257 corners", "meshes/fan.obj", "", "Cannot load file: meshes/fan.obj (a face of 257 corners"},
    };
    std::string huge = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    for (int i = 0; i < 21846; ++i)
        huge += "f 1 2 3\n";
    cases[6].text = huge;
    std::string fan = "f";
    for (int i = 1; i <= 257; ++i)
        fan = "v " + std::to_string(i) + " " + std::to_string(i * i % 7) + " 0\n" + fan + " " + std::to_string(i);
    cases[7].text = fan + "\n";
    tree.WriteLoose("meshes/empty.obj", "");
    for (const Case& c : cases) {
        TestSupport::LogCapture log;
        if (!c.text.empty())
            tree.WriteLoose(c.file, c.text);
        auto* mesh = static_cast<MeshResource*>(meshes->GetOrCreate("MeshResource", c.name));
        Scriptable::SetAttributeValue(SValue(c.file), mesh, "FileName", 0);
        EXPECT_TRUE(mesh->onLoad()) << c.name;
        EXPECT_EQ(mesh->GetLoadingState(), LS_LOADED) << c.name;
        EXPECT_EQ(mesh->GetVertexBuffer(), nullptr) << c.name;
        EXPECT_EQ(mesh->GetIndexBuffer(), nullptr) << c.name;
        EXPECT_EQ(mesh->GetPartCount(), 0u) << c.name;
        const MeshResource::Indices indices = mesh->GetIndices();
        EXPECT_EQ(indices.data, nullptr) << c.name;
        EXPECT_EQ(indices.count, 0u) << c.name;
        uint32_t count = 7, stride = 99;
        EXPECT_EQ(mesh->GetPositions(count, stride), nullptr) << c.name;
        EXPECT_EQ(count, 0u) << c.name;
        EXPECT_EQ(stride, 99u) << c.name;
        std::vector<std::string> errors;
        for (const std::string& line : log.Lines()) {
            if (line.find("ERROR") != std::string::npos)
                errors.push_back(line);
        }
        if (!c.logged) {
            EXPECT_TRUE(errors.empty()) << c.name << ": " << (errors.empty() ? "" : errors[0]);
        } else {
            ASSERT_EQ(errors.size(), 1u) << c.name;
            EXPECT_NE(errors[0].find(c.logged), std::string::npos) << errors[0];
        }
    }
}

TEST_F(MeshFiles, AMaterialIndexPastTheEightSlotsIsWarnedOnceNamingTheFile)
{
    std::string mtl, obj = "mtllib many.mtl\n";
    for (int i = 0; i < 10; ++i) {
        mtl += "newmtl m" + std::to_string(i) + "\nKd 0." + std::to_string(i) + " 0 0\n";
        const std::string x = std::to_string(i), first = std::to_string(3 * i + 1);
        obj += "o p" + x + "\nusemtl m" + x + "\nv " + x + " 0 0\nv " + x + ".5 0 0\nv " + x + " 1 0\nf " + first +
               " " + std::to_string(3 * i + 2) + " " + std::to_string(3 * i + 3) + "\n";
    }
    tree.WriteLoose("meshes/many.mtl", mtl);
    TestSupport::LogCapture log;
    MeshResource* mesh = Load("meshes/many.obj", obj);
    EXPECT_EQ(mesh->GetSubsetCount(), 10u);
    int warnings = 0;
    for (const std::string& line : log.Lines()) {
        if (line.find("meshes/many.obj: material index 8") != std::string::npos)
            ++warnings;
    }
    EXPECT_EQ(warnings, 1);
}

TEST_F(MeshFiles, SideFilesComeOnlyFromTheBaseFolderNeverFromTheHost)
{
    // A material file above the base folder (in the temporary tree's root) is never opened: the
    // two faces keep one default material, so one subset.
    ResourceTest::WriteFileAt(tree.Root() + "outside.mtl", kRunsMaterials);
    std::string text = "mtllib ../../outside.mtl\no a\nusemtl red\n" + std::string(kTriangle) +
                       "o b\nusemtl green\nv 2 0 0\nv 3 0 0\nv 2 1 0\nf 4 5 6\n";
    MeshResource* outside = Load("meshes/outside.obj", text);
    EXPECT_EQ(outside->GetSubsetCount(), 1u);
    // The same file name beside the mesh in the base folder is read.
    tree.WriteLoose("meshes/inside.mtl", kRunsMaterials);
    text.replace(text.find("../../outside.mtl"), 17, "inside.mtl");
    MeshResource* inside = Load("meshes/inside.obj", text);
    EXPECT_EQ(inside->GetSubsetCount(), 2u);
}

// A material file that sets anything before its first "newmtl" is not read: the mesh loads with its
// default material. A missing "mtllib" file's stand-in beside the mesh is a file of the base folder,
// never the mesh's own text read as a material file.
TEST_F(MeshFiles, MaterialFilesWithStatementsBeforeTheirFirstMaterialAreNotRead)
{
    const std::string text = "mtllib side.mtl\no a\nusemtl red\n" + std::string(kTriangle) +
                             "o b\nusemtl green\nv 2 0 0\nv 3 0 0\nv 2 1 0\nf 4 5 6\n";
    const struct {
        const char* name;
        std::string materials;
        uint32_t subsets;
    } cases[] = {
        {"plain", kRunsMaterials, 2},
        {"commented", std::string("# made by hand\n\n  \t\n") + kRunsMaterials, 2},
        {"map_d first", std::string("map_d x.png\n") + kRunsMaterials, 1},
        {"Kd first", std::string("Kd 1 1 1\n") + kRunsMaterials, 1},
        {"indented", std::string("  map_d x.png\n") + kRunsMaterials, 1},
        {"newmtl without a name", std::string("newmtl\nmap_d x.png\n") + kRunsMaterials, 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string folder = "meshes/m" + std::to_string(n++) + "/";
        tree.WriteLoose(folder + "side.mtl", c.materials);
        MeshResource* mesh = Load(folder + "mesh.obj", text);
        EXPECT_EQ(mesh->GetSubsetCount(), c.subsets) << c.name;
        EXPECT_EQ(mesh->GetPartCount(), 2u) << c.name;
    }
    // A missing material file; the text itself holds what a material file must not open with.
    MeshResource* fallback = Load("meshes/fallback.obj", std::string("mtllib d\xffr\nmap_d", 16));
    EXPECT_EQ(fallback->GetPartCount(), 0u);
    EXPECT_EQ(fallback->GetLoadingState(), LS_LOADED);
}

// A file that names itself as its material library, has more "mtllib" lines, material names or
// object names than the limits, or names material files larger or with more materials than theirs is
// refused with the reason; one at each limit is read. Before the limits, the importer wrote through a
// null material for the first (a crash) and took seconds or hundreds of megabytes over the others.
TEST_F(MeshFiles, FilesPastTheLimitsOfNamesAndMaterialFilesAreRefusedAndFilesAtThemAreRead)
{
    const auto mtllib = [](uint64_t i) { return "mtllib m" + std::to_string(i % 2) + ".mtl\n"; };
    const auto usemtl = [](uint64_t i) { return "usemtl m" + std::to_string(i) + "\n"; };
    const auto object = [](uint64_t i) { return "o n" + std::to_string(i) + "\nf 1 2 3\n"; };
    const auto newmtl = [](uint64_t i) { return "newmtl m" + std::to_string(i) + "\nKd 1 0 0\n"; };
    const uint64_t libraries = ObjPreScan::kMaxMaterialLibraries, names = ObjPreScan::kMaxMaterialNames;
    const std::string big = "newmtl big\n" + std::string(ObjMaterialFiles::kMaxBytes - 11, '#');
    struct Case {
        const char* what;
        std::string text;
        std::string sideFile;  // written as meshes/m0.mtl
        const char* refusal;   // null: read
    } cases[] = {
        {"named itself", "mtllib self.obj\nmap_d x\n", "", "the material library \"self.obj\" is the model itself"},
        {"named itself, map_Kd", "mtllib self.obj\nmap_Kd x\n", "", "is the model itself"},
        {"named itself, bump", "mtllib self.obj\nbump x\n", "", "is the model itself"},
        {"named itself from its folder", "mtllib ./self.obj\nnorm x\n", "", "is the model itself"},
        {"named itself from above", "mtllib ../meshes/self.obj\ndisp x\n", "", "is the model itself"},
        {"libraries at the limit", Lines(libraries, mtllib), "", nullptr},
        {"libraries past the limit", Lines(libraries + 1, mtllib), "",
         "33 material libraries (\"mtllib\" lines); at most 32"},
        {"material names at the limit", Lines(names, usemtl) + "usemtl m0\n", "", nullptr},
        {"material names past the limit", Lines(names + 1, usemtl), "",
         "more than 256 distinct material names (\"usemtl\")"},
        {"object names at the limit", Lines(ObjPreScan::kMaxObjectNames, object) + "o n0\n", "", nullptr},
        {"object names past the limit", Lines(ObjPreScan::kMaxObjectNames + 1, object), "",
         "more than 1024 distinct object names (\"o\")"},
        {"materials at the limit", "mtllib m0.mtl\n", Lines(names, newmtl), nullptr},
        {"materials past the limit", "mtllib m0.mtl\n", Lines(names + 1, newmtl),
         "the material files define 257 materials; at most 256"},
        {"material bytes at the limit", "mtllib m0.mtl\n", big, nullptr},
        {"material bytes past the limit", "mtllib m0.mtl\n", big + "#",
         "the material files reach 262145 bytes at \"meshes/m0.mtl\"; at most 262144"},
    };
    for (const Case& c : cases) {
        tree.WriteLoose("meshes/m0.mtl", c.sideFile.empty() ? "newmtl m0\n" : c.sideFile);
        const std::string text = std::string(kTriangle) + c.text;
        MeshImport import;
        const bool read = import.Read("meshes/self.obj", text.data(), uint32_t(text.size()));
        EXPECT_EQ(read, c.refusal == nullptr) << c.what << ": " << import.GetError();
        if (c.refusal)
            EXPECT_NE(import.GetError().find(c.refusal), std::string::npos) << c.what << ": " << import.GetError();
        else
            EXPECT_GT(import.GetPartCount(), 0u) << c.what;
    }
}

// However many lines name a material file, and by whatever path from the model's folder, the importer
// is handed its bytes once; later asks get an empty file, and a missing library's stand-in beside
// the model is read with the libraries.
TEST_F(MeshFiles, EachMaterialFileIsHandedToTheImporterOnce)
{
    tree.WriteLoose("meshes/a.mtl", kRunsMaterials);
    tree.WriteLoose("meshes/crate.mtl", "newmtl stand-in\n");
    ObjMaterialFiles files;
    std::string error;
    ASSERT_TRUE(files.Read("meshes/crate.obj", {"a.mtl", "./a.mtl", "../meshes/a.mtl", "missing.mtl"}, error)) << error;
    const struct {
        const char* name;
        size_t bytes;  // SIZE_MAX: nothing held
    } asks[] = {
        {"meshes/./a.mtl", std::strlen(kRunsMaterials)},
        {"meshes/a.mtl", 0},
        {"meshes/../meshes/a.mtl", 0},
        {"meshes/missing.mtl", SIZE_MAX},
        {"meshes/crate.mtl", 16},
        {"meshes/crate.mtl", 0},
    };
    for (const auto& ask : asks) {
        const std::vector<uint8_t>* bytes = files.Take(ask.name);
        EXPECT_EQ(bytes ? bytes->size() : SIZE_MAX, ask.bytes) << ask.name;
    }
}

TEST(MeshImportNames, OnlyTheTableOfExtensionsIsRead)
{
    for (const char* name : {"a.obj", "dir/b.OBJ", "c.d/e.obj"})
        EXPECT_TRUE(MeshImport::AcceptsName(name)) << name;
    for (const char* name : {"a.ply", "obj", "a.obj/", "dir.obj/file", "", "a.fbx", "a.objx"})
        EXPECT_FALSE(MeshImport::AcceptsName(name)) << name;
    EXPECT_FALSE(MeshImport::AcceptsName(nullptr));
}
