/*
 * Runs the life of the nodes in the plug-in tree: creation, member registration, reference
 * counting, deletion and the clean-up at the end of a run. A node joins a process-wide live list
 * in its constructor and leaves it in its destructor. Delete marks a node, deletes its children
 * and drops a reference; once marked, the node is freed by the Release that takes the last one.
 * BeginRun turns counting on, and EndOfRunSweep frees deleted nodes that are still held, releases
 * the plug-ins and the root, and turns counting off.
 */
#include "engine/runtime/plugins/PluginNode.h"

#include "engine/runtime/app/Log.h"
#include "engine/runtime/app/LogSink.h"
#include "engine/runtime/object/AttributeCopy.h"
#include "engine/runtime/plugins/ProcessLocks.h"
#include "engine/runtime/text/Format.h"
#include "engine/runtime/threads/CriticalSection.h"
#include "platform/DebugOutput.h"

#include <algorithm>
#include <exception>

namespace Tessaly {
namespace {

struct LiveObjectList {
    ICriticalSection& lock = GetProcessLock(ProcessLock::LiveObjects);
    std::list<PluginNode*> list;
};

LiveObjectList& Live()
{
    static LiveObjectList* live = new LiveObjectList();  // outlives every static that may hold a node
    return *live;
}

std::atomic<bool> g_referenceCounting{true};
// End-of-run sweeps so far: a node made after the last one counts its references while counting is
// off for the nodes of the ended run.
std::atomic<uint32_t> g_sweeps{0};
std::atomic<bool> g_treeDeleting{false};
std::atomic<IScriptRunner*> g_scriptRunner{nullptr};

void Report(const char* text)
{
    platform::WriteDebugOutput(text);
}

// The sweep's releases of the deleted nodes that carry every bit of `flags`, pass after pass until
// one frees or releases nothing more; freed entries become null.
void ReleaseUntilSettled(std::vector<PluginNode*>& deleted, uint32_t flags)
{
    // One release per node and pass: a node with 3 references goes to 2, then 1, then is freed,
    // and a further pass without change ends the loop.
    for (bool changed = true; changed;) {
        changed = false;
        for (PluginNode*& node : deleted) {
            // Freeing one node can free others in this list, so the address is looked up before
            // the node is read.
            if (!node || !PluginNode::IsLive(node))
                continue;
            if (node->GetRefCount() <= 0 || node->GetNodeKind() == KIND_PLUGIN || (node->GetFlags() & flags) != flags)
                continue;
            try {
                bool last = node->GetRefCount() == 1;
                node->Release();
                if (last)
                    node = nullptr;
                // Reached only when Release did not throw, so a node that keeps failing cannot
                // keep the loop going by itself.
                changed = true;
            } catch (const std::exception&) {
                // A failing destructor skips to the next object.
            }
        }
    }
}

} // namespace

void SetScriptRunner(IScriptRunner* runner)
{
    g_scriptRunner.store(runner);
}

IScriptRunner* GetScriptRunner()
{
    return g_scriptRunner.load();
}

PluginNode::PluginNode() : pluginRecord_{this, 0}, sweepsAtBirth_(g_sweeps.load())
{
    LiveObjectList& live = Live();
    ScopedLock lock(live.lock);
    livePosition_ = live.list.insert(live.list.end(), this);
}

PluginNode::~PluginNode()
{
    // After the sweep a node may go with a plain delete; it still leaves the live list, which the
    // next root's sweep walks.
    if (CountsReferences() && running_ && !deleted_.load())
        Report("Deleting a PluginNode using delete, use ->Delete();\n");
    running_ = false;
    LiveObjectList& live = Live();
    ScopedLock lock(live.lock);
    // The stored list position makes this removal direct, without a search. Until here IsLive
    // still answers true, even while derived destructors run.
    live.list.erase(livePosition_);
}

bool PluginNode::IsKindOf(const Scriptable* other) const
{
    return dynamic_cast<const PluginNode*>(other) != nullptr;
}

void PluginNode::RegisterMembers(const char* key)
{
    // The base declares its members under the same key, so the class's own lists hold the
    // inherited members too.
    Scriptable::RegisterMembers(key);
    Declare(key, "TypeName", TypeName);
    Declare(key, "Name", Name, &PluginNode::SetNameCB);
    Declare(key, "Locals", Locals);
    DeclareMethod(key, "RunScript", "(STRING)", "VOID", 1, &PluginNode::RunScript_f);
    DeclareMethod(key, "Help", "()", "VOID", 0, &PluginNode::Help_f);
    TypeName = "PluginNode";
    Name = "ObjectName";
    Locals = StructTable();  // the old handle's share is released
}

PluginNode* PluginNode::Create()
{
    // A plug-in node hands out itself, with no new reference, so its callers share one object;
    // other kinds get a new, started object.
    if (GetNodeKind() == KIND_PLUGIN)
        return this;
    PluginNode* object = NewObject();
    object->Start();
    return object;
}

std::vector<PluginRecord*>& PluginNode::PluginList()
{
    static auto* list = new std::vector<PluginRecord*>();  // lives until the process ends
    return *list;
}

void PluginNode::PreInit()
{
    TypeName = GetTypeKey();
    Name = GetTypeKey();
    CollectPlugins(PluginList());
    for (auto& [key, child] : children_)
        if (child && child->GetNodeKind() == KIND_RESOURCE_FAMILY)
            child->PreInit();
}

void PluginNode::Start()
{
    running_ = true;
    RegisterMembers(GetTypeKey());
    // Set again after RegisterMembers, which leaves "PluginNode" and "ObjectName" in the two
    // fields.
    TypeName = GetTypeKey();
    Name = GetTypeKey();
}

// Compares addresses without reading the node, so it can be asked about one that has already been
// freed. The cost grows with the number of live nodes.
bool PluginNode::IsLive(const PluginNode* node)
{
    LiveObjectList& live = Live();
    ScopedLock lock(live.lock);
    for (PluginNode* p : live.list)
        if (p == node)
            return true;
    return false;
}

void PluginNode::SafeDelete(PluginNode* node)
{
    if (node)
        node->Delete();
}

void PluginNode::Release()
{
    // While the tree is being deleted, a holder may release a node that has already gone. This
    // test comes before CountsReferences, which reads a field of the node.
    if (g_treeDeleting.load() && !IsLive(this))
        return;
    if (!CountsReferences())
        return;
    if (!deleted_.load()) {
        int32_t one = 1;
        // Succeeds only at a count of exactly 1; from 3 it fails and the plain decrement below
        // leaves 2. In the racing case this thread sees no mark at a count of 2, a Delete
        // elsewhere marks the node and drops it to 1, and the exchange to 0 then falls to this
        // thread.
        if (refCount_.compare_exchange_strong(one, 0)) {
            // A Delete on another thread marks the node before it drops the creation reference,
            // so a count found at 1 with the mark now set was that Delete's: this is the last release.
            if (deleted_.load()) {
                delete this;
                return;
            }
            Report(Format("Trying to release the last reference of an non-deleted object: %s (%s)\n", Name.c_str(),
                          TypeName.c_str()));
            return;
        }
    }
    if (refCount_.fetch_sub(1) == 1)
        delete this;
}

void PluginNode::Delete()
{
    if ((g_treeDeleting.load() && !IsLive(this)) || !CountsReferences())
        return;
    if (!MarkDeleted()) {
        Report(Format("Trying to delete an object twice: %s (%s)\n", Name.c_str(), TypeName.c_str()));
        return;
    }
    EndDelete();
}

void PluginNode::EndDelete()
{
    if ((g_treeDeleting.load() && !IsLive(this)) || !CountsReferences())
        return;
    // Children go first, while this node still holds the map; the Release after the loop may free
    // it.
    for (auto& [key, child] : children_)
        if (child)
            child->Delete();
    Release();
}

void PluginNode::SetName(const EngineString& name)
{
    // Goes through the attribute's callback, so both ways of naming turn "maps\town" into
    // "maps/town" and call OnRenamed.
    SetNameCB(SValue(name), 0);
}

void PluginNode::SetNameCB(const SValue& value, int)
{
    std::string text = value.ToStdString();
    for (char& c : text)
        if (c == '\\')
            c = '/';
    Name = text;
    OnRenamed();
}

SValue PluginNode::RunScript_f(int argc, SValue* argv)
{
    IScriptRunner* runner = g_scriptRunner.load();
    if (argc == 1 && runner)
        runner->RunScriptFor(argv[0].ToStdString().c_str(), this);
    return SValue(int32_t(0));
}

SValue PluginNode::Help_f(int, SValue*)
{
    ILogSink* console = GetLogSink();
    if (!console)
        return SValue();
    const int colour = LogColour::Info;
    console->Print("---------------", colour);
    console->Print(Format("Type: %s", TypeName.c_str()), colour);
    console->Print("ATTRIBUTES:", colour);
    for (const auto& a : AttributesOf(GetClassIndex())) {
        if (a->IsGroupHeader()) {
            console->Print(Format("    ---| %s |---", a->name.c_str()), colour);
            continue;
        }
        std::string count = a->count > 1 ? Format("[%d]", int(a->count)) : "";
        std::string first = GetAttributeValue(this, a->name.c_str(), 0).ToStdString();
        console->Print(Format("   %s %s%s: %s (%s)", ValueTypeName(a->type), a->name.c_str(), count.c_str(),
                              first.c_str(), ""),
                       colour);
    }
    console->Print("", colour);
    console->Print("FUNCTIONS:", colour);
    for (const auto& m : MethodsOf(GetClassIndex()))
        console->Print(Format("    %s", m->name.c_str()), colour);
    console->Print("---------------", colour);
    return SValue();
}

void PluginNode::CopyAttributesFrom(PluginNode* source)
{
    if (!source)
        return;
    // Held for the length of the copy, so a release elsewhere cannot free the source between two
    // steps.
    source->AddRef();
    for (const AttributeCopyStep& step : AttributeCopySteps(GetClassIndex(), source->GetClassIndex()))
        CopyAttributeStep(step, *source, *this);
    source->Release();
}

// A snapshot that takes no references, so a node in it can be freed once the lock is gone; check
// with IsLive before using one later.
std::vector<PluginNode*> PluginNode::LiveObjects()
{
    LiveObjectList& live = Live();
    ScopedLock lock(live.lock);
    return std::vector<PluginNode*>(live.list.begin(), live.list.end());
}

bool PluginNode::LiveListEmpty()
{
    LiveObjectList& live = Live();
    ScopedLock lock(live.lock);
    return live.list.empty();
}

void PluginNode::MoveChildrenTo(PluginNode* heir)
{
    // Replaces whatever children the heir had. Clearing this map afterwards keeps a Delete of this
    // node from reaching the moved children. The heir must be another node, or the children would
    // be lost.
    heir->children_ = children_;
    children_.clear();
}

PluginNode* PluginNode::FindNodeWithChild(const std::string& key)
{
    // Direct children win over deeper ones; after that the search goes depth first, one branch at
    // a time.
    if (children_.count(key))
        return this;
    for (auto& [childKey, child] : children_)
        if (child)
            if (PluginNode* found = child->FindNodeWithChild(key))
                return found;
    return nullptr;
}

void PluginNode::CollectPlugins(std::vector<PluginRecord*>& list)
{
    if (GetNodeKind() != KIND_PLUGIN)
        return;
    for (auto& [key, child] : children_) {
        if (!child || child->GetNodeKind() != KIND_PLUGIN)
            continue;
        PluginRecord* record = &child->pluginRecord_;
        // A plug-in already listed is passed over with its subtree, so the list takes one
        // reference to it and not a second.
        if (std::find(list.begin(), list.end(), record) != list.end())
            continue;
        child->AddRef();
        list.push_back(record);
        child->CollectPlugins(list);
    }
}

PluginNode* PluginNode::FindDescendant(PluginNode* node, const std::string& key)
{
    // The given node itself is not matched, only what lies below it; a null node gives null.
    PluginNode* holder = node ? node->FindNodeWithChild(key) : nullptr;
    return holder ? holder->children_.at(key) : nullptr;
}

bool PluginNode::ReferenceCountingOn()
{
    return g_referenceCounting.load();
}

bool PluginNode::CountsReferences() const
{
    // After the first sweep g_sweeps is 1 and counting is off: a node born at 0 ignores Release
    // and Delete, while one born at 1 still counts.
    return g_referenceCounting.load() || sweepsAtBirth_ == g_sweeps.load();
}

void PluginNode::BeginRun()
{
    g_referenceCounting.store(true);
    g_treeDeleting.store(false);
    PluginList().clear();
}

void PluginNode::SetTreeDeleting(bool deleting)
{
    g_treeDeleting.store(deleting);
}

bool PluginNode::TreeDeleting()
{
    return g_treeDeleting.load();
}

void PluginNode::EndOfRunSweep(const std::vector<PluginRecord*>& plugins, PluginNode* root)
{
    std::vector<PluginNode*> deleted, referenced;
    for (PluginNode* node : LiveObjects()) {
        if (node->GetNodeKind() == KIND_PLUGIN)
            continue;
        (node->IsDeleted() ? deleted : referenced).push_back(node);
    }
    // Nodes that were not deleted are only reported here; the two release rounds below work on the
    // deleted ones.
    if (!referenced.empty()) {
        Report("Objects still has references: \n");
        for (PluginNode* node : referenced)
            Report(Format("%s (%s) has %i references\n", node->Name.c_str(), node->TypeName.c_str(),
                          int(node->GetRefCount())));
    }
    // Resource instances go first: each holds a reference to its master, which its destructor
    // still reads and drops, so a master is freed only by the last of its instances or after them.
    ReleaseUntilSettled(deleted, NODE_RESOURCE_INSTANCE);
    // Flags of 0 let every remaining deleted node through.
    ReleaseUntilSettled(deleted, 0);
    // A record lies inside its node, and the reference CollectPlugins took keeps both alive up to
    // this release. The record must not be read after it.
    for (PluginRecord* record : plugins)
        if (record && record->node)
            record->node->Release();
    if (root)
        root->Release();
    // Comes last, since Release does nothing for the nodes of this run once counting is off and
    // the sweep is counted.
    g_referenceCounting.store(false);
    g_sweeps.fetch_add(1);
}

} // namespace Tessaly
