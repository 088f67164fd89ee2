/*
 * Parses dotted-quad text into octets and a port held in host byte order, and switches to network
 * order only when a sockaddr_in is built.
 */
#include "net/NetworkAddress.h"

#include <cstdio>
#include <cstring>

namespace TovanNet {

NetworkAddress& NetworkAddress::operator=(const char* text) {
  if (text == nullptr) return *this;
  unsigned short parts[5];
  bool withPort = std::strchr(text, ':') != nullptr;
  int read = withPort ? std::sscanf(text, "%hu.%hu.%hu.%hu:%hu", &parts[0], &parts[1], &parts[2], &parts[3],
                                    &parts[4])
                      : std::sscanf(text, "%hu.%hu.%hu.%hu", &parts[0], &parts[1], &parts[2], &parts[3]);
  // sscanf returns how many leading fields it read, or a negative value for empty text, so parts
  // it did not fill are never used. An input of 300 is stored as 300 & 0xff = 44.
  for (int i = 0; i < read && i < 4; ++i) octets_[i] = static_cast<uint8_t>(parts[i] & 0xff);
  if (withPort && read == 5) port_ = parts[4];
  return *this;
}

NetworkAddress::operator unsigned int() const {
  return (static_cast<unsigned>(octets_[0]) << 24) | (static_cast<unsigned>(octets_[1]) << 16) |
         (static_cast<unsigned>(octets_[2]) << 8) | static_cast<unsigned>(octets_[3]);
}

NetworkAddress::operator sockaddr_in() const {
  sockaddr_in address;
  std::memset(&address, 0, sizeof(address));
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(static_cast<unsigned int>(*this));
  address.sin_port = htons(port_);
  return address;
}

}  // namespace TovanNet
