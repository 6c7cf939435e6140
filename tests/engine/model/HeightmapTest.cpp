// The engine's heightmap resource on the recording device: the grid an image gives (size, heights,
// the 128-vertex cut, the bytes of a pixel), the missing or too small image, and an instance drawing
// the whole mesh through its material with the resource's box through its world matrix.
#include "RendererFixture.h"
#include "ResourceTestSupport.h"

#include "engine/asset/Image.h"
#include "engine/asset/ImageManager.h"
#include "engine/model/Heightmap.h"
#include "engine/model/HeightmapManager.h"
#include "engine/model/MeshGenerator.h"
#include "engine/render/Material.h"
#include "engine/render/RenderBuffer.h"
#include "engine/render/RenderScene.h"
#include "engine/resource/Actor.h"
#include "engine/resource/IXML.h"
#include "engine/resource/ResourceLoader.h"
#include "tests/support/LogCapture.h"
#include "tests/support/WaitUntil.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>

using namespace Tessaly;

namespace {

// A picture the image manager double answers for a name.
struct Picture {
    uint16_t width, height, channels;
    std::vector<uint8_t> bytes;
};

// Global because RegisterPlugin<PictureImages>(root) passes no pictures in, so the double can only
// look them up here. SetUp clears the map, which keeps one test's names from answering in the
// next.
std::map<std::string, Picture> g_pictures;
std::string g_heightmapBase;

// Lays the bytes out row by row with the channels interleaved, so channel c of pixel (x, y) sits
// at (y * width + x) * channels + c. In the 64 x 32 three-channel picture, the third byte of (10,
// 5) is at (5 * 64 + 10) * 3 + 2 = 992.
Picture MakePicture(uint16_t width, uint16_t height, uint16_t channels,
                    const std::function<uint8_t(uint32_t x, uint32_t y, uint32_t channel)>& byte)
{
    Picture picture{width, height, channels, {}};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t c = 0; c < channels; ++c)
                picture.bytes.push_back(byte(x, y, c));
    return picture;
}

// Answers the pictures of g_pictures by name.
class PictureImages : public ImageManager {
    TESSALY_CLASS_AS(PictureImages, "ImageManager")

public:
    Image* Load(const char* name) override
    {
        // An unknown name yields nullptr; the missing-image test reaches that path with
        // "nowhere.png".
        const auto found = g_pictures.find(name);
        if (found == g_pictures.end())
            return nullptr;
        const Picture& p = found->second;
        // The image gets a malloc copy instead of a pointer into the vector, since g_pictures
        // keeps its own bytes for later loads. Nothing here frees the block once Adopt has it.
        auto* buffer = static_cast<uint8_t*>(std::malloc(p.bytes.size()));
        std::memcpy(buffer, p.bytes.data(), p.bytes.size());
        return Image::Adopt(p.width, p.height, p.channels, buffer);
    }
};

// A material that records the contexts it draws.
class HeightmapTestMaterial : public Tessaly::Material {
    TESSALY_CLASS_AS(HeightmapTestMaterial, "Material")

public:
    void Render(MaterialInstance* instance, IRenderable* renderable, int32_t context) override
    {
        // Recorded before the base class runs, so the context is noted even when the base Render
        // ends up drawing nothing.
        contexts.push_back(context);
        Tessaly::Material::Render(instance, renderable, context);
    }
    std::vector<int32_t> contexts;
};

// Takes only the plugin root, so the directory for the FileSystem comes through g_heightmapBase,
// which has to be filled before Boot runs this.
void WithHeightmapClasses(PluginNode* root)
{
    RegisterPluginObject(new FileSystem(g_heightmapBase.c_str()), root);
    RegisterPlugin<IXML>(root);
    RegisterPlugin<ResourceLoader>(root);
    RegisterPlugin<Actor>(root);
    RegisterPlugin<PictureImages>(root);
    PluginNode* materials = RegisterPlugin<MaterialManager>(root);
    // The plain Material goes in ahead of the test class derived from it, because casts to
    // Material depend on its class index.
    RegisterPlugin<Tessaly::Material>(materials);
    RegisterPlugin<HeightmapTestMaterial>(materials);
    RegisterPlugin<HeightmapManager>(root);
}

class Heightmaps : public TestSupport::RendererFixture {
protected:
    void SetUp() override
    {
        g_heightmapBase = tree.Base();
        g_pictures.clear();
        // The sample's bumps: the third byte twice the column, except (10, 5).
        g_pictures["bumps"] = MakePicture(64, 32, 3, [](uint32_t x, uint32_t y, uint32_t c) {
            // The first two bytes are a constant 99, so a height taken from the wrong channel
            // shows at once. Twice the column peaks at 2 * 63 = 126 and stays positive as a signed
            // byte; only the 200 at (10, 5) wraps, to 200 - 256 = -56.
            return c < 2 ? uint8_t(99) : uint8_t(x == 10 && y == 5 ? 200 : 2 * x);
        });
        registerFirst = &WithHeightmapClasses;
        Boot(true);
        // Read after Boot, along with the renderer's caps, because both belong to what Boot sets
        // up.
        device = TestSupport::g_recording;
        renderer->GetCaps()->ShaderModel = 3;
    }
    // Load only starts the work, so the wait loop plays the main thread's part: it runs queued
    // device notifications and steps the loader until the object reports LS_LOADED. Without these
    // two calls the state could stay short of loaded until the wait gives up.
    void Loaded(ILoadable* object)
    {
        object->Load();
        EXPECT_TRUE(TestSupport::WaitUntil([&] {
            renderer->ProcessNotifications(true);
            ResourceLoader::Instance()->Update();
            return object->GetLoadingState() == LS_LOADED;
        })) << object->GetName().c_str();
        // One more pass, for device work that was queued after the loop's last notification call.
        renderer->ProcessNotifications(true);
    }
    // Image and material are set before the load starts, so the first load already sees them. A
    // null material leaves the attribute untouched.
    Heightmap* Load(const char* name, const char* image, HeightmapTestMaterial* material = nullptr)
    {
        auto* heightmap = static_cast<Heightmap*>(HeightmapManager::Instance()->GetOrCreate("Heightmap", name));
        Scriptable::SetAttributeValue(SValue(image), heightmap, "Image", 0);
        if (material)
            Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(material)), heightmap, "Material", 0);
        Loaded(heightmap);
        return heightmap;
    }
    HeightmapTestMaterial* MakeMaterial(const char* name)
    {
        // The cast relies on the key "Material" creating the test class, which declares itself
        // under that key.
        auto* material = static_cast<HeightmapTestMaterial*>(MaterialManager::Instance()->GetOrCreate("Material", name));
        Loaded(material);
        return material;
    }
    // Runs BuildGrid directly on an adopted copy of the picture, with no manager, loader or device
    // involved, so the vertices and indices can be inspected on the CPU.
    static void Grid(const char* picture, std::vector<MeshVertex>& vertices, std::vector<uint16_t>& indices,
                     uint32_t& width, uint32_t& height)
    {
        const Picture& p = g_pictures.at(picture);
        auto* buffer = static_cast<uint8_t*>(std::malloc(p.bytes.size()));
        std::memcpy(buffer, p.bytes.data(), p.bytes.size());
        Image* image = Image::Adopt(p.width, p.height, p.channels, buffer);
        Heightmap::BuildGrid(*image, vertices, indices, width, height);
        image->Delete();
    }

    ResourceTest::TempTree tree;
    platform::gpu::RecordingDevice* device = nullptr;
    TestSupport::LogCapture log;
};

} // namespace

TEST_F(Heightmaps, AnImageGivesOneVertexAPixelItsThirdByteASignedHeight)
{
    std::vector<MeshVertex> vertices;
    std::vector<uint16_t> indices;
    uint32_t width = 0, height = 0;
    Grid("bumps", vertices, indices, width, height);
    ASSERT_EQ(width, 64u);
    ASSERT_EQ(height, 32u);
    ASSERT_EQ(vertices.size(), 64u * 32);
    ASSERT_EQ(indices.size(), 63u * 31 * 6);
    // Vertices are stored row by row, so pixel (10, 5) is number 5 * 64 + 10 = 330. The grid is
    // centred by half its size: x = 10 - 32 = -22 and z = 5 - 16 = -11. Its byte 200 read as
    // signed gives y = -56.
    const MeshVertex& bump = vertices[5 * 64 + 10];
    EXPECT_EQ(bump.position.x, -22.0f);
    EXPECT_EQ(bump.position.y, -56.0f);
    EXPECT_EQ(bump.position.z, -11.0f);
    EXPECT_FLOAT_EQ(bump.u, 10.0f / 64);
    EXPECT_FLOAT_EQ(bump.v, 5.0f / 32);
    EXPECT_EQ(vertices[5 * 64 + 11].position.y, 22.0f);
    EXPECT_EQ(vertices[31 * 64 + 63].position.y, 126.0f);
    // Cell (1, 2): one diagonal, from the lower row's next corner to the upper row's corner.
    const uint16_t a = 1 + 2 * 64, b = a + 64;
    // A row of 64 vertices has 63 cells of six indices, so cell (1, 2) is number 2 * 63 + 1 = 127
    // and its indices start at 762. With a = 129 and b = 193 the triangles are 129, 193, 130 and
    // 193, 194, 130.
    const std::vector<uint16_t> cell(indices.begin() + (2 * 63 + 1) * 6, indices.begin() + (2 * 63 + 2) * 6);
    EXPECT_EQ(cell, std::vector<uint16_t>({a, b, uint16_t(a + 1), b, uint16_t(b + 1), uint16_t(a + 1)}));

    HeightmapTestMaterial* material = MakeMaterial("stone");
    Heightmap* heightmap = Load("sample/bumps", "bumps", material);
    // 63 * 31 cells of two triangles make 3906.
    EXPECT_EQ(heightmap->GetTriangleCount(), 3906u);
    ASSERT_NE(heightmap->GetVertexBuffer(), nullptr);
    EXPECT_EQ(heightmap->GetVertexBuffer()->GetVertexFormat(), 8u);
    Vector3 min, max;
    // The box comes from the grid size and the full signed byte range, not from the vertices: the
    // last column stands at x = 31 and the lowest height is -56, yet the box reaches 32 and -128.
    heightmap->GetBoundingBox(min, max);
    EXPECT_EQ(min.x, -32.0f);
    EXPECT_EQ(min.y, -128.0f);
    EXPECT_EQ(min.z, -16.0f);
    EXPECT_EQ(max.x, 32.0f);
    EXPECT_EQ(max.y, 128.0f);
    EXPECT_EQ(max.z, 16.0f);
}

TEST_F(Heightmaps, ALargeImageIsCutAtItsTopLeftAndAGreyOneUsesItsOnlyByte)
{
    // The value depends on both column and row, so a cut taken from another corner or a wrong row
    // stride would change the heights. The mask keeps it within 0 to 127, clear of the sign bit.
    g_pictures["large"] = MakePicture(300, 300, 3, [](uint32_t x, uint32_t y, uint32_t c) {
        return c == 2 ? uint8_t((x + 3 * y) & 0x7F) : uint8_t(0);
    });
    g_pictures["grey"] = MakePicture(4, 3, 1, [](uint32_t x, uint32_t y, uint32_t) { return uint8_t(10 * x + y); });
    // Channel 0 is 255, which would read as -1, so the expected 41 at (1, 2), from 1 + 20 * 2,
    // proves that the second byte of a two-channel pixel is used.
    g_pictures["greyAlpha"] = MakePicture(4, 3, 2, [](uint32_t x, uint32_t y, uint32_t c) {
        return c == 1 ? uint8_t(x + 20 * y) : uint8_t(255);
    });
    struct Case {
        const char* picture;
        uint32_t width, height;
        uint32_t x, y;
        float expected;
    } cases[] = {
        {"large", 128, 128, 127, 0, 127.0f}, {"large", 128, 128, 5, 1, 8.0f},  {"large", 128, 128, 100, 127, (100 + 381) & 0x7F},
        {"grey", 4, 3, 3, 2, 32.0f},         {"greyAlpha", 4, 3, 1, 2, 41.0f},
    };
    for (const Case& c : cases) {
        std::vector<MeshVertex> vertices;
        std::vector<uint16_t> indices;
        uint32_t width = 0, height = 0;
        Grid(c.picture, vertices, indices, width, height);
        ASSERT_EQ(width, c.width) << c.picture;
        ASSERT_EQ(height, c.height) << c.picture;
        ASSERT_EQ(vertices.size(), std::size_t(c.width) * c.height) << c.picture;
        EXPECT_EQ(vertices[c.y * c.width + c.x].position.y, c.expected) << c.picture << " " << c.x << "," << c.y;
    }
}

TEST_F(Heightmaps, AMissingOrTooSmallImageLoadsWithoutAMeshAndDrawsNothing)
{
    // Five pixels wide but one high: with a single row there is no second row to close a cell.
    g_pictures["line"] = MakePicture(5, 1, 3, [](uint32_t, uint32_t, uint32_t) { return uint8_t(7); });
    HeightmapTestMaterial* material = MakeMaterial("stone");
    Heightmap* missing = Load("sample/missing", "nowhere.png", material);
    EXPECT_EQ(log.CountContaining("Tessaly::Heightmap::onLoad(183)->ERROR: Image nowhere.png doesn't exist"), 1);
    Heightmap* line = Load("sample/line", "line", material);
    EXPECT_EQ(log.CountContaining("image line is smaller than 2 x 2"), 1);
    for (Heightmap* heightmap : {missing, line}) {
        // A bad image still ends in LS_LOADED, so callers have to test the vertex buffer, not the
        // loading state, to know whether there is a mesh.
        EXPECT_EQ(heightmap->GetLoadingState(), LS_LOADED);
        EXPECT_EQ(heightmap->GetVertexBuffer(), nullptr);
        EXPECT_EQ(heightmap->GetTriangleCount(), 0u);
        auto* instance = static_cast<HeightmapInstance*>(heightmap->CreateInstance());
        Loaded(instance);
        device->draws.clear();
        instance->Render();
        EXPECT_TRUE(device->draws.empty());
        instance->Delete();
    }
}

TEST_F(Heightmaps, AnInstanceDrawsTheWholeMeshThroughItsMaterialWithinTheMeshsBox)
{
    HeightmapTestMaterial* material = MakeMaterial("stone");
    Heightmap* heightmap = Load("sample/bumps", "bumps", material);
    Scriptable::SetAttributeValue(SValue(int32_t(0x21)), heightmap, "RenderMask", 0);
    auto* actor = static_cast<Actor*>(Plugins::CreateByTypeKey("Actor"));
    ASSERT_NE(actor, nullptr);
    actor->SetPosition({10, 0, 0});
    actor->OnAddToScene();
    // The attribute is given the shared heightmap, but the actor's slot then holds an instance of
    // it. Since the actor is already in the scene, the instance is listed in the main scene
    // straight away.
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(heightmap)), actor, "Resource", 0);
    auto* instance = dynamic_cast<HeightmapInstance*>(actor->Resource[0]);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->Scene.load(), renderer->GetMainScene());
    Loaded(instance);
    // Update brings the master's render mask over to the instance and is called before the corners
    // are read.
    instance->Update();
    EXPECT_EQ(instance->RenderMask, 0x21u);
    // The box spans the mesh where the entity stands.
    const Vector3* corners = instance->GetBoundingCorners();
    // Corner 0 is the box minimum and corner 7 the maximum, moved by the actor's x of 10: -32 + 10
    // = -22 and 32 + 10 = 42.
    EXPECT_FLOAT_EQ(corners[0].x, -22.0f);
    EXPECT_FLOAT_EQ(corners[0].y, -128.0f);
    EXPECT_FLOAT_EQ(corners[0].z, -16.0f);
    EXPECT_FLOAT_EQ(corners[7].x, 42.0f);
    EXPECT_FLOAT_EQ(corners[7].y, 128.0f);
    EXPECT_FLOAT_EQ(corners[7].z, 16.0f);

    renderer->ResetStateCache(false);
    device->draws.clear();
    instance->Render();
    EXPECT_EQ(material->contexts, std::vector<int32_t>({0}));
    ASSERT_EQ(device->draws.size(), 1u);
    EXPECT_TRUE(device->draws[0].indexed);
    EXPECT_EQ(device->draws[0].primitives, 3906u);
    EXPECT_EQ(device->draws[0].start, 0u);
    actor->OnRemoveFromScene();
    // Leaving the scene takes the instance off the render list while the actor still holds it.
    EXPECT_EQ(instance->Scene.load(), nullptr);
    actor->Delete();
}
