/*
 * These tests pin the vertex format registry: the stride and element mask read from a format id,
 * the ids given to newly registered masks, and the Direct3D 9 declarations made from them. An id
 * carries the base format in its low byte and a secondary kind in the next one. The registry is
 * static state, so the fixture empties it around each test, and the expected ids, counted up from
 * 0x81, rely on that.
 */
#include "engine/render/VertexFormat.h"
#include "engine/render/dx9/VertexFormatsDX.h"
#include "tests/support/LogCapture.h"
#include "platform/gpu/RecordingDevice.h"

#include <gtest/gtest.h>


using namespace Tessaly;
using platform::gpu::ElementUsage;

class VertexFormatTest : public ::testing::Test {
protected:
    void SetUp() override { VertexFormat::ResetRegistryForTests(); }
    // The registry is the whole process's: emptied again after each test, so that no test after
    // this suite finds it full.
    void TearDown() override
    {
        // Drops the callback that the last test installs, so that a registration in a later test
        // does not call it.
        VertexFormat::SetDeclarationsBuilt(false, nullptr);
        VertexFormat::ResetRegistryForTests();
    }
};

TEST_F(VertexFormatTest, BuiltInFormatsHaveTheirStrides)
{
    const uint32_t strides[] = {12, 16, 28, 32, 32, 36, 64, 48, 80, 52, 12};
    for (uint32_t id = 1; id <= 11; ++id)
        EXPECT_EQ(VertexFormat::GetSize(id), strides[id - 1]) << "id " << id;
    EXPECT_EQ(VertexFormat::GetSize(0), 0u);
    EXPECT_EQ(VertexFormat::GetSize(12), 0u);
}

TEST_F(VertexFormatTest, SecondaryKindsAddTheirInstanceElement)
{
    struct Case {
        uint32_t id;
        uint32_t mask;
        uint32_t stride;
    };
    // The low byte picks the base format and the next byte the secondary kind: 0x0208 is id 8 (48
    // bytes) plus 16 for kind 2, so 64, while kind 6 leaves the 48 as they are.
    const Case cases[] = {{0x0208, 0x827, 64}, {0x0608, 0x27, 48}, {0x0101, 0x401, 16}, {0x0501, 0x4001, 76}};
    for (const Case& c : cases) {
        EXPECT_EQ(VertexFormat::GetElements(c.id), c.mask) << std::hex << c.id;
        EXPECT_EQ(VertexFormat::GetSize(c.id), c.stride) << std::hex << c.id;
    }
}

TEST_F(VertexFormatTest, RegistrationGivesCustomIdsOnceEach)
{
    EXPECT_EQ(VertexFormat::Register(0x69), 0x81u);
    EXPECT_EQ(VertexFormat::Register(0x7f), 0x82u);
    EXPECT_EQ(VertexFormat::Register(0x69), 0x81u);
    // The empty mask has the fixed id 0x80 and takes no new number, even after 0x81 and 0x82 are
    // given out.
    EXPECT_EQ(VertexFormat::Register(0), 0x80u);
    EXPECT_EQ(VertexFormat::GetElements(0x82), 0x7fu);
    EXPECT_EQ(VertexFormat::GetElementName(0x4), std::string("TANGENT"));
    // 0x3 has two bits set, and a name exists for single elements only.
    EXPECT_EQ(VertexFormat::GetElementName(0x3), nullptr);
}

TEST_F(VertexFormatTest, TheSixtyFifthCustomFormatIsRefused)
{
    TestSupport::LogCapture log;
    // Each mask differs, since a repeated one would return its old id and leave room. The ids run
    // from 0x81 to 0x80 | 64 = 0xC0.
    for (uint32_t i = 1; i <= VertexFormat::kMaxCustomFormats; ++i)
        ASSERT_EQ(VertexFormat::Register(0x10000 + i), 0x80u | i);
    EXPECT_EQ(VertexFormat::Register(0x1), 0u);
    EXPECT_TRUE(log.Has("ERROR: No room for vertex format 0x1"));
    // One more than the limit: the entry of the empty mask counts too, and the refused mask adds
    // nothing.
    EXPECT_EQ(VertexFormat::GetCustomCount(), VertexFormat::kMaxCustomFormats + 1);
}

TEST_F(VertexFormatTest, DeclarationsLayTangentAfterTheCoordinatesAndOneSecondaryGroup)
{
    // Id 9 with kind 3. The offsets run 0, 12, 24 and 32, then 48 and 64 for the skin, which ends
    // at 80, the stride of id 9.
    auto elements = DX9::VertexFormatsDX::LayOut(VertexFormat::GetElements(0x0309));
    // POSITION, NORMAL, UV0, TANGENT, SKIN (two), then two four-float groups on stream 1.
    ASSERT_EQ(elements.size(), 8u);
    EXPECT_EQ(elements[2].usage, ElementUsage::TexCoord);
    EXPECT_EQ(elements[3].usage, ElementUsage::Tangent);
    EXPECT_EQ(elements[3].offset, 32);
    EXPECT_EQ(elements[5].usage, ElementUsage::BlendWeight);
    EXPECT_EQ(elements[5].offset, 64);
    EXPECT_EQ(elements[7].stream, 1);
    EXPECT_EQ(elements[7].offset, 16);
    EXPECT_EQ(elements[7].usageIndex, 4);
    EXPECT_EQ(DX9::VertexFormatsDX::FvfOf(0x39), 0x2u | 0x40 | 0x80 | 0x100);
}

TEST_F(VertexFormatTest, BuildAllDeclaresEveryIdAndReleasesThem)
{
    // Registered before the build, so that BuildAll finds it among the formats to declare.
    VertexFormat::Register(0x29);
    platform::gpu::RecordingDevice device;
    ASSERT_TRUE(device.CreateDevice(nullptr, {}));
    {
        // The inner scope destroys the formats before the device, so that the count after it shows
        // what the destructor released.
        DX9::VertexFormatsDX formats(&device);
        formats.BuildAll();
        // 12 built-in ids and one custom format, each for 6 kinds and 2 variants.
        EXPECT_EQ(device.liveDeclarations, 12u * 12 + 12);
        EXPECT_NE(formats.GetDeclaration(0x81), 0u);
        EXPECT_NE(formats.GetDeclaration(0x010508), 0u);
        // Kind 7 is not among the declared ones, and an id without a declaration gives 0.
        EXPECT_EQ(formats.GetDeclaration(0x0708), 0u);
        EXPECT_EQ(formats.GetFvf(0x81), 0x2u | 0x40 | 0x100);
    }
    EXPECT_EQ(device.liveDeclarations, 0u);
}

namespace {
std::vector<uint32_t> g_built;
}

TEST_F(VertexFormatTest, RegisteringAfterTheBuildAsksForTheNewDeclarations)
{
    VertexFormat::SetDeclarationsBuilt(true, [](uint32_t id) { g_built.push_back(id); });
    uint32_t id = VertexFormat::Register(0x2b);
    ASSERT_EQ(g_built.size(), 1u);
    EXPECT_EQ(g_built[0], id);
    // A known mask returns its id without a second call of the callback.
    VertexFormat::Register(0x2b);
    EXPECT_EQ(g_built.size(), 1u);
}
