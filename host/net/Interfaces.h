// Interfaces: what the machine's network interfaces are. Lists every interface address
// (getifaddrs), names the interface of the IPv4 default route (/proc/net/route) and reads an
// interface's link-level address (/sys/class/net/<name>/address). The file locations are
// parameters so tests can point them at fixtures. Used by reachability, the clients' device
// identifiers and the local-network session. Stands on nothing but the C library.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host::net {

struct InterfaceAddress {
  std::string name;       // "lo", "eth0", ...
  unsigned index = 0;     // if_nametoindex
  int family = 0;         // AF_INET or AF_INET6
  std::string address;    // numeric text
  std::string netmask;    // numeric text, may be empty
  std::string broadcast;  // IPv4 broadcast address when the interface has one
  bool up = false;
  bool running = false;
  bool loopback = false;
  bool multicast = false;
};

using HardwareAddress = std::array<uint8_t, 6>;

// Every IPv4 and IPv6 address of every interface, in the order the system lists them.
std::vector<InterfaceAddress> ListInterfaceAddresses();

// The interface holding the numeric address text, or nothing.
std::optional<std::string> InterfaceForAddress(std::string_view numericAddress);

// The first IPv4 address of the named interface, or nothing.
std::optional<std::string> Ipv4AddressOf(std::string_view interfaceName);

// The interface of the IPv4 default route, read from a file in the layout of /proc/net/route
// (the route with destination 0 and the lowest metric); empty when there is none.
std::string DefaultRouteInterface(const std::string& routeFile = "/proc/net/route");

// True for a name an interface can have: 1 to 15 bytes, no '/', no blank, not "." or "..".
bool IsValidInterfaceName(std::string_view name);

// The link-level address of the named interface, read from "<sysRoot>/<name>/address"; nothing
// for an invalid name, a missing interface, an address that is not six hex octets, or all
// zeroes (the loopback interface's).
std::optional<HardwareAddress> ReadHardwareAddress(std::string_view interfaceName,
                                                   const std::string& sysRoot = "/sys/class/net");

// "aa:bb:cc:dd:ee:ff" in lower case.
std::string FormatHardwareAddress(const HardwareAddress& address);

}  // namespace host::net
