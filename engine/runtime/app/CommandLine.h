// Finding the program's options in its command line, the arguments joined by single blanks: an
// option is a whole blank-separated word, never part of one ("-exec unsafe-safe.script" holds no
// "-safe"). An argument that itself holds a blank reads as several words.
#pragma once
#include <string_view>

namespace Tessaly {

// Whether `option` is one of the command line's words; false for a null command line.
bool HasOption(const char* commandLine, std::string_view option);
// The word after the first word that is `option` ("+connect_lobby 42" gives "42"); empty when the
// option is absent or last.
std::string_view OptionValue(const char* commandLine, std::string_view option);

} // namespace Tessaly
