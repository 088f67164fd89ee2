#include "tests/peers/ConfigServerPeer.h"

#include <stdexcept>

#include "host/crypto/Aes.h"
#include "host/crypto/Hex.h"

namespace testpeers {

namespace {
HttpPeer::Options TlsOptions() {
  HttpPeer::Options options;
  options.tls = true;
  return options;
}
}  // namespace

ConfigServerPeer::ConfigServerPeer() : http_(TlsOptions()) {}

std::string ConfigServerPeer::host() const { return "127.0.0.1:" + std::to_string(http_.port()); }

std::string ConfigServerPeer::Encipher(const std::string& plain, const std::string& keyHex, const std::string& ivHex) {
  auto key = host::crypto::HexDecode(keyHex);
  auto iv = host::crypto::HexDecode(ivHex);
  if (!key || !iv) throw std::invalid_argument("key and IV must be hex");
  const host::crypto::AesResult result = host::crypto::Aes128CbcEncrypt(*key, *iv, plain);
  if (!result.ok()) throw std::runtime_error("cannot encipher");
  return std::string(result.data.begin(), result.data.end());
}

void ConfigServerPeer::ServeSetup(const std::string& plain, const std::string& keyHex, const std::string& ivHex) {
  PeerReply reply;
  reply.body = Encipher(plain, keyHex, ivHex);
  reply.contentType = "application/octet-stream";
  Serve("/sv/setup.txt", reply);
}

}  // namespace testpeers
