/*
 * Keeps overrides in a mutex-guarded table that is searched before getenv. A name without an entry
 * falls through to the real environment, while an entry holding nullopt hides it.
 * OverrideEnvironment hands back the earlier entry for RestoreEnvironment, so nested overrides of
 * one name must be restored in reverse order.
 */
#include "platform/Environment.h"

#include <cstdlib>
#include <map>
#include <mutex>

namespace platform {

namespace {

std::mutex& OverridesLock()
{
    static std::mutex lock;
    return lock;
}

// The transparent std::less<> lets find take a string_view without building a string.
std::map<std::string, std::optional<std::string>, std::less<>>& Overrides()
{
    static std::map<std::string, std::optional<std::string>, std::less<>> overrides;
    return overrides;
}

} // namespace

std::optional<std::string> ReadEnvironment(const char* name)
{
    {
        std::lock_guard hold(OverridesLock());
        const auto& overrides = Overrides();
        if (auto at = overrides.find(std::string_view(name)); at != overrides.end())
            return at->second;
    }
    if (const char* value = std::getenv(name))
        return std::string(value);
    return std::nullopt;
}

EnvironmentOverride OverrideEnvironment(const char* name, std::optional<std::string> value)
{
    std::lock_guard hold(OverridesLock());
    auto& overrides = Overrides();
    // Left with set false when the name had no entry, which tells the restore to erase.
    EnvironmentOverride previous;
    if (auto at = overrides.find(std::string_view(name)); at != overrides.end())
        previous = {true, at->second};
    overrides[name] = std::move(value);
    return previous;
}

void RestoreEnvironment(const char* name, const EnvironmentOverride& previous)
{
    std::lock_guard hold(OverridesLock());
    auto& overrides = Overrides();
    if (previous.set)
        overrides[name] = previous.value;
    else if (auto at = overrides.find(std::string_view(name)); at != overrides.end())
        overrides.erase(at);
}

} // namespace platform
