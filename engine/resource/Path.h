// Paths: named point lists read from "resources/paths/<name>.path" (a loose file under the base
// folder, never from a pack), with a smooth curve laid through the points; scripts ask for the
// point at a fraction of the path's length. The path manager owns them (resource type "Path").
//
// File layout, little-endian: version (uint32, only 1 is read), count (int32), then count points
// of three 32-bit floats. A missing file or one of another version gives one point (0,0,0) and
// length 0; a file with a negative count, or shorter than its count says, is refused with one
// warning and reads the same way.
#pragma once
#include "engine/resource/Curve.h"
#include "engine/resource/Resource.h"
#include "engine/resource/ResourceInstance.h"
#include "engine/resource/ResourceManager.h"

#include <vector>

namespace Tessaly {

class PathManager : public ResourceManager {
    TESSALY_CLASS(PathManager)

public:
    // Becomes the process's path manager.
    PathManager();
    ~PathManager() override;
    // The running path manager; null when there is none.
    static PathManager* Instance();

    int GetNodeKind() const override { return KIND_PLUGIN; }
    const char* GetTypeName() const override { return "PathManagerBase"; }
    const char* GetResourceType() const override { return "Path"; }
    bool HasResourceFile() const override { return true; }
    // Registers Path and PathInstance below the manager.
    void RegisterPlugins() override;
};

class Path : public Resource {
    TESSALY_CLASS(Path)

public:
    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "Path"; }
    const char* GetInstanceTypeKey() const override { return "PathInstance"; }
    // Reads the path file (LoadFile) the first time it is called: the manager calls it when it
    // names the path and again after the resource file's attributes were read, which change
    // nothing the file depends on.
    void onCreated() override;
    // Resets Edit.
    void Start() override;
    // A path never takes part in the per-frame resource step.
    void Update() override {}

    // Reads the path file and builds the curve; always leaves the path ready.
    void LoadFile();
    // The point at fraction x of the length: (0,0,0) without points, the only point of a
    // one-point path, else the curve's point.
    Vector3 GetPointAt(float x);

    bool IsReady() const { return ready_; }
    const std::vector<Vector3>& GetPoints() const { return points_; }
    Curve& GetCurve() { return curve_; }
    float GetLength() const { return length_; }

    // The script method: the point at its first argument as a vector3 value; no argument gives
    // the float value 0.
    SValue GetPointAt_f(int argc, SValue* argv);
    // Scripts and files never change NumPoints or Edit.
    void IgnoreCB(const SValue&, int) {}

    int32_t NumPoints = 1;
    bool Edit = false;
    EngineString PathEntity = "PathEntity";

private:
    // Reads the points of the file into points_; false when the file is missing or refused.
    bool ReadPoints();

    bool ready_ = false;
    bool created_ = false;
    std::vector<Vector3> points_;
    Curve curve_;
    float length_ = 0.0f;
};

class PathInstance : public ResourceInstance {
    TESSALY_CLASS(PathInstance)

public:
    const char* GetTypeName() const override { return "PathInstance"; }
};

} // namespace Tessaly
