// The glyph pages every FreeType font shares: at most 16 pages (4 in the low-memory profile), each a 512 x 512 RGBA8 image packed
// by an ImageBlitter (4 pixels of margin) and uploaded into a dynamic texture "_int/fnts/<page>"
// (Clamp, Linear, kept loaded), on which the page holds a counted reference. Pages are made on
// demand and never evicted; they live until Release. The table and the page pixels change only under the font lock (the process's
// re-entrant "Font" lock), so loader threads cache glyphs while the main thread draws and uploads.
// A new page's image, blitter and texture are made without it, one page at a time, so Put and
// Release are never called with it held; the only lock taken under it is the dynamic-texture lock.
#pragma once
#include "engine/runtime/threads/CriticalSection.h"

#include <array>
#include <cstdint>

namespace Tessaly {

class DynamicTexture;
class ImageBlitter;
class TextureImage;

class GlyphPages {
public:
    static constexpr int kSlots = 32;
    static constexpr int kMaxPages = 16;
    // The pages the low-memory profile ("-lowmem") makes at most, 1 MiB each: the menus and the
    // sample mission's play screen fill more than two; a glyph that finds no room is not drawn.
    static constexpr int kLowMemoryPages = 4;
    static constexpr int kPageSize = 512;
    static constexpr int16_t kPadding = 4;

    // A place found for a glyph bitmap: its page and the bitmap's top left corner there.
    struct Place {
        int page = 0;
        int x = 0;
        int y = 0;
    };
    // The page count and page textures as one moment of the table saw them.
    struct Snapshot {
        int count = 0;
        std::array<DynamicTexture*, kMaxPages> textures{};
    };

    static ICriticalSection& Lock();
    // Clears the table once (the font manager's start); later calls change nothing.
    static void Init();
    // Deletes every page, its blitter and its texture and clears the table.
    static void Release();

    // Copies the bitmap (w x h pixels of 4 bytes) into the first page from the first page with room
    // on, making a page when none has room (below 16 pages, outside the low-memory profile). False
    // before Init, when the glyph's window cannot fit an empty page, or when no page has room and
    // none can be made.
    static bool Put(int w, int h, const uint8_t* pixels, Place& place);
    // Whether a glyph bitmap of w x h pixels, with its margin, fits an empty page: a larger one is
    // never placed, so a font need not render it.
    static bool Fits(int64_t w, int64_t h);
    // The count of Release calls so far: a font frees its glyphs only into the table it cached them in.
    static int Generation();
    // Frees a glyph's place (its pixels read 0), marks the page dirty, and lowers the first page to
    // it. Any thread, with any lock held: the free is queued and applied by the next operation
    // below that holds the font lock, before anything else it does.
    static void Free(int generation, int page, int x, int y, int w, int h);
    // Gives every dirty page's image to its texture again; true when some page was uploaded.
    static bool UploadDirty();
    // Whether every existing page texture is loaded and on the device.
    static bool TexturesReady();
    static Snapshot Take();

    // Read under the lock (tests and the benchmark).
    static int Count();
    static int FirstPage();
    static bool IsDirty(int page);
    static TextureImage* Image(int page);
    static ImageBlitter* Blitter(int page);

private:
    // Puts the bitmap on the first page from the first page on with room; the caller holds the lock.
    static bool PutOnPages(int w, int h, const uint8_t* pixels, Place& place);
};

} // namespace Tessaly
