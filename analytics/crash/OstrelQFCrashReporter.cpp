// The reporter's set-up, its crash data directory and its file side; the crash-time path is
// in OstrelQFCrashSignalHandler.cpp and the writer.
#include "analytics/crash/OstrelQFCrashReporter.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "host/core/AtomicFile.h"
#include "host/core/Log.h"
#include "host/core/Paths.h"

const char* const OstrelQFCrashReporterErrorDomain = "QFCrashReporterErrorDomain";
const char* const OstrelQFCrashReporterException = "QFCrashReporterException";

namespace {

constexpr const char* kTag = "QFCrashReporter";
constexpr const char* kDataFolder = "com.quillfen.crashreporter.data";
constexpr const char* kLiveReportName = "live_report.qfcrash";
constexpr const char* kQueuedFolder = "queued_reports";
// A crash log is at most 65,536 bytes plus its header; anything far larger is not one of ours.
constexpr size_t kMaxCrashLogBytes = 16u * 1024u * 1024u;

std::unique_ptr<OstrelQFCrashReporter>& Shared() {
  static std::unique_ptr<OstrelQFCrashReporter> shared;
  return shared;
}

// The callbacks run after a crash log was written (set before enabling, read at crash time).
OstrelQFCrashReporterCallbacks& CrashCallbacks() {
  static OstrelQFCrashReporterCallbacks callbacks;
  return callbacks;
}

std::string ProcessName() { return program_invocation_short_name ? program_invocation_short_name : ""; }

// The identifier as a single folder name: "/" becomes "_"; a name that would leave the data
// folder ("", ".", "..") becomes the process name.
std::string FolderName(const std::string& identifier) {
  std::string name = identifier;
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  if (name.empty() || name == "." || name == "..") {
    name = ProcessName();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    if (name.empty() || name == "." || name == "..") name = "unknown";
  }
  return name;
}

}  // namespace

host::ErrorPtr OstrelQFCrashReporterMakeError(OstrelQFCrashReporterError code, const std::string& description,
                                              host::ErrorPtr underlying) {
  return host::Error::Make(OstrelQFCrashReporterErrorDomain, code, description, std::move(underlying));
}

host::ErrorPtr OstrelQFCrashReporterMakePosixError(const std::string& description, int err) {
  return OstrelQFCrashReporterMakeError(OstrelQFCrashReporterErrorOperatingSystem, description,
                                        host::MakePosixError(err, description));
}

OstrelQFCrashReporter& OstrelQFCrashReporter::sharedReporter() {
  if (!Shared()) return initWithBundle(MainBundle());
  return *Shared();
}

OstrelQFCrashReporter::Bundle OstrelQFCrashReporter::MainBundle() { return {}; }

OstrelQFCrashReporter& OstrelQFCrashReporter::initWithBundle(const Bundle& bundle) {
  if (Shared()) return *Shared();
  std::string identifier = bundle.identifier;
  if (identifier.empty()) {
    identifier = ProcessName();
    if (identifier.empty()) {
      throw OstrelQFCrashReporterExceptionError("Can not determine process identifier or process name");
    }
    host::Log::Warningf(kTag, "[QFCrashReporter] Warning -- bundle identifier, using process name %s",
                        identifier.c_str());
  }
  std::string version = bundle.version;
  if (version.empty()) host::Log::Warningf(kTag, "[QFCrashReporter] Warning -- bundle version unavailable");
  return initWithApplicationIdentifier(identifier, version);
}

OstrelQFCrashReporter& OstrelQFCrashReporter::initWithApplicationIdentifier(const std::string& identifier,
                                                                           const std::string& version) {
  if (!Shared()) Shared().reset(new OstrelQFCrashReporter(identifier, version));
  return *Shared();
}

void OstrelQFCrashReporter::ResetSharedForTesting() { Shared().reset(); }

OstrelQFCrashReporter::OstrelQFCrashReporter(std::string identifier, std::string version)
    : applicationIdentifier_(std::move(identifier)), applicationVersion_(std::move(version)) {
  crashReportDirectory_ = host::Paths::Current().caches() + "/" + kDataFolder + "/" + FolderName(applicationIdentifier_);
}

std::string OstrelQFCrashReporter::queuedCrashReportDirectory() const {
  return crashReportDirectory_ + "/" + kQueuedFolder;
}

std::string OstrelQFCrashReporter::crashReportPath() const { return crashReportDirectory_ + "/" + kLiveReportName; }

bool OstrelQFCrashReporter::populateCrashReportDirectoryAndReturnError(host::ErrorPtr* error) {
  for (const std::string& folder : {crashReportDirectory_, queuedCrashReportDirectory()}) {
    if (host::ErrorPtr err = host::MakeFolders(folder)) {
      if (error) *error = err;
      return false;
    }
  }
  return true;
}

bool OstrelQFCrashReporter::hasPendingCrashReport() const {
  struct stat st;
  return lstat(crashReportPath().c_str(), &st) == 0;
}

std::optional<host::Bytes> OstrelQFCrashReporter::loadPendingCrashReportData(host::ErrorPtr* error) const {
  const std::string path = crashReportPath();
  auto fail = [&](int err, const std::string& what) -> std::optional<host::Bytes> {
    if (error) *error = host::MakePosixError(err, what + " " + path);
    return std::nullopt;
  };
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(errno, "cannot open crash log");
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int err = errno ? errno : EINVAL;
    close(fd);
    return fail(S_ISREG(st.st_mode) ? err : EINVAL, "not a crash log file:");
  }
  if (static_cast<uint64_t>(st.st_size) > kMaxCrashLogBytes) {
    close(fd);
    return fail(EFBIG, "crash log too large:");
  }
  host::Bytes bytes;
  uint8_t buffer[16384];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      close(fd);
      return fail(err, "cannot read crash log");
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<size_t>(n) > kMaxCrashLogBytes) {
      close(fd);
      return fail(EFBIG, "crash log too large:");
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  close(fd);
  return bytes;
}

bool OstrelQFCrashReporter::purgePendingCrashReport(host::ErrorPtr* error) {
  const std::string path = crashReportPath();
  if (unlink(path.c_str()) != 0) {
    if (error) *error = host::MakePosixError(errno, "cannot delete crash log " + path);
    return false;
  }
  return true;
}

bool OstrelQFCrashReporter::enableCrashReporter(host::ErrorPtr* error) {
  if (enabled_) throw OstrelQFCrashReporterExceptionError("The crash reporter has alread been enabled");
  if (error) *error = OstrelQFCrashReporterMakeError(OstrelQFCrashReporterErrorUnknown, "Crash capture is not available");
  return false;
}

std::optional<host::Bytes> OstrelQFCrashReporter::generateLiveReport(host::ErrorPtr* error) {
  return liveReport(0, reinterpret_cast<uint64_t>(__builtin_return_address(0)), error);
}

std::optional<host::Bytes> OstrelQFCrashReporter::generateLiveReportWithThread(pid_t tid, host::ErrorPtr* error) {
  return liveReport(tid, reinterpret_cast<uint64_t>(__builtin_return_address(0)), error);
}

std::optional<host::Bytes> OstrelQFCrashReporter::liveReport(pid_t, uint64_t, host::ErrorPtr* error) {
  if (error) *error = OstrelQFCrashReporterMakeError(OstrelQFCrashReporterErrorUnknown, "Live reports are not available");
  return std::nullopt;
}

void OstrelQFCrashReporter::setCrashCallbacks(const OstrelQFCrashReporterCallbacks& callbacks) {
  if (enabled_) throw OstrelQFCrashReporterExceptionError("The crash reporter has alread been enabled");
  if (callbacks.version != 0) throw OstrelQFCrashReporterExceptionError("Unsupported crash callbacks version");
  CrashCallbacks() = callbacks;
}
