// The interface of a font back end: a child of the font manager marked with the loader bit, whose
// prototype says which files it reads and makes the objects that load one font each and measure,
// wrap and draw its text. The ready flag says whether the glyph pages the font draws from are on
// the device.
#pragma once
#include "engine/runtime/math/Vector.h"
#include "engine/runtime/plugins/LoaderFlag.h"
#include "engine/runtime/plugins/PluginNode.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Tessaly {

class IFont : public PluginNode {
    TESSALY_ABSTRACT_CLASS(IFont)

public:
    IFont() { flags_ |= NODE_LOADER; }

    // Prepares and deletes the glyph pages every object of the class shares.
    virtual void InitPages() {}
    virtual void ReleasePages() {}
    // A file-dialog filter, "Font files(*.ttf)|*.ttf".
    virtual const char* GetFilter() const = 0;
    // Whether a compressed block of `size` bytes holds a font this class reads.
    virtual bool TestData(const void* block, std::size_t size) = 0;
    virtual bool CanLoad(const char* name) const = 0;
    // Loads from a compressed block or a file at `pixelSize`; false when the font cannot be read.
    virtual bool LoadFromMemory(const void* block, std::size_t size, int pixelSize, int superSample) = 0;
    virtual bool LoadFromFile(const char* name, int pixelSize, int superSample) = 0;
    // Draws the text through the immediate renderer in the colour at `position`: the top of its
    // capitals with `topAlign`, else its base line. Returns the widest pen position reached; a
    // character with no glyph is skipped. Main thread.
    virtual float DrawText(const EngineString& text, const Vector4& color, const Vector2& position,
                           bool topAlign) = 0;
    // The widest line in pixels.
    virtual int MeasureText(const EngineString& text) = 0;
    // The text with line breaks (code 10) put in where a line would pass `maxWidth`; a plain
    // string, so that the added breaks never cut a long text short.
    virtual std::string WrapText(const EngineString& text, float maxWidth) = 0;
    virtual float GetLineHeight() const = 0;

    bool IsReady() const { return ready_.load() != 0; }

protected:
    std::atomic<uint8_t> ready_{0};
};

} // namespace Tessaly
