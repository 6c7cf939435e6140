// The root of the plug-in tree: registration of class prototypes by type key, lookups by key with
// their cache, the priority-sorted plug-in list and the life-cycle passes over it.
#pragma once
#include "engine/runtime/plugins/PluginNode.h"
#include "engine/runtime/threads/CriticalSection.h"

#include <atomic>
#include <string>
#include <unordered_map>

namespace Tessaly {

// The class index each registered class was given; -1 until the class is registered.
template <typename T>
struct ClassIndex {
    static inline int32_t value = -1;
};

class Plugins : public PluginNode {
    TESSALY_ABSTRACT_CLASS_AS(Plugins, "PluginNode")

public:
    Plugins();
    ~Plugins() override;

    // The one root; set by the constructor, cleared by the destructor.
    static Plugins* Root();
    // The node registered under `key` in the root's tree (Find); null without a root.
    static PluginNode* FindRegistered(const std::string& key);
    // The plugins lock, held by every lookup by key.
    static ICriticalSection& Lock();

    int GetNodeKind() const override { return KIND_PLUGIN; }
    PluginNode* Create() override { return this; }
    bool AcceptReplacement(const char* typeKey) const override;

    void PreInit() override;
    void Start() override;
    void onAllPluginsInit() override;
    void Update() override;
    void Stop() override;
    void Uninit() override;
    void onAllPluginsUninit() override;
    // Deletes the whole tree at exit and reports objects that still hold references.
    void Delete() override;

    // The node registered under `key` (cached when found below the root's children).
    PluginNode* Find(const std::string& key);
    // A started object of the class registered under the key (the singleton for plug-ins).
    static PluginNode* CreateByTypeKey(const std::string& key);
    // Links a new prototype under `parent`, or in place of the node that already holds its key.
    PluginNode* Link(PluginNode* node, const char* key, PluginNode* parent);

    void BeginSceneLoad() { loadsInFlight_.fetch_add(1); }
    void EndSceneLoad() { loadsInFlight_.fetch_sub(1); }
    int32_t LoadsInFlight() const { return loadsInFlight_.load(); }

private:
    // Drops the cache entry; replaced nodes must never be answered again.
    void ForgetCached(const std::string& key) { lookupCache_.erase(key); }

    mutable std::unordered_map<std::string, PluginNode*> lookupCache_;
    std::atomic<int32_t> loadsInFlight_{0};
};

// Makes `node`, constructed by the caller, the prototype of its class's key: linked under `parent`
// or in place of the earlier holder of the key, then its RegisterPlugins runs. Null (and the node
// deleted) once registration has closed.
template <typename T>
T* RegisterPluginObject(T* node, PluginNode* parent)
{
    if (!RegistrationOpen() || !Plugins::Root()) {
        delete node;
        return nullptr;
    }
    Plugins::Root()->Link(node, T::StaticTypeKey(), parent);
    ClassIndex<T>::value = int32_t(node->GetClassIndex());
    node->RegisterPlugins();
    return node;
}

// Registers T's prototype under `parent` (or in place of the earlier holder of T's key) and runs
// its RegisterPlugins. Null once registration has closed; nothing is constructed then.
template <typename T>
T* RegisterPlugin(PluginNode* parent)
{
    if (!RegistrationOpen() || !Plugins::Root())
        return nullptr;
    return RegisterPluginObject(new T(), parent);
}

// RegisterPlugin<T> in the shape the start-up registration tables keep.
template <typename T>
PluginNode* RegisterClass(PluginNode* parent)
{
    return RegisterPlugin<T>(parent);
}

// A plug-in by class: the singleton for managers, a new started object for other classes.
template <typename T>
T* GetPlugin()
{
    return dynamic_cast<T*>(Plugins::CreateByTypeKey(T::StaticTypeKey()));
}

} // namespace Tessaly
