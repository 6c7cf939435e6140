// The minimap in the lower-right corner of the in-game HUD: a frame (this widget, 133 x 132, 20
// units in from the corner, its children clipped to it; units of a 1080-line screen, drawn
// HUDScale() pixels each) around its one child, the contents, which
// show the level's minimap image turned with the camera and centred on the local player, with
// icons for the objective targets, the marked survival enemies, the items, the other players and
// the local player; the contents' draw also draws the screen-edge target arrows. The holder creates
// the frame as "Minimap" and attaches it in GS_GAME. Main thread only.
#pragma once
#include "engine/gui/GUIRect.h"
#include "engine/runtime/math/Vector.h"
#include "game/screens/GUITextures.h"

#include <cstdint>

namespace Tessaly {

class GUIMinimap : public GUIRect {
public:
    // World units across the frame's width (and down its height).
    static constexpr float kScale = 500.0f;
    // Icons that stay on the map sit at least this far inside the frame.
    static constexpr float kClampMargin = 8.0f;
    // The frame image reaches this far past the contents on each side.
    static constexpr float kFrameOverlap = 10.0f;

    // The contents: the map and its icons inside the frame's rectangle.
    class Minimap : public GUIBase {
    public:
        explicit Minimap(GUIMinimap& frame);
        // Nothing without a level; see the file's first lines.
        void Draw() override;

    private:
        GUIMinimap& frame_;
    };

    explicit GUIMinimap(const char* name);

    // The frame texture's size less 20 (once it has one), the contents clipped to the rectangle,
    // then the frame image 10 units larger on each side: while the game has a level or the local
    // player has an actor.
    void Draw() override;
    // The minimap takes no input.
    uint32_t HandleInput(uint32_t code, uint32_t a, uint32_t b) override;

    TextureRef& GetFrameTexture() { return frameTexture_; }
    TextureRef& GetIconTexture() { return iconTexture_; }
    Minimap* GetContents() const { return contents_; }

    // The cosine and sine of the view angle of the last contents draw (1 and 0 before one).
    static float ViewCosine();
    static float ViewSine();

private:
    TextureRef frameTexture_;
    TextureRef iconTexture_;
    Minimap* contents_ = nullptr;
};

} // namespace Tessaly
