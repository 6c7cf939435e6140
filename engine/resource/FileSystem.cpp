/*
 * Finds and opens data by asking providers in ascending priority, and writes deflated files under
 * the base folder. RegisterPlugins adds the child prototypes and Start sorts those that are File
 * objects into the provider list, so FileExists and the general search in OpenFile find nothing
 * before Start. Each attempt to open creates a new object from a prototype under the plugins lock,
 * opens it after the lock is released and keeps it only if its length is above zero. Both save
 * calls end in WriteCompressed, which deflates in memory before it touches the destination.
 */
#include "engine/resource/FileSystem.h"
#include "platform/Environment.h"

#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/ProcessInstance.h"

#include "engine/resource/CompressedBlock.h"
#include "engine/resource/File.h"
#include "engine/resource/FilePak.h"
#include "engine/resource/LooseFiles.h"
#include "engine/resource/ZFile.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/object/TypeRegistry.h"
#include "engine/runtime/text/Format.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tessaly {
namespace {

ProcessInstance<FileSystem> g_fileSystem;

// The kinds of file that only packs serve, tested on the name exactly as the caller passed it.
bool IsPackOnlyName(const char* name)
{
    // These match anywhere in the name, not only at its end: "a.xml.bak" counts, "A.XML" does not.
    static const char* const kinds[] = {".script", ".xml", ".scene", ".loc"};
    for (const char* kind : kinds)
        if (std::strstr(name, kind))
            return true;
    return false;
}

// `node` as a file; a node of another class is deleted.
File* AsFile(PluginNode* node)
{
    File* file = dynamic_cast<File*>(node);
    if (!file && node)
        node->Delete();
    return file;
}

// `file` once it has opened `name` and holds something; otherwise it is deleted and the answer is null.
File* OpenIn(File* file, const char* name, uint32_t flags)
{
    if (!file)
        return nullptr;
    // The length alone decides success, so an empty file lets the search go on to the next
    // provider.
    file->Open(name, flags);
    if (file->GetLength() > 0)
        return file;
    file->Delete();
    return nullptr;
}

std::string WithTrailingSlash(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

// `folder` as a full path ending in '/', created when missing.
std::string PrepareFolder(const char* folder)
{
    std::string path = folder && folder[0] ? folder : ".";
    if (path[0] != '/')
        path = CurrentFolder() + path;
    ::mkdir(path.c_str(), 0777);
    // realpath needs an existing path; when it fails, the unresolved path stays. A resolved path
    // has no trailing slash, hence the last step.
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved))
        path = resolved;
    return WithTrailingSlash(path);
}

} // namespace

std::string PackPasswordFromEnvironment()
{
    return platform::ReadEnvironment(PackPasswordVariable).value_or("");
}

FileSystem::FileSystem()
{
    baseFolder_ = CurrentFolder() + "base/";
    if (::chdir(baseFolder_.c_str()) != 0) {
        ::mkdir(baseFolder_.c_str(), 0777);
        // If this fails too, the object still exists and baseFolder_ names a folder that was not
        // entered.
        if (::chdir(baseFolder_.c_str()) != 0)
            TESSALY_LOG_ERROR("cannot enter the base folder '%s'.", baseFolder_.c_str());
    }
    g_fileSystem.Set(this);
}

FileSystem::FileSystem(const char* baseFolder) : baseFolder_(PrepareFolder(baseFolder))
{
    g_fileSystem.Set(this);
}

FileSystem::~FileSystem()
{
    g_fileSystem.Clear(this);
}

FileSystem* FileSystem::Instance()
{
    return g_fileSystem.Get();
}

std::string FileSystem::ActiveBaseFolder()
{
    FileSystem* fileSystem = Instance();
    return fileSystem ? fileSystem->baseFolder_ : CurrentFolder();
}

void FileSystem::RegisterPlugins()
{
    SetPriority(-50);
    RegisterPlugin<File>(this);
    RegisterPlugin<ZFile>(this);
    RegisterPlugin<FilePak>(this);
}

void FileSystem::Start()
{
    // Emptied first so that a second Start does not list a provider twice.
    providers_.clear();
    for (auto& [key, child] : children_)
        if (File* provider = dynamic_cast<File*>(child))
            providers_.push_back(provider);
    // Lower values are asked first and equal ones keep their order in children_: priorities 10,
    // -5, 10 become -5, then the two 10s as they stood.
    std::stable_sort(providers_.begin(), providers_.end(),
                     [](const File* a, const File* b) { return a->GetPriority() < b->GetPriority(); });
    for (File* provider : providers_)
        provider->Mount();
}

void FileSystem::Uninit()
{
    // providers_ borrows its pointers from children_, so unmounting comes before the base class's
    // own Uninit.
    for (File* provider : providers_)
        provider->Unmount();
    PluginNode::Uninit();
}

void FileSystem::SetPassword(const char* password)
{
    password_ = password ? password : "";
}

const char* FileSystem::GetPassword() const
{
    // The pointer belongs to password_ and holds only until the next SetPassword or the end of
    // this object.
    return password_.c_str();
}

PluginNode* FileSystem::CreateChild(const char* key)
{
    ScopedLock lock(Plugins::Lock());
    // A null key is looked up as "", and an entry without an object answers null just like an
    // unknown key.
    auto found = children_.find(key ? key : "");
    return found == children_.end() || !found->second ? nullptr : found->second->Create();
}

File* FileSystem::CreateProvider(File* prototype)
{
    ScopedLock lock(Plugins::Lock());
    return AsFile(prototype->Create());
}

std::vector<std::string> FileSystem::ListBaseFolder() const
{
    std::vector<std::string> names;
    // A folder that cannot be read gives the same empty list as an empty one.
    DIR* listing = ::opendir(baseFolder_.c_str());
    if (!listing)
        return names;
    while (dirent* entry = ::readdir(listing))
        if (entry->d_name[0] != '.')
            names.push_back(entry->d_name);
    ::closedir(listing);
    // readdir promises no order. Byte order puts capitals first: "B.pak", "_x", "a.pak".
    std::sort(names.begin(), names.end());
    return names;
}

bool FileSystem::FileExists(const char* name)
{
    if (!name)
        return false;
    std::string normal = NormalizePath(name);
    for (File* provider : providers_)
        if (provider->Exists(normal.c_str()))
            return true;
    return false;
}

File* FileSystem::OpenFile(const char* name, uint32_t flags)
{
    if (!name)
        return nullptr;
    // "ui/menu.xml" is tried in a new ZFile alone, and a miss returns null without the log line
    // below; "ui/menu.png" goes through the providers.
    if (IsPackOnlyName(name))
        return OpenIn(AsFile(CreateChild("ZFile")), name, flags);
    // The first provider with a non-empty file wins, hiding files of the same name in later ones.
    for (File* provider : providers_)
        if (File* file = OpenIn(CreateProvider(provider), name, flags))
            return file;
    TESSALY_LOG_INFO("File not found: %s", name);
    return nullptr;
}

File* FileSystem::NewLooseFile()
{
    File* file = AsFile(CreateChild("File"));
    if (!file) {
        // Without a usable File prototype the object is made and started by hand, so callers need
        // no null test.
        ScopedLock lock(Plugins::Lock());
        file = new File();
        file->Start();
    }
    return file;
}

File* FileSystem::OpenCompressed(const char* name, uint32_t flags)
{
    File* file = NewLooseFile();
    // The object is returned whatever the outcome; callers tell a miss by its zero length.
    file->OpenCompressed(name, flags);
    return file;
}

File* FileSystem::OpenHostFile(const char* path, uint32_t flags)
{
    File* file = NewLooseFile();
    file->OpenHost(path, flags);
    if (file->GetLength() > 0)
        return file;
    file->Delete();
    return nullptr;
}

bool FileSystem::WriteCompressed(const void* data, std::size_t size, const std::string& name, int level)
{
    std::vector<uint8_t> packed;
    // Deflating comes first, so a failure here leaves the destination as it was.
    if (!DeflateCompressedFile(data, size, level, packed)) {
        TESSALY_LOG_ERROR("cannot compress the data for '%s'.", name.c_str());
        return false;
    }
    LoosePath destination = BuildLoosePath(baseFolder_, name.c_str(), false);
    std::string path = PathForWriting(destination);
    bool written = ReplaceFile(path, [&packed](std::FILE* stream) {
        // A short write answers false, which tells ReplaceFile that the content is incomplete.
        return std::fwrite(packed.data(), 1, packed.size(), stream) == packed.size();
    });
    if (!written) {
        // The log shows the most exact name known: the writing path, else the full path of a valid
        // destination, else the caller's name.
        std::string shown = !path.empty() ? path : destination.valid ? destination.Full() : name;
        TESSALY_LOG_ERROR("cannot open output file '%s' for writting.", shown.c_str());
    }
    return written;
}

bool FileSystem::SaveCompressed(const char* sourceName, const char* destinationName, int level)
{
    if (!sourceName || !destinationName)
        return false;
    // Only the File prototype is asked, not the provider list, and there is no fallback object as
    // in NewLooseFile.
    File* source = AsFile(CreateChild("File"));
    if (source)
        source->Open(sourceName, 1);
    if (!source || source->GetLength() == 0 || !source->GetData()) {
        if (source)
            source->Delete();
        TESSALY_LOG_ERROR("cannot read input file '%s'.", sourceName);
        return false;
    }
    bool written = WriteCompressed(source->GetData(), source->GetLength(), destinationName, level);
    // The source owns the bytes being compressed, so it is deleted only after WriteCompressed
    // returns.
    source->Delete();
    return written;
}

bool FileSystem::SaveBufferCompressed(const void* data, uint32_t size, const char* path, int level)
{
    // Null data is accepted when size is 0, whereas SaveCompressed refuses an empty source.
    if (!path || (!data && size))
        return false;
    return WriteCompressed(data, size, path, level);
}

} // namespace Tessaly
