// The sprite framework's manager: its colours, the matrix stack against hand-computed matrices,
// a child placed under its parent (on the stack and combined as records), the transform read back
// from a matrix, the draw-state stack and the singleton's life, without a renderer; then its
// batching, quad writing and Render on the recording device.
#include "PeltaFixture.h"

#include "engine/render/BaseTexture.h"
#include "engine/render/ImmediateRenderer.h"
#include "engine/render/RenderBuffer.h"
#include "game/pelta/Image.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ShortIdleTimes.h"

#include <cmath>
#include <cstring>

using namespace PeltaFramework;

namespace {

// The part of a 4 x 4 matrix that a flat placement sets: row 0 is where the x axis goes, row 1
// where the y axis goes, and row 3 the translation. A quarter turn is {0, 1, -1, 0, 0, 0}: x
// points along +y and y along -x.
struct Affine {
    float m00, m01, m10, m11, m30, m31;
};

// Only these six values are compared, so a change in the z row or the last column passes
// unnoticed. The tolerance is absolute, since sines and cosines of turned cases do not come out
// exactly 0 or 1.
void ExpectAffine(const Tessaly::Matrix4& m, const Affine& want, const std::string& what)
{
    const float got[6] = {m.m[0][0], m.m[0][1], m.m[1][0], m.m[1][1], m.m[3][0], m.m[3][1]};
    const float expected[6] = {want.m00, want.m01, want.m10, want.m11, want.m30, want.m31};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(got[i], expected[i], 1e-4f) << what << " value " << i;
}

// Fields not passed, the colour among them, keep Transform's defaults.
Transform Placed(float x, float y, float degrees, float sx, float sy, float px, float py)
{
    Transform t;
    t.positionX = x;
    t.positionY = y;
    t.rotationZ = degrees;
    t.scaleX = sx;
    t.scaleY = sy;
    t.pivotX = px;
    t.pivotY = py;
    return t;
}

class PeltaManager : public ::testing::Test {
protected:
    // The manager is a singleton, so without this a test's leftover matrices and draw states would
    // reach the next test.
    void TearDown() override { Manager::DestroyInstance(); }
    // Runs when the fixture is constructed, once per test, so each test starts on the manager made
    // after the previous TearDown.
    Manager* manager = Manager::GetInstance();
};

} // namespace

TEST(PeltaColor, FromARGBTakesEachByteOver255)
{
    // Color lists alpha first, so {1, 0, 0, 0} is pure alpha. The first four cases light one byte
    // each, which exposes swapped channels; the last gives every channel a value of its own.
    const struct {
        uint32_t argb;
        Color want;
    } cases[] = {{0xFF000000u, {1, 0, 0, 0}}, {0x00FF0000u, {0, 1, 0, 0}}, {0x0000FF00u, {0, 0, 1, 0}},
                 {0x000000FFu, {0, 0, 0, 1}}, {0x80402010u, {128 / 255.f, 64 / 255.f, 32 / 255.f, 16 / 255.f}}};
    for (const auto& c : cases) {
        const Color got = Color::FromARGB(c.argb);
        EXPECT_NEAR(got.a, c.want.a, 1e-6f) << std::hex << c.argb;
        EXPECT_NEAR(got.r, c.want.r, 1e-6f) << std::hex << c.argb;
        EXPECT_NEAR(got.g, c.want.g, 1e-6f) << std::hex << c.argb;
        EXPECT_NEAR(got.b, c.want.b, 1e-6f) << std::hex << c.argb;
    }
}

TEST_F(PeltaManager, ApplyTransformMovesTurnsScalesThenMovesByThePivotInTheScaledAxes)
{
    // The pivot case by hand: 5 + 1 * 0 + 1 * -3 = 2 in x and 7 + 1 * 2 + 1 * 0 = 9 in y.
    const struct {
        Transform t;
        Affine want;
    } cases[] = {
        {Transform{}, {1, 0, 0, 1, 0, 0}},
        {Placed(10, 20, 0, 1, 1, 0, 0), {1, 0, 0, 1, 10, 20}},
        {Placed(0, 0, 90, 1, 1, 0, 0), {0, 1, -1, 0, 0, 0}},
        {Placed(0, 0, 0, 2, 3, 0, 0), {2, 0, 0, 3, 0, 0}},
        // Position, then 90 degrees: rows (0, 1) and (-1, 0), scaled to (0, 2) and (-3, 0); the pivot
        // (1, 1) moves by both rows.
        {Placed(5, 7, 90, 2, 3, 1, 1), {0, 2, -3, 0, 2, 9}},
        {Placed(0, 0, 30, 1, 1, 0, 0), {0.8660254f, 0.5f, -0.5f, 0.8660254f, 0, 0}},
    };
    for (const auto& c : cases) {
        manager->PushMatrix();
        manager->ApplyTransform(c.t, false);
        ExpectAffine(manager->GetTop(), c.want, "applied");
        // The top already holds c.t here, so the same expected values show that GetWorldTransform
        // starts from the identity. Built on the top, the (10, 20) case would come out at (20,
        // 40).
        ExpectAffine(manager->GetWorldTransform(c.t), c.want, "world");
        manager->PopMatrix();
        ExpectAffine(manager->GetTop(), {1, 0, 0, 1, 0, 0}, "popped");
    }
    // Composed on a parent: the child's position goes along the parent's turned and scaled rows.
    manager->PushMatrix();
    manager->ApplyTransform(Placed(100, 50, 90, 2, 2, 0, 0), false);
    manager->ApplyTransform(Placed(10, 0, 0, 1, 1, 0, 0), false);
    // The parent's rows are (0, 2) and (-2, 0), so the child's x of 10 adds (0, 20) to (100, 50).
    ExpectAffine(manager->GetTop(), {0, 2, -2, 0, 100, 70}, "composed");
    // Copied by value, so that a change GetWorldTransform made to the top would show against it.
    const Tessaly::Matrix4 before = manager->GetTop();
    manager->GetWorldTransform(Placed(1, 2, 3, 4, 5, 6, 7));
    ExpectAffine(manager->GetTop(), {before.m[0][0], before.m[0][1], before.m[1][0], before.m[1][1], before.m[3][0],
                                     before.m[3][1]},
                 "GetWorldTransform leaves the top alone");
    manager->PopMatrix();
}

TEST_F(PeltaManager, AChildUnderAParentOfUnequalScalesMovesByEachAxisScale)
{
    // The child's position goes along the parent's x scale in x and its y scale in y, both on the
    // matrix stack and through CombineTransforms; the scales multiply axis by axis.
    const struct {
        Transform parent;
        Transform child;
        // Expected results, for example the last case: x = -20 + 0.5 * -6 = -23, y = 7 + 4 * 2 =
        // 15, scales 0.5 * 2 = 1 and 4 * 0.25 = 1. Unequal parent scales matter: with the axes
        // swapped, the first case would give (15, 20) instead of (10, 30).
        float x, y, sx, sy;
    } cases[] = {
        {Placed(0, 0, 0, 2, 3, 0, 0), Placed(5, 10, 0, 1, 1, 0, 0), 10, 30, 2, 3},
        {Placed(100, 50, 0, 2, 3, 0, 0), Placed(5, 10, 0, 1, 1, 0, 0), 110, 80, 2, 3},
        {Placed(0, 0, 0, 3, 2, 0, 0), Placed(5, 10, 0, 0.5f, 4, 0, 0), 15, 20, 1.5f, 8},
        {Placed(-20, 7, 0, 0.5f, 4, 0, 0), Placed(-6, 2, 0, 2, 0.25f, 0, 0), -23, 15, 1, 1},
    };
    for (const auto& c : cases) {
        const std::string what = "child (" + std::to_string(c.child.positionX) + ", " +
                                 std::to_string(c.child.positionY) + ") under scale (" +
                                 std::to_string(c.parent.scaleX) + ", " + std::to_string(c.parent.scaleY) + ")";
        manager->PushMatrix();
        manager->ApplyTransform(c.parent, false);
        manager->ApplyTransform(c.child, false);
        // Both results are taken before the pop, because GetCurrentTransform reads the top matrix.
        // CombineTransforms takes the child first and the parent second; both are Transforms, so
        // the compiler would accept them the wrong way round.
        const struct {
            const char* how;
            Transform t;
        } results[] = {{" on the stack", manager->GetCurrentTransform()},
                       {" combined", CombineTransforms(c.child, c.parent)}};
        manager->PopMatrix();
        for (const auto& r : results) {
            EXPECT_NEAR(r.t.positionX, c.x, 1e-4f) << what << r.how;
            EXPECT_NEAR(r.t.positionY, c.y, 1e-4f) << what << r.how;
            EXPECT_NEAR(r.t.scaleX, c.sx, 1e-4f) << what << r.how;
            EXPECT_NEAR(r.t.scaleY, c.sy, 1e-4f) << what << r.how;
        }
    }
}

TEST_F(PeltaManager, TheCurrentTransformRebuildsTheMatrixUnderRotationAndScale)
{
    const struct {
        float degrees, sx, sy;
    } cases[] = {{0, 1, 1}, {0, 2, 3}, {45, 1, 1}, {45, 2, 0.5f}, {90, 1, 1}, {90, 3, 2}, {-120, 1.5f, 1}, {180, 1, 2}};
    for (const auto& c : cases) {
        manager->PushMatrix();
        // The pivot stays 0 because a matrix holds only the summed translation; with a pivot, the
        // position read back could not be expected to be (30, 40).
        manager->ApplyTransform(Placed(30, 40, c.degrees, c.sx, c.sy, 0, 0), false);
        const Transform read = manager->GetCurrentTransform();
        const std::string what = std::to_string(c.degrees) + " degrees";
        EXPECT_NEAR(read.scaleX, c.sx, 1e-4f) << what;
        EXPECT_NEAR(read.scaleY, c.sy, 1e-4f) << what;
        EXPECT_NEAR(read.positionX, 30, 1e-4f) << what;
        EXPECT_NEAR(read.positionY, 40, 1e-4f) << what;
        const Tessaly::Matrix4& top = manager->GetTop();
        // The angle is checked through the matrix it rebuilds, not as a number, so equal turns
        // such as 180 and -180 degrees both pass.
        ExpectAffine(manager->GetWorldTransform(read),
                     {top.m[0][0], top.m[0][1], top.m[1][0], top.m[1][1], top.m[3][0], top.m[3][1]}, what);
        manager->PopMatrix();
    }
}

TEST_F(PeltaManager, TheMatrixStackGrowsPastItsFirstEntriesAndRefusesAPopAtTheBottom)
{
    TestSupport::LogCapture log;
    // A pop with nothing pushed logs one error and leaves the depth at 0. The depth is unsigned,
    // so going below 0 would wrap to a huge value.
    manager->PopMatrix();
    EXPECT_EQ(log.CountContaining("ERROR"), 1);
    EXPECT_EQ(manager->GetMatrixDepth(), 0u);
    // Any depth above kInitialMatrices makes the stack grow while its entries are in use.
    const std::size_t deep = Manager::kInitialMatrices + 44;
    // Each level moves one unit further in x, so the top's x equals the depth, and an entry lost
    // or miscopied during growth would show in the sum.
    for (std::size_t i = 0; i < deep; ++i) {
        manager->PushMatrix();
        manager->ApplyTransform(Placed(1, 0, 0, 1, 1, 0, 0), false);
    }
    EXPECT_EQ(manager->GetMatrixDepth(), deep);
    ExpectAffine(manager->GetTop(), {1, 0, 0, 1, float(deep), 0}, "deepest");
    ExpectAffine(manager->GetWorldTransform(Placed(0, 5, 0, 1, 1, 0, 0)), {1, 0, 0, 1, 0, 5}, "world at the deepest");
    for (std::size_t i = 0; i < deep; ++i)
        manager->PopMatrix();
    ExpectAffine(manager->GetTop(), {1, 0, 0, 1, 0, 0}, "back at the bottom");
    // Still the one error from the first pop: taking off the last pushed matrix is allowed, only
    // going below it is refused.
    EXPECT_EQ(log.CountContaining("ERROR"), 1);
}

TEST_F(PeltaManager, TheDrawStateStackCopiesOnPushAndResetsItsLastRecordOnPop)
{
    // The arguments run alpha, red, green, blue, as in Color.
    manager->SetColor(0.5f, 1, 0.25f, 0);
    manager->SetBlendMode(2);
    manager->SetSnap();
    // The stack starts with one record, so the first push makes the depth 2, unlike the matrix
    // depth, which counts from 0.
    manager->PushState();
    EXPECT_EQ(manager->GetStateDepth(), 2u);
    EXPECT_FLOAT_EQ(manager->GetState().color.a, 0.5f);
    EXPECT_EQ(manager->GetState().blendMode, 2);
    EXPECT_TRUE(manager->GetState().snap);
    Transform half;
    half.color = {0.5f, 0.5f, 1, 1};
    // With true as the second argument, the transform's colour multiplies the current one: alpha
    // 0.5 * 0.5 = 0.25, red 1 * 0.5 = 0.5, green 0.25 * 1 = 0.25.
    manager->ApplyTransform(half, true);
    EXPECT_FLOAT_EQ(manager->GetState().color.a, 0.25f);
    EXPECT_FLOAT_EQ(manager->GetState().color.r, 0.5f);
    EXPECT_FLOAT_EQ(manager->GetState().color.g, 0.25f);
    // These changes touch the pushed record only; the pop below brings back the first record with
    // its snap still set.
    manager->ClearSnap();
    manager->ResetColor();
    EXPECT_FALSE(manager->GetState().snap);
    EXPECT_FLOAT_EQ(manager->GetState().color.g, 1.0f);
    manager->PopState();
    EXPECT_EQ(manager->GetStateDepth(), 1u);
    EXPECT_TRUE(manager->GetState().snap);
    manager->PopState();  // the last record becomes the default
    EXPECT_EQ(manager->GetStateDepth(), 1u);
    EXPECT_FALSE(manager->GetState().snap);
    EXPECT_EQ(manager->GetState().blendMode, 0);
    EXPECT_FLOAT_EQ(manager->GetState().color.a, 1.0f);
}

TEST_F(PeltaManager, ADestroyedManagerIsMadeAgainFresh)
{
    EXPECT_EQ(Manager::GetInstance(), manager);
    manager->PushMatrix();
    manager->PushState();
    Manager::DestroyInstance();
    // The new address is not compared with the old one, since the allocator may hand out the same
    // memory again. The depths and the batch list show that the state is new.
    Manager* fresh = Manager::GetInstance();
    EXPECT_EQ(fresh->GetMatrixDepth(), 0u);
    EXPECT_EQ(fresh->GetStateDepth(), 1u);
    ASSERT_EQ(fresh->GetBatches().size(), 1u);
    // A fresh manager already holds one batch, with -1 for both texture and blend mode, so code
    // that looks at the last batch finds one before the first quad.
    EXPECT_EQ(fresh->GetBatches()[0].textureId, -1);
    EXPECT_EQ(fresh->GetBatches()[0].blendMode, -1);
    // The old pointer dangles after DestroyInstance, so the fixture is pointed at the live
    // manager.
    manager = fresh;
}

namespace {

class PeltaRecording : public PeltaTest::PeltaTree {
protected:
    void SetUp() override { StartRecording(); }
    // Queues a unit quad of each (texture, blend mode).
    void Queue(const std::vector<std::pair<int32_t, int32_t>>& quads)
    {
        QuadVertex v[4];
        PeltaTest::UnitQuad(v);
        // The pairs hold texture then blend mode, while QueueQuad takes the blend mode first. Both
        // are int32_t, so a mix-up would compile.
        for (const auto& [texture, blend] : quads)
            manager->QueueQuad(v, blend, texture, Color{});
    }
};

} // namespace

TEST_F(PeltaRecording, ConsecutiveQuadsOfOneTextureAndBlendModeAreOneDraw)
{
    const int32_t a = TextureId("sheet/a");
    const int32_t b = TextureId("sheet/b");
    const struct {
        std::vector<std::pair<int32_t, int32_t>> quads;
        // A quad takes six indices, so two merged quads give {0, 12}. In a, b, a the second a is
        // not joined to the first: only neighbours merge, which keeps the drawing order.
        std::vector<std::pair<uint32_t, uint32_t>> draws;  // first index, index count
    } cases[] = {
        {{{a, 3}, {a, 3}}, {{0, 12}}},
        {{{a, 3}, {b, 3}, {a, 3}}, {{0, 6}, {6, 6}, {12, 6}}},
        {{{a, 3}, {a, 0}, {a, 0}}, {{0, 6}, {6, 12}}},
        {{{a, 1}, {a, 1}, {b, 1}, {b, 2}}, {{0, 12}, {12, 6}, {18, 6}}},
    };
    for (const auto& c : cases) {
        Queue(c.quads);
        ClearDevice();
        manager->Render();
        EXPECT_EQ(IndexedDraws(), c.draws) << c.quads.size() << " quads";
        // Render leaves one empty batch and an empty buffer. The cases share one manager, and each
        // expects its first index to be 0, so they depend on this reset.
        ASSERT_EQ(manager->GetBatches().size(), 1u);
        EXPECT_EQ(manager->GetBatches()[0].quadCount, 0u);
        EXPECT_EQ(manager->GetQuadBuffer().GetQuadCount(), 0u);
    }
}

TEST_F(PeltaRecording, RenderBindsEachBatchesTextureAndMapsBlendModesToBlendStates)
{
    const int32_t a = TextureId("sheet/a");
    const struct {
        int32_t mode, state;
    } cases[] = {{0, 1}, {3, 1}, {1, 2}, {2, 2}};
    for (const auto& c : cases) {
        // No case expects 7, so the state read afterwards must have been set by Render.
        renderer->SetBlendMode(7);
        Queue({{a, c.mode}});
        manager->Render();
        EXPECT_EQ(renderer->BlendMode, c.state) << "mode " << c.mode;
        EXPECT_EQ(renderer->GetTexture(0), Tessaly::TextureManager::Instance()->FindById(uint32_t(a)));
    }
    renderer->SetBlendMode(7);
    Queue({{a, 5}});
    manager->Render();
    EXPECT_EQ(renderer->BlendMode, 7) << "other modes set nothing";
}

TEST_F(PeltaRecording, QuadsPastTheBuffersRoomAreNeitherCountedNorDrawn)
{
    const int32_t a = TextureId("sheet/a");
    const int32_t b = TextureId("sheet/b");
    // 1,023 quads of a and one of b fill the buffer's 1,024 places; one more a then finds no room.
    std::vector<std::pair<int32_t, int32_t>> quads(1023, {a, 3});
    quads.push_back({b, 3});
    quads.push_back({a, 3});  // the 1,025th
    Queue(quads);
    EXPECT_EQ(manager->GetQuadBuffer().GetQuadCount(), 1024u);
    // The refused quad differs in texture from the batch before it, yet it opens no third batch.
    ASSERT_EQ(manager->GetBatches().size(), 2u);
    EXPECT_EQ(manager->GetBatches()[1].quadCount, 1u);
    ClearDevice();
    manager->Render();
    const auto draws = IndexedDraws();
    ASSERT_EQ(draws.size(), 2u);
    // 1,023 quads * 6 indices = 6,138, which is also where the second draw starts.
    EXPECT_EQ(draws[0], (std::pair<uint32_t, uint32_t>{0, 6138}));
    EXPECT_EQ(draws[1], (std::pair<uint32_t, uint32_t>{6138, 6}));
    ASSERT_EQ(device->locks.size(), 1u);
    // A quad is four vertices of 24 bytes, 96 in all.
    EXPECT_EQ(device->locks[0].bytes, 1024u * 96u) << "the written quads, nothing past the buffer";
    // The next frame starts at quad 0 again.
    Queue({{a, 3}});
    EXPECT_EQ(manager->GetQuadBuffer().GetQuadCount(), 1u);
    manager->Render();
}

TEST_F(PeltaRecording, AFramesQuadsAreWrittenUnderTheTopMatrixSnappedAndColouredWithOneLock)
{
    manager->PushMatrix();
    manager->ApplyTransform(Placed(10.3f, 20.6f, 0, 2, 2, 0, 0), false);
    manager->SetSnap();
    ClearDevice();
    const int32_t a = TextureId("sheet/a");
    QuadVertex v[4];
    PeltaTest::UnitQuad(v);
    manager->QueueQuad(v, 3, a, Color{2.0f, 1.0f, 0.5f, -1.0f});
    // Cleared between the two quads and before Render, so the results show that snapping is
    // decided for each quad when it is queued.
    manager->ClearSnap();
    manager->QueueQuad(v, 3, a, Color{});
    // Popped before Render, yet the vertices must still come out moved and scaled: the matrix that
    // counts is the one on top at the time of queueing.
    manager->PopMatrix();
    EXPECT_TRUE(device->locks.empty()) << "nothing is locked before Render";
    manager->Render();
    ASSERT_EQ(device->locks.size(), 1u);
    EXPECT_EQ(device->locks[0].flags, platform::gpu::LOCK_DISCARD);
    EXPECT_EQ(device->locks[0].offset, 0u);
    EXPECT_EQ(device->locks[0].bytes, 2u * 96u);
    const auto& bytes = device->buffers.at(manager->GetQuadBuffer().GetVertexBuffer()->GetDeviceHandle()).bytes;
    QuadVertex written[8];
    std::memcpy(written, bytes.data(), sizeof(written));
    // Snapped: (value + 0.5) truncated: 10.3 -> 10, 20.6 -> 21, 12.3 -> 12, 22.6 -> 23.
    const float snapped[4][2] = {{10, 21}, {12, 21}, {10, 23}, {12, 23}};
    // The unit quad scaled by 2 and moved: 10.3 + 2 * 1 = 12.3 and 20.6 + 2 * 1 = 22.6.
    const float plain[4][2] = {{10.3f, 20.6f}, {12.3f, 20.6f}, {10.3f, 22.6f}, {12.3f, 22.6f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(written[i].x, snapped[i][0]) << i;
        EXPECT_FLOAT_EQ(written[i].y, snapped[i][1]) << i;
        EXPECT_FLOAT_EQ(written[4 + i].x, plain[i][0]) << i;
        EXPECT_FLOAT_EQ(written[4 + i].y, plain[i][1]) << i;
        // PackColor takes red, green, blue, alpha. Alpha 2.0 clamps to 255 and blue -1.0 to 0,
        // while green 0.5 * 255 = 127.5 is cut to 127.
        EXPECT_EQ(written[i].color, renderer->PackColor(255, 127, 0, 255)) << "clamped " << i;
        EXPECT_EQ(written[4 + i].color, renderer->PackColor(255, 255, 255, 255)) << i;
        EXPECT_FLOAT_EQ(written[i].u, v[i].u);
    }
}

TEST_F(PeltaRecording, AnEmptyFrameSetsTheTransformCullModeAndWhiteAndDrawsNothing)
{
    Tessaly::ImmediateRenderer* immediate = Tessaly::ImmediateRenderer::Instance();
    ASSERT_NE(immediate, nullptr);
    // The colour and the cull mode are first set to values Render must replace, so that leftovers
    // cannot pass the checks.
    immediate->Color(0, 0, 0, 0);
    renderer->SetCullMode(2);
    ClearDevice();
    manager->Render();
    EXPECT_EQ(renderer->CullMode, 0);
    EXPECT_TRUE(device->draws.empty());
    EXPECT_EQ(device->locks.size(), 0u);
    // The immediate renderer's current colour is read indirectly: a vertex added without a colour
    // of its own carries the one Render left.
    immediate->Begin(3);
    immediate->Vertex(0, 0, 0);
    immediate->End();
    ASSERT_EQ(immediate->GetCount(), 1u);
    EXPECT_EQ(immediate->GetBatch()[0].color, renderer->PackColor(255, 255, 255, 255));
}

// A sheet is held by its id only, so drawing it is the use that keeps it loaded: drawn every frame
// it outlives the unload delay; left undrawn it unloads (its device texture goes, and its quads
// would draw black); drawn again, it is asked to load again.
TEST_F(PeltaRecording, ASheetItDrawsIsNeverUnloadedAsIdle)
{
    ResourceRegistry images;
    auto* image = dynamic_cast<Image*>(PeltaFramework::Resource::Get(images, "IMAGE", "gui/sample/sheet"));
    ASSERT_NE(image, nullptr);
    auto* sheet = dynamic_cast<Tessaly::BaseTexture*>(
        Tessaly::TextureManager::Instance()->FindById(uint32_t(image->textureId)));
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->GetLoadingState(), Tessaly::LS_LOADED);
    // Made only once the sheet is loaded, and kept to the end of the test so that the short delays
    // hold for every step below.
    const TestSupport::ShortIdleTimes idle;
    // Four frames of the sheet's per-frame step, drawing its quad before each when `drawn`.
    const auto frames = [&](bool drawn) {
        for (int frame = 0; frame < 4; ++frame) {
            if (drawn) {
                Queue({{image->textureId, 3}});
                manager->Render();
            }
            // The sheet is stepped by hand, so its idle check runs exactly once per frame, after
            // that frame's draw.
            sheet->Update();
        }
        return sheet->GetLoadingState();
    };
    EXPECT_EQ(frames(true), Tessaly::LS_LOADED) << "drawn every frame";
    // Only "no longer loaded" is asked here, as unloading may still be under way; the wait below
    // sees it through to LS_NONE.
    EXPECT_NE(frames(false), Tessaly::LS_LOADED) << "left undrawn past the delay";
    ASSERT_TRUE(FramesUntil([&] { return sheet->GetLoadingState() == Tessaly::LS_NONE; }));
    Queue({{image->textureId, 3}});
    manager->Render();
    // Render only starts the load, so this asks just that the sheet has left LS_NONE; the frames
    // after it bring the pixels and the device texture.
    EXPECT_NE(sheet->GetLoadingState(), Tessaly::LS_NONE) << "drawn again";
    EXPECT_TRUE(FramesUntil([&] { return sheet->GetLoadingState() == Tessaly::LS_LOADED && sheet->IsDeviceReady(); }));
}
