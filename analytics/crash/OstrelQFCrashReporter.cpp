// The reporter's set-up, its crash data directory, its file side, the terminate handler and
// live reports; the crash-time path is in async/QFCrashSignalPath.cpp and the writer.
#include "analytics/crash/OstrelQFCrashReporter.h"

#include <cxxabi.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <memory>
#include <typeinfo>
#include <vector>

#include "analytics/crash/OstrelQFCrashSignalHandler.h"
#include "analytics/crash/QFThreadSignalStacks.h"
#include "analytics/crash/async/QFCrashLogWriter.h"
#include "analytics/crash/async/QFCrashSignalPath.h"
#include "analytics/crash/async/QFThreadStop.h"
#include "host/core/AtomicFile.h"
#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/PropertyList.h"
#include "host/core/StoreFile.h"
#include "host/core/Temporaries.h"

const char* const OstrelQFCrashReporterErrorDomain = "QFCrashReporterErrorDomain";
const char* const OstrelQFCrashReporterException = "QFCrashReporterException";

namespace {

constexpr const char* kTag = "QFCrashReporter";
constexpr const char* kDataFolder = "com.quillfen.crashreporter.data";
constexpr const char* kLiveReportName = "live_report.qfcrash";
constexpr const char* kDamagedReportName = "damaged_report.qfcrash";
constexpr const char* kQueuedFolder = "queued_reports";
// A crash log is read up to the bound its writer keeps to, its header included.
constexpr size_t kMaxCrashLogBytes = QFCRASH_LOG_MAX_BYTES;

std::unique_ptr<OstrelQFCrashReporter>& Shared() {
  static std::unique_ptr<OstrelQFCrashReporter> shared;
  return shared;
}

// The callbacks run after a crash log was written (set before enabling, read at crash time).
OstrelQFCrashReporterCallbacks& CrashCallbacks() {
  static OstrelQFCrashReporterCallbacks callbacks;
  return callbacks;
}

std::string ProcessName() {
  return program_invocation_short_name ? program_invocation_short_name : "";
}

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

OstrelQFCrashReporter::Bundle OstrelQFCrashReporter::MainBundle() {
  Bundle bundle;
  host::Value info;
  if (host::PropertyList::ReadFromFile(host::Paths::Current().bundleFile("Info.plist"), info) ||
      !info.isDictionary())
    return bundle;
  if (info["CFBundleIdentifier"].isString()) bundle.identifier = info["CFBundleIdentifier"].stringValue();
  if (info["CFBundleVersion"].isString()) bundle.version = info["CFBundleVersion"].stringValue();
  return bundle;
}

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

void OstrelQFCrashReporter::ResetSharedForTesting() {
  Shared().reset();
}

OstrelQFCrashReporter::OstrelQFCrashReporter(std::string identifier, std::string version)
    : applicationIdentifier_(std::move(identifier)), applicationVersion_(std::move(version)) {
  crashReportDirectory_ =
      host::Paths::Current().caches() + "/" + kDataFolder + "/" + FolderName(applicationIdentifier_);
}

std::string OstrelQFCrashReporter::queuedCrashReportDirectory() const {
  return crashReportDirectory_ + "/" + kQueuedFolder;
}

std::string OstrelQFCrashReporter::crashReportPath() const {
  return crashReportDirectory_ + "/" + kLiveReportName;
}

std::string OstrelQFCrashReporter::damagedCrashReportPath() const {
  return crashReportDirectory_ + "/" + kDamagedReportName;
}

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

namespace {
// Whether a crash of this run must leave the waiting crash log as it is (see
// qfcrash_crash_context): from enabling while one is there until it is purged or set aside.
void KeepWaitingLog(bool keep);
}  // namespace

std::optional<host::Bytes> OstrelQFCrashReporter::loadPendingCrashReportData(host::ErrorPtr* error) const {
  const std::string path = crashReportPath();
  // A link in the log's place is no log of ours (the writer never follows one either).
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (error) *error = host::MakePosixError(ELOOP, "not a crash log file: " + path);
    return std::nullopt;
  }
  // A log that cannot be read now is held: neither purged nor set aside in this run. One that was
  // read still waits until it is purged (the agent keeps it first) or set aside.
  host::Bytes bytes;
  host::ErrorPtr err;
  const host::ReadOutcome outcome = host::ReadStoreFile(path, bytes, kMaxCrashLogBytes, kTag, &err);
  if (outcome == host::ReadOutcome::kCannotReadNow) KeepWaitingLog(true);
  if (outcome != host::ReadOutcome::kRead) {
    if (error) *error = err;
    return std::nullopt;
  }
  return bytes;
}

bool OstrelQFCrashReporter::purgePendingCrashReport(host::ErrorPtr* error) {
  const std::string path = crashReportPath();
  struct stat st;
  host::ErrorPtr err;
  if (lstat(path.c_str(), &st) != 0) {
    err = host::MakePosixError(errno, "cannot delete crash log " + path);
  } else {
    err = host::RemoveFile(path);
  }
  if (err) {
    if (error) *error = err;
    return false;
  }
  KeepWaitingLog(false);
  return true;
}

bool OstrelQFCrashReporter::setAsidePendingCrashReport(host::ErrorPtr* error) {
  const std::string path = crashReportPath();
  if (host::IsHeld(path)) {
    if (error) *error = host::HeldError(path);
    return false;
  }
  if (rename(path.c_str(), damagedCrashReportPath().c_str()) != 0) {
    if (error) *error = host::MakePosixError(errno, "cannot set aside crash log " + path);
    return false;
  }
  KeepWaitingLog(false);
  return true;
}

namespace {

// The crash context handed to the signal path, and the images it names.
qfcrash_crash_context g_crash_context;

void KeepWaitingLog(bool keep) {
  g_crash_context.keep_waiting_log = keep ? 1 : 0;
}
std::terminate_handler g_previous_terminate = nullptr;

qfcrash_image_list& Images() {
  static qfcrash_image_list* list = [] {
    auto* created = new qfcrash_image_list;
    qfcrash_nasync_image_list_init(created);
    return created;
  }();
  return *list;
}

// The readable name of a type from its type_info name ("St13runtime_error").
std::string DemangleTypeName(const char* name) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string out = status == 0 && demangled != nullptr ? demangled : name;
  free(demangled);
  return out;
}

// Records an uncaught exception in the crash-time writer, runs the terminate handler it
// replaced (the application's, which reports through the agent), then aborts: the SIGABRT
// writes the crash log with the exception section.
[[noreturn]] void uncaught_exception_handler() {
  static bool entered = false;
  if (!entered) {
    entered = true;
    if (std::exception_ptr current = std::current_exception()) {
      const std::type_info* type = abi::__cxa_current_exception_type();
      std::string name = type != nullptr ? DemangleTypeName(type->name()) : "";
      std::string reason;
      try {
        std::rethrow_exception(current);
      } catch (const std::exception& e) {
        reason = e.what();
      } catch (...) {
      }
      void* frames[QFCRASH_MAX_FRAMES];
      int count = backtrace(frames, QFCRASH_MAX_FRAMES);
      std::vector<uint64_t> addresses;
      for (int i = 0; i < count; ++i) addresses.push_back(reinterpret_cast<uint64_t>(frames[i]));
      qfcrash_log_writer_set_exception(&g_crash_context.writer, name.c_str(), reason.c_str(),
                                       addresses.data(), addresses.size());
    }
    if (g_previous_terminate != nullptr && g_previous_terminate != uncaught_exception_handler)
      g_previous_terminate();
  }
  abort();
}

}  // namespace

bool OstrelQFCrashReporter::enableCrashReporter(host::ErrorPtr* error) {
  // 1. Once per process.
  if (enabled_) throw OstrelQFCrashReporterExceptionError("The crash reporter has alread been enabled");
  // 2. The directories.
  if (!populateCrashReportDirectoryAndReturnError(error)) return false;
  // 3. The crash log path, as a C string for the signal path.
  const std::string path = crashReportPath();
  if (path.size() >= sizeof g_crash_context.path) {
    if (error) *error = OstrelQFCrashReporterMakePosixError("Crash log path is too long", ENAMETOOLONG);
    return false;
  }
  memcpy(g_crash_context.path, path.c_str(), path.size() + 1);
  // A crash log an earlier run left, and this one has not yet kept elsewhere, is not written over.
  if (hasPendingCrashReport()) KeepWaitingLog(true);
  // 4. Identifier and version.
  if (applicationIdentifier_.empty())
    throw OstrelQFCrashReporterExceptionError("The application identifier is not set");
  // 5. The shared writer, the image list, the thread stopper and the unwinder are made ready
  // now, so the crash path only reads them.
  if (qfcrash_log_writer_init(&g_crash_context.writer, applicationIdentifier_.c_str(),
                              applicationVersion_.c_str(), false) != QFCRASH_ESUCCESS) {
    qfcrash_log_writer_free(&g_crash_context.writer);
    if (error)
      *error = OstrelQFCrashReporterMakePosixError("Failed to allocate the crash log writer", ENOMEM);
    return false;
  }
  g_crash_context.images = &Images();
  qfcrash_nasync_image_list_update(&Images());
  qfcrash_thread_stop_prepare();
  void* warm[4];
  backtrace(warm, 4);
  g_crash_context.user_callback = CrashCallbacks().handleSignal;
  g_crash_context.user_context = CrashCallbacks().context;
  // 6. The fatal-signal handlers.
  if (!OstrelQFCrashSignalHandler::sharedHandler().registerHandlerWithCallback(
          qfcrash_signal_handler_callback, &g_crash_context, error))
    return false;
  // Every thread running now gets an alternate stack of its own, so a stack overflow on any
  // of them still reaches the handlers (threads started later by host's and the engine's
  // helpers take one themselves).
  qfcrash_nasync_thread_signal_stacks_install();
  // 7. Uncaught exceptions.
  g_previous_terminate = std::set_terminate(uncaught_exception_handler);
  // 8. Enabled.
  enabled_ = true;
  return true;
}

__attribute__((noinline)) std::optional<host::Bytes> OstrelQFCrashReporter::generateLiveReport(
    host::ErrorPtr* error) {
  return liveReport(0, reinterpret_cast<uint64_t>(__builtin_return_address(0)), error);
}

__attribute__((noinline)) std::optional<host::Bytes> OstrelQFCrashReporter::generateLiveReportWithThread(
    pid_t tid, host::ErrorPtr* error) {
  return liveReport(tid, reinterpret_cast<uint64_t>(__builtin_return_address(0)), error);
}

std::optional<host::Bytes> OstrelQFCrashReporter::liveReport(pid_t tid, uint64_t callerAddress,
                                                             host::ErrorPtr* error) {
  // 1. A unique file in the temporary directory, made and locked by the host's rule of temporaries,
  // so that a run killed while it writes leaves what the next start's sweep removes. The writer
  // closes the descriptor it is given; a duplicate keeps the lock until the file is gone.
  std::string path;
  int fd = -1;
  if (host::ErrorPtr err =
          host::CreateTemporary(host::Paths::Current().temp() + "/live_crash_report", &fd, &path)) {
    if (error) *error = OstrelQFCrashReporterMakePosixError("Failed to create temporary path", err->code());
    return std::nullopt;
  }
  const int hold = fcntl(fd, F_DUPFD_CLOEXEC, 0);

  // 2. A writer of its own.
  qfcrash_log_writer writer;
  if (qfcrash_log_writer_init(&writer, applicationIdentifier_.c_str(), applicationVersion_.c_str(), true) !=
      QFCRASH_ESUCCESS) {
    qfcrash_log_writer_free(&writer);
    close(fd);
    unlink(path.c_str());
    if (hold >= 0) close(hold);
    if (error)
      *error = OstrelQFCrashReporterMakePosixError("Failed to allocate the live crash report writer", ENOMEM);
    return std::nullopt;
  }
  qfcrash_async_file file;
  qfcrash_async_file_init(&file, fd, QFCRASH_LOG_MAX_BYTES);

  // 3. SIGTRAP / TRAP_TRACE at the caller's location.
  siginfo_t info;
  memset(&info, 0, sizeof info);
  info.si_signo = SIGTRAP;
  info.si_code = TRAP_TRACE;
  info.si_addr = reinterpret_cast<void*>(callerAddress);

  // 4. The calling thread, or another one stopped for the duration. Threads started since the
  // last pass get their alternate stacks too.
  if (enabled_) qfcrash_nasync_thread_signal_stacks_install();
  qfcrash_nasync_image_list_update(&Images());
  qfcrash_thread_stop_prepare();
  int result;
  if (tid == 0 || tid == qfcrash_async_gettid())
    result = qfcrash_log_writer_write_curthread(&writer, &Images(), &file, &info);
  else
    result = qfcrash_log_writer_write(&writer, tid, &Images(), &file, &info, nullptr);

  // 5. Close and release.
  qfcrash_log_writer_close(&writer);
  qfcrash_async_file_flush(&file);
  qfcrash_async_file_close(&file);
  qfcrash_log_writer_free(&writer);

  // 6. Read back and delete.
  host::Bytes data;
  host::ErrorPtr readError = host::ReadFile(path, data, kMaxCrashLogBytes);
  if (unlink(path.c_str()) != 0)
    host::Log::Errorf(kTag, "Failure occured deleting live crash report: %s", strerror(errno));
  if (hold >= 0) close(hold);
  if (readError) {
    if (error)
      *error = OstrelQFCrashReporterMakeError(OstrelQFCrashReporterErrorUnknown,
                                              "Unable to open live crash report for reading", readError);
    return std::nullopt;
  }
  if (result != QFCRASH_ESUCCESS) {
    if (error)
      *error = OstrelQFCrashReporterMakeError(
          OstrelQFCrashReporterErrorUnknown,
          "Thread " + std::to_string(tid) + " could not be stopped for the live report");
    return std::nullopt;
  }
  return data;
}

void OstrelQFCrashReporter::setCrashCallbacks(const OstrelQFCrashReporterCallbacks& callbacks) {
  if (enabled_) throw OstrelQFCrashReporterExceptionError("The crash reporter has alread been enabled");
  if (callbacks.version != 0)
    throw OstrelQFCrashReporterExceptionError("Unsupported crash callbacks version");
  CrashCallbacks() = callbacks;
}
