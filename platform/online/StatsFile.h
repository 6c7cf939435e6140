// The statistics file of one user, its only reader and writer: one line an entry, a kind letter
// (i integer, f float, r average rate, a achievement), a blank, the key (1-255 bytes, no blank or
// control character), a blank and the value: a decimal integer; a float with 9 significant digits;
// for r the sum and the seconds; for a 0 or 1. Only the first 64 KiB and lines up to 512 bytes are
// read; each bad line is skipped with one Warning naming the file. Writing goes through a temporary
// file and a rename, so a reader never sees half a file.
#pragma once
#include "platform/online/Wire.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Online {

struct StatEntry {
    char kind = 'i';
    std::string key;
    // i: the value; a: 0 or 1.
    int64_t integer = 0;
    // f: the value; r: the sum.
    double number = 0.0;
    // r: the seconds the sum was gathered over.
    double seconds = 0.0;
};

class StatsFile {
public:
    // The entries of the file at path; none when it is missing.
    static std::vector<StatEntry> Read(const std::string& path);
    // Writes the entries (creating the folder); false when the file could not be written.
    static bool Write(const std::string& path, const std::vector<StatEntry>& entries);
    // True for a key a line can hold.
    static bool ValidKey(const std::string& key);
    // The entry's line without its line break.
    static std::string Line(const StatEntry& entry);
    // Reads one line; false when it is bad.
    static bool Parse(const std::string& line, StatEntry& entry);

    // The entries on the wire: a count, then each entry's kind, key and values.
    static void Put(const std::vector<StatEntry>& entries, WireWriter& message);
    // False (the reader failed) for a bad entry.
    static bool Take(WireReader& message, std::vector<StatEntry>& entries);
};

} // namespace Online
