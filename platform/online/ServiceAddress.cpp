/*
 * Turns the environment's service setting and account name into one ServiceAddress. Reading is
 * kept apart from parsing, so the parser works on any text it is given. Bad text yields Refused
 * with a reason while host and port keep their defaults, so callers must check use first.
 */
#include "platform/online/ServiceAddress.h"
#include "platform/Environment.h"

#include <cstdlib>

namespace Online {

ServiceAddress ParseServiceAddress(const char* text, const char* account)
{
    ServiceAddress address;
    // Set before the early returns, so that Off and Refused results carry the account too.
    address.account = account ? account : "";
    if (!text || !*text)
        return address;
    const std::string value = text;
    if (value == "off") {
        address.use = ServiceAddress::Use::Off;
        address.reason = "TESSALY_ONLINE=off";
        return address;
    }
    // The last colon splits off the port: "[::1]:5000" gives "[::1]" and "5000", and the brackets
    // then come off.
    const std::size_t colon = value.rfind(':');
    std::string host = value.substr(0, colon == std::string::npos ? value.size() : colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    long port = kDefaultServicePort;
    if (colon != std::string::npos) {
        char* end = nullptr;
        const std::string digits = value.substr(colon + 1);
        port = std::strtol(digits.c_str(), &end, 10);
        // Trailing characters, as in "80x", leave end short of the terminator; a number too big
        // for long is clamped by strtol and still fails the range.
        if (digits.empty() || *end != '\0' || port < 1 || port > 65535) {
            address.use = ServiceAddress::Use::Refused;
            address.reason = "TESSALY_ONLINE=" + value + ": not HOST:PORT";
            return address;
        }
    }
    if (host.empty()) {
        address.use = ServiceAddress::Use::Refused;
        address.reason = "TESSALY_ONLINE=" + value + ": no host";
        return address;
    }
    address.host = host;
    address.port = static_cast<uint16_t>(port);
    return address;
}

ServiceAddress ReadServiceAddress()
{
    auto account = platform::ReadEnvironment("TESSALY_ONLINE_USER");
    // An empty override counts as unset.
    if (!account || account->empty())
        account = platform::ReadEnvironment("USER");
    const auto service = platform::ReadEnvironment("TESSALY_ONLINE");
    return ParseServiceAddress(service ? service->c_str() : nullptr, account ? account->c_str() : nullptr);
}

} // namespace Online
