// A Lua loop calling an engine method through the script bridge (obj.Add(a, b) on an object
// table) against the same loop calling a plain lua_CFunction that makes the same C++ call.
// Prints the bridge's cost as a ratio of the two in CPU time (goal: at most 3).
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/StartupRegistration.h"
#include "engine/script/LuaValues.h"
#include "engine/script/ScriptManagerLUA.h"
#include "engine/script/ScriptRegistrations.h"

#include "BenchShort.h"
#include "RatioGoal.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdio>

namespace {

constexpr int kCallsPerRun = 10000;

class Adder : public Tessaly::PluginNode {
    TESSALY_CLASS(Adder)

public:
    void RegisterMembers(const char* key) override
    {
        PluginNode::RegisterMembers(key);
        DeclareMethod(key, "Add", "(INT,INT)", "INT", 2, &Adder::Add_f);
    }
    SValue Add_f(int argc, SValue* argv)
    {
        return argc == 2 ? SValue(argv[0].ToInt() + argv[1].ToInt()) : SValue(int32_t(0));
    }
};

Tessaly::ScriptManagerLUA* g_manager = nullptr;
Adder* g_adder = nullptr;

// The same C++ call without the bridge: two integers in, the method's result out.
int RawAdd(lua_State* L)
{
    Tessaly::SValue argv[2] = {Tessaly::SValue(int32_t(lua_tointeger(L, 1))), Tessaly::SValue(int32_t(lua_tointeger(L, 2)))};
    const Tessaly::SValue result = g_adder->Add_f(2, argv);
    lua_pushinteger(L, result.ToInt());
    return 1;
}

// Runs the chunk `loop` (already compiled on the state) once per iteration.
void RunLoop(benchmark::State& state, const char* text)
{
    lua_State* L = g_manager->GetState();
    luaL_loadstring(L, text);
    const int chunk = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
        if (lua_pcall(L, 0, 0, 0) != 0) {
            state.SkipWithError(lua_tostring(L, -1));
            lua_pop(L, 1);
            break;
        }
    }
    luaL_unref(L, LUA_REGISTRYINDEX, chunk);
    state.SetItemsProcessed(state.iterations() * kCallsPerRun);
}

void BM_BridgeCall(benchmark::State& state)
{
    RunLoop(state, "local obj, s = benchObject, 0 for i = 1, 10000 do s = obj.Add(i, 1) end");
}
BENCHMARK(BM_BridgeCall);

void BM_RawCFunctionCall(benchmark::State& state)
{
    RunLoop(state, "local add, s = rawAdd, 0 for i = 1, 10000 do s = add(i, 1) end");
}
BENCHMARK(BM_RawCFunctionCall);

} // namespace

int main(int argc, char** argv)
{
    Tessaly::Plugins* root = new Tessaly::Plugins();
    Tessaly::StartupRegistration registration;
    Tessaly::AddScriptRegistrations(registration);
    registration.RegisterEnginePlugins(root);
    Tessaly::RegisterPlugin<Adder>(root);
    Tessaly::TypeCompatibilityTable::Build();
    root->PreInit();
    root->Start();
    root->onAllPluginsInit();
    g_manager = dynamic_cast<Tessaly::ScriptManagerLUA*>(Tessaly::ScriptManager::Instance());
    g_adder = dynamic_cast<Adder*>(Tessaly::Plugins::CreateByTypeKey("Adder"));
    lua_State* L = g_manager->GetState();
    Tessaly::LuaValues::PushObject(L, g_adder);
    lua_setfield(L, LUA_GLOBALSINDEX, "benchObject");
    lua_register(L, "rawAdd", RawAdd);

    BenchShort::Initialize(&argc, argv);
    RatioReporter reporter(true);  // CPU time: the ratio holds on a busy machine
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double bridge = reporter.Time("BM_BridgeCall");
    const double raw = reporter.Time("BM_RawCFunctionCall");

    g_adder->Delete();
    root->Stop();
    root->Uninit();
    root->onAllPluginsUninit();
    root->Delete();
    benchmark::Shutdown();
    const int status =
        ReportRatioGoal("bridge call / raw lua_CFunction call (CPU time)", raw > 0 ? bridge / raw : 0.0, 3.0);
    return status | reporter.Status();
}
