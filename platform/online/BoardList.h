// The rule of a leaderboard's name, and the list of boards a service keeps for its game (onlineservice
// --boards; by default the list the build puts beside the program from the game's data): those are
// made on first use whatever else the service holds, and only other names take a place of the
// bounded pool. The list is a file of names, one a line; blank lines and lines starting with '#' are
// skipped.
#pragma once
#include "platform/online/StoreFile.h"

#include <cstddef>
#include <set>
#include <string>

namespace Online {

class BoardList {
public:
    // The list's file name beside the service's program.
    static constexpr const char* kFileName = "game-boards.txt";
    // Names on the list at most, and bytes of its file: a game names a handful of boards.
    static constexpr std::size_t kMaxBoards = 1000;
    static constexpr std::size_t kMaxFileBytes = 256 * 1024;
    // A board's file name is its name and ".txt", and a temporary file's adds StoreFile's marks; each
    // fits a file name of the system (255 bytes), so that every score can be written.
    static constexpr std::size_t kMaxNameBytes = 255 - 4 - StoreFile::kTemporaryBytes;

    // A name a board may have: 1 to kMaxNameBytes bytes, no blank or control character, no '/', not
    // starting with '.' (each names a file of the boards' folder and no other).
    static bool ValidName(const std::string& name);
    // Reads the list at path into names; false, with the reason in error, when it cannot be read, is
    // longer than its bounds or holds a name no board may have.
    static bool Read(const std::string& path, std::set<std::string>& names, std::string& error);
};

} // namespace Online
