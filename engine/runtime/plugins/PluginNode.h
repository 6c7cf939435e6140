// A node of the plug-in tree and the lifetime of every engine object: serial numbers, reference
// counting, the two-step end of life (Delete marks, the last Release frees) and the live-object list.
#pragma once
#include "engine/runtime/object/Scriptable.h"
#include "engine/runtime/text/EngineString.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

namespace Tessaly {

class PluginNode;

// A plug-in node and its priority, as the root's priority-sorted plug-in list holds it.
struct PluginRecord {
    PluginNode* node;
    int32_t priority;
};

// Kind bits set by the constructors of subclasses; tested instead of run-time type information.
enum NodeFlags : uint32_t {
    NODE_RESOURCE_FAMILY = 0x1,
    NODE_MASTER_RESOURCE = 0x2,
    NODE_RESOURCE_INSTANCE = 0x4,
    NODE_ENTITY = 0x8,
    NODE_ENTITY_RESOURCE = 0x10,
    NODE_GAME_ACTOR = 0x100,
};

// Values answered by GetNodeKind.
enum NodeKind : int {
    KIND_PLAIN = 0,
    KIND_PLUGIN = 1,
    KIND_RESOURCE_FAMILY = 2,
};

// Runs a named script, or script text, with an object as its context; the script manager provides it.
class IScriptRunner {
public:
    virtual ~IScriptRunner() = default;
    virtual void RunScriptFor(const char* scriptName, PluginNode* context) = 0;
    // Runs the text at once with `context` as "this" (not yieldable); nothing here.
    virtual void RunTextFor(const char* text, PluginNode* context) { (void)text; (void)context; }
    // Runs the text without a context as a run that may yield (sleep) and resumes in later
    // frames; the debug console's typed lines come here. Nothing here.
    virtual void RunYieldableText(const char* text) { (void)text; }
    // The value a script gave `key` of the object's script-side locals table (`object._L`); void
    // when it gave none.
    virtual SValue ReadLocal(PluginNode* object, const char* key)
    {
        (void)object;
        (void)key;
        return SValue();
    }
};
void SetScriptRunner(IScriptRunner* runner);
// The installed runner; null when no script manager runs.
IScriptRunner* GetScriptRunner();

// Declares the members every registered class needs: type key, size, kind test and factory.
// A class that takes over another class's key names that key with the _AS forms.
#define TESSALY_ABSTRACT_CLASS_AS(Class, Key)                                                     \
public:                                                                                           \
    static const char* StaticTypeKey() { return Key; }                                            \
    const char* GetTypeKey() const override { return Key; }                                       \
    uint32_t GetSize() const override { return sizeof(Class); }                                   \
    bool IsKindOf(const ::Tessaly::Scriptable* other) const override                              \
    {                                                                                             \
        return dynamic_cast<const Class*>(other) != nullptr;                                      \
    }

#define TESSALY_CLASS_AS(Class, Key)                                                              \
    TESSALY_ABSTRACT_CLASS_AS(Class, Key)                                                         \
protected:                                                                                        \
    ::Tessaly::PluginNode* NewObject() const override { return new Class(); }                     \
public:

#define TESSALY_ABSTRACT_CLASS(Class) TESSALY_ABSTRACT_CLASS_AS(Class, #Class)
#define TESSALY_CLASS(Class) TESSALY_CLASS_AS(Class, #Class)

class PluginNode : public Scriptable {
public:
    PluginNode();
    ~PluginNode() override;

    bool IsKindOf(const Scriptable* other) const override;
    void RegisterMembers(const char* key) override;
    virtual void onCreated() {}
    // Called after the name changed; empty here.
    virtual void OnRenamed() {}
    virtual void LoadUserXML(void* element) { (void)element; }
    virtual void SaveUserXML(void* element) { (void)element; }
    virtual bool IsSaveable() const { return IsSaveableFlag(); }
    virtual uint32_t GetSize() const { return sizeof(PluginNode); }
    // A plug-in (kind 1) answers itself; any other class a new, started object of its class.
    virtual PluginNode* Create();
    // Marks the node deleted, deletes its children in key order and drops the creation reference.
    virtual void Delete();
    virtual void RegisterPlugins() {}
    virtual void onAllPluginsInit() {}
    virtual void Stop() {}
    virtual void onAllPluginsUninit() {}
    virtual void PreInit();
    virtual void Start();
    virtual void Update() {}
    virtual void Uninit() { running_ = false; }
    virtual const char* GetTypeKey() const { return "PluginNode"; }
    virtual const char* GetTypeName() const { return ""; }
    virtual int GetNodeKind() const { return KIND_PLAIN; }
    // Copies every attribute the two classes share by name, through the receiver's setters.
    virtual void CopyAttributesFrom(PluginNode* source);
    virtual bool AcceptReplacement(const char* typeKey) const { (void)typeKey; return false; }

    void AddRef() { refCount_.fetch_add(1); }
    // Drops one reference; the last one frees a deleted node.
    void Release();
    static bool IsLive(const PluginNode* node);
    static void SafeDelete(PluginNode* node);

    void SetName(const EngineString& name);
    // Every rename, through the "Name" attribute or SetName, ends with OnRenamed.
    void SetNameCB(const SValue& value, int index);
    SValue RunScript_f(int argc, SValue* argv);
    SValue Help_f(int argc, SValue* argv);

    const EngineString& GetName() const { return Name; }
    const EngineString& GetTypeNameText() const { return TypeName; }
    int32_t GetRefCount() const { return refCount_.load(); }
    bool IsDeleted() const { return deleted_.load(); }
    bool IsRunning() const { return running_; }
    uint32_t GetFlags() const { return flags_; }
    PluginRecord& GetPluginRecord() { return pluginRecord_; }
    const std::map<std::string, PluginNode*>& GetChildren() const { return children_; }
    // Sets the child link under `key` (the tree links only; the child keeps its own lifetime).
    void LinkChild(const std::string& key, PluginNode* child) { children_[key] = child; }
    // Hands this node's children to `heir` and keeps none.
    void MoveChildrenTo(PluginNode* heir);
    int32_t GetPriority() const { return pluginRecord_.priority; }
    void SetPriority(int32_t priority) { pluginRecord_.priority = priority; }

    // The node at or below this one whose children hold `key`, searched depth first in key order.
    PluginNode* FindNodeWithChild(const std::string& key);
    // Appends the plug-ins below this node to the plug-in list, depth first in key order, through
    // plug-in parents only; each listed node gets a reference for the list.
    void CollectPlugins(std::vector<PluginRecord*>& list);
    // The process-wide plug-in list: filled by PreInit, sorted by the root, then only read; emptied
    // when the root is deleted.
    static std::vector<PluginRecord*>& PluginList();
    // The search below `node` without the root's cache: its own children first, then theirs.
    static PluginNode* FindDescendant(PluginNode* node, const std::string& key);
    // The node registered under `key`, found from the root (with its cache) under the plugins lock.
    static PluginNode* FindChild(PluginNode* root, const std::string& key);
    StructTable& GetLocals() { return Locals; }

    // Every constructed node still alive, in construction order.
    static std::vector<PluginNode*> LiveObjects();
    static bool LiveListEmpty();
    // Releasing and deleting are ignored once reference counting is off (after the sweep).
    static bool ReferenceCountingOn();
    // Whether this node's releases and deletes count: always while counting is on, and for a node
    // made after the last sweep (between two runs) also while it is off, as before the first run.
    bool CountsReferences() const;
    // A new root's run begins: reference counting on, no tree being deleted, the plug-in list empty.
    static void BeginRun();
    static void SetTreeDeleting(bool deleting);
    static bool TreeDeleting();
    // The end-of-run sweep: reports nodes still referenced, releases deleted ones until nothing
    // changes, releases the plug-in list's references and the root's extra one, then switches
    // reference counting off.
    static void EndOfRunSweep(const std::vector<PluginRecord*>& plugins, PluginNode* root);

protected:
    // A new object of the receiver's class, not started; classes get it from TESSALY_CLASS.
    virtual PluginNode* NewObject() const { return new PluginNode(); }
    // Delete in two steps, for objects whose end comes later than the request: the mark (holders
    // see IsDeleted and let go; false when the node was marked already), then the children's
    // Delete and the drop of the creation reference.
    bool MarkDeleted() { return !deleted_.exchange(true); }
    void EndDelete();

    std::map<std::string, PluginNode*> children_;
    PluginRecord pluginRecord_;
    uint32_t flags_ = 0;
    bool running_ = false;
    std::atomic<bool> deleted_{false};
    bool spare_ = false;

private:
    std::atomic<int32_t> refCount_{1};
    std::list<PluginNode*>::iterator livePosition_;
    // The end-of-run sweeps made before this node.
    uint32_t sweepsAtBirth_;

protected:
    EngineString TypeName;
    EngineString Name;
    StructTable Locals;
};

} // namespace Tessaly
