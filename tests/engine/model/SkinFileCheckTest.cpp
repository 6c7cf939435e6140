/*
 * Feeds skeleton, mesh and animation bytes to a checker and compares its verdicts, some of them
 * with what cal3d's own loader makes of the same bytes. The input comes from two sources: sample
 * files generated once and kept in memory, and skeletons assembled byte by byte from a list of
 * parents and children. Tests take a sample, change a copy of it by one field, one character or
 * its length, and expect a given verdict. The shared samples are only read, so the tests can run
 * in any order.
 */
#include "engine/model/SkinFileCheck.h"

#include "ResourceTestSupport.h"
#include "SampleWalker.h"

#include <cal3d/cal3d.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using namespace Tessaly;
using SkinKind = SkinFileCheck::Kind;
using SkinVerdict = SkinFileCheck::Verdict;

namespace {

// The sample walker's files, written once for the whole program.
class SampleWalkerFiles {
public:
    static const SampleWalkerFiles& Get()
    {
        // Built on the first call, so a failed expectation in the constructor is reported by
        // whichever test asks first.
        static SampleWalkerFiles files;
        return files;
    }
    std::string skeleton, body, head, animation;

private:
    SampleWalkerFiles()
    {
        // The folder is local to this constructor; the files are read into strings so that later
        // tests need nothing on disk.
        ResourceTest::TempTree tree;
        std::string folder = tree.Root() + "walker";
        std::filesystem::create_directories(folder);
        // EXPECT rather than ASSERT, because GoogleTest's fatal assertions return from the
        // function and cannot be used in a constructor.
        EXPECT_TRUE(SkinTool::WriteSampleWalker(folder));
        skeleton = ResourceTest::ReadFileAt(folder + "/walker.csf");
        body = ResourceTest::ReadFileAt(folder + "/walker_body.cmf");
        head = ResourceTest::ReadFileAt(folder + "/walker_head.cmf");
        animation = ResourceTest::ReadFileAt(folder + "/anim_01.caf");
    }
};

// `bones` is the bone count of the skeleton that a mesh or animation is meant for. With the
// default -1 that count is unknown, and a bone index too high for the real skeleton passes.
SkinVerdict CheckSkinBytes(SkinKind kind, const std::string& bytes, int32_t bones = -1)
{
    return SkinFileCheck::Check(kind, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), bones).verdict;
}

std::string WithSkinInt(std::string bytes, std::size_t offset, int32_t value)
{
    // Goes through memcpy because offsets such as 77 and 85 are not aligned for an int32_t.
    // `bytes` was taken by value, so the caller's file stays as it was.
    std::memcpy(&bytes[offset], &value, 4);
    return bytes;
}

// Offsets in the sample files (see the tool's layout): skeleton bone count 8, first bone's parent
// 77, first child id 85; head mesh's vertex count 16, its first vertex's influence bone 80 (a
// vertex is 52 bytes from 36), its first face's first vertex 1284; animation duration 8, first track's bone 16 and
// keyframe count 20.
struct SkinFileMutation {
    const char* what;
    SkinKind kind;
    std::size_t offset;
    // Stored as four raw bytes in the machine's order, so 0 also serves as a floating-point 0.0.
    int32_t value;
    int32_t bones;
    SkinVerdict expected;
};

// One bone of a skeleton written by SkeletonBytes.
struct SkeletonBone {
    // -1 marks a root; other values index the bone list.
    int32_t parent;
    std::vector<int32_t> children;
};

// A skeleton file of the given bones ("b0", "b1", ...), each at the origin.
std::string SkeletonBytes(const std::vector<SkeletonBone>& bones)
{
    // The explicit length keeps the NUL as the fourth magic byte; built from the literal alone,
    // the string would end after three.
    std::string bytes("CSF\0", 4);
    auto put = [&bytes](int32_t value) { bytes.append(reinterpret_cast<const char*>(&value), 4); };
    put(SkinFileCheck::kNewestVersion);
    put(int32_t(bones.size()));
    for (std::size_t i = 0; i < bones.size(); ++i) {
        const std::string name = "b" + std::to_string(i);
        // The stored length counts the terminating NUL: "b0" is written as 3, followed by three
        // bytes.
        put(int32_t(name.size() + 1));
        bytes.append(name.c_str(), name.size() + 1);
        // Two groups of seven floats, each a translation and a quaternion; the 1s at indices 6 and
        // 13 are the w parts, making both rotations the identity.
        const float transform[14] = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
        bytes.append(reinterpret_cast<const char*>(transform), sizeof(transform));
        put(bones[i].parent);
        put(int32_t(bones[i].children.size()));
        for (int32_t child : bones[i].children)
            put(child);
    }
    return bytes;
}

} // namespace

TEST(SkinFileCheck, SampleFilesPassAndLoadInCal3d)
{
    const SampleWalkerFiles& files = SampleWalkerFiles::Get();
    EXPECT_EQ(CheckSkinBytes(SkinKind::Skeleton, files.skeleton), SkinVerdict::Ok);
    EXPECT_EQ(CheckSkinBytes(SkinKind::Mesh, files.body, 4), SkinVerdict::Ok);
    EXPECT_EQ(CheckSkinBytes(SkinKind::Mesh, files.head, 4), SkinVerdict::Ok);
    EXPECT_EQ(CheckSkinBytes(SkinKind::Animation, files.animation, 4), SkinVerdict::Ok);
    std::istringstream skeleton(files.skeleton);
    CalCoreSkeletonPtr loaded = CalLoader::loadCoreSkeleton(skeleton);
    ASSERT_TRUE(loaded);
    // Confirms the bone count of 4 passed for the meshes and the animation above.
    EXPECT_EQ(loaded->getVectorCoreBone().size(), 4u);
}

TEST(SkinFileCheck, MutatedFieldsAreRefused)
{
    const SampleWalkerFiles& files = SampleWalkerFiles::Get();
    // Rows come in pairs around a limit where possible. Version 699 passes and 698 does not. The
    // head has 24 vertices, since (1284 - 36) / 52 = 24, so a face may name vertex 23 but not 24.
    // Bone 4 is out of range for a skeleton of 4 bones, whereas a negative bone is malformed in
    // itself.
    const SkinFileMutation cases[] = {
        {"bad magic", SkinKind::Skeleton, 0, 0x00465343 + 1, -1, SkinVerdict::Malformed},
        {"version too new", SkinKind::Skeleton, 4, 1101, -1, SkinVerdict::Malformed},
        {"version oldest", SkinKind::Skeleton, 4, 699, -1, SkinVerdict::Ok},
        {"version too old", SkinKind::Skeleton, 4, 698, -1, SkinVerdict::Malformed},
        {"bone count huge", SkinKind::Skeleton, 8, 0x7FFFFFF0, -1, SkinVerdict::Malformed},
        {"bone count 0", SkinKind::Skeleton, 8, 0, -1, SkinVerdict::Malformed},
        {"bone count 5", SkinKind::Skeleton, 8, 5, -1, SkinVerdict::Malformed},
        {"name length huge", SkinKind::Skeleton, 12, 0x7FFFFFF0, -1, SkinVerdict::Malformed},
        // A root given a parent leaves the skeleton without a root (see SkeletonLinksMustFormATree).
        {"root parent 3", SkinKind::Skeleton, 77, 3, -1, SkinVerdict::Malformed},
        {"root parent 4", SkinKind::Skeleton, 77, 4, -1, SkinVerdict::Malformed},
        {"root parent -2", SkinKind::Skeleton, 77, -2, -1, SkinVerdict::Malformed},
        {"root child 4", SkinKind::Skeleton, 85, 4, -1, SkinVerdict::Malformed},
        {"vertex count huge", SkinKind::Mesh, 16, 0x7FFFFFF0, 4, SkinVerdict::Malformed},
        {"vertex count negative", SkinKind::Mesh, 16, -1, 4, SkinVerdict::Malformed},
        {"influence bone 3", SkinKind::Mesh, 80, 3, 4, SkinVerdict::Ok},
        {"influence bone 4", SkinKind::Mesh, 80, 4, 4, SkinVerdict::BoneOutOfRange},
        {"influence bone 4 unknown skeleton", SkinKind::Mesh, 80, 4, -1, SkinVerdict::Ok},
        {"influence bone negative", SkinKind::Mesh, 80, -1, 4, SkinVerdict::Malformed},
        {"face vertex 23", SkinKind::Mesh, 1284, 23, 4, SkinVerdict::Ok},
        {"face vertex 24", SkinKind::Mesh, 1284, 24, 4, SkinVerdict::Malformed},
        {"duration 0", SkinKind::Animation, 8, 0, 4, SkinVerdict::Malformed},
        {"track bone 3 of 3", SkinKind::Animation, 16, 3, 3, SkinVerdict::BoneOutOfRange},
        {"track bone 2 of 3", SkinKind::Animation, 16, 2, 3, SkinVerdict::Ok},
        {"keyframes 4", SkinKind::Animation, 20, 4, 4, SkinVerdict::Malformed},
        {"keyframes huge", SkinKind::Animation, 20, 0x7FFFFFF0, 4, SkinVerdict::Malformed},
    };
    for (const SkinFileMutation& c : cases) {
        // Mesh rows change the head, not the body, because the offsets in the table were measured
        // on the head.
        const std::string& source = c.kind == SkinKind::Skeleton ? files.skeleton
                                    : c.kind == SkinKind::Mesh   ? files.head
                                                             : files.animation;
        EXPECT_EQ(CheckSkinBytes(c.kind, WithSkinInt(source, c.offset, c.value), c.bones), c.expected) << c.what;
    }
}

TEST(SkinFileCheck, ABoneNameMustEndInItsNul)
{
    const std::string& skeleton = SampleWalkerFiles::Get().skeleton;
    const std::size_t root = skeleton.find("root");
    const std::size_t arm = skeleton.find("arm_r");
    // Without this stop a missing name would give npos, and npos + 5 wraps round to offset 4,
    // changing the version instead of a name.
    ASSERT_NE(arm, std::string::npos);
    struct Case {
        const char* what;
        std::size_t offset;
        char value;
        SkinVerdict expected;
    } cases[] = {
        {"root's NUL made 'X'", root + 4, 'X', SkinVerdict::Malformed},
        {"root's last letter made NUL", root + 3, '\0', SkinVerdict::Ok},
        {"arm_r's NUL made 'X'", arm + 5, 'X', SkinVerdict::Malformed},
    };
    // Only the last byte of the stored length has to be NUL: "root" cut to "roo" followed by two
    // NULs still passes, while an 'X' in place of the final NUL does not.
    for (const Case& c : cases) {
        std::string bytes = skeleton;
        bytes[c.offset] = c.value;
        EXPECT_EQ(CheckSkinBytes(SkinKind::Skeleton, bytes), c.expected) << c.what;
    }
}

TEST(SkinFileCheck, EveryShortenedFileIsRefused)
{
    const SampleWalkerFiles& files = SampleWalkerFiles::Get();
    const std::pair<SkinKind, const std::string*> cases[] = {
        {SkinKind::Skeleton, &files.skeleton}, {SkinKind::Mesh, &files.body}, {SkinKind::Animation, &files.animation}};
    for (const auto& [kind, bytes] : cases) {
        // The last cut equals the file's size, so empty input is covered too. ASSERT ends the test
        // at the first wrong verdict instead of reporting one for every remaining length.
        for (std::size_t cut = 1; cut <= bytes->size(); ++cut)
            ASSERT_EQ(CheckSkinBytes(kind, bytes->substr(0, bytes->size() - cut), 4), SkinVerdict::Malformed)
                << int(kind) << " cut " << cut;
        // Bytes after the last expected field are tolerated.
        EXPECT_EQ(CheckSkinBytes(kind, *bytes + "extra", 4), SkinVerdict::Ok) << int(kind);
    }
    // Calls the checker directly because a std::string cannot supply a null pointer; the claimed
    // size of 100 must not lead to a read.
    EXPECT_EQ(SkinFileCheck::Check(SkinKind::Mesh, nullptr, 100, 4).verdict, SkinVerdict::Malformed);
}

// cal3d recurses from the roots down the child lists: they must agree with the parents and reach
// every bone exactly once.
TEST(SkinFileCheck, SkeletonLinksMustFormATree)
{
    // Agreement between links is not enough. In the cycle below a root, bones 1 and 2 name each
    // other as both parent and child, so each link matches, yet the walk from root 0 never reaches
    // them. In the case before it, the same pair stands alone and there is no root to start from.
    const struct {
        const char* what;
        std::vector<SkeletonBone> bones;
        SkinVerdict expected;
    } cases[] = {
        {"a chain", {{-1, {1}}, {0, {2}}, {1, {}}}, SkinVerdict::Ok},
        {"two roots", {{-1, {}}, {-1, {2}}, {1, {}}}, SkinVerdict::Ok},
        {"a root and a bone naming each other as child", {{-1, {1}}, {0, {0}}}, SkinVerdict::Malformed},
        {"two bones each the other's parent and child", {{1, {1}}, {0, {0}}}, SkinVerdict::Malformed},
        {"a cycle below a root", {{-1, {}}, {2, {2}}, {1, {1}}}, SkinVerdict::Malformed},
        {"a child the parent does not list", {{-1, {}}, {0, {}}}, SkinVerdict::Malformed},
        {"a child listed twice", {{-1, {1, 1}}, {0, {}}}, SkinVerdict::Malformed},
        {"a child listed by a bone not its parent", {{-1, {1, 2}}, {0, {2}}, {1, {}}}, SkinVerdict::Malformed},
    };
    for (const auto& c : cases) {
        const std::string bytes = SkeletonBytes(c.bones);
        EXPECT_EQ(CheckSkinBytes(SkinKind::Skeleton, bytes), c.expected) << c.what;
        // Only accepted skeletons go on to cal3d, which shows that an Ok verdict, as for two
        // roots, means the bytes really load.
        if (c.expected == SkinVerdict::Ok) {
            std::istringstream in(bytes);
            EXPECT_TRUE(CalLoader::loadCoreSkeleton(in)) << c.what;
        }
    }
}
