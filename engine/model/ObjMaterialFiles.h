// The material files an OBJ file names ("mtllib"), read from the engine's file system once each,
// before the importer runs, and checked: what the importer then asks for comes from here, so it reads
// nothing the check has not measured, and each file at most once however many lines name it. Names
// are taken from the model's folder as the importer forms them, never above the base folder; the
// stand-in the importer looks for when a named file is missing (the model's name ending in "mtl") is
// read with them. A file that is missing, or that sets anything before its first "newmtl" (the
// importer would write that through a null material), is not held: the importer finds nothing under
// its name. One per import; the thread of the import.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Tessaly {

class ObjMaterialFiles {
public:
    // The material files of one model may hold at most this many bytes together.
    static constexpr uint64_t kMaxBytes = 256 * 1024;

    // Reads the files `libraries` names for the model `modelName`. False with `error` set when a
    // library is the model itself, the files are larger than kMaxBytes together, or they define
    // more than ObjPreScan::kMaxMaterialNames materials.
    bool Read(const std::string& modelName, const std::vector<std::string>& libraries, std::string& error);

    // Whether a file of this name is held.
    bool Holds(const char* name) const;
    // The bytes of the file of this name: all of them the first time, none on every later call (the
    // importer has read its materials already); null when no such file is held.
    const std::vector<uint8_t>* Take(const char* name);

    // `name` with "\\" as "/" and its "." and ".." segments resolved into `path`; false when it
    // climbs above the base folder or names nothing.
    static bool Resolve(const char* name, std::string& path);
    // Whether a material file's text holds nothing but blank lines and comments before its first
    // "newmtl".
    static bool Safe(const std::vector<uint8_t>& bytes);
    // The lines of a material file that begin a material, as the importer tells them.
    static uint64_t CountMaterials(const std::vector<uint8_t>& bytes);

private:
    struct Held {
        std::vector<uint8_t> bytes;
        bool taken = false;
    };

    // Reads the file at `path` into files_ unless it is there already; false with `error` set past
    // the limit of bytes.
    bool ReadOne(const std::string& path, std::string& error);

    std::map<std::string, Held> files_;
    uint64_t bytes_ = 0;
    uint64_t materials_ = 0;
    // Held while the importer reads: the answer to a later Take.
    const std::vector<uint8_t> none_{};
};

} // namespace Tessaly
