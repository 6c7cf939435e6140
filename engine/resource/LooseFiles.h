// Loose-file paths on a case-sensitive file system: names are matched without regard to ASCII case
// and with '\' and '/' alike, and files are replaced whole through a temporary file.
#pragma once
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

namespace Tessaly {

// Longest file name the file system accepts (the first line of the text) and longest full path.
constexpr std::size_t MaxFileNameLength = 511;
constexpr std::size_t MaxFilePathLength = 1023;

// A path split into a folder known to exist (ending in '/') and the part below it that is matched
// without regard to case. Invalid when the name or the joined path is too long.
struct LoosePath {
    std::string folder;
    std::string rest;
    bool valid = false;

    std::string Full() const { return folder + rest; }
};

// The current folder as a full path ending in '/'.
std::string CurrentFolder();

// The path of the data name `name` (its first line) under `baseFolder` (a full path ending in '/'):
// normalised, ASCII lower case when `lowerCase` is set. A leading '/' or '\' names a file under the
// base folder too. Invalid when the name or the joined path is too long, when the name carries a
// drive (":/" or ":\", as in "c:/data/x.txt"), which names nothing on this machine, and when its
// ".." segments, as written or once normalised, climb above the base folder (a warning names it):
// data names never leave the base folder; the engine's own files there go through BuildHostPath.
LoosePath BuildLoosePath(const std::string& baseFolder, const char* name, bool lowerCase);

// The path of a real absolute path (its first line, beginning with '/'), normalised, for the files
// the engine itself keeps outside the base folder (tests, tools, the settings folder); no data name
// is ever passed here. Invalid for any other name and for names that are too long.
LoosePath BuildHostPath(const char* path);

// The regular file that `path` names, each segment below its folder matched exactly first and
// otherwise without regard to case (the first match in byte order); empty when there is none.
// Folder listings are kept between calls and read again only when a folder's times change.
std::string FindLooseFile(const LoosePath& path);

// The path to write `path` to: every segment that exists (matched as FindLooseFile does) takes the
// existing spelling, the rest stays as given. Folders are not created.
std::string PathForWriting(const LoosePath& path);

// Replaces the file at `path` with what `write` puts into a stream: the text goes to a new
// temporary file in the same folder, which takes the file's place only when every write succeeded.
// On failure the old file is left untouched and the temporary file is removed.
bool ReplaceFile(const std::string& path, const std::function<bool(std::FILE*)>& write);

} // namespace Tessaly
