// Tiles, timelines and the timeline player: local time, each field under each easing, rotation
// the short way, holds, keyframe search at its edges, player rates and the restart rule, layer
// order, tile blend modes, deep copies, nesting that shows itself, and the stacks left as found.
#include "PeltaFixture.h"

#include "game/pelta/AnimPlayer.h"
#include "game/pelta/Image.h"
#include "game/pelta/SpriteFL2.h"
#include "tests/support/LogCapture.h"

#include <cmath>

using namespace PeltaFramework;

namespace {

// Builds small timelines in memory and checks what they show. Key makes one keyframe and AddLayer
// appends a layer of them, so the order of the calls is the order of the layers. The time, easing,
// search, player and copy tests call the methods directly, while the drawing tests go through
// PeltaTimeline, whose manager gathers batches and quads until Render. Key stores the reference
// without taking ownership, so the items and timelines of a test must stay alive while something
// that points at them is drawn or copied.
KeyframeFL2 Key(uint32_t time, DisplayObjectFL2* reference, float x, int32_t easing = 0)
{
    KeyframeFL2 key;
    key.time = time;
    key.reference = reference;
    key.easing = easing;
    key.transform.positionX = x;
    return key;
}

// The fold over the comma operator pushes the keyframes from left to right as given; nothing sorts
// them, so the callers list them by ascending time. A named keyframe is passed with std::move, as
// `half` is below, because a plain lvalue would be copied.
template <typename... Keys>
void AddLayer(AnimFL2& animation, Keys&&... keys)
{
    LayerFL2 layer;
    (layer.keyframes.push_back(std::forward<Keys>(keys)), ...);
    // The flag stands beside the vector and does not follow it, so it is set from the vector here.
    // The copy test reads it back from the copied layer.
    layer.hasKeyframes = !layer.keyframes.empty();
    animation.layers.push_back(std::move(layer));
}

// An item that counts its draws and the time it was drawn at.
class ProbeItem : public DisplayObjectFL2 {
public:
    explicit ProbeItem(const char* itemName) : DisplayObjectFL2(BUTTON) { name = itemName; }
    void Draw(Manager*, const Transform& t) override
    {
        ++draws;
        drawnAt = t;
    }
    int draws = 0;
    Transform drawnAt;
};

// A container whose children are found by name.
class ProbeContainer : public DisplayObjectFL2 {
public:
    ProbeContainer() : DisplayObjectFL2(CONTAINER) {}
    void Draw(Manager*, const Transform&) override {}
    // Returns the first child whose name matches exactly, or null. Copy is handed the container
    // for this lookup, which lets an item in the container take the place of an outside item with
    // the same name.
    DisplayObjectFL2* FindChildObject(const std::string& childName) override
    {
        for (ProbeItem* child : children)
            if (child->name == childName)
                return child;
        return nullptr;
    }
    // Borrowed pointers: the items are locals of the test and must live as long as the container
    // is searched. Left empty, as in the nesting test, it finds nothing.
    std::vector<ProbeItem*> children;
};

class PeltaTimeline : public PeltaTest::PeltaTree {
protected:
    void SetUp() override
    {
        StartRecording();
        // Textures found by name: the sprites' images take them without waiting for a load.
        for (const char* name : {"sheets/a", "sheets/b", "sheets/c"})
            TextureId(name);
    }
    // To be called between draws, when everything pushed should be popped again. The matrix stack
    // is then empty, while the state stack keeps one base entry. The top values are read too,
    // because balanced pushes and pops would give the right depths even if the base itself had
    // been changed.
    void ExpectStacksAsFound(const char* what)
    {
        EXPECT_EQ(manager->GetMatrixDepth(), 0u) << what;
        EXPECT_EQ(manager->GetStateDepth(), 1u) << what;
        const Tessaly::Matrix4& top = manager->GetTop();
        EXPECT_FLOAT_EQ(top.m[0][0], 1.0f) << what;
        EXPECT_FLOAT_EQ(top.m[3][0], 0.0f) << what;
        EXPECT_FLOAT_EQ(manager->GetState().color.a, 1.0f) << what;
    }
};

} // namespace

TEST(PeltaTimelineTime, LocalTimeIsClampedToTheLengthOrWrappedWhenLooping)
{
    // The end itself is not wrapped: 1000 of 1000 stays 1000 even when looping, so the last
    // keyframe can be reached. Beyond it the remainder counts: 1001 gives 1 and 2000 gives 0. A
    // length of 0 gives 0 with either flag, which rules out a plain modulo by the length.
    const struct {
        uint32_t time, length;
        uint8_t loop;
        uint32_t local;
    } cases[] = {{500, 1000, 0, 500},  {1000, 1000, 1, 1000}, {1500, 1000, 1, 500}, {1500, 1000, 0, 1000},
                 {2000, 1000, 1, 0},   {1001, 1000, 1, 1},    {7, 0, 1, 0},         {7, 0, 0, 0}};
    for (const auto& c : cases) {
        AnimFL2 animation;
        animation.time = c.time;
        animation.length = c.length;
        animation.loop = c.loop;
        EXPECT_EQ(animation.LocalTime(), c.local) << c.time << " of " << c.length << " loop " << int(c.loop);
    }
}

TEST(PeltaTimelineEasing, EveryInterpolatedFieldFollowsTheFirstKeyframesEasing)
{
    // From 10 at 0 ms to 30 at 100 ms, at 25 ms (s = 0.25).
    const struct {
        int32_t easing;
        // At s = 0.25 the share of the way is s for easing 0, s * s = 0.0625 for 1 and 1 - 0.75 *
        // 0.75 = 0.4375 for 2. Times the span of 20, plus 10, that makes 15, 11.25 and 18.75.
        // Easings 5 and -1 hold the first value.
        float want;
    } easings[] = {{0, 15.0f}, {1, 11.25f}, {2, 18.75f}, {5, 10.0f}, {-1, 10.0f}};
    // Pointers to members let one loop body test each field alone. Only the chosen field is set in
    // the two keyframes, so a mix-up between fields shows as a wrong number next to the field's
    // index.
    float Transform::*const fields[] = {&Transform::positionX, &Transform::positionY, &Transform::scaleX,
                                        &Transform::scaleY,    &Transform::rotationZ, &Transform::pivotX,
                                        &Transform::pivotY};
    float Color::*const channels[] = {&Color::r, &Color::g, &Color::b, &Color::a};
    for (const auto& e : easings) {
        for (std::size_t f = 0; f < std::size(fields); ++f) {
            KeyframeFL2 a = Key(0, nullptr, 0, e.easing), b = Key(100, nullptr, 0);
            a.transform.*fields[f] = 10.0f;
            b.transform.*fields[f] = 30.0f;
            EXPECT_NEAR(AnimFL2::Interpolate(a, b, 25).transform.*fields[f], e.want, 1e-4f)
                << "easing " << e.easing << " field " << f;
        }
        for (std::size_t c = 0; c < std::size(channels); ++c) {
            KeyframeFL2 a = Key(0, nullptr, 0, e.easing), b = Key(100, nullptr, 0);
            a.transform.color.*channels[c] = 0.1f;
            b.transform.color.*channels[c] = 0.3f;
            // The channels run from 0.1 to 0.3, a hundredth of the fields' 10 to 30, so the same
            // expected values serve after a division by 100: 0.15 for easing 0.
            EXPECT_NEAR(AnimFL2::Interpolate(a, b, 25).transform.color.*channels[c], e.want / 100.0f, 1e-5f)
                << "easing " << e.easing << " channel " << c;
        }
    }
    // Fields outside the list keep their defaults.
    KeyframeFL2 a = Key(0, nullptr, 0), b = Key(100, nullptr, 0);
    // Both ends agree on 40 and on 3, so copying either keyframe or mixing the two would give
    // those numbers. The zeros below can only come from a fresh default transform.
    a.transform.rotationX = b.transform.rotationX = 40.0f;
    a.transform.positionZ = b.transform.positionZ = 3.0f;
    const KeyframeFL2 mid = AnimFL2::Interpolate(a, b, 50);
    EXPECT_EQ(mid.transform.rotationX, 0.0f);
    EXPECT_EQ(mid.transform.positionZ, 0.0f);
    EXPECT_EQ(mid.transform.scaleZ, 0.0f);
}

TEST(PeltaTimelineEasing, RotationTurnsTheShortWay)
{
    // From 170 to -170 the plain difference is -340, which becomes +20, so half-way is 180. The
    // result is not brought back into a range: the opposite turn gives -180, and the sign matters
    // to the comparison. Exactly 180 degrees apart, as from -90 to 90, the plain difference is
    // kept and half-way is 0.
    const struct {
        float from, to, halfway;
    } cases[] = {{170, -170, 180}, {-170, 170, -180}, {10, 50, 30}, {0, -90, -45}, {-90, 90, 0}, {-100, 100, -180}};
    for (const auto& c : cases) {
        KeyframeFL2 a = Key(0, nullptr, 0), b = Key(100, nullptr, 0);
        a.transform.rotationZ = c.from;
        b.transform.rotationZ = c.to;
        EXPECT_NEAR(AnimFL2::Interpolate(a, b, 50).transform.rotationZ, c.halfway, 1e-4f) << c.from << " to " << c.to;
    }
}

TEST(PeltaTimelineSearch, ALayerShowsItsKeyframesAtTheirEdges)
{
    ProbeItem first("first"), second("second");
    LayerFL2 layer;
    layer.keyframes.push_back(Key(200, &first, 10, 5));  // hold
    layer.keyframes.push_back(Key(400, &second, 20, 0));
    layer.keyframes.push_back(Key(600, &first, 40, 0));
    const struct {
        uint32_t l;
        float x;
        // At 500 the position is half-way between the second and third keyframes, 20 + 0.5 * 20 =
        // 30, but the item is still the second keyframe's: items switch at a keyframe's time and
        // are not mixed. From 600 on there is no next keyframe, so the last one stays.
        DisplayObjectFL2* shown;
    } cases[] = {
        {0, 10, &first},     // before the first keyframe: that keyframe
        {199, 10, &first},   {200, 10, &first},  {399, 10, &first},  // held
        {400, 20, &second},  // the next keyframe takes over at its time
        {500, 30, &second},  {600, 40, &first},  {900, 40, &first},
    };
    for (const auto& c : cases) {
        KeyframeFL2 scratch;
        const KeyframeFL2* chosen = AnimFL2::Pick(layer, c.l, scratch);
        ASSERT_NE(chosen, nullptr) << c.l;
        EXPECT_FLOAT_EQ(chosen->transform.positionX, c.x) << c.l;
        EXPECT_EQ(chosen->reference, c.shown) << c.l;
    }
    // Two keyframes at one time: the later one, no division by a span of 0.
    const KeyframeFL2 same = AnimFL2::Interpolate(Key(300, &first, 1), Key(300, &second, 2), 300);
    EXPECT_FLOAT_EQ(same.transform.positionX, 2.0f);
    EXPECT_EQ(same.reference, &second);
    // Before a's time the interpolation holds a's values.
    EXPECT_FLOAT_EQ(AnimFL2::Interpolate(Key(300, &first, 1), Key(400, &second, 2), 100).transform.positionX, 1.0f);
}

TEST(PeltaPlayer, RatesAdvanceInWholeMillisecondsAndANonLoopingTimelineFinishes)
{
    AnimFL2 animation;
    animation.length = 100;
    const struct {
        float rate;
        int32_t state;
        uint8_t loop;
        uint32_t dt, time;
        // Rate 50 is real time: the step is dt * rate / 50 without its fraction, so 33 ms at rate
        // 25 is 16.5 and moves 16. State 2 advances, while 3 and 0 stand still. Without the loop
        // flag the time stops at the length of 100 and the state becomes 4; with it the time runs
        // on to 150, unwrapped.
        int32_t stateAfter;
    } cases[] = {{50, 2, 0, 33, 33, 2}, {25, 2, 0, 33, 16, 2}, {100, 2, 0, 33, 66, 2}, {50, 2, 0, 100, 100, 4},
                 {50, 2, 1, 150, 150, 2}, {50, 3, 0, 33, 0, 3},  {50, 0, 0, 33, 0, 0}};
    for (const auto& c : cases) {
        // Each row needs a new player, since time adds up over calls of Advance. The fields are
        // set directly because Show would overwrite the state and the loop flag under test.
        AnimPlayer player;
        player.animation = &animation;
        player.rate = c.rate;
        player.state = c.state;
        player.loop = c.loop;
        player.Advance(c.dt);
        EXPECT_EQ(player.time, c.time) << "rate " << c.rate << " state " << c.state;
        EXPECT_EQ(player.state, c.stateAfter) << "rate " << c.rate << " state " << c.state;
    }
    AnimPlayer fresh;
    EXPECT_FLOAT_EQ(fresh.rate, 50.0f);
}

TEST(PeltaPlayer, ShowRestartsAlwaysAndTakesTheLoopFlagOnlyFromAnotherTimeline)
{
    AnimFL2 looping, plain;
    // A 7 instead of a 1 shows that Show turns a nonzero flag into exactly 1 and does not copy the
    // byte.
    looping.loop = 7;
    AnimPlayer player;
    player.Show(&looping);
    EXPECT_EQ(player.animation, &looping);
    EXPECT_EQ(player.loop, 1);
    EXPECT_EQ(player.state, 2);
    // Imitates a player that has finished and had its looping switched off. Show must reset the
    // time and the state, yet leave the flag at 0 although the timeline itself says 7.
    player.time = 300;
    player.state = 4;
    player.loop = 0;
    player.Show(&looping);  // the same timeline: restarted, its own loop flag kept
    EXPECT_EQ(player.time, 0u);
    EXPECT_EQ(player.state, 2);
    EXPECT_EQ(player.loop, 0);
    player.Show(&plain);
    EXPECT_EQ(player.loop, 0);
    player.Show(&looping);
    EXPECT_EQ(player.loop, 1);
    // Null counts as another timeline, so the flag is cleared. The state is 2 all the same: it
    // does not tell whether there is anything to play.
    player.Show(nullptr);
    EXPECT_EQ(player.animation, nullptr);
    EXPECT_EQ(player.loop, 0);
    EXPECT_EQ(player.state, 2);
}

TEST_F(PeltaTimeline, TheLastLayerIsDrawnFirstAndOpaqueTilesTakeBlendModeThree)
{
    SpriteFL2 a, b, c;
    // Three different textures keep the tiles in separate batches, so the order of the batches
    // shows the order of the layers, and textureId tells whose batch it is.
    a.SetImage("sheets/a");
    b.SetImage("sheets/b");
    c.SetImage("sheets/c");
    ASSERT_NE(a.GetImage(), nullptr);
    TileFL2* ta = a.AddTile(0, 0, 4, 4, 0, 0);
    TileFL2* tb = b.AddTile(0, 0, 4, 4, 0, 0);
    TileFL2* tc = c.AddTile(0, 0, 4, 4, 0, 0);
    AnimFL2 animation;
    AddLayer(animation, Key(0, ta, 0));
    AddLayer(animation, Key(0, tb, 0));
    KeyframeFL2 half = Key(0, tc, 0);
    half.transform.color.a = 0.5f;
    AddLayer(animation, std::move(half));
    animation.Draw(manager, Transform{});
    const auto& batches = manager->GetBatches();
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0].textureId, tc->TextureId());
    EXPECT_EQ(batches[0].blendMode, 0) << "alpha 0.5 in mode 0";
    EXPECT_EQ(batches[1].textureId, tb->TextureId());
    EXPECT_EQ(batches[1].blendMode, 3) << "alpha 1 in mode 0";
    EXPECT_EQ(batches[2].textureId, ta->TextureId());
    // Mode 3 replaces only mode 0. The last batch belongs to the first layer's tile, which has
    // alpha 1 and would have been changed to 3 in mode 0.
    manager->SetBlendMode(2);
    animation.Draw(manager, Transform{});
    EXPECT_EQ(manager->GetBatches().back().blendMode, 2) << "another mode stays";
    manager->PopState();
    manager->Render();
}

TEST_F(PeltaTimeline, NestedTimelinesLeaveBothStacksAsTheyFoundThem)
{
    SpriteFL2 sprite;
    sprite.SetImage("sheets/a");
    TileFL2* tile = sprite.AddTile(0, 0, 4, 4, 2, 2);
    AnimFL2 inner, middle, outer;
    // With all lengths at 100, the time 250 lies past every end, so the loop below can tell the
    // raw time from a clamped one, which would be 100.
    inner.length = middle.length = outer.length = 100;
    AddLayer(inner, Key(0, tile, 0), Key(100, tile, 50));
    AddLayer(middle, Key(0, &inner, 10));
    AddLayer(middle, Key(0, tile, 5));
    AddLayer(outer, Key(0, &middle, 100));
    Transform placed;
    placed.positionX = 7;
    placed.rotationZ = 30;
    placed.color.a = 0.5f;
    for (uint32_t time : {0u, 50u, 100u, 250u}) {
        outer.time = time;
        outer.Draw(manager, placed);
        ExpectStacksAsFound("after Draw");
        EXPECT_EQ(inner.time, time) << "the unwrapped time reaches the nested timelines";
    }
    // Each draw shows the tile twice, through inner and in middle's own layer, so four draws make
    // 8 quads. They are still counted because Render has not run yet.
    EXPECT_EQ(manager->GetQuadBuffer().GetQuadCount(), 8u);
    // Half-way the inner tile is at 100 + 10 + 25 along the x axis turned by 30 degrees, from 7.
    outer.time = 50;
    outer.Draw(manager, placed);
    // The tile is shared and keeps the transform of its last draw. Middle's last layer, with the
    // tile at 5, is drawn first, so what remains is the placement through inner: 135 along the
    // turned axis, or about 123.9 in x and 67.5 in y.
    EXPECT_NEAR(tile->worldTransform.positionX, 7 + 135 * std::cos(30 * 3.14159265f / 180), 1e-3f);
    EXPECT_NEAR(tile->worldTransform.positionY, 135 * std::sin(30 * 3.14159265f / 180), 1e-3f);
    EXPECT_NEAR(tile->worldTransform.rotationZ, 30.0f, 1e-3f);
    EXPECT_NEAR(tile->worldTransform.color.a, 0.5f, 1e-6f);
    manager->Render();
    ExpectStacksAsFound("after Render");
    // Without a context: laid out, nothing queued.
    outer.Draw(nullptr, Transform{});
    EXPECT_FLOAT_EQ(middle.worldTransform.positionX, 100.0f);
    EXPECT_EQ(manager->GetQuadBuffer().GetQuadCount(), 0u);
    ExpectStacksAsFound("after a layout");
}

TEST_F(PeltaTimeline, ATimelineThatShowsItselfIsCutAtTheNestingLimitWithOneError)
{
    SpriteFL2 sprite;
    sprite.SetImage("sheets/a");
    TileFL2* tile = sprite.AddTile(0, 0, 4, 4, 0, 0);
    AnimFL2 loop;
    loop.name = "mirror";
    AddLayer(loop, Key(0, &loop, 1));
    AddLayer(loop, Key(0, &loop, 2));  // two self-references: a tree, not a chain
    AddLayer(loop, Key(0, tile, 0));
    TestSupport::LogCapture log;
    loop.Draw(manager, Transform{});
    EXPECT_EQ(log.CountContaining("ERROR"), 1);
    EXPECT_TRUE(log.Has("mirror"));
    ExpectStacksAsFound("after the cut draw");
    // The tile's layer is the last and so is drawn first, which gives at least one quad before any
    // nesting. A full tree of two branches would have 1 + 2 + 4 + 8 + 16 + 32 = 63 quads after six
    // levels, so the bound of 32 leaves no room for following every branch down to the limit.
    EXPECT_LE(manager->GetQuadBuffer().GetQuadCount(), 32u);
    EXPECT_GE(manager->GetQuadBuffer().GetQuadCount(), 1u);
    manager->Render();
    // The next draw is not cut short by the last one.
    log.Clear();
    loop.Draw(manager, Transform{});
    // One error again: the report is limited per draw, not once for the timeline's whole life.
    EXPECT_EQ(log.CountContaining("ERROR"), 1);
    manager->Render();
    // The copy stops at the same depth, once.
    log.Clear();
    ProbeContainer container;
    AnimFL2* copy = loop.Copy(&container);
    EXPECT_EQ(log.CountContaining("ERROR"), 1);
    int depth = 0;
    // Follows the first keyframe of the first layer down the copies, counting each one. It must
    // stop at a reference the copy does not own, since the original timeline points at itself and
    // walking into it would never end.
    for (AnimFL2* at = copy; at; ++depth) {
        const KeyframeFL2& key = at->layers[0].keyframes[0];
        at = key.ownsReference ? static_cast<AnimFL2*>(key.reference) : nullptr;
    }
    EXPECT_EQ(depth, DisplayObjectFL2::kMaxNesting);
    copy->Release();
}

TEST(PeltaTimelineCopy, CopiesOwnTheirNestedTimelinesAndRebindItemsByName)
{
    TileFL2 tile;
    ProbeItem original("button"), sibling("button");
    auto* nested = new AnimFL2();
    nested->name = "nested";
    AddLayer(*nested, Key(0, &tile, 1), Key(50, &original, 2));
    // The keyframe, the item it shows and the item in the container all carry the name "button",
    // so only the pointer tells whether the copy was bound to the sibling or kept the original.
    nested->layers[0].keyframes[1].name = "button";
    AnimFL2 source;
    source.loop = 1;
    source.length = 50;
    source.bounds[2] = 9.0f;
    AddLayer(source, Key(0, nested, 3, 2), Key(10, nullptr, 4));
    source.layers[0].name = "top";
    ProbeContainer container;
    container.children.push_back(&sibling);
    AnimFL2* copy = source.Copy(&container);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->loop, 1);
    EXPECT_EQ(copy->length, 50u);
    EXPECT_EQ(copy->bounds[2], 9.0f);
    ASSERT_EQ(copy->layers.size(), 1u);
    EXPECT_EQ(copy->layers[0].name, "top");
    EXPECT_TRUE(copy->layers[0].hasKeyframes);
    const KeyframeFL2& key = copy->layers[0].keyframes[0];
    EXPECT_EQ(key.easing, 2);
    EXPECT_FLOAT_EQ(key.transform.positionX, 3.0f);
    EXPECT_TRUE(key.ownsReference);
    ASSERT_NE(key.reference, nested);
    auto* nestedCopy = static_cast<AnimFL2*>(key.reference);
    EXPECT_EQ(nestedCopy->name, "nested");
    EXPECT_EQ(nestedCopy->layers[0].keyframes[0].reference, &tile) << "tiles are shared";
    EXPECT_FALSE(nestedCopy->layers[0].keyframes[0].ownsReference);
    EXPECT_EQ(nestedCopy->layers[0].keyframes[1].reference, &sibling) << "items are found by name";
    EXPECT_EQ(copy->layers[0].keyframes[1].reference, nullptr);
    // Without a container every reference stays as it is.
    AnimFL2* shared = source.Copy(nullptr);
    EXPECT_EQ(shared->layers[0].keyframes[0].reference, nested);
    EXPECT_FALSE(shared->layers[0].keyframes[0].ownsReference);
    shared->Release();
    copy->Release();  // frees the private copy with its keyframe (AddressSanitizer checks)
    // Key did not make the source the owner of the nested timeline, so the test frees it, and only
    // after releasing the shared copy that still pointed at it.
    delete nested;
}
