// OstrelSession: recording, archiving, saved sessions, the session record and the report
// envelope. Runs on the agent's serial queue.
#include "analytics/OstrelSession.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "analytics/Ostrel.h"
#include "analytics/OstrelAutoIncrement.h"
#include "analytics/OstrelCrashReporting.h"
#include "analytics/OstrelDataSender.h"
#include "analytics/OstrelFileCache.h"
#include "analytics/OstrelHttpAsyncTask.h"
#include "analytics/OstrelImpl.h"
#include "analytics/OstrelNetworkUtil.h"
#include "analytics/OstrelUtil.h"
#include "host/core/Archive.h"
#include "host/core/AtomicFile.h"
#include "host/core/Ending.h"
#include "host/core/FileHolds.h"
#include "host/core/Log.h"
#include "host/core/StoreFile.h"

// Records one session's events, errors and user details, keeps it in a current-session file, and
// turns it into a binary record for the report. A session that ends is sent or joins the saved
// sessions; one left in its file by a run that was cut short is recovered when the next session is
// created. Sending packs the saved records, and if asked the current one, into an envelope with
// device details and a checksum. Two encodings exist side by side: a keyed archive for the disk
// and a positional record for the report, so a new field may need both.
int32_t OstrelSession::MAX_EVENT_PARAMETERS = 10;
// Limits the distinct event names of a session, not their occurrences: a name already counted goes
// on counting at the limit.
int32_t OstrelSession::MAX_EVENT_COUNTS = 100;
// Past this many entries an event is still counted by name, but it gets no log entry and the log
// is marked incomplete.
int32_t OstrelSession::MAX_EVENT_LOG_COUNT = 1000;
// Limits the stored error records; the total error count goes on rising beyond it.
int32_t OstrelSession::MAX_ERRORS = 10;
int32_t OstrelSession::MAX_SESSIONS = 50;

namespace {

using PD = OstrelProtocolData;

constexpr const char* kTag = "Ostrel";

// Guards gHolder only; the other state here relies on the agent's serial queue.
std::mutex gHolderMu;
// Null until setupCurrentSessionWithKey has run; OstrelServiceAgent::WaitUntilIdle takes null to
// mean that nothing was set up.
IOstrelSession* gHolder = nullptr;
// Shared by the whole process and not reset with a session, so the 0.3 s spacing of page views
// also holds across two sessions.
OstrelDate gLastPageView;

// An absent date becomes a null value, which DateOf turns back into an absent date, so the pair
// round-trips through the archive.
host::Value DateValue(OstrelDate d) {
  return d ? host::Value::Date(*d) : host::Value();
}
OstrelDate DateOf(const host::Value& v) {
  if (v.isDate()) return v.asDate();
  return std::nullopt;
}

std::string DateText(OstrelDate d) {
  return d ? host::Value::Date(*d).description() : std::string("(null)");
}

// The first variable that is set and not empty decides. Encoding and modifier are cut off, so
// "de_DE.UTF-8" gives "de_DE", and "C.UTF-8" becomes "C" and then "en_US".
std::string LocaleIdentifier() {
  const char* vars[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  for (const char* var : vars) {
    const char* value = std::getenv(var);
    if (value != nullptr && *value != '\0') {
      std::string text = value;
      text = text.substr(0, text.find_first_of(".@"));
      if (text == "C" || text == "POSIX") return "en_US";
      return text;
    }
  }
  return "en_US";
}

std::string TimeZoneName() {
  const char* tz = std::getenv("TZ");
  // POSIX lets TZ start with a colon, so ":Europe/Paris" is reported as "Europe/Paris".
  if (tz != nullptr && *tz != '\0') return *tz == ':' ? std::string(tz + 1) : std::string(tz);
  host::Bytes bytes;
  // ReadFile's result is false on success, so the negated test is the case where the bytes were
  // read.
  if (!host::ReadFile("/etc/timezone", bytes, 256)) {
    std::string text(bytes.begin(), bytes.end());
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (!text.empty()) return text;
  }
  std::error_code ec;
  auto target = std::filesystem::read_symlink("/etc/localtime", ec).string();
  size_t at = target.find("zoneinfo/");
  // 9 is the length of "zoneinfo/": a link to /usr/share/zoneinfo/Europe/Paris gives
  // "Europe/Paris".
  if (!ec && at != std::string::npos) return target.substr(at + 9);
  return "UTC";
}

// The report text of a parameter key or value.
std::string Describe(const host::Value& v) {
  return v.description();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// OstrelEvent

OstrelEvent::OstrelEvent(std::string name_, bool timed_, host::ValueDictionary parameters_)
    : name(std::move(name_)), started(OstrelUtil::Now()), timed(timed_), parameters(std::move(parameters_)) {
  // Takes the next number of the shared event counter. Decode builds its event with the default
  // constructor and restores the stored number instead, so recovering a session uses up none.
  eventLogId = OstrelAutoIncrement::instance().nextCountFor(OstrelAutoIncrement::kEvents);
}

void OstrelEvent::updateParameters(const host::ValueDictionary& more) {
  if (more.empty()) return;
  // Merged in a copy so that the update is all or nothing: 8 parameters and 3 new keys make 11,
  // over the limit of 10, and the event keeps its original 8.
  host::ValueDictionary merged = parameters;
  for (const auto& [key, value] : more) merged.set(key, value);
  if (merged.size() <= static_cast<size_t>(OstrelSession::MAX_EVENT_PARAMETERS)) parameters = merged;
}

int32_t OstrelEvent::duration() const {
  // An untimed event, or a timed one still running, reports 0.
  if (!timed || !ended) return 0;
  return static_cast<int32_t>(static_cast<uint64_t>(PD::timeIntervalFrom(started, ended)));
}

int32_t OstrelEvent::startOffsetFromSessionStart(OstrelDate sessionStart) const {
  return static_cast<int32_t>(static_cast<uint64_t>(PD::timeIntervalFrom(sessionStart, started)));
}

host::Bytes OstrelEvent::dataRelativeToSessionStart(OstrelDate sessionStart) const {
  // The order below is the report format of one event. An event named "open" without parameters
  // takes 2 bytes of id, 2 + 4 of name, 2 of parameter count, 8 of offset and 8 of duration, 26 in
  // all.
  host::Bytes d;
  PD::appendUshort(static_cast<int>(eventLogId), d);
  PD::appendString(name, d);
  PD::appendUshort(static_cast<int>(parameters.size()), d);
  for (const auto& [key, value] : parameters) {
    PD::appendString(key, d);
    PD::appendString(Describe(value), d);
  }
  PD::appendLong(startOffsetFromSessionStart(sessionStart), d);
  PD::appendLong(duration(), d);
  return d;
}

host::Value OstrelEvent::Encode() const {
  host::ValueDictionary d;
  d.set("name", name);
  d.set("started", DateValue(started));
  if (ended) d.set("ended", DateValue(ended));
  d.set("timed", timed);
  d.set("parameters", parameters);
  d.set("automaticallyEnded", automaticallyEnded);
  d.set("eventLogId", eventLogId);
  return host::Value(std::move(d));
}

std::optional<OstrelEvent> OstrelEvent::Decode(const host::Value& v) {
  // Only the name is required. An absent "ended" comes back as no date, so a timed event that was
  // running when it was stored is still running after the load.
  if (!v.isDictionary() || !v["name"].isString()) return std::nullopt;
  OstrelEvent e;
  e.name = v["name"].asString();
  e.started = DateOf(v["started"]);
  e.ended = DateOf(v["ended"]);
  e.timed = v["timed"].boolValue();
  e.automaticallyEnded = v["automaticallyEnded"].boolValue();
  if (v["parameters"].isDictionary()) e.parameters = v["parameters"].asDictionary();
  e.eventLogId = v["eventLogId"].intValue();
  return e;
}

// ---------------------------------------------------------------------------------------------
// Class operations

uint32_t OstrelSession::StringHash(const std::string& text) {
  // This is the 32-bit FNV-1a hash: XOR first, then multiply, with unsigned wrap-around. The
  // result is part of the file names below, so any change to it would leave files already stored
  // under names nobody looks for.
  uint32_t h = 2166136261u;
  for (unsigned char c : text) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

namespace {
int32_t KeyHash() {
  // The hash is signed, so a file name may hold a minus sign. The key has to be set in the core
  // before a path is built: without one the empty text is hashed and other files are named.
  return static_cast<int32_t>(OstrelSession::StringHash(OstrelImpl::instance().apiKey().value_or("")));
}
}  // namespace

std::string OstrelSession::sessionsFilePath() {
  // Key hash and agent version are both in the name, so each key and each agent version keeps its
  // own list.
  return OstrelUtil::filePathDirectory() + "/.ostrelStored" + std::to_string(KeyHash()) + "_" +
         getAgentVersion() + ".archive";
}

std::string OstrelSession::currentSessionFilePath() {
  return OstrelUtil::filePathDirectory() + "/.ostrelCurrent" + std::to_string(KeyHash()) + "_" +
         getAgentVersion() + ".archive";
}

std::string OstrelSession::oldInitialTimestampFilePathUptilAgentVersion109() {
  return OstrelUtil::oldFilePathDirectoryUptilAgentVersion109() + "/.initialTimestamp" +
         std::to_string(KeyHash()) + ".archive";
}

// This name carries no agent version, so the first-run time outlives an agent update. Asking for
// the path also does work: when the file is missing, a date stored in the older directory is moved
// over first.
std::string OstrelSession::initialTimestampFilePath() {
  std::string path =
      OstrelUtil::filePathDirectory() + "/.initialTimestamp" + std::to_string(KeyHash()) + ".archive";
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    std::string old = oldInitialTimestampFilePathUptilAgentVersion109();
    // When both directories are the same there is nothing to move, and the removal below would hit
    // the very file that was asked for.
    if (old != path) {
      // The legacy copy goes only once it was read; a damaged one is set aside, one that cannot
      // be read now stays for a later start.
      host::Value v;
      if (host::Archive::ReadStoreArchive(old, v, kTag) == host::ReadOutcome::kRead) {
        host::RemoveFile(old);
        if (v.isDate()) {
          OstrelUtil::DebugLog("OstrelSession: Moving initial timestamp[%s] from saved source",
                               v.description().c_str());
          host::Archive::WriteToFile(path, v);
        }
      }
    }
  }
  return path;
}

void OstrelSession::removeCurrentSessionFile() {
  // Refused (and the file kept) while it could not be read this run.
  host::RemoveFile(currentSessionFilePath());
}

double OstrelSession::reduceLocationPrecision(double value) {
  // Keeps three decimals by cutting toward zero: 48.85837 becomes 48858.37, then 48858, then
  // 48.858.
  double scaled = value * 1000.0;
  int32_t whole;
  // Tested before the cast, because converting a NaN or an out-of-range double to int32_t is
  // undefined; such input yields 0.
  if (!std::isfinite(scaled) || scaled >= 2147483647.0 || scaled <= -2147483648.0) {
    whole = 0;
  } else {
    whole = static_cast<int32_t>(scaled);
  }
  return whole / 1000.0;
}

void OstrelSession::setMaxSessions(int32_t max) {
  MAX_SESSIONS = max;
}

namespace {

// An archive of the agent's as this run last read or wrote it, with the identity of the file that
// read or write used. While the path still names that file, the archive is taken from here, not read
// again: the end's last report reads nothing it already holds (a slow disk would make the end wait on
// it). A file anyone else put there since is read, and so is a path where none stood.
class KnownArchive {
 public:
  // The archive at path (Archive::ReadStoreArchive's outcome), remembered when read whole.
  host::ReadOutcome Read(const std::string& path, host::Value& out) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      // All three must hold: something is remembered, it belongs to this path (which changes with
      // the key), and the file there is still the same one. The lock is let go before the disk is
      // read.
      if (known_ && path_ == path && host::IdentityOf(path) == identity_) {
        out = value_;
        return host::ReadOutcome::kRead;
      }
    }
    host::FileIdentity identity;
    host::ErrorPtr error;
    const host::ReadOutcome read =
        host::Archive::ReadStoreArchive(path, out, kTag, &error, host::Archive::kMaxFileBytes, &identity);
    // Given up for the end while another file stands where the run's own stood: that file is not
    // the run's to write over either.
    if (host::GivenUpForTheEnd(error)) {
      std::lock_guard<std::mutex> lock(mu_);
      // Has to come before Remember, which clears known_ after a failed read and with it the
      // knowledge that this run had a file of its own here.
      if (known_ && path_ == path) host::Hold(path);
    }
    Remember(read == host::ReadOutcome::kRead, path, identity, out);
    return read;
  }
  // Writes root to path (Archive::WriteToFile's error), remembered when written.
  host::ErrorPtr Write(const std::string& path, const host::Value& root) {
    host::FileIdentity written;
    // The identity comes from the write itself, so the next Read can answer from memory. After a
    // failed write Remember drops the old value, and the next Read goes to the disk.
    host::ErrorPtr error = host::Archive::WriteToFile(path, root, host::Archive::kMaxFileBytes, &written);
    Remember(!error, path, written, root);
    return error;
  }
  void Forget() {
    std::lock_guard<std::mutex> lock(mu_);
    // Callers need this when an archive read whole but held the wrong kind of value: Read has
    // already remembered it by then.
    known_ = false;
    value_ = host::Value();
  }

 private:
  void Remember(bool whole, const std::string& path, const host::FileIdentity& identity,
                const host::Value& value) {
    std::lock_guard<std::mutex> lock(mu_);
    // An absent identity could not be told from that of another missing file later, so nothing is
    // remembered for it.
    known_ = whole && identity.present;
    path_ = path;
    identity_ = identity;
    value_ = known_ ? value : host::Value();
  }

  std::mutex mu_;
  bool known_ = false;
  std::string path_;
  host::FileIdentity identity_;
  host::Value value_;
};

KnownArchive& SavedSessionsArchive() {
  // Allocated once and never deleted, so no destructor runs at exit while a last report may still
  // be using it.
  static auto* archive = new KnownArchive();
  return *archive;
}
KnownArchive& InitialTimestampArchive() {
  static auto* archive = new KnownArchive();
  return *archive;
}

}  // namespace

// An empty result can mean no file, a damaged one or one that cannot be read now. A caller about
// to write the list back has to look at outcome to tell them apart.
std::vector<host::Bytes> OstrelSession::savedSessions(host::ReadOutcome* outcome) {
  std::vector<host::Bytes> out;
  const std::string path = sessionsFilePath();
  host::Value v;
  host::ReadOutcome read = SavedSessionsArchive().Read(path, v);
  if (read == host::ReadOutcome::kRead && !v.isArray()) {
    // Read has just remembered this value as good, so it is forgotten before the file is moved out
    // of the way.
    SavedSessionsArchive().Forget();
    host::SetAsideDamaged(path, "not a list of saved sessions", kTag);
    read = host::ReadOutcome::kDamaged;
  }
  if (outcome) *outcome = read;
  if (read != host::ReadOutcome::kRead) return out;
  for (const auto& item : v.asArray()) {
    // An entry that is not data is skipped and the rest of the list is still used.
    if (item.isData()) out.push_back(item.asData());
  }
  return out;
}

bool OstrelSession::setSavedSessions(const std::vector<host::Bytes>& sessions) {
  host::ValueArray array;
  // Replaces the whole stored list. An empty list is written as an empty archive; the file is not
  // deleted.
  for (const auto& s : sessions) array.push_back(host::Value::Data(s));
  std::string path = sessionsFilePath();
  // Write returns an error when it fails, so a value here means that nothing was saved.
  if (SavedSessionsArchive().Write(path, host::Value(std::move(array)))) return false;
  OstrelUtil::addSkipBackupAttributeToItemAtURL(path);
  return true;
}

std::vector<host::Bytes>& OstrelSession::removeOldSessionsIfNecessary(std::vector<host::Bytes>& sessions) {
  // The oldest sessions stand at the front: with a limit of 50 and 53 sessions, the first 3 go. A
  // negative limit turns into a huge unsigned number, and nothing is removed.
  if (sessions.size() > static_cast<uint32_t>(MAX_SESSIONS)) {
    size_t remove = sessions.size() - static_cast<uint32_t>(MAX_SESSIONS);
    OstrelUtil::DebugLog("OstrelSession: Max sessions allowed[%d] exceeded", MAX_SESSIONS);
    OstrelUtil::DebugLog("OstrelSession: Removing [%d] sessions from saved sessions",
                         static_cast<int>(remove));
    sessions.erase(sessions.begin(), sessions.begin() + static_cast<std::ptrdiff_t>(remove));
  }
  return sessions;
}

bool OstrelSession::addToSavedSessions(OstrelSession& session) {
  OstrelUtil::DebugLog("OstrelSession: Add session with startTime[%s] to saved sessions",
                       DateText(session.startTime).c_str());
  // The record is made first, so a session that yields none leaves the stored list untouched.
  auto record = session.data();
  if (!record) return false;
  host::ReadOutcome read;
  auto list = savedSessions(&read);
  // The sessions saved before are in a file that cannot be read now: this one is not written
  // over them.
  if (read == host::ReadOutcome::kCannotReadNow) return false;
  // Appended at the end and trimmed afterwards, so the newest session outlasts the older ones when
  // the limit is reached.
  list.push_back(*record);
  removeOldSessionsIfNecessary(list);
  // The crash log below is purged only after this write succeeded; until then the pending log
  // stays with the crash reporter and can be picked up by a later start.
  if (!setSavedSessions(list)) return false;
  if (session.holdsPendingCrashLog) {
    // The crash log now lives in the saved sessions: it is not attached again.
    OstrelCrashReporting::Current().purgePendingCrashReport(nullptr);
    session.holdsPendingCrashLog = false;
  }
  return true;
}

void OstrelSession::setupCurrentSessionWithKey(const std::optional<std::string>& key) {
  // Held across setupForApiKey, so setups from two threads take turns and currentSession waits for
  // a running one. The mutex is not recursive: setupForApiKey must not call currentSession on this
  // thread.
  std::lock_guard<std::mutex> lock(gHolderMu);
  gHolder = &OstrelImpl::instance();
  OstrelImpl::instance().setupForApiKey(key);
}

IOstrelSession* OstrelSession::currentSession() {
  std::lock_guard<std::mutex> lock(gHolderMu);
  return gHolder;
}

void OstrelSession::ResetForTesting() {
  {
    std::lock_guard<std::mutex> lock(gHolderMu);
    gHolder = nullptr;
  }
  SavedSessionsArchive().Forget();
  InitialTimestampArchive().Forget();
  gLastPageView.reset();
  // These repeat the defaults at the top of the file; the two sets must be changed together.
  MAX_EVENT_PARAMETERS = 10;
  MAX_EVENT_COUNTS = 100;
  MAX_EVENT_LOG_COUNT = 1000;
  MAX_ERRORS = 10;
  MAX_SESSIONS = 50;
}

namespace {

// The crash log a crash of an earlier run left, when it is whole; nothing when there is none, when
// it cannot be read now (it stays where it is for a later start) or when it does not decode (it is
// set aside).
std::optional<host::Bytes> WaitingCrashLog() {
  OstrelCrashReporting& reporter = OstrelCrashReporting::Current();
  // Asked first, so the usual start without a crash log loads and decodes nothing.
  if (!reporter.hasPendingCrashReport()) return std::nullopt;
  host::ErrorPtr error;
  auto bytes = reporter.loadPendingCrashReportData(&error);
  if (!bytes) {
    OstrelUtil::DebugLog("OstrelSession: Could not load crash report data: %s",
                         error ? error->description().c_str() : "");
    return std::nullopt;
  }
  if (!reporter.crashReportDecodes(*bytes, &error)) {
    // A log cut short (the process killed while it was written) is no crash report: it is kept
    // aside, out of the way of the next one, and the session goes without.
    host::Log::Warningf("Ostrel", "Crash log of %zu bytes does not decode (%s); set aside, not sent",
                        bytes->size(), error ? error->description().c_str() : "");
    host::ErrorPtr moved;
    if (!reporter.setAsidePendingCrashReport(&moved))
      host::Log::Errorf("Ostrel", "Could not set the crash log aside: %s",
                        moved ? moved->description().c_str() : "");
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

std::shared_ptr<OstrelSession> OstrelSession::sessionWithApiKey(const std::string& key,
                                                                OstrelDate startTime) {
  // Asked at the start, and once more before the new session if the bundle version has still to be
  // read. Either way null is returned, so callers must be ready for no session.
  const auto ending = [] {
    if (!host::IsEnding()) return false;
    host::Log::Infof("Ostrel", "the program is ending: no session is started");
    return true;
  };
  if (ending()) return nullptr;
  // The bundle's version unless the application set its own, read when first needed.
  std::optional<std::string> version = Ostrel::appVersion();
  const auto versionNow = [&] {
    if (!version) version = Ostrel::BundleVersion();
    return *version;
  };
  // 1: a session left in the current-session file was cut short: it joins the saved sessions,
  // with the crash log a crash of that run left.
  OstrelUtil::Guard([&] {
    host::Value archive;
    // A damaged file is set aside. One that cannot be read now is held, and the crash log with it:
    // step 2 leaves the file, this run's session is not saved over it, and the crash reporter
    // writes no log over the waiting one, so the next start finds both.
    const host::ReadOutcome read = host::Archive::ReadStoreArchive(currentSessionFilePath(), archive, kTag);
    // Leaves only the guarded block; the later steps still run and a new session is still created.
    if (read == host::ReadOutcome::kCannotReadNow) return;
    // Decode gives null for an archive it does not accept, which is then handled like having no
    // former session.
    std::shared_ptr<OstrelSession> former = read == host::ReadOutcome::kRead ? Decode(archive) : nullptr;
    if (former) {
      // The file was still there at this start, so the run that owned it did not get as far as
      // removing it.
      former->crashed = true;
      OstrelUtil::DebugLog("OstrelSession: Add crashed former session");
    }
    // The crash log is taken whatever became of the archive (missing, damaged, of a later
    // version): without the session of the run that left it, a crashed session dated by the
    // crash stands for that run, so that the log is sent now rather than written over by the
    // next crash or sent with the wrong session.
    auto log = WaitingCrashLog();
    if (log && !former) {
      former.reset(new OstrelSession(Unsaved{}));
      former->apiKey = key;
      former->appVersion = versionNow();
      // The crash time is all that is known of that run, so it serves as the start time; no end
      // time is set, and the record gives the length as -1.
      former->startTime = OstrelCrashReporting::Current().crashTime(*log);
      former->crashed = true;
      OstrelUtil::DebugLog("OstrelSession: Add crashed session for a crash log without its session");
    }
    if (log) {
      // former cannot be null here: with a log in hand it was either decoded or made just above.
      former->crashReportData = *log;
      // Tells addToSavedSessions to purge the pending log once the session that carries it is
      // stored.
      former->holdsPendingCrashLog = true;
    }
    if (former) addToSavedSessions(*former);
  });
  // 2.
  removeCurrentSessionFile();
  // 3-4.
  if (!version && ending()) return nullptr;
  // The constructor writes the current-session file, so the former session must have been taken
  // out of that file before this point.
  auto session = std::make_shared<OstrelSession>(key, versionNow(), startTime);
  OstrelUtil::DebugLog("OstrelSession: Created active session with API[%s]", OstrelUtil::Mask(key).c_str());
  return session;
}

// ---------------------------------------------------------------------------------------------
// Instance

OstrelSession::OstrelSession(std::string key, std::string version, OstrelDate startDate)
    : startTime(startDate), apiKey(std::move(key)), appVersion(std::move(version)) {
  eventLoggingEnabled = true;
  sessionReportsOnCloseEnabled = true;
  sessionReportsOnPauseEnabled = false;
  crashReportingEnabled = false;
  // Saves the session too, so a run killed before its first event still leaves a file to recover.
  // Key, version and start time go into that archive and must be set by now.
  resetSessionData();
  OstrelUtil::DebugLog("OstrelSession: Initialized session from scratch with startTime[%s]",
                       DateText(startTime).c_str());
}

OstrelSession::~OstrelSession() {
  OstrelUtil::DebugLog("OstrelSession: dealloc session");
}

void OstrelSession::resetSessionData() {
  // Clears what was recorded and the user's details; key, version, start time and the report
  // switches stay.
  endTime.reset();
  totalPauseIntervalMillis = 0;
  eventCounts.clear();
  eventLog.clear();
  errors.clear();
  purchaseItems.clear();
  eventLogComplete = true;
  latitude = longitude = 0;
  accuracy = 0;
  crashed = false;
  // -1 stands for not given; setGenderAsString puts 1 or 0 here.
  gender = -1;
  age.reset();
  pushToken.reset();
  pageViewCount = 0;
  // Locale and time zone are taken once here, so a later change of the environment does not show
  // in this session.
  locale = LocaleIdentifier();
  timeZone = TimeZoneName();
  saveToDisk();
}

bool OstrelSession::saveToDisk() {
  serializationVersion = 1;
  std::string path = currentSessionFilePath();
  // The whole session is archived each time, and a returned error means failure. The file then has
  // no new content, but the session in memory goes on unchanged.
  if (host::Archive::WriteToFile(path, Encode())) return false;
  OstrelUtil::addSkipBackupAttributeToItemAtURL(path);
  return true;
}

void OstrelSession::pauseSession() {
  pauseTime = OstrelUtil::Now();
  OstrelUtil::DebugLog("OstrelSession: Pause session with pauseTime[%s]", DateText(pauseTime).c_str());
  // Saved before finishSession, so the file holds the pause time but not this pause's end time,
  // and the timed events in it are not yet closed.
  saveToDisk();
  finishSession();
  // If this report is accepted, sentToServer is set, and an end without a resume in between does
  // not send the session again.
  if (sessionReportsOnPauseEnabled) sendSessionsToServerIncludingCurrentSession(true);
}

void OstrelSession::resumeSession() {
  // A resume without a pause before it changes nothing, not even the file.
  if (!pauseTime) return;
  double now = OstrelUtil::Now();
  OstrelUtil::DebugLog("OstrelSession: Resume session with resumeTime[%s]", DateText(now).c_str());
  // Pauses add up over the session: paused at 100.0 s and resumed at 160.5 s adds 60500 ms.
  totalPauseIntervalMillis += PD::timeIntervalFrom(pauseTime, now);
  pauseTime.reset();
  // The session changes again from here: a later end must keep it.
  sentToServer = false;
  saveToDisk();
}

void OstrelSession::finishSession() {
  // Set before endTimedEvents, which copies it into the events. A pause followed by an end runs
  // this twice, and the later time wins.
  endTime = OstrelUtil::Now();
  OstrelUtil::DebugLog("OstrelSession: Finish session with endTime[%s]", DateText(endTime).c_str());
  endTimedEvents();
}

void OstrelSession::endSession() {
  finishSession();
  // The report is tried first. Only if it is switched off or not accepted does sentToServer stay
  // false, and the session then joins the saved sessions below.
  if (sessionReportsOnCloseEnabled) sendSessionsToServerIncludingCurrentSession(true);
  // A session already handed to the sender is not sent a second time.
  if (!sentToServer && !addToSavedSessions(*this)) {
    // Neither sent nor saved (the saved sessions are in a file the agent cannot read now: at the
    // program's end it reads none it does not hold): the session stays in its own file, ended, for
    // the next start to find.
    saveToDisk();
    return;
  }
  removeCurrentSessionFile();
}

void OstrelSession::archiveSession() {
  // No end time is set and no report is made here: the session is stored as it stands, to go out
  // with a later report.
  if (!sentToServer) addToSavedSessions(*this);
  removeCurrentSessionFile();
  // Kept last: if the core holds the only reference, this object is gone after the call, so
  // nothing below may use it.
  OstrelImpl::instance().discardCurrentSession();
}

void OstrelSession::endTimedEvents() {
  OstrelUtil::DebugLog("OstrelSession: ending all unterminated timed events with _endTime[%s]...",
                       DateText(endTime).c_str());
  for (auto& e : eventLog) {
    // Events closed automatically before are moved along: closed by a pause at 100 and by the end
    // at 160, such an event ends at 160. An event ended by the application keeps its own time.
    if (e.isUnterminated() || e.automaticallyEnded) {
      e.ended = endTime;
      e.automaticallyEnded = true;
      OstrelUtil::DebugLog("OstrelSession: forcefully terminated event named[%s]", e.name.c_str());
    }
  }
  OstrelUtil::DebugLog("OstrelSession: ...finished ending un-ended timed events.");
}

void OstrelSession::recordEvent(const std::string& name, const host::ValueDictionary& parameters) {
  recordEvent(name, parameters, false);
}

void OstrelSession::recordEvent(const std::string& name, const host::ValueDictionary& parameters,
                                bool timed) {
  OstrelUtil::DebugLog("OstrelSession: Recording event eventName[%s] with parameters[%s]", name.c_str(),
                       host::Value(parameters).description().c_str());
  // An empty name or too many parameters rejects the event whole: it is neither counted nor
  // logged, and the log is marked incomplete so that the report shows the gap.
  if (name.empty() || parameters.size() > static_cast<size_t>(MAX_EVENT_PARAMETERS)) {
    OstrelUtil::DebugLog("OstrelSession: Event eventName[%s] with parameters[%s] not recorded", name.c_str(),
                         host::Value(parameters).description().c_str());
    eventLogComplete = false;
    return;
  }
  auto found = eventCounts.find(name);
  // Only a new name can be refused: with 100 names counted, a 101st is dropped while the first 100
  // still count.
  if (found == eventCounts.end() && eventCounts.size() >= static_cast<size_t>(MAX_EVENT_COUNTS)) {
    eventLogComplete = false;
    return;
  }
  int32_t count = (found == eventCounts.end() ? 0 : found->second) + 1;
  // The count goes up whether or not the event is logged below, so counts stay right when the log
  // is full or switched off.
  eventCounts[name] = count;
  OstrelUtil::DebugLog("OstrelSession: Event count for eventName[%s] updated to count[%d]", name.c_str(),
                       count);
  if (eventLog.size() < static_cast<size_t>(MAX_EVENT_LOG_COUNT) && eventLoggingEnabled) {
    // Nothing is written to disk for an event, unlike for an error or a purchase; it reaches the
    // file with the next save.
    eventLog.emplace_back(name, timed, parameters);
    OstrelUtil::DebugLog("OstrelSession: Event log for eventName[%s] updated", name.c_str());
  } else {
    eventLogComplete = false;
  }
  OstrelUtil::DebugLog("OstrelSession: Recording event eventName[%s] with parameters[%s] complete",
                       name.c_str(), host::Value(parameters).description().c_str());
}

void OstrelSession::endTimedEvent(const std::string& name, const host::ValueDictionary& parameters) {
  double now = OstrelUtil::Now();
  for (auto& e : eventLog) {
    // Ends every running event of this name, not just the latest: two started as "level" get the
    // same end time and both receive the parameters. An unknown name changes nothing.
    if (e.isUnterminated() && e.name == name) {
      e.ended = now;
      e.updateParameters(parameters);
      OstrelUtil::DebugLog("OstrelSession: event named[%s] ended at %s", name.c_str(), DateText(now).c_str());
    }
  }
}

void OstrelSession::recordError(const std::string& errorId, const std::string& message,
                                const std::optional<OstrelException>& exception,
                                const host::Bytes& liveReport) {
  std::string text = exception ? exception->name + ": " + exception->reason : std::string("nil");
  OstrelUtil::DebugLog("OstrelSession: Recording error id[%s] with message[%s] and exception[%s]",
                       errorId.c_str(), message.c_str(), text.c_str());
  // The type goes into the report: 2 for an exception, 1 for an error object; data() uses 3 for a
  // crash log.
  recordError(errorId, message, text, 2, liveReport);
  OstrelUtil::DebugLog("OstrelSession: Recording error id[%s] with message[%s] and exception[%s] complete",
                       errorId.c_str(), message.c_str(), text.c_str());
}

void OstrelSession::recordError(const std::string& errorId, const std::string& message,
                                const host::ErrorPtr& error, const host::Bytes& liveReport) {
  std::string reason = error ? error->userInfo().get("failureReason").stringValue() : std::string();
  // A missing failure reason still leaves both halves of the text, as in "Not found: (null)";
  // without an error the text is "nil".
  std::string text = error ? error->localizedDescription() + ": " + (reason.empty() ? "(null)" : reason)
                           : std::string("nil");
  OstrelUtil::DebugLog("OstrelSession: Recording error id[%s] with message[%s] and error[%s]",
                       errorId.c_str(), message.c_str(), text.c_str());
  recordError(errorId, message, text, 1, liveReport);
  OstrelUtil::DebugLog("OstrelSession: Recording error id[%s] with message[%s] and error[%s] complete",
                       errorId.c_str(), message.c_str(), text.c_str());
}

void OstrelSession::recordError(const std::string& errorId, const std::string& message,
                                const std::string& exceptionString, int32_t errorType,
                                const std::optional<host::Bytes>& liveReport) {
  // Counted before the limit is tested: 12 errors with a limit of 10 give a total of 12 and 10
  // records, so the report shows that some were left out.
  ++totalErrorCount;
  if (errors.size() < static_cast<size_t>(MAX_ERRORS)) {
    OstrelErrorRecord record;
    // The number is drawn only for a record that is kept, so dropped errors leave no gaps in the
    // numbering.
    record.number = OstrelAutoIncrement::instance().nextCountFor(OstrelAutoIncrement::kErrors);
    record.date = OstrelUtil::Now();
    record.identifier = errorId;
    record.message = message;
    record.exceptionText = exceptionString;
    record.type = errorType;
    // The live report is dropped unless crash reporting is on; the error itself is still recorded.
    if (liveReport && crashReportingEnabled) record.crashData = *liveReport;
    errors.push_back(std::move(record));
    OstrelUtil::DebugLog("OstrelSession: Error id[%s] updated", errorId.c_str());
  } else {
    OstrelUtil::DebugLog("OstrelSession: Error id[%s] not recorded", errorId.c_str());
  }
  // Saved even when no record was added, because the total has changed and the process may not
  // live much longer after an error.
  saveToDisk();
}

void OstrelSession::recordPurchaseItem(const host::Value& item) {
  if (item.isNull()) return;
  purchaseItems.push_back(item);
  saveToDisk();
}

void OstrelSession::setLatitude(double lat, double lon, float horizontal, float vertical) {
  latitude = reduceLocationPrecision(lat);
  longitude = reduceLocationPrecision(lon);
  // The mean of the two radii without their signs: 10 and -5 give 7.5. It is cut to three decimals
  // like the coordinates, and a value that is not finite becomes 0.
  accuracy = static_cast<float>(reduceLocationPrecision(
      (std::fabs(static_cast<double>(horizontal)) + std::fabs(static_cast<double>(vertical))) * 0.5));
  OstrelUtil::DebugLog("OstrelSession: New location set with lat[%f] long[%f] accuracy[%f]", latitude,
                       longitude, static_cast<double>(accuracy));
  saveToDisk();
}

void OstrelSession::setUserID(const std::optional<std::string>& id) {
  userID = id;
  OstrelUtil::DebugLog("OstrelSession: Set userID[%s]", OstrelUtil::Mask(id.value_or("")).c_str());
}

void OstrelSession::setPushToken(const std::optional<std::string>& token) {
  pushToken = token;
  std::string masked = OstrelUtil::Mask(token.value_or(""));
  OstrelUtil::DebugLog("OstrelSession: set pushToken [%s], _pushToken = [%s]", masked.c_str(),
                       masked.c_str());
}

void OstrelSession::setGenderAsString(const std::optional<std::string>& text) {
  // Only the exact texts "m" and "f" are taken; anything else, a missing text included, resets the
  // value to -1.
  gender = text == std::optional<std::string>("m") ? 1 : text == std::optional<std::string>("f") ? 0 : -1;
  OstrelUtil::DebugLog("OstrelSession: given gender [%s], _gender = [%s]",
                       OstrelUtil::Mask(text.value_or("")).c_str(),
                       OstrelUtil::Mask(std::to_string(gender)).c_str());
}

void OstrelSession::setAgeInYears(int32_t years) {
  // An age out of range leaves the value set before.
  if (years < 1 || years > 150) return;
  time_t now = static_cast<time_t>(OstrelUtil::Now());
  struct tm local {};
  localtime_r(&now, &local);
  struct tm birth {};
  // The age is kept as a birth date, 1 January of the birth year: 30 given in 2024 becomes 1
  // January 1994. Both tm_year fields count from 1900, so they subtract directly.
  birth.tm_year = local.tm_year - years;
  birth.tm_mon = 0;
  birth.tm_mday = 1;
  // -1 lets mktime work out whether daylight saving time applied on that date.
  birth.tm_isdst = -1;
  age = static_cast<double>(mktime(&birth));
  OstrelUtil::DebugLog("OstrelSession: set age to [%s]", DateText(age).c_str());
}

void OstrelSession::setEventLoggingEnabled(bool enabled) {
  // Affects later events only; entries already logged stay and are still reported.
  eventLoggingEnabled = enabled;
  OstrelUtil::DebugLog("OstrelSession: Event logging enabled[%d]", enabled ? 1 : 0);
}
void OstrelSession::setSessionReportsOnCloseEnabled(bool enabled) {
  sessionReportsOnCloseEnabled = enabled;
  OstrelUtil::DebugLog("OstrelSession: Session reports on close enabled[%d]", enabled ? 1 : 0);
}
void OstrelSession::setSessionReportsOnPauseEnabled(bool enabled) {
  sessionReportsOnPauseEnabled = enabled;
  OstrelUtil::DebugLog("OstrelSession: Session reports on pause enabled[%d]", enabled ? 1 : 0);
}
void OstrelSession::setCrashReportingEnabled(bool enabled) {
  crashReportingEnabled = enabled;
  OstrelUtil::DebugLog("OstrelSession: Crash reporting enabled[%d]", enabled ? 1 : 0);
}

void OstrelSession::maybeIncrementPageView() {
  double now = OstrelUtil::clock().NowMs() / 1000.0;
  // One page change may be announced more than once, so views close together count as one. The gap
  // is measured from the last counted view: after one at 10.0 s, 10.2 is ignored and 10.35 counts.
  if (!gLastPageView || now - *gLastPageView > 0.3) {
    ++pageViewCount;
    gLastPageView = now;
  }
}

void OstrelSession::sendSessionsToServerForCreateSession() {
  sendSessionsToServerIncludingCurrentSession(false);
}

void OstrelSession::sendSessionsToServerIncludingCurrentSession(bool includeCurrent) {
  OstrelUtil::DebugLog("OstrelSession: Sending sessions to server, include current %s",
                       includeCurrent ? "YES" : "NO");
  OstrelUtil::Guard([&] {
    auto saved = savedSessions();
    // Saved sessions come first and the current one last, so the records stand in the order in
    // which they were stored.
    std::vector<ReportEntry> entries(saved.begin(), saved.end());
    if (includeCurrent) {
      auto record = data();
      if (record) entries.emplace_back(*record);
    }
    // With a saved response set, that response is read instead and nothing is sent: the saved
    // sessions stay stored and sentToServer stays false.
    if (auto url = Ostrel::savedResponseURL()) {
      OstrelHTTPResponse::readFromURL(*url);
      return;
    }
    // A report is built and handed over even when there are no entries; its session count is then
    // 0.
    host::Bytes report = dataForSessions(entries);
    OstrelUtil::DebugLog("OstrelSession: Scheduled send %u session(s).",
                         static_cast<unsigned>(entries.size()));
    // The saved sessions are emptied only once the report's block is stored. A report of the current
    // session made once the end is taken is the session's end, the end's own report.
    if (!OstrelDataSender::instance().sendSessionsData(report, includeCurrent && host::IsTheEndTaken()))
      return;
    setSavedSessions({});
    // Keeps endSession and archiveSession from storing the session a second time; resumeSession
    // clears it again.
    if (includeCurrent) sentToServer = true;
  });
}

OstrelDate OstrelSession::initialTimestamp() {
  // This may move an older file into place, so it comes before the read.
  std::string path = initialTimestampFilePath();
  host::Value v;
  host::ReadOutcome read = InitialTimestampArchive().Read(path, v);
  if (read == host::ReadOutcome::kRead && v.isDate()) {
    OstrelUtil::DebugLog("OstrelSession: Initial timestamp[%s] from saved source", v.description().c_str());
    return v.asDate();
  }
  if (read == host::ReadOutcome::kRead) {
    // The wrong value was remembered by Read, so it is forgotten first; the code below then starts
    // a new timestamp in place of the damaged one.
    InitialTimestampArchive().Forget();
    host::SetAsideDamaged(path, "not a date", kTag);
  }
  double stamp = startTime.value_or(OstrelUtil::Now());
  // The first run's time is in a file that cannot be read now: this run's start stands in.
  if (read == host::ReadOutcome::kCannotReadNow) return stamp;
  // Reached when no usable date was stored. From now on later sessions read this one, so the value
  // stays that of the first run.
  InitialTimestampArchive().Write(path, host::Value::Date(stamp));
  OstrelUtil::addSkipBackupAttributeToItemAtURL(path);
  OstrelUtil::DebugLog("OstrelSession: Initial timestamp[%s] created and saved", DateText(stamp).c_str());
  return stamp;
}

int64_t OstrelSession::timeIntervalSinceSessionStart(OstrelDate date) const {
  return PD::timeIntervalFrom(startTime, date);
}

int64_t OstrelSession::sessionLength() const {
  // -1 marks a session without an end, which a length of 0 could not be told from.
  if (!endTime) return -1;
  return PD::timeIntervalFrom(startTime, endTime);
}

// ---------------------------------------------------------------------------------------------
// Report

std::optional<host::Bytes> OstrelSession::data() const {
  host::Bytes d;
  // Only an estimate to spare reallocations; a longer record still grows as needed.
  d.reserve(256 + eventCounts.size() * 32 + eventLog.size() * 64);
  PD::appendUshort(serializationVersion, d);
  PD::appendString(appVersion, d);
  PD::appendTimestamp(startTime, d);
  // The length runs from start to end with pauses included; the paused time follows as its own
  // field, so a reader can subtract it.
  PD::appendLong(sessionLength(), d);
  PD::appendLong(totalPauseIntervalMillis, d);
  PD::appendString(locale, d);
  PD::appendString(timeZone, d);
  // This is the network status when the record is made, not when the session ran.
  PD::appendByte(OstrelNetworkUtil::networkStatus(), d);
  PD::appendString(userID.value_or(""), d);
  PD::appendByte(1, d);
  PD::appendDouble(latitude, d);
  PD::appendDouble(longitude, d);
  PD::appendFloat(accuracy, d);
  PD::appendInt(pageViewCount, d);
  // The byte keeps the low 8 bits, so a gender of -1 goes out as FF.
  PD::appendByte(gender, d);
  // A flag byte says whether a date follows; without it a reader could not find the fields behind
  // it.
  if (age) {
    PD::appendByte(1, d);
    PD::appendTimestamp(age, d);
  } else {
    PD::appendByte(0, d);
  }
  PD::appendUshort(static_cast<int>(eventCounts.size()), d);
  for (const auto& [name, count] : eventCounts) {
    PD::appendString(name, d);
    PD::appendInt(count, d);
  }
  PD::appendUshort(static_cast<int>(eventLog.size()), d);
  for (const auto& e : eventLog) {
    // Offsets are counted from this session's start, so the start time must not change between
    // recording and encoding.
    host::Bytes record = e.dataRelativeToSessionStart(startTime);
    d.insert(d.end(), record.begin(), record.end());
  }
  PD::appendBoolean(eventLogComplete, d);
  const bool crash = crashReportData.has_value();
  // A crash log travels as one more error record, so both the total and the record count grow by
  // 1: 12 errors with 10 records are written as 13 and 11.
  PD::appendInt(static_cast<int64_t>(totalErrorCount) + (crash ? 1 : 0), d);
  PD::appendUshort(static_cast<int>(errors.size() + (crash ? 1 : 0)), d);
  int32_t largest = 0;
  for (const auto& r : errors) {
    // Tracks the highest number so that the crash record can take the next one: after 4 and 7 it
    // gets 8, and with no errors it gets 1.
    largest = std::max(largest, r.number);
    PD::appendUshort(r.number, d);
    PD::appendTimestamp(r.date, d);
    PD::appendString(r.identifier, d);
    PD::appendString(r.message, d);
    PD::appendString(r.exceptionText, d);
    PD::appendByte(r.type, d);
    // An empty report is written as flag 0 with no length; otherwise flag 1, the length and the
    // bytes follow.
    if (!r.crashData.empty()) {
      PD::appendByte(1, d);
      PD::appendLargeData(r.crashData, d);
    } else {
      PD::appendByte(0, d);
    }
  }
  if (crash) {
    PD::appendUshort(largest + 1, d);
    // The crash record is dated when it is encoded; for a session made from the log alone, the
    // crash time is in its start time.
    PD::appendTimestamp(OstrelUtil::Now(), d);
    PD::appendString(std::string(), d);
    PD::appendString(std::string(), d);
    PD::appendString(std::string(), d);
    PD::appendByte(3, d);
    PD::appendByte(1, d);
    PD::appendLargeData(*crashReportData, d);
  }
  PD::appendUshort(0, d);
  PD::appendUshort(0, d);
  return d;
}

host::Bytes OstrelSession::dataForSessions(const std::vector<ReportEntry>& entries) const {
  // The header describes the session this is called on and the device; the entries are only
  // appended. Saved sessions therefore travel under the current session's key and version, each
  // with its own version inside its record.
  host::Bytes d;
  PD::appendUshort(PD::kProtocolVersion, d);
  PD::appendUshort(0, d);
  // Without an image cache the timestamp is 0 and the id list is empty, so the fields are still
  // there for the reader.
  OstrelImageCache* images = OstrelImageCache::instance();
  PD::appendLong(images ? images->cacheUpdateTimestamp() : 0, d);
  std::vector<std::string> ids = images ? images->storedIds() : std::vector<std::string>();
  PD::appendUshort(static_cast<int>(ids.size()), d);
  for (const auto& id : ids) {
    PD::appendByte(1, d);
    // Ids are parsed as decimal numbers; text that does not start with one is written as 0.
    PD::appendLong(std::strtoll(id.c_str(), nullptr, 10), d);
  }
  PD::appendUshort(OstrelUtil::isIPad() ? 8 : 2, d);
  PD::appendUshort(PD::kAgentVersion, d);
  PD::appendTimestamp(OstrelUtil::Now(), d);
  PD::appendString(apiKey, d);
  PD::appendString(appVersion, d);
  auto advertising = OstrelUtil::getIdentifierForAdvertiser();
  auto vendor = OstrelUtil::getIdentifierForVendor();
  auto macBased = OstrelUtil::getMACBasedUID();
  auto mac = OstrelUtil::getMACUID();
  // This count must match the four blocks below: with only the advertising and MAC identifiers
  // present it is 2. Each block starts with its kind; the first two hold strings, the last two raw
  // bytes with a 16-bit length.
  PD::appendUshort((advertising ? 1 : 0) + (vendor ? 1 : 0) + (macBased ? 1 : 0) + (mac ? 1 : 0), d);
  if (advertising) {
    PD::appendUshort(7, d);
    PD::appendString(*advertising, d);
  }
  if (vendor) {
    PD::appendUshort(6, d);
    PD::appendString(*vendor, d);
  }
  if (macBased) {
    PD::appendUshort(2, d);
    PD::appendShortData(*macBased, d);
  }
  if (mac) {
    PD::appendUshort(4, d);
    PD::appendShortData(*mac, d);
  }
  PD::appendByte(0, d);
  // The cast is needed because initialTimestamp is not const: it may create the timestamp file,
  // but it changes no field of the session.
  PD::appendTimestamp(const_cast<OstrelSession*>(this)->initialTimestamp(), d);
  PD::appendTimestamp(startTime, d);
  OstrelUtil::Screen screen = OstrelUtil::screen();
  auto side = [&](double v) {
    // The bounds keep the cast within int32_t. 1170.7 becomes "1170"; no screen, or a value out of
    // range, becomes "0".
    return std::to_string(screen.present && std::isfinite(v) && std::fabs(v) < 2e9 ? static_cast<int32_t>(v)
                                                                                   : 0);
  };
  const std::pair<std::string, std::string> properties[] = {
      {"device.model.1", OstrelUtil::devicePlatform()},
      {"device.os.version", OstrelUtil::systemVersion()},
      {"scr.width", side(screen.width)},
      {"scr.height", side(screen.height)},
  };
  // Must equal the number of entries in properties, or the reader loses its place.
  PD::appendUshort(4, d);
  for (const auto& [key, value] : properties) {
    PD::appendString(key, d);
    PD::appendString(value, d);
  }
  PD::appendUshort(0, d);
  if (pushToken) {
    PD::appendByte(1, d);
    PD::appendString(*pushToken, d);
  } else {
    PD::appendByte(0, d);
  }
  auto options = Ostrel::launchOptions();
  PD::appendUshort(options ? static_cast<int>(options->size()) : 0, d);
  if (options) {
    for (const auto& [key, value] : *options) {
      PD::appendString(key, d);
      // A single value is wrapped as a list of one, so each key is followed by a count and then
      // that many strings.
      host::ValueArray values = value.isArray() ? value.asArray() : host::ValueArray{value};
      PD::appendUshort(static_cast<int>(values.size()), d);
      for (const auto& v : values) PD::appendString(Describe(v), d);
    }
  }
  // The count stands before the records but is known only once each entry has been tried, so the
  // records are gathered apart.
  host::Bytes records;
  int count = 0;
  for (const auto& entry : entries) {
    OstrelUtil::Guard([&] {
      std::optional<host::Bytes> record;
      if (const auto* bytes = std::get_if<host::Bytes>(&entry)) {
        record = *bytes;
      } else if (const auto& s = std::get<std::shared_ptr<OstrelSession>>(entry)) {
        record = s->data();
      }
      // Returns before both the append and the count, so the two stay in step when an entry has no
      // record.
      if (!record) return;
      records.insert(records.end(), record->begin(), record->end());
      ++count;
    });
  }
  PD::appendUshort(count, d);
  d.insert(d.end(), records.begin(), records.end());
  // The checksum is worked out before its own four bytes are appended, so it covers everything
  // ahead of it. Nothing may be added after this line.
  PD::appendInt(OstrelUtil::dataChecksum(d), d);
  return d;
}

// ---------------------------------------------------------------------------------------------
// Archive

host::Value OstrelSession::Encode() const {
  // Fields are found by key here, so their order does not matter, unlike in data(). The report
  // switches, sentToServer and the crash log mark are left out: they mean something only to the
  // running process.
  host::ValueDictionary a;
  // Decode refuses a higher number, so raise it there as well when the layout changes.
  a.set("serializationVersion", 1);
  a.set("startTime", DateValue(startTime));
  if (endTime) a.set("endTime", DateValue(endTime));
  if (pauseTime) a.set("pauseTime", DateValue(pauseTime));
  a.set("pauseIntervalMillis", totalPauseIntervalMillis);
  host::ValueDictionary counts;
  for (const auto& [name, count] : eventCounts) counts.set(name, count);
  a.set("eventCounts", counts);
  host::ValueArray log;
  for (const auto& e : eventLog) log.push_back(e.Encode());
  a.set("eventLog", log);
  a.set("eventLogComplete", eventLogComplete);
  host::ValueArray errs;
  for (const auto& r : errors) {
    // An error is stored by position, not by key. Decode expects exactly these seven items in this
    // order, so both sides must change together.
    errs.push_back(host::Value(host::ValueArray{r.number, DateValue(r.date), r.identifier, r.message,
                                                r.exceptionText, r.type, host::Value::Data(r.crashData)}));
  }
  a.set("errors", errs);
  a.set("totalErrorCount", totalErrorCount);
  a.set("purchaseItems", purchaseItems);
  a.set("latitude", latitude);
  a.set("longitude", longitude);
  a.set("accuracy", static_cast<double>(accuracy));
  a.set("crashed", crashed);
  if (crashReportData) a.set("crashReportData", host::Value::Data(*crashReportData));
  a.set("apiKey", apiKey);
  a.set("appVersion", appVersion);
  // An absent id is stored as null where other absent fields are left out; Decode takes only a
  // string, so both come back as absent.
  a.set("userID", userID ? host::Value(*userID) : host::Value());
  a.set("pageViewCount", pageViewCount);
  a.set("locale", locale);
  a.set("timeZone", timeZone);
  if (age) a.set("age", DateValue(age));
  a.set("gender", gender);
  a.set("pushToken", pushToken ? host::Value(*pushToken) : host::Value());
  return host::Value(std::move(a));
}

std::shared_ptr<OstrelSession> OstrelSession::Decode(const host::Value& v) {
  // A version above 1 comes from a later layout and is refused rather than half understood.
  if (!v.isDictionary() || !v["serializationVersion"].isInt() || v["serializationVersion"].intValue() > 1)
    return nullptr;
  // Built without touching the files: the decoded session is not the running one.
  std::shared_ptr<OstrelSession> s(new OstrelSession(Unsaved{}));
  s->serializationVersion = 1;
  s->startTime = DateOf(v["startTime"]);
  s->endTime = DateOf(v["endTime"]);
  s->pauseTime = DateOf(v["pauseTime"]);
  s->totalPauseIntervalMillis = v["pauseIntervalMillis"].intValue();
  if (v["eventCounts"].isDictionary()) {
    for (const auto& [name, count] : v["eventCounts"].asDictionary()) {
      // One bad count, event or error rejects the whole session instead of giving back a part of
      // it.
      if (!count.isNumber()) return nullptr;
      s->eventCounts[name] = static_cast<int32_t>(count.intValue());
    }
  }
  for (const auto& item : v["eventLog"].asArray()) {
    auto e = OstrelEvent::Decode(item);
    if (!e) return nullptr;
    s->eventLog.push_back(std::move(*e));
  }
  s->eventLogComplete = v["eventLogComplete"].boolValue();
  for (const auto& item : v["errors"].asArray()) {
    // Checked before the items are taken by position below.
    if (!item.isArray() || item.size() != 7) return nullptr;
    OstrelErrorRecord r;
    r.number = static_cast<int32_t>(item.at(0).intValue());
    r.date = DateOf(item.at(1));
    r.identifier = item.at(2).stringValue();
    r.message = item.at(3).stringValue();
    r.exceptionText = item.at(4).stringValue();
    r.type = static_cast<int32_t>(item.at(5).intValue());
    r.crashData = item.at(6).asData();
    s->errors.push_back(std::move(r));
  }
  s->totalErrorCount = static_cast<int32_t>(v["totalErrorCount"].intValue());
  s->purchaseItems = v["purchaseItems"].asArray();
  s->latitude = v["latitude"].doubleValue();
  s->longitude = v["longitude"].doubleValue();
  s->accuracy = static_cast<float>(v["accuracy"].doubleValue());
  s->crashed = v["crashed"].boolValue();
  if (v["crashReportData"].isData()) s->crashReportData = v["crashReportData"].asData();
  s->apiKey = v["apiKey"].stringValue();
  s->appVersion = v["appVersion"].stringValue();
  if (v["userID"].isString()) s->userID = v["userID"].asString();
  s->pageViewCount = static_cast<int32_t>(v["pageViewCount"].intValue());
  s->locale = v["locale"].stringValue();
  s->timeZone = v["timeZone"].stringValue();
  s->age = DateOf(v["age"]);
  s->gender = static_cast<int32_t>(v["gender"].intValue());
  if (v["pushToken"].isString()) s->pushToken = v["pushToken"].asString();
  // The switches are off because a decoded session belongs to an earlier run: it only waits to be
  // added to the saved sessions and makes no report of its own.
  s->eventLoggingEnabled = false;
  s->sessionReportsOnCloseEnabled = false;
  s->sessionReportsOnPauseEnabled = false;
  s->crashReportingEnabled = false;
  return s;
}
