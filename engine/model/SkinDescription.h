// The reader of skinned-model description files: one small text file per level of detail naming the
// cal3d skeleton, meshes and animations, the scale, included descriptions and script callbacks.
// Lines are split at '\n' only (a '\r' stays in the value), matched case-sensitively at their start
// against "include=", "scale=", "mesh=", "animation=", "animation_ret=", "skeleton=",
// "anim_skeleton=", "onFrame=", "onTime=", "onEnd=" and "onLoop=" (in that order); '#' starts a
// comment and anything else is ignored. Paths are prefixed with the description's own folder.
// The reader hands each value to its target (the skinned model); it keeps no state of its own.
#pragma once

#include <string>

namespace Tessaly {

// A script run at an animation event of one animation.
struct AnimationCallback {
    enum Kind { Time = 1, End = 2, Loop = 3 };
    std::string script;
    int kind = Time;
    // Play time in seconds (time callbacks only).
    float time = 0.0f;
};

// What a description's lines load into; the skinned model implements it.
class SkinDescriptionTarget {
public:
    virtual ~SkinDescriptionTarget() = default;
    // The whole text of a description or include file; empty when it is missing.
    virtual std::string ReadDescription(const std::string& path) = 0;
    virtual void SetScale(float scale) = 0;
    virtual void LoadSkeleton(const std::string& path, int lod) = 0;
    virtual void LoadAnimSkeleton(const std::string& path, int lod) = 0;
    virtual void LoadMesh(const std::string& path, const std::string& name, int lod) = 0;
    // `retarget`: the line was "animation_ret=" (made for the LOD's animation skeleton).
    virtual void LoadAnimation(const std::string& path, const std::string& name, bool retarget, int lod) = 0;
    // Attaches a copy of the callback to every animation of the LOD named `name`.
    virtual void AddCallback(const std::string& name, const AnimationCallback& callback, int lod) = 0;
};

class SkinDescription {
public:
    // The longest "mesh=", "animation=" or "animation_ret=" value, folder prefix included.
    static constexpr std::size_t kMaxPathValue = 255;
    // The callback value kinds as the lines give them.
    enum CallbackKey { OnFrame = 0, OnTime = 1, OnEnd = 2, OnLoop = 3 };

    // Reads the description at `path` for LOD `lod` into `target`, line by line. A missing or empty
    // file describes nothing; an include of a file already being read is not followed (logged).
    static void Parse(SkinDescriptionTarget& target, const std::string& path, int lod);
    // Parses one callback value of the given key and hands it to the target; a value without a
    // name, a time (frame and time keys) or a script logs "Callback parser error: %s" and adds
    // nothing. Answers whether a callback was handed on.
    static bool AddCallback(SkinDescriptionTarget& target, const std::string& value, int key, int lod);
    // The path up to and including its last '/' or '\'; empty when it has neither.
    static std::string FolderOf(const std::string& path);
};

} // namespace Tessaly
