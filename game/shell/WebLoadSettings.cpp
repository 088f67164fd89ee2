#include "game/shell/WebLoadSettings.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "game/shell/CrypterSession_SVX.h"
#include "game/shell/WebStream.h"
#include "host/core/AtomicFile.h"
#include "host/core/Ending.h"
#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/Settings.h"
#include "host/core/StoreFile.h"
#include "host/crypto/Hex.h"
#include "vuz/types/String.h"

namespace {

constexpr const char* kTag = "config";

const bool kDefaults = host::Settings::DefineDefault(WebLoadSettings::kHostSetting, "") &&
                       host::Settings::DefineDefault(WebLoadSettings::kSetupKeySetting,
                                                     WebLoadSettings::kDefaultSetupKeyHex, true) &&
                       host::Settings::DefineDefault(WebLoadSettings::kSetupIvSetting,
                                                     WebLoadSettings::kDefaultSetupIvHex, true);

char* Duplicate(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t n = std::strlen(text);
  char* copy = new char[n + 1];
  std::memcpy(copy, text, n + 1);
  return copy;
}

bool Read16(const std::string& hex, const char* fallbackHex, uint8_t out[16]) {
  auto bytes = host::crypto::HexDecode(hex);
  if (!bytes || bytes->size() != 16) {
    host::Log::Warningf(kTag, "a setup.txt key setting is not 32 hex digits; the built-in one is used");
    bytes = host::crypto::HexDecode(fallbackHex);
    if (!bytes || bytes->size() != 16) return false;
  }
  std::memcpy(out, bytes->data(), 16);
  return true;
}

// The names a failed decipher gives in place of a text; none of them holds a record.
bool IsFailureName(const std::string& text) {
  for (const char* name :
       {"PARAM_ERROR", "BUFFER_TOO_SMALL", "MEMORY_FAILURE", "ALIGNMENT", "DECODE_ERROR", "UNIMPLEMENTED"}) {
    if (text == name) return true;
  }
  return false;
}

// The copy kept in Documents, read by the one rule of the stores: true with its bytes when it reads
// and deciphers (it was kept only once it did). One that is no file of ours (a folder, a FIFO, one
// larger than any fetch keeps) or does not decipher is damaged and set aside; one that cannot be
// read now is left as it is for the run (one log line each). Missing is a start that never fetched.
bool ReadKeptCopy(std::string& cipher) {
  const std::string documents = host::Paths::Current().documents();
  if (documents.empty()) return false;
  const std::string path = documents + "/" + WebLoadSettings::kFileName;
  host::Bytes bytes;
  host::ErrorPtr error;
  switch (host::ReadStoreFile(path, bytes, WebLoadSettings::kMaxSetupBytes, kTag, &error)) {
    case host::ReadOutcome::kRead:
      break;
    case host::ReadOutcome::kMissing:
    case host::ReadOutcome::kCannotReadNow:  // said in its one line
      return false;
    case host::ReadOutcome::kDamaged:
      host::SetAsideDamaged(path, error->description(), kTag);
      return false;
  }
  const std::string plain = WebLoadSettings::Decipher(bytes.data(), bytes.size());
  if (IsFailureName(plain)) {
    host::SetAsideDamaged(path, "it does not decipher (" + plain + ")", kTag);
    return false;
  }
  cipher.assign(bytes.begin(), bytes.end());
  return true;
}

// The bundle's copy (no store's file: it is read as it is, within the same bound).
bool ReadBundleCopy(std::string& cipher) {
  const std::string bundle = host::Paths::Current().bundle();
  if (bundle.empty()) return false;
  host::Bytes bytes;
  if (host::ErrorPtr error =
          host::ReadFile(bundle + "/" + WebLoadSettings::kFileName, bytes, WebLoadSettings::kMaxSetupBytes)) {
    if (host::OutcomeOf(error) != host::ReadOutcome::kMissing)
      host::Log::Warningf(kTag, "the bundle's setup.txt cannot be read: %s", error->description().c_str());
    return false;
  }
  cipher.assign(bytes.begin(), bytes.end());
  return true;
}

}  // namespace

WebLoadSettings::Transaction::~Transaction() {
  delete[] productId;
  delete[] amountText;
  delete[] bonusText;
}

WebLoadSettings::WebLoadSettings(const char* serverHost, int32_t theme, Transaction* firstOffer)
    : server(Duplicate(serverHost != nullptr ? serverHost : "")), themeId(theme) {
  (void)kDefaults;
  if (firstOffer != nullptr) transactions.Add(firstOffer);
}

WebLoadSettings::~WebLoadSettings() {
  ClearTransactions();
  delete[] server;
}

void WebLoadSettings::ClearTransactions() {
  for (int i = 0; i < transactions.Length(); ++i) delete transactions[i];
  transactions.clear();
}

WebLoadSettings::Transaction* WebLoadSettings::GetTransactionByValue(int32_t amount) const {
  for (int i = 0; i < transactions.Length(); ++i) {
    if (transactions[i] != nullptr && transactions[i]->amount == amount) return transactions[i];
  }
  return nullptr;
}

bool WebLoadSettings::SetupKeyAndIv(uint8_t key[16], uint8_t iv[16]) {
  const host::Settings& settings = host::Settings::Current();
  return Read16(settings.Get(kSetupKeySetting), kDefaultSetupKeyHex, key) &&
         Read16(settings.Get(kSetupIvSetting), kDefaultSetupIvHex, iv);
}

std::string WebLoadSettings::SetupUrl() {
  const std::string host = host::Settings::Current().Get(kHostSetting);
  if (host.empty()) return {};
  return "https://" + host + kPath;
}

std::string WebLoadSettings::Decipher(const uint8_t* bytes, size_t count) {
  uint8_t key[16];
  uint8_t iv[16];
  if (!SetupKeyAndIv(key, iv)) return "PARAM_ERROR";
  CrypterSession_SVX session(key, iv);
  return session.decrypt(bytes, count);
}

void WebLoadSettings::ParseRecords(const char* plainText) {
  ClearTransactions();
  const VUZ::Types::String text(plainText);
  int pos = 0;
  for (;;) {
    char* value = nullptr;
    if (text.FindTextBetweenMarkers(pos, "SERVER=", ";", value)) {
      delete[] server;
      server = value;
      continue;
    }
    if (text.FindTextBetweenMarkers(pos, "THEME_ID=", ";", value)) {
      themeId = static_cast<int32_t>(std::atoi(value));
      delete[] value;
      continue;
    }
    auto offer = std::make_unique<Transaction>();
    if (!text.FindTextBetweenMarkers(pos, "BATTERIES=", ",", offer->productId)) break;
    if (text.FindTextBetweenMarkers(pos, nullptr, ",", offer->amountText)) {
      offer->amount = static_cast<int32_t>(std::atoi(offer->amountText));
    }
    if (text.FindTextBetweenMarkers(pos, nullptr, ";", offer->bonusText)) {
      offer->bonus = static_cast<int32_t>(std::atoi(offer->bonusText));
    }
    transactions.Add(offer.release());
  }
}

void WebLoadSettings::LoadSettings() {
  std::string cipher;
  bool have = false;

  const std::string url = SetupUrl();
  if (!url.empty()) {
    int length = 0;
    std::unique_ptr<uint8_t[]> body(WebStream::downloadFileWithTimeout(url.c_str(), length, kMaxSetupBytes));
    if (length >= 1) {
      // A fresh copy replaces the cached one only when it deciphers; an error page or a damaged
      // transfer must not take the place of a good configuration.
      const std::string plain = Decipher(body.get(), static_cast<size_t>(length));
      if (IsFailureName(plain)) {
        host::Log::Warningf(kTag, "the fetched setup.txt does not decipher (%s); the kept copy is used",
                            plain.c_str());
      } else {
        // A copy that cannot be kept (a full disk) still configures this run.
        const std::string documents = host::Paths::Current().documents();
        if (documents.empty()) {
          host::Log::Warningf(kTag,
                              "setup.txt could not be kept: no Documents folder; the fetched copy is used");
        } else if (host::ErrorPtr error = host::WriteFileAtomically(documents + "/" + kFileName, body.get(),
                                                                    static_cast<size_t>(length), 0644)) {
          host::Log::Warningf(kTag, "setup.txt could not be kept in Documents (%s); the fetched copy is used",
                              error->localizedDescription().c_str());
        }
        cipher.assign(reinterpret_cast<const char*>(body.get()), static_cast<size_t>(length));
        have = true;
      }
    }
  }
  const char* source = "the configuration server";
  // A program ending (the fetch gave up for it, or was never made) reads no copy: the kept one and
  // the bundle's would be read on a disk that may be slow, for a run that draws nothing more. The
  // built-in offer stands.
  if (!have && host::LookForEnding()) return;
  if (!have) {
    source = "the kept copy";
    have = ReadKeptCopy(cipher);
  }
  if (!have) {
    source = "the bundle";
    have = ReadBundleCopy(cipher);
  }
  if (!have) return;

  const std::string plain = Decipher(reinterpret_cast<const uint8_t*>(cipher.data()), cipher.size());
  ParseRecords(plain.c_str());
  host::Log::Infof(kTag, "setup.txt from %s: theme %d, %d battery offers", source, static_cast<int>(themeId),
                   transactions.Length());
}
