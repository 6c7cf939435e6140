// The program's answers to "--help" and "--version": the command-line options and the environment
// variables a player uses, one line each, and the version and build baked in when the build was
// configured. main asks before anything starts, so that neither answer opens a window.
#pragma once
#include <cstdio>

namespace ProgramHelp {

// Writes the options list ("--help", "-h") or the version ("--version") to `out` when an argument
// asks for one and answers true; false (nothing written) when none does.
bool AnswerInfoOption(int argc, const char* const* argv, std::FILE* out);

// The text "--help" writes.
const char* HelpText();
// The one line "--version" writes, without its newline.
const char* VersionLine();

} // namespace ProgramHelp
