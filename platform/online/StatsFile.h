// The statistics file of one user, its only reader and writer: one line an entry, a kind letter
// (i integer, f float, r average rate, a achievement), a blank, the key (1-255 bytes, no blank or
// control character), a blank and the value: a decimal integer; a float with 9 significant digits;
// for r the sum and the seconds; for a 0 or 1. A value outside its kind's range (i: a 32-bit
// integer; f, and r's sum and seconds: a finite float, the seconds not negative) makes a bad line.
// The reader and the writer share one limit, kMaxEntries: the writer refuses more, and the reader
// reads no more (nor lines over 512 bytes), so whatever is written reads back whole. Each bad line
// is skipped with one Warning naming the file. Writing replaces the whole file (StoreFile), so a
// reader never sees half a file.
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
    // Entries of one user at most: a game keeps a few hundred, and the service's answer holding
    // them all must fit one frame.
    static constexpr std::size_t kMaxEntries = 3000;
    // Bytes of a line at most.
    static constexpr std::size_t kMaxLine = 512;
    // The largest value a float statistic may hold: a float's largest as a line writes it (9
    // significant digits), which still rounds to that float.
    static constexpr double kMaxNumber = 3.40282347e38;

    // The entries of the file at path; none when it is missing.
    static std::vector<StatEntry> Read(const std::string& path);
    // Writes the entries (creating the folder); false when there are more than kMaxEntries or the
    // file could not be written (with a Warning that says why).
    static bool Write(const std::string& path, const std::vector<StatEntry>& entries);
    // True for a key a line can hold.
    static bool ValidKey(const std::string& key);
    // The entry's line without its line break.
    static std::string Line(const StatEntry& entry);
    // True for an entry whose values are in its kind's range.
    static bool InRange(const StatEntry& entry);
    // Reads one line; false when it is bad.
    static bool Parse(const std::string& line, StatEntry& entry);

    // The entries on the wire: a count, then each entry's kind, key and values.
    static void Put(const std::vector<StatEntry>& entries, WireWriter& message);
    // False (the reader failed) for a bad entry; a count over kMaxEntries is read, and is for the
    // caller to refuse.
    static bool Take(WireReader& message, std::vector<StatEntry>& entries);
};

} // namespace Online
