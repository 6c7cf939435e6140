// Lookups among 10,000 resources of one manager: FindResource by exact name against a plain
// std::map lookup, and a "*" pattern (which scans in creation order) against a plain strstr scan.
// Prints both ratios (CPU time), the exact-name one last: goal at most 3, exit 1 above it.
#include "engine/resource/Resource.h"
#include "engine/resource/ResourceManager.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/text/Format.h"

#include "BenchShort.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int ResourceCount = 10000;

class BenchMaster : public Tessaly::Resource {
    TESSALY_CLASS(BenchMaster)
};

class BenchManager : public Tessaly::ResourceManager {
    TESSALY_CLASS(BenchManager)

public:
    void RegisterPlugins() override { Tessaly::RegisterPlugin<BenchMaster>(this); }
};

struct Fixture {
    BenchManager* manager = nullptr;
    std::vector<std::string> names;
    std::map<std::string, Tessaly::Resource*> plainMap;
    std::vector<std::pair<std::string, Tessaly::Resource*>> plainList;
};

Fixture& TheFixture()
{
    static Fixture fixture;
    return fixture;
}

void BuildFixture()
{
    Fixture& fixture = TheFixture();
    new Tessaly::Plugins();
    fixture.manager = Tessaly::RegisterPlugin<BenchManager>(Tessaly::Plugins::Root());
    Tessaly::TypeCompatibilityTable::Build();
    for (int i = 0; i < ResourceCount; ++i) {
        const std::string name = Tessaly::Format("prop_%05d", i);
        Tessaly::Resource* resource = fixture.manager->GetOrCreate("BenchMaster", name.c_str());
        fixture.names.push_back(name);
        fixture.plainMap[name] = resource;
        fixture.plainList.emplace_back(name, resource);
    }
}

// Names visited in a scattered order, the same in both benchmarks.
const std::string& NameAt(std::size_t i)
{
    const Fixture& fixture = TheFixture();
    return fixture.names[(i * 7919) % fixture.names.size()];
}

void FindResourceByName(benchmark::State& state)
{
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(TheFixture().manager->FindResource(NameAt(i++).c_str()));
}

void PlainMapByName(benchmark::State& state)
{
    std::size_t i = 0;
    const auto& map = TheFixture().plainMap;
    for (auto _ : state) {
        auto it = map.find(NameAt(i++));
        benchmark::DoNotOptimize(it == map.end() ? nullptr : it->second);
    }
}

// A pattern that only the last resource matches: the whole list is scanned.
const char* const Pattern = "*_09999";

void FindResourceByPattern(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(TheFixture().manager->FindResource(Pattern));
}

void PlainStrstrScan(benchmark::State& state)
{
    const auto& list = TheFixture().plainList;
    for (auto _ : state) {
        Tessaly::Resource* found = nullptr;
        for (const auto& [name, resource] : list) {
            if (std::strstr(name.c_str(), Pattern + 1)) {
                found = resource;
                break;
            }
        }
        benchmark::DoNotOptimize(found);
    }
}

BENCHMARK(FindResourceByName);
BENCHMARK(PlainMapByName);
BENCHMARK(FindResourceByPattern);
BENCHMARK(PlainStrstrScan);

} // namespace

int main(int argc, char** argv)
{
    BuildFixture();
    const int status = RunAndPrintRatios(
        argc, argv,
        {{"FindResource by pattern / strstr scan (CPU time)", "FindResourceByPattern", "PlainStrstrScan"},
         {"FindResource by name / std::map (CPU time)", "FindResourceByName", "PlainMapByName", 3.0}},
        true);
    TheFixture().manager->Stop();
    Tessaly::Plugins::Root()->Delete();
    benchmark::Shutdown();
    return status;
}
