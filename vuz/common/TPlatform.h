// TPlatform: the engine's small facade over the application object: it keeps the application
// and its view, opens URLs through PlatformIphone and tells today's date. The Desktop creates
// one and owns it; the frame loop gives it the application. Stands on PlatformIphone and the
// main run loop's clock (host::RunLoop), so tests can fix the date.
#pragma once

#include "vuz/common/PlatformIphone.h"

namespace VUZ::Platform {

class TPlatform {
 public:
  // Stores the desktop and creates the PlatformIphone object; not busy.
  explicit TPlatform(void* desktop);
  ~TPlatform();
  TPlatform(const TPlatform&) = delete;
  TPlatform& operator=(const TPlatform&) = delete;

  void SetUIApp(void* application, void* view);
  void* GetUiApp() const { return m_pUIApp; }
  void* GetView() const { return m_pView; }
  // While busy with a platform request the Desktop does not resume from a pause. Nothing in
  // the program sets it.
  bool IsBusy() const { return m_bBusy; }

  // Hands url to PlatformIphone with the application object. Returns 0.
  int SetPlatformRequest(const char* url, bool killAfterRequest);

  // Today's local calendar date (year, month 1 to 12, day 1 to 31).
  int GetDateYear() const;
  int GetDateMonth() const;
  int GetDateDay() const;

  static void* s_pDesktop;

  void* m_pUIApp = nullptr;
  PlatformIphone* m_pPlatformIphone = nullptr;
  void* m_pView = nullptr;
  bool m_bBusy = false;
};

}  // namespace VUZ::Platform
