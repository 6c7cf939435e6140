// The widget tree without a renderer: layout from anchors, pivots, scale and alpha (the root's
// zero content rect included), FindChild's order, children listed once, input routed last to
// first on a copy, and a widget deleted by a handler during a walk skipped by it.
#include "engine/gui/GUIScreen.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Tessaly;

namespace {

// A widget that records the events offered to it and answers as told.
class Probe : public GUIBase {
public:
    explicit Probe(const char* name, std::vector<std::string>* log = nullptr) : GUIBase(name), log_(log) {}
    uint32_t HandleInput(uint32_t code, uint32_t a, uint32_t b) override
    {
        if (log_)
            log_->push_back(GetName());
        if (onInput)
            onInput();
        const uint32_t r = GUIBase::HandleInput(code, a, b);
        return r ? r : answer;
    }
    void Update() override
    {
        if (log_)
            log_->push_back(GetName());
        if (onUpdate)
            onUpdate();
        GUIBase::Update();
    }
    std::function<void()> onInput;
    std::function<void()> onUpdate;
    uint32_t answer = 0;

private:
    std::vector<std::string>* log_;
};

// A parent whose content rect is (100, 50, 200, 100), laid out under a root.
struct LaidOut {
    std::unique_ptr<GUIScreen> root = std::make_unique<GUIScreen>("");
    GUIBase* parent = nullptr;
    LaidOut()
    {
        parent = new GUIBase("parent");
        parent->position = {100.0f, 50.0f};
        parent->size = {200.0f, 100.0f};
        root->AddChild(parent);
    }
};

} // namespace

TEST(GUILayout, AnchorsPivotsAndScalePlaceAChildInItsParentsContentRect)
{
    const struct {
        uint8_t anchor;
        Vector2 pivot;
        Vector2 position;
        Vector2 scale;
        float x, y, width, height;
    } cases[] = {
        {0x00, {0, 0}, {10, 20}, {1, 1}, 110, 70, 40, 20},
        {0x11, {0, 0}, {10, 20}, {1, 1}, 110, 70, 40, 20},        // 1 and 0x10 act as left and top
        {0x22, {0.5f, 0.5f}, {0, 0}, {1, 1}, 180, 90, 40, 20},    // centred
        {0x44, {1, 1}, {0, 0}, {1, 1}, 260, 130, 40, 20},          // right, bottom
        {0x42, {0.5f, 1}, {0, -40}, {1, 1}, 180, 90, 40, 20},      // bottom centre 40 above
        {0x66, {0, 0}, {0, 0}, {1, 1}, 200, 100, 40, 20},          // centre wins over the far edge
        {0x00, {0, 0}, {10, 20}, {2, 3}, 120, 110, 80, 60},        // position in scaled pixels
    };
    for (const auto& c : cases) {
        LaidOut tree;
        auto* child = new GUIBase("child");
        child->anchor = c.anchor;
        child->pivot = c.pivot;
        child->position = c.position;
        child->scale = c.scale;
        child->size = {40.0f, 20.0f};
        tree.parent->AddChild(child);
        tree.root->Update();
        const GUIBox& r = child->rect;
        EXPECT_FLOAT_EQ(r.x, c.x) << int(c.anchor);
        EXPECT_FLOAT_EQ(r.y, c.y) << int(c.anchor);
        EXPECT_FLOAT_EQ(r.width, c.width) << int(c.anchor);
        EXPECT_FLOAT_EQ(r.height, c.height) << int(c.anchor);
        EXPECT_FLOAT_EQ(child->clipRect.x, c.x);
        EXPECT_FLOAT_EQ(child->contentRect.height, c.height);
    }
}

TEST(GUILayout, TheRootKeepsAZeroRectSoTopLevelAnchorsResolveToTheOrigin)
{
    GUIScreen root("");
    root.position = {30.0f, 40.0f};
    root.size = {800.0f, 600.0f};
    root.alpha = 0.5f;
    auto* child = new GUIBase("child");
    child->anchor = 0x44;
    child->alpha = 0.5f;
    child->position = {5.0f, 6.0f};
    root.AddChild(child);
    root.Update();
    EXPECT_FLOAT_EQ(root.rect.width, 0.0f);
    EXPECT_FLOAT_EQ(root.contentRect.x, 0.0f);
    EXPECT_FLOAT_EQ(root.absolutePosition.x, 30.0f);
    EXPECT_FLOAT_EQ(root.absoluteSize.x, 800.0f);
    EXPECT_FLOAT_EQ(child->rect.x, 5.0f);
    EXPECT_FLOAT_EQ(child->rect.y, 6.0f);
    EXPECT_FLOAT_EQ(child->absoluteAlpha, 0.25f);
}

TEST(GUITree, FindChildLooksAtDirectChildrenFirstThenEachChildsSubtreeInOrder)
{
    GUIScreen root("");
    auto* a = new GUIBase("a");
    auto* b = new GUIBase("b");
    root.AddChild(a);
    root.AddChild(b);
    auto* deepA = new GUIBase("x");
    auto* aChild = new GUIBase("y");
    a->AddChild(aChild);
    aChild->AddChild(deepA);
    auto* bX = new GUIBase("x");
    b->AddChild(bX);
    auto* bSecond = new GUIBase("b");
    a->AddChild(bSecond);
    EXPECT_EQ(root.FindChild("x", false), nullptr);
    EXPECT_EQ(root.FindChild("x", true), deepA);  // depth-first per child: a's subtree before b
    EXPECT_EQ(root.FindChild("b", true), b);      // a direct child before any deeper one
    EXPECT_EQ(root.FindChild("none", true), nullptr);
}

TEST(GUITree, AChildIsListedOnceAndMovesWithAddChild)
{
    GUIScreen root("");
    auto* first = new GUIBase("first");
    auto* second = new GUIBase("second");
    auto* child = new GUIBase("child");
    root.AddChild(first);
    root.AddChild(second);
    first->AddChild(child);
    first->AddChild(child);
    EXPECT_EQ(first->GetChildren().size(), 1u);
    second->AddChild(child);
    EXPECT_TRUE(first->GetChildren().empty());
    EXPECT_EQ(child->GetParent(), second);
    GUIBase::BringChildToFront(&root, first);
    ASSERT_EQ(root.GetChildren().size(), 2u);
    EXPECT_EQ(root.GetChildren().back(), first);
    GUIBase::BringToFront(child);
    EXPECT_EQ(root.GetChildren().back(), second);
    delete second;  // its child goes with it, and the root no longer lists it
    EXPECT_EQ(root.GetChildren().size(), 1u);
    EXPECT_FALSE(GUIBase::IsLive(child));
}

TEST(GUIRouting, EveryChildOfTheEventsStartIsOfferedItLastFirstOnACopy)
{
    std::vector<std::string> log;
    GUIScreen root("");
    auto* a = new Probe("a", &log);
    auto* b = new Probe("b", &log);
    auto* c = new Probe("c", &log);
    root.AddChild(a);
    root.AddChild(b);
    root.AddChild(c);
    c->onInput = [&] { root.RemoveChild(a); };   // removes a sibling not yet offered the event
    b->onInput = [&] { GUIBase::BringToFront(b); };  // moves itself to the front
    EXPECT_EQ(root.HandleInput(5, 65, 0), 0u);
    EXPECT_EQ(log, (std::vector<std::string>{"c", "b", "a"}));
    log.clear();
    c->answer = 7;
    EXPECT_EQ(root.HandleInput(5, 65, 0), 7u);
    EXPECT_EQ(log, (std::vector<std::string>{"b", "c"}));  // b is now on top; c answers first
    delete a;
}

TEST(GUIRouting, ASiblingDeletedByAHandlerIsSkippedByTheWalk)
{
    std::vector<std::string> log;
    GUIScreen root("");
    auto* a = new Probe("a", &log);
    auto* b = new Probe("b", &log);
    root.AddChild(a);
    root.AddChild(b);
    b->onInput = [&] {
        delete a;
        a = nullptr;
    };
    EXPECT_EQ(root.HandleInput(3, 0, 0), 0u);
    EXPECT_EQ(log, (std::vector<std::string>{"b"}));
    root.Update();  // a later walk sees one child
    EXPECT_EQ(root.GetChildren().size(), 1u);
}

TEST(GUIRouting, ASiblingDeletedDuringTheLayoutWalkIsSkippedByIt)
{
    std::vector<std::string> log;
    GUIScreen root("");
    auto* a = new Probe("a", &log);
    auto* b = new Probe("b", &log);
    auto* c = new Probe("c", &log);
    root.AddChild(a);
    root.AddChild(b);
    root.AddChild(c);
    root.Update();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
    log.clear();
    b->onUpdate = [&] { delete c; };  // c is still in the walk's copy
    root.Update();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
}

TEST(GUITree, PackedHalvesAreReadAsSignedSixteenBitValues)
{
    const uint32_t packed = PackGUIHalves(-3, 400);
    EXPECT_EQ(packed, 0x0190FFFDu);
    EXPECT_EQ(LowGUIHalf(packed), -3);
    EXPECT_EQ(HighGUIHalf(packed), 400);
}
