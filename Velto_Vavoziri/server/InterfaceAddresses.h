#pragma once
// The IPv4 address the device reaches us on, and whether a TCP port is free. Pure functions over
// a list of interfaces, plus the system's list (getifaddrs). Callable from any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vv {

// One entry of the system's interface list that carries an IPv4 or IPv6 address.
struct InterfaceEntry {
    std::string name;
    int family = 0;      // AF_INET or AF_INET6
    std::string address; // numeric host text
    bool up = false;
    bool loopback = false;
};

// The system's list, in its order. Entries without a name or an address, and link-layer entries,
// are left out. Empty when the list cannot be read.
std::vector<InterfaceEntry> readInterfaceEntries();

// The first IPv4 address of the named interface, in list order; empty when there is none.
std::string firstIPv4Address(const std::vector<InterfaceEntry> &entries, std::string_view name);

// The first interface that is up, not loopback, and has an IPv4 address; empty when none.
std::string defaultInterfaceName(const std::vector<InterfaceEntry> &entries);

// The first IPv4 address of the named interface on this machine; empty when none.
std::string interfaceAddresses(std::string_view name);

// The first IPv4 address of the interface the file server listens on (the setting
// networkInterface, else the default one): the file server's host, the certificate's address and
// the address in the local server URL. Empty when there is none.
std::string serverAddress();

// The port the file server listens on: the setting fileServerPort (8000 unless changed).
uint16_t serverPort();

// The address under which the device reaches the project folder: the scheme, the host (may be
// empty when the interface has no IPv4 address) and the file server's port with the root path,
// e.g. "http://192.168.1.20:8000/".
std::string localServerURL(bool useTLS, std::string_view host);

// Whether an IPv4 TCP socket can be bound to the port on `host` and listen (the whole machine by
// default: a port held on any address counts as taken). Connections left in TIME_WAIT by a
// stopped server do not count. The probe socket is closed at once.
bool isPortAvailable(int port, const std::string &host = "0.0.0.0");

} // namespace vv
