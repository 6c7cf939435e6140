// A path placed in a level: a polyline of world points and a smooth curve through them
// parameterised by normalised arc length. The points come from the object's "UserXML" element in
// the scene file and then from "scenes/<scene>/<name>.path" (or "<scene>/<name>.path") when the
// scene takes the object in. Roads are paths. Main thread only.
//
// Path file, little-endian: version (u32, only 1 is read), count (u32), count points of three
// 32-bit floats. A zero-byte file empties the list; a count larger than the file holds reads only
// the points present, with a warning; another version keeps the points the XML gave.
#pragma once
#include "engine/resource/Curve.h"
#include "engine/resource/Entity.h"

#include <vector>

class MapPath : public Tessaly::Entity {
    TESSALY_CLASS(MapPath)

public:
    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "MapPath"; }

    // The scene's file hook, run before OnAddToScene: reads the path file over the XML points.
    void onCreated() override;
    // Reads the points of the "Curve" child's "Data"; an element without one empties the path.
    void LoadUserXML(void* element) override;
    // The entity's, then the identity transform: the points are world coordinates.
    void OnAddToScene() override;

    // Reads the path file (see above) and rebuilds the length and the curve.
    void LoadFile();
    // Replaces the points and rebuilds the length and the curve.
    void SetPoints(const std::vector<Tessaly::Vector3>& points);

    // At t, the normalised arc length: (0,0,0) without points, the only point of a one-point path,
    // else the curve's point, or its derivative (not normalised).
    Tessaly::Vector3 GetPointAt(float t);
    Tessaly::Vector3 GetDirectionAt(float t);

    const std::vector<Tessaly::Vector3>& GetPoints() const { return points_; }
    Tessaly::Curve& GetCurve() { return curve_; }
    float GetLength() const { return length_; }

    // Roads read it to choose between rebuilding each frame and building once; scene files and
    // scripts write it.
    bool Edit = false;

private:
    // Reads the points of an open path file over the list; false when the file holds another version.
    bool ReadPoints(const uint8_t* data, uint32_t size, const char* name);
    void Rebuild();
    // The point or the derivative at t, with the answers of a path of no or one point.
    Tessaly::Vector3 AlongCurve(float t, bool derivative);

    std::vector<Tessaly::Vector3> points_;
    Tessaly::Curve curve_;
    float length_ = 0.0f;
};
