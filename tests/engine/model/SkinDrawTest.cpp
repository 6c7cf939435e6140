// The cal3d skinned-model instance of the sample walker drawn on the recording device: on the
// graphics card one indexed draw per piece of the LOD's buffers with that piece's bone rows at the
// skinning registers, on the processor one draw per submesh from the manager's rings; the pieces
// or meshes the mask picks, the mirrored world, the material chosen, and a ring that cannot be
// reserved ending the draw.
#include "RendererFixture.h"
#include "SkinTestSupport.h"

#include "engine/model/SkinBones.h"
#include "engine/render/Material.h"
#include "engine/render/RenderBuffer.h"
#include "engine/render/ShaderConstantBuffer.h"
#include "engine/resource/Actor.h"
#include "engine/resource/FileSystem.h"
#include "engine/resource/IXML.h"
#include "platform/gpu/DeviceStates.h"

#include <cal3d/coremesh.h>
#include <cal3d/hardwaremodel.h>
#include <cal3d/model.h>
#include <cal3d/skeleton.h>
#include <cal3d/coresubmesh.h>

#include <algorithm>
#include <cstring>

using namespace Tessaly;

namespace {

// What each part the material drew saw: its context, the draw it made and the skinning registers.
struct SkinDrawnPart {
    int32_t context = 0;
    platform::gpu::RecordingDevice::Draw draw;
    // Copied right after the part's draw, because the next part writes its bones to the same
    // registers.
    std::vector<float> skinRegisters;
};

// A material that records the parts it draws.
class SkinTestMaterial : public Tessaly::Material {
    TESSALY_CLASS_AS(SkinTestMaterial, "Material")

public:
    // Lets the base class draw, then pairs the part with the one draw it added to the device's
    // list. The count before and after is compared so that a part which draws nothing does not
    // pick up the previous part's draw.
    void Render(MaterialInstance* instance, IRenderable* renderable, int32_t context) override
    {
        platform::gpu::RecordingDevice* device = TestSupport::g_recording;
        const std::size_t before = device->draws.size();
        Tessaly::Material::Render(instance, renderable, context);
        SkinDrawnPart part;
        part.context = context;
        if (device->draws.size() == before + 1)
            part.draw = device->draws.back();
        else
            part.draw.primitives = 0xFFFFFFFF;  // not exactly one draw
        // Room for 48 bones of 12 floats. A bone takes three registers of 16 bytes, so 48 * 48 =
        // 2304 bytes are copied, starting at register 111.
        part.skinRegisters.resize(48 * 12);
        std::memcpy(part.skinRegisters.data(), device->constants[0].data() + 111 * 16, 48 * 48);
        parts.push_back(part);
    }
    std::vector<SkinDrawnPart> parts;
};

// Carries the temporary folder into WithSkinDrawClasses, whose only parameter is the root node. It
// must be set before Boot.
std::string g_skinDrawBase;

// Registers the file system over the temporary tree, then the classes the tests create. The
// material and skin classes go under the node of their own manager.
void WithSkinDrawClasses(PluginNode* root)
{
    RegisterPluginObject(new FileSystem(g_skinDrawBase.c_str()), root);
    RegisterPlugin<IXML>(root);
    RegisterPlugin<Actor>(root);
    PluginNode* materials = RegisterPlugin<MaterialManager>(root);
    // The plain class first: casts to Material need its class index.
    RegisterPlugin<Tessaly::Material>(materials);
    RegisterPlugin<SkinTestMaterial>(materials);
    PluginNode* skins = RegisterPlugin<SkinModelManager>(root);
    RegisterPlugin<SkinModelCal>(skins);
    RegisterPlugin<SkinModelInstanceCal>(skins);
}

class SkinDrawing : public TestSupport::RendererFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SkinTest::WriteWalkerFiles(tree.Base()));
        g_skinDrawBase = tree.Base();
        // Both the folder and this hook have to be in place before Boot, and the walker's files
        // are already written by then.
        registerFirst = &WithSkinDrawClasses;
        Boot(true);
        device = TestSupport::g_recording;
        renderer->GetCaps()->ShaderModel = 3;
        manager = SkinModelManager::Instance();
        ASSERT_NE(manager, nullptr);
        // The processor tests read device handles from the rings without checking them, so a
        // missing ring stops the set-up here.
        ASSERT_NE(manager->GetVertexRing(), nullptr);
    }
    void TearDown() override
    {
        // Instances are unloaded first, then their actors leave the scene and are deleted, all
        // before the base fixture takes down what it booted. An actor that Show created is in this
        // list even when the test stopped early.
        for (Actor* actor : actors) {
            for (PluginNode* attached : actor->Resource)
                if (auto* instance = dynamic_cast<SkinModelInstanceCal*>(attached))
                    instance->onUnload();
            actor->OnRemoveFromScene();
            actor->Delete();
        }
        RendererFixture::TearDown();
    }
    SkinTestMaterial* MakeMaterial(const char* name)
    {
        // The cast is unchecked. It holds only while the manager creates SkinTestMaterial for the
        // key "Material", the name that class is declared under.
        auto* material = static_cast<SkinTestMaterial*>(MaterialManager::Instance()->GetOrCreate("Material", name));
        EXPECT_TRUE(material->onLoad());
        return material;
    }
    // The model loaded on this thread with `material` as its own (none when null).
    SkinModelCal* LoadModel(const char* name, const char* file, SkinTestMaterial* material)
    {
        // The name identifies the model in the manager, so a test that wants two models from the
        // same file has to give them different names.
        auto* model = dynamic_cast<SkinModelCal*>(manager->GetOrCreate("SkinModel", name));
        EXPECT_NE(model, nullptr);
        model->File = file;
        if (material)
            Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(material)), model, "Material", 0);
        EXPECT_TRUE(model->onLoad());
        renderer->ProcessNotifications(true);
        return model;
    }
    // An instance of the model on an actor at `position` in the scene, loaded on this thread.
    SkinModelInstanceCal* Show(SkinModelCal* model, const Vector3& position = {0.0f, 0.0f, 0.0f})
    {
        // The actor is noted at once so that TearDown finds it whatever happens next. Its position
        // is turned into a transform before the model is attached.
        auto* actor = static_cast<Actor*>(Plugins::CreateByTypeKey("Actor"));
        actors.push_back(actor);
        actor->SetPosition(position);
        actor->UpdateTransform();
        actor->Visible = true;
        actor->OnAddToScene();
        Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(model)), actor, "Resource", 0);
        // A model is assigned, but what the actor holds afterwards is an instance of it, and that
        // instance is what the tests animate and draw.
        auto* instance = dynamic_cast<SkinModelInstanceCal*>(actor->Resource[0]);
        EXPECT_NE(instance, nullptr);
        // ASSERT macros cannot be used in a function that returns a value, so a failure is
        // reported above and null returned. Callers check the result themselves.
        if (!instance)
            return nullptr;
        instance->onLoad();
        EXPECT_TRUE(instance->IsRendered());
        return instance;
    }
    // One draw of the instance after a fresh state cache, with the parts the material saw.
    std::vector<SkinDrawnPart> Draw(SkinModelInstanceCal* instance, SkinTestMaterial* material)
    {
        // The recorded draws, locks and parts are emptied so that the counts belong to this draw
        // alone. The animation is not stepped here: the pose and the mask are those of the last
        // Animate or Update. Only the given material's parts are cleared.
        renderer->ResetStateCache(false);
        device->draws.clear();
        device->locks.clear();
        material->parts.clear();
        instance->Render();
        return material->parts;
    }
    // The contexts tell which parts were drawn and in what order. On the graphics card they are
    // the piece numbers, 0 and 1 for the walker; on the processor they go up by 16 per mesh, so
    // mesh 1 has context 16.
    static std::vector<int32_t> Contexts(const std::vector<SkinDrawnPart>& parts)
    {
        std::vector<int32_t> contexts;
        for (const SkinDrawnPart& part : parts)
            contexts.push_back(part.context);
        return contexts;
    }
    SkinModelCal* Walker(SkinTestMaterial* material)
    {
        return LoadModel("characters/walker", "models/sample/walker.txt", material);
    }

    ResourceTest::TempTree tree;
    platform::gpu::RecordingDevice* device = nullptr;
    SkinModelManager* manager = nullptr;
    std::vector<Actor*> actors;
};

} // namespace

TEST_F(SkinDrawing, EachLodLoadsIntoStaticDeviceBuffersOfItsVerticesAndTurnedFaces)
{
    ResourceTest::LogRecorder log;
    auto* model = dynamic_cast<SkinModelCal*>(manager->GetOrCreate("SkinModel", "characters/walker"));
    ASSERT_NE(model, nullptr);
    model->File = "models/sample/walker.txt";
    model->Lod1File = "models/sample/walker_lod1.txt";
    ASSERT_TRUE(model->onLoad());
    renderer->ProcessNotifications(true);
    struct Case {
        int lod;
        std::size_t pieces;
        uint32_t vertices;
    };
    // LOD 0 has two pieces in 72 vertices, LOD 1 one piece in 48. All pieces of a LOD share one
    // vertex and one index buffer.
    for (const Case& c : {Case{0, 2, 72}, Case{1, 1, 48}}) {
        SCOPED_TRACE(c.lod);
        const SkinModelCal::SkinLod& lod = model->GetLod(c.lod);
        EXPECT_EQ(model->GetBoneCount(c.lod), 4);
        EXPECT_EQ(model->GetAnimationCount(c.lod), 40);
        EXPECT_EQ(lod.HardwareMeshes.size(), c.pieces);
        ASSERT_NE(lod.VertexBuffer, nullptr);
        ASSERT_NE(lod.IndexBuffer, nullptr);
        EXPECT_EQ(lod.VertexBuffer->GetVertexFormat(), 9u);
        const auto vertices = device->buffers.find(lod.VertexBuffer->GetDeviceHandle());
        const auto indices = device->buffers.find(lod.IndexBuffer->GetDeviceHandle());
        ASSERT_NE(vertices, device->buffers.end());
        ASSERT_NE(indices, device->buffers.end());
        EXPECT_EQ(vertices->second.kind, platform::gpu::BufferKind::Vertex);
        EXPECT_FALSE(vertices->second.dynamic);
        // A vertex takes 80 bytes in this format, so 72 of them fill 5760. For the same LOD the
        // indices below come to 72 / 2 = 36 faces, 108 indices and 216 bytes.
        ASSERT_EQ(vertices->second.bytes.size(), std::size_t(c.vertices) * 80);
        EXPECT_EQ(indices->second.kind, platform::gpu::BufferKind::Index16);
        EXPECT_FALSE(indices->second.dynamic);
        // 16-bit indices, three per face, two faces per four vertices of the boxes.
        ASSERT_EQ(indices->second.bytes.size(), std::size_t(c.vertices) / 2 * 3 * 2);
        // The decal copy of the positions: (-x, -z, y) of the device's vertices.
        uint32_t count = 0;
        const float* positions = model->GetVertexPositions(c.lod, count);
        ASSERT_EQ(count, c.vertices);
        for (uint32_t v = 0; v < count; ++v) {
            float vertex[3];
            // The position is the first 12 bytes of the vertex. A device vertex at (1, 2, 3) must
            // appear in the copy as (-1, -3, 2).
            std::memcpy(vertex, vertices->second.bytes.data() + std::size_t(v) * 80, sizeof vertex);
            EXPECT_EQ(positions[v * 3], -vertex[0]) << v;
            EXPECT_EQ(positions[v * 3 + 1], -vertex[2]) << v;
            EXPECT_EQ(positions[v * 3 + 2], vertex[1]) << v;
        }
    }
    // The decal copy of LOD 0's faces is what the device holds.
    uint32_t indexCount = 0;
    // Starts as true so that the check below passes only if GetIndexData really writes false.
    bool is32Bit = true;
    const uint16_t* copy = model->GetIndexData(indexCount, is32Bit);
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(is32Bit);
    const std::vector<uint8_t>& held = device->buffers[model->GetLod(0).IndexBuffer->GetDeviceHandle()].bytes;
    ASSERT_EQ(held.size(), std::size_t(indexCount) * 2);
    EXPECT_EQ(std::memcmp(held.data(), copy, held.size()), 0);
    EXPECT_EQ(log.CountContaining("ERROR"), 0);
}

TEST_F(SkinDrawing, OnTheCardEachPieceIsOneIndexedDrawOfItsRangeWithItsOwnBoneRows)
{
    SkinTestMaterial* blue = MakeMaterial("blue");
    SkinModelCal* model = Walker(blue);
    SkinModelInstanceCal* instance = Show(model);
    ASSERT_NE(instance, nullptr);
    // The arm raised: the body piece's arm rows are not the rest pose's.
    instance->PlayAnimation(1, 0.0f, true, 0.0f);
    // The first step starts the channel at time 0 without moving it, and the second brings it to
    // 0.5 s. A single step of 0.5 would leave the arm at the start of the animation.
    instance->Animate(0.0f);
    instance->Animate(0.5f);
    std::vector<SkinDrawnPart> parts = Draw(instance, blue);
    const SkinModelCal::SkinLod& lod = model->GetLod(0);
    ASSERT_EQ(lod.HardwareMeshes.size(), 2u);
    ASSERT_EQ(Contexts(parts), std::vector<int32_t>({0, 1}));
    // Read after the whole draw, so these are the bindings the last piece left. Both pieces use
    // the same two buffers and differ only in base vertex, start index and face count.
    EXPECT_EQ(device->streams[0], lod.VertexBuffer->GetDeviceHandle());
    EXPECT_EQ(device->streamStrides[0], 80u);
    EXPECT_EQ(device->indices, lod.IndexBuffer->GetDeviceHandle());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const SkinModelCal::HardwareMeshRange& piece = lod.HardwareMeshes[i];
        EXPECT_TRUE(parts[i].draw.indexed) << i;
        EXPECT_EQ(parts[i].draw.baseVertex, piece.baseVertex) << i;
        EXPECT_EQ(parts[i].draw.start, uint32_t(piece.startIndex)) << i;
        EXPECT_EQ(parts[i].draw.primitives, uint32_t(piece.faceCount)) << i;
        const float* rows = instance->GetBoneRows(0, int(i));
        ASSERT_NE(rows, nullptr);
        const std::size_t floats = std::size_t(piece.boneCount) * 12;
        // Only the piece's own bones are compared, 24 floats for two bones. The registers behind
        // them may still hold what an earlier draw sent.
        EXPECT_EQ(std::vector<float>(parts[i].skinRegisters.begin(), parts[i].skinRegisters.begin() + long(floats)),
                  std::vector<float>(rows, rows + floats))
            << i;
    }
    // Each piece binds its own buffer, its bone count of registers and no more: marked buffers show
    // which one reached the registers (the body piece has 2 bones, the head piece 1).
    ASSERT_EQ(lod.HardwareMeshes[0].boneCount, 2);
    ASSERT_EQ(lod.HardwareMeshes[1].boneCount, 1);
    for (std::size_t i = 0; i < 2; ++i)
        instance->GetConstantBuffers(0)[i]->SetData(std::vector<float>(48 * 12, 100.0f + float(i)).data(), SkinModelInstanceCal::kConstantBytes);
    // No Animate comes between the marking and this draw, so the marks are what the pieces bind.
    parts = Draw(instance, blue);
    ASSERT_EQ(parts.size(), 2u);
    const std::vector<float>& body = parts[0].skinRegisters;
    const std::vector<float>& head = parts[1].skinRegisters;
    // Two bones of 12 floats make 24 marked values. None may follow, which shows that the rest of
    // the 576-float buffer is not sent.
    EXPECT_EQ(std::count(body.begin(), body.begin() + 24, 100.0f), 24);
    EXPECT_EQ(std::count(body.begin() + 24, body.end(), 100.0f), 0);
    // The head has one bone and overwrites just the first 12 floats. The body's mark survives
    // behind it, which also shows that the body was drawn first.
    EXPECT_EQ(std::count(head.begin(), head.begin() + 12, 101.0f), 12);
    EXPECT_EQ(std::count(head.begin() + 12, head.begin() + 24, 100.0f), 12);  // the body's second bone
}

TEST_F(SkinDrawing, TheDrawMaskOfTheLastUpdatePicksThePiecesOrMeshes)
{
    SkinTestMaterial* blue = MakeMaterial("blue");
    SkinModelInstanceCal* instance = Show(Walker(blue));
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(Draw(instance, blue).empty());  // no update yet: the mask is 0
    // Without a channel the bone rows and the mask of the graphics card's path stay as they were.
    instance->PlayAnimation(1, 0.0f, true, 0.0f);
    struct Case {
        bool processor;
        int32_t flags;
        std::vector<int32_t> contexts;
    };
    // Bit n of the mask stands for piece n on the graphics card and for mesh n on the processor,
    // so flag 2 gives context 1 on one path and 16 on the other. Flag 4 names a third mesh, which
    // the walker does not have, and -1 sets all bits.
    const Case cases[] = {
        {false, -1, {0, 1}}, {false, 1, {0}}, {false, 2, {1}}, {false, 0, {}}, {false, 3, {0, 1}},
        {true, -1, {0, 16}}, {true, 1, {0}},  {true, 2, {16}}, {true, 0, {}},  {true, 4, {}},
    };
    for (const Case& c : cases) {
        // The switch sits on the manager, not on the instance. It is set before Animate so that
        // the update and the draw run under the same setting.
        manager->ForceSoftwareSkinning = c.processor;
        instance->SetMeshRenderFlags(c.flags);
        instance->Animate(0.01f);
        instance->SetMeshRenderFlags(-1);  // read again only at the next update
        // With flags 0 this draw would show both parts if it read the flags directly, since they
        // are back at -1 by now.
        EXPECT_EQ(Contexts(Draw(instance, blue)), c.contexts) << c.processor << " " << c.flags;
    }
}

TEST_F(SkinDrawing, TheModelsXAxisIsMirroredBeforeItsWorldMatrix)
{
    SkinTestMaterial* blue = MakeMaterial("blue");
    SkinModelInstanceCal* instance = Show(Walker(blue), {2.0f, 0.0f, 3.0f});
    ASSERT_NE(instance, nullptr);
    // Before the first update the draw mask is 0 and nothing would be drawn, so no world matrix
    // could be checked.
    instance->Animate(0.01f);
    ASSERT_EQ(Draw(instance, blue).size(), 2u);
    // Vectors are rows here, with the translation in the last four values. The mirror comes first,
    // so a model point (1, 0, 0) goes to (-1, 0, 0) and then to (1, 0, 3). Mirrored after the
    // world matrix, the translation itself would become -2.
    const std::array<float, 16> expected = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 0, 3, 1};
    ASSERT_EQ(device->transforms.count(platform::gpu::TRANSFORM_WORLD), 1u);
    EXPECT_EQ(device->transforms[platform::gpu::TRANSFORM_WORLD], expected);
}

TEST_F(SkinDrawing, TheInstancesMaterialComesFirstAndWithoutAnyNothingIsDrawn)
{
    SkinTestMaterial* own = MakeMaterial("own");
    SkinTestMaterial* masters = MakeMaterial("masters");
    // The same file under another name, so that this model has no material of its own.
    SkinModelInstanceCal* bare = Show(LoadModel("characters/bare", "models/sample/walker.txt", nullptr));
    SkinModelInstanceCal* dressed = Show(Walker(masters));
    ASSERT_NE(bare, nullptr);
    ASSERT_NE(dressed, nullptr);
    for (SkinModelInstanceCal* instance : {bare, dressed})
        instance->Animate(0.01f);
    // The material passed in is not attached to this instance; it serves only to record. The
    // device's own list is checked as well, as it would show a draw made through any other
    // material.
    EXPECT_TRUE(Draw(bare, own).empty());
    EXPECT_TRUE(device->draws.empty());
    EXPECT_EQ(Draw(dressed, masters).size(), 2u);
    // From here both the instance and its model have a material, and the instance's has to win.
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(own)), dressed, "Material", 0);
    // Draw clears just the parts of the material it is given, which is now the other one, so the
    // two parts of the draw above must be removed by hand.
    masters->parts.clear();
    EXPECT_EQ(Contexts(Draw(dressed, own)), std::vector<int32_t>({0, 1}));
    EXPECT_TRUE(masters->parts.empty());
}

TEST_F(SkinDrawing, OnTheProcessorEachSubmeshIsSkinnedIntoTheRingsAndDrawnFromThere)
{
    SkinTestMaterial* blue = MakeMaterial("blue");
    SkinModelCal* model = Walker(blue);
    SkinModelInstanceCal* instance = Show(model);
    ASSERT_NE(instance, nullptr);
    manager->ForceSoftwareSkinning = true;
    instance->Animate(0.01f);  // no channel: the rest pose
    // The second frame shows that the rings carry on where the first one stopped, without being
    // discarded again.
    for (int frame = 0; frame < 2; ++frame) {
        const std::vector<SkinDrawnPart> parts = Draw(instance, blue);
        ASSERT_EQ(Contexts(parts), std::vector<int32_t>({0, 16})) << frame;
        EXPECT_EQ(device->streams[0], manager->GetVertexRing()->GetDeviceHandle());
        // A ring vertex is 32 bytes, against 80 in the LOD's own buffer: the bones are already
        // applied, and the material draws it like a plain mesh.
        EXPECT_EQ(device->streamStrides[0], 32u);
        EXPECT_EQ(device->indices, manager->GetIndexRing()->GetDeviceHandle());
        // Read after both meshes were drawn, so the first mesh's data must still be there once the
        // second has been written.
        const std::vector<uint8_t>& ringIndices = device->buffers[manager->GetIndexRing()->GetDeviceHandle()].bytes;
        const std::vector<uint8_t>& ringVertices = device->buffers[manager->GetVertexRing()->GetDeviceHandle()].bytes;
        // One index and one vertex reservation per mesh. Draw empties the list first, so entry
        // mesh * 2 + ring belongs to this frame.
        ASSERT_EQ(device->locks.size(), 4u);
        for (int mesh = 0; mesh < 2; ++mesh) {
            const SkinModelInstanceCal::SubmeshDrawRange& range = instance->GetDrawRange(0, mesh, 0);
            CalCoreSubmesh* core = model->GetLod(0).CoreModel->getCoreMesh(mesh)->getCoreSubmesh(0);
            ASSERT_EQ(range.indexCount, core->getFaceCount() * 3) << mesh;
            ASSERT_EQ(range.vertexCount, core->getVertexCount()) << mesh;
            const platform::gpu::RecordingDevice::Draw& draw = parts[std::size_t(mesh)].draw;
            EXPECT_TRUE(draw.indexed);
            EXPECT_EQ(draw.start, uint32_t(range.startIndex)) << mesh;
            EXPECT_EQ(draw.baseVertex, range.baseVertex) << mesh;
            EXPECT_EQ(draw.primitives, uint32_t(core->getFaceCount())) << mesh;
            // The first reservation of the frame after the rings were made or wrapped discards.
            const bool first = frame == 0 && mesh == 0;
            for (int ring = 0; ring < 2; ++ring)
                EXPECT_EQ(device->locks[std::size_t(mesh * 2 + ring)].flags,
                          first ? platform::gpu::LOCK_DISCARD : platform::gpu::LOCK_NOOVERWRITE)
                    << frame << " " << mesh << " " << ring;
            // Each face with its last two indices swapped, as in the LOD's own buffer.
            const auto& faces = core->getVectorFace();
            for (std::size_t f = 0; f < faces.size(); ++f) {
                uint32_t stored[3];
                // The start index counts indices, and the ring's are 4 bytes wide, not 2 as in the
                // LOD's buffer. The stored values equal the submesh's own vertex numbers: the
                // place in the vertex ring is added by the draw's base vertex.
                std::memcpy(stored, ringIndices.data() + (std::size_t(range.startIndex) + f * 3) * 4, 12);
                EXPECT_EQ(stored[0], uint32_t(faces[f].vertexId[0])) << mesh << " " << f;
                EXPECT_EQ(stored[1], uint32_t(faces[f].vertexId[2])) << mesh << " " << f;
                EXPECT_EQ(stored[2], uint32_t(faces[f].vertexId[1])) << mesh << " " << f;
            }
            // At rest cal3d's skinning turns each file point (x, y, z) to (x, z, -y).
            const auto& vertices = core->getVectorVertex();
            for (std::size_t v = 0; v < vertices.size(); ++v) {
                float position[3];
                // The base vertex counts vertices of 32 bytes, with the position in the first 12.
                // A file point (1, 2, 3) has to arrive as (1, 3, -2).
                std::memcpy(position, ringVertices.data() + (std::size_t(range.baseVertex) + v) * 32, 12);
                EXPECT_NEAR(position[0], vertices[v].position.x, 1e-5f) << mesh << " " << v;
                EXPECT_NEAR(position[1], vertices[v].position.z, 1e-5f) << mesh << " " << v;
                EXPECT_NEAR(position[2], -vertices[v].position.y, 1e-5f) << mesh << " " << v;
            }
        }
        // The second mesh lies behind the first, so the ring did not wrap between them.
        EXPECT_GT(instance->GetDrawRange(0, 1, 0).startIndex, instance->GetDrawRange(0, 0, 0).startIndex);
    }
}

TEST_F(SkinDrawing, ARingThatCannotBeReservedEndsTheProcessorDrawForTheFrame)
{
    SkinTestMaterial* blue = MakeMaterial("blue");
    SkinModelInstanceCal* instance = Show(Walker(blue));
    ASSERT_NE(instance, nullptr);
    manager->ForceSoftwareSkinning = true;
    instance->Animate(0.01f);
    // The vertex ring held by someone else: the index reservation works, the vertex one fails.
    const uint32_t vertexRing = manager->GetVertexRing()->GetDeviceHandle();
    // Locked on the device directly, so the engine's ring object does not know of it and the draw
    // gets as far as trying the lock.
    ASSERT_NE(device->LockBuffer(vertexRing, 0, 32, 0), nullptr);
    EXPECT_TRUE(Draw(instance, blue).empty());
    EXPECT_TRUE(device->draws.empty());
    // This is the index lock of the first mesh. A second entry would mean that the draw had gone
    // on to the next mesh after the failure.
    ASSERT_EQ(device->locks.size(), 1u);
    // The index ring must be released even though the draw was given up; left locked, it would
    // make the draw below fail too.
    EXPECT_FALSE(device->buffers[manager->GetIndexRing()->GetDeviceHandle()].locked);
    ASSERT_TRUE(device->UnlockBuffer(vertexRing));
    EXPECT_EQ(Draw(instance, blue).size(), 2u);
    // A ring that is not ready (mapped by the engine) draws nothing at all.
    uint32_t start = 0;
    // Taken through the manager this time, so the ring itself knows that it is mapped. The draw
    // then stops before it locks either ring, which the empty lock list shows.
    ASSERT_NE(manager->ReserveVertices(1, start), nullptr);
    EXPECT_TRUE(Draw(instance, blue).empty());
    EXPECT_TRUE(device->locks.empty());
    manager->UnlockVertices();
    EXPECT_EQ(Draw(instance, blue).size(), 2u);
}

TEST_F(SkinDrawing, OnTheProcessorMeshesPastEightAreSkippedWithOneWarning)
{
    // Nine meshes from one file, told apart by the names head0 to head8. Paths start from
    // models/t/, the folder of the description, hence the step up to ../sample/.
    std::string nine = "skeleton=../sample/walker.csf\n";
    for (int i = 0; i < 9; ++i)
        nine += "mesh=../sample/walker_head.cmf:head" + std::to_string(i) + "\n";
    tree.WriteLoose("models/t/nine.txt", nine);
    SkinTestMaterial* blue = MakeMaterial("blue");
    SkinModelInstanceCal* instance = Show(LoadModel("characters/nine", "models/t/nine.txt", blue));
    ASSERT_NE(instance, nullptr);
    manager->ForceSoftwareSkinning = true;
    instance->Animate(0.01f);
    // Created after loading and the first update, so only messages from the two draws are counted.
    ResourceTest::LogRecorder log;
    for (int frame = 0; frame < 2; ++frame)
        EXPECT_EQ(Contexts(Draw(instance, blue)), std::vector<int32_t>({0, 16, 32, 48, 64, 80, 96, 112})) << frame;
    // Both frames skip the ninth mesh, whose context would have been 128, but the warning comes
    // once and not once per frame.
    EXPECT_EQ(log.CountContaining("Warning"), 1);
    EXPECT_EQ(log.CountContaining("meshes past 8 or submeshes past 16"), 1);
}

TEST_F(SkinDrawing, EachPiecesBoneRowsAreItsBonesTransformsAsTheHardwareModelGivesThem)
{
    SkinModelCal* model = Walker(MakeMaterial("blue"));
    SkinModelInstanceCal* instance = Show(model);
    ASSERT_NE(instance, nullptr);
    instance->PlayAnimation(1, 0.0f, true, 0.0f);
    instance->Animate(0.0f);
    instance->Animate(0.5f);
    const SkinModelCal::SkinLod& lod = model->GetLod(0);
    CalHardwareModel* hardware = lod.HardwareModel;
    CalSkeleton* skeleton = instance->GetModel(0)->getSkeleton();
    ASSERT_EQ(hardware->getHardwareMeshCount(), 2);
    for (int piece = 0; piece < 2; ++piece) {
        const float* rows = instance->GetBoneRows(0, piece);
        ASSERT_NE(rows, nullptr);
        // The getters below answer for the piece selected last, so the selection has to come
        // before them. Their bone number counts within the piece and is not the skeleton's.
        hardware->selectHardwareMesh(std::size_t(piece));
        ASSERT_EQ(hardware->getBoneCount(), lod.HardwareMeshes[std::size_t(piece)].boneCount);
        for (int bone = 0; bone < hardware->getBoneCount(); ++bone) {
            const CalQuaternion& q = hardware->getRotationBoneSpace(bone, skeleton);
            const CalVector& t = hardware->getTranslationBoneSpace(bone, skeleton);
            float expected[12];
            SkinBoneRows(q.x, q.y, q.z, q.w, {t.x, t.y, t.z}, expected);
            // Compared exactly, without a tolerance: the expected rows come from the same function
            // with the same rotation and translation.
            EXPECT_EQ(std::vector<float>(rows + bone * 12, rows + bone * 12 + 12),
                      std::vector<float>(expected, expected + 12))
                << piece << " " << bone;
        }
    }
}

TEST_F(SkinDrawing, BindBoneConstantsSendsTheFirstPiecesRowsToTheSkinningRegisters)
{
    SkinModelCal* model = Walker(MakeMaterial("blue"));
    SkinModelInstanceCal* instance = Show(model);
    ASSERT_NE(instance, nullptr);
    // Reads the registers anew at each call, so the results can be compared before and after a
    // bind.
    const auto skinRegisters = [&] {
        std::vector<float> values(48 * 12);
        std::memcpy(values.data(), device->constants[0].data() + 111 * 16, values.size() * 4);
        return values;
    };
    // Whatever the registers held at the start. The bind below has no rows to send and must leave
    // them untouched, not fill them with zeros.
    const std::vector<float> before = skinRegisters();
    instance->BindBoneConstants();  // no bone rows ready yet
    EXPECT_EQ(skinRegisters(), before);
    instance->PlayAnimation(1, 0.0f, true, 0.0f);
    instance->Animate(0.0f);
    instance->Animate(0.5f);
    ASSERT_TRUE(instance->IsSkinningReady());
    instance->BindBoneConstants();
    const int bones = model->GetLod(0).HardwareMeshes[0].boneCount;
    const float* rows = instance->GetBoneRows(0, 0);
    ASSERT_NE(rows, nullptr);
    const std::vector<float> sent = skinRegisters();
    // Only the first piece's bones are compared, two of them and so 24 floats.
    EXPECT_EQ(std::vector<float>(sent.begin(), sent.begin() + bones * 12), std::vector<float>(rows, rows + bones * 12));
    // The arm's rows are not the rest pose's.
    EXPECT_NE(std::vector<float>(sent.begin() + 12, sent.begin() + 24), std::vector<float>(before.begin() + 12, before.begin() + 24));
}

TEST_F(SkinDrawing, AnimationSpeedsAreSizedAtTheFirstUpdateSoEarlierOnesAreLost)
{
    SkinModelInstanceCal* instance = Show(Walker(MakeMaterial("blue")));
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(app->GetDeltaMicroseconds(), 0);  // the updates below step nothing
    instance->SetAnimationTimeFactor(2, 3.0f);
    // The list is still empty, so there is no entry 2 to set. The call is dropped, not kept for
    // later.
    EXPECT_TRUE(instance->AnimationTimeFactors.empty());
    instance->Update();
    // The first update gives one factor of 1 to each of the walker's 40 animations, and the 3.0
    // set before it leaves no trace.
    EXPECT_EQ(instance->AnimationTimeFactors, std::vector<float>(40, 1.0f));
    instance->SetAnimationTimeFactor(2, 3.0f);
    instance->SetAnimationTimeFactor(-1, 3.0f);
    instance->SetAnimationTimeFactor(40, 3.0f);
    instance->Update();  // the same count: the list stays as it is
    // Valid numbers run from 0 to 39. Both -1 and 40 fall outside and must change nothing, so
    // entry 2 is the single difference.
    std::vector<float> expected(40, 1.0f);
    expected[2] = 3.0f;
    EXPECT_EQ(instance->AnimationTimeFactors, expected);
}
