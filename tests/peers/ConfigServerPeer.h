// ConfigServerPeer: the configuration server on loopback, over HTTPS with the test authority.
// It serves "/sv/setup.txt" enciphered (AES-128-CBC, PKCS#7) with the key and IV a test gives,
// or any scripted reply on a path (a 404 page, an empty 200, a delay, a redirect, garbage), and
// logs what it was asked. Stands on HttpPeer and host/crypto.
#pragma once

#include <string>

#include "tests/peers/HttpPeer.h"

namespace testpeers {

class ConfigServerPeer {
 public:
  ConfigServerPeer();

  HttpPeer& http() { return http_; }
  // "127.0.0.1:<port>", the form of the configuration-host setting.
  std::string host() const;
  std::string caFile() const { return http_.caFile(); }

  // Serves the plain text as setup.txt, enciphered with the key and IV (32 hex digits each).
  void ServeSetup(const std::string& plain, const std::string& keyHex, const std::string& ivHex);
  // Serves any reply on a path.
  void Serve(const std::string& path, PeerReply reply) { http_.Route("GET", path, std::move(reply)); }

  // The cipher text of plain under the key and IV (32 hex digits each).
  static std::string Encipher(const std::string& plain, const std::string& keyHex, const std::string& ivHex);

 private:
  HttpPeer http_;
};

}  // namespace testpeers
