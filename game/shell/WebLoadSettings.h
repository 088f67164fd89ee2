// WebLoadSettings: the start-up configuration from the configuration server's "setup.txt": the
// online match server's host, the proposed theme and the battery offers on sale. LoadSettings
// fetches it once (5 s at most; skipped when no configuration host is set), keeps the fetched
// copy in Documents (a copy that cannot be kept still serves the run), falls back to that copy
// (read by the one rule of the stores: one that is no file of ours or does not decipher is set
// aside) and then to the bundle's, deciphers it (AES-128-CBC) and reads its records; a program that
// is ending reads neither copy and keeps the built-in offer (host/core/Ending.h). The loading
// screen creates it; the purchases, the main menu and the lobby read it. Stands on WebStream,
// CrypterSession_SVX, host's store rule and the engine's String.
#pragma once

#include <cstdint>
#include <string>

#include "vuz/types/Array.h"

class WebLoadSettings {
 public:
  // Settings: the configuration server's host ("name" or "name:port"; empty skips the fetch),
  // and the key and IV of setup.txt as 32 hex digits each (secrets, never logged).
  static constexpr const char* kHostSetting = "config.host";
  static constexpr const char* kSetupKeySetting = "config.setup_key";
  static constexpr const char* kSetupIvSetting = "config.setup_iv";
  static constexpr const char* kDefaultSetupKeyHex = "5A1C93E7B2046DF8A9C03E5176B4D28F";
  static constexpr const char* kDefaultSetupIvHex = "C47E0A92B315F86D2E7049BD61A3C58E";
  static constexpr const char* kFileName = "setup.txt";
  static constexpr const char* kPath = "/sv/setup.txt";
  // The most setup.txt may hold: a handful of enciphered records (server, theme, battery offers).
  // A fetch takes no more, so the copy kept in Documents is never larger, and it is read up to it.
  static constexpr uint64_t kMaxSetupBytes = 16 * 1024;

  // One battery offer; owns its three texts (allocated with new[]).
  struct Transaction {
    Transaction() = default;
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    char* productId = nullptr;
    char* amountText = nullptr;
    char* bonusText = nullptr;
    int32_t amount = 0;
    int32_t bonus = 0;
  };

  // Copies the host, keeps the theme and adopts firstOffer (when not null).
  WebLoadSettings(const char* serverHost, int32_t theme, Transaction* firstOffer);
  ~WebLoadSettings();
  WebLoadSettings(const WebLoadSettings&) = delete;
  WebLoadSettings& operator=(const WebLoadSettings&) = delete;

  void LoadSettings();
  // The first offer of that amount, or null.
  Transaction* GetTransactionByValue(int32_t amount) const;

  // Reads the records of a deciphered text into the fields (the offers are replaced).
  void ParseRecords(const char* plainText);
  // Deciphers setup.txt's bytes with the configured key and IV; the plain text, or the failure's
  // name ("DECODE_ERROR", ...) which holds no record.
  static std::string Decipher(const uint8_t* bytes, size_t count);
  // The 16-byte key and IV from the settings (the defaults when a setting is not 32 hex digits).
  static bool SetupKeyAndIv(uint8_t key[16], uint8_t iv[16]);
  // The URL of setup.txt on the configured host; empty without a host.
  static std::string SetupUrl();

  char* server = nullptr;
  VUZ::Types::Array<Transaction*> transactions;
  int32_t themeId = 0;

 private:
  void ClearTransactions();
};
