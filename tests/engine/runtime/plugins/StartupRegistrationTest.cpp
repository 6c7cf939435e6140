/*
 * Checks that StartupRegistration registers plug-in classes by group and slot and not by the order
 * of Add. A table entry carries a group, a slot, a parent key or null, a function that registers
 * one class and, for optional classes, a bit. Manager notes its key in g_registered when
 * registration calls its RegisterPlugins, so that list shows which classes were registered and in
 * what order.
 */
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/StartupRegistration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tessaly;

namespace {

std::vector<std::string> g_registered;

template <const char* Key>
class Manager : public PluginNode {
    TESSALY_CLASS_AS(Manager, Key)
public:
    int GetNodeKind() const override { return KIND_PLUGIN; }
    void RegisterPlugins() override { g_registered.push_back(Key); }
};

constexpr char kFirst[] = "First";
constexpr char kSecond[] = "Second";
constexpr char kChild[] = "Child";
constexpr char kJobs[] = "Jobs";
constexpr char kSound[] = "Sound";
constexpr char kGameThing[] = "GameThing";
constexpr char kOrphan[] = "Orphan";

} // namespace

TEST(StartupRegistration, GroupsRunInOrderWithParentsExclusionsAndNoSound)
{
    g_registered.clear();  // the classes of the program's earlier tests
    StartupRegistration table;
    // Added out of order on purpose: each class runs at its slot.
    table.Add({RegistrationGroup::Game, GameSlot::Config, nullptr, &RegisterClass<Manager<kGameThing>>});
    table.Add({RegistrationGroup::Engine, EngineSlot::FileSystem, "First", &RegisterClass<Manager<kChild>>});
    table.Add({RegistrationGroup::Optional, OptionalSlot::SoundManagerAL, nullptr, &RegisterClass<Manager<kSound>>,
               OptionalBit::Sound});
    table.Add({RegistrationGroup::Engine, EngineSlot::Application, nullptr, &RegisterClass<Manager<kSecond>>});
    table.Add({RegistrationGroup::Optional, OptionalSlot::JobManager, nullptr, &RegisterClass<Manager<kJobs>>,
               OptionalBit::Jobs});
    table.Add({RegistrationGroup::Engine, EngineSlot::IXML, nullptr, &RegisterClass<Manager<kFirst>>});
    table.Add({RegistrationGroup::Engine, EngineSlot::Scene, "NoSuchParent", &RegisterClass<Manager<kOrphan>>});
    // Counts the entries as added, not the classes that get registered: two of the seven, Sound
    // and Orphan, drop out below.
    EXPECT_EQ(table.Count(), 7u);

    Plugins* root = new Plugins();
    table.RegisterEnginePlugins(root);
    // The -nosound word leaves Sound out; Jobs, the other optional class, is registered before the
    // game's.
    table.RegisterGamePlugins(root, "game.exe -window -nosound x");
    // Orphan is missing because no node has the key NoSuchParent. Child is present because First,
    // at an earlier slot, was already there to be its parent.
    EXPECT_EQ(g_registered, (std::vector<std::string>{"First", "Child", "Second", "Jobs", "GameThing"}));
    EXPECT_EQ(root->GetChildren().at("First")->GetChildren().count("Child"), 1u);
    EXPECT_EQ(root->GetChildren().count("Child"), 0u);
    root->Delete();
}

TEST(StartupRegistration, SoundGroupRegisteredWithoutTheSwitch)
{
    g_registered.clear();  // the classes of the program's earlier tests
    StartupRegistration table;
    table.Add({RegistrationGroup::Optional, OptionalSlot::SoundManagerAL, nullptr, &RegisterClass<Manager<kSound>>,
               OptionalBit::Sound});
    table.Add({RegistrationGroup::Optional, OptionalSlot::JobManager, nullptr, &RegisterClass<Manager<kJobs>>,
               OptionalBit::Jobs});
    Plugins* root = new Plugins();
    table.RegisterGamePlugins(root, "");
    // Slot order again: Jobs comes before Sound although it was added second.
    EXPECT_EQ(g_registered, (std::vector<std::string>{"Jobs", "Sound"}));
    // With both bits passed, neither class is registered again, so the list keeps its two keys.
    table.RegisterOptionalPlugins(root, OptionalBit::Jobs | OptionalBit::Sound);
    EXPECT_EQ(g_registered.size(), 2u);
    root->Delete();
}
