// OBJ files a mod could ship to crash the mesh import or stall it: a file naming itself as its
// material library before its positions, thousands of "mtllib" lines naming the file itself or one
// large material file, thousands of distinct "usemtl" and "o" names. Each is read through
// MeshImport (the game's path: its file system's side files, the pre-scan, the importer) in a process
// of its own, so that a crash shows as a crash and the peak memory is that one file's. Prints a
// table: file, size, outcome (imported, refused with the reason, crashed or over a minute), the
// least CPU time of three reads and the growth of the process's peak resident memory over the
// reads. Goal: every file of up to 64 KiB with its material files is imported or refused in under
// 100 ms and 64 MB; exit code 1 when one is not, or when any file crashes or runs over a minute.
// The short form reads each once and judges only the crashes and the minute.
#include "bench/ThreadSeconds.h"

#include "BenchFolder.h"
#include "BenchShort.h"

#include "engine/model/MeshImport.h"
#include "engine/resource/File.h"
#include "engine/resource/FileSystem.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/plugins/Plugins.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

using namespace Tessaly;

namespace {

constexpr double kGoalSeconds = 0.1;
constexpr double kGoalMegabytes = 64.0;
// Files up to this size are judged by the goal; larger ones are measured and shown.
constexpr std::size_t kJudgedBytes = 65536;
// A read that takes longer than this is stopped and counted a failure.
constexpr unsigned kAlarmSeconds = 60;
const int kReads = BenchShort::Count(3, 1);

const char* const kTriangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

struct SideFile {
    std::string name;
    std::string text;
};

struct Case {
    std::string name;  // the OBJ's file name in the bench folder
    std::string text;
    std::vector<SideFile> sideFiles;
};

// `line(i)` for i = 0, 1, ... until the text is `bytes` long, then a triangle.
template <typename Line>
std::string Repeated(std::size_t bytes, Line line)
{
    std::string text;
    for (int i = 0; text.size() < bytes; ++i)
        text += line(i);
    return text + kTriangle;
}

// A material file of one material and `bytes` of statements for it.
std::string BigMaterialFile(std::size_t bytes)
{
    std::string text = "newmtl big\n";
    while (text.size() < bytes)
        text += "Kd 0.5 0.5 0.5\n";
    return text;
}

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    cases.push_back({"triangle.obj", kTriangle, {}});
    for (const char* keyword : {"map_d", "map_Kd", "bump", "norm"})
        cases.push_back({std::string("self_mtllib_") + keyword + ".obj",
                         std::string("mtllib self_mtllib_") + keyword + ".obj\n" + keyword + " x\n" + kTriangle, {}});
    for (std::size_t kb : {60, 246}) {
        const std::string name = "mtllib_self_" + std::to_string(kb) + "k.obj";
        cases.push_back({name, Repeated(kb * 1000, [&](int) { return "mtllib " + name + "\n"; }), {}});
    }
    std::string bigLines;
    for (int i = 0; i < 4100; ++i)
        bigLines += "mtllib big.mtl\n";
    cases.push_back({"mtllib_big_4100_lines.obj", bigLines + kTriangle, {{"big.mtl", BigMaterialFile(60000)}}});
    for (std::size_t kb : {61, 246})
        cases.push_back({"usemtl_" + std::to_string(kb) + "k.obj",
                         Repeated(kb * 1000, [](int i) { return "usemtl m" + std::to_string(i) + "\n"; }), {}});
    for (std::size_t kb : {61, 246})
        cases.push_back({"o_" + std::to_string(kb) + "k.obj",
                         Repeated(kb * 1000, [](int i) { return "o n" + std::to_string(i) + "\n"; }), {}});
    for (std::size_t kb : {61, 246})
        cases.push_back({"g_" + std::to_string(kb) + "k.obj",
                         Repeated(kb * 1000, [](int i) { return "g n" + std::to_string(i) + "\n"; }), {}});
    cases.push_back({"g_alternating_61k.obj",
                     Repeated(61000, [](int i) { return i % 2 ? "g a\n" : "g b\n"; }), {}});
    // At the limits: the most material names, object names and material file bytes a file may have,
    // and all of them in one file of 64 KiB filled with group lines.
    std::string limits;
    for (int i = 0; i < 256; ++i)
        limits += "usemtl m" + std::to_string(i) + "\nf 1 2 3\n";
    for (int i = 0; i < 1024; ++i)
        limits += "o n" + std::to_string(i) + "\nf 1 2 3\n";
    cases.push_back({"names_at_the_limits.obj", kTriangle + limits, {}});
    std::string materials;
    for (int i = 0; i < 255; ++i)  // and big.mtl's one
        materials += "newmtl m" + std::to_string(i) + "\nKd 0.5 0.5 0.5\nmap_Kd -s 1 1 1 m" + std::to_string(i) +
                     ".png\nbump -bm 2 b.png\n";
    std::string libraries;
    for (int i = 0; i < 31; ++i)
        libraries += "mtllib big.mtl\n";
    cases.push_back({"material_files_at_the_limits.obj", libraries + "mtllib many.mtl\n" + kTriangle + limits,
                     {{"big.mtl", BigMaterialFile(256 * 1024 - materials.size() - 16)}, {"many.mtl", materials}}});
    std::string everything = libraries + "mtllib many.mtl\n" + kTriangle + limits;
    for (int i = 0; everything.size() < 65530; ++i)
        everything += i % 2 ? "g a\n" : "g b\n";
    cases.push_back({"everything_at_the_limits_64k.obj", everything,
                     {{"big.mtl", BigMaterialFile(256 * 1024 - materials.size() - 16)}, {"many.mtl", materials}}});
    // A face under each of two materials in turn: a mesh a face.
    cases.push_back({"usemtl_alternating_faces_61k.obj",
                     std::string(kTriangle) +
                         Repeated(61000, [](int i) { return i % 2 ? "usemtl a\nf 1 2 3\n" : "usemtl b\nf 1 2 3\n"; }),
                     {}});
    return cases;
}

struct Outcome {
    // 'i' imported, 'r' refused; anything else did not finish.
    char kind = 0;
    double seconds = 0.0;
    double megabytes = 0.0;
    char reason[160] = {};
};

long PeakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The child's side: reads the file through a plug-in tree of its own, writes the outcome to `out`.
void ReadInChild(const std::string& folder, const Case& c, int out)
{
    alarm(kAlarmSeconds);
    SetLogThreshold(LogLevel::FatalError + 1);
    auto* root = new Plugins();
    RegisterPluginObject(new FileSystem(folder.c_str()), root);
    root->PreInit();
    root->Start();
    root->onAllPluginsInit();
    Outcome outcome;
    const long before = PeakKilobytes();
    outcome.seconds = 1e9;
    for (int read = 0; read < kReads; ++read) {
        MeshImport import;
        const double start = ThreadSeconds();
        const bool imported = import.Read(c.name.c_str(), c.text.data(), uint32_t(c.text.size()));
        outcome.seconds = std::min(outcome.seconds, ThreadSeconds() - start);
        outcome.kind = imported ? 'i' : 'r';
        std::snprintf(outcome.reason, sizeof(outcome.reason), "%s",
                      imported ? (std::to_string(import.GetPartCount()) + " parts").c_str() : import.GetError().c_str());
    }
    outcome.megabytes = double(PeakKilobytes() - before) / 1024.0;
    if (write(out, &outcome, sizeof(outcome)) != ssize_t(sizeof(outcome)))
        _exit(2);
    _exit(0);
}

// Runs one case in a child process; false when it did not finish.
bool Run(const std::string& folder, const Case& c, Outcome& outcome)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return false;
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        ReadInChild(folder, c, pipeEnds[1]);
    }
    close(pipeEnds[1]);
    const bool received = child > 0 && read(pipeEnds[0], &outcome, sizeof(outcome)) == ssize_t(sizeof(outcome));
    close(pipeEnds[0]);
    int status = 0;
    if (child > 0)
        waitpid(child, &status, 0);
    if (!received || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::snprintf(outcome.reason, sizeof(outcome.reason), "%s",
                      WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "no outcome");
        return false;
    }
    return true;
}

} // namespace

int main()
{
    ScopedBenchFolder folder("tessaly-bench-hostile-meshes-");
    if (folder.Path().empty()) {
        std::printf("bench_hostile_meshes: cannot make a folder for the files; nothing ran\n");
        return 1;
    }
    const std::vector<Case> cases = Cases();
    for (const Case& c : cases) {
        std::ofstream(folder.Path() + "/" + c.name, std::ios::binary) << c.text;
        for (const SideFile& side : c.sideFiles)
            std::ofstream(folder.Path() + "/" + side.name, std::ios::binary) << side.text;
    }
    std::printf("| file | size | outcome | CPU ms | peak memory growth MB |\n|---|---|---|---|---|\n");
    int status = 0;
    for (const Case& c : cases) {
        Outcome outcome;
        const bool finished = Run(folder.Path(), c, outcome);
        std::string size = std::to_string(c.text.size()) + " B";
        for (const SideFile& side : c.sideFiles)
            size += " + " + side.name + " " + std::to_string(side.text.size()) + " B";
        if (!finished) {
            std::printf("| %s | %s | did not finish: %s | - | - |\n", c.name.c_str(), size.c_str(), outcome.reason);
            status = 1;
            continue;
        }
        std::printf("| %s | %s | %s: %s | %.2f | %.1f |\n", c.name.c_str(), size.c_str(),
                    outcome.kind == 'i' ? "imported" : "refused", outcome.reason, outcome.seconds * 1e3,
                    outcome.megabytes);
        const bool judged = c.text.size() <= kJudgedBytes && !BenchShort::Enabled();
        if (judged && (outcome.seconds >= kGoalSeconds || outcome.megabytes >= kGoalMegabytes))
            status = 1;
    }
    std::printf("files of up to %zu bytes imported or refused in under %.0f ms and %.0f MB: %s\n", kJudgedBytes,
                kGoalSeconds * 1e3, kGoalMegabytes,
                BenchShort::Enabled() ? (status ? "no (a file did not finish)" : "not judged (short form)")
                                      : (status ? "no" : "yes"));
    std::fflush(stdout);
    return status;
}
