// The precache of the game's first running frame over the sample packs: the resources
// "precache.txt" names are asked for, its unknown tag is skipped, every shader and the sounds but
// the music are asked for, also with the precache off in the user's settings; and the lines of a
// list: a last line without a line feed, and lines over the limits skipped with a warning.
#include "GameSessionFixture.h"

#include "engine/model/MeshResourceManager.h"
#include "engine/render/Material.h"
#include "engine/render/ShaderManager.h"

namespace {

constexpr double kFrame = 1.0 / 60.0;

// The user's settings turn the precache off; the game turns it on again after reading them.
class GamePrecache : public GameSession {
protected:
    void WriteSettings(const std::string& folder) override
    {
        std::filesystem::create_directories(folder);
        std::ofstream file(folder + "config.xml");
        file << "<Links />\n<Attributes>\n  <Attribute Name=\"UsePrecache\" Val=\"false\" />\n</Attributes>\n";
    }
};

struct Listed {
    ResourceManager* (*manager)();
    const char* name;
};

ResourceManager* Meshes() { return MeshResourceManager::Instance(); }
ResourceManager* Textures() { return TextureManager::Instance(); }
ResourceManager* Scripts() { return ScriptManager::Instance(); }
ResourceManager* Materials() { return MaterialManager::Instance(); }

// The sample "precache.txt": a mesh, a texture, a script and a material of the sample level.
const Listed kListed[] = {{&Meshes, "props/crate"}, {&Textures, "terrain/road"}, {&Scripts, "beacon_pulse"},
                          {&Materials, "props/crate"}};

// How many resources of the manager are asked for (queued, loading or loaded), and how many not.
std::pair<int, int> AskedAndNot(ResourceManager* manager, const char* skip)
{
    std::pair<int, int> counts{0, 0};
    for (std::size_t i = 0; i < manager->GetResourceCount(); ++i) {
        Resource* resource = manager->GetResourceAt(i);
        if (!resource || (skip && std::strstr(resource->GetName().c_str(), skip)))
            continue;
        (resource->GetLoadingState() == LS_NONE ? counts.second : counts.first) += 1;
    }
    return counts;
}

} // namespace

TEST_F(GamePrecache, TheFirstRunningFrameAsksForTheListedResourcesWithThePrecacheOffInTheSettings)
{
    EXPECT_TRUE(Config::Instance()->UsePrecache);
    for (const Listed& listed : kListed) {
        Resource* resource = listed.manager()->FindResource(listed.name);
        ASSERT_NE(resource, nullptr) << listed.name;
        EXPECT_EQ(resource->GetLoadingState(), LS_NONE) << listed.name;
    }
    ASSERT_GT(AskedAndNot(ShaderManager::Instance(), nullptr).second, 0);
    TestSupport::LogCapture log;
    SetLogThreshold(LogLevel::Debug);
    Frame(kFrame);
    std::vector<std::string> expected;
    for (const Listed& listed : kListed) {
        EXPECT_NE(listed.manager()->FindResource(listed.name)->GetLoadingState(), LS_NONE) << listed.name;
        expected.push_back(std::string("Debug: Precaching ") + listed.name);
    }
    // The lines in the file's order; "SOND: none", a tag of no manager, has none.
    std::vector<std::string> precached;
    for (const std::string& line : log.Lines())
        if (line.find("Precaching") != std::string::npos)
            precached.push_back(line);
    EXPECT_EQ(precached, expected);
    EXPECT_EQ(AskedAndNot(ShaderManager::Instance(), nullptr).second, 0);
    EXPECT_EQ(AskedAndNot(SoundManager::Instance(), "music").second, 0);
    // Only the first running frame precaches.
    log.Clear();
    Frame(kFrame);
    EXPECT_FALSE(log.Has("Precaching"));
}

TEST_F(GamePrecache, ALastLineWithoutALineFeedIsReadAndLinesOverTheLimitsAreSkippedWithAWarning)
{
    Frame(kFrame);
    const std::string longName(256, 'n'), longTag(128, 'T');
    const struct {
        std::string text;
        const char* precached;  // null: none
        const char* warning;    // null: none
    } cases[] = {
        {"TEXT: terrain/road", "terrain/road", nullptr},
        {"TEXT:terrain/road\r\n", "terrain/road", nullptr},
        {"\nMESH: props/crate", "props/crate", nullptr},
        {"TEXT: " + longName + "\nMESH: props/crate", "props/crate", "precache.txt line 1:"},
        {"MESH: props/crate\n" + longTag + ": x", "props/crate", "precache.txt line 2:"},
        {"MESH: props/crate" + std::string(474, ' ') + "\n", "props/crate", nullptr},
        {"MESH: props/crate" + std::string(475, ' ') + "\n", nullptr, "precache.txt line 1:"},
        {"TEXT terrain/road\n: terrain/road\nTEXT: \n", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        TestSupport::LogCapture log;
        SetLogThreshold(LogLevel::Debug);
        Game::PrecacheListed(c.text);
        EXPECT_EQ(log.CountContaining("Precaching"), c.precached ? 1 : 0);
        if (c.precached) {
            EXPECT_TRUE(log.Contains(std::string("Debug: Precaching ") + c.precached));
        }
        EXPECT_EQ(log.CountContaining("Warning"), c.warning ? 1 : 0);
        if (c.warning) {
            EXPECT_TRUE(log.Has(c.warning));
        }
    }
}
