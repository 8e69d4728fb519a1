/*
 * Reads the system's interface list through getifaddrs and keeps each IPv4 or IPv6 entry with its
 * numeric address and flags. The server's address comes from that list: the first IPv4 address of
 * the interface named in the settings, or else of the first up, non-loopback interface with IPv4.
 * The port comes from the settings and falls back to 8000. Whether a port is free is tested by
 * binding and listening on a probe socket that is closed at once.
 */
#include "server/InterfaceAddresses.h"

#include "platform/settings/Settings.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vv {

std::vector<InterfaceEntry> readInterfaceEntries() {
    std::vector<InterfaceEntry> entries;
    struct ifaddrs *list = nullptr;
    // If the list cannot be read, the result is empty, and every address lookup built on it then
    // returns an empty string.
    if (::getifaddrs(&list) != 0)
        return entries;
    for (auto *it = list; it; it = it->ifa_next) {
        if (!it->ifa_name || !it->ifa_addr)
            continue;
        int family = it->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6)
            continue;
        // getnameinfo needs the exact sockaddr size for the family, so the length is chosen from
        // the family already filtered above.
        socklen_t length =
            family == AF_INET ? sizeof(struct sockaddr_in) : sizeof(struct sockaddr_in6);
        char host[NI_MAXHOST];
        // NI_NUMERICHOST gives the address as text without a name lookup; an entry that cannot be
        // formatted is skipped.
        if (::getnameinfo(it->ifa_addr, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
            continue;
        InterfaceEntry entry;
        entry.name = it->ifa_name;
        entry.family = family;
        entry.address = host;
        entry.up = (it->ifa_flags & IFF_UP) != 0;
        entry.loopback = (it->ifa_flags & IFF_LOOPBACK) != 0;
        entries.push_back(std::move(entry));
    }
    ::freeifaddrs(list);
    return entries;
}

std::string firstIPv4Address(const std::vector<InterfaceEntry> &entries, std::string_view name) {
    for (const auto &e : entries)
        if (e.name == name && e.family == AF_INET && !e.address.empty())
            return e.address;
    return {};
}

std::string defaultInterfaceName(const std::vector<InterfaceEntry> &entries) {
    for (const auto &e : entries)
        if (e.up && !e.loopback && e.family == AF_INET && !e.address.empty())
            return e.name;
    return {};
}

std::string interfaceAddresses(std::string_view name) {
    return firstIPv4Address(readInterfaceEntries(), name);
}

std::string serverAddress() {
    auto entries = readInterfaceEntries();
    std::string chosen = settings::stringValue(settings::networkInterface).toStdString();
    // The default interface is used only when the setting is empty; a named interface that has no
    // IPv4 address gives an empty result.
    return firstIPv4Address(entries, chosen.empty() ? defaultInterfaceName(entries) : chosen);
}

uint16_t serverPort() {
    const int port = settings::value(QString::fromLatin1(settings::fileServerPort)).toInt();
    // A value that is not a number reads as 0, so it falls back to 8000, as does an out-of-range
    // value such as 70000.
    return port > 0 && port <= 65535 ? uint16_t(port) : uint16_t(8000);
}

std::string localServerURL(bool useTLS, std::string_view host) {
    std::string url = useTLS ? "https://" : "http://";
    url += host;
    // The port is the configured one, read again on each call, not the port of a running server.
    url += ':' + std::to_string(serverPort()) + '/';
    return url;
}

bool isPortAvailable(int port, const std::string &host) {
    if (port < 0 || port > 65535)
        return false;
    // SOCK_CLOEXEC keeps the probe descriptor out of any child process started while the probe is
    // open.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Connections of a stopped server linger in TIME_WAIT for a minute; they do not make the
    // port busy (the server reuses it at once), so they must not make the probe say so.
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    struct sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    // A host that is not dotted IPv4 text counts as unavailable, the same as a port that is
    // already bound.
    if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return false;
    }
    // The socket must also reach the listening state before the port counts as free; it is closed
    // right after, so the port stays open for the server.
    bool listening = ::listen(fd, 128) == 0;
    ::close(fd);
    return listening;
}

} // namespace vv
