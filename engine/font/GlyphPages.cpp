#include "engine/font/GlyphPages.h"

#include "engine/asset/ImageBlitter.h"
#include "engine/asset/ImageLoader.h"
#include "engine/asset/NewFromPrototype.h"
#include "engine/asset/TextureImage.h"
#include "engine/render/DynamicTexture.h"
#include "engine/render/TextureManager.h"
#include "engine/runtime/plugins/ProcessLocks.h"

#include <cstdio>
#include <cstring>

namespace Tessaly {
namespace {

struct PageTable {
    bool initialised = false;
    int count = 0;
    int first = 0;
    ImageBlitter* blitters[GlyphPages::kSlots] = {};
    TextureImage* images[GlyphPages::kSlots] = {};
    DynamicTexture* textures[GlyphPages::kSlots] = {};
    bool dirty[GlyphPages::kSlots] = {};
};

PageTable& Table()
{
    static PageTable table;
    return table;
}

DynamicTexture* NewPageTexture(int page, TextureImage* image)
{
    TextureManager* manager = TextureManager::Instance();
    char name[32];
    std::snprintf(name, sizeof name, "_int/fnts/%i", page);
    auto* texture = manager ? dynamic_cast<DynamicTexture*>(manager->GetOrCreate("DynamicTexture", name)) : nullptr;
    if (!texture)
        return nullptr;
    texture->SetSaveableFlag(false);
    SetDynamicTextureAddressing(SValue("Clamp"), texture);
    SetDynamicTextureFiltering(SValue("Linear"), texture);
    texture->SetImage(image);
    if (texture->GetLoadingState() != LS_LOADED)
        texture->Load();
    texture->SetIdleTime(0.0f);
    texture->SetKeepLoaded(true);
    return texture;
}

} // namespace

ICriticalSection& GlyphPages::Lock()
{
    return GetProcessLock(ProcessLock::Font);
}

void GlyphPages::Init()
{
    ScopedLock hold(Lock());
    PageTable& table = Table();
    if (table.initialised)
        return;
    table = PageTable();
    table.initialised = true;
}

void GlyphPages::Release()
{
    ScopedLock hold(Lock());
    PageTable& table = Table();
    table.initialised = false;
    for (int i = 0; i < kSlots; ++i) {
        if (ImageBlitter* blitter = table.blitters[i]) {
            blitter->AttachImage(nullptr);
            blitter->Delete();
        }
        if (DynamicTexture* texture = table.textures[i]) {
            texture->SetKeepLoaded(false);
            texture->Delete();
        }
        if (TextureImage* image = table.images[i])
            image->Delete();
    }
    table = PageTable();
}

bool GlyphPages::IsInitialised()
{
    ScopedLock hold(Lock());
    return Table().initialised;
}

bool GlyphPages::AddPage()
{
    PageTable& table = Table();
    TextureImage* image = TextureImage::New();
    if (!image->Create(kPageSize, kPageSize, 1, RGBA8, Kind2D, 1)) {
        image->Delete();
        return false;
    }
    std::memset(image->pixels, 0, image->LevelImageSize(0));
    auto* blitter = NewFromPrototype<ImageBlitter>();
    blitter->padX = blitter->padY = kPadding;
    blitter->AttachImage(image);
    const int page = table.count;
    table.images[page] = image;
    table.blitters[page] = blitter;
    table.textures[page] = NewPageTexture(page, image);
    table.count = page + 1;
    table.first = page;
    return true;
}

bool GlyphPages::Put(int w, int h, const uint8_t* pixels, Place& place)
{
    // A window wider or taller than an empty page would cost a page and still find no room.
    if (w + kPadding + 1 > kPageSize || h + kPadding > kPageSize)
        return false;
    ScopedLock hold(Lock());
    PageTable& table = Table();
    if (!table.initialised)
        return false;
    int page = -1;
    for (int i = table.first; i < table.count; ++i)
        if (table.blitters[i]->FindFreeRect(w, h)) {
            page = i;
            break;
        }
    if (page < 0) {
        if (table.count >= kMaxPages || LowMemoryProfile() || !AddPage())
            return false;
        page = table.count - 1;
        if (!table.blitters[page]->FindFreeRect(w, h))
            return false;
    }
    ImageBlitter* blitter = table.blitters[page];
    place.page = page;
    place.x = blitter->foundX + blitter->padX / 2;
    place.y = blitter->foundY + blitter->padY / 2;
    blitter->Blit(place.x, place.y, w, h, pixels);
    table.dirty[page] = true;
    return true;
}

void GlyphPages::Free(int page, int x, int y, int w, int h)
{
    ScopedLock hold(Lock());
    PageTable& table = Table();
    if (!table.initialised || page < 0 || page >= kSlots || !table.blitters[page])
        return;
    table.blitters[page]->ClearRect(x, y, w, h);
    table.dirty[page] = true;
    if (page < table.first)
        table.first = page;
}

bool GlyphPages::UploadDirty()
{
    ScopedLock hold(Lock());
    PageTable& table = Table();
    bool uploaded = false;
    for (int i = 0; i < kSlots; ++i) {
        if (table.dirty[i] && table.textures[i] && table.images[i]) {
            table.textures[i]->SetImage(table.images[i]);
            uploaded = true;
        }
        table.dirty[i] = false;
    }
    return uploaded;
}

bool GlyphPages::TexturesReady()
{
    ScopedLock hold(Lock());
    PageTable& table = Table();
    for (int i = 0; i < table.count; ++i) {
        const DynamicTexture* texture = table.textures[i];
        if (texture && (texture->GetLoadingState() != LS_LOADED || !texture->IsDeviceReady()))
            return false;
    }
    return true;
}

GlyphPages::Snapshot GlyphPages::Take()
{
    ScopedLock hold(Lock());
    PageTable& table = Table();
    Snapshot snapshot;
    snapshot.count = table.count;
    for (int i = 0; i < table.count; ++i)
        snapshot.textures[std::size_t(i)] = table.textures[i];
    return snapshot;
}

int GlyphPages::Count()
{
    ScopedLock hold(Lock());
    return Table().count;
}

int GlyphPages::FirstPage()
{
    ScopedLock hold(Lock());
    return Table().first;
}

bool GlyphPages::IsDirty(int page)
{
    ScopedLock hold(Lock());
    return page >= 0 && page < kSlots && Table().dirty[page];
}

TextureImage* GlyphPages::Image(int page)
{
    ScopedLock hold(Lock());
    return page >= 0 && page < kSlots ? Table().images[page] : nullptr;
}

ImageBlitter* GlyphPages::Blitter(int page)
{
    ScopedLock hold(Lock());
    return page >= 0 && page < kSlots ? Table().blitters[page] : nullptr;
}

} // namespace Tessaly
