/*
 * Answers questions about network interfaces from two kinds of source: the system's address list,
 * and text files in the kernel's layout. The two address lookups take a fresh snapshot through
 * ListInterfaceAddresses on each call and scan it for the first match, so nothing is cached or
 * shared between calls. The file readers treat an unreadable or malformed source as no answer, and
 * both pass interface names through IsValidInterfaceName.
 */
#include "host/net/Interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace host::net {

namespace {

// A null address, or a family other than IPv4 and IPv6, gives empty text. An IPv6 scope is not
// part of the result.
std::string NumericText(const sockaddr* address) {
  if (address == nullptr) return {};
  char text[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  } else if (address->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
  }
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::vector<InterfaceAddress> ListInterfaceAddresses() {
  std::vector<InterfaceAddress> result;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return result;
  for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // Interfaces without an address are listed with a null ifa_addr, so this test must come before
    // the family is read.
    if (entry->ifa_addr == nullptr || entry->ifa_name == nullptr) continue;
    const int family = entry->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    InterfaceAddress item;
    item.name = entry->ifa_name;
    item.index = if_nametoindex(entry->ifa_name);
    item.family = family;
    item.address = NumericText(entry->ifa_addr);
    item.netmask = NumericText(entry->ifa_netmask);
    // On Linux ifa_broadaddr shares its storage with the point-to-point peer address; the flag
    // tells which one it holds.
    if (family == AF_INET && (entry->ifa_flags & IFF_BROADCAST) != 0) {
      item.broadcast = NumericText(entry->ifa_broadaddr);
    }
    item.up = (entry->ifa_flags & IFF_UP) != 0;
    item.running = (entry->ifa_flags & IFF_RUNNING) != 0;
    item.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
    item.multicast = (entry->ifa_flags & IFF_MULTICAST) != 0;
    result.push_back(std::move(item));
  }
  // The list belongs to this function; the strings in result are copies and outlive it.
  freeifaddrs(list);
  return result;
}

// Compares text, not address values: an IPv6 address must be spelled as inet_ntop writes it,
// compressed and in lower case.
std::optional<std::string> InterfaceForAddress(std::string_view numericAddress) {
  for (const InterfaceAddress& item : ListInterfaceAddresses()) {
    if (item.address == numericAddress) return item.name;
  }
  return std::nullopt;
}

std::optional<std::string> Ipv4AddressOf(std::string_view interfaceName) {
  for (const InterfaceAddress& item : ListInterfaceAddresses()) {
    if (item.family == AF_INET && item.name == interfaceName) return item.address;
  }
  return std::nullopt;
}

std::string DefaultRouteInterface(const std::string& routeFile) {
  std::ifstream in(routeFile);
  if (!in) return {};
  std::string line;
  std::getline(in, line);  // column titles
  std::string best;
  // Metrics are compared with a strict "less than", so among routes of equal metric the first one
  // listed wins.
  long bestMetric = LONG_MAX;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name, destination, gateway, flags, refcnt, use, metric;
    // The seven leading columns are enough; the rest of the row is ignored, and a row with fewer
    // is skipped.
    if (!(fields >> name >> destination >> gateway >> flags >> refcnt >> use >> metric)) continue;
    // The destination column is eight hex digits, all zero for the default route.
    if (destination != "00000000" || !IsValidInterfaceName(name)) continue;
    char* end = nullptr;
    const unsigned long flagBits = std::strtoul(flags.c_str(), &end, 16);
    // Flags are hexadecimal: "0003" has bit 0 set and passes, "0002" does not.
    if ((flagBits & 0x1) == 0) continue;  // RTF_UP
    const long metricValue = std::strtol(metric.c_str(), &end, 10);
    if (*end != '\0') continue;
    if (metricValue < bestMetric) {
      bestMetric = metricValue;
      best = name;
    }
  }
  return best;
}

bool IsValidInterfaceName(std::string_view name) {
  // IFNAMSIZ counts the terminating zero, so with its Linux value of 16 the longest name has 15
  // bytes.
  if (name.empty() || name.size() >= IFNAMSIZ || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == ' ' || c == '\t' || c == '\n' || c == '\0') return false;
  }
  return true;
}

std::optional<HardwareAddress> ReadHardwareAddress(std::string_view interfaceName, const std::string& sysRoot) {
  // The name becomes a path component below, so a '/' or ".." in it could lead outside sysRoot.
  if (!IsValidInterfaceName(interfaceName)) return std::nullopt;
  std::ifstream in(sysRoot + "/" + std::string(interfaceName) + "/address");
  if (!in) return std::nullopt;
  std::string text;
  std::getline(in, text);
  // Six pairs of hex digits and five colons make 17 characters; getline has already dropped the
  // line break.
  if (text.size() != 17) return std::nullopt;
  HardwareAddress address{};
  bool allZero = true;
  for (size_t i = 0; i < 6; ++i) {
    const int high = HexDigit(text[i * 3]);
    const int low = HexDigit(text[i * 3 + 1]);
    // Octet i starts at character 3 * i: octet 1 is characters 3 and 4 with its colon at 5, while
    // octet 5 ends the text and has no colon. "a4" gives 10 * 16 + 4 = 164.
    if (high < 0 || low < 0 || (i < 5 && text[i * 3 + 2] != ':')) return std::nullopt;
    address[i] = static_cast<uint8_t>(high * 16 + low);
    allZero = allZero && address[i] == 0;
  }
  if (allZero) return std::nullopt;
  return address;
}

std::string FormatHardwareAddress(const HardwareAddress& address) {
  // 17 characters and the terminating zero.
  char text[18];
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", address[0], address[1], address[2],
                address[3], address[4], address[5]);
  return text;
}

}  // namespace host::net
