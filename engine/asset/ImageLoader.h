// The base of the image-file loaders: children of the image manager marked with the loader bit,
// each taking the names with its extension and turning a whole file in memory into an Image (or,
// for DDS, a TextureImage). Loaders keep no state between calls; any thread may call them.
#pragma once
#include "engine/runtime/plugins/LoaderFlag.h"
#include "engine/runtime/plugins/PluginNode.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace Tessaly {

class Image;
class TextureImage;

class ImageLoader : public PluginNode {
    TESSALY_ABSTRACT_CLASS(ImageLoader)
public:
    ImageLoader() { flags_ |= NODE_LOADER; }
    int GetNodeKind() const override { return KIND_PLUGIN; }

    // A file-dialog filter, "PNG files(*.png)|*.png".
    virtual const char* GetFilter() const = 0;
    // Whether the name ends with the loader's extension, in lower or upper case.
    virtual bool CanLoad(const char* name) const = 0;
    // A new Image from a whole file, or null.
    virtual Image* Load(const uint8_t* data, std::size_t size) const = 0;
    // Reads the named file through the file system and loads it; null when it is missing, empty or
    // not a picture.
    virtual Image* LoadFile(const char* name) const;
    // A new TextureImage from a whole file; null for every loader but DDS.
    virtual TextureImage* LoadTexture(const uint8_t* data, std::size_t size, bool fullQuality) const;
    // LoadFile for texture images; the low-memory profile reads them at the lowest quality (a DDS
    // file of three levels or more loses its finest ones).
    virtual TextureImage* LoadTextureFile(const char* name, bool fullQuality) const;
    // Writes the image; false (and a log line) when it is refused or cannot be written.
    virtual bool Save(const char* name, const Image* image) const = 0;

protected:
    // The CanLoad rule: the first occurrence of `lower`, or when there is none of `upper`, must
    // end the name ("a.png" yes; "a.png.bak" and "a.Png" no).
    static bool NameHasExtension(const char* name, const char* lower, const char* upper);
};

// Whether the application runs with the low-memory profile ("-lowmem").
bool LowMemoryProfile();

// Where a writer puts `name`: as it stands when it begins with '/' or holds ":/" or ":\\", else
// under the file system's base folder.
std::string SavePath(const char* name);
// Writes a file through a temporary file beside it that replaces the target only when `write`
// succeeded; false when the folder cannot be written or `write` failed.
bool WriteReplacing(const std::string& path, bool (*write)(std::FILE* file, const Image& image), const Image& image);

} // namespace Tessaly
