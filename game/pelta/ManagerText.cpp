// The manager's text services: measuring, wrapping, queueing and laying out texts, and the text
// passes of Render.
#include "game/pelta/Manager.h"

#include "engine/font/Font.h"
#include "engine/render/ImmediateRenderer.h"
#include "engine/render/Renderer.h"
#include "engine/render/ShaderManager.h"
#include "game/pelta/Font.h"

#include <utility>

namespace PeltaFramework {

namespace {

constexpr int32_t kTextWorldTransform = 0;

// The game fonts of the handles met in one Render, each looked up by name once (no font is
// given up while the texts are drawn).
class RenderFontLookup {
public:
    Tessaly::Font* Of(uint32_t handle)
    {
        for (const auto& [known, font] : found_)
            if (known == handle)
                return font;
        found_.emplace_back(handle, Font::GameFont(handle));
        return found_.back().second;
    }

private:
    std::vector<std::pair<uint32_t, Tessaly::Font*>> found_;
};

enum class CharacterClass { Word, Blank, Newline, End };

CharacterClass ClassOf(const std::string& text, std::size_t i)
{
    if (i >= text.size())
        return CharacterClass::End;
    if (text[i] == '\n')
        return CharacterClass::Newline;
    return text[i] == ' ' || text[i] == '\t' ? CharacterClass::Blank : CharacterClass::Word;
}

// The offset an alignment puts a span at: 0x10 half of it, then `end` the whole of it, then
// `start` none (later tests win).
float AlignedSpan(uint32_t flags, float span, uint32_t end, uint32_t start)
{
    float offset = 0.0f;
    if (flags & 0x10)
        offset = span * 0.5f;
    if (flags & end)
        offset = span;
    if (flags & start)
        offset = 0.0f;
    return offset;
}

} // namespace

TextSize Manager::MeasureText(const std::string& text, uint32_t fontHandle)
{
    Tessaly::Font* font = Font::GameFont(fontHandle);
    if (!font)
        return {};
    return {float(font->MeasureText(EngineString(text.c_str()))), font->GetLineHeight()};
}

std::string Manager::WrapText(uint32_t fontHandle, const std::string& text, int32_t maxWidth, int32_t* lineCount)
{
    if (text.empty())
        return {};
    std::string result, line, word, blanks;
    bool newline = false;
    int32_t counter = 0;
    CharacterClass previous = ClassOf(text, 0);
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const CharacterClass current = ClassOf(text, i);
        if (current != previous && !word.empty()) {
            const bool overflow = int32_t(MeasureText(line + word, fontHandle).width) > maxWidth;
            if (!overflow) {
                line += blanks + word;
                blanks.clear();
                word.clear();
            }
            if (overflow || newline) {
                result += line + '\n';
                line.clear();
                blanks.clear();
                ++counter;
                newline = false;
                if (overflow) {
                    line = word;
                    word.clear();
                }
            }
        }
        if (current == CharacterClass::Word)
            word += text[i];
        else if (current == CharacterClass::Blank)
            blanks += text[i];
        else if (current == CharacterClass::Newline)
            newline = true;
        previous = current;
    }
    result += line;
    if (lineCount)
        *lineCount = counter + 1;
    return result;
}

void Manager::AddText(uint32_t fontHandle, const std::string& text, const Transform& t)
{
    PushMatrix();
    Tessaly::Matrix4& m = Top();
    if (int32_t(t.positionX) != 0 || int32_t(t.positionY) != 0)
        MoveAlongRows(m, t.positionX, t.positionY);
    if (t.rotationZ != 0.0f)
        TurnRows(m, t.rotationZ);
    if (t.scaleX != 1.0f || t.scaleY != 1.0f)
        ScaleRows(m, t.scaleX, t.scaleY);
    if (int32_t(t.pivotX) != 0 || int32_t(t.pivotY) != 0)
        MoveAlongRows(m, -t.pivotX, -t.pivotY);
    PushState();
    texts_.push_back({text, fontHandle, GetState().color * t.color, GetCurrentTransform()});
    PopMatrix();
    PopState();
}

void Manager::DrawText(uint32_t fontHandle, const std::string& text, const uint32_t* flags, const Transform& t)
{
    DrawLines(fontHandle, MeasureLines(fontHandle, text), flags, t);
}

TextLines Manager::MeasureLines(uint32_t fontHandle, const std::string& text)
{
    TextLines result;
    Tessaly::Font* font = Font::GameFont(fontHandle);
    if (font)
        result.lineHeight = font->GetLineHeight();
    std::size_t cut = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && i + 1 != text.size())
            continue;
        result.lines.push_back(text.substr(cut, i + 1 - cut));
        result.widths.push_back(font ? float(font->MeasureText(EngineString(result.lines.back().c_str()))) : 0.0f);
        cut = i + 1;
    }
    return result;
}

void Manager::DrawLines(uint32_t fontHandle, const TextLines& text, const uint32_t* flags, const Transform& t)
{
    const uint32_t bits = flags ? *flags : 0;
    const float height = text.lineHeight * t.scaleY;
    float vertical = 0.0f;
    if (bits & 0x10)
        vertical = height * 0.5f;
    if (bits & 0x08)
        vertical = height;
    if (bits & 0x04)
        vertical = 0.0f;
    PushMatrix();
    Transform placed = t;
    placed.positionY -= float(int32_t(vertical));
    for (std::size_t i = 0; i < text.lines.size(); ++i) {
        // The pivot is taken in the text's own scaled axes (AddText), so it is the unscaled span:
        // the text lands where it would at scale 1, scaled about its aligned end.
        Transform lineTransform = placed;
        lineTransform.pivotX = AlignedSpan(bits, text.widths[i], 0x02, 0x01);
        AddText(fontHandle, text.lines[i], lineTransform);
        placed.positionY += placed.scaleY * text.lineHeight;
    }
    PopMatrix();
}

void Manager::DrawTexts()
{
    Tessaly::Renderer* renderer = Tessaly::Renderer::Instance();
    if (!renderer || texts_.empty())
        return;
    Tessaly::ShaderManager* shaders = Tessaly::ShaderManager::Instance();
    Tessaly::ImmediateRenderer* immediate = Tessaly::ImmediateRenderer::Instance();
    RenderFontLookup fonts;
    if (shaders)
        shaders->SetBasicShaders(false, false, false);
    renderer->SetBlendMode(1);
    for (const TextItem& item : texts_) {
        renderer->SetTransform(kTextWorldTransform, GetWorldTransform(item.transform));
        fonts.Of(item.fontHandle);
        if (immediate)
            immediate->Color(1.0f, 1.0f, 1.0f, 0.5f);
    }
    if (shaders)
        shaders->SetBasicShaders(true, false, false);
    renderer->SetBlendMode(1);
    for (const TextItem& item : texts_) {
        renderer->SetTransform(kTextWorldTransform, GetWorldTransform(item.transform));
        // Top-aligned: the font's cap height down from the item's position, so that capitals' ink
        // starts at the position the layout placed the line at, not a line above it.
        if (Tessaly::Font* font = fonts.Of(item.fontHandle))
            font->DrawText(EngineString(item.text.c_str()),
                           Tessaly::Vector4{item.color.r, item.color.g, item.color.b, item.color.a},
                           Tessaly::Vector2{0.0f, 0.0f}, true);
    }
}

} // namespace PeltaFramework
