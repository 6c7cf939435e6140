/*
 * Checks the lifetime of plugin nodes, from construction through counted references and deletion
 * to the sweep at the end of a run, along with their names, attributes and help text. A node
 * starts with one reference, which Delete gives up, and it is destroyed when the last holder
 * releases it. A small node class records its name on destruction, so tests can check what was
 * freed and in what order. The fixture starts a fresh run before each test, because a sweep turns
 * counting off for the nodes that exist at that time. The last tests create, delete and release
 * nodes from several threads.
 */
#include "engine/runtime/app/Log.h"
#include "engine/runtime/app/LogSink.h"
#include "engine/runtime/object/TypeRegistry.h"
#include "engine/runtime/plugins/PluginNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Tessaly;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Guards the list below, since nodes are destroyed on several threads in the concurrent tests.
// Tests read the list without it when no other thread is running.
std::mutex g_destroyedLock;
std::vector<std::string> g_destroyed;

// The destructor body runs before the base class is torn down, so the name can still be read
// there.
class Leaf : public PluginNode {
    TESSALY_CLASS(Leaf)
public:
    ~Leaf() override
    {
        std::lock_guard<std::mutex> lock(g_destroyedLock);
        g_destroyed.push_back(GetName().c_str());
    }
};

// Returns a running node holding one reference, which the caller gives up with Delete.
Leaf* MakeLeaf(const char* name)
{
    GetOrRegisterTypeId("Leaf");
    Leaf* leaf = new Leaf();
    leaf->Start();
    leaf->SetName(name);
    return leaf;
}

bool Contains(const std::vector<PluginNode*>& list, const PluginNode* node)
{
    return std::find(list.begin(), list.end(), node) != list.end();
}

// The second argument is ignored, so tests compare only the texts and their order.
struct NodeLogSink : ILogSink {
    std::vector<std::string> lines;
    void Print(const char* text, int) override { lines.push_back(text); }
};

// Each test is a run of its own, as under a new root: counting on, registration open (an earlier
// test of the program may have swept or closed them), nothing recorded.
class PluginNodeTest : public testing::Test {
protected:
    void SetUp() override
    {
        PluginNode::BeginRun();
        OpenRegistration();
        g_destroyed.clear();
    }
};

} // namespace

TEST_F(PluginNodeTest, DefaultStartAndNames)
{
    GetOrRegisterTypeId("Leaf");
    Leaf* prototype = new Leaf();
    // Create yields a second, started object and leaves the one it was called on unstarted.
    Leaf* leaf = static_cast<Leaf*>(prototype->Create());
    ASSERT_NE(leaf, prototype);
    EXPECT_FALSE(prototype->IsRunning());
    prototype->Delete();
    leaf->SetName("a\\b\\c");
    EXPECT_TRUE(leaf->IsRunning());
    EXPECT_STREQ(leaf->GetTypeNameText().c_str(), "Leaf");
    EXPECT_STREQ(leaf->GetName().c_str(), "a/b/c");
    Scriptable::BuildAttributeMap("Leaf");
    // This takes the attribute route to the name, which needs the map built first and must turn
    // backslashes into slashes as SetName does.
    Scriptable::SetAttributeValue(SValue("x\\y"), leaf, "Name", 0);
    EXPECT_STREQ(leaf->GetName().c_str(), "x/y");
    EXPECT_EQ(ObjectNameText(leaf), "x/y");
    EXPECT_EQ(SValue(static_cast<Scriptable*>(leaf)).ToStdString(), "x/y");
    EXPECT_EQ(leaf->GetRefCount(), 1);
    leaf->Delete();
}

TEST_F(PluginNodeTest, DeletedNodeLivesUntilLastHolderReleases)
{
    Leaf* leaf = MakeLeaf("held");
    // The count goes from 1 to 2, Delete brings it back to 1, and the final Release reaches 0 and
    // destroys the node.
    leaf->AddRef();
    leaf->Delete();
    EXPECT_TRUE(leaf->IsDeleted());
    EXPECT_EQ(leaf->GetRefCount(), 1);
    EXPECT_TRUE(PluginNode::IsLive(leaf));
    EXPECT_TRUE(g_destroyed.empty());
    leaf->Release();
    EXPECT_EQ(g_destroyed, std::vector<std::string>{"held"});
    EXPECT_FALSE(PluginNode::IsLive(leaf));
}

TEST_F(PluginNodeTest, MisuseIsReportedAndFreesNothing)
{
    Leaf* leaf = MakeLeaf("kept");
    CaptureStderr();
    // Releasing the only reference without a Delete is reported. The count still drops to 0, but
    // the node stays alive.
    leaf->Release();
    std::string text = GetCapturedStderr();
    EXPECT_NE(text.find("Trying to release the last reference of an non-deleted object: kept (Leaf)"),
              std::string::npos);
    EXPECT_EQ(leaf->GetRefCount(), 0);
    EXPECT_TRUE(PluginNode::IsLive(leaf));

    Leaf* twice = MakeLeaf("twice");
    // The extra reference keeps the node in memory for the second Delete, which must be reported
    // without taking that reference away.
    twice->AddRef();
    twice->Delete();
    CaptureStderr();
    twice->Delete();
    text = GetCapturedStderr();
    EXPECT_NE(text.find("Trying to delete an object twice: twice (Leaf)"), std::string::npos);
    EXPECT_EQ(twice->GetRefCount(), 1);
    twice->Release();
    EXPECT_EQ(g_destroyed, std::vector<std::string>{"twice"});
    delete leaf;  // the leaked node, reported above; freed here to keep the test clean
}

TEST_F(PluginNodeTest, DeletingParentDeletesChildrenDepthFirstInKeyOrder)
{
    Leaf* root = MakeLeaf("root");
    Leaf* b = MakeLeaf("b");
    Leaf* a = MakeLeaf("a");
    Leaf* a1 = MakeLeaf("a1");
    Leaf* c = MakeLeaf("c");
    root->LinkChild("B", b);
    root->LinkChild("A", a);
    root->LinkChild("C", c);
    a->LinkChild("A1", a1);
    c->AddRef();  // someone still holds c
    root->Delete();
    // Children go in key order, not link order, and each takes its own children first: A1 before
    // A, then B. C is deleted too but outlives the root because of the extra reference.
    EXPECT_EQ(g_destroyed, (std::vector<std::string>{"a1", "a", "b", "root"}));
    EXPECT_TRUE(c->IsDeleted());
    c->Release();
    EXPECT_EQ(g_destroyed.back(), "c");
}

TEST_F(PluginNodeTest, EndOfRunSweepListsHoldersAndStopsCounting)
{
    Leaf* held = MakeLeaf("held");
    held->AddRef();
    Leaf* deletedHeld = MakeLeaf("deletedHeld");
    deletedHeld->AddRef();
    deletedHeld->AddRef();
    deletedHeld->Delete();
    CaptureStderr();
    // The undeleted node is reported with its 2 references and left alone. The deleted one, which
    // also has 2 left after 3 minus 1, is destroyed regardless of its holders.
    PluginNode::EndOfRunSweep({}, nullptr);
    std::string text = GetCapturedStderr();
    EXPECT_NE(text.find("Objects still has references: "), std::string::npos);
    EXPECT_NE(text.find("held (Leaf) has 2 references"), std::string::npos);
    EXPECT_EQ(text.find("deletedHeld (Leaf) has"), std::string::npos);
    EXPECT_EQ(g_destroyed, std::vector<std::string>{"deletedHeld"});
    EXPECT_FALSE(PluginNode::ReferenceCountingOn());

    // With counting ended, Delete and Release change nothing on this node: it is not marked
    // deleted and its count stays at 2.
    held->Delete();
    held->Release();
    held->Release();
    EXPECT_FALSE(held->IsDeleted());
    EXPECT_EQ(held->GetRefCount(), 2);
    delete held;  // after the sweep a plain delete is not reported
    EXPECT_FALSE(PluginNode::IsLive(held));  // but leaves the live list, which a new root's sweep walks
}

// A program between two runs (a tool making images before it builds its next tree): a node made
// after the sweep is freed by its Delete and counts its references as before the first run.
TEST_F(PluginNodeTest, ANodeMadeAfterTheSweepCountsItsReferences)
{
    Leaf* old = MakeLeaf("old");
    CaptureStderr();
    PluginNode::EndOfRunSweep({}, nullptr);  // reports "old" as still referenced
    GetCapturedStderr();
    ASSERT_FALSE(PluginNode::ReferenceCountingOn());

    // Whether references count depends on when the node was made, not just on the global switch,
    // which is still off here.
    Leaf* held = MakeLeaf("held");
    held->AddRef();
    held->Delete();
    EXPECT_TRUE(g_destroyed.empty());
    held->Release();
    EXPECT_EQ(g_destroyed, std::vector<std::string>{"held"});
    Leaf* plain = MakeLeaf("plain");
    plain->Delete();
    EXPECT_EQ(g_destroyed, (std::vector<std::string>{"held", "plain"}));

    old->Delete();  // the ended run's node: ignored
    EXPECT_EQ(g_destroyed.size(), 2u);
    delete old;
}

TEST_F(PluginNodeTest, CopyAttributesFromCopiesSharedNamesThroughSetters)
{
    Leaf* source = MakeLeaf("from\\here");
    Leaf* target = MakeLeaf("to");
    Scriptable::BuildAttributeMap("Leaf");
    // Locals is itself an attribute, so it is copied as a struct value: the target ends up sharing
    // the source's table and does not get a duplicate.
    source->GetLocals().Set("hp", SValue(int32_t(3)));
    target->CopyAttributesFrom(source);
    EXPECT_STREQ(target->GetName().c_str(), "from/here");
    EXPECT_TRUE(target->GetLocals().SameTable(source->GetLocals()));
    EXPECT_EQ(source->GetRefCount(), 1);
    source->Delete();
    target->Delete();
}

TEST_F(PluginNodeTest, HelpListsReflectionToTheConsole)
{
    Leaf* leaf = MakeLeaf("helper");
    Scriptable::BuildAttributeMap("Leaf");
    Scriptable::CallMethod(leaf, "Help", 0, nullptr);  // no console: nothing happens
    NodeLogSink sink;
    SetLogSink(&sink);
    Scriptable::CallMethod(leaf, "Help", 0, nullptr);
    // The sink is a local object, so it must be uninstalled before the test returns.
    SetLogSink(nullptr);
    const std::vector<std::string> expected = {
        "---------------", "Type: Leaf", "ATTRIBUTES:", "   string TypeName: Leaf ()", "   string Name: helper ()",
        "   struct Locals:  ()", "", "FUNCTIONS:", "    RunScript", "    Help", "---------------"};
    EXPECT_EQ(sink.lines, expected);
    leaf->Delete();
}

TEST_F(PluginNodeTest, ConcurrentConstructionGivesUniqueSerialsAndConsistentLiveList)
{
    constexpr int kThreads = 6, kEach = 300;
    const std::vector<PluginNode*> before = PluginNode::LiveObjects();  // the program's earlier tests' nodes
    // The outer list has its full size before the threads start, and each thread appends to its
    // own inner list, so no lock is needed.
    std::vector<std::vector<Leaf*>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&made, t] {
            for (int i = 0; i < kEach; ++i)
                made[t].push_back(new Leaf());
        });
    for (auto& t : threads)
        t.join();
    std::set<uint32_t> serials;
    std::vector<PluginNode*> live = PluginNode::LiveObjects();
    for (auto& list : made)
        for (Leaf* leaf : list) {
            serials.insert(leaf->GetSerial());
            EXPECT_TRUE(Contains(live, leaf));
        }
    // Repeated serials would collapse in the set, leaving fewer than 6 * 300 = 1800.
    EXPECT_EQ(serials.size(), std::size_t(kThreads * kEach));
    threads.clear();
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&made, t] {
            for (Leaf* leaf : made[t])
                leaf->Delete();
        });
    for (auto& t : threads)
        t.join();
    // Comparing the vectors also compares order, so removals from several threads must leave the
    // older nodes in their places.
    EXPECT_EQ(PluginNode::LiveObjects(), before);
}

TEST_F(PluginNodeTest, RacingReleaseAndDeleteFreeOnce)
{
    const std::vector<PluginNode*> before = PluginNode::LiveObjects();  // the program's earlier tests' nodes
    // Either call may come first, so the race is repeated to meet both orders.
    for (int round = 0; round < 200; ++round) {
        Leaf* leaf = new Leaf();
        leaf->AddRef();
        // With two references, whichever call comes second frees the node. Neither thread may
        // touch it after its own call.
        std::thread holder([leaf] { leaf->Release(); });
        leaf->Delete();
        holder.join();
    }
    EXPECT_EQ(PluginNode::LiveObjects(), before);
}
