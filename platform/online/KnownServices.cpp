#include "platform/online/KnownServices.h"

#include "platform/online/Identity.h"
#include "platform/online/OnlineLog.h"

#include <arpa/inet.h>
#include <fstream>
#include <sstream>

namespace Online {

bool KnownServices::Accept(const std::string& address, const std::string& key, std::string& refusal)
{
    std::ifstream file;
    std::istringstream memory(memory_);
    if (!path_.empty())
        file.open(path_);
    std::istream& lines = path_.empty() ? static_cast<std::istream&>(memory) : file;
    std::string line;
    std::size_t number = 0;
    while (number < kMaxServices && std::getline(lines, line)) {
        ++number;
        const std::size_t blank = line.rfind(' ');
        std::string recorded;
        if (blank == std::string::npos || line.substr(0, blank) != address ||
            !FromHex(line.substr(blank + 1), recorded))
            continue;
        if (recorded == key)
            return true;
        refusal = "the service at " + address + " proved a key other than the one this program met there before (" +
                  ToHex(key) + " now); if the service's operator really made a new key, remove line " +
                  std::to_string(number) + " of " + (path_.empty() ? std::string("the known services") : path_) +
                  " (" + line + ") and sign in again";
        return false;
    }
    if (number >= kMaxServices) {
        LogWarning("Online: %s holds %zu services or more; the key of %s is not recorded", path_.c_str(),
                   kMaxServices, address.c_str());
        return true;
    }
    const std::string record = address + " " + ToHex(key) + "\n";
    if (path_.empty()) {
        memory_ += record;
        return true;
    }
    std::ofstream append(path_, std::ios::app);
    append << record;
    if (!append.flush())
        LogWarning("Online: cannot record the key of the service at %s in %s", address.c_str(), path_.c_str());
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
