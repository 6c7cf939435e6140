// The menu pages' standard captions: the elements that every page labels with their own names
// (each name is also its menu text key).
#pragma once

namespace PeltaFramework {
class FlashContainer;
}

// The element names that LabelMenuElements labels, in order.
extern const char* const MenuLabelKeys[32];

// Each element of the page named in MenuLabelKeys takes its name as a localised text: a label as
// its text, a button as its caption. Other kinds, missing names and a null page are skipped.
void LabelMenuElements(PeltaFramework::FlashContainer* page);
