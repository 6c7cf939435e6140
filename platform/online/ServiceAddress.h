// Where a process finds the online service and who it signs in as: TESSALY_ONLINE holds
// "HOST:PORT" (default "127.0.0.1:47615"; HOST an address, "[v6 address]" or a host name; HOST
// alone takes the default port) or "off". The account name is TESSALY_ONLINE_USER, else USER.
#pragma once
#include <cstdint>
#include <string>

namespace Online {

constexpr uint16_t kDefaultServicePort = 47615;

struct ServiceAddress {
    enum class Use { Connect, Off, Refused };
    Use use = Use::Connect;
    std::string host = "127.0.0.1";
    uint16_t port = kDefaultServicePort;
    // Off: why ("TESSALY_ONLINE=off"); Refused: what was refused and why.
    std::string reason;
    std::string account;
};

// The address in text (null: the default) and the given account.
ServiceAddress ParseServiceAddress(const char* text, const char* account);
// The address and account from the environment.
ServiceAddress ReadServiceAddress();

} // namespace Online
