// Resource managers: lookups by name, pattern and serial, on-demand creation, deferred deletion,
// keep marks, the script methods and dynamic members, and the resource file with its object
// elements, bindings made after every plug-in started, and the writer.
#include "ResourceLoaderTestSupport.h"
#include "ResourceTestSupport.h"

#include "engine/resource/ITiXMLDoc.h"
#include "engine/resource/IXML.h"
#include "engine/resource/ObjectXML.h"
#include "engine/resource/Resource.h"
#include "engine/resource/ResourceInstance.h"
#include "engine/resource/ResourceManager.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/object/ValueType.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace Tessaly;
using ResourceTest::LogRecorder;

namespace {

class RecordInstance : public ResourceInstance {
    TESSALY_CLASS(RecordInstance)
};

// A master with an integer array, a vector, a colour and one object attribute that binds instances.
class RecordMaster : public Resource {
    TESSALY_CLASS(RecordMaster)

public:
    void RegisterMembers(const char* key) override
    {
        Resource::RegisterMembers(key);
        Declare(key, "Numbers", Numbers);
        Declare(key, "Offset", Offset);
        Declare(key, "Scale", Scale);
        Declare(key, "Part", Part, &RecordMaster::SetPartCB);
        DeclareColor(key, "Tint", Tint);
    }
    const char* GetInstanceTypeKey() const override { return "RecordInstance"; }
    void onCreated() override { ++created; }
    bool IsSaveable() const override { return saveable; }
    void SetPartCB(const SValue& value, int index)
    {
        SetInstance(this, &Part, FindAttribute(this, "Part"), index, static_cast<PluginNode*>(value.GetObject()));
    }

    int32_t Numbers[3] = {};
    Vector3 Offset;
    float Scale = 0.0f;
    ResourceInstance* Part = nullptr;
    Vector4 Tint;
    int created = 0;
    bool saveable = true;
};

class OtherMaster : public Resource {
    TESSALY_CLASS(OtherMaster)
};

class FileManager : public ResourceManager {
    TESSALY_CLASS(FileManager)

public:
    int GetNodeKind() const override { return KIND_PLUGIN; }
    const char* GetResourceType() const override { return "Record"; }
    bool HasResourceFile() const override { return true; }
    void RegisterPlugins() override
    {
        RegisterPlugin<RecordMaster>(this);
        RegisterPlugin<RecordInstance>(this);
        RegisterPlugin<OtherMaster>(this);
    }
};

// An attribute element; `inner` is the nested object's elements for object attributes.
std::string Att(const std::string& name, const std::string& value, const std::string& inner = "")
{
    if (!inner.empty())
        return "<Att Name=\"" + name + "\">" + inner + "</Att>";
    return "<Att Name=\"" + name + "\" Val=\"" + value + "\"/>";
}

std::string Object(const std::string& type, const std::string& name, const std::string& rest = "")
{
    return "<" + type + ">" + Att("TypeName", type) + Att("Name", name) + rest + "</" + type + ">";
}

// An instance of a master of `manager`.
std::string Instance(const std::string& name, const std::string& manager)
{
    return Att("TypeName", "RecordInstance") + Att("Name", name) + Att("InstanceManager", manager);
}

// Managers without a resource file, for the start order.
class FirstStepper : public ResourceManager {
    TESSALY_CLASS(FirstStepper)

public:
    int GetNodeKind() const override { return KIND_PLUGIN; }
    const char* GetResourceType() const override { return "Record"; }
};
class SecondStepper : public FirstStepper {
    TESSALY_CLASS(SecondStepper)
};

class ResourceManagerTest : public ResourceTest::ManagerTest<FileManager> {
protected:
    // Writes resources/Record.xml, starts the file system and the manager (which reads the file).
    void StartWithFile(const std::string& content)
    {
        tree.WriteLoose("resources/record.xml", content);
        StartFileSystem();
        manager->Start();
    }

    RecordMaster* Master(const char* name)
    {
        return static_cast<RecordMaster*>(manager->GetOrCreate("RecordMaster", name));
    }
};

} // namespace

TEST_F(ResourceManagerTest, FindAnswersPatternsInCreationOrderExactNamesAndSerials)
{
    StartFileSystem();
    Resource* wall = Master("wall");
    Resource* backdoor = Master("backdoor");
    Resource* door = Master("door");
    struct Case {
        SValue argument;
        Resource* expected;
    } cases[] = {
        {SValue("*door"), backdoor}, {SValue("door"), door},        {SValue("doo"), nullptr},
        {SValue("*"), wall},         {SValue("*DOOR"), nullptr},    {SValue(int32_t(door->GetSerial())), door},
        {SValue(int32_t(0)), nullptr},
    };
    for (Case& c : cases) {
        SValue answer = Scriptable::CallMethod(manager, "Find", 1, &c.argument);
        EXPECT_EQ(answer.Type(), uint32_t(TYPE_OBJECT)) << c.argument.ToStdString();
        EXPECT_EQ(answer.GetObject(), c.expected) << c.argument.ToStdString();
    }
    SValue none = Scriptable::CallMethod(manager, "Find", 0, nullptr);
    EXPECT_EQ(none.Type(), uint32_t(TYPE_INT));
    EXPECT_EQ(none.ToInt(), 0);
}

TEST_F(ResourceManagerTest, GetOrCreateAnswersOneResourcePerNameAndReplacesOneOfAnotherType)
{
    StartFileSystem();
    RecordMaster* first = Master("crate");
    ASSERT_NE(first, nullptr);
    const uint32_t firstSerial = first->GetSerial();
    EXPECT_EQ(Master("crate"), first);
    EXPECT_EQ(first->GetManager(), manager);
    EXPECT_EQ(first->GetLoadingState(), LS_NONE);
    EXPECT_EQ(first->created, 1);

    Resource* other = manager->GetOrCreate("OtherMaster", "crate");
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, static_cast<Resource*>(first));
    EXPECT_EQ(manager->FindResource("crate"), other);
    // Given up, the old resource stays listed until the manager's next update.
    EXPECT_EQ(manager->FindById(first->GetSerial()), first);
    EXPECT_EQ(manager->GetResourceCount(), 2u);
    manager->Update();
    EXPECT_EQ(manager->FindById(firstSerial), nullptr);
    EXPECT_EQ(manager->GetResourceCount(), 1u);

    // An empty type key takes the first master class in key order; unknown keys and empty names give null.
    Resource* byDefault = manager->GetOrCreate("", "barrel");
    ASSERT_NE(byDefault, nullptr);
    EXPECT_STREQ(byDefault->GetTypeNameText().c_str(), "OtherMaster");
    EXPECT_EQ(manager->GetOrCreate("NoSuchMaster", "x"), nullptr);
    EXPECT_EQ(manager->GetOrCreate("RecordInstance", "x"), nullptr);
    EXPECT_EQ(manager->GetOrCreate("RecordMaster", ""), nullptr);
    EXPECT_EQ(manager->GetOrCreate("RecordMaster", nullptr), nullptr);
}

TEST_F(ResourceManagerTest, GivingUpAnOlderResourceOfANameKeepsTheNewerOneFound)
{
    StartFileSystem();
    auto* older = static_cast<Resource*>(Plugins::CreateByTypeKey("RecordMaster"));
    auto* newer = static_cast<Resource*>(Plugins::CreateByTypeKey("RecordMaster"));
    manager->AddResource(older, "twin");
    manager->AddResource(newer, "twin");
    EXPECT_EQ(manager->FindResource("twin"), newer);
    manager->RemoveResource(older->GetSerial());
    manager->Update();
    EXPECT_EQ(manager->FindResource("twin"), newer);
    manager->RemoveResource(newer->GetSerial());
    EXPECT_EQ(manager->FindResource("twin"), nullptr);
}

// At shutdown a stopped manager runs no Update: a resource made after its Stop (while the loader
// drains) and given up is deleted at once, or its creation reference outlives the run.
TEST_F(ResourceManagerTest, AResourceGivenUpAfterStopIsDeletedAtOnce)
{
    StartFileSystem();
    Resource* before = Master("before");
    before->Delete();
    EXPECT_FALSE(before->IsDeleted()) << "a running manager deletes at its next Update";
    manager->Update();
    manager->Stop();
    Resource* late = Master("late");
    ASSERT_NE(late, nullptr);
    late->AddRef();
    late->Delete();
    EXPECT_TRUE(late->IsDeleted());
    EXPECT_EQ(manager->FindResource("late"), nullptr);
    EXPECT_EQ(manager->GetResourceCount(), 0u);
    late->Release();
}

TEST_F(ResourceManagerTest, MarkByNameMarksEverythingThenOnlyTheNamesThatContainThePattern)
{
    StartFileSystem();
    const char* names[] = {"rock", "Fire_FX", "smokefx", "tree"};
    for (const char* name : names)
        Master(name)->SetIdleTime(3.0f);
    manager->MarkByName(nullptr);
    for (const char* name : names) {
        EXPECT_TRUE(manager->FindResource(name)->IsKeepLoaded()) << name;
        EXPECT_EQ(manager->FindResource(name)->GetIdleTime(), 0.0f) << name;
    }
    manager->MarkByName("fX");
    struct Case {
        const char* name;
        bool kept;
    } cases[] = {{"rock", false}, {"Fire_FX", true}, {"smokefx", true}, {"tree", false}};
    for (const Case& c : cases)
        EXPECT_EQ(manager->FindResource(c.name)->IsKeepLoaded(), c.kept) << c.name;
}

TEST_F(ResourceManagerTest, ScriptCountResourcesByPositionAndDynamicMembers)
{
    StartFileSystem();
    Resource* a = Master("a");
    Resource* b = Master("b");
    SValue count = Scriptable::CallMethod(manager, "GetCount", 0, nullptr);
    EXPECT_EQ(count.Type(), uint32_t(TYPE_ENUM));
    EXPECT_EQ(count.ToInt(), 2);
    struct Case {
        int32_t position;
        Resource* expected;
    } cases[] = {{0, a}, {1, b}, {2, nullptr}, {-1, nullptr}};
    for (const Case& c : cases) {
        SValue argument(c.position);
        SValue answer = Scriptable::CallMethod(manager, "GetResource", 1, &argument);
        EXPECT_EQ(answer.Type(), uint32_t(TYPE_OBJECT)) << c.position;
        EXPECT_EQ(answer.GetObject(), c.expected) << c.position;
    }
    EXPECT_EQ(Scriptable::CallMethod(manager, "GetResource", 0, nullptr).GetObject(), nullptr);
    SValue pattern("*");
    EXPECT_EQ(Scriptable::CallMethod(manager, "List", 1, &pattern).ToInt(), 0);

    EXPECT_TRUE(manager->HasDynamicMembers());
    AttributeDescriptor byName = manager->GetDynamicMemberByName("b");
    EXPECT_EQ(byName.id, int32_t(b->GetSerial()));
    EXPECT_EQ(byName.type, uint32_t(TYPE_OBJECT));
    EXPECT_EQ(byName.count, 1);
    EXPECT_EQ(manager->GetDynamicMemberById(int32_t(a->GetSerial())).name, "a");
    EXPECT_TRUE(manager->GetDynamicMemberByName("c").IsEmpty());
    EXPECT_EQ(manager->GetDynamicMemberValue(byName.id, 0).GetObject(), b);
    EXPECT_TRUE(manager->GetDynamicMemberValue(-5, 0).IsVoid());
    manager->SetDynamicMemberValue(byName.id, SValue(static_cast<Scriptable*>(a)), 0);
    EXPECT_EQ(manager->FindResource("b"), b);
}

TEST_F(ResourceManagerTest, TheResourceFileMakesMastersAndBindsNestedInstancesAfterEveryPluginStarted)
{
    LogRecorder log;
    // No enclosing root: every top-level element is one object; the declaration and comment are none.
    StartWithFile("<?xml version=\"1.0\"?><!-- records -->" +
                  Object("RecordMaster", "wheel", Att("Numbers", "4") + "<Att Name=\"Numbers\" Index=\"2\" Val=\"9\"/>") +
                  Object("RecordMaster", "cart",
                         Att("Offset", "(1,2,3)") + Att("Part", "", Instance("wheel", "FileManager")) +
                             Att("Unknown", "1") + "<UserXML/>") +
                  "<Broken>" + Att("Name", "nameless") + "</Broken>");
    EXPECT_TRUE(log.Contains("Info: FileManager read resources/Record.xml: 2 objects"));
    RecordMaster* wheel = static_cast<RecordMaster*>(manager->FindResource("wheel"));
    RecordMaster* cart = static_cast<RecordMaster*>(manager->FindResource("cart"));
    ASSERT_NE(wheel, nullptr);
    ASSERT_NE(cart, nullptr);
    EXPECT_EQ(wheel->Numbers[0], 4);
    EXPECT_EQ(wheel->Numbers[2], 9);
    EXPECT_EQ(cart->Offset.y, 2.0f);
    EXPECT_EQ(cart->created, 2);  // once when made, once when read
    EXPECT_EQ(cart->Part, nullptr);
    EXPECT_EQ(manager->GetAwaitingMasterCount(), 1u);
    EXPECT_EQ(manager->GetPendingBindingCount(), 1u);
    EXPECT_EQ(ResourceManager::StartedManagers().back(), manager);

    manager->onAllPluginsInit();
    ASSERT_NE(cart->Part, nullptr);
    EXPECT_EQ(cart->Part->GetMaster(), wheel);
    EXPECT_EQ(manager->GetAwaitingMasterCount(), 0u);
    EXPECT_EQ(manager->GetPendingBindingCount(), 0u);
    EXPECT_EQ(log.Count("Warning"), 0);
}

TEST_F(ResourceManagerTest, InstancesWithoutMasterOrManagerAreReportedAndDestroyedBeforeTheirBindings)
{
    LogRecorder log;
    StartWithFile(Object("RecordMaster", "cart", Att("Part", "", Instance("ghost", "FileManager"))) +
                  Object("RecordInstance", "lost", Att("InstanceManager", "NoManager")));
    const std::size_t live = ResourceInstance::LiveCount();
    manager->onAllPluginsInit();
    EXPECT_TRUE(log.Contains("Tessaly::ResourceManager::onAllPluginsInit(93)->Warning: Resource not found: ghost"));
    EXPECT_TRUE(log.Contains("Tessaly::ResourceManager::onAllPluginsInit(93)->Warning: ResourceManager not found: NoManager"));
    // The binding names the destroyed instance: it is reported, never bound.
    EXPECT_TRUE(log.Contains("Tessaly::ResourceManager::onAllPluginsInit(123)->Warning: Instance master is NULL: Part (in cart)"));
    EXPECT_EQ(static_cast<RecordMaster*>(manager->FindResource("cart"))->Part, nullptr);
    EXPECT_EQ(ResourceInstance::LiveCount(), live - 2);
}

TEST_F(ResourceManagerTest, BindingsAreFreedUnappliedWhenNoInstanceAwaitsItsMaster)
{
    StartWithFile(Object("RecordMaster", "cart", Att("Part", "", Att("Name", "typeless"))));
    EXPECT_EQ(manager->GetPendingBindingCount(), 1u);
    manager->onAllPluginsInit();
    EXPECT_EQ(manager->GetPendingBindingCount(), 0u);
    EXPECT_FALSE(manager->IsEmpty());
}

TEST_F(ResourceManagerTest, AMissingResourceFileReadsNoObject)
{
    LogRecorder log;
    StartFileSystem();
    manager->Start();
    EXPECT_TRUE(log.Contains("Info: FileManager read resources/Record.xml: 0 objects"));
    EXPECT_TRUE(manager->IsEmpty());
}

TEST_F(ResourceManagerTest, TheIdentityIsFoundAnywhereAndTooDeepANestingLosesItsDeepestLevel)
{
    std::string filler;
    for (int i = 0; i < 50; ++i)
        filler += Att("Offset", "(1,1,1)");
    // Nine object levels below the top element: the ninth is at depth 9 and yields no object.
    std::string nested;
    for (int level = 9; level >= 1; --level) {
        const std::string name = "level" + std::to_string(level);
        nested = Att("Part", "", Att("TypeName", "RecordMaster") + Att("Name", name) + nested);
    }
    StartWithFile("<RecordMaster>" + filler + Att("TypeName", "RecordMaster") + Att("Name", "late") +
                  "</RecordMaster>" + Object("RecordMaster", "deep", nested));
    EXPECT_NE(manager->FindResource("late"), nullptr);
    EXPECT_NE(manager->FindResource("level8"), nullptr);
    EXPECT_EQ(manager->FindResource("level9"), nullptr);
    // One binding per level from the top to level 8, the last one without an object.
    EXPECT_EQ(manager->GetPendingBindingCount(), 9u);
}

TEST_F(ResourceManagerTest, SavedObjectsReadBackWithEqualValues)
{
    StartFileSystem();
    RecordMaster* wheel = Master("wheel");
    RecordMaster* cart = Master("cart");
    for (int i = 0; i < 3; ++i)
        Scriptable::SetAttributeValue(SValue(int32_t(10 * i + 1)), cart, "Numbers", i);
    Scriptable::SetAttributeValue(SValue(Vector3{1.5f, -2.0f, 0.25f}), cart, "Offset", 0);
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(wheel)), cart, "Part", 0);
    ASSERT_NE(cart->Part, nullptr);

    ITiXMLDoc* document = xml->CreateDocument("saved.xml");
    IXMLElement* element = xml->CreateElement("RecordMaster");
    manager->SaveObject(xml, element, cart);
    document->LinkEndChild(element);
    TiXmlPrinter printer;
    document->GetDocument()->Accept(&printer);
    const std::string text = printer.CStr();
    EXPECT_NE(text.find("<Att Name=\"Numbers\" Index=\"0\" Val=\"1\" />"), std::string::npos) << text;
    EXPECT_LT(text.find("Index=\"1\" Val=\"11\""), text.find("Index=\"2\" Val=\"21\"")) << text;
    EXPECT_EQ(text.find("Tint"), std::string::npos) << text;

    // Renamed, the element reads back as a second master with the same values.
    for (IXMLElement* child = element->FirstChildElement(nullptr); child; child = child->NextSiblingElement())
        if (std::strcmp(child->GetAttribute("Name", ""), "Name") == 0)
            child->SetAttribute("Val", "copy");
    int depth = 0;
    auto* copy = static_cast<RecordMaster*>(manager->LoadObject(element, depth));
    xml->CloseDocument(document);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetName().c_str(), "copy");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(copy->Numbers[i], cart->Numbers[i]) << i;
    EXPECT_EQ(copy->Offset.x, cart->Offset.x);
    EXPECT_EQ(copy->Offset.y, cart->Offset.y);
    EXPECT_EQ(copy->Offset.z, cart->Offset.z);
    manager->onAllPluginsInit();
    ASSERT_NE(copy->Part, nullptr);
    EXPECT_EQ(copy->Part->GetMaster(), wheel);
}

TEST_F(ResourceManagerTest, SavedFloatsReadBackBitEqualAloneAndAsVectorMembers)
{
    StartFileSystem();
    const float cases[] = {123.456f, 12345.0f, 1e-7f, 3.4028235e38f, -0.1f, 0.1f + 0.2f, 16777217.0f};
    for (float value : cases) {
        RecordMaster* saved = Master("saved");
        Scriptable::SetAttributeValue(SValue(value), saved, "Scale", 0);
        Scriptable::SetAttributeValue(SValue(Vector3{value, -value, value / 3.0f}), saved, "Offset", 0);
        IXMLElement* element = xml->CreateElement("RecordMaster");
        manager->SaveObject(xml, element, saved);
        for (IXMLElement* child = element->FirstChildElement(nullptr); child; child = child->NextSiblingElement())
            if (std::strcmp(child->GetAttribute("Name", ""), "Name") == 0)
                child->SetAttribute("Val", "loaded");
        int depth = 0;
        auto* loaded = static_cast<RecordMaster*>(manager->LoadObject(element, depth));
        delete element;
        ASSERT_NE(loaded, nullptr) << value;
        EXPECT_EQ(std::bit_cast<uint32_t>(loaded->Scale), std::bit_cast<uint32_t>(saved->Scale)) << value;
        for (float Vector3::*member : {&Vector3::x, &Vector3::y, &Vector3::z})
            EXPECT_EQ(std::bit_cast<uint32_t>(loaded->Offset.*member), std::bit_cast<uint32_t>(saved->Offset.*member))
                << value;
        manager->RemoveResource(saved->GetSerial());
        manager->RemoveResource(loaded->GetSerial());
        manager->Update();
    }
}

TEST_F(ResourceManagerTest, TheResourceFileWriterLeavesOutUnsaveableNestedObjects)
{
    StartFileSystem();
    RecordMaster* wheel = Master("wheel");
    RecordMaster* cart = Master("cart");
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(wheel)), cart, "Part", 0);
    struct Case {
        ObjectXML::NestedObjects which;
        bool written;
    } cases[] = {{ObjectXML::NestedObjects::All, true}, {ObjectXML::NestedObjects::SaveableOnly, false}};
    wheel->saveable = false;
    for (const Case& c : cases) {
        IXMLElement* element = xml->CreateElement("RecordMaster");
        ObjectXML::SaveObject(*xml, element, cart, c.which);
        bool found = false;
        for (IXMLElement* child = element->FirstChildElement(nullptr); child; child = child->NextSiblingElement())
            found = found || std::strcmp(child->GetAttribute("Name", ""), "Part") == 0;
        EXPECT_EQ(found, c.written);
        delete element;
    }
}

TEST_F(ResourceManagerTest, LookupsOnOtherThreadsRunBesideListChanges)
{
    StartFileSystem();
    Resource* kept = Master("kept");
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 2; ++t) {
        readers.emplace_back([&] {
            while (!done.load()) {
                if (manager->FindResource("kept") != kept || manager->FindById(kept->GetSerial()) != kept)
                    ++wrong;
                manager->FindResource("*churn");
            }
        });
    }
    for (int i = 0; i < 100; ++i) {
        Resource* churn = Master(("churn" + std::to_string(i % 7)).c_str());
        manager->RemoveResource(churn->GetSerial());
        manager->Update();
    }
    done = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(wrong.load(), 0);
    manager->Update();  // an update that found the lock busy left its deletions for later
    EXPECT_EQ(manager->GetResourceCount(), 1u);
}

// A manager never started steps its resources every frame; a frame that finds its lock busy skips
// the step and does not count.
TEST_F(ResourceManagerTest, TheStepCountCountsTheFramesInWhichTheManagerSteppedItsResources)
{
    StartFileSystem();
    ASSERT_EQ(manager->GetManagerIndex(), 0);
    const uint32_t before = manager->GetStepCount();
    manager->Update();
    manager->Update();
    EXPECT_EQ(manager->GetStepCount(), before + 2);
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        ScopedLock lock(*manager);
        held = true;
        TestSupport::WaitUntil([&] { return release.load(); });
    });
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return held.load(); }));
    manager->Update();
    EXPECT_EQ(manager->GetStepCount(), before + 2);
    release = true;
    holder.join();
    manager->Update();
    EXPECT_EQ(manager->GetStepCount(), before + 3);
}

TEST_F(ResourceManagerTest, AListChangeLeftForTheNextUpdateIsDroppedBeforeTheTreeGoes)
{
    StartFileSystem();
    Resource* busy = Master("busy");
    std::atomic<bool> locked{false};
    std::atomic<bool> deferred{false};
    std::thread holder([&] {
        manager->Lock();
        locked = true;
        TestSupport::WaitUntil([&] { return deferred.load(); });
        manager->Unlock();
    });
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return locked.load(); }));
    manager->AddToUpdate(busy);  // the lock is busy: the change waits as a job holding the resource
    deferred = true;
    holder.join();
    // Stop gives the resource up; deleting the tree sweeps it. The kept job must let go of its
    // reference before that, never after the sweep has freed the resource.
    manager->Stop();
}

namespace {

using ResourceManagerLoadingTest = LoaderTest::LoaderFixture;

} // namespace

TEST_F(ResourceManagerLoadingTest, UnloadUnusedUnloadsTheUnmarkedResourcesOfTheUpdateList)
{
    StartLoader();
    LoaderTest::TestMaster* kept = MakeMaster("kept_rock");
    LoaderTest::TestMaster* dropped = MakeMaster("loose_rock");
    ASSERT_TRUE(LoadNow(kept));
    ASSERT_TRUE(LoadNow(dropped));
    ASSERT_TRUE(manager->IsOnUpdateList(kept) && manager->IsOnUpdateList(dropped));
    manager->MarkByName("KEPT");
    manager->UnloadUnused();
    ASSERT_TRUE(LoaderTest::WaitUntil([&] {
        Frame();
        return dropped->GetLoadingState() == LS_NONE;
    }));
    EXPECT_EQ(kept->GetLoadingState(), LS_LOADED);

    // A reload unloads the loaded resources of the list and loads them again.
    kept->tally = &tally;
    manager->ReloadAll();
    ASSERT_TRUE(LoaderTest::WaitUntil([&] {
        Frame();
        return tally.Events().size() >= 2 && kept->GetLoadingState() == LS_LOADED;
    }));
    EXPECT_EQ(tally.Events(), (std::vector<std::string>{"master unloaded", "master loaded"}));
    EXPECT_EQ(dropped->GetLoadingState(), LS_NONE);
}

// A resource given up while its load runs on a loader thread (a level's minimap picture when the
// level leaves mid-load): the load's end asks for the update list, which holds no reference, and the
// loader destroys the resource once the load has let it go. It must not join the list again.
TEST_F(ResourceManagerLoadingTest, AResourceGivenUpWhileItsLoadRunsDoesNotJoinTheUpdateListAgain)
{
    StartLoader();
    LoaderTest::Gate gate;
    LoaderTest::TestMaster* master = MakeMaster("minimap_picture");
    master->tally = &tally;
    master->gate = &gate;
    master->Load();
    ASSERT_TRUE(LoaderTest::WaitUntil([&] { return gate.Waiting() == 1; }));
    manager->RemoveResource(master->GetSerial());
    Frame();  // the manager unlists and deletes it; the loader waits for the running load
    ASSERT_TRUE(master->IsDeleted());
    gate.Open();
    ASSERT_TRUE(LoaderTest::WaitUntil([&] {
        const std::vector<std::string> events = tally.Events();
        return std::find(events.begin(), events.end(), "master loaded") != events.end();
    }));
    ASSERT_FALSE(manager->IsOnUpdateList(master)) << "the list would step it once it is destroyed";
    ASSERT_TRUE(LoaderTest::WaitUntil([&] {
        Frame();
        return tally.destroyed.load() == 1;
    }));
    Frame();
}

// The loader's unload pass takes managers' locks under its queue lock (a terrain's unload deletes its
// textures), so a manager hands nothing to the loader under its own lock: a resource it deletes (given
// up, at its next Update) or unloads (unused) reaches the loader with the manager's lock free. The
// lock is recursive: another thread tries it.
TEST_F(ResourceManagerLoadingTest, ResourcesReachTheLoaderOutsideTheManagersLock)
{
    StartLoader();
    const std::vector<std::pair<const char*, std::function<void(LoaderTest::TestMaster*)>>> cases = {
        {"given up", [&](LoaderTest::TestMaster* master) {
             master->Delete();
             EXPECT_FALSE(master->IsDeleted()) << "a running manager deletes at its next Update";
             manager->Update();
         }},
        {"unused", [&](LoaderTest::TestMaster*) { manager->UnloadUnused(); }},
    };
    for (const auto& [what, handOver] : cases) {
        SCOPED_TRACE(what);
        LoaderTest::TestMaster* master = MakeMaster(what);
        ASSERT_TRUE(LoadNow(master));
        int asked = 0;
        bool lockFree = false;
        master->unloading = [&] {
            ++asked;
            std::thread other([&] {
                lockFree = manager->TryLock(0);
                if (lockFree)
                    manager->Unlock();
            });
            other.join();
        };
        handOver(master);
        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(lockFree) << "the manager's lock was held as the loader took the resource";
        master->unloading = nullptr;
        Frame();
    }
}

// The manager deletes a resource it gave up outside its lock, so a load's end may ask for the update
// list between the unlisting and the deleted mark (set once the resource's instances are let go).
// The resource stays off the list, which holds no reference while the loader destroys it.
TEST_F(ResourceManagerLoadingTest, AResourceBeingDeletedDoesNotJoinTheUpdateList)
{
    StartLoader();
    LoaderTest::TestMaster* master = MakeMaster("crate");
    ASSERT_TRUE(LoadNow(master));
    LoaderTest::TestOwner* owner = MakeOwner("shelf");
    owner->Bind(0, master);
    auto* instance = static_cast<LoaderTest::TestInstance*>(owner->Slot[0]);
    LoaderTest::Gate gate;
    instance->releaseGate = &gate;
    master->Delete();
    bool listedMeanwhile = false;
    std::thread loadEnd([&] {
        // The manager's Update waits in the instance's release, the master not yet marked.
        if (LoaderTest::WaitUntil([&] { return gate.Waiting() == 1; })) {
            manager->AddToUpdate(master);
            listedMeanwhile = manager->IsOnUpdateList(master);
        }
        gate.Open();
    });
    manager->Update();
    loadEnd.join();
    EXPECT_FALSE(listedMeanwhile) << "the list took a resource its manager was deleting";
    EXPECT_TRUE(master->IsDeleted());
    EXPECT_FALSE(manager->IsOnUpdateList(master));
    Frame();
}

// A program that deletes its tree and builds another: the new tree's first manager takes index 1
// again (it steps every frame and counts the frames the others step by), as the first tree's did.
TEST(ResourceManagerRuns, EachTreesManagersTakeTheIndexesFromOne)
{
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        auto* root = new Plugins();
        auto* first = RegisterPlugin<FirstStepper>(root);
        auto* second = RegisterPlugin<SecondStepper>(root);
        TypeCompatibilityTable::Build();
        first->Start();
        second->Start();
        EXPECT_EQ(first->GetManagerIndex(), 1);
        EXPECT_EQ(second->GetManagerIndex(), 2);
        second->Stop();
        first->Stop();
        root->Delete();
    }
}
