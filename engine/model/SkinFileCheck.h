// A bounded walk over a cal3d binary skeleton (".csf"), mesh (".cmf") or animation (".caf") before
// cal3d's loader sees it: cal3d trusts its files, so this checks the magic, the version, every count
// against the bytes left, every bone, parent, child, vertex and track id against what the file (or
// the given skeleton) holds, that a skeleton's child lists agree with its parents and form a tree
// (cal3d recurses down them from the roots), and that every string ends in its NUL (of the versions
// read, only a skeleton's bone names are strings). Any thread; keeps no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Tessaly {

class SkinFileCheck {
public:
    enum class Kind { Skeleton, Mesh, Animation };
    enum class Verdict {
        Ok,
        // The bytes are not a file of that kind cal3d can read safely.
        Malformed,
        // Well formed, but a bone id is not below the skeleton's bone count.
        BoneOutOfRange,
    };
    struct Result {
        Verdict verdict = Verdict::Ok;
        // What was wrong, for the log; empty when Ok.
        std::string reason;
    };

    // The oldest and newest file versions this walk knows (cal3d 0.11 writes 1100).
    static constexpr int32_t kOldestVersion = 699;
    static constexpr int32_t kNewestVersion = 1100;

    // Walks `size` bytes of `data` as a file of `kind`. `boneCount` is the skeleton's bone count
    // that mesh influences and animation tracks must stay below; negative when not known yet.
    static Result Check(Kind kind, const uint8_t* data, std::size_t size, int32_t boneCount);
};

} // namespace Tessaly
