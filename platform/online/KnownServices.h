// The online services' long-term keys a program has met, by the address it signed in at
// ("host:port"), kept in its settings folder's "online-services.txt" (the address, a blank and the
// key in hex, a line): trust on first use. The first sign-in at an address records the key the
// service proved it holds; a later one at that address that meets another key is refused, with the
// file and line to remove should the service's operator really have made a new key. The record
// fails closed: every line is read, whatever the file's length, and a line that cannot be read (a
// damaged or torn one), a file too long to read or a key that cannot be recorded stops the sign-in
// with the file (and line) to mend, since any of them could hide the key of this address.
#pragma once
#include <cstddef>
#include <string>

namespace Online {

class KnownServices {
public:
    static constexpr const char* kFileName = "online-services.txt";
    // Bytes of the file read at most: some ten thousand services, where a program meets a handful;
    // a longer file stops every sign-in that is not recorded in it (it is not read in part).
    static constexpr std::size_t kMaxFileBytes = 1024 * 1024;

    // The file at path; "" keeps the keys in this object only (until it ends).
    explicit KnownServices(std::string path = std::string()) : path_(std::move(path)) {}

    // True when key is the one recorded for address, or none was and key now is; false with what
    // to do in `refusal` when another key was, or the record cannot be read or written.
    bool Accept(const std::string& address, const std::string& key, std::string& refusal);
    const std::string& Path() const { return path_; }
    // True for a host name or address that stays on this machine (localhost, 127.0.0.0/8, ::1): a
    // connection there passes through no one who could present another key.
    static bool OnThisMachine(const std::string& host);

private:
    // The record's text; false with the refusal when it cannot be read whole.
    bool ReadRecord(std::string& text, std::string& refusal) const;
    std::string Name() const;

    std::string path_;
    // The lines of a store without a file.
    std::string memory_;
};

} // namespace Online
