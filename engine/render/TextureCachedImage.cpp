// Texture::_LoadCachedImage: the pre-converted file "<FileName>.ctx" (CachedTextureFile.h) read
// into the texture's image, with the manager's Quality skipping the largest levels.
#include "engine/asset/TextureImage.h"
#include "engine/render/CachedTextureFile.h"
#include "engine/render/Texture.h"
#include "engine/render/TextureManager.h"
#include "engine/resource/File.h"
#include "engine/resource/FileSystem.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/text/Format.h"

#include <cstring>

namespace Tessaly {

// m_pTextureData is assigned only once a complete image has been filled. Each failure returns
// false and leaves the member as it was.
bool Texture::_LoadCachedImage()
{
    // The low-memory profile is checked before the file system is touched, so no cached file is
    // opened under it.
    Application* application = Application::Instance();
    if (application && application->LowMemoryProfile)
        return false;
    FileSystem* fileSystem = FileSystem::Instance();
    File* file = fileSystem ? fileSystem->OpenFile(Format("%s.ctx", FileName.c_str()), 1) : nullptr;
    if (!file)
        return false;
    // A file without data counts as size 0. That skips both the parser and the error line, so the
    // log names only files whose contents were refused.
    const uint8_t* data = file->GetData();
    const uint64_t size = data ? file->GetLength() : 0;
    CachedTextureLayout layout;
    const bool parsed =
        size != 0 && ParseCachedTexture(data, size, TextureManager::CurrentQuality(), IgnoreQuality, layout);
    if (size != 0 && !parsed)
        TESSALY_LOG_ERROR_AT("Tessaly::Texture::_LoadCachedImage(494)", "Error loading %s.ctx", FileName.c_str());
    TextureImage* image = parsed ? TextureImage::New() : nullptr;
    // The sizes must match exactly because the copy below writes layout.bytes into memory that
    // Create sized from the dimensions, format and level count. GetDataSize runs only after Create
    // has succeeded.
    if (image && (!image->Create(layout.width, layout.height, layout.depth, layout.format, layout.kind, layout.mips) ||
                  image->GetDataSize(image->mipCount) != layout.bytes)) {
        image->Delete();
        image = nullptr;
    }
    if (image) {
        // The copy has to come before file->Delete(), since data was obtained from that file.
        std::memcpy(image->pixels, data + layout.offset, std::size_t(layout.bytes));
        m_pTextureData = image;
    }
    file->Delete();
    return image != nullptr;
}

} // namespace Tessaly
