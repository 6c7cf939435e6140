// A switch: a group of options (children "button0", "button1", ...) of which only the current
// one is shown, updated and drawn. A 0x1100 from the current option moves it to the next option
// (wrapping) and tells the listener 0x1800; the options report to the switch itself.
#pragma once
#include "game/pelta/FlashInstancer.h"

namespace PeltaFramework {

class FlashSwitch : public FlashInstancer, public MenuDelegate {
public:
    FlashSwitch() : FlashInstancer(SWITCH) {}

    // Makes option `index` (0 when outside) the current one, shown, and hides every other
    // option; without options the current option is null and the index 0.
    void Select(int32_t index);
    // 0x1100 from the current option selects the next one and sends 0x1800; anything else is
    // ignored. 0.
    int32_t OnMessage(FlashItem* sender, uint32_t code, int32_t value, void* pointer) override;
    // Forwarded to the current option only.
    void Update(uint32_t elapsedMs) override;
    void Draw(Manager* context, const Transform& t) override;
    // The options report to the switch; `newListener` receives the switch's own messages.
    void SetListener(MenuDelegate* newListener) override;
    // The instancer's Link, then Select(0).
    void Link(SpriteFL2& sprite) override;
    // Options cloned, reporting to the clone, with the source's selection.
    FlashItem* Clone() const override;

    FlashItem* currentOption = nullptr;
    int32_t selectedIndex = 0;
};

} // namespace PeltaFramework
