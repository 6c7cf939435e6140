// The start-up statics: the table of type keys against the program's own tree, the named locks,
// tables and settings as a fresh process has them before anything is registered.
#include "engine/resource/ResourceInstance.h"
#include "engine/resource/ResourceManager.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/app/Profiler.h"
#include "engine/runtime/object/TypeKeys.h"
#include "engine/runtime/object/TypeRegistry.h"
#include "engine/runtime/object/ValueType.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/ProcessLocks.h"
#include "engine/runtime/plugins/StartupRegistration.h"
#include "game/ProgramRegistrations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <strings.h>

using namespace Tessaly;

namespace {

// The keys of the table that the program's tree does not hold: Console is registered only with
// "-console", and SkinModelCal and SkinModelInstanceCal key no node of the game. Every other key is
// registered.
const std::set<std::string> kNotInTheTree = {"Console", "SkinModelCal", "SkinModelInstanceCal"};

void CollectKeys(const PluginNode* node, std::set<std::string>& keys)
{
    for (const auto& [key, child] : node->GetChildren()) {
        keys.insert(key);
        if (child)
            CollectKeys(child, keys);
    }
}

class ProgramTree : public testing::Test {
protected:
    void SetUp() override
    {
        root = new Plugins();
        StartupRegistration registration;
        AddProgramRegistrations(registration, "");
        registration.RegisterEnginePlugins(root);
        registration.RegisterGamePlugins(root, "");
        CollectKeys(root, treeKeys);
    }
    void TearDown() override { root->Delete(); }

    Plugins* root = nullptr;
    std::set<std::string> treeKeys;
};

} // namespace

TEST(TypeKeys, TheTableHoldsOneHundredAndEightySixDistinctKeysInNameOrder)
{
    ASSERT_EQ(kTypeKeyCount, 186u);
    std::set<std::string> distinct(std::begin(kTypeKeys), std::end(kTypeKeys));
    EXPECT_EQ(distinct.size(), kTypeKeyCount);
    for (std::size_t i = 1; i < kTypeKeyCount; ++i)
        EXPECT_LT(strcasecmp(kTypeKeys[i - 1], kTypeKeys[i]), 0) << kTypeKeys[i];
    for (const std::string& key : kNotInTheTree)
        EXPECT_TRUE(IsTypeKey(key.c_str())) << key;
    EXPECT_FALSE(IsTypeKey("PathManagerBase"));  // a display name, not a key
}

TEST_F(ProgramTree, EveryKeyOfTheTreeIsInTheTableAndEveryKeyIsRegisteredOrListed)
{
    ASSERT_FALSE(treeKeys.empty());
    for (const std::string& key : treeKeys)
        EXPECT_TRUE(IsTypeKey(key.c_str())) << key << " is registered but not in the key table";
    for (const char* key : kTypeKeys)
        EXPECT_TRUE(treeKeys.count(key) || kNotInTheTree.count(key))
            << key << " is neither registered nor listed as kept out of the tree";
    for (const std::string& key : kNotInTheTree)
        EXPECT_EQ(treeKeys.count(key), 0u) << key;
}

TEST_F(ProgramTree, MapObjectClassesHangUnderTheirParents)
{
    const struct {
        const char* key;
        const char* parent;
    } cases[] = {{"MapActor", "Scene"},
                 {"CreatureSpawner", "Scene"},
                 {"Area", "Scene"},
                 {"Checkpoint", "Scene"},
                 {"AreaTrigger", "Scene"},
                 {"ConditionTrigger", "Scene"},
                 {"TimerTrigger", "Scene"},
                 {"Objective", "Scene"},
                 {"MapActorTemplate", "UserDataManager"},
                 {"MapActorTemplateInstance", "UserDataManager"}};
    for (const auto& c : cases) {
        PluginNode* parent = PluginNode::FindChild(root, c.parent);
        ASSERT_NE(parent, nullptr) << c.parent;
        EXPECT_EQ(parent->GetChildren().count(c.key), 1u) << c.key;
    }
}

TEST_F(ProgramTree, AnotherUnitsCopyOfAKeyFindsTheSameNode)
{
    for (const char* key : {"PathManager", "UserDataManager", "Profiler", "StringResource"}) {
        const std::string copy = key;  // another text with the same content
        ASSERT_NE(copy.c_str(), key);
        PluginNode* node = PluginNode::FindChild(root, key);
        ASSERT_NE(node, nullptr) << key;
        EXPECT_EQ(PluginNode::FindChild(root, copy.c_str()), node) << key;
    }
}

TEST(FreshProcess, LocksTablesAndSettingsAreAsBuiltAtStart)
{
    // The class table keeps its classes for the process's next root, and earlier tests of this
    // program registered some: a child process started afresh (not forked from this one) reads it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::fprintf(stderr, "classes %u\n", unsigned(ClassCount()));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "classes 0\n");

    // Everything else is as built at start again once a run has ended and its tree is deleted.
    std::set<ICriticalSection*> locks;
    for (std::size_t i = 0; i < kProcessLockCount; ++i) {
        ICriticalSection& lock = GetProcessLock(ProcessLock(i));
        locks.insert(&lock);
        EXPECT_EQ(lock.LockCount(), 0) << i;
        EXPECT_EQ(lock.FreezeCount(), 0) << i;
        EXPECT_EQ(lock.Owner(), 0u) << i;
        EXPECT_EQ(lock.FreezingThread(), 0u) << i;
    }
    EXPECT_EQ(locks.size(), 16u);

    EXPECT_EQ(Plugins::Root(), nullptr);
    EXPECT_TRUE(PluginNode::LiveObjects().empty());
    EXPECT_EQ(ResourceInstance::LiveCount(), 0u);
    EXPECT_TRUE(ResourceManager::StartedManagers().empty());
    EXPECT_EQ(Profiler::ContextCount(), 0u);

    const char* names[] = {"void",   "int",     "bool",    "float",      "string", "enum",  "object",
                           "vector2", "vector3", "vector4", "quaternion", "color",  "struct"};
    for (uint32_t code = 0; code < 13; ++code)
        EXPECT_STREQ(ValueTypeName(code), names[code]) << code;

    EXPECT_EQ(GetLogThreshold(), 100);
    testing::internal::CaptureStderr();
    TESSALY_LOG_WARNING("not shown %d", 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
