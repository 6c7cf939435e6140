#include "engine/resource/LooseFiles.h"

#include "engine/runtime/app/Log.h"
#include "engine/runtime/text/Format.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Tessaly {
namespace {

char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

std::string LowerCopy(std::string text)
{
    for (char& c : text)
        c = LowerAscii(c);
    return text;
}

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Names such as "c:/data/x.txt" or "d:\y.bin" name a file on a drive of another machine.
bool NamesADrive(const std::string& name)
{
    return name.find(":/") != std::string::npos || name.find(":\\") != std::string::npos;
}

// The text up to its first NUL, '\n' or '\r'.
std::string FirstLine(const char* text)
{
    std::size_t n = 0;
    while (text[n] && text[n] != '\n' && text[n] != '\r')
        ++n;
    return std::string(text, n);
}

std::vector<std::string> SplitSegments(const std::string& text)
{
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            segments.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return segments;
}

std::string JoinSegments(const std::vector<std::string>& segments, std::size_t from)
{
    std::string text;
    for (std::size_t i = from; i < segments.size(); ++i) {
        if (i > from)
            text += '/';
        text += segments[i];
    }
    return text;
}

bool PathExists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

bool IsRegularFile(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A folder's entries grouped by their ASCII lower-case spelling (each group in byte order), with
// the folder's identity and times when it was listed.
struct FolderListing {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified = {};
    timespec changed = {};
    std::unordered_map<std::string, std::vector<std::string>> spellings;
};

// Listings kept between lookups, so that a name that is not a loose file (every name a pack
// serves) costs one stat per folder instead of reading the folder again.
struct ListingCache {
    std::mutex lock;
    std::unordered_map<std::string, std::shared_ptr<const FolderListing>> folders;
};

ListingCache& Listings()
{
    static ListingCache* cache = new ListingCache(); // outlives every static that may open files
    return *cache;
}

// Folder times move in steps of the file system's granularity (two seconds on FAT): a folder changed
// this recently could change again without its times moving, so its listing is not kept.
constexpr int64_t SettleNanoseconds = 3'000'000'000;

bool SameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool Unchanged(const FolderListing& listing, const struct stat& info)
{
    return listing.device == info.st_dev && listing.inode == info.st_ino &&
           SameTime(listing.modified, info.st_mtim) && SameTime(listing.changed, info.st_ctim);
}

bool Settled(const struct stat& info)
{
    timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    int64_t age = (int64_t(now.tv_sec) - int64_t(info.st_mtim.tv_sec)) * 1'000'000'000 +
                  (int64_t(now.tv_nsec) - int64_t(info.st_mtim.tv_nsec));
    return age >= SettleNanoseconds;
}

std::shared_ptr<const FolderListing> ReadListing(const std::string& folder, const struct stat& info)
{
    DIR* stream = ::opendir(folder.c_str());
    if (!stream)
        return nullptr;
    auto listing = std::make_shared<FolderListing>();
    listing->device = info.st_dev;
    listing->inode = info.st_ino;
    listing->modified = info.st_mtim;
    listing->changed = info.st_ctim;
    while (dirent* entry = ::readdir(stream))
        listing->spellings[LowerCopy(entry->d_name)].push_back(entry->d_name);
    ::closedir(stream);
    for (auto& [lower, names] : listing->spellings)
        std::sort(names.begin(), names.end());
    return listing;
}

// The listing of `folder`: the kept one while the folder's identity and times are those it was
// listed with, else read afresh (and kept once the folder has settled); null when it cannot be read.
std::shared_ptr<const FolderListing> ListFolder(const std::string& folder)
{
    struct stat info;
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return nullptr;
    ListingCache& cache = Listings();
    {
        std::lock_guard<std::mutex> lock(cache.lock);
        auto found = cache.folders.find(folder);
        if (found != cache.folders.end() && Unchanged(*found->second, info))
            return found->second;
    }
    std::shared_ptr<const FolderListing> listing = ReadListing(folder, info);
    std::lock_guard<std::mutex> lock(cache.lock);
    if (listing && Settled(info))
        cache.folders[folder] = listing;
    else
        cache.folders.erase(folder);
    return listing;
}

// The entries of `folder` whose names equal `segment` without regard to case: the exact spelling
// first when it exists, then the others in byte order.
std::vector<std::string> MatchesIgnoringCase(const std::string& folder, const std::string& segment)
{
    std::shared_ptr<const FolderListing> listing = ListFolder(folder);
    if (!listing)
        return {};
    auto found = listing->spellings.find(LowerCopy(segment));
    if (found == listing->spellings.end())
        return {};
    std::vector<std::string> matches = found->second;
    auto exact = std::find(matches.begin(), matches.end(), segment);
    if (exact != matches.end())
        std::rotate(matches.begin(), exact, exact + 1);
    return matches;
}

// The regular file below `current` that segments[at...] name, trying every spelling that matches
// without regard to case (folders that differ only in case are all searched); empty when none.
std::string FindIgnoringCase(const std::string& current, const std::vector<std::string>& segments, std::size_t at)
{
    bool last = at + 1 == segments.size();
    for (const std::string& match : MatchesIgnoringCase(current, segments[at])) {
        std::string path = current + match;
        std::string found = last ? (IsRegularFile(path) ? path : std::string())
                                 : FindIgnoringCase(path + "/", segments, at + 1);
        if (!found.empty())
            return found;
    }
    return {};
}

// For writing: each segment takes the first existing spelling, the rest stays as given.
std::string WritingSpelling(const LoosePath& path)
{
    std::vector<std::string> segments = SplitSegments(path.rest);
    std::string current = path.folder;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        std::vector<std::string> matches = MatchesIgnoringCase(current, segments[i]);
        if (matches.empty())
            return current + JoinSegments(segments, i);
        current += matches.front();
        if (i + 1 < segments.size())
            current += '/';
    }
    return current;
}

} // namespace

std::string CurrentFolder()
{
    std::vector<char> buffer(256);
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            return "./";
        buffer.resize(buffer.size() * 2);
    }
    std::string folder(buffer.data());
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

namespace {

// True when the segments of `text` ('\' and '/' alike) climb above the folder they start in.
bool Climbs(const std::string& text)
{
    std::string slashed = text;
    for (char& c : slashed)
        if (c == '\\')
            c = '/';
    int depth = 0;
    for (const std::string& segment : SplitSegments(slashed)) {
        if (segment == "..")
            --depth;
        else if (segment != ".")
            ++depth;
        if (depth < 0)
            return true;
    }
    return false;
}

// `text` (no longer than MaxFileNameLength) resolved below the folder `base` (a full path): leading
// separators dropped, normalised, "." segments dropped and ".." segments taken off the name or, once
// it has none left, off the folder. `climbed` tells whether any ".." was taken off the folder.
LoosePath ResolveBelow(const std::string& base, const std::string& text, bool* climbed = nullptr)
{
    std::string folderText = base;
    for (char& c : folderText)
        if (c == '\\')
            c = '/';
    std::vector<std::string> folder = SplitSegments(folderText);
    std::size_t lead = 0;
    while (lead < text.size() && IsSeparator(text[lead]))
        ++lead;
    // The engine's normaliser: '\' to '/', "//" and "..." collapsed, "x/../" and "./" removed.
    std::string normal = NormalizePath(text.c_str() + lead);

    std::vector<std::string> rest;
    for (const std::string& segment : SplitSegments(normal)) {
        if (segment == ".")
            continue;
        if (segment != "..") {
            rest.push_back(segment);
        } else if (!rest.empty()) {
            rest.pop_back();
        } else {
            if (!folder.empty())
                folder.pop_back();
            if (climbed)
                *climbed = true;
        }
    }
    LoosePath path;
    path.folder.assign(1, '/');
    for (const std::string& segment : folder) {
        path.folder += segment;
        path.folder += '/';
    }
    path.rest = JoinSegments(rest, 0);
    path.valid = path.folder.size() + path.rest.size() <= MaxFilePathLength;
    return path;
}

} // namespace

LoosePath BuildLoosePath(const std::string& baseFolder, const char* name, bool lowerCase)
{
    if (!name)
        return {};
    std::string text = FirstLine(name);
    if (text.size() > MaxFileNameLength || NamesADrive(text))
        return {};
    if (lowerCase)
        text = LowerCopy(std::move(text));
    bool climbed = Climbs(text);
    LoosePath path = ResolveBelow(baseFolder, text, &climbed);
    if (!climbed)
        return path;
    TESSALY_LOG_WARNING("the data name '%s' leads out of the base folder; it is refused.", FirstLine(name).c_str());
    return {};
}

LoosePath BuildHostPath(const char* path)
{
    if (!path || path[0] != '/')
        return {};
    std::string text = FirstLine(path);
    if (text.size() > MaxFileNameLength)
        return {};
    return ResolveBelow("/", text);
}

std::string FindLooseFile(const LoosePath& path)
{
    if (!path.valid || path.rest.empty())
        return {};
    std::string full = path.Full();
    struct stat info;
    if (::stat(full.c_str(), &info) == 0)
        return S_ISREG(info.st_mode) ? full : std::string();
    return FindIgnoringCase(path.folder, SplitSegments(path.rest), 0);
}

std::string PathForWriting(const LoosePath& path)
{
    if (!path.valid || path.rest.empty())
        return {};
    std::string full = path.Full();
    return PathExists(full) ? full : WritingSpelling(path);
}

bool ReplaceFile(const std::string& path, const std::function<bool(std::FILE*)>& write)
{
    static std::atomic<unsigned> s_counter{0};
    if (path.empty())
        return false;
    std::string temporary = path + Format(".~%d-%u", int(::getpid()), s_counter.fetch_add(1));
    int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return false;
    std::FILE* stream = ::fdopen(descriptor, "wb");
    if (!stream) {
        ::close(descriptor);
        ::unlink(temporary.c_str());
        return false;
    }
    bool ok = write(stream);
    ok = std::fflush(stream) == 0 && !std::ferror(stream) && ok;
    ok = std::fclose(stream) == 0 && ok;
    ok = ok && std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}

} // namespace Tessaly
