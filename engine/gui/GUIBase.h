// A node of the engine's widget tree: a rectangle laid out from its parent's content rectangle
// (anchor flags, position, size, scale, pivot, alpha), drawn children in list order with optional
// scissor clipping, and offered input events topmost (last) child first as 32-bit input codes.
// Widgets are plain heap objects, not plug-in nodes: a parent owns its children and deletes them
// with itself. Main thread only, except construction and destruction, which enter and leave the
// registry of live widgets under its own lock.
//
// Walks (layout, drawing, input) run on a copy of the children list, so a handler may add,
// remove or reorder widgets during them; a widget deleted during a walk is skipped by it.
#pragma once
#include "engine/runtime/math/Vector.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Tessaly {

// x, y, width, height in screen pixels.
struct GUIBox {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

// Input codes of the widget layer.
namespace GUIInput {
enum : uint32_t {
    ButtonDown = 0, ButtonUp = 1, DoubleClick = 2, MouseMove = 3, Wheel = 4, KeyDown = 5, KeyUp = 6,
    PadButtonDown = 7, PadButtonUp = 8, PadAnalog = 9, Character = 10,
    // Between widgets only: a = 0 clears hover, else hover is tested again at b.
    HoverRefresh = 13,
    // Between widgets only: is widget a reachable at the pointer?
    OcclusionQuery = 14,
};
// Answers of the occlusion query.
constexpr uint32_t kReachable = 0x41;
constexpr uint32_t kCovered = 0x40;
} // namespace GUIInput

// Style flags.
namespace GUIStyle {
enum : uint32_t { Border = 0x1, Clip = 0x2, DoubleClick = 0x4 };
}

// Two values packed as 16-bit halves (first low), and back as signed halves.
uint32_t PackGUIHalves(int32_t low, int32_t high);
int32_t LowGUIHalf(uint32_t packed);
int32_t HighGUIHalf(uint32_t packed);

class GUIBase {
public:
    explicit GUIBase(const char* name);
    // Leaves the parent, deletes every child, leaves the registry.
    virtual ~GUIBase();
    GUIBase(const GUIBase&) = delete;
    GUIBase& operator=(const GUIBase&) = delete;

    // Lays this widget out from its parent, then its subtree.
    virtual void Update();
    // Draws the visible children, clipped to the clip rect with the clip style.
    virtual void Draw();
    // Offers the event to the children, last to first; the first non-zero answer; 0 = not handled.
    virtual uint32_t HandleInput(uint32_t code, uint32_t a, uint32_t b);
    // Appends the child (detached from its former parent first, so it is listed once).
    virtual void AddChild(GUIBase* child);
    // Detaches a listed child; nothing for any other widget.
    virtual void RemoveChild(GUIBase* child);
    // Detaches every child without deleting it.
    virtual void RemoveAllChildren();
    // The first direct child of that name, then (recursive) each child's own search in list order.
    virtual GUIBase* FindChild(const char* name, bool recursive);
    virtual void SetParent(GUIBase* parent);
    // Content and clip rect from the rect; the base copies the rect into both.
    virtual void UpdateRects();
    // Sets the enabled flag; on a change the widget first gets the hover refresh (code 13: a = 1
    // when enabling, 0 when disabling) at the input plug-in's mouse position.
    void SetEnabled(bool on);

    // Moves a listed child to the end of its parent's list (drawn last, offered input first).
    static void BringChildToFront(GUIBase* parent, GUIBase* child);
    // The widget and then each ancestor to the front of its own parent.
    static void BringToFront(GUIBase* widget);
    // True while the widget exists (constructed and not yet destroyed).
    static bool IsLive(const GUIBase* widget);
    static std::size_t LiveCount();

    GUIBase* GetParent() const { return parent_; }
    const std::vector<GUIBase*>& GetChildren() const { return children_; }
    const std::string& GetName() const { return name_; }
    // A number no other widget of the process has: what an occlusion query's argument a names.
    uint32_t GetSerial() const { return serial_; }

    // Layout results.
    GUIBox rect;
    GUIBox contentRect;
    GUIBox clipRect;
    Vector2 absolutePosition{0.0f, 0.0f};
    Vector2 absoluteSize{0.0f, 0.0f};
    Vector2 absoluteScale{0.0f, 0.0f};
    float absoluteAlpha = 0.0f;

    // Layout inputs.
    Vector2 position{0.0f, 0.0f};
    // Unscaled; (-1, -1) asks a rectangle widget for its texture's size.
    Vector2 size{1.0f, 1.0f};
    Vector2 scale{1.0f, 1.0f};
    // The point of the widget (a fraction of its size) placed at the anchor point.
    Vector2 pivot{0.0f, 0.0f};
    // Low nibble 2 centre, 4 right; high nibble 0x20 middle, 0x40 bottom; otherwise left and top.
    uint8_t anchor = 0;
    float alpha = 1.0f;
    uint32_t style = 0;
    bool enabled = true;
    bool visible = true;
    bool inputTransparent = false;
    // Owners' own value; the widget layer never reads it.
    int64_t userValue = 0;

protected:
    // A copy of the children list for a walk.
    std::vector<GUIBase*> ChildrenCopy() const { return children_; }
    // How many widgets the process has destroyed so far; a walk reads it before taking its copy.
    static uint64_t DeletionCount();
    // True while a child of a walk's copy exists: answered without the registry's lock as long as
    // no widget has been destroyed since the walk read `deletionsAtCopy`.
    static bool StillLive(const GUIBase* widget, uint64_t deletionsAtCopy);

private:
    GUIBase* parent_ = nullptr;
    std::vector<GUIBase*> children_;
    std::string name_;
    uint32_t serial_;
};

} // namespace Tessaly
