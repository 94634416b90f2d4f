/*
 * Reduces the host's network interfaces to a map from short interface names to address texts,
 * picks one address out of it, and reads the time zone offset and the executable's creation time.
 * The system's list is renamed and filtered into the map, and the pickers then try fixed keys in
 * order. Pickers given a map only look things up, so one map can serve several of them; those
 * without one list the interfaces anew on each call. Between calls nothing is kept but the
 * constant key lists and the pattern.
 */
#include "ProductInstaller/Telemetry/NetTool.h"

#include "ProductInstaller/Telemetry/HostLocale.h"
#include "Support/Log.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <regex>
#include <sys/stat.h>

namespace {

// The names the original platform gave: Ethernet and Wi-Fi interfaces are en0, en1, …, a
// tunnel is utun0.
bool isWiredOrWireless(const std::string& name)
{
    return name.starts_with("en") || name.starts_with("eth") || name.starts_with("wl");
}

// Reduces the list to one index per interface, since one with both an IPv4 and an IPv6 address
// occurs twice, then hands out names in index order. With lo at 1, enp3s0 at 2, wlan0 at 3 and
// tun0 at 4, the names are lo, en0, en1 and utun0.
std::map<std::string, std::string> platformNames(const std::vector<NetTool::InterfaceAddress>& addresses)
{
    std::map<std::string, unsigned> indexes;
    for (const auto& address : addresses) {
        indexes.emplace(address.name, address.index);
    }
    std::vector<std::pair<unsigned, std::string>> ordered;
    for (const auto& [name, index] : indexes) {
        ordered.emplace_back(index, name);
    }
    // Pairs compare by index first, so the name only decides between equal indexes, such as the 0
    // that if_nametoindex gives on failure.
    std::sort(ordered.begin(), ordered.end());
    std::map<std::string, std::string> names;
    int ethernet = 0;
    bool tunnel = false;
    for (const auto& [index, name] : ordered) {
        if (isWiredOrWireless(name) && ethernet < 3) {
            names[name] = "en" + std::to_string(ethernet++);
        } else if (name.starts_with("tun") && !tunnel) {
            names[name] = "utun0";
            tunnel = true;
        } else {
            names[name] = name;
        }
    }
    return names;
}

// getifaddrs gives one entry per address, so an interface can appear several times in the result.
// When the call fails the list is empty, which addressMap turns into no map at all.
std::vector<NetTool::InterfaceAddress> systemInterfaceAddresses()
{
    std::vector<NetTool::InterfaceAddress> addresses;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return addresses;
    }
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // An interface without an address is listed with a null ifa_addr, and its family cannot be
        // read.
        if (entry->ifa_addr == nullptr || entry->ifa_name == nullptr) {
            continue;
        }
        NetTool::InterfaceAddress address;
        address.name = entry->ifa_name;
        address.index = ::if_nametoindex(entry->ifa_name);
        address.isUp = (entry->ifa_flags & IFF_UP) != 0;
        if (entry->ifa_addr->sa_family == AF_INET) {
            char text[INET_ADDRSTRLEN] = {0};
            const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            if (::inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text)) {
                address.ipv4 = text;
            }
        } else if (entry->ifa_addr->sa_family == AF_INET6) {
            char text[INET6_ADDRSTRLEN] = {0};
            const auto* ipv6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
            if (::inet_ntop(AF_INET6, &ipv6->sin6_addr, text, sizeof text)) {
                address.ipv6 = text;
            }
        }
        // Entries of other families, such as the link-layer ones, have neither text by now and are
        // dropped, so they take no en number either.
        if (address.ipv4 || address.ipv6) {
            addresses.push_back(std::move(address));
        }
    }
    ::freeifaddrs(list);
    return addresses;
}

} // namespace

// Names are settled over the whole list before interfaces that are down are skipped: if enp3s0 is
// down but still has an address, it holds en0 and wlan0 stays en1. When an interface has several
// addresses of one family, the one listed last wins, as each overwrites the same key.
std::optional<NetTool::AddressMap> NetTool::addressMap(const std::vector<InterfaceAddress>& addresses)
{
    const auto names = platformNames(addresses);
    AddressMap map;
    for (const auto& address : addresses) {
        if (!address.isUp) {
            continue;
        }
        const std::string& name = names.at(address.name);
        if (address.ipv4) {
            map[name + "/ipv4"] = *address.ipv4;
        }
        if (address.ipv6) {
            map[name + "/ipv6"] = *address.ipv6;
        }
    }
    SystemLog::writef("遍历获取IP: %s", nlohmann::json(map).dump().c_str());
    if (map.empty()) {
        return std::nullopt;
    }
    return map;
}

std::optional<NetTool::AddressMap> NetTool::getIPAddresses()
{
    return addressMap(systemInterfaceAddresses());
}

bool NetTool::isValidatIP(const std::string& text)
{
    static const std::regex pattern(R"(^([01]?\d\d?|2[0-4]\d|25[0-5])\.([01]?\d\d?|2[0-4]\d|25[0-5])\.)"
                                    R"(([01]?\d\d?|2[0-4]\d|25[0-5])\.([01]?\d\d?|2[0-4]\d|25[0-5])$)");
    return !text.empty() && std::regex_match(text, pattern);
}

std::string NetTool::getIPV4Address()
{
    auto addresses = getIPAddresses();
    return addresses ? getIPV4Address(*addresses) : std::string();
}

std::string NetTool::getIPV4Address(const AddressMap& addresses)
{
    for (const char* key : {"en2/ipv4", "en1/ipv4", "en0/ipv4"}) {
        auto found = addresses.find(key);
        if (found != addresses.end() && isValidatIP(found->second)) {
            return found->second;
        }
    }
    return {};
}

std::string NetTool::getIPAddressIsIPv4(bool preferIPv4)
{
    return getIPAddressIsIPv4(preferIPv4, getIPAddresses());
}

std::string NetTool::getIPAddressIsIPv4(bool preferIPv4, const std::optional<AddressMap>& addresses)
{
    static const std::vector<std::string> ipv4First = {"utun0/ipv4",   "utun0/ipv6",   "en0/ipv4", "en0/ipv6",
                                                       "pdp_ip0/ipv4", "pdp_ip0/ipv6", "en1/ipv4", "en2/ipv4"};
    static const std::vector<std::string> ipv6First = {"utun0/ipv6",   "utun0/ipv4",   "en0/ipv6", "en0/ipv4",
                                                       "pdp_ip0/ipv6", "pdp_ip0/ipv4", "en1/ipv6", "en2/ipv6"};
    std::optional<std::string> candidate;
    for (const auto& key : preferIPv4 ? ipv4First : ipv6First) {
        // Cleared on each turn, so that a loop ending without a break leaves the last key's entry
        // or nothing, not a text rejected earlier.
        candidate.reset();
        if (addresses) {
            if (auto found = addresses->find(key); found != addresses->end()) {
                candidate = found->second;
            }
        }
        if (candidate && isValidatIP(*candidate)) {
            break;
        }
    }
    return candidate.value_or("0.0.0.0");
}

// getIPV4Address gives either a valid address, at least seven characters long, or an empty text,
// so the length test picks out the empty case. A host with only a tunnel then gets the IPv4
// address of utun0.
std::string NetTool::hostAddress(const std::optional<AddressMap>& addresses)
{
    std::string address = addresses ? getIPV4Address(*addresses) : std::string();
    if (address.size() <= 3) {
        address = getIPAddressIsIPv4(false, addresses);
    }
    return address;
}

std::string NetTool::zoneAbbreviation()
{
    const std::string abbreviation = localZoneAbbreviation();
    const auto gmt = abbreviation.find("GMT");
    // "GMT+8" gives "+8" and "CST" gives "0"; a bare "GMT" gives an empty text, since substr may
    // start right at the end.
    return gmt == std::string::npos ? std::string("0") : abbreviation.substr(gmt + 3);
}

std::optional<std::chrono::system_clock::time_point> NetTool::installTime()
{
    struct statx status {};
    // The link leads to the running executable whatever the working directory is. A file system
    // without creation times lets the call succeed but leaves the STATX_BTIME bit unset, so both
    // are checked.
    if (::statx(AT_FDCWD, "/proc/self/exe", 0, STATX_BTIME, &status) != 0 || !(status.stx_mask & STATX_BTIME)) {
        return std::nullopt;
    }
    using namespace std::chrono;
    return system_clock::time_point(duration_cast<system_clock::duration>(seconds(status.stx_btime.tv_sec) +
                                                                          nanoseconds(status.stx_btime.tv_nsec)));
}
