// A plain widget that serves as the root of a tree of widgets (the GUI plug-in's root screen has
// an empty name): the base layout, drawing and input routing, nothing of its own.
#pragma once
#include "engine/gui/GUIBase.h"

namespace Tessaly {

class GUIScreen : public GUIBase {
public:
    explicit GUIScreen(const char* name) : GUIBase(name) {}
};

} // namespace Tessaly
