// The crash log reader: header checks, required parts, the model's values.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "analytics/crash/OstrelQFCrashReport.h"
#include "analytics/crash/OstrelQFCrashReportTextFormatter.h"
#include "analytics/crash/OstrelQFCrashReporter.h"
#include "tests/analytics/crash/CrashLogFixture.h"

namespace {

// Feeds crash logs to the reader and checks either the error it gives or the model it builds. The
// tests change fields of the fixture's protobuf-c messages in place and then call Log() for the
// bytes, so a change has to come before that call. ErrorText turns a decode into one string:
// "decoded" on success, otherwise the localized description, after checking that the error carries
// the reporter's domain and its invalid-report code. Good and bad logs can therefore share one
// comparison. The later tests read the model directly, with sections left out and with extreme
// numbers.
std::string ErrorText(const host::Bytes& data) {
  host::ErrorPtr error;
  auto report = OstrelQFCrashReport::initWithData(data, &error);
  if (report) return "decoded";
  EXPECT_EQ(error->domain(), "QFCrashReporterErrorDomain");
  EXPECT_EQ(error->code(), OstrelQFCrashReporterErrorCrashReportInvalid);
  return error->localizedDescription();
}

// The header is eight bytes, the letters of qfcrash and a version byte, and a log of just those
// eight counts as truncated, like an empty one. In the garbage case the header is right, but each
// 0xff says that another varint byte follows, so the first protobuf tag never ends.
TEST(OstrelQFCrashReportTest, HeaderAndDecodingErrors) {
  CrashLogFixture fixture;
  host::Bytes good = fixture.Log();
  host::Bytes badMagic = good;
  badMagic[0] = 'Q';
  host::Bytes garbage = {'q', 'f', 'c', 'r', 'a', 's', 'h', 1, 0xff, 0xff, 0xff};
  // Half of a good log keeps the header whole and cuts the body, so the failure comes from
  // decoding the message and not from the length check.
  host::Bytes truncatedBody(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  const struct {
    host::Bytes data;
    std::string text;
  } cases[] = {
      {{}, "Could not decode truncated crash log"},
      {{'q', 'f', 'c', 'r', 'a', 's', 'h', 1}, "Could not decode truncated crash log"},
      {badMagic, "Could not decode invalid crash log header"},
      {fixture.Log(2), "Could not decode unsupported crash report version: 2"},
      {garbage, "An unknown error occured decoding the crash report"},
      {truncatedBody, "An unknown error occured decoding the crash report"},
      {good, "decoded"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorText(c.data), c.text);
}

TEST(OstrelQFCrashReportTest, RequiredPartsAreChecked) {
  {
    CrashLogFixture fixture;
    // A repeated field with a count of zero packs to nothing, which protobuf accepts, so it takes
    // a check of the reader's own to give this message.
    fixture.report.n_threads = 0;
    EXPECT_EQ(ErrorText(fixture.Log()), "Crash report is missing thread state information");
  }
  {
    CrashLogFixture fixture;
    fixture.report.n_binary_images = 0;
    EXPECT_EQ(ErrorText(fixture.Log()), "Crash report is missing binary image information");
  }
  {
    // A required section missing from the bytes is refused by the decoder.
    CrashLogFixture fixture;
    fixture.report.signal = nullptr;
    // The pack call writes without a bounds check, so the size is taken after signal is cleared,
    // from the same state of the message that is packed. The buffer then holds the eight header
    // bytes and exactly that many more.
    size_t size = qfcrash__crash_report__get_packed_size(&fixture.report);
    host::Bytes data = {'q', 'f', 'c', 'r', 'a', 's', 'h', 1};
    data.resize(8 + size);
    qfcrash__crash_report__pack(&fixture.report, data.data() + 8);
    EXPECT_EQ(ErrorText(data), "An unknown error occured decoding the crash report");
  }
}

TEST(OstrelQFCrashReportTest, ModelCarriesEveryPart) {
  CrashLogFixture fixture;
  host::ErrorPtr error;
  auto report = OstrelQFCrashReport::initWithData(fixture.Log(), &error);
  ASSERT_TRUE(report) << error->description();
  EXPECT_EQ(report->systemInfo()->operatingSystemVersion(), "6.1.0");
  EXPECT_EQ(report->systemInfo()->operatingSystemBuild().value(), "#1 SMP");
  EXPECT_EQ(report->systemInfo()->architecture(), 1);
  EXPECT_EQ(std::chrono::system_clock::to_time_t(*report->systemInfo()->timestamp()), 1700000000);
  ASSERT_TRUE(report->hasMachineInfo());
  EXPECT_EQ(report->machineInfo()->processorInfo()->type(), 62u);
  EXPECT_EQ(report->machineInfo()->logicalProcessorCount(), 8u);
  EXPECT_EQ(report->processInfo()->parentProcessName().value(), "launcher");
  ASSERT_EQ(report->threads().size(), 2u);
  EXPECT_TRUE(report->threads()[0]->crashed());
  EXPECT_EQ(report->threads()[0]->stackFrames()[0]->symbolInfo()->symbolName(), "crash_here");
  EXPECT_EQ(report->threads()[0]->stackFrames()[0]->symbolInfo()->endAddress(), 0u);
  // A frame without symbol data has a null symbolInfo, so code that wants a name has to test it
  // first.
  EXPECT_FALSE(report->threads()[0]->stackFrames()[2]->symbolInfo());
  EXPECT_EQ(report->threads()[0]->registers()[4]->registerName(), "rdi");
  ASSERT_EQ(report->images().size(), 3u);
  EXPECT_EQ(report->images()[1]->imageUUID().value(), "00112233445566778899aabbccddeeff01020304");
  EXPECT_FALSE(report->images()[0]->hasImageUUID());
  ASSERT_TRUE(report->hasExceptionInfo());
  EXPECT_EQ(report->exceptionInfo()->exceptionReason(), "boom");
  EXPECT_EQ(report->exceptionInfo()->stackFrames()->size(), 1u);

  // Half-open image ranges; a zero-sized image holds nothing.
  EXPECT_EQ(report->imageForAddress(0x400000), report->images()[1]);
  // The image starts at 0x400000 and is 0x2000 bytes long, so 0x401fff is its last address and
  // 0x402000 is already outside.
  EXPECT_EQ(report->imageForAddress(0x401fff), report->images()[1]);
  EXPECT_FALSE(report->imageForAddress(0x402000));
  EXPECT_FALSE(report->imageForAddress(0x500000));
}

TEST(OstrelQFCrashReportTest, OptionalSectionsMayBeAbsent) {
  CrashLogFixture fixture;
  fixture.report.machine_info = nullptr;
  fixture.report.process_info = nullptr;
  fixture.report.exception = nullptr;
  fixture.system.os_build = nullptr;
  // A timestamp of 0 is read as no timestamp, so the model's value is empty instead of a date in
  // 1970.
  fixture.system.timestamp = 0;
  auto report = OstrelQFCrashReport::initWithData(fixture.Log());
  ASSERT_TRUE(report);
  EXPECT_FALSE(report->hasMachineInfo());
  EXPECT_FALSE(report->hasProcessInfo());
  EXPECT_FALSE(report->hasExceptionInfo());
  EXPECT_FALSE(report->systemInfo()->operatingSystemBuild());
  EXPECT_FALSE(report->systemInfo()->timestamp());
  // An exception without frames has none.
  CrashLogFixture bare;
  // The count alone decides what is packed, so the frame array can stay set. The model then gives
  // a null stackFrames, not an empty list.
  bare.exception.n_frames = 0;
  auto withException = OstrelQFCrashReport::initWithData(bare.Log());
  ASSERT_TRUE(withException);
  EXPECT_FALSE(withException->exceptionInfo()->stackFrames());
}

// A log holds whatever numbers its writer put in it: the seconds of its timestamp and the values of
// its operating system, architecture and processor encoding are any 64- and 32-bit integers.
TEST(OstrelQFCrashReportTest, AnyNumberInTheLogIsReadWithoutOverflow) {
  // With a clock that counts nanoseconds in 64 bits, INT64_MAX is about 9223372036.85 seconds.
  // 9223372036 therefore fits and 9223372037 does not, and the same limit holds below zero.
  constexpr int64_t kLargest = 9223372036;  // seconds whose nanoseconds still fit the clock
  const struct {
    int64_t seconds;
    bool dated;
  } timestamps[] = {
      {1700000000, true},        {-1, true},
      {kLargest, true},          {-kLargest, true},
      {kLargest + 1, false},     {-kLargest - 1, false},
      {INT64_MAX, false},        {INT64_MIN, false},
      {int64_t{1} << 62, false},
  };
  // Seconds before 1970 are valid dates, so -1 must not be taken for a missing value. The 2^62
  // case catches a check made after multiplying: a billion is a multiple of 2^9, so the product is
  // a multiple of 2^64 and would wrap to 0, which looks like an ordinary time.
  for (const auto& t : timestamps) {
    SCOPED_TRACE(t.seconds);
    CrashLogFixture fixture;
    fixture.system.timestamp = t.seconds;
    auto report = OstrelQFCrashReport::initWithData(fixture.Log());
    ASSERT_TRUE(report);
    ASSERT_EQ(report->systemInfo()->timestamp().has_value(), t.dated);
    if (t.dated) {
      EXPECT_EQ(std::chrono::system_clock::to_time_t(*report->systemInfo()->timestamp()), t.seconds);
    }
    // The formatter has to cope with a report that has no date as well as with one at the edge of
    // the range.
    EXPECT_FALSE(OstrelQFCrashReportTextFormatter::stringValueForCrashReport(*report, 0).empty());
  }

  // Enum fields are written here as the raw numbers a hostile log carries.
  auto setRaw = [](auto& field, int32_t value) { std::memcpy(&field, &value, sizeof value); };
  for (int32_t value : {-1, -7, INT32_MIN, 7, 1000, INT32_MAX}) {
    SCOPED_TRACE(value);
    CrashLogFixture fixture;
    // Copying the bytes puts the number in the field without converting it to the enum type, where
    // a value outside the enum's range would be undefined behaviour.
    setRaw(fixture.system.operating_system, value);
    setRaw(fixture.system.architecture, value);
    // protobuf-c packs an optional scalar only when its has_ flag is set; without it the raw value
    // would not reach the log and the check below would prove nothing.
    fixture.processor.has_encoding = 1;
    setRaw(fixture.processor.encoding, value);
    fixture.code_type.has_encoding = 1;
    setRaw(fixture.code_type.encoding, value);
    auto report = OstrelQFCrashReport::initWithData(fixture.Log());
    ASSERT_TRUE(report);
    EXPECT_EQ(report->systemInfo()->operatingSystem(), value);
    EXPECT_EQ(report->systemInfo()->architecture(), value);
    EXPECT_EQ(report->machineInfo()->processorInfo()->typeEncoding(), value);
    EXPECT_EQ(report->images()[0]->codeType()->typeEncoding(), value);
    EXPECT_FALSE(OstrelQFCrashReportTextFormatter::stringValueForCrashReport(*report, 0).empty());
  }
}

}  // namespace
