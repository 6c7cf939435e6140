/*
 * Checks how SortPluginList orders plug-in records by ascending priority and what it does with
 * ties. The tests give keys with priorities, and SortKeys turns these into records, sorts pointers
 * to them and maps the result back to keys. Lists of up to 32 records must keep collection order
 * among equals. Longer ones are checked against one fixed order or by priority alone, as ties may
 * move there.
 */
#include "engine/runtime/plugins/PluginSort.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace Tessaly;

namespace {

struct Entry {
    const char* key;
    int priority;
};

// The game's plug-ins in collection order (depth first from the root, keys in byte order) with
// their priorities.
const Entry kCollected[] = {
    {"AIManager", 0}, {"AchievementsManager", 0}, {"ActionsManager", 0}, {"Application", 10},
    {"CharacterManager", 0}, {"ComputeManager", 0}, {"Config", 0}, {"EntityTemplateManager", 0},
    {"FileSystem", -50}, {"FontManager", 0}, {"GUI", 0}, {"Game", 20}, {"HeightmapManager", 0}, {"IXML", 0},
    {"ImageManager", 0}, {"ImageLoaderDDS", 0}, {"ImageLoaderJPEG", 0}, {"ImageLoaderPNG", 0},
    {"ImageLoaderTGA", 0}, {"Input", 0}, {"JobManager", 0}, {"LightManager", 0}, {"MaterialManager", 0},
    {"MeshGenerator", 0}, {"MeshResourceManager", 0}, {"ModelManager", 0}, {"NetworkManager", 30},
    {"ObjectiveSystem", 30}, {"ParticleManager", 0}, {"PathManager", 0}, {"PhysicManager", 0},
    {"PostProcess", 0}, {"Profiler", 0}, {"Renderer", -1}, {"ImmediateRenderer", 0}, {"ShaderManager", 0},
    {"ResourceLoader", -50}, {"SceneManager", 0}, {"ScriptKernel", 0}, {"ScriptManager", 0},
    {"ShootManager", 30}, {"SkinModelManager", 0}, {"SoundManager", 0}, {"TextureManager", 0},
    {"UserDataManager", 0}, {"WeaponManager", 0},
};

// The documented start order of those plug-ins.
const char* const kStartOrder[] = {
    "ResourceLoader", "FileSystem", "Renderer", "AIManager", "AchievementsManager", "ActionsManager",
    "CharacterManager", "ComputeManager", "Config", "EntityTemplateManager", "FontManager", "GUI",
    "HeightmapManager", "IXML", "ImageManager", "ImageLoaderDDS", "ImageLoaderJPEG", "ImageLoaderPNG",
    "ImageLoaderTGA", "Input", "JobManager", "LightManager", "MaterialManager", "MeshGenerator",
    "MeshResourceManager", "ModelManager", "ParticleManager", "PathManager", "PhysicManager", "PostProcess",
    "Profiler", "ImmediateRenderer", "ShaderManager", "SceneManager", "ScriptKernel", "ScriptManager",
    "WeaponManager", "SkinModelManager", "SoundManager", "TextureManager", "UserDataManager", "Application",
    "Game", "ObjectiveSystem", "NetworkManager", "ShootManager",
};

// Sorts records whose node pointers are only used as labels.
std::vector<std::string> SortKeys(const std::vector<Entry>& entries)
{
    // Filled completely before any address is taken, since a growing vector moves its elements and
    // would leave the pointers in list dangling.
    std::vector<PluginRecord> records;
    // The label is the index plus one, so that the first node pointer is not null: entry 0 gets 1,
    // entry 45 gets 46, and the lookup after the sort subtracts the one again.
    for (std::size_t i = 0; i < entries.size(); ++i)
        records.push_back({reinterpret_cast<PluginNode*>(i + 1), entries[i].priority});
    std::vector<PluginRecord*> list;
    for (auto& r : records)
        list.push_back(&r);
    SortPluginList(list);
    std::vector<std::string> keys;
    for (PluginRecord* r : list)
        keys.push_back(entries[reinterpret_cast<std::size_t>(r->node) - 1].key);
    return keys;
}

} // namespace

TEST(PluginSort, GamePluginSetGivesTheDocumentedOrder)
{
    std::vector<Entry> entries(std::begin(kCollected), std::end(kCollected));
    ASSERT_EQ(entries.size(), 46u);
    // Ties are part of the expectation: FileSystem is collected before ResourceLoader, both at
    // -50, yet ResourceLoader must start first. A stable sort would fail here.
    std::vector<std::string> expected(std::begin(kStartOrder), std::end(kStartOrder));
    EXPECT_EQ(SortKeys(entries), expected);
}

TEST(PluginSort, ShortListsKeepCollectionOrderAmongEquals)
{
    // d leads with -1, the three zeros follow as collected (c, b, e), and a comes last with 5.
    std::vector<Entry> entries = {{"c", 0}, {"a", 5}, {"b", 0}, {"d", -1}, {"e", 0}};
    EXPECT_EQ(SortKeys(entries), (std::vector<std::string>{"d", "c", "b", "e", "a"}));
    EXPECT_TRUE(SortKeys({}).empty());
    EXPECT_EQ(SortKeys({{"only", 3}}), std::vector<std::string>{"only"});
}

TEST(PluginSort, UpTo32EqualPrioritiesKeepTheirCollectionOrder)
{
    for (std::size_t count : {2u, 17u, 32u}) {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < count; ++i)
            names.push_back("p" + std::to_string(i));
        // Entries borrow the characters of names, so names must be complete first: a reallocation
        // could move the text of short strings.
        std::vector<Entry> entries;
        for (const std::string& name : names)
            entries.push_back({name.c_str(), 0});
        EXPECT_EQ(SortKeys(entries), names) << count;
    }
}

TEST(PluginSort, LongListsAreOrderedByPriority)
{
    std::vector<Entry> entries;
    std::vector<std::string> names;
    for (int i = 0; i < 500; ++i) {
        names.push_back("k");
        names.back() += std::to_string(i);
    }
    // Since 7919 % 13 is 2, the priorities start -6, -4, -2 and stay within -6 to 6, so 500
    // entries share 13 values and arrive unsorted.
    for (int i = 0; i < 500; ++i)
        entries.push_back({names[i].c_str(), (i * 7919) % 13 - 6});
    std::vector<std::string> keys = SortKeys(entries);
    ASSERT_EQ(keys.size(), 500u);
    int previous = -100;
    for (const std::string& k : keys) {
        // Recovers the priority from the number in the key: k7 gives 55433 % 13 = 1, hence -5.
        int priority = (std::stoi(k.substr(1)) * 7919) % 13 - 6;
        EXPECT_LE(previous, priority);
        previous = priority;
    }
}
