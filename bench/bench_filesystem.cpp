// Reading every entry of a pack of a few thousand files: through the file system (search order,
// name table, pack readers, file objects) against libzip directly. Prints the overhead ratio.
#include "engine/resource/File.h"
#include "engine/resource/FileSystem.h"
#include "engine/runtime/object/TypeRegistry.h"
#include "engine/runtime/plugins/Plugins.h"

#include "BenchFolder.h"
#include "BenchShort.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <zip.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <vector>

namespace {

constexpr int EntryCount = 3000;

struct PackFixture {
    std::string root;
    std::string packPath;
    std::vector<std::string> names;
    std::vector<std::string> contents;
    Tessaly::FileSystem* fileSystem = nullptr;
};

PackFixture& Fixture()
{
    static PackFixture fixture;
    return fixture;
}

// Writes entry i's text into `text` (made in place: moving a short string into the list trips a
// false GCC 12 bounds warning in the optimised build).
void WriteEntryContent(int i, std::string& text)
{
    for (int j = 0; int(text.size()) < 200 + (i * 37) % 4000; ++j)
        text += "entry " + std::to_string(i) + " line " + std::to_string(j) + "\n";
}

bool BuildPack(PackFixture& fixture)
{
    fixture.root = MakeBenchFolder("tessaly-bench-");
    if (fixture.root.empty())
        return false;
    fixture.packPath = fixture.root + "/data.pak";
    int error = 0;
    zip_t* archive = zip_open(fixture.packPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    for (int i = 0; i < EntryCount; ++i) {
        char stored[64];
        std::snprintf(stored, sizeof(stored), "Data/Group%02d/Item%04d.DAT", i % 40, i);
        std::string& content = fixture.contents.emplace_back();
        WriteEntryContent(i, content);
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        if (!source || zip_file_add(archive, stored, source, 0) < 0)
            return false;
        std::string name = stored;
        for (char& c : name)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        fixture.names.push_back(name);
    }
    if (zip_close(archive) != 0)
        return false;
    // A shipped game's base folder has not changed for a long time, which lets the loose-file
    // check keep its listing; the fresh fixture folder is dated an hour back to match.
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    return ::utimensat(AT_FDCWD, fixture.root.c_str(), times, 0) == 0;
}

void BM_FileSystemReadAll(benchmark::State& state)
{
    PackFixture& fixture = Fixture();
    int64_t bytes = 0;
    for (auto _ : state) {
        for (const std::string& name : fixture.names) {
            Tessaly::File* file = fixture.fileSystem->OpenFile(name.c_str(), 0);
            if (!file) {
                state.SkipWithError("an entry was not found");
                return;
            }
            benchmark::DoNotOptimize(file->GetData());
            bytes += file->GetLength();
            file->Delete();
        }
    }
    state.SetItemsProcessed(state.iterations() * EntryCount);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_FileSystemReadAll)->Unit(benchmark::kMillisecond);

void BM_LibzipReadAll(benchmark::State& state)
{
    PackFixture& fixture = Fixture();
    int error = 0;
    zip_t* archive = zip_open(fixture.packPath.c_str(), 0, &error);
    if (!archive) {
        state.SkipWithError("the pack does not open");
        return;
    }
    std::vector<char> buffer;
    int64_t bytes = 0;
    for (auto _ : state) {
        for (zip_uint64_t index = 0; index < EntryCount; ++index) {
            zip_stat_t info;
            zip_stat_index(archive, index, 0, &info);
            buffer.resize(info.size);
            zip_file_t* entry = zip_fopen_index(archive, index, 0);
            zip_fread(entry, buffer.data(), info.size);
            zip_fclose(entry);
            benchmark::DoNotOptimize(buffer.data());
            bytes += int64_t(info.size);
        }
    }
    zip_discard(archive);
    state.SetItemsProcessed(state.iterations() * EntryCount);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_LibzipReadAll)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    PackFixture& fixture = Fixture();
    if (!BuildPack(fixture)) {
        std::printf("cannot build the benchmark pack: nothing measured\n");
        RemoveBenchFoldersLeft();
        return 1;
    }
    new Tessaly::Plugins();
    fixture.fileSystem =
        Tessaly::RegisterPluginObject(new Tessaly::FileSystem(fixture.root.c_str()), Tessaly::Plugins::Root());
    fixture.fileSystem->Start();
    // A running game has closed registration before it reads its data.
    Tessaly::CloseRegistration();

    BenchShort::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double ours = reporter.Time("BM_FileSystemReadAll");
    double direct = reporter.Time("BM_LibzipReadAll");
    if (ours > 0 && direct > 0)
        std::printf("file system / libzip time for %d entries: %.2f\n", EntryCount, ours / direct);

    fixture.fileSystem->Uninit();
    fixture.fileSystem->Delete();
    RemoveBenchFolder(fixture.root);
    benchmark::Shutdown();
    return reporter.Status();
}
