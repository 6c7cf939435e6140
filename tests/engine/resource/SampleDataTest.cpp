// The sample data set through the program's own registration tables: the resource files of the
// six managers a match marks, read from the build's packs in start order, the override of the
// later pack, the mesh master's material binding, and the match-start marking.
#include "ResourceLoaderTestSupport.h"
#include "ResourceTestSupport.h"

#include "engine/resource/LoadingScreenSettings.h"
#include "engine/resource/ResourceRegistrations.h"
#include "engine/resource/StandInManagers.h"
#include "engine/runtime/StartupRegistration.h"
#include "engine/runtime/TypeCompatibilityTable.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

using namespace Tessaly;

namespace {

ResourceManager* Manager(const char* key)
{
    return dynamic_cast<ResourceManager*>(PluginNode::FindChild(Plugins::Root(), key));
}

class SampleDataTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The file system takes "base" under the current folder.
        const std::string base = TESSALY_SAMPLE_BASE;
        ASSERT_EQ(chdir(base.substr(0, base.rfind('/')).c_str()), 0);
        root = new Plugins();
        StartupRegistration registration;
        AddResourceRegistrations(registration);
        AddStandInManagerRegistrations(registration);
        registration.RegisterEnginePlugins(root);
        registration.RegisterGamePlugins(root, "");
        BuildTypeCompatibilityTable();
        root->PreInit();
        root->Start();
        root->onAllPluginsInit();
    }
    void TearDown() override
    {
        root->Stop();
        root->Uninit();
        root->onAllPluginsUninit();
        root->Delete();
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
    std::vector<std::string> expected;
    for (ResourceManager* manager : ResourceManager::StartedManagers())
        expected.push_back(std::string("Info: ") + manager->GetTypeKey() + " read resources/" +
                           manager->GetResourceType() + ".xml: ");
    ASSERT_EQ(expected.size(), std::size(kStandInManagerRows));
    std::vector<std::string> read;
    for (const std::string& line : log.Lines())
        if (line.find(" read resources/") != std::string::npos)
            read.push_back(line);
    ASSERT_EQ(read.size(), expected.size());
    for (std::size_t i = 0; i < read.size(); ++i)
        EXPECT_EQ(read[i].rfind(expected[i], 0), 0u) << read[i];
    EXPECT_TRUE(log.Contains("Info: MaterialManager read resources/Material.xml: 4 objects"));
    EXPECT_TRUE(log.Contains("Info: PhysicManager read resources/Physic.xml: 0 objects"));
    EXPECT_EQ(LoaderTest::CountLines(log, "Warning"), 0);
}

TEST_F(SampleDataTest, TheLaterPackOverridesTheMaterialsAndTheMeshMasterHoldsItsMaterial)
{
    ResourceManager* materials = Manager("MaterialManager");
    ASSERT_NE(materials, nullptr);
    EXPECT_EQ(materials->GetResourceCount(), 4u);
    EXPECT_EQ(materials->FindResource("retired_plaster"), nullptr);
    Resource* wood = materials->FindResource("wood");
    ASSERT_NE(wood, nullptr);

    Resource* crate = Manager("MeshResourceManager")->FindResource("crate");
    ASSERT_NE(crate, nullptr);
    auto* bound = static_cast<ResourceInstance*>(Scriptable::GetAttributeValue(crate, "Material", 0).GetObject());
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->GetMaster(), wood);
    EXPECT_EQ(bound->GetOwner(), crate);
    EXPECT_STREQ(bound->GetTypeKey(), "MaterialInstance");
    EXPECT_NE(CheckedCast<EntityResourceManager>(Manager("MeshResourceManager")), nullptr);
    EXPECT_EQ(CheckedCast<EntityResourceManager>(Manager("MaterialManager")), nullptr);
}

TEST_F(SampleDataTest, TheMatchStartMarksAndLoadsExactlyTheExpectedMasters)
{
    LoadingScreenSettings::MarkMatchResources();
    struct Case {
        const char* manager;
        const char* name;
        bool kept;
    } cases[] = {
        {"ParticleManager", "dust_cloud", true}, {"ParticleManager", "fx_embers", true},
        {"ShaderManager", "flat_colour", true},  {"SkinModelManager", "scout", true},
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
            EXPECT_TRUE(LoaderTest::WaitUntil([&] {
                root->Update();
                return resource->GetLoadingState() == LS_LOADED;
            })) << c.name;
        }
    }
    for (const Case& c : cases) {
        if (!c.kept) {
            EXPECT_EQ(Manager(c.manager)->FindResource(c.name)->GetLoadingState(), LS_NONE) << c.name;
        }
    }
}
