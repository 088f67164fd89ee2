// UrlOpener: hands a URL to the system, as the phone opened links in the browser or the store.
// The program's SystemUrlOpener takes http and https only and starts "xdg-open" with the URL
// as its one argument (posix_spawnp, no shell); tests install a RecordingUrlOpener that only
// records. Stands on nothing but the C library.
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace host::services {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  virtual bool CanOpen(const std::string& url) = 0;
  // True when the URL was handed over.
  virtual bool Open(const std::string& url) = 0;

  // The process-wide opener (a SystemUrlOpener until another is installed).
  static std::shared_ptr<UrlOpener> Current();
  // Installs an opener and returns the previous one; null restores the system's.
  static std::shared_ptr<UrlOpener> SetCurrent(std::shared_ptr<UrlOpener> opener);
  // The URL's scheme in lower case ("" when it has none).
  static std::string SchemeOf(const std::string& url);
};

class SystemUrlOpener : public UrlOpener {
 public:
  bool CanOpen(const std::string& url) override;
  bool Open(const std::string& url) override;
};

class RecordingUrlOpener : public UrlOpener {
 public:
  // Schemes CanOpen accepts (http and https at start).
  void SetOpenableSchemes(std::set<std::string> schemes);
  bool CanOpen(const std::string& url) override;
  bool Open(const std::string& url) override;
  std::vector<std::string> opened() const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string> schemes_{"http", "https"};
  std::vector<std::string> opened_;
};

}  // namespace host::services
