/*
 * Implements the widget tree: layout runs from parent to child, drawing goes through the children
 * in list order and input goes through them in reverse. Update needs the parent's absolute values
 * and content rectangle to be current, so it finishes a widget before descending. Walks use a
 * copied child list and compare a process-wide destruction count to learn whether a copied pointer
 * may be stale; only then do they search the locked registry of live widgets. Parent links and
 * child lists change together through AddChild and RemoveChild.
 */
#include "engine/gui/GUIBase.h"

#include "engine/gui/GUIDrawing.h"
#include "engine/runtime/input/Input.h"
#include "engine/runtime/plugins/ProcessLocks.h"

#include <algorithm>
#include <atomic>
#include <set>

namespace Tessaly {

namespace {

// Every live widget, by address; guarded by the widget-list lock.
std::set<const GUIBase*>& LiveWidgets()
{
    // Allocated once and not deleted, so widgets destroyed during static destruction can still
    // unregister.
    static auto* widgets = new std::set<const GUIBase*>();
    return *widgets;
}

ICriticalSection& WidgetLock()
{
    return GetProcessLock(ProcessLock::WidgetList);
}

// The anchor offset within a span: half for the centre bit, all for the far bit (centre wins).
float AnchorOffset(uint8_t nibble, uint8_t centre, uint8_t far, float span)
{
    // Anchor 0x42 arrives here as 0x02 for x and 0x40 for y: half the width, the full height.
    if (nibble & centre)
        return span * 0.5f;
    if (nibble & far)
        return span;
    return 0.0f;
}

// Widgets destroyed so far: a walk that saw no destruction since its copy needs no registry look-up.
std::atomic<uint64_t>& Deletions()
{
    static std::atomic<uint64_t> count{0};
    return count;
}

uint32_t NextSerial()
{
    static std::atomic<uint32_t> counter{0};
    // fetch_add returns the old value, so the first serial is 1, and 0 stays unused until the
    // counter wraps.
    return counter.fetch_add(1) + 1;
}

} // namespace

uint32_t PackGUIHalves(int32_t low, int32_t high)
{
    // Each value keeps only its low 16 bits: (-1, 2) packs to 0x0002FFFF, and LowGUIHalf turns
    // 0xFFFF back into -1. Values outside -32768 to 32767 do not survive the round trip.
    return uint32_t(uint16_t(low)) | uint32_t(uint16_t(high)) << 16;
}

int32_t LowGUIHalf(uint32_t packed)
{
    return int16_t(uint16_t(packed & 0xFFFF));
}

int32_t HighGUIHalf(uint32_t packed)
{
    return int16_t(uint16_t(packed >> 16));
}

GUIBase::GUIBase(const char* name) : name_(name ? name : ""), serial_(NextSerial())
{
    ScopedLock lock(WidgetLock());
    LiveWidgets().insert(this);
}

GUIBase::~GUIBase()
{
    Deletions().fetch_add(1);
    // Unlinking first keeps the parent from holding a pointer to a widget that is going away.
    if (parent_)
        parent_->RemoveChild(this);
    // Each deleted child removes itself from children_, so the loop needs a copy. The registry
    // test skips a child that an earlier deletion took with it.
    for (GUIBase* child : ChildrenCopy())
        if (child && IsLive(child))
            delete child;
    ScopedLock lock(WidgetLock());
    LiveWidgets().erase(this);
}

bool GUIBase::IsLive(const GUIBase* widget)
{
    ScopedLock lock(WidgetLock());
    return LiveWidgets().count(widget) != 0;
}

uint64_t GUIBase::DeletionCount()
{
    return Deletions().load();
}

bool GUIBase::StillLive(const GUIBase* widget, uint64_t deletionsAtCopy)
{
    return DeletionCount() == deletionsAtCopy || IsLive(widget);
}

std::size_t GUIBase::LiveCount()
{
    ScopedLock lock(WidgetLock());
    return LiveWidgets().size();
}

void GUIBase::Update()
{
    if (parent_) {
        const GUIBase& p = *parent_;
        absoluteAlpha = p.absoluteAlpha * alpha;
        absoluteScale = {scale.x * p.absoluteScale.x, scale.y * p.absoluteScale.y};
        absoluteSize = {size.x * absoluteScale.x, size.y * absoluteScale.y};
        const float anchorX = p.contentRect.x + AnchorOffset(anchor & 0x0F, 0x02, 0x04, p.contentRect.width);
        const float anchorY = p.contentRect.y + AnchorOffset(anchor & 0xF0, 0x20, 0x40, p.contentRect.height);
        // With a parent content x of 100 and width of 400, anchor 2 gives anchorX 300. Position
        // 10, size 80, scale 1 and pivot 0.5 then place the left edge at 10 + 300 - 40 = 270.
        absolutePosition = {position.x * absoluteScale.x + anchorX - absoluteSize.x * pivot.x,
                            position.y * absoluteScale.y + anchorY - absoluteSize.y * pivot.y};
        rect = {absolutePosition.x, absolutePosition.y, absoluteSize.x, absoluteSize.y};
        UpdateRects();
    } else {
        // Without a parent, anchor and pivot play no part, and rect, contentRect and clipRect are
        // left as they are. The children still anchor to contentRect, so a root has to get it some
        // other way.
        absolutePosition = position;
        absoluteSize = {size.x * scale.x, size.y * scale.y};
        absoluteScale = scale;
        absoluteAlpha = alpha;
    }
    // Read before the copy is made: a destruction after this point changes the count and sends
    // StillLive to the registry.
    const uint64_t deletions = DeletionCount();
    for (GUIBase* child : ChildrenCopy())
        if (StillLive(child, deletions))
            child->Update();
}

void GUIBase::Draw()
{
    Renderer* renderer = Renderer::Instance();
    // Without children the scissor would only be set and put back.
    if (!renderer || children_.empty())
        return;
    const bool keptOn = renderer->ScissorOn;
    const ScissorRect kept = renderer->Scissor;
    const ScissorRect own = GUIDrawing::ScissorOf(clipRect);
    if (style & GUIStyle::Clip)
        renderer->SetScissorRect(&own);
    else if (keptOn)
        renderer->SetScissorRect(&kept);
    // Read back after the calls above, so the culling below tests the scissor actually in force,
    // whether inherited or this widget's own.
    const bool clipping = renderer->ScissorOn;
    const ScissorRect edges = renderer->Scissor;
    const uint64_t deletions = DeletionCount();
    for (GUIBase* child : ChildrenCopy()) {
        if (!StillLive(child, deletions))
            continue;
        // Signed edges: a clip rect that starts left of or above the screen still shows children.
        if (clipping && (child->absolutePosition.x > float(edges.right) ||
                         float(edges.left) > child->absolutePosition.x + child->absoluteSize.x ||
                         child->absolutePosition.y > float(edges.bottom) ||
                         float(edges.top) > child->absolutePosition.y + child->absoluteSize.y))
            continue;
        if (child->visible)
            child->Draw();
    }
    // Puts back the scissor found on entry, so a sibling drawn next starts from its parent's
    // clipping and not from this widget's.
    renderer->SetScissorRect(keptOn ? &kept : nullptr);
}

uint32_t GUIBase::HandleInput(uint32_t code, uint32_t a, uint32_t b)
{
    const uint64_t deletions = DeletionCount();
    const std::vector<GUIBase*> copy = ChildrenCopy();
    for (auto it = copy.rbegin(); it != copy.rend(); ++it) {
        if (!StillLive(*it, deletions))
            continue;
        if (const uint32_t answer = (*it)->HandleInput(code, a, b))
            return answer;
    }
    return 0;
}

void GUIBase::AddChild(GUIBase* child)
{
    if (!child || child == this)
        return;
    // This also covers a child already listed here: adding it again moves it to the end.
    if (child->parent_)
        child->parent_->RemoveChild(child);
    children_.push_back(child);
    child->SetParent(this);
}

void GUIBase::RemoveChild(GUIBase* child)
{
    auto found = std::find(children_.begin(), children_.end(), child);
    if (found == children_.end())
        return;
    child->SetParent(nullptr);
    // SetParent is virtual and an override may change this list, so the earlier iterator is not
    // reused.
    found = std::find(children_.begin(), children_.end(), child);
    if (found != children_.end())
        children_.erase(found);
}

void GUIBase::RemoveAllChildren()
{
    // The detached children stay alive with no owner; the caller has to delete them or add them
    // elsewhere.
    for (GUIBase* child : children_)
        child->SetParent(nullptr);
    children_.clear();
}

GUIBase* GUIBase::FindChild(const char* name, bool recursive)
{
    // A null name is treated as empty and matches widgets that have an empty name.
    const std::string wanted = name ? name : "";
    for (GUIBase* child : children_)
        if (child->name_ == wanted)
            return child;
    if (!recursive)
        return nullptr;
    // The direct children have all been compared by now, so a match among them wins over a deeper
    // one in an earlier branch.
    for (GUIBase* child : ChildrenCopy())
        if (GUIBase* found = child->FindChild(name, true))
            return found;
    return nullptr;
}

void GUIBase::SetParent(GUIBase* parent)
{
    parent_ = parent;
}

void GUIBase::UpdateRects()
{
    contentRect = rect;
    clipRect = rect;
}

void GUIBase::SetEnabled(bool on)
{
    if (enabled == on)
        return;
    const Input* input = Input::Instance();
    const uint32_t pointer = input ? PackGUIHalves(int32_t(input->MouseX), int32_t(input->MouseY)) : 0;
    // Sent before the flag changes: a HandleInput override still reads the old value in enabled
    // and learns the new one from a. Without an Input the pointer is given as 0, 0.
    HandleInput(GUIInput::HoverRefresh, on ? 1u : 0u, pointer);
    enabled = on;
}

void GUIBase::BringChildToFront(GUIBase* parent, GUIBase* child)
{
    if (!parent || !child)
        return;
    const std::vector<GUIBase*>& list = parent->children_;
    // Without this test AddChild would adopt a widget that belongs to another parent.
    if (std::find(list.begin(), list.end(), child) == list.end())
        return;
    parent->RemoveChild(child);
    parent->AddChild(child);
}

void GUIBase::BringToFront(GUIBase* widget)
{
    // BringChildToFront sets parent_ again before the loop steps up, so the climb goes on to the
    // root.
    for (GUIBase* w = widget; w && w->parent_; w = w->parent_)
        BringChildToFront(w->parent_, w);
}

} // namespace Tessaly
