/*
 * Turns a file name into a loaded picture for the format loaders, and gives the writers a target
 * path and an all-or-nothing write. Reading opens the file, hands its bytes to the derived
 * loader's Load or LoadTexture and releases it before returning, so a result must not point into
 * those bytes. Saving resolves the name with SavePath, then WriteReplacing runs the format's
 * encoder on a temporary file.
 */
#include "engine/asset/ImageLoader.h"

#include "engine/asset/Image.h"
#include "engine/asset/TextureImage.h"
#include "engine/resource/File.h"
#include "engine/resource/FileSystem.h"
#include "engine/runtime/app/Application.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace Tessaly {
namespace {

// The loader's answer for a whole file read through the file system; null when it is missing or
// empty. The file is released in every case.
template <typename Result, typename LoadData>
Result* LoadThroughFileSystem(const char* name, LoadData load)
{
    FileSystem* fileSystem = FileSystem::Instance();
    File* file = fileSystem ? fileSystem->OpenFile(name, 1) : nullptr;
    if (!file)
        return nullptr;
    Result* result = nullptr;
    if (file->GetLength() > 0 && file->GetData())
        result = load(file->GetData(), file->GetLength());
    file->Delete();
    // A result without pixels counts as a failure, so the caller gets either null or an object
    // that holds a picture.
    if (result && !result->pixels) {
        result->Delete();
        result = nullptr;
    }
    return result;
}

} // namespace

bool LowMemoryProfile()
{
    Application* application = Application::Instance();
    return application && application->LowMemoryProfile;
}

bool ImageLoader::NameHasExtension(const char* name, const char* lower, const char* upper)
{
    if (!name)
        return false;
    const char* found = std::strstr(name, lower);
    const char* extension = lower;
    if (!found) {
        found = std::strstr(name, upper);
        extension = upper;
    }
    // The terminator must follow the match directly: in "a.png" the match is at 1 and found[4] is
    // the end.
    return found && found[std::strlen(extension)] == '\0';
}

Image* ImageLoader::LoadFile(const char* name) const
{
    return LoadThroughFileSystem<Image>(name, [this](const uint8_t* data, std::size_t size) { return Load(data, size); });
}

TextureImage* ImageLoader::LoadTexture(const uint8_t*, std::size_t, bool) const
{
    return nullptr;
}

TextureImage* ImageLoader::LoadTextureFile(const char* name, bool fullQuality) const
{
    // The low-memory profile reads every texture at the lowest quality, without its finest levels.
    fullQuality = fullQuality && !LowMemoryProfile();
    return LoadThroughFileSystem<TextureImage>(
        name, [this, fullQuality](const uint8_t* data, std::size_t size) { return LoadTexture(data, size, fullQuality); });
}

std::string SavePath(const char* name)
{
    if (name[0] == '/' || std::strstr(name, ":/") || std::strstr(name, ":\\"))
        return name;
    return FileSystem::ActiveBaseFolder() + name;
}

bool WriteReplacing(const std::string& path, bool (*write)(std::FILE* file, const Image& image), const Image& image)
{
    // mkstemp overwrites the six X characters in place with a unique name. Staying in the target's
    // folder keeps the later rename within one file system.
    std::string temporary = path + ".XXXXXX";
    int descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0)
        return false;
    ::fchmod(descriptor, 0644);
    std::FILE* file = ::fdopen(descriptor, "wb");
    // When fdopen fails the descriptor still belongs to this function, so it is closed here;
    // afterwards fclose closes it.
    if (!file) {
        ::close(descriptor);
        std::remove(temporary.c_str());
        return false;
    }
    bool written = write(file, image);
    // fclose runs even after a failed write, and its result counts because buffered bytes may be
    // written only here.
    written = std::fclose(file) == 0 && written;
    if (written && std::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    std::remove(temporary.c_str());
    return false;
}

} // namespace Tessaly
