// The process's environment variables as the program reads them. The program only reads them: a
// setenv while other threads run races their getenv (the C library's, and every library's such as
// the time-zone lookup in mktime), so a value a test program needs per test is given here, in the
// process's own table, which a read takes before the real environment. Safe from any thread.
#pragma once
#include <optional>
#include <string>

namespace platform {

// The variable's value: the override when one is set (nullopt for an override that unsets it),
// else the real environment's; nullopt when it has none.
std::optional<std::string> ReadEnvironment(const char* name);

// Gives `name` the value `value` (nullopt: reads as unset) for the process, without touching the
// real environment; the previous override is answered so that the caller can put it back.
struct EnvironmentOverride {
    bool set = false;
    std::optional<std::string> value;
};
EnvironmentOverride OverrideEnvironment(const char* name, std::optional<std::string> value);
// Puts back an override that OverrideEnvironment answered (one that was not set is removed).
void RestoreEnvironment(const char* name, const EnvironmentOverride& previous);

} // namespace platform
