/*
 * Decodes one binary report strictly in wire order. DecodeReport checks the trailing CRC first,
 * then walks the envelope with a Reader that ends before the checksum, handing session, event and
 * error records to their own functions on the same Reader. Each read advances a shared position,
 * so the order of the calls is the format: moving one shifts every later field. A failed check
 * throws Bad, which DecodeReport turns into an empty result and a reason.
 */
#include "tests/peers/ReportCollectorDecode.h"

#include <cstring>
#include <stdexcept>

#include "host/crypto/Crc32.h"

namespace testpeers {

namespace {

// DecodeReport catches only this type, so a new check has to throw Bad to become a rejection;
// another exception would reach the caller.
struct Bad : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Keeps a reference to the bytes, so the string must outlive the Reader. Reads pass through Need
// first, which keeps pos_ at or below end_; end_ may lie before the end of the string.
class Reader {
 public:
  Reader(const std::string& bytes, size_t end) : b_(bytes), end_(end) {}
  // Reads n bytes, 8 at most, with the highest byte first: 01 02 gives 1 * 256 + 2 = 258.
  uint64_t Uint(int n, const char* what) {
    Need(static_cast<size_t>(n), what);
    uint64_t v = 0;
    // Without the cast to uint8_t, a byte of 0x80 or more could be sign-extended where char is
    // signed and set all the higher bits.
    for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<uint8_t>(b_[pos_++]);
    return v;
  }
  uint8_t U8(const char* what) { return static_cast<uint8_t>(Uint(1, what)); }
  uint16_t U16(const char* what) { return static_cast<uint16_t>(Uint(2, what)); }
  int32_t I32(const char* what) { return static_cast<int32_t>(static_cast<uint32_t>(Uint(4, what))); }
  int64_t I64(const char* what) { return static_cast<int64_t>(Uint(8, what)); }
  double F64(const char* what) {
    uint64_t bits = Uint(8, what);
    double d;
    // Copies the bit pattern as it is, so NaN and infinities pass; no caller checks the range.
    std::memcpy(&d, &bits, 8);
    return d;
  }
  float F32(const char* what) {
    uint32_t bits = static_cast<uint32_t>(Uint(4, what));
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  std::string Bytes(size_t n, const char* what) {
    Need(n, what);
    std::string s = b_.substr(pos_, n);
    pos_ += n;
    return s;
  }
  // The 16-bit prefix counts bytes but the limit counts UTF-16 units: 255 characters of three
  // bytes each (765 bytes) pass, 256 ASCII letters do not.
  std::string Str(const char* what) {
    uint16_t n = U16(what);
    std::string s = Bytes(n, what);
    if (Utf16Units(s) > 255) throw Bad(std::string(what) + ": string longer than 255 units");
    return s;
  }
  bool Flag(const char* what) {
    uint8_t v = U8(what);
    if (v > 1) throw Bad(std::string(what) + ": flag is " + std::to_string(v));
    return v == 1;
  }
  size_t left() const { return end_ - pos_; }

 private:
  // Takes the length of each UTF-8 sequence from its first byte; a four-byte one needs a surrogate
  // pair and counts two. Sequences of 1, 2 and 4 bytes give 1 + 1 + 2 = 4 units. The encoding is
  // not validated: a stray byte counts as one unit.
  static size_t Utf16Units(const std::string& s) {
    size_t units = 0;
    for (size_t i = 0; i < s.size();) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
      units += len == 4 ? 2 : 1;
      i += len;
    }
    return units;
  }
  void Need(size_t n, const char* what) {
    // Comparing with what is left avoids pos_ + n, which could overflow for a huge n.
    if (end_ - pos_ < n) throw Bad(std::string("truncated at ") + what);
  }
  const std::string& b_;
  size_t end_;
  size_t pos_ = 0;
};

DecodedEvent ReadEvent(Reader& r) {
  DecodedEvent e;
  e.number = r.U16("event number");
  e.name = r.Str("event name");
  uint16_t params = r.U16("parameter count");
  if (params > 10) throw Bad("more than 10 parameters");
  for (uint16_t i = 0; i < params; ++i) {
    // The key needs its own statement: C++ does not fix the order in which arguments are
    // evaluated, so two reads in one call could swap key and value.
    std::string key = r.Str("parameter key");
    e.parameters.emplace_back(key, r.Str("parameter value"));
  }
  e.startOffset = r.I64("event start");
  e.duration = r.I64("event duration");
  // The fields are 64 bits wide but must hold a signed 32-bit value: 2147483647 passes, 2147483648
  // is refused.
  if (e.startOffset < INT32_MIN || e.startOffset > INT32_MAX || e.duration < INT32_MIN ||
      e.duration > INT32_MAX)
    throw Bad("event time not a widened 32-bit value");
  return e;
}

DecodedError ReadError(Reader& r) {
  DecodedError e;
  e.number = r.U16("error number");
  e.time = r.I64("error time");
  e.identifier = r.Str("error id");
  e.message = r.Str("error message");
  e.exceptionText = r.Str("error exception");
  e.type = r.U8("error type");
  if (e.type < 1 || e.type > 3) throw Bad("error type " + std::to_string(e.type));
  if (r.Flag("crash flag")) {
    // A length with the top bit set becomes a large unsigned number here, and Bytes refuses it as
    // truncated before copying anything.
    uint32_t n = static_cast<uint32_t>(r.I32("crash length"));
    e.crashData = r.Bytes(n, "crash data");
  }
  return e;
}

DecodedSession ReadSession(Reader& r) {
  DecodedSession s;
  s.recordVersion = r.U16("record version");
  if (s.recordVersion != 1) throw Bad("record version " + std::to_string(s.recordVersion));
  s.appVersion = r.Str("session app version");
  s.start = r.I64("session start");
  s.length = r.I64("session length");
  s.paused = r.I64("paused");
  s.locale = r.Str("locale");
  s.timeZone = r.Str("time zone");
  s.networkStatus = r.U8("network status");
  if (s.networkStatus != 0 && s.networkStatus != 2 && s.networkStatus != 3) throw Bad("network status");
  s.userID = r.Str("user id");
  if (r.U8("constant 1") != 1) throw Bad("constant after user id");
  s.latitude = r.F64("latitude");
  s.longitude = r.F64("longitude");
  s.accuracy = r.F32("accuracy");
  s.pageViews = r.I32("page views");
  s.gender = r.U8("gender");
  if (s.gender != 0 && s.gender != 1 && s.gender != 255) throw Bad("gender");
  // The date is on the wire only after a flag of 1; otherwise the next field follows at once.
  if (r.Flag("birth flag")) s.birthDate = r.I64("birth date");
  uint16_t counts = r.U16("event count entries");
  if (counts > 100) throw Bad("more than 100 event names");
  for (uint16_t i = 0; i < counts; ++i) {
    std::string name = r.Str("count name");
    s.eventCounts.emplace_back(name, r.I32("count"));
  }
  uint16_t events = r.U16("event entries");
  if (events > 1000) throw Bad("more than 1000 events");
  for (uint16_t i = 0; i < events; ++i) s.events.push_back(ReadEvent(r));
  s.logComplete = r.Flag("log complete");
  s.totalErrors = r.I32("total errors");
  uint16_t errors = r.U16("error records");
  if (errors > 11) throw Bad("more than 11 error records");
  for (uint16_t i = 0; i < errors; ++i) s.errors.push_back(ReadError(r));
  // The total may exceed the records but not fall below them: 20 errors with 11 records pass, 2
  // errors with 3 records fail.
  if (s.totalErrors < static_cast<int32_t>(errors)) throw Bad("total errors below the records");
  if (r.U16("trailer 1") != 0 || r.U16("trailer 2") != 0) throw Bad("session trailer");
  return s;
}

}  // namespace

// Returns the first match. A missing key and an empty value both give an empty string.
std::string DecodedReport::Property(const std::string& key) const {
  for (const auto& [k, v] : properties)
    if (k == key) return v;
  return {};
}

std::optional<DecodedReport> DecodeReport(const std::string& bytes, std::string* error) {
  try {
    // Must come before the subtraction, which would wrap around for fewer than four bytes.
    if (bytes.size() < 4) throw Bad("shorter than its checksum");
    size_t end = bytes.size() - 4;
    DecodedReport rep;
    uint32_t crc = host::crypto::Crc32::Compute(bytes.data(), end);
    // A second Reader over the whole string skips the body to reach the stored CRC, which the main
    // Reader cannot see.
    Reader tail(bytes, bytes.size());
    tail.Bytes(end, "body");
    rep.crc = static_cast<uint32_t>(tail.Uint(4, "crc"));
    // Checked before any field, so damaged bytes are reported as a CRC mismatch and not as some
    // odd field error.
    if (rep.crc != crc) throw Bad("CRC mismatch");
    Reader r(bytes, end);
    rep.protocolVersion = r.U16("protocol version");
    if (rep.protocolVersion != 26) throw Bad("protocol version " + std::to_string(rep.protocolVersion));
    if (r.U16("constant 0") != 0) throw Bad("constant after version");
    rep.imageCacheTime = r.I64("image cache time");
    uint16_t images = r.U16("image count");
    for (uint16_t i = 0; i < images; ++i) {
      if (r.U8("image flag") != 1) throw Bad("image flag");
      rep.imageIds.push_back(r.I64("image id"));
    }
    rep.deviceFamily = r.U16("device family");
    if (rep.deviceFamily != 2 && rep.deviceFamily != 8) throw Bad("device family");
    rep.agentVersion = r.U16("agent version");
    if (rep.agentVersion != 114) throw Bad("agent version " + std::to_string(rep.agentVersion));
    rep.reportTime = r.I64("report time");
    rep.apiKey = r.Str("api key");
    rep.appVersion = r.Str("app version");
    uint16_t ids = r.U16("identifier count");
    if (ids > 4) throw Bad("more than four identifiers");
    // Despite its name it holds the rank of the previous type in the fixed order, 0 to 3, with 100
    // for none yet. Types 7, 2, 4 have ranks 0, 2, 3 and pass, so gaps are fine; 2 then 6 (2, 1)
    // and a repeated 7 (0, 0) are refused.
    int lastType = 100;
    for (uint16_t i = 0; i < ids; ++i) {
      uint16_t type = r.U16("identifier type");
      // Fixed order: 7, 6, 2, 4.
      static const int order[] = {7, 6, 2, 4};
      int rank = -1;
      for (int k = 0; k < 4; ++k)
        if (order[k] == type) rank = k;
      if (rank < 0 || (lastType != 100 && rank <= lastType)) throw Bad("identifier type or order");
      lastType = rank;
      std::string value = r.Str("identifier");
      if ((type == 2 || type == 4) && value.size() != 20) throw Bad("hash identifier not 20 bytes");
      rep.identifiers.emplace_back(type, value);
    }
    if (r.U8("constant before first run") != 0) throw Bad("constant before first run");
    rep.firstRun = r.I64("first run");
    rep.sessionStart = r.I64("session start");
    uint16_t props = r.U16("property count");
    if (props != 4) throw Bad("property count " + std::to_string(props));
    for (uint16_t i = 0; i < props; ++i) {
      std::string key = r.Str("property key");
      rep.properties.emplace_back(key, r.Str("property value"));
    }
    if (r.U16("constant after properties") != 0) throw Bad("constant after properties");
    if (r.Flag("push flag")) rep.pushToken = r.Str("push token");
    uint16_t options = r.U16("launch options");
    for (uint16_t i = 0; i < options; ++i) {
      std::string key = r.Str("option key");
      uint16_t n = r.U16("option values");
      std::vector<std::string> values;
      for (uint16_t k = 0; k < n; ++k) values.push_back(r.Str("option value"));
      rep.launchOptions.emplace_back(key, values);
    }
    uint16_t sessions = r.U16("session count");
    for (uint16_t i = 0; i < sessions; ++i) rep.sessions.push_back(ReadSession(r));
    if (r.left() != 0) throw Bad(std::to_string(r.left()) + " bytes left over");
    return rep;
  } catch (const Bad& bad) {
    if (error) *error = bad.what();
    return std::nullopt;
  }
}

}  // namespace testpeers
