// NetworkAddress: an IPv4 address (four octets, most significant first) with a port, read from
// dotted-quad text and turned into a socket address. Used by the chat transport's frames and
// reachability. Stands on the C library only.
#pragma once

#include <netinet/in.h>

#include <cstdint>

namespace TovanNet {

class NetworkAddress {
 public:
  NetworkAddress() = default;
  explicit NetworkAddress(const char* text) { *this = text; }

  // "a.b.c.d:port" or "a.b.c.d"; each number's low 8 bits become the octet. Reading stops at the
  // first part that does not match; unread fields keep their values (a host name changes
  // nothing). A null text changes nothing.
  NetworkAddress& operator=(const char* text);

  operator unsigned int() const;
  operator sockaddr_in() const;

  uint8_t octet(int i) const { return octets_[i & 3]; }
  uint16_t port() const { return port_; }
  void setPort(uint16_t port) { port_ = port; }

 private:
  uint8_t octets_[4] = {0, 0, 0, 0};
  uint16_t port_ = 0;
};

}  // namespace TovanNet
