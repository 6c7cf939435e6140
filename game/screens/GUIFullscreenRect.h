// A rectangle that fills the screen's height and keeps an image's aspect ("GUIFullscreenRect"):
// every Update it is placed in the middle of its parent and scaled so that it is as high as the
// back buffer and, with keep aspect, as wide as that height times its texture's aspect (16:9
// without a loaded texture) times the renderer's aspect correction, else as wide as the back
// buffer. A wide picture on a narrow screen therefore overflows the sides. Main thread.
#pragma once
#include "engine/gui/GUIRect.h"

namespace Tessaly {

class GUIFullscreenRect : public GUIRect {
public:
    explicit GUIFullscreenRect(const char* name);

    // Fits to the screen, then lays out as every widget.
    void Update() override;

    bool keepAspect = true;

protected:
    // Position (0, 0); size and scale from the back buffer and the texture.
    void FitToScreen();
};

} // namespace Tessaly
