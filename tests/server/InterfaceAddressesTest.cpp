#include "server/InterfaceAddresses.h"
#include "support/Loopback.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace vv;

namespace {
// Entries are up and non-loopback by default, so only the "lo" entries pass true for both flags.
InterfaceEntry v4(std::string name, std::string address, bool up = true, bool loopback = false) {
    return {std::move(name), AF_INET, std::move(address), up, loopback};
}
// IPv6 entries made here are always up and non-loopback, so selection among them turns on the
// family alone.
InterfaceEntry v6(std::string name, std::string address) {
    return {std::move(name), AF_INET6, std::move(address), true, false};
}
} // namespace

TEST(InterfaceAddresses, FirstIPv4OfTheNamedInterfaceByFamily) {
    const std::vector<InterfaceEntry> list = {
        v4("lo", "127.0.0.1", true, true),
        v6("wlan0", "fe80::1%wlan0"),
        v4("wlan0", "192.168.1.20"),
        v4("wlan0", "192.168.1.21"),
        v6("eth0", "::ffff:10.0.0.1"), // dotted, but not IPv4
        v6("wg0", "fd00::2"),
    };
    struct Case {
        const char *name;
        const char *expected;
    };
    // An absent answer is the empty string: eth0 and wg0 hold only IPv6 (even the IPv4-mapped
    // form), en0 is not listed, and the empty name matches nothing.
    const Case cases[] = {
        {"wlan0", "192.168.1.20"}, // IPv6 listed first is passed over; the first IPv4 wins
        {"lo", "127.0.0.1"},       {"eth0", ""}, {"wg0", ""}, {"en0", ""}, {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(firstIPv4Address(list, c.name), c.expected) << c.name;
}

TEST(InterfaceAddresses, DefaultInterfaceIsTheFirstUpNonLoopbackWithIPv4) {
    // lo is loopback, eth0 has only IPv6 and eth1 is down, so wlan0 is the first entry meeting
    // every condition.
    EXPECT_EQ(defaultInterfaceName({v4("lo", "127.0.0.1", true, true), v6("eth0", "fe80::1"),
                                    v4("eth1", "10.1.1.1", false), v4("wlan0", "10.2.2.2")}),
              "wlan0");
    EXPECT_EQ(defaultInterfaceName({v4("lo", "127.0.0.1", true, true)}), "");
    EXPECT_EQ(defaultInterfaceName({}), "");
}

TEST(InterfaceAddresses, TheSystemListHasLoopback) {
    EXPECT_EQ(interfaceAddresses("lo"), "127.0.0.1");
    EXPECT_EQ(interfaceAddresses("no-such-interface"), "");
    for (const auto &e : readInterfaceEntries()) {
        EXPECT_FALSE(e.name.empty());
        EXPECT_FALSE(e.address.empty());
        EXPECT_TRUE(e.family == AF_INET || e.family == AF_INET6);
    }
}

TEST(InterfaceAddresses, PortProbeSeesAHeldPortAndLeavesAFreeOneFree) {
    uint16_t port = test::freeLoopbackPort();
    EXPECT_TRUE(isPortAvailable(port, "127.0.0.1"));
    EXPECT_TRUE(isPortAvailable(port, "127.0.0.1")) << "the probe closed its socket";

    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    // While a listener holds the port, the probe must report it busy; closing that listener frees
    // it again.
    EXPECT_FALSE(isPortAvailable(port, "127.0.0.1"));
    ::close(fd);
    EXPECT_TRUE(isPortAvailable(port, "127.0.0.1"));
    // A port above the 16-bit range and an unparsable address both read as unavailable.
    EXPECT_FALSE(isPortAvailable(70000, "127.0.0.1"));
    EXPECT_FALSE(isPortAvailable(port, "not an address"));
}
