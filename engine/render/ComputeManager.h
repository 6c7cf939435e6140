// The frame for general-purpose compute back ends: a `ComputePlatform` is a back end of one
// platform kind, the `ComputeManager` ("ComputeManager", "ComputeProgramsManager") keeps the
// platforms registered below it in eight slots by kind, and a `ComputeMultiProgram` holds one
// program per kind. Only the abstract platform is registered (kind 8, outside the slots: it is
// given no slot, no Init and no Shutdown, silently), so no compute work is ever done.
// Main thread only; nothing takes the manager's lock.
#pragma once
#include "engine/runtime/plugins/PluginNode.h"
#include "engine/runtime/threads/CriticalSection.h"

#include <cstdint>

namespace Tessaly {

// A program of one platform; the platforms derive their own.
class IComputeProgram {
public:
    virtual ~IComputeProgram() = default;
};

class ComputePlatform : public PluginNode {
    TESSALY_CLASS(ComputePlatform)

public:
    // Kind of the base platform: one past the slots.
    static constexpr int32_t kBaseKind = 8;

    const char* GetTypeName() const override { return "ComputePlatformBase"; }
    // Called once by the manager; empty here.
    virtual void Init() {}
    // Called once by the manager; empty here.
    virtual void Shutdown() {}
    // The platform's kind, the index of its slot.
    virtual int32_t GetKind() const { return kBaseKind; }
    // A program made from a source and its options; null here.
    virtual IComputeProgram* CreateProgram(const char* source, const char* options);
    // Gives a program back; nothing here.
    virtual void DestroyProgram(IComputeProgram* program);
    // Runs a program over its arguments; null here.
    virtual IComputeProgram* RunProgram(IComputeProgram* program, const void* arguments);
};

class ComputeManager : public PluginNode, public ICriticalSection {
    TESSALY_CLASS(ComputeManager)

public:
    static constexpr int32_t kPlatformSlots = 8;

    ~ComputeManager() override;
    // The manager of the process (set by Start), or null.
    static ComputeManager* Instance();

    const char* GetTypeName() const override { return "ComputeProgramsManager"; }
    int GetNodeKind() const override { return KIND_PLUGIN; }
    void Start() override;
    // Stores each child platform in the slot of its kind (a child without an object: a FATAL
    // ERROR line; a kind outside 0-7: not stored, with a Warning unless the platform is the
    // abstract base), then calls Init on each stored one in slot order.
    void onAllPluginsInit() override;
    // Shutdown on each stored platform in slot order, then every slot cleared.
    void Uninit() override;

    // The platform in slot `kind`; null for an empty slot or a kind outside 0-7.
    ComputePlatform* GetPlatform(int32_t kind) const;

private:
    ComputePlatform* Platforms[kPlatformSlots] = {};
};

// One program per platform kind, deleted with it.
class ComputeMultiProgram {
public:
    ComputeMultiProgram() = default;
    // Deletes every program held.
    virtual ~ComputeMultiProgram();
    ComputeMultiProgram(const ComputeMultiProgram&) = delete;
    ComputeMultiProgram& operator=(const ComputeMultiProgram&) = delete;

    // The program of that kind; null for an empty slot or a kind outside 0-7.
    virtual IComputeProgram* Get(int32_t kind) const;
    virtual bool Has(int32_t kind) const { return Get(kind) != nullptr; }

    // Owned.
    IComputeProgram* Programs[ComputeManager::kPlatformSlots] = {};
};

} // namespace Tessaly
