// The font resource ("Font", "FontBase") the GUI and the game screens draw text with: a file name,
// a pixel size and a super-sample level. Its load (on a loader thread) asks the font manager for a
// back end that reads the file, or the built-in font when the file name is empty; measuring,
// wrapping and drawing are forwarded to that back end from the main thread, each first asking for
// the font to be loaded. Without a back end they draw nothing and answer 0 or the text unchanged.
// FontInstance is the per-use instance and adds nothing.
#pragma once
#include "engine/font/IFont.h"
#include "engine/resource/Resource.h"
#include "engine/resource/ResourceInstance.h"

#include <atomic>
#include <cstddef>
#include <string>

namespace Tessaly {

class Font : public Resource {
    TESSALY_CLASS(Font)

public:
    Font() = default;
    // Deletes the back end.
    ~Font() override;

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "FontBase"; }
    const char* GetInstanceTypeKey() const override { return "FontInstance"; }
    // Makes the back end, then completes the load as every resource does.
    bool onLoad() override;
    // Deletes the back end.
    bool onUnload() override;
    // The resource's step, then the back end's (which uploads changed glyph pages).
    void Update() override;

    virtual void DrawText(const EngineString& text, const Vector4& color, const Vector2& position, bool topAlign);
    virtual int MeasureText(const EngineString& text);
    virtual std::string WrapText(const EngineString& text, float maxWidth);
    virtual float GetLineHeight();

    // The compressed font block the font loads when FileName is empty (the built-in fonts).
    void SetBuiltInData(const void* block, std::size_t size);
    // The loaded back end; null before a load and when no back end read the font.
    IFont* GetBackEnd() const { return backEnd_.load(); }
    // How many loads have made a back end: a text measured in the font stays valid while it is the same.
    uint32_t GetLoadCount() const { return loadCount_.load(); }

    void SetFileNameCB(const SValue& value, int index);
    void SetSizeCB(const SValue& value, int index);
    void SetSuperSampleCB(const SValue& value, int index);

    EngineString FileName;
    int32_t Size = 14;
    // 0 to 2, handed to the back end.
    int32_t SuperSample = 0;

private:
    // The back end once loaded: asks for a load when there is none yet and keeps the font from
    // idling out.
    IFont* BackEndInUse();
    void DeleteBackEnd();

    // Owned; written by the load on a loader thread, read on the main thread.
    std::atomic<IFont*> backEnd_{nullptr};
    std::atomic<uint32_t> loadCount_{0};
    const void* builtInData_ = nullptr;
    std::size_t builtInSize_ = 0;
};

class FontInstance : public ResourceInstance {
    TESSALY_CLASS(FontInstance)

public:
    const char* GetTypeName() const override { return "FontInstanceBase"; }
};

// Set a font's Size or FileName as the attribute callbacks do, then reload it.
void SetFontSize(Font* font, const SValue& value);
void SetFontFileName(Font* font, const SValue& value);

} // namespace Tessaly
