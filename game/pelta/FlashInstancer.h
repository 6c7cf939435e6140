// Items that hold named children (containers, sliders, switches), and the named child record.
// A child's item is the sprite's prototype in a prototype read from the file and a clone of its
// own in clones, which own and release their children's items.
#pragma once
#include "game/pelta/FlashItem.h"

#include <memory>
#include <vector>

namespace PeltaFramework {

class FlashContainer;

// One named child of an instancer.
struct Instance {
    // The i8 read from the file (4 for a switch's options); kept and copied.
    int32_t tag = 0;
    std::string name;
    // Null until linked, and when the child's sprite slot is empty.
    FlashItem* item = nullptr;
    // The child's prototype in the sprite.
    int32_t objectIndex = 0;
};

class FlashInstancer : public FlashItem {
public:
    explicit FlashInstancer(int32_t type) : FlashItem(type) {}
    // A clone (ownsContents set) releases its children's items.
    ~FlashInstancer() override;

    // Appends a child.
    virtual void AddChild(int32_t tag, const std::string& childName, FlashItem* item, int32_t childObjectIndex);
    // The item of child `index`; null outside 0..count-1.
    virtual FlashItem* GetChild(int32_t index) const;
    // The item of the first child whose name equals `childName` byte for byte; null when none.
    virtual FlashItem* FindChild(const std::string& childName) const;
    // Command on the named child; 0 when no child has that name.
    virtual int32_t CommandChild(const std::string& childName, int32_t a, int32_t b, int32_t c);
    virtual int32_t ChildCount() const { return int32_t(children.size()); }

    // Shows state `index` of `container` (restarting its animation) when the index names a
    // state; notifies the container's listener with 0x900 in every case.
    static void ShowInstance(int32_t index, FlashContainer* container);

    // Stores the listener and hands it to every child item.
    void SetListener(MenuDelegate* newListener) override;
    // Forwarded to every child item.
    void Update(uint32_t elapsedMs) override;
    void Draw(Manager* context, const Transform& t) override;
    // Each child's item becomes the sprite's object of the child's index (null when outside or
    // empty), which takes the child's name.
    void Link(SpriteFL2& sprite) override;
    DisplayObjectFL2* FindChildObject(const std::string& childName) override { return FindChild(childName); }

    std::vector<Instance> children;
    // Set in clones: the children's items (and a container's display copies) are released with it.
    bool ownsContents = false;

protected:
    // Appends to `to` a copy of every child with a clone of its item (null stays null) named as
    // the child; `to` then owns them.
    void CloneChildrenInto(FlashInstancer& to) const;
};

} // namespace PeltaFramework
