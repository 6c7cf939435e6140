// The online services' long-term keys a program has met, by the address it signed in at
// ("host:port"), kept in its settings folder's "online-services.txt" (the address, a blank and the
// key in hex, a line): trust on first use. The first sign-in at an address records the key the
// service proved it holds; a later one at that address that meets another key is refused, with the
// file and line to remove should the service's operator really have made a new key.
#pragma once
#include <cstddef>
#include <string>

namespace Online {

class KnownServices {
public:
    static constexpr const char* kFileName = "online-services.txt";
    // Lines read at most: a program meets a handful of services; the bound keeps a file grown by
    // some other means from costing a sign-in more than a moment. Past it, no new key is recorded.
    static constexpr std::size_t kMaxServices = 1000;

    // The file at path; "" keeps the keys in this object only (until it ends).
    explicit KnownServices(std::string path = std::string()) : path_(std::move(path)) {}

    // True when key is the one recorded for address, or none was and key is now (a Warning line when
    // the file cannot be written); false with what to do in `refusal` when another key was.
    bool Accept(const std::string& address, const std::string& key, std::string& refusal);
    const std::string& Path() const { return path_; }
    // True for a host name or address that stays on this machine (localhost, 127.0.0.0/8, ::1): a
    // connection there passes through no one who could present another key.
    static bool OnThisMachine(const std::string& host);

private:
    std::string path_;
    // The lines of a store without a file.
    std::string memory_;
};

} // namespace Online
