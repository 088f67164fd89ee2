// VelmoraManager: the game's one entry to the ad and cross-promotion service. It keeps the
// application's token and secret (first Init only), reports the application's opening and
// resumptions, and asks for named placements while its gate is open. The ad client behind it is
// a replaceable Backend; the default one has no client and sends nothing. The token and secret
// are secret settings and are never logged. Stands on host::Settings and host::Log.
#pragma once

#include <functional>
#include <memory>
#include <string>

class VelmoraManager {
 public:
  // Settings holding the application's token and secret (secrets, with the built-in values).
  static constexpr const char* kTokenSetting = "velmora.app_token";
  static constexpr const char* kSecretSetting = "velmora.app_secret";

  // Called once when a placement's content will not be shown: the request failed (no connection,
  // the service unreachable or answering with an error) or the service had nothing to show. Never
  // called for content that shows.
  using NotShown = std::function<void()>;

  class Backend {
   public:
    virtual ~Backend() = default;
    // The service's open request (sent for the opening and for every resumption).
    virtual void SendOpen(const std::string& token, const std::string& secret);
    // A content request for the named placement; `notShown` (may be empty) as above. Without an
    // ad client nothing can be shown, and it is called at once.
    virtual void SendPlacementRequest(const std::string& token, const std::string& secret,
                                      const std::string& placement, bool showOverlayImmediately,
                                      NotShown notShown);
  };

  static VelmoraManager* GetInstance();
  static void ResetInstanceForTesting();
  // The configured token and secret, for start-up to pass to Init.
  static std::string ConfiguredToken();
  static std::string ConfiguredSecret();

  void SetBackend(std::shared_ptr<Backend> backend);

  // The game's name for a placement: "<base>_paid" for the paid app type (2), the base
  // otherwise; "more_games" has no paid variant.
  static std::string PlacementFor(const std::string& base, int appType);

  // Keeps copies of both on the first call; while a token or a secret is held, a later call
  // changes nothing.
  void Init(char const* token, char const* secret);
  // Opens (true) or closes the gate of placement requests; open at construction.
  void SetCanSendRequest(bool can);
  // Open reports are not gated; without token and secret they only log "not initialised".
  void ReportAppOpen();
  void ReportAppResume();
  // Sends the placement request when the gate is open and token and secret are held; `notShown`
  // goes with it, and is called at once for a request that is not sent.
  void SendRequest(char const* placement, bool showOverlayImmediately, NotShown notShown = nullptr);

  bool IsInitialised() const { return m_pToken != nullptr && m_pSecret != nullptr; }
  bool CanSendRequest() const { return m_bCanSendRequest; }

  ~VelmoraManager();
  VelmoraManager(const VelmoraManager&) = delete;
  VelmoraManager& operator=(const VelmoraManager&) = delete;

  char* m_pToken = nullptr;   // owned copy; null until Init
  char* m_pSecret = nullptr;  // owned copy; null until Init
  bool m_bCanSendRequest = true;
  bool m_bVerbose = false;  // logs every decision when set (nothing sets it)

 private:
  VelmoraManager();
  void ReportOpen(const char* which);

  std::shared_ptr<Backend> m_pBackend;
};
