/*
 * Hashes every 128th byte of the main pack with SHA-1 and ends the process when the result differs
 * from the expected digest. SetExpectedContentDigest must store that digest before
 * CheckGameContent runs, or the check is skipped with a log line. The folder and pack tests work
 * apart from the digest: they look only for the presence of their paths, relative to the working
 * directory, and return false after a message instead of ending the process.
 */
#include "game/session/ContentCheck.h"

#include "engine/resource/FileSystem.h"
#include "engine/runtime/app/EntryPoint.h"
#include "engine/runtime/app/Log.h"
#include "game/session/TalvexApp.h"
#include "platform/MessageBox.h"

#include <cerrno>
#include <cstdio>
#include <climits>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ContentCheck {

namespace {

// The digest the program was built with; none in the test programs.
std::optional<SHA1::Words> g_expected;

// Hashes the sampled bytes of `block`, which starts at file offset `offset`.
void HashSamples(SHA1& hash, const uint8_t* block, std::size_t size, uint64_t offset, std::vector<uint8_t>& samples)
{
    samples.clear();
    // The distance to the next multiple of the stride, as a read may end anywhere: at offset 100
    // it is 128 - 100 = 28, which is file offset 128. The outer remainder turns 128 into 0 when
    // the offset is already a multiple.
    std::size_t first = std::size_t((kSampleStride - offset % kSampleStride) % kSampleStride);
    for (std::size_t i = first; i < size; i += kSampleStride)
        samples.push_back(block[i]);
    hash.Input(samples.data(), samples.size());
}

// The folder the program was started in, for the messages.
std::string StartFolder()
{
    char here[PATH_MAX];
    return ::getcwd(here, sizeof(here)) ? here : "(unknown)";
}

} // namespace

std::optional<SHA1::Words> SampledDigest(const char* path)
{
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return std::nullopt;
    SHA1 hash;
    std::vector<uint8_t> block(kReadBlock);
    std::vector<uint8_t> samples;
    // A full block holds 65536 / 128 = 512 samples, so no read makes the vector grow.
    samples.reserve(kReadBlock / kSampleStride + 1);
    uint64_t offset = 0;
    bool failed = false;
    for (;;) {
        const ssize_t got = read(file, block.data(), block.size());
        // An interrupted read has delivered nothing, so the offset stays and the read is repeated.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // Zero bytes mean the end of the file; a read error discards the digest of the part
            // already hashed.
            failed = got < 0;
            break;
        }
        HashSamples(hash, block.data(), std::size_t(got), offset, samples);
        offset += uint64_t(got);
    }
    close(file);
    SHA1::Words words{};
    if (failed || !hash.Result(words))
        return std::nullopt;
    return words;
}

bool Matches(const char* path, const SHA1::Words& expected)
{
    const std::optional<SHA1::Words> digest = SampledDigest(path);
    // A pack that cannot be read counts as a mismatch.
    return digest && *digest == expected;
}

void Fail()
{
    platform::ShowMessageBox("Game content error", "The game content is corrupt, please download it again",
                             platform::MessageButtons::Ok);
    // Loader threads are already running: leave without running static destructors under them.
    std::fflush(nullptr);
    _exit(Tessaly::ExitCode::ContentCheckFailed);
}

bool BaseFolderFound()
{
    struct stat status {};
    // stat follows symbolic links, so a link to a folder passes.
    if (::stat("base", &status) == 0 && S_ISDIR(status.st_mode))
        return true;
    const std::string text = "The game data folder \"base\" was not found in " + StartFolder() +
                             ", the folder the game was started in: start the game in its build folder";
    platform::ShowMessageBox("Game content error", text.c_str(), platform::MessageButtons::Ok);
    return false;
}

bool MainPackFound()
{
    struct stat status {};
    if (::stat(kMainPackPath, &status) == 0 && S_ISREG(status.st_mode))
        return true;
    std::string text = "The game data pack \"";
    text.append(kMainPackPath).append("\" is missing in ").append(StartFolder());
    text += ": build the game and its data packs with scripts/run (or the target tessaly_data of a build "
            "folder) and start the game in its build folder";
    platform::ShowMessageBox("Game content error", text.c_str(), platform::MessageButtons::Ok);
    return false;
}

} // namespace ContentCheck

void TalvexApp::SetExpectedContentDigest(const uint32_t* words)
{
    if (!words) {
        ContentCheck::g_expected.reset();
        return;
    }
    SHA1::Words expected{};
    // The caller must supply as many words as SHA1::Words holds.
    for (std::size_t i = 0; i < expected.size(); ++i)
        expected[i] = words[i];
    ContentCheck::g_expected = expected;
}

void TalvexApp::CheckGameContent()
{
    if (!ContentCheck::g_expected) {
        TESSALY_LOG_INFO("Content check skipped: no expected digest");
        return;
    }
    const std::string pack = Tessaly::FileSystem::ActiveBaseFolder() + "data.pak";
    if (!ContentCheck::Matches(pack.c_str(), *ContentCheck::g_expected))
        ContentCheck::Fail();
}
