// Options in the joined command line: whole words only, and the word that follows one.
#include "engine/runtime/app/CommandLine.h"

#include <gtest/gtest.h>

using namespace Tessaly;

TEST(CommandLine, AnOptionIsAWholeWordNeverPartOfOne)
{
    // "-safe.script" and "x-safe" both contain the option's text but touch another character on
    // one side, so neither counts. A null command line is an accepted input and gives false, as
    // the empty one does.
    const struct {
        const char* commandLine;
        bool found;
    } rows[] = {
        {"-safe", true},
        {"-nosound -safe", true},
        {"-safe -nosound", true},
        {"-exec a.script  -safe ", true},
        {"-exec unsafe-safe.script", false},
        {"-safe.script", false},
        {"x-safe", false},
        {"-saf", false},
        {"", false},
        {nullptr, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(HasOption(row.commandLine, "-safe"), row.found) << (row.commandLine ? row.commandLine : "(null)");
}

TEST(CommandLine, TheValueIsTheWordAfterTheFirstWholeOption)
{
    // Finding the option inside another word does not end the search: "x+connect_lobby 7
    // +connect_lobby 8" skips the first occurrence and gives "8". A run of blanks before the value
    // is skipped, and an option with nothing but blanks after it gives an empty value.
    const struct {
        const char* commandLine;
        const char* value;
    } rows[] = {
        {"+connect_lobby 42", "42"},
        {"-nosound +connect_lobby   0x1f -exec a", "0x1f"},
        {"+connect_lobby 1 +connect_lobby 2", "1"},
        {"x+connect_lobby 7 +connect_lobby 8", "8"},
        {"+connect_lobby7 8", ""},
        {"+connect_lobby", ""},
        {"+connect_lobby   ", ""},
        {nullptr, ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(OptionValue(row.commandLine, "+connect_lobby"), row.value)
            << (row.commandLine ? row.commandLine : "(null)");
}
