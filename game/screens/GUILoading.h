// The loading screen ("Loading"), shown while a level loads or a network game is joined: the map's
// loading picture in the 16:9 box of the full-screen rectangle over a black screen, an animated
// icon (16 frames side by side, 16 a second) at the box's lower-left corner, the map's name at the
// top and its description, a line for each "\n", at the bottom. Whoever starts a load sets the
// three values first. Main thread.
#pragma once
#include "game/screens/GUIFullscreenRect.h"
#include "game/screens/GUITextures.h"

#include <string>
#include <vector>

namespace Tessaly {

class GUILoading : public GUIFullscreenRect {
public:
    // The icon strip's frames and their rate.
    static constexpr int kIconFrames = 16;
    static constexpr float kIconSize = 64.0f;

    explicit GUILoading(const char* name);

    // The black screen, the picture (white without one), the icon, the title and the lines, then
    // the children.
    void Draw() override;

    // The picture (null: none), the title and the description.
    void SetTexts(BaseTexture* picture, const std::string& title, const std::string& text);
    BaseTexture* GetPicture() { return picture_.Get(); }
    const std::string& GetTitle() const { return title_; }
    const std::string& GetText() const { return text_; }

    // The icon frame shown at `seconds` of the application timer.
    static int IconFrame(double seconds);
    // The icon at the lower-left corner of the box (its left edge at least 0) in the colour,
    // blended; the main menu's intro draws it too.
    static void DrawIcon(const Vector2& boxPosition, const Vector2& boxSize, const Vector4& colour);
    // The text cut at each "\n" (each piece without it); a trailing "\n" makes no empty line.
    static std::vector<std::string> SplitLines(const std::string& text);

private:
    void DrawPicture(const Vector4& white);
    void DrawTexts(float width, float height);

    TextureRef picture_;
    std::string title_;
    std::string text_;
};

} // namespace Tessaly
