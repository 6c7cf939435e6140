/*
 * Exercises the plug-in tree: registration with key replacement, lookup and creation by key,
 * life-cycle calls, deletion, and the casts that rest on the type compatibility table. Each test
 * has its own root, registers or links nodes below it and deletes the root at the end. The plug-in
 * list and the switches for registration and reference counting outlive a single root, so making
 * and deleting a root has to reset them. GetPlugin returns the registered node itself for a
 * plug-in kind, whereas other classes serve as prototypes from which it makes new objects that the
 * caller must delete.
 */
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/object/TypeRegistry.h"
#include "engine/runtime/plugins/Plugins.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tessaly;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

std::vector<std::string> g_calls;

// A plug-in that records every life-cycle call as "Key.Operation".
template <const char* Key, int Priority>
class Recorder : public PluginNode {
    TESSALY_CLASS_AS(Recorder, Key)
public:
    int GetNodeKind() const override { return KIND_PLUGIN; }
    void RegisterPlugins() override { SetPriority(Priority); }
    void PreInit() override { Record("PreInit"); PluginNode::PreInit(); }
    void Start() override { Record("Start"); PluginNode::Start(); }
    void onAllPluginsInit() override { Record("Init"); }
    void Update() override { Record("Update"); }
    void Stop() override { Record("Stop"); }
    void Uninit() override { Record("Uninit"); PluginNode::Uninit(); }
    void onAllPluginsUninit() override { Record("Uninit2"); }
    ~Recorder() override { Record("Destroyed"); }

private:
    void Record(const char* op) { g_calls.push_back(std::string(Key) + "." + op); }
};

// Named arrays and not literals, because a string literal cannot be a template argument; each
// array makes a distinct Recorder class.
constexpr char kAlpha[] = "Alpha";
constexpr char kBeta[] = "Beta";
constexpr char kGamma[] = "Gamma";
constexpr char kDelta[] = "Delta";
using Alpha = Recorder<kAlpha, 5>;
using Beta = Recorder<kBeta, -1>;
using Gamma = Recorder<kGamma, 5>;
using Delta = Recorder<kDelta, 0>;

// Plain prototypes (not plug-ins): every Create gives a new started object.
class Character : public PluginNode {
    TESSALY_CLASS(Character)
};
class Player : public Character {
    TESSALY_CLASS(Player)
};
// A later class that takes the "Character" key over.
class NewCharacter : public Character {
    TESSALY_CLASS_AS(NewCharacter, "Character")
};
class Holder : public PluginNode {
    TESSALY_CLASS(Holder)
};
class Resource : public PluginNode {
    TESSALY_CLASS(Resource)

public:
    // Runs for Material, EntityResource and Weapon too, so they all carry the flag.
    Resource() { flags_ |= NODE_MASTER_RESOURCE; }
};
// A plain resource: not an entity resource.
class Material : public Resource {
    TESSALY_CLASS(Material)
};
class EntityResource : public Resource {
    TESSALY_CLASS_AS(EntityResource, "Resource")
};
class Weapon : public EntityResource {
    TESSALY_CLASS(Weapon)
};
class Unregistered : public PluginNode {
    TESSALY_CLASS(Unregistered)
};

// Records how often the registry's lock was held whenever it starts or is destroyed: both take
// other locks in the engine's classes, which threads holding those take before making objects.
std::vector<int32_t> g_lockCounts;
class LockProbe : public PluginNode {
    TESSALY_CLASS(LockProbe)

public:
    void Start() override
    {
        g_lockCounts.push_back(Plugins::Lock().LockCount());
        PluginNode::Start();
    }
    ~LockProbe() override { g_lockCounts.push_back(Plugins::Lock().LockCount()); }
};
class NewLockProbe : public LockProbe {
    TESSALY_CLASS_AS(NewLockProbe, "LockProbe")
};

// Returns, in call order, the keys whose recorded operation is exactly op. The dot check keeps
// longer names out: for "Init", "Alpha.Init" has a dot just before the match and gives "Alpha",
// while "Alpha.PreInit" has an e there and is skipped. Testing the size first keeps the index from
// wrapping below zero.
std::vector<std::string> CallsOf(const std::string& op)
{
    std::vector<std::string> keys;
    for (const std::string& call : g_calls)
        if (call.size() > op.size() && call.compare(call.size() - op.size(), op.size(), op) == 0 &&
            call[call.size() - op.size() - 1] == '.')
            keys.push_back(call.substr(0, call.size() - op.size() - 1));
    return keys;
}

} // namespace

TEST(Plugins, ReplacementKeepsPlaceAndChildrenAndDeletesTheOldNode)
{
    // The tree is root, Holder, Character, Player, so the replaced node has both a parent and a
    // child to hand over.
    Plugins* root = new Plugins();
    Holder* a = RegisterPlugin<Holder>(root);
    Character* k = RegisterPlugin<Character>(a);
    Player* child = RegisterPlugin<Player>(k);
    k->AddRef();  // keep the old node inspectable

    // Same key "Character" registered again, naming the root as parent.
    NewCharacter* replacement = RegisterPlugin<NewCharacter>(root);
    // The place of the old node wins over the parent named in the call, and the child moves to the
    // new node instead of being deleted with its former parent.
    EXPECT_EQ(a->GetChildren().at("Character"), replacement);
    EXPECT_EQ(root->GetChildren().count("Character"), 0u);
    EXPECT_EQ(replacement->GetChildren().at("Player"), child);
    EXPECT_TRUE(k->GetChildren().empty());
    EXPECT_TRUE(k->IsDeleted());
    EXPECT_FALSE(child->IsDeleted());
    EXPECT_EQ(PluginNode::FindChild(root, "Character"), replacement);
    k->Release();
    root->Delete();
}

TEST(Plugins, CachedKeyReplacedUnderAnotherParentIsNeverAnsweredAgain)
{
    Plugins* root = new Plugins();
    Holder* a = RegisterPlugin<Holder>(root);
    Character* old = RegisterPlugin<Character>(a);
    EXPECT_EQ(PluginNode::FindChild(root, "Character"), old);  // cached now
    CaptureStderr();
    NewCharacter* replacement = RegisterPlugin<NewCharacter>(a);
    EXPECT_EQ(GetCapturedStderr().find("twice"), std::string::npos);
    EXPECT_EQ(PluginNode::FindChild(root, "Character"), replacement);
    // Creation by key must follow the replacement as well: the new object is a NewCharacter.
    PluginNode* made = Plugins::CreateByTypeKey("Character");
    EXPECT_NE(dynamic_cast<NewCharacter*>(made), nullptr);
    made->Delete();
    root->Delete();
}

TEST(Plugins, RootAcceptsReplacementOnlyForCachedKeysAndDeletesOnce)
{
    Plugins* root = new Plugins();
    Holder* a = RegisterPlugin<Holder>(root);
    Character* old = RegisterPlugin<Character>(a);
    EXPECT_FALSE(root->AcceptReplacement("Character"));  // never looked up
    old->AddRef();
    EXPECT_EQ(root->Find("Character"), old);  // now cached
    CaptureStderr();
    Character* replacement = RegisterPlugin<Character>(root);
    EXPECT_EQ(GetCapturedStderr().find("twice"), std::string::npos);
    EXPECT_TRUE(old->IsDeleted());
    EXPECT_EQ(a->GetChildren().at("Character"), replacement);
    EXPECT_FALSE(root->AcceptReplacement("Character"));  // the cache entry went with it
    // Just the AddRef above is left, so the tree gave its own reference up exactly once.
    EXPECT_EQ(old->GetRefCount(), 1);
    old->Release();
    root->Delete();
}

TEST(Plugins, LookupsAnswerSingletonsAndNewStartedObjects)
{
    Plugins* root = new Plugins();
    Alpha* alpha = RegisterPlugin<Alpha>(root);
    Holder* holder = RegisterPlugin<Holder>(root);
    RegisterPlugin<Player>(holder);
    // Alpha is of KIND_PLUGIN, so both lookups give the registered node; Player is not, so its
    // lookups give separate objects that have to be deleted one by one.
    EXPECT_EQ(GetPlugin<Alpha>(), alpha);
    EXPECT_EQ(GetPlugin<Alpha>(), alpha);
    Player* p1 = GetPlugin<Player>();
    Player* p2 = GetPlugin<Player>();
    ASSERT_NE(p1, nullptr);
    EXPECT_NE(p1, p2);
    EXPECT_TRUE(p1->IsRunning());
    EXPECT_STREQ(p1->GetName().c_str(), "Player");
    EXPECT_EQ(GetPlugin<Unregistered>(), nullptr);
    EXPECT_EQ(Plugins::CreateByTypeKey("Nothing"), nullptr);
    EXPECT_EQ(root->Find("Nothing"), nullptr);
    p1->Delete();
    p2->Delete();
    root->Delete();
}

TEST(Plugins, ObjectsStartAndReplacedNodesGoWithoutTheRegistrysLock)
{
    g_lockCounts.clear();
    Plugins* root = new Plugins();
    RegisterPlugin<LockProbe>(root);
    g_lockCounts.clear();  // the prototype's own start, made outside the registry
    PluginNode* made = Plugins::CreateByTypeKey("LockProbe");
    ASSERT_NE(dynamic_cast<LockProbe*>(made), nullptr);
    RegisterPlugin<NewLockProbe>(root);  // the first prototype is deleted by the replacement
    // One entry comes from the start of made and one from the destruction of the first prototype;
    // zero means that the lock was not held. The check stands before the deletions below, whose
    // destructors add further entries.
    EXPECT_EQ(g_lockCounts, (std::vector<int32_t>{0, 0}));
    made->Delete();
    root->Delete();
}

TEST(Plugins, DirectChildIsFoundBeforeDeeperOnes)
{
    Plugins* root = new Plugins();
    Holder* c1 = RegisterPlugin<Holder>(root);
    // Linked by hand, since registering Player a second time would replace the first node instead
    // of giving two nodes with one key.
    Character* d = new Character();
    Player* deep = new Player();
    Player* direct = new Player();
    c1->LinkChild("A", d);  // "A" < "Player": the deeper subtree comes first in key order
    d->LinkChild("Player", deep);
    c1->LinkChild("Player", direct);
    // A plain depth-first search in key order would enter A first and return deep. The search has
    // to check all children of a node before it goes down into them.
    EXPECT_EQ(PluginNode::FindChild(root, "Player"), direct);
    root->Delete();
}

TEST(Plugins, LifeCycleRunsInListOrderAndReverse)
{
    g_calls.clear();  // the calls of the program's earlier tests
    Plugins* root = new Plugins();
    // Registered out of order: Alpha and Gamma tie at 5 and come out in key order, not in order of
    // registration, and Beta at -1 precedes its own parent Delta at 0.
    RegisterPlugin<Gamma>(root);
    RegisterPlugin<Alpha>(root);
    Delta* delta = RegisterPlugin<Delta>(root);
    RegisterPlugin<Beta>(delta);
    Holder* plain = RegisterPlugin<Holder>(root);
    constexpr static char kHidden[] = "Hidden";
    RegisterPlugin<Recorder<kHidden, -9>>(plain);  // below a non-plug-in: never listed

    root->PreInit();
    root->Start();
    root->onAllPluginsInit();
    root->Update();
    root->Stop();
    root->Uninit();
    root->Uninit();  // not running any more: nothing
    root->onAllPluginsUninit();

    // Hidden would come first with -9 if it were listed, so its absence shows that collection does
    // not look below Holder.
    const std::vector<std::string> forward = {"Beta", "Delta", "Alpha", "Gamma"};
    const std::vector<std::string> backward(forward.rbegin(), forward.rend());
    EXPECT_EQ(CallsOf("PreInit"), forward);
    EXPECT_EQ(CallsOf("Start"), forward);
    EXPECT_EQ(CallsOf("Init"), forward);
    EXPECT_EQ(CallsOf("Update"), forward);
    EXPECT_EQ(CallsOf("Stop"), backward);
    EXPECT_EQ(CallsOf("Uninit"), backward);
    EXPECT_EQ(CallsOf("Uninit2"), backward);
    EXPECT_FALSE(root->IsRunning());

    root->Delete();
    std::vector<std::string> destroyed = CallsOf("Destroyed");
    // Sorted because the order of destruction is not part of the check. Hidden appears since the
    // tree owns it, even though no life-cycle call reached it.
    std::sort(destroyed.begin(), destroyed.end());
    EXPECT_EQ(destroyed, (std::vector<std::string>{"Alpha", "Beta", "Delta", "Gamma", "Hidden"}));
    EXPECT_FALSE(PluginNode::ReferenceCountingOn());
}

TEST(Plugins, NodePreInitCollectsThePlugInsBelowIt)
{
    Plugins* root = new Plugins();
    Delta* delta = RegisterPlugin<Delta>(root);
    Beta* beta = RegisterPlugin<Beta>(delta);
    delta->PreInit();
    // Delta itself is not listed, only the plug-in below it.
    ASSERT_EQ(PluginNode::PluginList().size(), 1u);
    EXPECT_EQ(PluginNode::PluginList()[0]->node, beta);
    EXPECT_EQ(beta->GetRefCount(), 2);  // the list's reference
    EXPECT_STREQ(delta->GetName().c_str(), "Delta");
    delta->PreInit();  // listed nodes are not listed again
    EXPECT_EQ(PluginNode::PluginList().size(), 1u);
    EXPECT_EQ(beta->GetRefCount(), 2);
    root->Delete();
}

TEST(Plugins, TreeDeletionReportsObjectsStillHeld)
{
    g_calls.clear();  // the calls of the program's earlier tests
    Plugins* root = new Plugins();
    RegisterPlugin<Alpha>(root);
    RegisterPlugin<Player>(root);
    root->PreInit();
    root->Start();
    Player* kept = GetPlugin<Player>();
    // A name that differs from the type key shows which is which in the report: the name comes
    // first, the key in brackets.
    kept->SetName("straggler");
    CaptureStderr();
    root->Delete();
    std::string text = GetCapturedStderr();
    EXPECT_NE(text.find("straggler (Player) has 1 references"), std::string::npos) << text;
    EXPECT_EQ(CallsOf("Destroyed"), std::vector<std::string>{"Alpha"});
    // Deleting the tree reports a created object that is still held but does not free it.
    // Reference counting is off once the root is gone, so the object is deleted directly.
    delete kept;
}

TEST(Plugins, ClosedRegistrationRefusesNewPrototypes)
{
    Plugins* root = new Plugins();
    RegisterPlugin<Holder>(root);
    EXPECT_EQ(ParseTypeWord("Holder"), uint32_t(TYPE_OBJECT));
    // Building the table closes registration until another root is made, so every class must be
    // registered before this call.
    BuildTypeCompatibilityTable();
    EXPECT_FALSE(RegistrationOpen());
    EXPECT_EQ(RegisterPlugin<Alpha>(root), nullptr);
    EXPECT_EQ(root->Find("Alpha"), nullptr);
    root->Delete();
}

// Builds a tree with two class branches for the casts: Player derives from Character, while Weapon
// and Material both derive from Resource, whose key EntityResource takes over.
class CheckedCastTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = new Plugins();
        Holder* scene = RegisterPlugin<Holder>(root);
        RegisterPlugin<Character>(scene);
        RegisterPlugin<Player>(scene);
        RegisterPlugin<Resource>(root);
        RegisterPlugin<EntityResource>(root);  // takes the "Resource" key over
        RegisterPlugin<Weapon>(root);
        RegisterPlugin<Material>(root);
        BuildTypeCompatibilityTable();
    }
    void TearDown() override { root->Delete(); }
    Plugins* root = nullptr;
};

TEST_F(CheckedCastTest, CastsFollowTheClassTree)
{
    Player* player = GetPlugin<Player>();
    Character* character = GetPlugin<Character>();
    EXPECT_EQ(CheckedCast<Character>(player), player);
    EXPECT_EQ(CheckedCast<Player>(player), player);
    EXPECT_EQ(CheckedCast<Player>(character), nullptr);
    EXPECT_EQ(CheckedCast<Character>(nullptr), nullptr);
    EXPECT_EQ(CheckedCast<Unregistered>(player), nullptr);
    EXPECT_EQ(CheckedCast<Weapon>(player), nullptr);
    const int32_t refs = player->GetRefCount();
    // AddRef and Delete cancel out in the count, so the object stays alive at refs until the
    // Release below.
    player->AddRef();
    player->Delete();  // deleted but still referenced: still casts by its class
    EXPECT_EQ(CheckedCast<Character>(player), player);
    EXPECT_EQ(player->GetRefCount(), refs);
    player->Release();
    character->Delete();

    const uint32_t count = TypeCompatibilityTable::Count();
    const uint32_t c = uint32_t(ClassIndex<Character>::value), p = uint32_t(ClassIndex<Player>::value);
    EXPECT_EQ(count, ClassCount());
    // The first argument is the object's class and the second the target: a Player passes as a
    // Character, but not the other way round.
    EXPECT_TRUE(TypeCompatibilityTable::Allows(p, int32_t(c)));
    EXPECT_FALSE(TypeCompatibilityTable::Allows(c, int32_t(p)));
    for (uint32_t i = 0; i < count; ++i) {  // every class of this tree (earlier trees' keys stay known)
        if (root->Find(TypeKeyOf(i))) {
            EXPECT_TRUE(TypeCompatibilityTable::Allows(i, int32_t(i))) << TypeKeyOf(i);
        }
    }
}

TEST_F(CheckedCastTest, ReplacedKeyCastsByItsFinalClassAndHeldObjectsComeBack)
{
    Weapon* weapon = GetPlugin<Weapon>();
    // Both classes share the key "Resource" and so one index, which makes a cast to either of them
    // a cast to EntityResource, the class registered last.
    EXPECT_EQ(ClassIndex<Resource>::value, ClassIndex<EntityResource>::value);
    EXPECT_EQ(CheckedCast<EntityResource>(weapon), weapon);
    EXPECT_EQ(CheckedCast<Resource>(weapon), weapon);
    EXPECT_EQ(CheckedCastHeld(weapon), weapon);
    // A plain resource is no entity resource, yet it comes back.
    Material* material = GetPlugin<Material>();
    // Material derives from Resource in C++, but the shared index now stands for EntityResource,
    // so this cast fails while CheckedCastHeld still returns the object.
    EXPECT_EQ(CheckedCast<Resource>(material), nullptr);
    EXPECT_EQ(CheckedCastHeld(material), material);
    material->Delete();
    Player* player = GetPlugin<Player>();
    EXPECT_EQ(CheckedCastHeld(player), nullptr);
    EXPECT_EQ(CheckedCastHeld(nullptr), nullptr);
    weapon->Delete();
    player->Delete();
}

// A program may delete its tree and build another (a tool, an editor, a game back at its menu):
// the second root registers, lists and frees its plug-ins as the first did.
TEST(Plugins, ASecondRootRunsAsTheFirstDid)
{
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        g_calls.clear();
        Plugins* root = new Plugins();
        // These two checks matter in the second pass: the first one built the table and deleted
        // its root, so the new root has to open registration and turn counting on again.
        EXPECT_TRUE(RegistrationOpen());
        EXPECT_TRUE(PluginNode::ReferenceCountingOn());
        Alpha* alpha = RegisterPlugin<Alpha>(root);
        ASSERT_NE(alpha, nullptr);
        TypeCompatibilityTable::Build();
        root->PreInit();
        // A leftover entry of the first root would make this two.
        ASSERT_EQ(PluginNode::PluginList().size(), 1u);
        EXPECT_EQ(PluginNode::PluginList()[0]->node, alpha);
        root->Start();
        root->Stop();
        root->Uninit();
        root->onAllPluginsUninit();
        root->Delete();
        EXPECT_EQ(CallsOf("Destroyed"), std::vector<std::string>{"Alpha"});
    }
}
