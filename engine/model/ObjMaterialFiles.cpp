#include "engine/model/ObjMaterialFiles.h"

#include "engine/model/ObjPreScan.h"
#include "engine/resource/File.h"
#include "engine/resource/FileSystem.h"

#include <algorithm>
#include <cstring>

namespace Tessaly {

namespace {

// The folder of a model's name as the importer takes it (up to its last separator), "" for none.
std::string FolderOf(const std::string& modelName)
{
    const std::size_t slash = modelName.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : modelName.substr(0, slash);
}

// Calls `visit` with the first non-blank byte of each line of `bytes` that has one and the line's
// end, until `visit` answers false.
template <typename Visit>
void ForEachLine(const std::vector<uint8_t>& bytes, Visit visit)
{
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t end = at;
        while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        std::size_t first = at;
        while (first < end && (bytes[first] == ' ' || bytes[first] == '\t'))
            ++first;
        if (first < end && !visit(first, end))
            return;
        at = end + 1;
    }
}

} // namespace

bool ObjMaterialFiles::Read(const std::string& modelName, const std::vector<std::string>& libraries,
                            std::string& error)
{
    if (libraries.empty())
        return true;
    std::string model;
    Resolve(modelName.c_str(), model);
    const std::string folder = FolderOf(modelName);
    for (const std::string& library : libraries) {
        std::string path;
        if (!Resolve((folder.empty() ? library : folder + "/" + library).c_str(), path))
            continue;
        if (path == model) {
            error = "the material library \"" + library + "\" is the model itself";
            return false;
        }
        if (!ReadOne(path, error))
            return false;
    }
    // The importer's stand-in for a library it cannot open: the model's name with "mtl" for its
    // last three letters.
    std::string fallback;
    if (modelName.size() >= 3 && Resolve((modelName.substr(0, modelName.size() - 3) + "mtl").c_str(), fallback) &&
        !ReadOne(fallback, error))
        return false;
    if (materials_ > ObjPreScan::kMaxMaterialNames) {
        error = "the material files define " + std::to_string(materials_) + " materials; at most " +
                std::to_string(ObjPreScan::kMaxMaterialNames);
        return false;
    }
    return true;
}

bool ObjMaterialFiles::ReadOne(const std::string& path, std::string& error)
{
    FileSystem* fileSystem = FileSystem::Instance();
    if (files_.count(path) || !fileSystem)
        return true;
    File* file = fileSystem->OpenFile(path.c_str(), 1);
    if (!file)
        return true;
    const uint64_t length = file->GetLength();
    if (bytes_ + length > kMaxBytes) {
        file->Delete();
        error = "the material files reach " + std::to_string(bytes_ + length) + " bytes at \"" + path +
                "\"; at most " + std::to_string(kMaxBytes);
        return false;
    }
    bytes_ += length;
    std::vector<uint8_t> bytes(length);
    const bool read = length > 0 && file->Read(uint32_t(length), bytes.data()) == length;
    file->Delete();
    if (read && Safe(bytes)) {
        materials_ += CountMaterials(bytes);
        files_[path].bytes = std::move(bytes);
    }
    return true;
}

bool ObjMaterialFiles::Holds(const char* name) const
{
    std::string path;
    return name && Resolve(name, path) && files_.count(path) > 0;
}

const std::vector<uint8_t>* ObjMaterialFiles::Take(const char* name)
{
    std::string path;
    if (!name || !Resolve(name, path))
        return nullptr;
    const auto held = files_.find(path);
    if (held == files_.end())
        return nullptr;
    if (held->second.taken)
        return &none_;
    held->second.taken = true;
    return &held->second.bytes;
}

bool ObjMaterialFiles::Resolve(const char* name, std::string& path)
{
    std::vector<std::string> segments;
    std::string joined = name;
    std::replace(joined.begin(), joined.end(), '\\', '/');
    std::size_t start = 0;
    while (start <= joined.size()) {
        std::size_t end = joined.find('/', start);
        if (end == std::string::npos)
            end = joined.size();
        std::string segment = joined.substr(start, end - start);
        start = end + 1;
        if (segment.empty() || segment == ".")
            continue;
        if (segment == "..") {
            if (segments.empty())
                return false;
            segments.pop_back();
            continue;
        }
        segments.push_back(segment);
    }
    path.clear();
    for (const std::string& segment : segments)
        path += (path.empty() ? "" : "/") + segment;
    return !path.empty();
}

// Assimp applies any statement before the first "newmtl" to a material that does not exist yet and
// writes through a null pointer.
bool ObjMaterialFiles::Safe(const std::vector<uint8_t>& bytes)
{
    bool safe = true;
    ForEachLine(bytes, [&](std::size_t first, std::size_t end) {
        if (bytes[first] == '#')
            return true;
        static constexpr char kNew[] = "newmtl";
        const std::size_t length = sizeof(kNew) - 1;
        safe = end - first > length && std::memcmp(&bytes[first], kNew, length) == 0 &&
               (bytes[first + length] == ' ' || bytes[first + length] == '\t');
        return false;
    });
    return safe;
}

// The importer begins a material at any line whose first two letters are "ne" or "Ne"; counted from
// the line's first non-blank byte, which counts such lines whether or not it skips the blanks.
uint64_t ObjMaterialFiles::CountMaterials(const std::vector<uint8_t>& bytes)
{
    uint64_t count = 0;
    ForEachLine(bytes, [&](std::size_t first, std::size_t end) {
        count += end - first >= 2 && (bytes[first] == 'n' || bytes[first] == 'N') && bytes[first + 1] == 'e' ? 1 : 0;
        return true;
    });
    return count;
}

} // namespace Tessaly
