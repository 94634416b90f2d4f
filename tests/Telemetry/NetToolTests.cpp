/*
 * Checks how a host's network interfaces become the single IP address that telemetry names, and
 * how the time zone text is found. addressMap turns interface entries into a map with keys such as
 * "en0/ipv4", and the lookup functions walk such a map in an order of preference. Except for the
 * loopback test, the address tests pass in their own data, so their results do not depend on the
 * machine; the zone test sets TZ itself.
 */
#include "ProductInstaller/Telemetry/NetTool.h"
#include "tests/Telemetry/TelemetryTestSupport.h"
#include "tests/TestSupport/LogCapture.h"
#include "tests/TestSupport/ScopedEnvironment.h"

#include <gtest/gtest.h>

namespace {

using AddressMap = NetTool::AddressMap;

// The whole text has to match, so a leading space or a trailing newline fails. 255 passes and 256
// does not, while a leading zero as in 010 is allowed.
TEST(NetToolAddressCheck, AcceptsFourNumbersUpTo255Only)
{
    const std::pair<const char*, bool> cases[] = {
        {"192.168.1.2", true}, {"0.0.0.0", true},   {"255.255.255.255", true}, {"010.1.1.1", true},
        {"256.1.1.1", false},  {"1.2.3", false},    {"1.2.3.4.5", false},      {"", false},
        {"fe80::1", false},    {" 1.2.3.4", false}, {"1.2.3.4\n", false},      {"a.b.c.d", false},
    };
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(NetTool::isValidatIP(text), valid) << text;
    }
}

TEST(NetToolKeyWalks, FindTheAddressTheKeyListsPrefer)
{
    const struct {
        const char* name;
        AddressMap addresses;
        std::string ipv4Address; // getIPV4Address
        std::string ipv4First;   // getIPAddressIsIPv4: true
        std::string ipv6First;   // getIPAddressIsIPv4: false
        std::string hostAddress; // the "ip" of the events
    } cases[] = {
        {"only en0, no en2", {{"en0/ipv4", "192.168.1.2"}}, "192.168.1.2", "192.168.1.2", "192.168.1.2", "192.168.1.2"},
        {"en0 and en1",
         {{"en0/ipv4", "192.168.1.2"}, {"en1/ipv4", "10.0.0.5"}},
         "10.0.0.5",
         "192.168.1.2",
         "192.168.1.2",
         "10.0.0.5"},
        {"en2 wins",
         {{"en0/ipv4", "192.168.1.2"}, {"en1/ipv4", "10.0.0.5"}, {"en2/ipv4", "172.16.0.9"}},
         "172.16.0.9",
         "192.168.1.2",
         "192.168.1.2",
         "172.16.0.9"},
        {"tunnel only", {{"utun0/ipv4", "10.8.0.2"}, {"en0/ipv6", "fe80::1"}}, "", "10.8.0.2", "10.8.0.2", "10.8.0.2"},
        {"nothing", {}, "", "0.0.0.0", "0.0.0.0", "0.0.0.0"},
        {"en2 holds only IPv6",
         {{"en2/ipv6", "fe80::2"}, {"en0/ipv6", "fe80::1"}},
         "",
         "0.0.0.0",
         "fe80::2",
         "fe80::2"},
        {"an invalid en2 is passed over",
         {{"en2/ipv4", "999.1.1.1"}, {"en0/ipv4", "192.168.1.2"}},
         "192.168.1.2",
         "192.168.1.2",
         "192.168.1.2",
         "192.168.1.2"},
        {"the ipv4 walk ends on en2's entry", {{"en2/ipv4", "999.1.1.1"}}, "", "999.1.1.1", "0.0.0.0", "0.0.0.0"},
        {"cellular", {{"pdp_ip0/ipv4", "100.64.0.3"}}, "", "100.64.0.3", "100.64.0.3", "100.64.0.3"},
        {"an other name is never walked", {{"docker0/ipv4", "172.17.0.1"}}, "", "0.0.0.0", "0.0.0.0", "0.0.0.0"},
    };
    for (const auto& host : cases) {
        EXPECT_EQ(NetTool::getIPV4Address(host.addresses), host.ipv4Address) << host.name;
        EXPECT_EQ(NetTool::getIPAddressIsIPv4(true, host.addresses), host.ipv4First) << host.name;
        EXPECT_EQ(NetTool::getIPAddressIsIPv4(false, host.addresses), host.ipv6First) << host.name;
        EXPECT_EQ(NetTool::hostAddress(host.addresses), host.hostAddress) << host.name;
    }
    EXPECT_EQ(NetTool::getIPAddressIsIPv4(true, std::nullopt), "0.0.0.0");
    EXPECT_EQ(NetTool::hostAddress(std::nullopt), "0.0.0.0");
}

TEST(NetToolInterfaces, AreNamedAsTheKeyListsExpect)
{
    using Entry = NetTool::InterfaceAddress;
    // Names are given by interface index, not by place in this list: enp3s0 (2) becomes en0,
    // wlp2s0 (3) en1 and eth1 (4) en2, wired and wireless sharing one count. The two enp3s0
    // entries share en0 and differ in address family. The first tunnel becomes utun0, and tun1
    // keeps its name.
    const std::vector<Entry> entries = {
        {"lo", 1, true, "127.0.0.1", std::nullopt},
        {"wlp2s0", 3, true, "192.168.1.20", std::nullopt},
        {"enp3s0", 2, true, "192.168.1.10", std::nullopt},
        {"enp3s0", 2, true, std::nullopt, "fe80::10"},
        {"eth1", 4, true, "10.1.0.4", std::nullopt},
        {"eth2", 5, true, "10.2.0.5", std::nullopt}, // the fourth wired interface keeps its name
        {"tun0", 6, true, "10.8.0.2", std::nullopt},
        {"tun1", 7, true, "10.9.0.2", std::nullopt},
        {"docker0", 8, true, "172.17.0.1", std::nullopt},
        {"wlan9", 9, false, "192.168.9.9", std::nullopt}, // down: ignored
    };
    LogCapture log;
    auto map = NetTool::addressMap(entries);
    ASSERT_TRUE(map);
    const AddressMap expected = {
        {"lo/ipv4", "127.0.0.1"},     {"en0/ipv4", "192.168.1.10"}, {"en0/ipv6", "fe80::10"},
        {"en1/ipv4", "192.168.1.20"}, {"en2/ipv4", "10.1.0.4"},     {"eth2/ipv4", "10.2.0.5"},
        {"utun0/ipv4", "10.8.0.2"},   {"tun1/ipv4", "10.9.0.2"},    {"docker0/ipv4", "172.17.0.1"},
    };
    EXPECT_EQ(*map, expected);
    EXPECT_TRUE(loggedLineStartingWith(log, "遍历获取IP: "));
}

TEST(NetToolInterfaces, ALaterAddressOfTheSameKeyReplacesTheEarlier)
{
    // Both entries carry index 2, so they share the name en0 instead of taking en0 and en1, and
    // the later one in the list stays.
    auto map =
        NetTool::addressMap({{"eth0", 2, true, "10.0.0.1", std::nullopt}, {"eth0", 2, true, "10.0.0.2", std::nullopt}});
    ASSERT_TRUE(map);
    EXPECT_EQ(map->at("en0/ipv4"), "10.0.0.2");
}

TEST(NetToolInterfaces, NoAddressAtAllIsNone)
{
    // None is an empty optional, not an empty map. An interface that is down counts as absent even
    // when it has an address.
    EXPECT_FALSE(NetTool::addressMap({}));
    EXPECT_FALSE(NetTool::addressMap({{"eth0", 2, false, "10.0.0.1", std::nullopt}}));
}

TEST(NetToolInterfaces, TheHostsOwnInterfacesIncludeItsLoopback)
{
    // Interfaces differ between machines, so loopback is the one key checked; it keeps its own
    // name, lo.
    auto map = NetTool::getIPAddresses();
    ASSERT_TRUE(map);
    EXPECT_EQ(map->at("lo/ipv4"), "127.0.0.1");
}

TEST(NetToolZone, IsWhatFollowsGmtInTheAbbreviation)
{
    ScopedEnvironment environment;
    // POSIX reverses the sign of the offset, so "<GMT+8>-8" is a zone east of Greenwich whose
    // abbreviation is GMT+8. The result is cut from that abbreviation, not computed from the
    // offset: CET has no GMT and gives "0", while plain GMT has nothing after it and gives an
    // empty text.
    const std::pair<const char*, const char*> cases[] = {
        {"<GMT+8>-8", "+8"},
        {"<GMT-0330>3:30", "-0330"},
        {"CET-1", "0"},
        {"GMT0", ""},
    };
    for (const auto& [zone, text] : cases) {
        environment.set("TZ", zone);
        EXPECT_EQ(NetTool::zoneAbbreviation(), text) << zone;
    }
}

} // namespace
