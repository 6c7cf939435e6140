// The account name the program signs in with when the environment names none (neither
// TESSALY_ONLINE_USER nor USER): "Player-" and eight hex digits, made once and kept in
// "account_name.txt" in the settings folder, so that the player is the same one at the next start.
// Main thread.
#pragma once
#include <string>

namespace Tessaly {

// The kept name; a new one is made and kept when there is none, or when the file holds anything but
// such a name (it is replaced). Without a settings folder the made name lasts for this run only.
std::string MadeAccountName();
// True for a name this program makes: "Player-" and eight lowercase hex digits.
bool IsMadeAccountName(const std::string& name);

} // namespace Tessaly
