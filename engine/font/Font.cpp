/*
 * Keeps one back-end object per font in an atomic pointer that a load swaps in and an unload swaps
 * out. The setters store a value and then call Reload, so that onLoad reads the new settings. Text
 * calls go through BackEndInUse, which requests a missing load and yields null until the state is
 * LS_LOADED; until then the callers return their fallback.
 */
#include "engine/font/Font.h"

#include "engine/font/FontManager.h"

#include <algorithm>

namespace Tessaly {

Font::~Font()
{
    DeleteBackEnd();
}

void Font::RegisterMembers(const char* key)
{
    Resource::RegisterMembers(key);
    Declare(key, "FileName", FileName, &Font::SetFileNameCB);
    Declare(key, "Size", Size, &Font::SetSizeCB);
    Declare(key, "SuperSample", SuperSample, &Font::SetSuperSampleCB);
}

bool Font::onLoad()
{
    // SuperSample can be assigned without its setter's clamp, so a value outside 0 to 2 becomes 0
    // here: 3 gives 0, while the setter turns 3 into 2.
    const int mode = SuperSample == 1 || SuperSample == 2 ? SuperSample : 0;
    FontManager* manager = FontManager::Instance();
    IFont* backEnd = nullptr;
    if (manager && FileName.Length() > 0)
        backEnd = manager->CreateFontFromFile(FileName.c_str(), Size, mode);
    else if (manager && builtInData_)
        backEnd = manager->CreateFontFromMemory(builtInData_, builtInSize_, Size, mode);
    // The new pointer, null included, is in place before the old object is deleted, so a later
    // read of backEnd_ no longer finds the old one.
    if (IFont* old = backEnd_.exchange(backEnd))
        old->Delete();
    loadCount_.fetch_add(1);
    return Resource::onLoad();
}

bool Font::onUnload()
{
    DeleteBackEnd();
    return Resource::onUnload();
}

void Font::Update()
{
    Resource::Update();
    if (IFont* backEnd = backEnd_.load())
        backEnd->Update();
}

void Font::DeleteBackEnd()
{
    if (IFont* backEnd = backEnd_.exchange(nullptr))
        backEnd->Delete();
}

IFont* Font::BackEndInUse()
{
    // Only LS_NONE starts a load, so a text call made while one is running does not ask again.
    if (GetLoadingState() == LS_NONE)
        Load();
    SetIdleTime(0.0f);
    // Published only by a completed load.
    return GetLoadingState() == LS_LOADED ? backEnd_.load() : nullptr;
}

void Font::DrawText(const EngineString& text, const Vector4& color, const Vector2& position, bool topAlign)
{
    if (IFont* backEnd = BackEndInUse())
        backEnd->DrawText(text, color, position, topAlign);
}

int Font::MeasureText(const EngineString& text)
{
    IFont* backEnd = BackEndInUse();
    return backEnd ? backEnd->MeasureText(text) : 0;
}

std::string Font::WrapText(const EngineString& text, float maxWidth)
{
    IFont* backEnd = BackEndInUse();
    return backEnd ? backEnd->WrapText(text, maxWidth) : std::string(text.c_str(), std::size_t(text.Length()));
}

float Font::GetLineHeight()
{
    IFont* backEnd = BackEndInUse();
    return backEnd ? backEnd->GetLineHeight() : 0.0f;
}

void Font::SetBuiltInData(const void* block, std::size_t size)
{
    // Keeps the pointer, not a copy, so the block must outlive the font's loads; no reload follows
    // from here.
    builtInData_ = block;
    builtInSize_ = size;
}

void Font::SetFileNameCB(const SValue& value, int)
{
    FileName = value.ToString();
    Reload();
}

void Font::SetSizeCB(const SValue& value, int)
{
    Size = value.ToInt();
    Reload();
}

void Font::SetSuperSampleCB(const SValue& value, int)
{
    SuperSample = std::clamp(value.ToInt(), 0, 2);
    Reload();
}

void SetFontSize(Font* font, const SValue& value)
{
    if (font)
        font->SetSizeCB(value, 0);
}

void SetFontFileName(Font* font, const SValue& value)
{
    if (font)
        font->SetFileNameCB(value, 0);
}

} // namespace Tessaly
