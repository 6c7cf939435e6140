/*
 * Keeps a single child of a group in play by hiding the others and passing messages, updates and
 * drawing through that one. Select is the one place that changes currentOption and selectedIndex,
 * and the two have to agree, because OnMessage accepts a press from currentOption but steps on
 * from selectedIndex. Link and Clone both end in Select, once the children are there.
 */
#include "game/pelta/FlashSwitch.h"

namespace PeltaFramework {

namespace {

void ShowOption(FlashItem* option, bool shown)
{
    // The visible flag follows only when SetShown returns true; on false it keeps its old value.
    if (option && option->SetShown(shown))
        option->visible = shown ? 1 : 0;
}

} // namespace

void FlashSwitch::Select(int32_t index)
{
    if (children.empty()) {
        currentOption = nullptr;
        selectedIndex = 0;
        return;
    }
    if (index < 0 || index >= int32_t(children.size()))
        index = 0;
    // Every other option is hidden, not only the one shown before: fresh clones start with all
    // of their options visible.
    for (int32_t i = 0; i < int32_t(children.size()); ++i)
        if (i != index)
            ShowOption(children[std::size_t(i)].item, false);
    currentOption = children[std::size_t(index)].item;
    ShowOption(currentOption, true);
    selectedIndex = index;
}

int32_t FlashSwitch::OnMessage(FlashItem* sender, uint32_t code, int32_t value, void* pointer)
{
    (void)value;
    (void)pointer;
    if (!sender || sender != currentOption || code != MSG_OPTION_PRESSED)
        return 0;
    // Three options go 0, 1, 2, 0. Selecting before notifying lets the listener read the new
    // selection.
    Select(selectedIndex + 1 < int32_t(children.size()) ? selectedIndex + 1 : 0);
    Notify(MSG_SWITCH_CHANGED);
    return 0;
}

void FlashSwitch::Update(uint32_t elapsedMs)
{
    if (currentOption)
        currentOption->Update(elapsedMs);
}

void FlashSwitch::Draw(Manager* context, const Transform& t)
{
    if (currentOption)
        currentOption->Draw(context, t);
}

void FlashSwitch::SetListener(MenuDelegate* newListener)
{
    for (Instance& child : children)
        if (child.item)
            child.item->SetListener(this);
    listener = newListener;
}

void FlashSwitch::Link(SpriteFL2& sprite)
{
    FlashInstancer::Link(sprite);
    Select(0);
}

FlashItem* FlashSwitch::Clone() const
{
    auto* copy = new FlashSwitch();
    CloneChildrenInto(*copy);
    for (int i = 0; i < 4; ++i)
        copy->bounds[i] = bounds[i];
    copy->objectIndex = objectIndex;
    // Has to follow CloneChildrenInto: it walks the copy's children to make them report to the
    // copy.
    copy->SetListener(listener);
    copy->Select(selectedIndex);
    return copy;
}

} // namespace PeltaFramework
