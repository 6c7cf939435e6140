/*
 * Loads a path's points and keeps a curve and its length in step with them. Points parsed from the
 * scene's XML come first; the object's creation then reads the path file, whose points replace
 * them when its version fits. LoadUserXML, LoadFile and SetPoints each end in Rebuild, and a new
 * way of changing the points must do the same, or the curve and the length describe the old ones.
 * Look-ups go through AlongCurve, which answers for paths too short for a curve.
 */
#include "game/world/MapPath.h"

#include "engine/resource/File.h"
#include "engine/resource/FileSystem.h"
#include "engine/resource/IXMLElement.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/math/Quaternion.h"
#include "engine/runtime/text/Format.h"
#include "game/world/MapGameLink.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace Tessaly;

namespace {

constexpr uint32_t kPathVersion = 1;
constexpr uint32_t kHeaderSize = 8;
constexpr uint32_t kPointSize = 12;

// Assembled byte by byte, so neither the host's byte order nor the alignment of `bytes` matters:
// 01 00 00 00 reads as 1.
uint32_t ReadU32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

float ReadF32(const uint8_t* bytes)
{
    const uint32_t bits = ReadU32(bytes);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// The path file's contents, or nothing (found false) when neither name opens. A zero-byte loose
// file is found with no contents: the file system itself counts empty files as missing.
struct PathFile {
    bool found = false;
    std::string name;
    std::vector<uint8_t> bytes;
};

// The first pattern that yields a file wins. The contents are copied out because the File is
// deleted before the return.
PathFile OpenPathFile(const char* scene, const char* object)
{
    PathFile result;
    FileSystem* files = FileSystem::Instance();
    if (!files)
        return result;
    for (const char* pattern : {"scenes/%s/%s.path", "%s/%s.path"}) {
        result.name = Format(pattern, scene, object);
        if (File* file = files->OpenFile(result.name.c_str(), 0)) {
            if (file->GetData())
                result.bytes.assign(file->GetData(), file->GetData() + file->GetLength());
            file->Delete();
            result.found = true;
            return result;
        }
        // Reached when the open failed: a file that exists all the same counts as found with no
        // bytes, which empties the path instead of leaving the XML points.
        if (files->FileExists(result.name.c_str())) {
            result.found = true;
            return result;
        }
    }
    return result;
}

} // namespace

void MapPath::RegisterMembers(const char* key)
{
    Entity::RegisterMembers(key);
    Declare(key, "Edit", Edit);
}

void MapPath::onCreated()
{
    Entity::onCreated();
    LoadFile();
}

void MapPath::LoadUserXML(void* element)
{
    points_.clear();
    auto* user = static_cast<IXMLElement*>(element);
    IXMLElement* curve = user ? user->FirstChildElement("Curve") : nullptr;
    const char* data = curve ? curve->GetAttribute("Data", "") : "";
    const char* at = data ? std::strchr(data, ',') : nullptr;
    // Each round starts at a comma and reads the triple after it, then goes on from the comma
    // behind the closing bracket. "2,(1,0,0),(4,0,0)" gives two points; the text before the first
    // comma is skipped. A triple that does not parse is dropped and the scan goes on.
    while (at) {
        Vector3 point{0.0f, 0.0f, 0.0f};
        if (std::sscanf(at + 1, " (%g, %g, %g)", &point.x, &point.y, &point.z) == 3)
            points_.push_back(point);
        const char* close = std::strchr(at + 1, ')');
        at = close ? std::strchr(close, ',') : nullptr;
    }
    Rebuild();
}

void MapPath::OnAddToScene()
{
    Entity::OnAddToScene();
    SetPosition({0.0f, 0.0f, 0.0f});
    SetRotation(Quaternion::Identity);
    SetScale({1.0f, 1.0f, 1.0f});
}

void MapPath::LoadFile()
{
    // The origin stands in before the file is read, so a path with neither XML points nor a file
    // has one point, while an empty file still leaves none.
    if (points_.empty())
        points_.push_back({0.0f, 0.0f, 0.0f});
    const PathFile file = OpenPathFile(MapGameLink::CurrentSceneName(), GetName().c_str());
    if (file.found)
        ReadPoints(file.bytes.data(), uint32_t(file.bytes.size()), file.name.c_str());
    Rebuild();
}

bool MapPath::ReadPoints(const uint8_t* data, uint32_t size, const char* name)
{
    // A short file reads as version 1 with no points.
    const uint32_t version = size >= 4 ? ReadU32(data) : kPathVersion;
    if (version != kPathVersion)
        return false;
    uint32_t count = size >= kHeaderSize ? ReadU32(data + 4) : 0;
    // The count is only believed as far as the file holds points: a damaged count must not size
    // the list.
    const uint32_t present = size > kHeaderSize ? (size - kHeaderSize) / kPointSize : 0;
    if (count > present) {
        TESSALY_LOG_WARNING("Path file %s holds %u of its %u points", name, present, count);
        count = present;
    }
    points_.assign(count, Vector3{0.0f, 0.0f, 0.0f});
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p = data + kHeaderSize + i * kPointSize;
        points_[i] = {ReadF32(p), ReadF32(p + 4), ReadF32(p + 8)};
    }
    return true;
}

void MapPath::SetPoints(const std::vector<Vector3>& points)
{
    points_ = points;
    Rebuild();
}

void MapPath::Rebuild()
{
    length_ = curve_.LayThrough(points_);
}

Vector3 MapPath::GetPointAt(float t)
{
    return AlongCurve(t, false);
}

Vector3 MapPath::GetDirectionAt(float t)
{
    return AlongCurve(t, true);
}

Vector3 MapPath::AlongCurve(float t, bool derivative)
{
    if (points_.empty())
        return {0.0f, 0.0f, 0.0f};
    if (points_.size() == 1)
        return points_[0];
    // Zeroed first, so a curve call that writes nothing answers (0,0,0).
    Vector3 value{0.0f, 0.0f, 0.0f};
    if (derivative)
        curve_.Derivative(t, value);
    else
        curve_.Evaluate(t, value);
    return value;
}
