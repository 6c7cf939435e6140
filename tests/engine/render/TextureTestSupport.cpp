/*
 * Builds image files as byte strings and sets up the plug-ins that load them. The strings from Tga
 * and Ctx are written to the test's folder, NewTexture points a texture at such a file, and
 * LoadNow runs its load step at once. RegisterTextureClasses serves tests that start the engine by
 * other means; the fixture registers its own, smaller set and must start the renderer before it
 * can adjust the capability record.
 */
#include "TextureTestSupport.h"

#include "engine/asset/AssetRegistrations.h"
#include "engine/render/ColorTexture.h"
#include "engine/render/DynamicTexture.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/StartupRegistration.h"

namespace TextureTest {
namespace {

// Low byte first, as TGA requires: 600, or 0x0258, is written as 58 02.
void Put16(std::string& out, uint16_t value)
{
    out.push_back(char(value & 0xFF));
    out.push_back(char(value >> 8));
}

} // namespace

std::string Tga(uint16_t width, uint16_t height, int channels, const uint8_t rgba[4])
{
    std::string out(12, '\0');
    out[2] = 2;
    Put16(out, width);
    Put16(out, height);
    out.push_back(char(channels * 8));
    // Bit 0x20 puts row 0 at the top, and the low bits give the number of alpha bits, 8 or 0.
    out.push_back(char(0x20 | (channels == 4 ? 8 : 0)));
    for (uint32_t i = 0; i < uint32_t(width) * height; ++i) {
        out.push_back(char(rgba[2]));
        out.push_back(char(rgba[1]));
        out.push_back(char(rgba[0]));
        if (channels == 4)
            out.push_back(char(rgba[3]));
    }
    return out;
}

// dataBytes isn't checked against the size and format, so a test can also make a file that is too
// short or too long.
std::string Ctx(uint16_t width, uint16_t height, uint16_t depth, uint8_t kind, uint8_t format, uint8_t mips,
                uint64_t dataBytes)
{
    std::string out = "TESSALY-CTX-0001";
    Put16(out, width);
    Put16(out, height);
    Put16(out, depth);
    out.push_back(char(kind));
    out.push_back(char(format));
    out.push_back(char(mips));
    for (uint64_t i = 0; i < dataBytes; ++i)
        out.push_back(char(ByteAt(i)));
    return out;
}

void RegisterTextureClasses(Tessaly::PluginNode* root)
{
    Tessaly::StartupRegistration registration;
    Tessaly::AddAssetRegistrations(registration);
    registration.RegisterEnginePlugins(static_cast<Tessaly::Plugins*>(root));
    Tessaly::PluginNode* textures = Tessaly::RegisterPlugin<Tessaly::TextureManager>(root);
    Tessaly::RegisterTextureClass<Tessaly::ColorTexture>(textures);
    Tessaly::RegisterTextureClass<Tessaly::DynamicTexture>(textures);
}

void TextureFixture::SetUp()
{
    FileSystemTest::SetUp();
    StartFileSystem();
    Tessaly::StartupRegistration registration;
    Tessaly::AddAssetRegistrations(registration);
    registration.RegisterEnginePlugins(root);
    renderer = Tessaly::RegisterPlugin<Tessaly::Renderer>(root);
    manager = Tessaly::RegisterPlugin<Tessaly::TextureManager>(root);
    // Built after the registrations, so that it covers their classes.
    Tessaly::TypeCompatibilityTable::Build();
    renderer->Start();
    manager->Start();
    caps = renderer->GetCaps();
    // Set after Start, so that these values stand whatever the start put there.
    caps->MaxTextureSize = 4096;
    caps->MaxVolumeSize = 256;
    caps->MaxCubeSize = 4096;
    caps->DxtCompression = 1;
}

void TextureFixture::TearDown()
{
    // The manager goes before the renderer, the reverse of the start.
    manager->Stop();
    manager->Uninit();
    renderer->Uninit();
    FileSystemTest::TearDown();
}

Tessaly::Texture* TextureFixture::NewTexture(const char* name, const char* file)
{
    Tessaly::Texture* texture = manager->GetOrCreateTexture(name);
    texture->FileName = file;
    return texture;
}

void TextureFixture::LoadNow(Tessaly::Texture* texture)
{
    // The result is dropped because some tests load files that must fail.
    texture->onLoad();
}

} // namespace TextureTest
