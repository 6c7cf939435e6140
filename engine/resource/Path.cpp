/*
 * Reads named point files into Path resources and answers where a fraction of the path's length
 * lies. onCreated runs LoadFile once, which sets a one-point fallback, lets ReadPoints replace it
 * when the file holds up, and then lays the curve through whatever points are left. GetPointAt and
 * its script wrapper read that result; before LoadFile has run they answer the origin. A
 * process-wide slot holds the running path manager.
 */
#include "engine/resource/Path.h"

#include "engine/resource/FileSystem.h"
#include "engine/resource/LooseFiles.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/ProcessInstance.h"
#include "engine/runtime/text/Format.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace Tessaly {
namespace {

ProcessInstance<PathManager> g_pathManager;

constexpr uint32_t kPathVersion = 1;
constexpr long kHeaderSize = 8;
constexpr long kPointSize = 12;

uint32_t LittleEndian32(const unsigned char* bytes)
{
    // Each byte is widened to uint32_t before its shift, since a promoted int could overflow at <<
    // 24. Bytes 02 01 00 00 give 2 + 256 = 258.
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

float LittleEndianFloat(const unsigned char* bytes)
{
    const uint32_t bits = LittleEndian32(bytes);
    float value;
    // Copying the bits gives the float without breaking the aliasing rules, as a pointer cast
    // would.
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

PathManager::PathManager()
{
    g_pathManager.Set(this);
}

PathManager::~PathManager()
{
    g_pathManager.Clear(this);
}

PathManager* PathManager::Instance()
{
    return g_pathManager.Get();
}

void PathManager::RegisterPlugins()
{
    RegisterPlugin<Path>(this);
    RegisterPlugin<PathInstance>(this);
}

void Path::RegisterMembers(const char* key)
{
    Resource::RegisterMembers(key);
    Declare(key, "NumPoints", NumPoints, &Path::IgnoreCB);
    Declare(key, "Edit", Edit, &Path::IgnoreCB);
    Declare(key, "PathEntity", PathEntity);
    DeclareMethod(key, "GetPointAt", "(FLOAT)", "VECTOR3", 1, &Path::GetPointAt_f);
}

void Path::onCreated()
{
    if (created_)
        return;
    created_ = true;
    LoadFile();
}

void Path::Start()
{
    Resource::Start();
    Edit = false;
}

bool Path::ReadPoints()
{
    const std::string name = Format("resources/paths/%s.path", GetName().c_str());
    const std::string found = FindLooseFile(BuildLoosePath(FileSystem::ActiveBaseFolder(), name.c_str(), false));
    if (found.empty())
        return false;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(found.c_str(), "rb"));
    if (!file)
        return false;
    unsigned char header[kHeaderSize];
    if (std::fread(header, 1, sizeof(header), file.get()) != sizeof(header)) {
        TESSALY_LOG_WARNING("Path file %s is refused: it is shorter than its header", name.c_str());
        return false;
    }
    if (LittleEndian32(header) != kPathVersion)
        return false;  // another version reads as a missing file
    const int32_t count = int32_t(LittleEndian32(header + 4));
    long size = -1;
    if (std::fseek(file.get(), 0, SEEK_END) == 0)
        size = std::ftell(file.get());
    // The whole points after the header must cover the count: a 32-byte file holds (32 - 8) / 12 =
    // 2, so a count of 3 is refused. Dividing the size, not multiplying the count, keeps a huge
    // count from overflowing. A failed seek leaves size at -1 and ends here too.
    if (count < 0 || size < 0 || (size - kHeaderSize) / kPointSize < long(count) ||
        std::fseek(file.get(), kHeaderSize, SEEK_SET) != 0) {
        TESSALY_LOG_WARNING("Path file %s is refused: %d points do not fit its %ld bytes", name.c_str(), count,
                            size);
        return false;
    }
    std::vector<unsigned char> bytes(std::size_t(count) * kPointSize);
    if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        TESSALY_LOG_WARNING("Path file %s could not be read", name.c_str());
        return false;
    }
    // points_ and NumPoints change only once all bytes are in, so any earlier return keeps the
    // single point LoadFile put there.
    points_.resize(std::size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const unsigned char* p = bytes.data() + std::size_t(i) * kPointSize;
        points_[std::size_t(i)] = {LittleEndianFloat(p), LittleEndianFloat(p + 4), LittleEndianFloat(p + 8)};
    }
    NumPoints = count;
    return true;
}

void Path::LoadFile()
{
    // Every run starts empty, so a missing file always leaves the single point (0,0,0).
    points_.assign(1, Vector3{0.0f, 0.0f, 0.0f});
    NumPoints = 1;
    ReadPoints();

    length_ = curve_.LayThrough(points_);
    ready_ = true;
}

Vector3 Path::GetPointAt(float x)
{
    // A file with a count of 0 is accepted and leaves no points, so this case is reached after a
    // good load as well.
    if (NumPoints <= 0 || points_.empty())
        return {0.0f, 0.0f, 0.0f};
    if (NumPoints == 1)
        return points_[0];
    Vector3 point{0.0f, 0.0f, 0.0f};
    curve_.Evaluate(x, point);
    return point;
}

SValue Path::GetPointAt_f(int argc, SValue* argv)
{
    if (argc < 1)
        return SValue(0.0f);
    return SValue(GetPointAt(argv[0].ToFloat()));
}

} // namespace Tessaly
