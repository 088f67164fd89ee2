// OstrelUtil: the analytics agent's toolbox. The debug-log and error-display switches every
// agent line consults, the handler of failures caught inside the agent, the agent's file
// directory and backup exclusion, device facts and the identifiers the session report carries,
// the persistent UID, and string, URL, orientation and view helpers. Also the agent's clock, which
// tests replace with a manual one. Stands on host/core (Settings, Device, Paths, Pasteboard,
// Log, Clock), host/crypto (SHA-1, UUID, CRC-32), host/net and host/services for the interface
// list and the advertising identifier, and host/ui's view tree.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "host/core/Clock.h"
#include "host/core/Error.h"
#include "host/core/Value.h"

// A failure raised inside the agent (the exceptions its guards catch).
namespace host::ui {
class View;
}

struct OstrelFailure {
  std::string name;
  std::string reason;
  host::ValueDictionary userInfo;
};

class OstrelUtil {
 public:
  OstrelUtil() = delete;

  // Setting naming the network interface whose link-level address makes the hardware
  // identifiers; the default names an interface this host does not have.
  static constexpr const char* kInterfaceSetting = "analytics.hardware_interface";
  static constexpr const char* kDefaultInterface = "en0";

  // Logging and errors.
  static void setDebugLogEnabled(bool enabled);
  static bool isDebugLogEnabled();
  static void setShowErrorInLogEnabled(bool enabled);
  static bool isShowErrorInLogEnabled();
  // Writes one line with the "Ostrel" tag when debug logging is on.
  static void DebugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
  // Writes one line whatever the switch.
  static void AlwaysLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
  // The masked form of a user ID, gender, push token or key for debug lines.
  static std::string Mask(const std::string& text);
  static void handleException(const OstrelFailure& failure);
  static void handleException(const host::Error& error);
  static void handleException(const std::string& what);
  // Runs body; anything thrown is handed to handleException and swallowed.
  template <typename Body>
  static void Guard(Body&& body) {
    try {
      body();
    } catch (...) {
      HandleCurrentException();
    }
  }
  // Hands the exception being handled to handleException.
  static void HandleCurrentException();

  // The agent's clock (wall time for dates); null restores the real clock.
  static void SetClock(std::shared_ptr<host::Clock> clock);
  static host::Clock& clock();
  // Now as seconds since 1970.
  static double Now();

  // Files.
  // The system version text; a test may replace it (nothing restores uname's).
  static void SetSystemVersionForTesting(std::optional<std::string> text);
  static std::string systemVersion();
  static int32_t getSystemVersionAsAnInteger();
  static int32_t SystemVersionFromText(const std::string& text);
  static std::string filePathDirectory();
  static std::string oldFilePathDirectoryUptilAgentVersion109();
  static bool addSkipBackupAttributeToItemAtURL(const std::string& path);
  // A file-name part from outside text: [A-Za-z0-9_-] kept, every other byte as %XX.
  static std::string SafeFileComponent(const std::string& text);

  // Device facts.
  static std::string devicePlatform();
  static int32_t deviceMemory();
  static int32_t deviceCPUFrequency();
  static bool isIPad();
  static bool theAppIsActive();
  static void SetAppActive(bool active);
  static host::ValueDictionary iTunesMetadataPlist();

  // Device identifiers.
  static std::string ostrelGetMacAddress(const std::string& interfaceName);
  static std::optional<host::Bytes> getMACUID();
  static std::optional<host::Bytes> getMACBasedUID();
  static std::optional<std::string> getIdentifierForAdvertiser();
  static std::optional<std::string> getIdentifierForVendor();
  static host::Bytes hashData(const host::Bytes& data);
  static std::string hashDataToHexString(const host::Bytes& data, size_t length);
  static std::string generateCFUUID();
  static std::string generateCFUUIDBasedUID();
  static std::string getCFUUIDBasedUIDWithChecksum(const std::string& uid);
  static uint32_t generateCFUUIDBasedUIDChecksum(const std::string& text);
  static std::string getCFUUIDBasedUIDAndStatus(int* status);
  // Test seams for the interface list and the advertising identifier.
  using MacLookup = std::function<std::string(const std::string& interfaceName)>;
  static void SetMacLookupForTesting(MacLookup lookup);

  // Strings, URLs and data.
  static std::string encodeToPercentEscapeString(const std::string& text);
  static std::string decodeFromPercentEscapeString(const std::string& text);
  static std::optional<std::map<std::string, std::string>> createParamKeysDictFromUrlParams(
      const std::string& text, std::string* header, std::string* pairs);
  struct Range {
    size_t location = 0;
    size_t length = 0;
  };
  static Range ostrelRangeOfData(const host::Bytes& needle, const host::Bytes& haystack);
  static std::optional<double> convertStrToNum(const std::string& text);
  static bool addToSet(std::set<std::string>& set, const std::string& object);

  // The report checksum: CRC-32 of the bytes.
  static uint32_t dataChecksum(const host::Bytes& data);

  // Orientation and screen. Orientation codes: 1 portrait, 2 upside down, 3 landscape right,
  // 4 landscape left.
  struct Screen {
    bool present = true;
    double width = 320;
    double height = 480;
    int statusBarOrientation = 1;
    int deviceOrientation = 1;
  };
  static void SetScreen(const Screen& screen);
  static Screen screen();
  static std::optional<std::string> getOrientationStrFromInterfaceOrientation(int orientation);
  static bool canvasInLandscapeRight();
  static bool canvasInLandscapeLeft();
  static bool canvasInPortraitUpsideDown();
  static bool canvasInLandscape();
  static std::string getCanvasOrientation();
  static bool canvasInLandscapeRight(const std::optional<std::string>& orientation);
  static bool canvasInLandscapeLeft(const std::optional<std::string>& orientation);
  static bool canvasInPortraitUpsideDown(const std::optional<std::string>& orientation);
  static bool canvasInLandscape(const std::optional<std::string>& orientation);
  static int currentInterfaceOrientation();
  struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
  };
  static Rect screenBounds();
  static Rect screenBounds(const std::optional<std::string>& orientation);

  // Views, over host/ui's view tree. Visible: the view is in the key window, not hidden itself,
  // and the centre of its bounds, in the key window's coordinates, lies inside the key window's
  // bounds. False for null.
  static bool viewIsVisible(const host::ui::View* view);
  // Whether the key window is one that shows an alert over the application.
  static bool isKeyWindowAlertView();
  // Takes the view out of its superview, when it has one (null does nothing).
  static void removeViewFromSuperview(host::ui::View* view);

  // Puts every switch and seam back (tests only).
  static void ResetForTesting();
};
