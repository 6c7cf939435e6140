#include "engine/runtime/plugins/Plugins.h"

#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/object/TypeRegistry.h"
#include "engine/runtime/plugins/PerRun.h"
#include "engine/runtime/plugins/PluginSort.h"
#include "engine/runtime/plugins/ProcessInstance.h"
#include "engine/runtime/plugins/ProcessLocks.h"

namespace Tessaly {
namespace {

ProcessInstance<Plugins> g_root;
std::atomic<uint32_t> g_runSerial{0};

bool IsRegisteredKey(const char* key)
{
    return Plugins::FindRegistered(key) != nullptr;
}

} // namespace

uint32_t RunSerial()
{
    return g_runSerial.load();
}

// Each root is a run of its own: a program that deletes its tree may build another (a tool, an
// editor, a game back at its menu), with registration open and counting on again.
Plugins::Plugins()
{
    BeginRun();
    OpenRegistration();
    g_runSerial.fetch_add(1);
    g_root.Set(this);
    SetClassKeyTest(&IsRegisteredKey);
}

Plugins::~Plugins()
{
    if (g_root.Clear(this))
        SetClassKeyTest(nullptr);
}

Plugins* Plugins::Root()
{
    return g_root.Get();
}

PluginNode* Plugins::FindRegistered(const std::string& key)
{
    Plugins* root = Root();
    return root ? root->Find(key) : nullptr;
}

ICriticalSection& Plugins::Lock()
{
    return GetProcessLock(ProcessLock::Plugins);
}

bool Plugins::AcceptReplacement(const char* typeKey) const
{
    auto it = lookupCache_.find(typeKey ? typeKey : "");
    if (it == lookupCache_.end())
        return false;
    PluginNode* cached = it->second;
    lookupCache_.erase(it);
    cached->Delete();
    return true;
}

PluginNode* Plugins::Link(PluginNode* node, const char* key, PluginNode* parent)
{
    const std::string k = key;
    PluginNode* replaced = nullptr;
    {
        ScopedLock lock(Lock());
        if (PluginNode* holder = FindNodeWithChild(k)) {
            PluginNode* old = holder->GetChildren().at(k);
            if (old) {
                old->MoveChildrenTo(node);
                if (!(parent && parent->AcceptReplacement(key)))
                    replaced = old;
            }
            holder->LinkChild(k, node);
            ForgetCached(k);
        } else {
            (parent ? parent : this)->LinkChild(k, node);
        }
        node->SetClassIndex(GetOrRegisterTypeId(k));
    }
    // Deleted once unlinked and the lock let go: deleting a resource takes the loader's lock.
    if (replaced)
        replaced->Delete();
    return node;
}

PluginNode* Plugins::Find(const std::string& key)
{
    ScopedLock lock(Lock());
    const auto& children = GetChildren();
    auto child = children.find(key);
    if (child != children.end())
        return child->second;
    auto cached = lookupCache_.find(key);
    if (cached != lookupCache_.end())
        return cached->second;
    PluginNode* found = FindDescendant(this, key);
    if (found)
        lookupCache_[key] = found;
    return found;
}

PluginNode* PluginNode::FindChild(PluginNode* root, const std::string& key)
{
    if (Plugins* plugins = dynamic_cast<Plugins*>(root))
        return plugins->Find(key);
    ScopedLock lock(Plugins::Lock());
    return FindDescendant(root, key);
}

PluginNode* Plugins::CreateByTypeKey(const std::string& key)
{
    Plugins* root = Root();
    if (!root)
        return nullptr;
    PluginNode* node = nullptr;
    // The prototype is held while it makes the object, should a replacement unlink it meanwhile
    // (when counting is on: a held count is never let go once the tree is torn down).
    const bool counted = ReferenceCountingOn();
    {
        ScopedLock lock(Lock());
        node = root->Find(key);
        if (!node)
            return nullptr;
        if (counted)
            node->AddRef();
    }
    // Made without the plug-in lock: a new object's Start takes other locks (a camera joins the
    // renderer's resources), and threads holding those make objects too.
    PluginNode* object = node->Create();
    if (counted)
        node->Release();
    return object;
}

// The root's own part is the node's: names "PluginNode", the plug-ins collected, the kind-2
// children prepared. Then the list is sorted and every plug-in is prepared in that order.
void Plugins::PreInit()
{
    PluginNode::PreInit();
    std::vector<PluginRecord*>& list = PluginList();
    SortPluginList(list);
    for (std::size_t i = 0; i < list.size(); ++i)  // by index: each PreInit collects into this list
        list[i]->node->PreInit();
}

void Plugins::Start()
{
    PluginNode::Start();  // running, members, and both names "PluginNode"
    for (PluginRecord* record : PluginList())
        record->node->Start();
}

void Plugins::onAllPluginsInit()
{
    for (PluginRecord* record : PluginList())
        record->node->onAllPluginsInit();
}

void Plugins::Update()
{
    for (PluginRecord* record : PluginList())
        record->node->Update();
}

void Plugins::Stop()
{
    auto& list = PluginList();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        (*it)->node->Stop();
}

void Plugins::Uninit()
{
    if (!running_)
        return;
    auto& list = PluginList();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if ((*it)->node->GetNodeKind() == KIND_PLUGIN)
            (*it)->node->Uninit();
    running_ = false;
}

void Plugins::onAllPluginsUninit()
{
    auto& list = PluginList();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        (*it)->node->onAllPluginsUninit();
}

void Plugins::Delete()
{
    SetTreeDeleting(true);
    TypeCompatibilityTable::Free();
    if (!LiveListEmpty())
        AddRef();
    PluginNode::Delete();
    if (!LiveListEmpty())
        EndOfRunSweep(PluginList(), this);
    // The records lay in the plug-ins just released.
    PluginList().clear();
}

} // namespace Tessaly
