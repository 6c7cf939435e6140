// Environment variables in the test programs. The real environment is set once, by TestMain.cpp
// before the first test (with a program's StartEnvironment objects): a setenv while a thread of an
// earlier test or of the one being built runs would race its getenv. A value a test needs for
// itself goes in the program's own table (platform/Environment.h), which the code under test reads
// first: ScopedVariable sets it there for the object's life.
#pragma once
#include "platform/Environment.h"

#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport {

// Gives variables of the program's table a value (nullopt: unset) until it is destroyed, and then
// puts back what they had.
class ScopedVariable {
public:
    ScopedVariable() = default;
    ScopedVariable(const char* name, std::optional<std::string> value) { Set(name, std::move(value)); }
    ~ScopedVariable() { Restore(); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

    void Set(const char* name, std::optional<std::string> value)
    {
        saved_.emplace_back(name, platform::OverrideEnvironment(name, std::move(value)));
    }
    // Puts back what the variables had before, now.
    void Restore()
    {
        for (auto at = saved_.rbegin(); at != saved_.rend(); ++at)
            platform::RestoreEnvironment(at->first.c_str(), at->second);
        saved_.clear();
    }

private:
    std::vector<std::pair<std::string, platform::EnvironmentOverride>> saved_;
};

// The real environment variables a test program sets from its start, after those of every test
// program (TestMain.cpp), before the first test and before any thread.
inline std::vector<std::pair<std::string, std::string>>& StartVariables()
{
    static std::vector<std::pair<std::string, std::string>> variables;
    return variables;
}

// Adds to StartVariables, for a variable a library reads (SDL's drivers, OpenAL's output):
// declared at namespace scope, it is made before main.
struct StartEnvironment {
    StartEnvironment(std::initializer_list<std::pair<const char*, std::string>> variables)
    {
        for (const auto& [name, value] : variables)
            StartVariables().emplace_back(name, value);
    }
};

} // namespace TestSupport
