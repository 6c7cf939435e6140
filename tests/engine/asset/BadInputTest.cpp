// Damaged files: every sample cut short at 64 lengths and with each of its first 160 bytes changed
// gives an image or null, and never a read outside the data (run under AddressSanitizer).
#include "AssetTestSupport.h"

#include "engine/asset/ImageLoaderDDS.h"
#include "engine/asset/ImageLoaderJPEG.h"
#include "engine/asset/ImageLoaderPNG.h"
#include "engine/asset/ImageLoaderTGA.h"
#include "engine/runtime/app/Log.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fcntl.h>
#include <unistd.h>

using namespace Tessaly;
using AssetTest::Bytes;

namespace {

constexpr std::size_t kCuts = 64;
constexpr std::size_t kChangedBytes = 160;

class BadInputTest : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        threshold_ = GetLogThreshold();
        SetLogThreshold(LogLevel::FatalError + 1);  // thousands of refusals; their lines are tested elsewhere
        // The TGA reader names unknown image types on the standard error stream.
        savedStderr_ = ::dup(2);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 2);
            ::close(null);
        }
    }
    void TearDown() override
    {
        SetLogThreshold(threshold_);
        if (savedStderr_ >= 0) {
            ::dup2(savedStderr_, 2);
            ::close(savedStderr_);
        }
    }

    // Loads `bytes` through the loader of the sample's name; the result, if any, must be whole.
    void Load(const Bytes& bytes)
    {
        const std::string& name = GetParam();
        if (dds.CanLoad(name.c_str())) {
            for (bool fullQuality : {false, true})
                if (TextureImage* image = dds.LoadTexture(bytes.data(), bytes.size(), fullQuality)) {
                    ASSERT_NE(image->pixels, nullptr);
                    image->Delete();
                }
            return;
        }
        const ImageLoader* loader = png.CanLoad(name.c_str())   ? static_cast<const ImageLoader*>(&png)
                                    : tga.CanLoad(name.c_str()) ? static_cast<const ImageLoader*>(&tga)
                                                                : static_cast<const ImageLoader*>(&jpeg);
        if (Image* image = loader->Load(bytes.data(), bytes.size())) {
            ASSERT_NE(image->pixels, nullptr);
            EXPECT_GT(image->PixelBytes(), 0u);
            image->Delete();
        }
    }

    ImageLoaderDDS dds;
    ImageLoaderPNG png;
    ImageLoaderTGA tga;
    ImageLoaderJPEG jpeg;

private:
    int threshold_ = 0;
    int savedStderr_ = -1;
};

TEST_P(BadInputTest, CutShort)
{
    const Bytes file = AssetTest::ReadSample(GetParam());
    for (std::size_t i = 0; i < kCuts; ++i) {
        // Exact-size copies, so that a read past the cut is a read past the allocation.
        const std::size_t length = file.size() * i / kCuts;
        Load(Bytes(file.begin(), file.begin() + std::ptrdiff_t(length)));
    }
}

TEST_P(BadInputTest, ChangedBytes)
{
    Bytes file = AssetTest::ReadSample(GetParam());
    for (std::size_t i = 0; i < kChangedBytes && i < file.size(); ++i) {
        file[i] ^= 0xFF;
        Load(file);
        file[i] ^= 0xFF;
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, BadInputTest, testing::ValuesIn(AssetTest::SampleNames()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

} // namespace
