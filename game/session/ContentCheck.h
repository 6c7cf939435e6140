// The game content check: before the main menu is first built, the SHA-1 of every 128th byte of the
// main pack "data.pak" (the bytes at offsets 0, 128, 256 ...) is compared with the digest the program
// was built with (written by `contenttool digest`); another digest shows "The game content is
// corrupt, please download it again" and ends the process with exit code 6. The program checks
// that the pack is there at all before anything starts (MainPackFound).
// Main thread. TalvexApp::CheckGameContent and SetExpectedContentDigest are defined here.
#pragma once
#include "game/session/SHA1.h"

#include <cstddef>
#include <optional>

namespace ContentCheck {

// One byte of every block of this size goes into the digest.
constexpr std::size_t kSampleStride = 128;
// The size of each read of the pack.
constexpr std::size_t kReadBlock = 64 * 1024;

// The sampled digest of the file at `path`; nullopt when it cannot be opened or read.
std::optional<SHA1::Words> SampledDigest(const char* path);
// True when the file exists and its sampled digest is `expected`.
bool Matches(const char* path, const SHA1::Words& expected);
// Shows the content error to the user and ends the process with ExitCode::ContentCheckFailed.
[[noreturn]] void Fail();
// True when the folder the program was started in holds the data folder "base"; otherwise shows
// an error naming that folder and answers false, having created nothing (the program then ends
// with ExitCode::ContentCheckFailed).
bool BaseFolderFound();
// The main pack under the start folder.
constexpr char kMainPackPath[] = "base/data.pak";
// True when the start folder's "base" holds the main pack; otherwise shows an error naming it and
// how to build it and answers false, having created nothing (the program then ends with
// ExitCode::ContentCheckFailed).
bool MainPackFound();

} // namespace ContentCheck
