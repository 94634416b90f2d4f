#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Facts about the host for the analytics events, read from the network interfaces and the
// installer's files without any network request.
class NetTool {
public:
    // Interface name and family ("en0/ipv4", "utun0/ipv6") to the address as text.
    using AddressMap = std::map<std::string, std::string>;

    // One address of one interface, as the system lists it.
    struct InterfaceAddress {
        std::string name;   // the system's interface name ("enp3s0", "wlan0", "tun0")
        unsigned index = 0; // the interface index
        bool isUp = false;
        std::optional<std::string> ipv4; // set for an IPv4 address
        std::optional<std::string> ipv6; // set for an IPv6 address
    };

    // The addresses of the interfaces that are up, under the names the key lists use: the
    // first three wired or wireless interfaces (en*, eth*, wl*) in index order are en0, en1
    // and en2, the first tun* interface is utun0, every other keeps its own name. None when
    // no interface has an address. Logs the map.
    static std::optional<AddressMap> getIPAddresses();
    static std::optional<AddressMap> addressMap(const std::vector<InterfaceAddress>& addresses);

    // Not empty and four dot-separated numbers 0 to 255.
    static bool isValidatIP(const std::string& text);

    // The valid IPv4 address of en2, else en1, else en0; empty when none is valid.
    static std::string getIPV4Address();
    static std::string getIPV4Address(const AddressMap& addresses);

    // The first valid entry along the key list of the flag; else the entry of the list's last
    // key, whatever it holds, or "0.0.0.0" when there is none.
    static std::string getIPAddressIsIPv4(bool preferIPv4);
    static std::string getIPAddressIsIPv4(bool preferIPv4, const std::optional<AddressMap>& addresses);

    // The "ip" of the analytics events: `getIPV4Address`, or, when that has three characters
    // or fewer, `getIPAddressIsIPv4` with false.
    static std::string hostAddress(const std::optional<AddressMap>& addresses);

    // What follows "GMT" in the local time zone's abbreviation ("+8" for GMT+8); "0" when it
    // holds no "GMT".
    static std::string zoneAbbreviation();

    // When the installer's executable was made, if the file system tells.
    static std::optional<std::chrono::system_clock::time_point> installTime();
};
