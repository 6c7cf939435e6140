/*
 * Sorts the manager's child platforms into a table by kind once the plug-ins are initialised, then
 * drives their Init and Shutdown from that table. The slots are borrowed pointers: Uninit nulls
 * them and deletes nothing, whereas ComputeMultiProgram deletes the programs it holds. Lookups by
 * kind share one range check, so a kind outside the table gives null instead of a read past the
 * array.
 */
#include "engine/render/ComputeManager.h"

#include "engine/runtime/app/Log.h"
#include "engine/runtime/plugins/ProcessInstance.h"

#include <typeinfo>

namespace Tessaly {
namespace {

ProcessInstance<ComputeManager> g_computeManager;

bool IsSlot(int32_t kind)
{
    return kind >= 0 && kind < ComputeManager::kPlatformSlots;
}

} // namespace

IComputeProgram* ComputePlatform::CreateProgram(const char*, const char*)
{
    return nullptr;
}

void ComputePlatform::DestroyProgram(IComputeProgram*) {}

IComputeProgram* ComputePlatform::RunProgram(IComputeProgram*, const void*)
{
    return nullptr;
}

ComputeManager::~ComputeManager()
{
    g_computeManager.Clear(this);
}

ComputeManager* ComputeManager::Instance()
{
    return g_computeManager.Get();
}

void ComputeManager::Start()
{
    PluginNode::Start();
    g_computeManager.Set(this);
}

void ComputeManager::onAllPluginsInit()
{
    for (const auto& [key, child] : children_) {
        if (!child) {
            TESSALY_LOG_HEADED_LINE_(LogLevel::FatalError, LogColour::FatalError, "FATAL ERROR",
                                     "Tessaly::ComputeManager::onAllPluginsInit(79)", "%s", "Invalid ComputePlatform");
            continue;
        }
        auto* platform = dynamic_cast<ComputePlatform*>(child);
        if (!platform)
            continue;
        const int32_t kind = platform->GetKind();
        if (!IsSlot(kind)) {
            // The abstract platform every start registers runs nothing and has no slot by design;
            // only another platform reporting a kind outside the slots is worth a warning.
            if (typeid(*platform) != typeid(ComputePlatform))
                TESSALY_LOG_WARNING("Compute platform \"%s\" has kind %d, outside 0-7: not used", key.c_str(), kind);
            continue;
        }
        // When two platforms report the same kind, the later one in iteration order takes the
        // slot, and the earlier one gets neither Init nor Shutdown.
        Platforms[kind] = platform;
    }
    // Init waits for a second pass so that a platform's Init can already find the others through
    // GetPlatform.
    for (ComputePlatform* platform : Platforms)
        if (platform)
            platform->Init();
}

void ComputeManager::Uninit()
{
    for (ComputePlatform*& platform : Platforms) {
        if (platform)
            platform->Shutdown();
        platform = nullptr;
    }
    PluginNode::Uninit();
}

ComputePlatform* ComputeManager::GetPlatform(int32_t kind) const
{
    return IsSlot(kind) ? Platforms[kind] : nullptr;
}

ComputeMultiProgram::~ComputeMultiProgram()
{
    for (IComputeProgram*& program : Programs) {
        delete program;
        program = nullptr;
    }
}

IComputeProgram* ComputeMultiProgram::Get(int32_t kind) const
{
    return IsSlot(kind) ? Programs[kind] : nullptr;
}

} // namespace Tessaly
