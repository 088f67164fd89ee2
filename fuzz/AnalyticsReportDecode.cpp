// Fuzz target for the report collector's decoder: any bytes give a report or a reason, never a
// crash. A report that decodes carries the CRC-32 of everything before its last four bytes.
// Each input is decoded twice: as it came (a mutation almost never keeps the checksum right, so
// this reaches the check alone), and with its last four bytes set to the checksum of the rest,
// so that mutations reach the body of the decoder.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "analytics/OstrelProtocolData.h"
#include "analytics/OstrelUtil.h"
#include "host/crypto/Crc32.h"
#include "tests/peers/ReportCollectorDecode.h"

namespace {

void Decode(const std::string& bytes) {
  std::string why;
  auto report = testpeers::DecodeReport(bytes, &why);
  if (!report) {
    if (why.empty()) abort();
    return;
  }
  const uint32_t crc =
      host::crypto::Crc32::Compute(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size() - 4);
  if (report->crc != crc || report->protocolVersion != 26 || report->agentVersion != 114) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  Decode(bytes);
  if (size < 4) return 0;
  // The checksum the agent would have written, big-endian, in the last four bytes.
  const uint32_t crc = host::crypto::Crc32::Compute(data, size - 4);
  for (int i = 0; i < 4; ++i) bytes[size - 4 + i] = static_cast<char>(crc >> (24 - 8 * i));
  Decode(bytes);
  return 0;
}

namespace {

using PD = OstrelProtocolData;

// A report as the agent writes it, with `sessions` records of `events` events each.
std::vector<uint8_t> Report(int sessions, int events) {
  host::Bytes d;
  PD::appendUshort(26, d);
  PD::appendUshort(0, d);
  PD::appendLong(0, d);
  PD::appendUshort(1, d);
  PD::appendByte(1, d);
  PD::appendLong(42, d);
  PD::appendUshort(2, d);
  PD::appendUshort(114, d);
  PD::appendTimestamp(1.7e9, d);
  PD::appendString(std::string("KEY"), d);
  PD::appendString(std::string("1.0"), d);
  PD::appendUshort(1, d);
  PD::appendUshort(4, d);
  PD::appendShortData(host::Bytes(20, 7), d);
  PD::appendByte(0, d);
  PD::appendTimestamp(1.6e9, d);
  PD::appendTimestamp(1.7e9, d);
  PD::appendUshort(4, d);
  for (const char* key : {"device.model.1", "device.os.version", "scr.width", "scr.height"}) {
    PD::appendString(std::string(key), d);
    PD::appendString(std::string("1"), d);
  }
  PD::appendUshort(0, d);
  PD::appendByte(1, d);
  PD::appendString(std::string("abcdef"), d);
  PD::appendUshort(1, d);
  PD::appendString(std::string("opt"), d);
  PD::appendUshort(1, d);
  PD::appendString(std::string("v"), d);
  PD::appendUshort(sessions, d);
  for (int s = 0; s < sessions; ++s) {
    PD::appendUshort(1, d);
    PD::appendString(std::string("1.0"), d);
    PD::appendTimestamp(1.7e9, d);
    PD::appendLong(s == 0 ? -1 : 5000, d);
    PD::appendLong(0, d);
    PD::appendString(std::string("en_US"), d);
    PD::appendString(std::string("UTC"), d);
    PD::appendByte(2, d);
    PD::appendString(std::string(""), d);
    PD::appendByte(1, d);
    PD::appendDouble(1.5, d);
    PD::appendDouble(2.5, d);
    PD::appendFloat(3.5f, d);
    PD::appendInt(1, d);
    PD::appendByte(255, d);
    PD::appendByte(0, d);
    PD::appendUshort(1, d);
    PD::appendString(std::string("zap"), d);
    PD::appendInt(events, d);
    PD::appendUshort(events, d);
    for (int e = 0; e < events; ++e) {
      PD::appendUshort(e + 1, d);
      PD::appendString(std::string("zap"), d);
      PD::appendUshort(1, d);
      PD::appendString(std::string("k"), d);
      PD::appendString(std::string("v"), d);
      PD::appendLong(e * 10, d);
      PD::appendLong(0, d);
    }
    PD::appendByte(1, d);
    PD::appendInt(1, d);
    PD::appendUshort(1, d);
    PD::appendUshort(1, d);
    PD::appendTimestamp(1.7e9, d);
    PD::appendString(std::string("id"), d);
    PD::appendString(std::string("m"), d);
    PD::appendString(std::string("x"), d);
    PD::appendByte(3, d);
    PD::appendByte(1, d);
    PD::appendLargeData(host::Bytes{1, 2, 3}, d);
    PD::appendUshort(0, d);
    PD::appendUshort(0, d);
  }
  PD::appendInt(OstrelUtil::dataChecksum(d), d);
  return d;
}

}  // namespace

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  return {Report(0, 0), Report(1, 3), Report(2, 1)};
}
