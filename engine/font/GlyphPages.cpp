#include "engine/font/GlyphPages.h"

#include "engine/asset/ImageBlitter.h"
#include "engine/asset/ImageLoader.h"
#include "engine/asset/NewFromPrototype.h"
#include "engine/asset/TextureImage.h"
#include "engine/render/DynamicTexture.h"
#include "engine/render/TextureManager.h"
#include "engine/resource/ResourceLoader.h"
#include "engine/runtime/plugins/ProcessLocks.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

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

// A glyph's place given back by a font, applied at the next operation that holds the font lock.
struct PendingFree {
    int generation, page, x, y, w, h;
};

// Release counts the page tables: a place freed for a table that is gone is dropped.
std::atomic<int> g_pageGeneration{0};

// The queue is its own lock and takes no other, so a font may free its glyphs while any lock is
// held (the loader holds its own while a font unloads).
std::mutex& PendingFreeLock()
{
    static std::mutex lock;
    return lock;
}

std::vector<PendingFree>& PendingFrees()
{
    static std::vector<PendingFree> frees;
    return frees;
}

// The table with every pending free applied; the caller holds the font lock.
PageTable& Current()
{
    PageTable& table = Table();
    std::vector<PendingFree> frees;
    {
        std::lock_guard<std::mutex> hold(PendingFreeLock());
        frees.swap(PendingFrees());
    }
    for (const PendingFree& free : frees) {
        if (!table.initialised || free.generation != g_pageGeneration.load() || free.page < 0 ||
            free.page >= GlyphPages::kSlots || !table.blitters[free.page])
            continue;
        table.blitters[free.page]->ClearRect(free.x, free.y, free.w, free.h);
        table.dirty[free.page] = true;
        table.first = std::min(table.first, free.page);
    }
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
    // The page's own reference: the texture stays readable until the page lets it go, also when
    // the texture manager deletes its textures first.
    texture->AddRef();
    texture->SetSaveableFlag(false);
    SetDynamicTextureAddressing(SValue("Clamp"), texture);
    SetDynamicTextureFiltering(SValue("Linear"), texture);
    // The staging image is made here at the page's size, so that SetImage only copies.
    texture->m_width = texture->m_height = uint16_t(GlyphPages::kPageSize);
    texture->m_depth = 1;
    texture->EnsureImage();
    texture->SetImage(image);
    // The texture manager may have deleted the texture since it was made (it stops at shutdown
    // while loader threads still cache glyphs): such a page keeps its reference and loads nothing.
    if (ResourceLoader* loader = ResourceLoader::Instance(); loader && texture->GetLoadingState() != LS_LOADED)
        loader->LoadUnlessDeleted(texture);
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
    // The table is emptied under the lock and its pages deleted after it: deleting a texture takes
    // the loader's lock, which is never taken under the font lock.
    PageTable pages;
    {
        ScopedLock hold(Lock());
        pages = Table();
        Table() = PageTable();
        g_pageGeneration.fetch_add(1);
    }
    for (int i = 0; i < kSlots; ++i) {
        if (ImageBlitter* blitter = pages.blitters[i]) {
            blitter->AttachImage(nullptr);
            blitter->Delete();
        }
        if (DynamicTexture* texture = pages.textures[i]) {
            texture->SetKeepLoaded(false);
            // At shutdown the texture manager may have deleted its textures, the pages among them.
            if (!texture->IsDeleted())
                texture->Delete();
            texture->Release();
        }
        if (TextureImage* image = pages.images[i])
            image->Delete();
    }
}

namespace {

// A page made outside the font lock, not yet in the table.
struct NewPage {
    TextureImage* image = nullptr;
    ImageBlitter* blitter = nullptr;
    DynamicTexture* texture = nullptr;

    void Discard()
    {
        if (blitter)
            blitter->Delete();
        if (texture) {
            texture->Delete();
            texture->Release();
        }
        if (image)
            image->Delete();
    }
};

// Serialises the making of pages, which runs without the font lock: the image and blitter come
// from the plug-in registry and the texture from the texture manager, whose locks are taken
// before the font lock elsewhere.
std::mutex& PageMakingLock()
{
    static std::mutex lock;
    return lock;
}

NewPage MakePage(int page)
{
    NewPage made;
    made.image = TextureImage::New();
    if (!made.image->Create(GlyphPages::kPageSize, GlyphPages::kPageSize, 1, RGBA8, Kind2D, 1)) {
        made.Discard();
        return NewPage();
    }
    std::memset(made.image->pixels, 0, made.image->LevelImageSize(0));
    made.blitter = NewFromPrototype<ImageBlitter>();
    made.blitter->padX = made.blitter->padY = GlyphPages::kPadding;
    made.blitter->AttachImage(made.image);
    made.texture = NewPageTexture(page, made.image);
    return made;
}

} // namespace

bool GlyphPages::PutOnPages(int w, int h, const uint8_t* pixels, Place& place)
{
    PageTable& table = Current();
    for (int i = table.first; i < table.count; ++i) {
        ImageBlitter* blitter = table.blitters[i];
        if (!blitter->FindFreeRect(w, h))
            continue;
        place.page = i;
        place.x = blitter->foundX + blitter->padX / 2;
        place.y = blitter->foundY + blitter->padY / 2;
        blitter->Blit(place.x, place.y, w, h, pixels);
        table.dirty[i] = true;
        return true;
    }
    return false;
}

bool GlyphPages::Fits(int64_t w, int64_t h)
{
    // A window wider or taller than an empty page would cost a page and still find no room.
    return w >= 0 && h >= 0 && w + kPadding + 1 <= kPageSize && h + kPadding <= kPageSize;
}

bool GlyphPages::Put(int w, int h, const uint8_t* pixels, Place& place)
{
    if (!Fits(w, h))
        return false;
    {
        ScopedLock hold(Lock());
        if (!Current().initialised)
            return false;
        if (PutOnPages(w, h, pixels, place))
            return true;
    }
    std::lock_guard<std::mutex> making(PageMakingLock());
    int count = 0;
    {
        // Another thread may have made a page while this one waited.
        ScopedLock hold(Lock());
        PageTable& table = Current();
        if (!table.initialised)
            return false;
        if (PutOnPages(w, h, pixels, place))
            return true;
        count = table.count;
        if (count >= (LowMemoryProfile() ? kLowMemoryPages : kMaxPages))
            return false;
    }
    NewPage made = MakePage(count);
    if (!made.image)
        return false;
    {
        ScopedLock hold(Lock());
        PageTable& table = Current();
        // Only Release changes the table while the page-making lock is held.
        if (table.initialised && table.count == count) {
            table.images[count] = made.image;
            table.blitters[count] = made.blitter;
            table.textures[count] = made.texture;
            table.count = count + 1;
            table.first = count;
            return PutOnPages(w, h, pixels, place);
        }
    }
    made.Discard();
    return false;
}

int GlyphPages::Generation()
{
    return g_pageGeneration.load();
}

void GlyphPages::Free(int generation, int page, int x, int y, int w, int h)
{
    std::lock_guard<std::mutex> hold(PendingFreeLock());
    PendingFrees().push_back({generation, page, x, y, w, h});
}

bool GlyphPages::UploadDirty()
{
    ScopedLock hold(Lock());
    PageTable& table = Current();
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
    PageTable& table = Current();
    for (int i = 0; i < table.count; ++i) {
        const DynamicTexture* texture = table.textures[i];
        if (texture && !texture->IsReadyToDraw())
            return false;
    }
    return true;
}

GlyphPages::Snapshot GlyphPages::Take()
{
    ScopedLock hold(Lock());
    PageTable& table = Current();
    Snapshot snapshot;
    snapshot.count = table.count;
    for (int i = 0; i < table.count; ++i)
        snapshot.textures[std::size_t(i)] = table.textures[i];
    return snapshot;
}

int GlyphPages::Count()
{
    ScopedLock hold(Lock());
    return Current().count;
}

int GlyphPages::FirstPage()
{
    ScopedLock hold(Lock());
    return Current().first;
}

bool GlyphPages::IsDirty(int page)
{
    ScopedLock hold(Lock());
    return page >= 0 && page < kSlots && Current().dirty[page];
}

TextureImage* GlyphPages::Image(int page)
{
    ScopedLock hold(Lock());
    return page >= 0 && page < kSlots ? Current().images[page] : nullptr;
}

ImageBlitter* GlyphPages::Blitter(int page)
{
    ScopedLock hold(Lock());
    return page >= 0 && page < kSlots ? Current().blitters[page] : nullptr;
}

} // namespace Tessaly
