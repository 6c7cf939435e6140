/*
 * Checks the cal3d skinned model against the sample walker and hero and against small files
 * written during the test. A fixture method loads a model from up to three LOD descriptions, and
 * the tests then read back its buffers, name and id lookups, bounding box and logged errors. Two
 * helpers build an animation file and a mesh file, so that track and vertex counts can be set
 * exactly at a limit and one past it. Geometry appears in cal3d's axes and in the drawn axes,
 * which mirror each other, so signs and winding depend on which is meant.
 */
#include "SkinTestSupport.h"

#include "engine/model/SkinBones.h"
#include "engine/render/RenderBuffer.h"

#include <cal3d/cal3d.h>

#include <cstring>

using namespace Tessaly;
using SkinTest::SkinFiles;

namespace {

// A cal3d animation file of one keyframe per track, a track for each bone id given.
std::string SkinAnimationBytes(std::initializer_list<int32_t> bones)
{
    // The explicit length keeps the NUL as the fourth byte of the tag; built from the bare
    // literal, the string would stop after three characters and shift every later field.
    std::string bytes("CAF\0", 4);
    // Appends exactly four bytes, so each value passed must be a 32-bit int or float; they go out
    // in the machine's own byte order.
    auto put = [&bytes](const void* value) { bytes.append(static_cast<const char*>(value), 4); };
    const int32_t version = 1100;
    const float duration = 1.0f;
    const int32_t tracks = int32_t(bones.size());
    const int32_t one = 1;
    put(&version);
    put(&duration);
    put(&tracks);
    for (int32_t bone : bones) {
        put(&bone);
        put(&one);
        // Time, then translation, then the rotation quaternion as x, y, z, w: the last 1 makes it
        // the identity. A track takes 8 + 32 = 40 bytes after the 16-byte header.
        const float keyframe[8] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
        bytes.append(reinterpret_cast<const char*>(keyframe), sizeof keyframe);
    }
    return bytes;
}

// A mesh file of one submesh of `vertices` vertices on bone 0; its one face uses the first three.
bool WriteSkinVertexCountMesh(const std::string& path, int vertices)
{
    CalCoreSubmesh* submesh = new CalCoreSubmesh();
    submesh->reserve(vertices, 1, 1, 0);
    submesh->setCoreMaterialThreadId(0);
    submesh->setLodCount(0);
    for (int i = 0; i < vertices; ++i) {
        CalCoreSubmesh::Vertex v;
        // The first three vertices are (0, 0, 0), (1, 0, 1) and (0, 1, 2), a face with area. Later
        // ones lie on the z axis and only raise the vertex count.
        v.position = CalVector(i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f, float(i % 3));
        v.normal = CalVector(0.0f, 0.0f, 1.0f);
        // No level-of-detail collapse: no vertex folds into another, matching the LOD count of 0
        // set above.
        v.collapseId = -1;
        v.faceCollapseCount = 0;
        v.vectorInfluence.push_back({0, 1.0f});
        submesh->setVertex(i, v);
        submesh->setTextureCoordinate(i, 0, {i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f});
    }
    CalCoreSubmesh::Face face = {{0, 2, 1}};
    submesh->setFace(0, face);
    CalCoreMeshPtr mesh = new CalCoreMesh();
    mesh->addCoreSubmesh(submesh);
    return CalSaver::saveCoreMesh(path, mesh.get());
}

// Returns the floats of vertex v: position at 0 to 2, normal at 3 to 5. The element size is in
// bytes, so the offset is added to the data before the cast; v must be below the buffer's count.
const float* SkinVertexAt(const RenderBuffer* buffer, uint32_t v)
{
    return reinterpret_cast<const float*>(buffer->GetData() + std::size_t(v) * buffer->GetElementSize());
}

} // namespace

TEST_F(SkinFiles, WalkerLodsHoldTheirBonesAnimationsAndPieces)
{
    ResourceTest::LogRecorder log;
    SkinModelCal* model = LoadWalker();
    ASSERT_EQ(model->GetLoadingState(), LS_LOADED);
    struct Case {
        int lod;
        int pieces;
        uint32_t vertices;
    };
    // Each quad has four vertices and six indices, which gives the vertices / 2 * 3 below: 72
    // vertices make 108 indices, 48 make 72.
    for (const Case& c : {Case{0, 2, 72}, Case{1, 1, 48}}) {
        const SkinModelCal::SkinLod& lod = model->GetLod(c.lod);
        EXPECT_EQ(model->GetBoneCount(c.lod), 4) << c.lod;
        EXPECT_EQ(model->GetAnimationCount(c.lod), 40) << c.lod;
        EXPECT_EQ(int(lod.HardwareMeshes.size()), c.pieces) << c.lod;
        ASSERT_NE(lod.VertexBuffer, nullptr);
        EXPECT_EQ(lod.VertexBuffer->GetVertexFormat(), 9u);
        EXPECT_EQ(lod.VertexBuffer->GetElementSize(), 80u);
        EXPECT_EQ(lod.VertexBuffer->GetCount(), c.vertices) << c.lod;
        EXPECT_EQ(lod.IndexBuffer->GetCount(), c.vertices / 2 * 3) << c.lod;
        EXPECT_EQ(lod.IndexBuffer->GetFlags() & RenderBuffer::CF_INDEX32, 0u);
        uint32_t count = 0;
        const float* positions = model->GetVertexPositions(c.lod, count);
        // Fatal on a mismatch, because the loop below reads both arrays up to this count.
        ASSERT_EQ(count, c.vertices) << c.lod;
        for (uint32_t v = 0; v < count; ++v) {
            const float* vertex = SkinVertexAt(lod.VertexBuffer, v);
            // The position array is (-x, -z, y) of the buffer's point: (1, 2, 3) becomes (-1, -3,
            // 2). That is the drawn point (-1, 3, -2) with y and z negated. Negation is exact, so
            // plain equality holds.
            EXPECT_EQ(positions[v * 3], -vertex[0]);
            EXPECT_EQ(positions[v * 3 + 1], -vertex[2]);
            EXPECT_EQ(positions[v * 3 + 2], vertex[1]);
        }
    }
    // Asking about a LOD the model lacks gives 0 rather than reaching for a missing core model.
    EXPECT_FALSE(model->HasLod(2));
    EXPECT_EQ(model->GetBoneCount(2), 0);
    EXPECT_EQ(model->GetAnimationCount(3), 0);
    EXPECT_EQ(log.CountContaining("ERROR"), 0);
    EXPECT_EQ(log.CountContaining("Warning"), 0);
}

TEST_F(SkinFiles, FacesAreStoredWithTheirLastTwoIndicesSwapped)
{
    SkinModelCal* model = LoadWalker();
    // The sample file's faces turn counter-clockwise seen from outside as drawn (drawn = (-x, z, -y)
    // of cal3d's point); cal3d's loader reads each turned around ((0, 1, 2) as (0, 2, 1)), so
    // stored as (i0, i2, i1) each turns counter-clockwise about its outward normal again.
    uint32_t count = 0;
    // Starts as true so that the false expected below shows that the call wrote it.
    bool is32Bit = true;
    const uint16_t* indices = model->GetIndexData(count, is32Bit);
    ASSERT_NE(indices, nullptr);
    EXPECT_FALSE(is32Bit);
    ASSERT_EQ(count, 108u);
    const RenderBuffer* vertices = model->GetLod(0).VertexBuffer;
    // Reads three floats from offset `at` (0 for the position, 3 for the normal) and turns them
    // into the drawn axes. The mapping is a mirror, so the same face turns the other way in
    // cal3d's own axes; winding has to be tested after it.
    auto drawn = [vertices](uint16_t v, int at) {
        const float* p = SkinVertexAt(vertices, v) + at;
        return Vector3{-p[0], p[2], -p[1]};
    };
    for (uint32_t i = 0; i < count; i += 3) {
        const Vector3 a = drawn(indices[i], 0);
        const Vector3 ab = drawn(indices[i + 1], 0) - a;
        const Vector3 ac = drawn(indices[i + 2], 0) - a;
        // The cross product of two edges points to the side from which the face turns
        // counter-clockwise. Its dot product with the normal must be strictly positive, so a face
        // of no area fails as well as one turned around.
        const Vector3 turn{ab.y * ac.z - ab.z * ac.y, ab.z * ac.x - ab.x * ac.z, ab.x * ac.y - ab.y * ac.x};
        const Vector3 normal = drawn(indices[i], 3);
        EXPECT_GT(turn.x * normal.x + turn.y * normal.y + turn.z * normal.z, 0.0f) << "face " << i / 3;
    }
}

TEST_F(SkinFiles, BoxIsTheLastLodsWithYAndZSwapped)
{
    SkinModelCal* model = LoadWalker();
    Vector3 min;
    Vector3 max;
    model->GetBoundingBox(min, max);
    // LOD 1 (body and arm) in cal3d's axes: x = -drawn x, y = -drawn z, z = drawn y.
    EXPECT_NEAR(min.x, -0.45f, 1e-5f);
    EXPECT_NEAR(min.y, 0.0f, 1e-5f);
    EXPECT_NEAR(min.z, -0.15f, 1e-5f);
    // The extents in x differ because the one arm of this LOD sits at drawn x 0.35, which is
    // negative here: -0.45 on its side against the body's 0.25. A wrong sign of x would therefore
    // show. The height of 1.5 appears in y after the swap.
    EXPECT_NEAR(max.x, 0.25f, 1e-5f);
    EXPECT_NEAR(max.y, 1.5f, 1e-5f);
    EXPECT_NEAR(max.z, 0.15f, 1e-5f);
}

TEST_F(SkinFiles, QueriesAnswerByLod)
{
    SkinModelCal* model = LoadWalker();
    struct Case {
        int lod;
        const char* name;
        int32_t id;
    };
    // Ids are 0 to 39, so "anim_39" is the last. An unknown name and a LOD that is absent or
    // negative give the same answer, -1.
    for (const Case& c : {Case{0, "raise", 1}, Case{1, "raise", 1}, Case{0, "anim_39", 39}, Case{0, "nope", -1},
                          Case{2, "raise", -1}, Case{-1, "raise", -1}})
        EXPECT_EQ(model->GetAnimationId(c.lod, c.name), c.id) << c.lod << c.name;
    EXPECT_EQ(model->GetAnimationName(0, 1), "raise");
    EXPECT_EQ(model->GetAnimationName(0, 40), "");
    EXPECT_EQ(model->GetAnimationName(0, -1), "");
    EXPECT_FLOAT_EQ(model->GetAnimationDuration(0, 39), 1.0f);
    EXPECT_EQ(model->GetAnimationDuration(0, 40), 0.0f);
    EXPECT_EQ(model->GetAnimationDuration(0, -1), 0.0f);
    EXPECT_EQ(model->GetBoneId(0, "arm_r"), 3);
    EXPECT_EQ(model->GetBoneId(0, "tail"), -1);
    // The "raise" callback belongs to LOD 0 only.
    const SkinModel::CallbackList* raise = model->GetCallbacks(0, 1);
    ASSERT_NE(raise, nullptr);
    ASSERT_EQ(raise->size(), 1u);
    EXPECT_EQ((*raise)[0].script, "gSkinCallbacks = (gSkinCallbacks or 0) + 1");
    EXPECT_FLOAT_EQ((*raise)[0].time, 0.25f);
    // An animation that exists without callbacks has an empty list, while an id past the last
    // animation has no list at all and gives null. Callers must tell the two apart.
    EXPECT_TRUE(model->GetCallbacks(1, 1)->empty());
    EXPECT_EQ(model->GetCallbacks(0, 40), nullptr);
}

// Loads broken or mismatched descriptions and compares which LODs survive and which errors are
// logged. LOD 0 is required: when it fails, a good LOD 1 is not kept either. A bad animation or
// mesh is dropped alone, and the rest of its LOD still loads.
TEST_F(SkinFiles, FailureTable)
{
    tree.WriteLoose("models/t/noskel.txt", "mesh=../sample/walker_body.cmf\n");
    tree.WriteLoose("models/t/short.txt", "skeleton=../sample/walker.csf\nanimation=../sample/anim_00.caf:a\n");
    tree.WriteLoose("models/t/fourtracks.caf", SkinAnimationBytes({0, 1, 2, 3}));
    // Bone 0 is repeated so that each id is valid for the four-bone walker and the track count of
    // five is the one thing wrong; the next file has one track but names bone 4, past the last id
    // of 3.
    tree.WriteLoose("models/t/fivetracks.caf", SkinAnimationBytes({0, 1, 2, 3, 0}));
    tree.WriteLoose("models/t/pastbone.caf", SkinAnimationBytes({4}));
    tree.WriteLoose("models/t/tracks.txt", "skeleton=../sample/walker.csf\nanimation=fourtracks.caf:four\n"
                                           "animation=fivetracks.caf:five\nanimation=pastbone.caf:past\n");
    std::string cut = ResourceTest::ReadFileAt(tree.Base() + "models/sample/walker_head.cmf");
    // The last five bytes are missing, so the data ends before the counts in the file are met.
    tree.WriteLoose("models/t/cut.cmf", cut.substr(0, cut.size() - 5));
    tree.WriteLoose("models/t/cut.txt", "skeleton=../sample/walker.csf\nmesh=cut.cmf\nmesh=../sample/walker_head.cmf\n");
    std::string unended = ResourceTest::ReadFileAt(tree.Base() + "models/sample/walker.csf");
    // Overwrites the byte after "root", the name's NUL, leaving the file's size and stored lengths
    // as they were.
    unended[unended.find("root") + 4] = 'X';
    tree.WriteLoose("models/t/unended.csf", unended);
    tree.WriteLoose("models/t/unended.txt", "skeleton=unended.csf\nmesh=../sample/walker_head.cmf\n");
    struct Case {
        const char* what;
        const char* file;
        const char* lod1;
        const char* lod2;
        // Which LODs exist afterwards, bit i for LOD i.
        int lods;
        // Parts of the expected error and warning lines, in the order they are logged; one line
        // too many or too few fails the case.
        std::vector<std::string> lines;
        // Work arrays past this many vertices cannot be allocated (0: no limit).
        std::size_t workVertices = 0;
    };
    // The last case's limit is 72 + 3 * 36 = 180: 72 vertices plus three for each of the 108 / 3 =
    // 36 faces.
    const Case cases[] = {
        {"empty File", "", "models/sample/walker_lod1.txt", "", 0, {}},
        {"no skeleton in LOD 0", "models/t/noskel.txt", "models/t/tracks.txt", "", 0, {}},
        {"missing description", "models/t/none.txt", "", "", 0, {}},
        {"LOD 2 has fewer animations", "models/sample/walker.txt", "models/sample/walker_lod1.txt",
         "models/t/short.txt", 0x3,
         {"ERROR: Different animation count Lod0 = 40 <-> Lod2 = 1"}},
        {"tracks against bones", "models/t/tracks.txt", "", "", 0x1,
         {"ERROR: Error loading Cal Animation: models/t/fivetracks.caf (m)",
          "ERROR: Error loading Cal Animation: models/t/pastbone.caf (m)"}},
        {"a cut mesh", "models/t/cut.txt", "", "", 0x1, {"ERROR: Refused cal3d file models/t/cut.cmf: "}},
        {"a bone name without its NUL", "models/t/unended.txt", "", "", 0,
         {"ERROR: Refused cal3d file models/t/unended.csf: bone name not ended by a NUL"}},
        // LOD 0 needs room for 72 vertices and three more a face; LOD 1 is not read after it fails.
        {"work arrays for LOD 0 cannot be allocated", "models/sample/walker.txt", "models/sample/walker_lod1.txt",
         "", 0, {}, 1},
        {"the work arrays just fit", "models/sample/walker.txt", "", "", 0x1, {}, 72 + 3 * 36},
    };
    for (const Case& c : cases) {
        ResourceTest::LogRecorder log;
        SkinModelCal::SetWorkArrayVertexLimit(c.workVertices);
        SkinModelCal* model = Load("m", c.file, c.lod1, c.lod2);
        // The limit is static and would apply to every later load, so it is lifted as soon as this
        // one returns.
        SkinModelCal::SetWorkArrayVertexLimit(0);
        // Loaded means that loading has ended, not that a LOD exists; HasLod tells that.
        EXPECT_EQ(model->GetLoadingState(), LS_LOADED) << c.what;
        int lods = 0;
        for (int lod = 0; lod < 4; ++lod)
            lods |= model->HasLod(lod) ? 1 << lod : 0;
        EXPECT_EQ(lods, c.lods) << c.what;
        std::size_t found = 0;
        for (const std::string& line : log.Lines()) {
            if (line.find("ERROR") == std::string::npos && line.find("Warning") == std::string::npos)
                continue;
            // Must be fatal: the next check indexes the expected lines with `found`.
            ASSERT_LT(found, c.lines.size()) << c.what << ": " << line;
            EXPECT_NE(line.find(c.lines[found]), std::string::npos) << c.what << ": " << line;
            ++found;
        }
        EXPECT_EQ(found, c.lines.size()) << c.what;
        // Compared as std::string because == on two char pointers would compare addresses.
        if (std::string(c.what) == "tracks against bones") {
            EXPECT_EQ(model->GetAnimationCount(0), 1);
        } else if (std::string(c.what) == "a cut mesh") {
            // The count comes from the head mesh, listed after the cut one.
            EXPECT_EQ(model->GetLod(0).VertexBuffer->GetCount(), 24u);
        }
        model->onUnload();
    }
}

TEST_F(SkinFiles, TheBonesPoseAtRestAtTheirDrawnPivots)
{
    // The hero is the walker with a grip at the end of the right arm; the walker has no grip.
    const struct {
        const char* file;
        const char* bone;
        int32_t id;
        int parent;
        Vector3 at;
    } cases[] = {
        {"models/sample/walker.txt", "arm_r", 3, 1, {0.35f, 1.4f, 0.0f}},
        {"models/sample/walker.txt", "grip_r", -1, -1, {}},
        {"models/sample/hero.txt", "arm_r", 3, 1, {0.35f, 1.4f, 0.0f}},
        {"models/sample/hero.txt", "grip_r", 4, 3, {0.35f, 0.4f, 0.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.bone);
        SkinModelCal* model = Load(c.file, c.file);
        ASSERT_TRUE(model->HasLod(0));
        const int32_t id = model->GetBoneId(0, c.bone);
        ASSERT_EQ(id, c.id);
        // The walker has no grip, so there is no bone to pose for id -1.
        if (id < 0)
            continue;
        CalModel raw(model->GetLod(0).CoreModel);
        // Nothing is blended into this fresh model, so each bone takes its core transform; this
        // step chains them from the root down into the absolute values read below.
        raw.getSkeleton()->calculateState();
        CalBone* bone = raw.getSkeleton()->getBone(id);
        EXPECT_EQ(bone->getCoreBone()->getParentId(), c.parent);
        const CalVector& t = bone->getTranslationAbsolute();
        const CalQuaternion& q = bone->getRotationAbsolute();
        Vector3 position;
        Quaternion rotation;
        // Takes the pose from cal3d's axes to the drawn ones: the arm's expected (0.35, 1.4, 0)
        // corresponds to (-0.35, 0, 1.4) in cal3d.
        SkinBonePose({t.x, t.y, t.z}, {q.x, q.y, q.z, q.w}, position, rotation);
        EXPECT_NEAR(position.x, c.at.x, 1e-4f);
        EXPECT_NEAR(position.y, c.at.y, 1e-4f);
        EXPECT_NEAR(position.z, c.at.z, 1e-4f);
    }
}

TEST_F(SkinFiles, ALodOfMoreThan65536VerticesIsRefused)
{
    struct Case {
        int vertices;
        bool loaded;
    };
    // With 65536 vertices the highest index is 65535, the largest a uint16_t holds; one more
    // vertex would need 65536, which wraps to 0.
    for (const Case& c : {Case{65536, true}, Case{65537, false}}) {
        const std::string mesh = "models/t/mesh" + std::to_string(c.vertices) + ".cmf";
        // Paths in a description are relative to its own folder, so substr(9) drops "models/t/"
        // and leaves "mesh65536.cmf".
        tree.WriteLoose("models/t/lod" + std::to_string(c.vertices) + ".txt",
                        "skeleton=../sample/walker.csf\nmesh=" + mesh.substr(9) + "\n");
        ASSERT_TRUE(WriteSkinVertexCountMesh(tree.Base() + mesh, c.vertices));
        ResourceTest::LogRecorder log;
        SkinModelCal* model = Load("m", "models/t/lod" + std::to_string(c.vertices) + ".txt");
        EXPECT_EQ(model->HasLod(0), c.loaded) << c.vertices;
        EXPECT_EQ(log.CountContaining("ERROR: LOD 0 of m has 65537 vertices; 16-bit indices reach at most 65536"),
                  c.loaded ? 0 : 1);
        if (c.loaded) {
            // The buffer keeps just the three vertices the face uses, yet the limit counts all in
            // the file: 65537 is refused although its face uses three as well.
            EXPECT_EQ(model->GetLod(0).VertexBuffer->GetCount(), 3u);
        }
        model->onUnload();
    }
}
