/*
 * Keeps an ordered list of named children and passes the listener, updates, draws and commands
 * down to them. Link points the children at the sprite's prototypes, CloneChildrenInto gives a
 * copy items of its own, and ownsContents tells the destructor whether to release them.
 * ShowInstance works on the container it is given and touches no child list.
 */
#include "game/pelta/FlashInstancer.h"

#include "game/pelta/FlashContainer.h"
#include "game/pelta/SpriteFL2.h"

namespace PeltaFramework {

FlashInstancer::~FlashInstancer()
{
    if (!ownsContents)
        return;
    for (Instance& child : children)
        if (child.item)
            child.item->Release();
}

void FlashInstancer::AddChild(int32_t tag, const std::string& childName, FlashItem* item, int32_t childObjectIndex)
{
    // The item is stored as given; when ownsContents is set, the destructor releases it with the
    // rest.
    children.push_back(Instance{tag, childName, item, childObjectIndex});
}

FlashItem* FlashInstancer::GetChild(int32_t index) const
{
    if (index < 0 || index >= int32_t(children.size()))
        return nullptr;
    return children[std::size_t(index)].item;
}

FlashItem* FlashInstancer::FindChild(const std::string& childName) const
{
    for (const Instance& child : children)
        if (child.name == childName)
            return child.item;
    return nullptr;
}

int32_t FlashInstancer::CommandChild(const std::string& childName, int32_t a, int32_t b, int32_t c)
{
    FlashItem* child = FindChild(childName);
    return child ? child->Command(a, b, c) : 0;
}

void FlashInstancer::ShowInstance(int32_t index, FlashContainer* container)
{
    if (!container)
        return;
    // With two displays, index 2 or -1 leaves the state and player alone, yet the message below
    // still goes out.
    if (index >= 0 && index < int32_t(container->displays.size())) {
        container->currentState = index;
        AnimFL2* display = container->displays[std::size_t(index)];
        container->player.Show(display);
        for (int i = 0; i < 4; ++i) {
            const float value = display ? display->bounds[i] : 0.0f;
            container->bounds[i] = value;
            // Holds the unmapped bounds until the next Draw maps them through the current matrix.
            container->screenRect[i] = value;
        }
    }
    container->Notify(MSG_INSTANCE_SHOWN);
}

void FlashInstancer::SetListener(MenuDelegate* newListener)
{
    listener = newListener;
    for (Instance& child : children)
        if (child.item)
            child.item->SetListener(newListener);
}

void FlashInstancer::Update(uint32_t elapsedMs)
{
    for (Instance& child : children)
        if (child.item)
            child.item->Update(elapsedMs);
}

void FlashInstancer::Draw(Manager* context, const Transform& t)
{
    for (Instance& child : children)
        if (child.item)
            child.item->Draw(context, t);
}

void FlashInstancer::Link(SpriteFL2& sprite)
{
    for (Instance& child : children) {
        child.item = sprite.GetObject(child.objectIndex);
        // Children with the same object index share one prototype, which ends up with the last
        // child's name; cloning names each copy after its own child again.
        if (child.item)
            child.item->name = child.name;
    }
}

void FlashInstancer::CloneChildrenInto(FlashInstancer& to) const
{
    to.ownsContents = true;
    for (const Instance& child : children) {
        FlashItem* copy = child.item ? child.item->Clone() : nullptr;
        if (copy)
            copy->name = child.name;
        // A null item still takes a slot, so a clone that starts empty keeps the same child
        // indices.
        to.children.push_back(Instance{child.tag, child.name, copy, child.objectIndex});
    }
}

} // namespace PeltaFramework
