#pragma once

#include <QString>
#include <QStringList>

struct ifaddrs;

// What the pairing invite tells a phone about how to reach this computer.
namespace LocalNetwork {

// The multicast-DNS host name ("name.local") as the Avahi daemon has claimed it; without a running daemon,
// the host name as the system gives it, unchanged.
QString localHostName();

// The numeric IPv4 addresses of the interfaces that are up and not loopback, in the system's order,
// each once. Link-local addresses are kept; IPv6 is not listed.
QStringList localIPv4Addresses();
// The same over a given interface list (for tests).
QStringList ipv4AddressesOf(const ifaddrs* interfaces);

} // namespace LocalNetwork
