#include "engine/model/SkinFileCheck.h"

#include <cstring>
#include <vector>

namespace Tessaly {

namespace {

// Little-endian reads that never pass the end; a read past it marks the walk failed.
class SkinFileWalk {
public:
    SkinFileWalk(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::size_t Left() const { return size_ - position_; }
    bool Failed() const { return failed_; }

    int32_t Int()
    {
        uint32_t value = 0;
        if (!Take(4))
            return 0;
        std::memcpy(&value, data_ + position_ - 4, 4);
        return int32_t(value);
    }
    float Float()
    {
        int32_t bits = Int();
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    }
    bool Skip(std::size_t bytes) { return Take(bytes); }
    // A string of `length` bytes whose last byte is its terminating NUL: cal3d's reader copies a
    // string up to its first NUL, so one without a NUL at its end would be read past.
    bool String(std::size_t length)
    {
        return length > 0 && Take(length) && data_[position_ - 1] == 0;
    }
    bool Magic(const char* magic)
    {
        if (!Take(4))
            return false;
        return std::memcmp(data_ + position_ - 4, magic, 4) == 0;
    }
    // A count that is not negative and whose items of at least `itemBytes` each fit what is left.
    bool Count(int32_t count, std::size_t itemBytes) const
    {
        return !failed_ && count >= 0 && uint64_t(count) * itemBytes <= Left();
    }

private:
    bool Take(std::size_t bytes)
    {
        if (failed_ || bytes > Left()) {
            failed_ = true;
            return false;
        }
        position_ += bytes;
        return true;
    }

    const uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
    bool failed_ = false;
};


SkinFileCheck::Result RefuseSkinFile(const char* reason)
{
    return {SkinFileCheck::Verdict::Malformed, reason};
}

bool SkinFileHeader(SkinFileWalk& walk, const char* magic, SkinFileCheck::Result& refused)
{
    if (!walk.Magic(magic)) {
        refused = RefuseSkinFile("bad magic");
        return false;
    }
    int32_t version = walk.Int();
    if (walk.Failed() || version < SkinFileCheck::kOldestVersion || version > SkinFileCheck::kNewestVersion) {
        refused = RefuseSkinFile("unknown version");
        return false;
    }
    return true;
}

// The bones' parents and child lists as the file gives them.
struct SkeletonLinks {
    std::vector<int32_t> parents;
    // Bone b's children are children[firstChild[b] .. firstChild[b + 1]).
    std::vector<std::size_t> firstChild;
    std::vector<int32_t> children;
};

// cal3d walks a skeleton from its roots down the child lists, recursively: each child list must
// name exactly the bones whose parent is that bone, and the walk from the roots must reach every
// bone once (no cycle, no bone cut off from a root).
bool FormsATree(const SkeletonLinks& links)
{
    const std::size_t bones = links.parents.size();
    for (std::size_t bone = 0; bone < bones; ++bone)
        for (std::size_t at = links.firstChild[bone]; at < links.firstChild[bone + 1]; ++at)
            if (links.parents[std::size_t(links.children[at])] != int32_t(bone))
                return false;
    // Every child names its parent, so a bone listed twice or by two parents is reached twice.
    std::vector<bool> reached(bones, false);
    std::vector<int32_t> toVisit;
    for (std::size_t bone = 0; bone < bones; ++bone)
        if (links.parents[bone] == -1)
            toVisit.push_back(int32_t(bone));
    std::size_t reachedCount = 0;
    while (!toVisit.empty()) {
        const auto bone = std::size_t(toVisit.back());
        toVisit.pop_back();
        if (reached[bone])
            return false;
        reached[bone] = true;
        ++reachedCount;
        for (std::size_t at = links.firstChild[bone]; at < links.firstChild[bone + 1]; ++at)
            toVisit.push_back(links.children[at]);
    }
    return reachedCount == bones;
}

SkinFileCheck::Result CheckSkinSkeleton(SkinFileWalk& walk)
{
    SkinFileCheck::Result refused;
    if (!SkinFileHeader(walk, "CSF\0", refused))
        return refused;
    int32_t bones = walk.Int();
    // Smallest bone: name length, one name byte, 14 floats, parent, child count.
    if (bones <= 0 || !walk.Count(bones, 4 + 1 + 56 + 8))
        return RefuseSkinFile("bad bone count");
    SkeletonLinks links;
    links.parents.reserve(std::size_t(bones));
    links.firstChild.reserve(std::size_t(bones) + 1);
    for (int32_t bone = 0; bone < bones; ++bone) {
        int32_t nameLength = walk.Int();
        if (nameLength <= 0 || !walk.Count(nameLength, 1))
            return RefuseSkinFile("bone cut short");
        if (!walk.String(std::size_t(nameLength)))
            return RefuseSkinFile("bone name not ended by a NUL");
        if (!walk.Skip(56))
            return RefuseSkinFile("bone cut short");
        int32_t parent = walk.Int();
        if (parent < -1 || parent >= bones || parent == bone)
            return RefuseSkinFile("bad parent id");
        int32_t children = walk.Int();
        if (!walk.Count(children, 4))
            return RefuseSkinFile("bad child count");
        links.parents.push_back(parent);
        links.firstChild.push_back(links.children.size());
        for (int32_t child = 0; child < children; ++child) {
            int32_t id = walk.Int();
            if (id < 0 || id >= bones || id == bone)
                return RefuseSkinFile("bad child id");
            links.children.push_back(id);
        }
    }
    if (walk.Failed())
        return RefuseSkinFile("cut short");
    links.firstChild.push_back(links.children.size());
    if (!FormsATree(links))
        return RefuseSkinFile("the child lists do not form a tree under the parents");
    return SkinFileCheck::Result{};
}

SkinFileCheck::Result CheckSkinSubmesh(SkinFileWalk& walk, int32_t boneCount, bool& boneOutOfRange)
{
    walk.Int(); // material thread
    int32_t vertices = walk.Int();
    int32_t faces = walk.Int();
    walk.Int(); // level-of-detail steps
    int32_t springs = walk.Int();
    int32_t maps = walk.Int();
    // Smallest vertex: position, normal, collapse id and count, its maps, influence count.
    if (!walk.Count(maps, 8) || maps > 64)
        return RefuseSkinFile("bad texture map count");
    std::size_t vertexBytes = 24 + 8 + 8 * std::size_t(maps) + 4;
    if (!walk.Count(vertices, vertexBytes) || !walk.Count(faces, 12) || !walk.Count(springs, 16))
        return RefuseSkinFile("bad submesh counts");
    for (int32_t vertex = 0; vertex < vertices; ++vertex) {
        walk.Skip(24);
        int32_t collapse = walk.Int();
        walk.Int();
        if (collapse < -1 || collapse >= vertices)
            return RefuseSkinFile("bad collapse id");
        walk.Skip(8 * std::size_t(maps));
        int32_t influences = walk.Int();
        if (!walk.Count(influences, 8))
            return RefuseSkinFile("bad influence count");
        for (int32_t influence = 0; influence < influences; ++influence) {
            int32_t bone = walk.Int();
            walk.Float();
            if (bone < 0)
                return RefuseSkinFile("bad influence bone id");
            if (boneCount >= 0 && bone >= boneCount)
                boneOutOfRange = true;
        }
        if (springs > 0)
            walk.Float();
    }
    for (int32_t spring = 0; spring < springs; ++spring) {
        int32_t first = walk.Int();
        int32_t second = walk.Int();
        walk.Skip(8);
        if (first < 0 || first >= vertices || second < 0 || second >= vertices)
            return RefuseSkinFile("bad spring vertex id");
    }
    for (int32_t face = 0; face < faces * 3; ++face) {
        int32_t id = walk.Int();
        if (id < 0 || id >= vertices)
            return RefuseSkinFile("bad face vertex id");
    }
    return walk.Failed() ? RefuseSkinFile("cut short") : SkinFileCheck::Result{};
}

SkinFileCheck::Result CheckSkinMesh(SkinFileWalk& walk, int32_t boneCount)
{
    SkinFileCheck::Result refused;
    if (!SkinFileHeader(walk, "CMF\0", refused))
        return refused;
    int32_t submeshes = walk.Int();
    if (submeshes <= 0 || !walk.Count(submeshes, 24))
        return RefuseSkinFile("bad submesh count");
    bool boneOutOfRange = false;
    for (int32_t submesh = 0; submesh < submeshes; ++submesh) {
        SkinFileCheck::Result result = CheckSkinSubmesh(walk, boneCount, boneOutOfRange);
        if (result.verdict != SkinFileCheck::Verdict::Ok)
            return result;
    }
    if (boneOutOfRange)
        return {SkinFileCheck::Verdict::BoneOutOfRange, "influence bone id past the skeleton"};
    return SkinFileCheck::Result{};
}

SkinFileCheck::Result CheckSkinAnimation(SkinFileWalk& walk, int32_t boneCount)
{
    SkinFileCheck::Result refused;
    if (!SkinFileHeader(walk, "CAF\0", refused))
        return refused;
    float duration = walk.Float();
    if (!(duration > 0.0f) || duration > 1.0e6f)
        return RefuseSkinFile("bad duration");
    int32_t tracks = walk.Int();
    // Smallest track: bone id, keyframe count, one keyframe of 8 floats.
    if (tracks <= 0 || !walk.Count(tracks, 8 + 32))
        return RefuseSkinFile("bad track count");
    bool boneOutOfRange = false;
    for (int32_t track = 0; track < tracks; ++track) {
        int32_t bone = walk.Int();
        int32_t keyframes = walk.Int();
        if (bone < 0)
            return RefuseSkinFile("bad track bone id");
        if (boneCount >= 0 && bone >= boneCount)
            boneOutOfRange = true;
        if (keyframes <= 0 || !walk.Count(keyframes, 32))
            return RefuseSkinFile("bad keyframe count");
        walk.Skip(32 * std::size_t(keyframes));
    }
    if (walk.Failed())
        return RefuseSkinFile("cut short");
    if (boneOutOfRange)
        return {SkinFileCheck::Verdict::BoneOutOfRange, "track bone id past the skeleton"};
    return SkinFileCheck::Result{};
}

} // namespace

SkinFileCheck::Result SkinFileCheck::Check(Kind kind, const uint8_t* data, std::size_t size, int32_t boneCount)
{
    if (!data)
        size = 0;
    SkinFileWalk walk(data, size);
    switch (kind) {
    case Kind::Skeleton:
        return CheckSkinSkeleton(walk);
    case Kind::Mesh:
        return CheckSkinMesh(walk, boneCount);
    case Kind::Animation:
        return CheckSkinAnimation(walk, boneCount);
    }
    return RefuseSkinFile("unknown kind");
}

} // namespace Tessaly
