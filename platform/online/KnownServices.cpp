/*
 * Checks the key a service proved against the lines recorded for its address. Accept has
 * ReadRecord fetch the whole text, from the file or from memory, and says yes only after going
 * through every line; an address found nowhere in a fully readable record gets a new line. The
 * text is fetched anew for each call, so a line mended by hand counts at the next sign-in.
 * OnThisMachine uses no record.
 */
#include "platform/online/KnownServices.h"

#include "platform/online/Identity.h"
#include "platform/online/StoreFile.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace Online {

namespace {

// A line of the record: the address, one blank and the key's 64 hex digits (a line joined to a
// torn one holds a second blank, and is no line).
bool ParseLine(const std::string& line, std::string& address, std::string& key)
{
    const std::size_t blank = line.find(' ');
    if (blank == 0 || blank == std::string::npos)
        return false;
    address = line.substr(0, blank);
    return FromHex(line.substr(blank + 1), key) && key.size() == Identity::kKeyBytes;
}

} // namespace

std::string KnownServices::Name() const
{
    return path_.empty() ? std::string("the known services") : path_;
}

bool KnownServices::ReadRecord(std::string& text, std::string& refusal) const
{
    if (path_.empty()) {
        text = memory_;
        return true;
    }
    errno = 0;
    std::ifstream file(path_, std::ios::binary);
    if (!file) {
        // A missing file is an empty record: text stays as the caller passed it, which in Accept
        // is empty.
        if (errno == ENOENT)
            return true;
        refusal = "cannot read " + path_ + " (" + std::strerror(errno) + "), which holds the keys of the services "
                  "this program met; make it readable and sign in again";
        return false;
    }
    // One byte more than the limit is asked for, to tell a file of exactly 1048576 bytes, which is
    // accepted, from a longer one, which gives 1048577 and is refused.
    text.assign(kMaxFileBytes + 1, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(file.gcount()));
    if (file.bad()) {
        refusal = "cannot read " + path_ + ", which holds the keys of the services this program met";
        return false;
    }
    if (text.size() > kMaxFileBytes) {
        refusal = path_ + " is longer than the " + std::to_string(kMaxFileBytes) + " bytes this program reads, so "
                  "the key of this service cannot be checked; remove the lines of services no longer used and "
                  "sign in again";
        return false;
    }
    return true;
}

bool KnownServices::Accept(const std::string& address, const std::string& key, std::string& refusal)
{
    std::string text;
    if (!ReadRecord(text, refusal))
        return false;
    std::size_t badLine = 0;
    std::size_t number = 0;
    bool met = false;
    for (std::size_t start = 0; start < text.size(); ++number) {
        const std::size_t end = text.find('\n', start);
        // A last line without its line break is torn: a write cut short.
        const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        std::string lineAddress, recorded;
        if (end == std::string::npos || !ParseLine(line, lineAddress, recorded)) {
            // The first bad line is kept, counted from 1 so that 0 can mean none.
            badLine = badLine ? badLine : number + 1;
            continue;
        }
        met = met || (lineAddress == address && recorded == key);
        if (lineAddress != address || recorded == key)
            continue;
        refusal = "the service at " + address + " proved a key other than the one this program met there before (" +
                  ToHex(key) + " now); if the service's operator really made a new key, remove line " +
                  std::to_string(number + 1) + " of " + Name() + " (" + line + ") and sign in again";
        return false;
    }
    // Tested before badLine: a recorded match lets the sign-in pass although some other line is
    // damaged.
    if (met)
        return true;
    if (badLine != 0) {
        refusal = "line " + std::to_string(badLine) + " of " + Name() + " cannot be read, and it may hold the key "
                  "of the service at " + address + "; mend or remove that line and sign in again";
        return false;
    }
    const std::string record = address + " " + ToHex(key) + "\n";
    if (path_.empty()) {
        memory_ += record;
        return true;
    }
    std::string error;
    if (!StoreFile::Append(path_, record, error)) {
        refusal = "the key of the service at " + address + " cannot be recorded (" + error + "), and a sign-in "
                  "that records none would take any key there later";
        return false;
    }
    return true;
}

bool KnownServices::OnThisMachine(const std::string& host)
{
    in_addr v4{};
    in6_addr v6{};
    if (host == "localhost" || host == "::1")
        return true;
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

} // namespace Online
