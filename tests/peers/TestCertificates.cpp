/*
 * Generates a small certificate chain with OpenSSL and keeps it on disk for as long as the object
 * lives. The constructor makes the folder, then the authority, then the server certificate, which
 * needs the authority's name and key, and last writes the PEM files. MakeCertificate builds both
 * kinds and tells them apart by a null issuer. Failures go through Check, which throws, so keys
 * and certificates sit in owning pointers. The authority's private key is never written and is
 * gone once the constructor ends.
 */
#include "tests/peers/TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace testpeers {

namespace {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate generation failed: ") + what);
}

KeyPtr MakeKey() {
  KeyPtr key(EVP_EC_gen("P-256"));
  Check(key != nullptr, "key");
  return key;
}

// X509_add_ext stores a copy, so the extension is freed here. The result is kept in a variable so
// that the free happens before Check can throw.
void AddExtension(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
  Check(extension != nullptr, "extension");
  bool added = X509_add_ext(cert, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  Check(added, "add extension");
}

// A certificate for `key` named `commonName`, signed by issuer/issuerKey (self-signed when the
// issuer is null).
CertPtr MakeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                        long serial) {
  CertPtr cert(X509_new());
  Check(cert != nullptr, "certificate");
  X509* x = cert.get();
  // The field counts from zero: 2 means X.509 version 3, which extensions require.
  Check(X509_set_version(x, 2) == 1, "version");
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
  // Both offsets are seconds from now. Starting an hour back tolerates a clock that runs slightly
  // behind; the end is 48 hours ahead.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 2L * 24 * 3600);
  Check(X509_set_pubkey(x, key) == 1, "public key");
  // This is the certificate's own name object, so the entries added below need no separate call to
  // set the subject.
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Skyvexer tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1,
                             -1, 0);
  Check(X509_set_issuer_name(x, issuer != nullptr ? X509_get_subject_name(issuer) : name) == 1, "issuer");

  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The "hash" and "keyid" values are computed from this context, so the public key must already
  // be set, and the issuer must already carry its subject key identifier.
  X509V3_set_ctx(&ctx, issuer != nullptr ? issuer : x, x, nullptr, nullptr, 0);
  AddExtension(x, &ctx, NID_subject_key_identifier, "hash");
  if (issuer == nullptr) {
    AddExtension(x, &ctx, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(x, &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExtension(x, &ctx, NID_authority_key_identifier, "keyid:always");
    AddExtension(x, &ctx, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(x, &ctx, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    AddExtension(x, &ctx, NID_ext_key_usage, "serverAuth");
    // TLS clients match the host against these names, so both ways of addressing the loopback host
    // are listed.
    AddExtension(x, &ctx, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  }
  // Signing comes last because the signature covers all fields and extensions above. X509_sign
  // returns the signature's size, hence the test for more than 0.
  Check(X509_sign(x, issuerKey != nullptr ? issuerKey : key, EVP_sha256()) > 0, "sign");
  return cert;
}

// Writes the certificate if there is one, otherwise the key, unencrypted.
void WritePem(const std::string& path, X509* cert, EVP_PKEY* key) {
  FILE* file = std::fopen(path.c_str(), "wb");
  Check(file != nullptr, "open PEM file");
  bool ok = cert != nullptr ? PEM_write_X509(file, cert) == 1
                            : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  // fclose stands first so that it runs even after a failed write; it also reports errors from
  // flushing the buffer.
  ok = std::fclose(file) == 0 && ok;
  Check(ok, "write PEM file");
}

}  // namespace

TestCertificates::TestCertificates() {
  std::string templ = (std::filesystem::temp_directory_path() / "skyvexer-certs-XXXXXX").string();
  // mkdtemp replaces the XXXXXX inside templ, so dir_ can be set only afterwards.
  Check(mkdtemp(templ.data()) != nullptr, "temporary folder");
  dir_ = templ;
  caFile_ = dir_ + "/ca.pem";
  certFile_ = dir_ + "/server.pem";
  keyFile_ = dir_ + "/server-key.pem";
  try {
    KeyPtr caKey = MakeKey();
    CertPtr ca = MakeCertificate(caKey.get(), "Skyvexer Test CA", nullptr, nullptr, 1);
    KeyPtr serverKey = MakeKey();
    CertPtr server = MakeCertificate(serverKey.get(), "127.0.0.1", ca.get(), caKey.get(), 2);
    WritePem(caFile_, ca.get(), nullptr);
    WritePem(certFile_, server.get(), nullptr);
    WritePem(keyFile_, nullptr, serverKey.get());
  } catch (...) {
    // The destructor does not run when a constructor throws, so the folder is removed here. The
    // error_code form keeps a failed removal from replacing the original exception.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    throw;
  }
}

TestCertificates::~TestCertificates() {
  // The error_code form does not report a failed removal by throwing, which a destructor must not
  // do.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

}  // namespace testpeers
