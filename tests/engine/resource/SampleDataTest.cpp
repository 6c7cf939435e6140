// The sample data set through the program's own registration tables: the resource files of the
// six managers a match marks and of the template manager, read from the build's packs in start
// order, the override of the later pack, the mesh master's material binding, the match-start
// marking and the crate template.
#include "ResourceLoaderTestSupport.h"
#include "ResourceTestSupport.h"

#include "engine/asset/AssetRegistrations.h"
#include "engine/model/MeshPrimitive.h"
#include "engine/model/ModelRegistrations.h"
#include "engine/model/SkinModel.h"
#include "engine/model/SkinModelManager.h"
#include "engine/physics/PhysicsRegistrations.h"
#include "engine/render/BasicMaterial.h"
#include "engine/render/BlinnMaterial.h"
#include "engine/render/ColorCorrection.h"
#include "engine/render/ColorTexture.h"
#include "engine/render/RenderRegistrations.h"
#include "engine/render/Particle.h"
#include "engine/render/ShaderParticle.h"
#include "engine/render/TextureManager.h"
#include "engine/render/ShaderManager.h"
#include "engine/resource/Actor.h"
#include "engine/resource/DataResourceRegistrations.h"
#include "engine/resource/EntityRegistrations.h"
#include "engine/resource/EntityTemplate.h"
#include "engine/resource/ITiXMLDoc.h"
#include "engine/resource/LoadingScreenSettings.h"
#include "engine/resource/Path.h"
#include "engine/resource/ResourceLoader.h"
#include "engine/resource/ResourceRegistrations.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/resource/UserData.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/StartupRegistration.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace Tessaly;

namespace {

// Gives null when the child is not a ResourceManager, as well as when the lookup itself gives
// null. Several tests use the result without a check, so they depend on SetUp having registered
// that key.
ResourceManager* Manager(const char* key)
{
    return dynamic_cast<ResourceManager*>(PluginNode::FindChild(Plugins::Root(), key));
}

// Registers and starts the whole plug-in set anew for each test and takes it down again
// afterwards, so marks and loaded resources from one test do not reach the next.
class SampleDataTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The file system takes "base" under the current folder.
        const std::string base = TESSALY_SAMPLE_BASE;
        // Cutting at the last '/' gives the parent folder: for "/data/base" the current folder
        // becomes "/data", from where "base" can be found.
        ASSERT_EQ(chdir(base.substr(0, base.rfind('/')).c_str()), 0);
        root = new Plugins();
        StartupRegistration registration;
        AddResourceRegistrations(registration);
        AddRenderManagerRegistrations(registration);
        // The materials and the beacon bind textures.
        registration.Add({RegistrationGroup::Engine, EngineSlot::TextureManager, nullptr,
                          &RegisterClass<TextureManager>});
        registration.Add({RegistrationGroup::Engine, EngineSlot::ColorTexture, "TextureManager",
                          &RegisterTextureClass<ColorTexture>});
        // The renderer registers the shader manager; this test runs without one.
        registration.Add({RegistrationGroup::Engine, EngineSlot::Renderer, nullptr, &RegisterClass<ShaderManager>});
        AddModelRegistrations(registration);
        AddPhysicsRegistrations(registration);
        AddEntityRegistrations(registration);
        AddDataResourceRegistrations(registration);
        registration.RegisterEnginePlugins(root);
        registration.RegisterGamePlugins(root, "");
        // Built after both the engine and the game plug-ins are registered, so that their classes
        // are in place, and before anything starts.
        BuildTypeCompatibilityTable();
        // The start-up stages run in a fixed order over the whole tree: PreInit, Start, then the
        // notice that all plug-ins are initialised.
        root->PreInit();
        root->Start();
        root->onAllPluginsInit();
    }
    void TearDown() override
    {
        // Stop comes before Uninit, and Delete is last because the calls before it still go
        // through root.
        root->Stop();
        root->Uninit();
        root->onAllPluginsUninit();
        root->Delete();
    }

    // Frames until the loader has nothing left to do, then one more for what it delivered; then
    // the boxes still waiting for their masters are computed, as an object's own update does (the
    // scene has no camera, so its objects do not update).
    void SettleLoads()
    {
        // Each try runs a whole frame before asking the loader, so the waiting itself drives the
        // work forward. A timeout is recorded as a failure but does not end the test.
        EXPECT_TRUE(TestSupport::WaitUntil([&] {
            root->Update();
            return ResourceLoader::Instance()->IsLoaderIdle();
        }));
        root->Update();
        for (Entity* object : SceneManager::Instance()->GetMainScene()->GetObjects())
            if (object->CalculateBoundingBox)
                object->SetCalculateBoundingBox(true);
    }

    Plugins* root = nullptr;
};

// The log recorder is a member: it is in place before SetUp starts the plug-ins.
class SampleDataLogTest : public SampleDataTest {
protected:
    ResourceTest::LogRecorder log;
};

} // namespace

TEST_F(SampleDataLogTest, EveryManagerReportsItsResourceFileInStartOrder)
{
    // Holds only the start of each line, up to the colon and space before the object count, such
    // as "Info: MaterialManager read resources/Material.xml: ". The order is that of
    // StartedManagers.
    std::vector<std::string> expected;
    // Every started manager that has a resource file (the model manager has none) ...
    for (ResourceManager* manager : ResourceManager::StartedManagers())
        if (manager->HasResourceFile())
            expected.push_back(std::string("Info: ") + manager->GetTypeKey() + " read resources/" +
                               manager->GetResourceType() + ".xml: ");
    // and the skinned-model, shader, texture, material, particle, mesh, heightmap, physics, template,
    // path and user-data managers
    ASSERT_EQ(expected.size(), 11u);
    // Filtering keeps the order in which the lines were logged, which is what the comparison by
    // position below relies on.
    std::vector<std::string> read;
    for (const std::string& line : log.Lines())
        if (line.find(" read resources/") != std::string::npos)
            read.push_back(line);
    // Has to be an ASSERT: the loop below indexes both vectors with the same counter, so a longer
    // list of read lines would run past the end of the expected ones.
    ASSERT_EQ(read.size(), expected.size());
    // rfind with position 0 can match only at the start of the line, so a result of 0 means that
    // the line begins with the expected text.
    for (std::size_t i = 0; i < read.size(); ++i)
        EXPECT_EQ(read[i].rfind(expected[i], 0), 0u) << read[i];
    EXPECT_TRUE(log.Contains("Info: MaterialManager read resources/Material.xml: 21 objects"));
    EXPECT_TRUE(log.Contains("Info: HeightmapManager read resources/Heightmap.xml: 1 objects"));
    EXPECT_TRUE(log.Contains("Info: PhysicManager read resources/Physic.xml: 8 objects"));
    EXPECT_TRUE(log.Contains("Info: EntityTemplateManager read resources/EntityTemplate.xml: 1 objects"));
    EXPECT_TRUE(log.Contains("Info: PathManager read resources/Path.xml: 3 objects"));
    EXPECT_TRUE(log.Contains("Info: UserDataManager read resources/UserData.xml: 4 objects"));
    // Covers everything logged since the recorder was made, so a warning from any stage of SetUp
    // fails the test too.
    EXPECT_EQ(log.CountContaining("Warning"), 0);
}

TEST_F(SampleDataTest, SkinnedModelsAreCal3dModelsOfTheWalkerDrawnBlue)
{
    // The key "SkinModelManager" names the engine's cal3d-backed manager, and its models are cal3d models.
    auto* skins = dynamic_cast<SkinModelManager*>(Manager("SkinModelManager"));
    ASSERT_NE(skins, nullptr);
    // The cast gives null both for an unknown name and for a resource of another class, so the
    // check below covers the two cases.
    auto* walker = dynamic_cast<SkinModel*>(skins->FindResource("characters/walker"));
    ASSERT_NE(walker, nullptr);
    EXPECT_STREQ(walker->GetTypeName(), "SkinModelResourceCal");
    EXPECT_STREQ(walker->File.c_str(), "models/sample/walker.txt");
    EXPECT_STREQ(walker->Lod1File.c_str(), "models/sample/walker_lod1.txt");
    ASSERT_NE(walker->Material, nullptr);
    // The model holds an instance of its own, not the shared material. Comparing the master by
    // pointer shows that the instance leads to the very object the material manager hands out.
    EXPECT_EQ(walker->Material->GetMaster(), Manager("MaterialManager")->FindResource("sample/blue"));
}

TEST_F(SampleDataTest, TheLaterPackOverridesTheMaterialsAndTheMeshMasterHoldsItsMaterial)
{
    ResourceManager* materials = Manager("MaterialManager");
    ASSERT_NE(materials, nullptr);
    // The game's own material classes (the terrain's, the surface material) are not known here.
    EXPECT_EQ(materials->GetResourceCount(), 21u);
    // The exact count and this absent name together tell which material list is in force; checking
    // only for names that exist would not notice leftover entries.
    EXPECT_EQ(materials->FindResource("retired_plaster"), nullptr);
    Resource* wood = materials->FindResource("wood");
    ASSERT_NE(wood, nullptr);

    Resource* crate = Manager("MeshResourceManager")->FindResource("crate");
    ASSERT_NE(crate, nullptr);
    // The static_cast checks nothing at run time. The type key and the dynamic_cast further down
    // confirm that the object really is a material instance.
    auto* bound = static_cast<ResourceInstance*>(Scriptable::GetAttributeValue(crate, "Material", 0).GetObject());
    ASSERT_NE(bound, nullptr);
    // Three objects are involved: the mesh "crate" owns the instance, and the instance points to
    // the master "wood". Master and owner are checked apart because mixing them up would still
    // give non-null pointers.
    EXPECT_EQ(bound->GetMaster(), wood);
    EXPECT_EQ(bound->GetOwner(), crate);
    EXPECT_STREQ(bound->GetTypeKey(), "MaterialInstance");
    // The keys name the material manager, the material instance and the basic material.
    EXPECT_NE(dynamic_cast<MaterialManager*>(materials), nullptr);
    EXPECT_NE(dynamic_cast<MaterialInstance*>(bound), nullptr);
    auto* basic = dynamic_cast<BasicMaterial*>(wood);
    ASSERT_NE(basic, nullptr);
    EXPECT_EQ(basic->Texture, nullptr);
    // 0.6, 0.4 and 0.2 have no exact binary form, hence the comparison with a tolerance of a few
    // units in the last place.
    EXPECT_FLOAT_EQ(basic->Diffuse.x, 0.6f);
    EXPECT_FLOAT_EQ(basic->Diffuse.y, 0.4f);
    EXPECT_FLOAT_EQ(basic->Diffuse.z, 0.2f);
    EXPECT_FALSE(basic->Fog);
    EXPECT_STREQ(Scriptable::GetAttributeValue(crate, "FileName", 0).ToString().c_str(), "meshes/sample/crate.obj");
    // The pair's two material runs are bound to the two sample colours.
    Resource* pair = Manager("MeshResourceManager")->FindResource("sample/pair");
    ASSERT_NE(pair, nullptr);
    // The array position is the material slot, so swapped bindings fail even though both colours
    // are present: slot 0 must be red and slot 1 green.
    const char* colours[2] = {"sample/red", "sample/green"};
    for (int slot = 0; slot < 2; ++slot) {
        auto* colour = static_cast<ResourceInstance*>(Scriptable::GetAttributeValue(pair, "Material", slot).GetObject());
        ASSERT_NE(colour, nullptr) << slot;
        EXPECT_STREQ(colour->GetMaster()->GetName().c_str(), colours[slot]);
    }
    EXPECT_NE(dynamic_cast<BasicMaterial*>(materials->FindResource("Intro")), nullptr);
    // The generated sphere: its shape, size and levels as written.
    auto* sphere = dynamic_cast<MeshPrimitive*>(Manager("MeshResourceManager")->FindResource("prim/sphere"));
    ASSERT_NE(sphere, nullptr);
    // Shape is held as a plain unsigned number, so the enumerator is cast to the same type for the
    // comparison.
    EXPECT_EQ(sphere->Shape, uint32_t(MeshPrimitive::SPHERE));
    EXPECT_FLOAT_EQ(sphere->Size.y, 0.5f);
    EXPECT_EQ(sphere->Tesselation, 3);
    auto* beacon = dynamic_cast<ShaderParticle*>(Manager("ParticleManager")->FindResource("fx/sample_beacon"));
    ASSERT_NE(beacon, nullptr);
    EXPECT_EQ(beacon->NumParticles, 16);
    EXPECT_FLOAT_EQ(beacon->StartColor.y, 0.5f);
    // Both rows are also expected to have instances of the one master "fx_spark", so only the
    // particle count and the emit rate differ between them.
    struct ParticleCase {
        const char* name;
        int32_t count;
        float emitRate;
    } particles[] = {{"dust_cloud", 24, 0.2f}, {"fx_embers", 32, 0.05f}};
    for (const ParticleCase& c : particles) {
        auto* particle = dynamic_cast<Particle*>(Manager("ParticleManager")->FindResource(c.name));
        ASSERT_NE(particle, nullptr) << c.name;
        EXPECT_EQ(particle->MaxParticles, c.count) << c.name;
        EXPECT_FLOAT_EQ(particle->EmitRate, c.emitRate) << c.name;
        auto* material = dynamic_cast<ResourceInstance*>(particle->Material);
        ASSERT_NE(material, nullptr) << c.name;
        EXPECT_STREQ(material->GetMaster()->GetName().c_str(), "fx_spark") << c.name;
    }
    // The pair tests CheckedCast in both directions: the mesh manager is accepted as an
    // EntityResourceManager, and the material manager, which is none, gives null.
    EXPECT_NE(CheckedCast<EntityResourceManager>(Manager("MeshResourceManager")), nullptr);
    EXPECT_EQ(CheckedCast<EntityResourceManager>(Manager("MaterialManager")), nullptr);
    auto* lit = dynamic_cast<BlinnMaterial*>(materials->FindResource("sample/lit"));
    ASSERT_NE(lit, nullptr);
    // 0.5 and 16 are exact in binary, so plain equality is enough here.
    EXPECT_EQ(lit->Diffuse.y, 0.5f);
    EXPECT_EQ(lit->Specular.w, 16.0f);
}

TEST_F(SampleDataTest, TheMatchStartMarksAndLoadsExactlyTheExpectedMasters)
{
    // Only sets the marks that the first loop reads through IsKeepLoaded. The loading itself goes
    // on in the frames which that loop runs while it waits.
    LoadingScreenSettings::MarkMatchResources();
    struct Case {
        const char* manager;
        const char* name;
        // Decides two expectations at once: the keep-loaded mark, and whether the resource must
        // end up as LS_LOADED or stay at LS_NONE.
        bool kept;
    } cases[] = {
        {"ParticleManager", "dust_cloud", true}, {"ParticleManager", "fx_embers", true},
        {"ShaderManager", "sample/flatVS", true}, {"ShaderManager", "fx/sampleFlatPS", true},
        {"SkinModelManager", "scout", true},
        {"SkinModelManager", "warden", true},    {"MaterialManager", "fx_spark", true},
        {"MaterialManager", "fx_glow", true},    {"MaterialManager", "stone", false},
        {"MaterialManager", "wood", false},      {"MeshResourceManager", "fx_debris", true},
        {"MeshResourceManager", "crate", false}, {"MeshResourceManager", "barrel", false},
    };
    for (const Case& c : cases) {
        Resource* resource = Manager(c.manager)->FindResource(c.name);
        ASSERT_NE(resource, nullptr) << c.name;
        EXPECT_EQ(resource->IsKeepLoaded(), c.kept) << c.name;
        if (c.kept) {
            // The state can change only while frames run, so each try updates the root first.
            // Resources further down the table may finish during an earlier wait, and their own
            // wait then ends at its first try.
            EXPECT_TRUE(LoaderTest::WaitUntil([&] {
                root->Update();
                return resource->GetLoadingState() == LS_LOADED;
            })) << c.name;
        }
    }
    // A second pass, since the frames run for later rows could still load an unmarked resource:
    // "stone" comes before "fx_debris" in the table, so checking it in the first loop would miss a
    // load that happens while "fx_debris" is awaited.
    for (const Case& c : cases) {
        if (!c.kept) {
            EXPECT_EQ(Manager(c.manager)->FindResource(c.name)->GetLoadingState(), LS_NONE) << c.name;
        }
    }
}

TEST_F(SampleDataTest, TheCrateTemplateIsAnActorTemplateWithItsValues)
{
    EntityTemplateManager* manager = EntityTemplateManager::Instance();
    ASSERT_NE(manager, nullptr);
    // Both the templates and their instance classes are expected as children of the manager, each
    // under its own key.
    for (const char* key : {"EntityTemplate", "EntityTemplateInstance", "ActorTemplate", "ActorTemplateInstance"})
        EXPECT_EQ(manager->GetChildren().count(key), 1u) << key;
    auto* crate = dynamic_cast<ActorTemplate*>(manager->FindResource("crate_template"));
    ASSERT_NE(crate, nullptr);
    EXPECT_STREQ(crate->GetTypeNameText().c_str(), "ActorTemplate");
    EXPECT_EQ(crate->ActivationType, 2u);
    EXPECT_EQ(crate->UnloadTime, 2.0f);
    // Two opposite corners, the lower one first: a box of side 1 centred on the origin. The halves
    // are exact in binary, so the components are compared with plain equality.
    const Vector3 expected[2] = {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(crate->BoundingBox[i].x, expected[i].x) << i;
        EXPECT_EQ(crate->BoundingBox[i].y, expected[i].y) << i;
        EXPECT_EQ(crate->BoundingBox[i].z, expected[i].z) << i;
    }
    // Each slot must be empty, so that the template brings in no resource which its data does not
    // name.
    for (int i = 0; i < ActorTemplate::kResourceCount; ++i)
        EXPECT_EQ(crate->Resource[i], nullptr) << i;
}

namespace {

// Holds copies of the text and no pointers, so a summary taken before a scene is loaded again can
// still be compared afterwards. The defaulted comparison covers the three strings.
struct ObjectSummary {
    std::string type;
    std::string name;
    std::string values;
    bool operator==(const ObjectSummary&) const = default;
};

// The summaries follow the order of the scene's object list, so comparing two results also
// compares the order. The ';' after each value keeps neighbours apart: "1" and "12" give "1;12;"
// while "11" and "2" give "11;2;", though both would read "112" without it.
std::vector<ObjectSummary> Summaries(Scene* scene)
{
    std::vector<ObjectSummary> summaries;
    for (Entity* object : scene->GetObjects()) {
        std::string values;
        for (const char* attribute : {"Pos", "ActivationType", "BoundingBoxType", "OnUpdate", "Active"})
            values += Scriptable::GetAttributeValue(object, attribute, 0).ToStdString() + ";";
        summaries.push_back({object->GetTypeKey(), object->GetName().c_str(), values});
    }
    return summaries;
}

} // namespace

TEST_F(SampleDataTest, TheSampleSceneSavedAndReadAgainGivesTheSameObjectsAndTheSameBytes)
{
    Scene* scene = SceneManager::Instance()->GetMainScene();
    ASSERT_NE(scene, nullptr);
    scene->Load("test.scene", true);
    scene->Update();
    // Taken after one Update, as is the summary after the second load, so both describe the scene
    // at the same point.
    const std::vector<ObjectSummary> loaded = Summaries(scene);
    std::vector<std::string> names;
    for (const ObjectSummary& summary : loaded)
        names.push_back(summary.name);
    // Comparing whole vectors checks the order and the number of objects along with their names.
    EXPECT_EQ(names, (std::vector<std::string>{"Crate", "Crate_0", "Mover", "Marker", "Stamped", "floor", "box"}));
    auto* stamped = dynamic_cast<Actor*>(scene->FindObject("Stamped"));
    ASSERT_NE(stamped, nullptr);
    EXPECT_TRUE(stamped->IsActive());
    ASSERT_NE(stamped->Resource[0], nullptr);
    // The actor holds an instance, not the template itself, and the type key tells the two apart.
    EXPECT_STREQ(stamped->Resource[0]->GetTypeKey(), "ActorTemplateInstance");

    // Saved next to the packs under names of this run, removed again.
    const std::string base = std::string(TESSALY_SAMPLE_BASE) + "/scenes/";
    ::mkdir(base.c_str(), 0777);
    // The process id keeps runs that share the sample folder from writing over each other: process
    // 4711 uses "roundtrip_4711_a.scene" and "roundtrip_4711_b.scene".
    const std::string first = "roundtrip_" + std::to_string(getpid()) + "_a.scene";
    const std::string second = "roundtrip_" + std::to_string(getpid()) + "_b.scene";
    // Each save waits until the objects' resources (the physics bodies among them) have loaded and
    // their boxes are computed, so that both saves see the same state.
    SettleLoads();
    scene->Save(first.c_str());
    // Loads the file just written over the current scene, so the second save is made from what the
    // first one kept and not from the original objects.
    scene->Load(first.c_str(), true);
    scene->Update();
    // Compares only the five attributes, the types and the names. A difference in other saved data
    // shows up in the byte comparison below.
    EXPECT_EQ(Summaries(scene), loaded);
    SettleLoads();
    scene->Save(second.c_str());
    const std::string firstText = ResourceTest::ReadFileAt(base + first);
    // Guards the comparison that follows: ReadFileAt gives an empty string for a file it cannot
    // open, so two failed saves would otherwise count as equal.
    EXPECT_NE(firstText.find("crate_template"), std::string::npos);
    EXPECT_EQ(firstText, ResourceTest::ReadFileAt(base + second));
    // Reached even when a comparison fails, because the checks since the first save are EXPECTs,
    // which let the test go on. An ASSERT among them would leave the files behind.
    std::remove((base + first).c_str());
    std::remove((base + second).c_str());
}

TEST_F(SampleDataTest, ThePathsReadTheirLooseFiles)
{
    auto* demo = dynamic_cast<Path*>(Manager("PathManager")->FindResource("demo"));
    ASSERT_NE(demo, nullptr);
    EXPECT_EQ(demo->NumPoints, 2);
    const Vector3 half = demo->GetPointAt(0.5f);
    // An absolute tolerance is used because z is expected at zero, where a tolerance relative to
    // the value would shrink to almost nothing.
    EXPECT_NEAR(half.x, 5.0f, 0.00001f);
    EXPECT_NEAR(half.z, 0.0f, 0.00001f);
    auto* loop = dynamic_cast<Path*>(Manager("PathManager")->FindResource("loop"));
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->NumPoints, 5);
    EXPECT_FLOAT_EQ(loop->GetLength(), 40.0f);
}

TEST_F(SampleDataTest, TheUserDataReadsItsPackedDocumentAndTheGreetingHoldsItsText)
{
    ResourceManager* manager = Manager("UserDataManager");
    ASSERT_NE(manager, nullptr);
    auto* demo = dynamic_cast<UserData*>(manager->FindResource("demo"));
    ASSERT_NE(demo, nullptr);
    EXPECT_EQ(demo->Num, 7);
    EXPECT_EQ(demo->Pos.y, 2.0f);
    EXPECT_STREQ(demo->FileName.c_str(), "userdata/demo.xml");
    // Calls the load step directly, so the document can be checked on the next line without
    // running frames or waiting for the loader.
    ASSERT_TRUE(demo->onLoad());
    ASSERT_NE(demo->GetDocument(), nullptr);
    EXPECT_NE(demo->GetDocument()->FirstChildElement("Progress"), nullptr);
    // Pairs with the direct onLoad above and comes after the last use of the document.
    demo->onUnload();
    auto* greeting = dynamic_cast<StringResource*>(manager->FindResource("greeting"));
    ASSERT_NE(greeting, nullptr);
    EXPECT_STREQ(greeting->Value.c_str(), "Hello, Vanguard");
    auto* warm = dynamic_cast<ColorCorrection*>(manager->FindResource("cc/sample_warm"));
    ASSERT_NE(warm, nullptr);
    // 0.8 is not exact in binary, hence the tolerant comparison.
    EXPECT_FLOAT_EQ(warm->BloomThreshold, 0.8f);
    EXPECT_TRUE(warm->Layers[0].enabled);
    EXPECT_FLOAT_EQ(warm->Layers[0].hue, 15.0f);
}
