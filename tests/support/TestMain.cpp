// The test programs' main: sets the environment every test program runs in (SDL's headless video
// and silent audio, online play off) and the program's own start variables (TestEnvironment.h)
// before the first test and before any thread, then runs the tests. From then on
// a setenv, unsetenv or putenv of the test process fails the test that made it: it would race the
// getenv of every running thread (the C library's own, in the time-zone lookup of mktime among
// others). A forked child may set its own environment before it starts a program.
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string_view>
#include <dlfcn.h>
#include <unistd.h>

namespace {

std::atomic<pid_t> g_testProcess{0};

bool ReportedChange(const char* call, const char* name)
{
    if (g_testProcess.load() != ::getpid())
        return false;
    ADD_FAILURE() << call << "(\"" << (name ? name : "") << "\") while the tests run races the getenv of "
                  << "every running thread: set it at the start (TestSupport::StartEnvironment) or give "
                  << "the code its value through platform::OverrideEnvironment (TestSupport::ScopedVariable)";
    return true;
}

template <typename Function>
Function Next(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int setenv(const char* name, const char* value, int overwrite)
{
    if (ReportedChange("setenv", name))
        return 0;
    static const auto next = Next<int (*)(const char*, const char*, int)>("setenv");
    return next(name, value, overwrite);
}

extern "C" int unsetenv(const char* name)
{
    if (ReportedChange("unsetenv", name))
        return 0;
    static const auto next = Next<int (*)(const char*)>("unsetenv");
    return next(name);
}

extern "C" int putenv(char* text)
{
    if (ReportedChange("putenv", text))
        return 0;
    static const auto next = Next<int (*)(char*)>("putenv");
    return next(text);
}

int main(int argc, char** argv)
{
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    // Online play is off unless a test names a service of its own (CTest sets it so too).
    ::setenv("TESSALY_ONLINE", "off", 0);
    for (const auto& [name, value] : TestSupport::StartVariables())
        ::setenv(name.c_str(), value.c_str(), 1);
    // A death test's child started again for its one statement may set its own environment.
    bool deathTestChild = false;
    for (int at = 1; at < argc; ++at)
        deathTestChild |= std::string_view(argv[at]).starts_with("--gtest_internal_run_death_test");
    testing::InitGoogleTest(&argc, argv);
    if (!deathTestChild)
        g_testProcess.store(::getpid());
    return RUN_ALL_TESTS();
}
