// The image tool end to end: info on a conversion and on a compression of a sample, and single pixels.
#include "ResourceTestSupport.h"
#include "tools/imagetool/SampleImages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// The status is -1 if the pipe could not be opened, otherwise the raw value from pclose. That is a
// wait status, not an exit code (exit code 1 arrives as 256), so tests compare it with 0 alone.
struct ToolRun {
    int status;
    std::string output;
};

// Runs the tool through the shell and collects its output. Standard error is merged into it, so
// messages of failed runs can be checked as well. The arguments are pasted in unquoted, so paths
// must not contain spaces.
ToolRun RunTool(const std::string& arguments)
{
    ToolRun run{-1, ""};
    std::FILE* pipe = ::popen((std::string(TESSALY_IMAGETOOL) + " " + arguments + " 2>&1").c_str(), "r");
    if (!pipe)
        return run;
    char buffer[512];
    // A read takes at most 511 characters; longer lines arrive in pieces and are joined here.
    while (std::fgets(buffer, sizeof buffer, pipe))
        run.output += buffer;
    run.status = ::pclose(pipe);
    return run;
}

// The CRC field of an info line.
std::string Crc(const std::string& info)
{
    // The 4 skips "crc " itself. The result runs to the end of the output, line break included,
    // which does not matter when two results are compared.
    std::size_t at = info.find("crc ");
    return at == std::string::npos ? "" : info.substr(at + 4);
}

TEST(ImageTool, ConvertKeepsThePixels)
{
    ResourceTest::TempTree tree;
    const std::string png = std::string(TESSALY_IMAGE_SAMPLES) + "/png_rgba.png";
    const std::string tga = tree.Root() + "x.tga";
    ToolRun source = RunTool("info " + png);
    ASSERT_EQ(source.status, 0) << source.output;
    ASSERT_EQ(RunTool("convert " + png + " " + tga).status, 0);
    ToolRun converted = RunTool("info " + tga);
    ASSERT_EQ(converted.status, 0) << converted.output;
    EXPECT_EQ(Crc(converted.output), Crc(source.output));
    // The prefix is exactly 16 characters long; what follows it, such as the checksum, is left out
    // of the comparison.
    EXPECT_EQ(converted.output.substr(0, 16), "16x16 channels 4");
}

TEST(ImageTool, CompressWritesTheFullChain)
{
    ResourceTest::TempTree tree;
    const std::string dds = tree.Root() + "x.dds";
    ToolRun compress = RunTool("compress " + std::string(TESSALY_IMAGE_SAMPLES) + "/png_rgba.png " + dds + " --dxt5");
    ASSERT_EQ(compress.status, 0) << compress.output;
    ToolRun info = RunTool("info " + dds);
    ASSERT_EQ(info.status, 0) << info.output;
    // Cutting at " crc" leaves the description alone. The five levels are 16, 8, 4, 2 and 1 pixels
    // wide.
    EXPECT_EQ(info.output.substr(0, info.output.find(" crc")), "16x16x1 format DXT5 kind 2D levels 5");
    EXPECT_NE(RunTool("info " + std::string(TESSALY_IMAGE_SAMPLES) + "/png_rgb16.png").status, 0);
    EXPECT_NE(RunTool("convert").status, 0);
}

// Pixels of the 16 x 16 RGBA pattern, printed blue first, and of the 16 x 8 RGB one (alpha 255); a
// corner not on the diagonal tells rows from columns.
TEST(ImageTool, PixelPrintsBlueGreenRedAlpha)
{
    const std::string samples = std::string(TESSALY_IMAGE_SAMPLES) + "/";
    const struct {
        const char* file;
        int x, y;
        bool alpha;
    } cases[] = {{"png_rgba.png", 0, 0, true}, {"png_rgba.png", 15, 3, true}, {"png_rgb.png", 2, 7, false}};
    for (const auto& c : cases) {
        uint8_t rgba[4];
        // SampleColor fills the array in red, green, blue, alpha order, so the expected text takes
        // indexes 2, 1, 0 and then 3.
        ImageTool::SampleColor(uint32_t(c.x), uint32_t(c.y), rgba);
        const std::string expected = std::to_string(rgba[2]) + " " + std::to_string(rgba[1]) + " " +
                                     std::to_string(rgba[0]) + " " + std::to_string(c.alpha ? rgba[3] : 255) + "\n";
        ToolRun run = RunTool("pixel " + samples + c.file + " " + std::to_string(c.x) + " " + std::to_string(c.y));
        EXPECT_EQ(run.status, 0) << c.file;
        EXPECT_EQ(run.output, expected) << c.file << " " << c.x << " " << c.y;
    }
    // Valid coordinates run from 0 to 15, so 16 is the first one outside on either axis. "1x" must
    // be refused as a whole, not read as 1.
    for (const char* outside : {"16 0", "0 16", "-1 0", "1x 0"})
        EXPECT_NE(RunTool("pixel " + samples + "png_rgba.png " + outside).status, 0) << outside;
    EXPECT_NE(RunTool("pixel " + samples + "png_rgb16.png 0 0").status, 0);
}

TEST(ImageTool, SamplesMakeTheirFolderOrSayWhyTheyCannot)
{
    ResourceTest::TempTree tree;
    // Neither "new" nor "deeper" exists yet, so the tool has to create both levels.
    const std::string nested = tree.Root() + "new/deeper";
    ToolRun made = RunTool("samples " + nested);
    ASSERT_EQ(made.status, 0) << made.output;
    EXPECT_EQ(RunTool("info " + nested + "/png_rgba.png").status, 0);

    // A plain file takes the place of the parent folder, so creating "file/inside" fails whatever
    // rights the test runs with.
    std::FILE* blocker = std::fopen((tree.Root() + "file").c_str(), "w");
    ASSERT_NE(blocker, nullptr);
    std::fclose(blocker);
    ToolRun refused = RunTool("samples " + tree.Root() + "file/inside");
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.output.find(tree.Root() + "file/inside: cannot create the folder"), std::string::npos)
        << refused.output;
}

} // namespace
