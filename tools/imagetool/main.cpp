// imagetool: sample images for the tests, and the engine's image loaders, writers and DXT encoder
// from the command line.
//   imagetool samples DIR              one file of every kind the loaders read
//   imagetool textures DIR             the sample data's textures (checker PNG and DDS, minimap, GUI cells, terrain layers,
//                                      the game's GUI textures and map pictures)
//   imagetool info FILE                size, channels or format, kind, levels, CRC-32 of level 0
//   imagetool pixel FILE X Y           pixel (X, Y), the top row 0, as "B G R A"
//   imagetool convert IN OUT           OUT ending in .tga or .jpg
//   imagetool compress IN OUT.dds --dxt1|--dxt5
// Exit codes: 0 done, 1 the file was refused or could not be written, 2 wrong arguments.
#include "engine/asset/Image.h"
#include "engine/asset/ImageLoaderJPEG.h"
#include "engine/asset/ImageLoaderTGA.h"
#include "engine/asset/TextureImage.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/app/LogSink.h"
#include "tools/imagetool/DdsWriter.h"
#include "tools/imagetool/GuiTextureSamples.h"
#include "tools/imagetool/ImageInfo.h"
#include "tools/imagetool/SampleImages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

class StderrSink : public Tessaly::ILogSink {
public:
    void Print(const char* text, int) override { std::fprintf(stderr, "%s\n", text); }
};

int Usage()
{
    std::fprintf(stderr, "usage: imagetool samples DIR | textures DIR | info FILE | pixel FILE X Y | "
                         "convert IN OUT.tga|OUT.jpg | compress IN OUT.dds --dxt1|--dxt5\n");
    return 2;
}

bool EndsWith(const std::string& text, const char* end)
{
    const std::size_t length = std::strlen(end);
    return text.size() >= length && text.compare(text.size() - length, length, end) == 0;
}

int Info(const std::string& path)
{
    const std::string line = ImageTool::Describe(path, ImageTool::ReadWholeFile(path));
    if (line.empty()) {
        std::fprintf(stderr, "%s: refused\n", path.c_str());
        return 1;
    }
    std::printf("%s\n", line.c_str());
    return 0;
}

// X and Y as whole decimal numbers; false for anything else.
bool ReadCoordinate(const char* text, long& value)
{
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return *text != '\0' && *end == '\0';
}

int Pixel(const std::string& path, const char* xText, const char* yText)
{
    long x = 0, y = 0;
    if (!ReadCoordinate(xText, x) || !ReadCoordinate(yText, y))
        return Usage();
    const std::string line = ImageTool::DescribePixel(path, ImageTool::ReadWholeFile(path), x, y);
    if (line.empty()) {
        std::fprintf(stderr, "%s: refused, or no pixel (%ld, %ld)\n", path.c_str(), x, y);
        return 1;
    }
    std::printf("%s\n", line.c_str());
    return 0;
}

int Convert(const std::string& in, const std::string& out)
{
    Tessaly::Image* image = ImageTool::LoadImage(in, ImageTool::ReadWholeFile(in));
    if (!image) {
        std::fprintf(stderr, "%s: refused\n", in.c_str());
        return 1;
    }
    Tessaly::ImageLoaderTGA tga;
    Tessaly::ImageLoaderJPEG jpeg;
    bool saved = false;
    if (EndsWith(out, ".tga"))
        saved = tga.Save(out.c_str(), image);
    else if (EndsWith(out, ".jpg"))
        saved = jpeg.Save(out.c_str(), image);
    else
        std::fprintf(stderr, "%s: the output must end in .tga or .jpg\n", out.c_str());
    image->Delete();
    return saved ? 0 : 1;
}

int Compress(const std::string& in, const std::string& out, uint8_t format)
{
    Tessaly::Image* image = ImageTool::LoadImage(in, ImageTool::ReadWholeFile(in));
    if (!image) {
        std::fprintf(stderr, "%s: refused\n", in.c_str());
        return 1;
    }
    Tessaly::TextureImage* texture = Tessaly::TextureImage::New();
    std::vector<uint8_t> file;
    if (texture->LoadFromImage(image, format, 0) && Tessaly::TextureImage::IsCompressed(texture->format))
        file = ImageTool::BuildDds(*texture, ImageTool::DdsPixelForm::FourCC);
    texture->Delete();
    image->Delete();
    if (file.empty()) {
        std::fprintf(stderr, "%s: cannot be compressed (sides of 1 to 8192 pixels, 3 or 4 channels)\n", in.c_str());
        return 1;
    }
    std::ofstream stream(out, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    return stream ? 0 : 1;
}

// 0 when the files were written; else the reason on standard error and 1.
int Report(const std::string& failure)
{
    if (failure.empty())
        return 0;
    std::fprintf(stderr, "%s\n", failure.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    StderrSink sink;
    Tessaly::SetLogSink(&sink);
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "samples" && argc == 3)
        return Report(ImageTool::WriteSamples(argv[2]));
    if (command == "textures" && argc == 3) {
        const std::string failure = ImageTool::WriteFiles(argv[2], ImageTool::BuildGameTextures());
        return Report(failure.empty() ? ImageTool::WriteFiles(argv[2], ImageTool::BuildGuiTextures()) : failure);
    }
    if (command == "info" && argc == 3)
        return Info(argv[2]);
    if (command == "pixel" && argc == 5)
        return Pixel(argv[2], argv[3], argv[4]);
    if (command == "convert" && argc == 4)
        return Convert(argv[2], argv[3]);
    if (command == "compress" && argc == 5 && (std::strcmp(argv[4], "--dxt1") == 0 || std::strcmp(argv[4], "--dxt5") == 0))
        return Compress(argv[2], argv[3], std::strcmp(argv[4], "--dxt1") == 0 ? Tessaly::DXT1 : Tessaly::DXT5);
    return Usage();
}
