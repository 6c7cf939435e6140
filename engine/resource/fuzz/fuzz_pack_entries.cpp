// Mounts arbitrary bytes as a pack in a temporary base folder and reads every entry through the
// file system (with a pack password set, so encrypted entries are tried too) and through FilePak.
#include "engine/resource/File.h"
#include "engine/resource/FilePak.h"
#include "engine/resource/FileSystem.h"
#include "engine/resource/fuzz/FuzzBase.h"
#include "engine/runtime/plugins/Plugins.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Built on the first input and kept for the whole run. The Plugins object has to exist first,
// because the file system is registered under Plugins::Root().
Tessaly::FileSystem& FuzzFileSystem()
{
    static Tessaly::FileSystem* fileSystem = [] {
        const std::string folder = FuzzBase::MakeTempFolder("tessaly-fuzz-pack-");
        new Tessaly::Plugins();
        auto* created =
            Tessaly::RegisterPluginObject(new Tessaly::FileSystem(folder.c_str()), Tessaly::Plugins::Root());
        created->SetPassword("Fuzz0Password1x");
        return created;
    }();
    return *fileSystem;
}

// Opening with "wb" cuts the previous input's pack to nothing, so no old bytes remain behind a
// shorter one.
void WritePack(const std::string& path, const uint8_t* data, std::size_t size)
{
    std::FILE* stream = std::fopen(path.c_str(), "wb");
    if (!stream)
        std::abort();
    std::fwrite(data, 1, size, stream);
    std::fclose(stream);
}

// Reads the pack through a FilePak of its own and collects the names for the caller. At most 256
// entries are visited, and only sizes from 1 byte to 16 MiB are read here, which bounds time and
// memory; the name of a skipped entry is still returned. An archive that does not open gives an
// empty list.
std::vector<std::string> EntryNames(Tessaly::FileSystem& fileSystem)
{
    std::vector<std::string> names;
    Tessaly::PluginNode* node = fileSystem.CreateChild("FilePak");
    auto* pak = static_cast<Tessaly::FilePak*>(node);
    if (pak->OpenArchive("fuzz.pak", fileSystem.GetPassword())) {
        uint32_t count = pak->GetNumEntries();
        for (uint32_t i = 0; i < count && i < 256; ++i) {
            std::string name = pak->GetEntryName(i);
            names.push_back(name);
            uint32_t size = pak->GetEntrySize(name.c_str());
            if (size > 0 && size <= (1u << 24)) {
                std::vector<uint8_t> buffer(size);
                pak->ReadEntry(name.c_str(), buffer.data());
            }
        }
    }
    node->Delete();
    return names;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    Tessaly::FileSystem& fileSystem = FuzzFileSystem();
    // The pack is on disk before Start, and Uninit ends the round, so each input gets its own
    // start of the one shared file system.
    WritePack(fileSystem.GetBaseFolder() + "fuzz.pak", data, size);
    fileSystem.Start();
    for (const std::string& name : EntryNames(fileSystem)) {
        if (Tessaly::File* file = fileSystem.OpenFile(name.c_str(), 0))
            file->Delete();
        if (Tessaly::File* file = fileSystem.OpenCompressed(name.c_str(), 0))
            file->Delete();
    }
    fileSystem.Uninit();
    return 0;
}
