// TestCertificates: a throw-away certificate authority and a server certificate it signed for
// 127.0.0.1 and localhost, written as PEM files to a fresh temporary folder that is removed
// with the object. Used by the loopback peers' TLS mode and by tests that trust the CA.
// Stands on OpenSSL's C API; throws std::runtime_error when generation fails.
#pragma once

#include <string>

namespace testpeers {

class TestCertificates {
 public:
  TestCertificates();
  ~TestCertificates();
  TestCertificates(const TestCertificates&) = delete;
  TestCertificates& operator=(const TestCertificates&) = delete;

  const std::string& dir() const { return dir_; }
  const std::string& caFile() const { return caFile_; }            // the authority's certificate
  const std::string& serverCertFile() const { return certFile_; }  // the server's certificate
  const std::string& serverKeyFile() const { return keyFile_; }    // the server's private key

 private:
  std::string dir_;
  std::string caFile_;
  std::string certFile_;
  std::string keyFile_;
};

}  // namespace testpeers
