#include "game/pelta/FlashLabel.h"

#include "game/pelta/Font.h"
#include "game/pelta/Manager.h"
#include "game/screens/LocalisedTexts.h"

namespace PeltaFramework {

namespace {

ResourceRegistry& LabelFonts()
{
    static ResourceRegistry fonts;
    return fonts;
}

} // namespace

FlashLabel::~FlashLabel()
{
    Resource::Release(font);
}

uint32_t FlashLabel::FontHandle() const
{
    return Font::GetFontHandle(fontName, uint16_t(fontSize));
}

void FlashLabel::SetFont(const std::string& newFontName)
{
    Resource::Release(font);
    font = dynamic_cast<Font*>(Resource::Get(LabelFonts(), "FONT", newFontName));
    fontName = newFontName;
    localise = 0;
    (void)Font::GameFont(FontHandle());
}

void FlashLabel::Update(uint32_t elapsedMs)
{
    (void)elapsedMs;
    (void)Font::GameFont(FontHandle());
}

void FlashLabel::Draw(Manager* context, const Transform& t)
{
    if (!visible)
        return;
    Manager* stacks = context ? context : Manager::GetInstance();
    // The bounds mapped by t without its rotation.
    const float x = t.positionX + t.scaleX * (t.pivotX + bounds[0]);
    const float y = t.positionY + t.scaleY * (t.pivotY + bounds[1]);
    const float w = t.scaleX * bounds[2];
    const float h = t.scaleY * bounds[3];
    if (context)
        context->PushState();
    stacks->PushMatrix();
    stacks->ApplyTransform(t, true);
    worldTransform = stacks->GetCurrentTransform();
    stacks->PopMatrix();
    if (!context)
        return;
    context->SetSnap();
    Transform anchored = t;
    anchored.positionX = (alignFlags & 0x02) ? x + w : (alignFlags & 0x01) ? x : x + w * 0.5f;
    anchored.positionY = (alignFlags & 0x04) ? y : (alignFlags & 0x08) ? y + h : y + h * 0.5f;
    const uint32_t handle = FontHandle();
    const TextLines& lines = LaidOut(context, localise ? GetMenuText(text) : text);
    context->PushMatrix();
    context->PushState();
    context->SetBlendMode(3);
    if (hasColor)
        context->SetColor(color.a, color.r, color.g, color.b);
    // The draw state holds t's colour already (ApplyTransform above): the placement adds the
    // label's own text colour, unless a screen forced one.
    Transform placement = CombineTransforms(textTransform, anchored);
    placement.color = hasColor ? Color{} : textTransform.color;
    context->DrawLines(handle, lines, &alignFlags, placement);
    context->ResetColor();
    context->PopState();
    context->PopMatrix();
    context->ClearSnap();
    context->PopState();
}

// Buttons sharing one timeline write their captions into the same label in turn, so the label
// keeps the lines of several texts; a label whose text keeps changing starts over past the limit.
// The font handle and the width are all the layout depends on besides the text drawn, which is
// looked up again each draw for a localised label (so a change of language shows at once).
const TextLines& FlashLabel::LaidOut(Manager* context, const std::string& shown)
{
    constexpr std::size_t kKeptTexts = 256;
    const uint32_t handle = FontHandle();
    const int32_t width = int32_t(bounds[2]);
    if (handle != laidOutHandle_ || width != laidOutWidth_ || laidOut_.size() >= kKeptTexts) {
        laidOut_.clear();
        laidOutHandle_ = handle;
        laidOutWidth_ = width;
    }
    auto kept = laidOut_.try_emplace(shown).first;
    // A line height of 0 means the font was not loaded yet: laid out again until it is.
    if (kept->second.lineHeight <= 0.0f)
        kept->second = context->MeasureLines(handle, context->WrapText(handle, shown, width));
    return kept->second;
}

FlashItem* FlashLabel::Clone() const
{
    auto* copy = new FlashLabel();
    copy->name = name;
    copy->text = text;
    copy->alignFlags = alignFlags;
    copy->fontSize = fontSize;
    copy->textTransform = textTransform;
    for (int i = 0; i < 4; ++i) {
        copy->bounds[i] = bounds[i];
        copy->screenRect[i] = screenRect[i];
    }
    copy->worldTransform = worldTransform;
    copy->time = time;
    copy->objectIndex = objectIndex;
    copy->storedValue = storedValue;
    copy->SetFont(fontName);
    return copy;
}

} // namespace PeltaFramework
