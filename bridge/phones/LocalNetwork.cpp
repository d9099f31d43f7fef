/*
 * Asks the system afresh on each call, caching nothing, for the name this computer goes by and its
 * IPv4 addresses. The name comes from the Avahi daemon, with the system's host name as the
 * fallback. The addresses come from getifaddrs and are filtered and turned into text by
 * ipv4AddressesOf, which leaves ownership of the list with its caller.
 */
#include "bridge/phones/LocalNetwork.h"

#include <QSysInfo>

#include <avahi-client/client.h>
#include <avahi-common/simple-watch.h>

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>

namespace LocalNetwork {

namespace {

constexpr socklen_t numericHostLength = 1025;

// One short synchronous round trip to the daemon; no daemon answers at once with an error.
QString avahiHostName()
{
    AvahiSimplePoll* poll = avahi_simple_poll_new();
    if (!poll)
        return {};
    int error = 0;
    AvahiClient* client = avahi_client_new(
        avahi_simple_poll_get(poll), AvahiClientFlags(0), [](AvahiClient*, AvahiClientState, void*) {},
        nullptr, &error);
    QString name;
    if (client) {
        // The name belongs to the client, so it is copied before the client is freed; the client
        // in turn goes before the poll object it runs on.
        if (const char* hostName = avahi_client_get_host_name(client))
            name = QString::fromUtf8(hostName);
        avahi_client_free(client);
    }
    avahi_simple_poll_free(poll);
    return name;
}

} // namespace

QString localHostName()
{
    const QString claimed = avahiHostName();
    if (!claimed.isEmpty())
        return claimed + QStringLiteral(".local");
    return QSysInfo::machineHostName();
}

QStringList ipv4AddressesOf(const ifaddrs* interfaces)
{
    QStringList addresses;
    for (const ifaddrs* entry = interfaces; entry; entry = entry->ifa_next) {
        // An interface without an address has a null ifa_addr, so that test must come before the
        // family is read.
        if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK) || !entry->ifa_addr ||
            entry->ifa_addr->sa_family != AF_INET)
            continue;
        char host[numericHostLength];
        if (getnameinfo(entry->ifa_addr, sizeof(sockaddr_in), host, numericHostLength, nullptr, 0,
                        NI_NUMERICHOST) != 0)
            continue;
        const QString text = QString::fromLatin1(host);
        if (!addresses.contains(text))
            addresses.append(text);
    }
    return addresses;
}

QStringList localIPv4Addresses()
{
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0)
        return {};
    QStringList addresses = ipv4AddressesOf(interfaces);
    freeifaddrs(interfaces);
    return addresses;
}

} // namespace LocalNetwork
