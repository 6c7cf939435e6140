// The menu pages' standard captions: the elements that every page labels with their own names
// (each name is also its menu text key); and a label's text set as it is or as a menu text key.
#pragma once
#include <cstddef>
#include <string>

namespace PeltaFramework {
class FlashContainer;
class FlashItem;
class FlashLabel;
} // namespace PeltaFramework

namespace Tessaly {
class Font;
}

// The element names that LabelMenuElements labels, in order.
extern const char* const MenuLabelKeys[33];

// Each element of the page named in MenuLabelKeys takes its name as a localised text: a label as
// its text, a button as its caption. Other kinds, missing names and a null page are skipped.
void LabelMenuElements(PeltaFramework::FlashContainer* page);
// The same with another table of `count` names.
void LabelElements(PeltaFramework::FlashContainer* page, const char* const* keys, std::size_t count);
// A label shows the text, localised as a menu text key or as it is; anything else is skipped.
void SetLabelText(PeltaFramework::FlashItem* element, const std::string& text, bool localise);
// The menu font of the label's size (24 without one), to fit a name into it.
Tessaly::Font* LabelFont(const PeltaFramework::FlashLabel& label);
