/*
 * Holds callbacks that run for each record of their type and call results that run once. Both are
 * taken out of their container before they run, because they may change it.
 */
#include "platform/online/Callbacks.h"

#include <algorithm>

namespace Online {

uint64_t CallbackRegistry::Add(const void* tag, Entry entry)
{
    registrations_.push_back({nextSerial_, tag, std::move(entry)});
    return nextSerial_++;
}

void CallbackRegistry::Remove(uint64_t serial)
{
    registrations_.erase(std::remove_if(registrations_.begin(), registrations_.end(),
                                        [serial](const Registration& r) { return r.serial == serial; }),
                         registrations_.end());
}

void CallbackRegistry::Raise(const void* tag, const void* record)
{
    // A callback may register or unregister others: run a snapshot of the serials, each only if
    // it is still registered when its turn comes.
    std::vector<uint64_t> serials;
    for (const Registration& r : registrations_) {
        if (r.tag == tag)
            serials.push_back(r.serial);
    }
    for (uint64_t serial : serials) {
        auto found = std::find_if(registrations_.begin(), registrations_.end(),
                                  [serial](const Registration& r) { return r.serial == serial; });
        if (found != registrations_.end()) {
            // A copy, since a callback that unregisters itself or registers another would
            // otherwise destroy or move the function while it runs.
            Entry entry = found->entry;
            entry(record);
        }
    }
}

void CallbackRegistry::Complete(ApiCall call, const void* record)
{
    auto found = results_.find(call);
    if (found == results_.end())
        return;
    // Erased before the run, so the function may bind a result again; a call with nothing bound is
    // ignored above.
    Entry entry = std::move(found->second);
    results_.erase(found);
    entry(record);
}

} // namespace Online
