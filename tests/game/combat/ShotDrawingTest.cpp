// The shot manager's drawing through the immediate renderer on the recording device: the geometry
// of bullets, cases and beams, and the shared decal index buffer. The weapons live on the stack:
// each test resets the shots before its weapon goes.
#include "RendererFixture.h"

#include "engine/render/ImmediateRenderer.h"
#include "engine/render/RenderBuffer.h"
#include "game/combat/ShootManager.h"
#include "game/combat/Weapon.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Tessaly;

namespace {

// Boots the renderer with the shot manager added, then lets a test add shots, call one drawing
// method directly and read the vertices it produced. Both pointers refer to shared instances that
// the fixture does not own.
class ShotDrawing : public TestSupport::RendererFixture {
protected:
    void SetUp() override
    {
        // Set before Boot, so that the shot manager is registered by the time its instance is
        // asked for.
        registerMore = [](PluginNode* parent) { RegisterPlugin<ShootManager>(parent); };
        Boot(true);
        shots = ShootManager::Instance();
        immediate = ImmediateRenderer::Instance();
        // A fatal failure in SetUp keeps the test body from running, so the tests use both
        // pointers without checking them.
        ASSERT_NE(shots, nullptr);
        ASSERT_NE(immediate, nullptr);
    }
    // The vertices of the batch the immediate renderer stored last.
    std::vector<ImmediateRenderer::BatchVertex> Batch() const
    {
        // A copy, so the vertices stay readable after later drawing or a reset.
        return {immediate->GetBatch(), immediate->GetBatch() + immediate->GetCount()};
    }

    ShootManager* shots = nullptr;
    ImmediateRenderer* immediate = nullptr;
};

} // namespace

TEST_F(ShotDrawing, ABulletIsOneTriangleWithItsWideEndAheadAndAHitBulletIsNotDrawn)
{
    Weapon weapon;
    // Half the width at the wide end, then the length: a bullet at x 1 and z 2 gets corners at x
    // 0.9 and 1.1 and z 2.5.
    weapon.BulletSize = {0.1f, 0.5f};
    ShootManager::Bullet* bullet = shots->AddBullet(&weapon, {1.0f, 1.0f, 2.0f}, {1.0f, 1.0f, 9.0f}, 1.0f, nullptr);
    // Were this hit bullet drawn too, the batch would hold six vertices instead of three.
    shots->AddBullet(&weapon, {0.0f, 1.0f, 0.0f}, {5.0f, 1.0f, 0.0f}, 1.0f, nullptr)->hitCount = 1;
    shots->_RenderBullets(shots->IndexOf(*bullet));
    const auto vertices = Batch();
    ASSERT_EQ(vertices.size(), 3u);
    // Along +z: the two wide corners 0.5 ahead, 0.1 to each side; the point at the bullet.
    EXPECT_FLOAT_EQ(vertices[0].z, 2.5f);
    EXPECT_FLOAT_EQ(vertices[1].z, 2.5f);
    EXPECT_FLOAT_EQ(vertices[0].x, 0.9f);
    EXPECT_FLOAT_EQ(vertices[1].x, 1.1f);
    EXPECT_FLOAT_EQ(vertices[2].z, 2.0f);
    EXPECT_FLOAT_EQ(vertices[2].x, 1.0f);
    // The point takes the middle of the texture's width, at the far edge of v.
    EXPECT_EQ(vertices[2].uv[0][0], 0.5f);
    EXPECT_EQ(vertices[2].uv[0][1], 1.0f);
    shots->Reset();  // before the weapon goes
}

TEST_F(ShotDrawing, ACaseOfShellKindNoneIsNeverDrawn)
{
    Weapon weapon;
    const Vector3 origin{0.0f, 1.0f, 0.0f};
    // Kinds count from 1 while the texture columns count from 0, each an eighth wide: kind 1
    // starts at u 0 and kind 4 at 3 * 0.125 = 0.375.
    struct Case {
        int32_t shell;
        std::size_t vertices;
    } cases[] = {{0, 0u}, {1, 3u}, {4, 3u}};
    for (const Case& c : cases) {
        weapon.Shell = c.shell;
        shots->AddBullet(&weapon, origin, {0.0f, 1.0f, 5.0f}, 1.0f, &origin);
        shots->_RenderBulletCases(0);
        EXPECT_EQ(immediate->GetCount(), c.vertices) << c.shell;
        if (c.vertices > 0) {
            EXPECT_FLOAT_EQ(Batch()[0].uv[0][0], float(c.shell - 1) * 0.125f) << c.shell;
        }
        // Clears the case, so that the next row's case is again the one at index 0.
        shots->Reset();
    }
}

TEST_F(ShotDrawing, AShortBeamIsNotDrawnAndAContinuousOneIsFullyBrightFromItsFirstFrame)
{
    Weapon weapon;
    weapon.Range = 20.0f;
    weapon.TriggerType = Weapon::kContinuousTrigger;
    // Both fades are set, so full brightness in the first frame can only come from the continuous
    // trigger.
    weapon.BeamBlendTimes = {0.5f, 0.5f};
    // The two ends are 0.05 apart, too short to draw, whereas the 8 unit beam below is drawn.
    ShootManager::Beam* shortBeam = shots->AddBeam({0.0f, 1.0f, 0.05f}, {0.0f, 1.0f, 0.0f}, &weapon, 1.0f);
    shots->_RenderBeams(shots->IndexOf(*shortBeam));
    EXPECT_EQ(immediate->GetCount(), 0u);
    shots->Reset();
    ShootManager::Beam* beam = shots->AddBeam({0.0f, 1.0f, 8.0f}, {0.0f, 1.0f, 0.0f}, &weapon, 1.0f);
    shots->_RenderBeams(shots->IndexOf(*beam));
    const auto vertices = Batch();
    ASSERT_GT(vertices.size(), 4u);
    // Every vertex is checked, so a fade along the beam's length would fail as well.
    for (const auto& vertex : vertices)
        EXPECT_EQ(vertex.color, 0xFFFFFFFFu);
    // A one-off beam in its first frame fades in from nothing.
    shots->Reset();
    weapon.TriggerType = 0;
    // A one-off beam lives for a set time. In its first frame none of the 0.5 s fade-in has
    // passed, so the colour is 0 in all channels, alpha included.
    weapon.BeamDuration = 1.0f;
    beam = shots->AddBeam({0.0f, 1.0f, 8.0f}, {0.0f, 1.0f, 0.0f}, &weapon, 1.0f);
    shots->_RenderBeams(shots->IndexOf(*beam));
    ASSERT_GT(immediate->GetCount(), 0u);
    EXPECT_EQ(Batch()[0].color, 0u);
    shots->Reset();  // before the weapon goes
}

TEST_F(ShotDrawing, TheDecalIndexBufferFillsFromZeroWrapsAtItsEndAndRefusesWhatCannotFit)
{
    ASSERT_NE(shots->GetDecalIndexBuffer(), nullptr);
    // One index more than the buffer holds, for the refused call at the end.
    std::vector<uint16_t> indices(16385);
    for (std::size_t i = 0; i < indices.size(); ++i)
        indices[i] = uint16_t(i);
    // A value that no successful call here returns, so it shows whether start was written.
    uint16_t start = 77;
    // Exactly the buffer's size still fits, and leaves the fill position at the very end.
    EXPECT_TRUE(shots->FillDecalIB(16384, indices.data(), start));
    EXPECT_EQ(start, 0);
    EXPECT_EQ(shots->GetDecalFillPosition(), 16384u);
    EXPECT_TRUE(shots->FillDecalIB(6, indices.data(), start));  // would cross the end
    EXPECT_EQ(start, 0);
    // Follows on from the previous six, so start is 6 and the fill position moves to 12.
    EXPECT_TRUE(shots->FillDecalIB(6, indices.data(), start));
    EXPECT_EQ(start, 6);
    EXPECT_EQ(shots->GetDecalFillPosition(), 12u);
    // Capturing begins just before the refused call, so the log holds that call's message alone.
    TestSupport::LogCapture log;
    start = 77;
    // A count larger than the whole buffer cannot be helped by wrapping. The call fails before it
    // changes anything: start keeps 77 and the fill position stays at 12, so earlier indices
    // remain valid.
    EXPECT_FALSE(shots->FillDecalIB(16385, indices.data(), start));
    EXPECT_EQ(start, 77);
    EXPECT_EQ(shots->GetDecalFillPosition(), 12u);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "ShootManager::FillDecalIB(110)->ERROR: count > Index buffer size"}));
}
