// Decoding crash logs into the report model; see OstrelQFCrashReport.h.
#include "analytics/crash/OstrelQFCrashReport.h"

#include <chrono>
#include <cstdint>
#include <cstring>

#include "analytics/crash/OstrelQFCrashReporter.h"
#include "analytics/crash/qfcrash.pb-c.h"

namespace {

using Report = Qfcrash__CrashReport;

// Every failure of decoding carries code 2.
struct Failure {
  // Used unchanged as the message of the error handed to the caller, so each throw site words it
  // for whoever reads that error.
  std::string text;
};

// Throwing the returned value ends Build at once; the catch in initWithData turns it into a null
// report. The sites that throw Failure directly take the same route.
Failure Invalid(std::string text) { return Failure{std::move(text)}; }

// Keeps "not in the log" apart from "logged as empty": null gives nullopt, while "" gives a
// present, empty string. The text is copied because the message that owns it is freed before the
// report is returned.
std::optional<std::string> OptionalString(const char* s) {
  if (s == nullptr) return std::nullopt;
  return std::string(s);
}

// protobuf-c stores whatever number a log holds in a field of the enum's type, so an enum field is
// read as the 32-bit integer it is; a load through the enum type is undefined for numbers the
// enum does not declare (a negative one, for these).
template <typename Enum>
int RawEnum(const Enum& field) {
  // The copy below reads exactly four bytes, so an enum of another size would be read past its end
  // or only in part.
  static_assert(sizeof(Enum) == sizeof(int32_t), "protobuf-c enums are int-sized");
  int32_t value = 0;
  std::memcpy(&value, &field, sizeof value);
  return value;
}

// Seconds either side of 1970 that the report's date can hold: its ticks are nanoseconds in 64
// bits (about 292 years). A log's timestamp beyond them gives no date, as 0 does.
constexpr int64_t kMaxTimestampSeconds =
    std::chrono::duration_cast<std::chrono::seconds>(OstrelQFCrashReportSystemInfo::Date::duration::max())
        .count();

// A count of 9223372036 seconds still fits the nanosecond ticks; 9223372037 would overflow when
// scaled by a thousand million, so it yields no date. The range check must therefore come before
// the conversion. Because 0 stands for "no time logged", a report cannot carry 1970-01-01 00:00:00
// itself.
std::optional<OstrelQFCrashReportSystemInfo::Date> Timestamp(int64_t seconds) {
  if (seconds == 0 || seconds > kMaxTimestampSeconds || seconds < -kMaxTimestampSeconds) return std::nullopt;
  return OstrelQFCrashReportSystemInfo::Date(std::chrono::seconds(seconds));
}

// Both callers test for null first, so a machine or image without a processor record is accepted
// and keeps a null pointer; the throw only guards a call made without that test.
std::shared_ptr<const OstrelQFCrashReportProcessorInfo> Processor(const Qfcrash__CrashReport__Processor* p) {
  if (p == nullptr) throw Invalid("Crash report is missing processor info section");
  return std::make_shared<OstrelQFCrashReportProcessorInfo>(RawEnum(p->encoding), p->type, p->subtype);
}

// A symbol without a name is kept with an empty one, and a missing end address becomes 0, so
// neither gap makes the log invalid.
std::shared_ptr<const OstrelQFCrashReportSymbolInfo> Symbol(const Qfcrash__CrashReport__Symbol* s) {
  if (s == nullptr) throw Invalid("Crash report is missing symbol information");
  return std::make_shared<OstrelQFCrashReportSymbolInfo>(s->name ? s->name : "", s->start_address,
                                                         s->has_end_address ? s->end_address : 0);
}

// The symbol is optional: a frame without one keeps its address and a null symbolInfo.
std::shared_ptr<const OstrelQFCrashReportStackFrameInfo> Frame(const Qfcrash__CrashReport__Thread__StackFrame* f) {
  if (f == nullptr) throw Invalid("Crash report is missing stack frame information");
  std::shared_ptr<const OstrelQFCrashReportSymbolInfo> symbol;
  if (f->symbol != nullptr) symbol = Symbol(f->symbol);
  return std::make_shared<OstrelQFCrashReportStackFrameInfo>(f->pc, symbol);
}

// Keeps the log's frame order. A count of 0 gives an empty list and leaves the array pointer
// untouched.
OstrelQFCrashReportStackFrames Frames(Qfcrash__CrashReport__Thread__StackFrame** frames, size_t count) {
  OstrelQFCrashReportStackFrames out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) out.push_back(Frame(frames[i]));
  return out;
}

}  // namespace

// Fills the private fields of a report, which it can reach as a friend. Sections are checked in a
// fixed order, so a log with several gaps is refused for the first one met: without system
// information and without threads, the error names system information. A throw leaves the report
// half filled, and initWithData then drops it.
struct OstrelQFCrashReportBuilder {
  static void Build(OstrelQFCrashReport& report, const Report* m) {
    // System information.
    const Qfcrash__CrashReport__SystemInfo* sys = m->system_info;
    if (sys == nullptr) throw Invalid("Crash report is missing System Information section");
    if (sys->os_version == nullptr)
      throw Invalid("Crash report is missing System Information OS version field");
    report.systemInfo_ = std::make_shared<OstrelQFCrashReportSystemInfo>(
        RawEnum(sys->operating_system), sys->os_version, OptionalString(sys->os_build),
        RawEnum(sys->architecture), Timestamp(sys->timestamp));

    // Machine information, when present.
    if (const Qfcrash__CrashReport__MachineInfo* mi = m->machine_info) {
      // Stays null when the log has machine data but no processor record; the rest of the section
      // is still kept.
      std::shared_ptr<const OstrelQFCrashReportProcessorInfo> processor;
      if (mi->processor != nullptr) processor = Processor(mi->processor);
      report.machineInfo_ = std::make_shared<OstrelQFCrashReportMachineInfo>(
          OptionalString(mi->model), processor, mi->processor_count, mi->logical_processor_count);
    }

    // Application information.
    const Qfcrash__CrashReport__ApplicationInfo* app = m->application_info;
    if (app == nullptr) throw Invalid("Crash report is missing Application Information section");
    if (app->identifier == nullptr) throw Invalid("Crash report is missing Application Information app identifier field");
    if (app->version == nullptr) throw Invalid("Crash report is missing Application Information app version field");
    report.applicationInfo_ = std::make_shared<OstrelQFCrashReportApplicationInfo>(app->identifier, app->version);

    // Process information, when present.
    if (const Qfcrash__CrashReport__ProcessInfo* p = m->process_info) {
      report.processInfo_ = std::make_shared<OstrelQFCrashReportProcessInfo>(
          OptionalString(p->process_name), p->process_id, OptionalString(p->process_path),
          OptionalString(p->parent_process_name), p->parent_process_id, p->native != 0);
    }

    // Signal information.
    const Qfcrash__CrashReport__Signal* sig = m->signal;
    if (sig == nullptr) throw Invalid("Crash report is missing Signal Information section");
    if (sig->name == nullptr) throw Invalid("Crash report is missing signal name field");
    if (sig->code == nullptr) throw Invalid("Crash report is missing signal code field");
    report.signalInfo_ = std::make_shared<OstrelQFCrashReportSignalInfo>(sig->name, sig->code, sig->address);

    // Threads.
    if (m->n_threads == 0) throw Invalid("Crash report is missing thread state information");
    for (size_t i = 0; i < m->n_threads; ++i) {
      const Qfcrash__CrashReport__Thread* t = m->threads[i];
      // A thread without frames is accepted and gets an empty list, unlike an exception, whose
      // missing frames are recorded as none.
      OstrelQFCrashReportStackFrames frames = Frames(t->frames, t->n_frames);
      std::vector<std::shared_ptr<const OstrelQFCrashReportRegisterInfo>> registers;
      for (size_t r = 0; r < t->n_registers; ++r) {
        const Qfcrash__CrashReport__Thread__RegisterValue* reg = t->registers[r];
        // One nameless register refuses the entire log, not just that register or thread.
        if (reg->name == nullptr) throw Failure{"Missing register name in register value"};
        registers.push_back(std::make_shared<OstrelQFCrashReportRegisterInfo>(reg->name, reg->value));
      }
      report.threads_.push_back(std::make_shared<OstrelQFCrashReportThreadInfo>(
          t->thread_number, std::move(frames), t->crashed != 0, std::move(registers)));
    }

    // Images.
    if (m->n_binary_images == 0) throw Invalid("Crash report is missing binary image information");
    for (size_t i = 0; i < m->n_binary_images; ++i) {
      const Qfcrash__CrashReport__BinaryImage* b = m->binary_images[i];
      if (b->name == nullptr) throw Failure{"Missing image name in image record"};
      std::shared_ptr<const OstrelQFCrashReportProcessorInfo> codeType;
      if (b->code_type != nullptr) codeType = Processor(b->code_type);
      // Lives only for this pass of the loop; the image's constructor turns the bytes into text
      // before it returns, so passing a pointer to it is enough.
      host::Bytes uuid;
      // A UUID that is flagged as present but has no bytes counts as absent: the vector stays
      // empty and null is passed below.
      if (b->has_uuid && b->uuid.len > 0) uuid.assign(b->uuid.data, b->uuid.data + b->uuid.len);
      report.images_.push_back(std::make_shared<OstrelQFCrashReportBinaryImageInfo>(
          codeType, b->base_address, b->size, b->name, uuid.empty() ? nullptr : &uuid));
    }

    // Exception, when present.
    if (const Qfcrash__CrashReport__Exception* e = m->exception) {
      if (e->name == nullptr) throw Invalid("Crash report is missing exception name field");
      if (e->reason == nullptr) throw Invalid("Crash report is missing exception reason field");
      std::optional<OstrelQFCrashReportStackFrames> frames;
      // Left as none for zero frames, so a reader can tell an exception without a backtrace from
      // one that has frames.
      if (e->n_frames > 0) frames = Frames(e->frames, e->n_frames);
      report.exceptionInfo_ = std::make_shared<OstrelQFCrashReportExceptionInfo>(e->name, e->reason, std::move(frames));
    }
  }
};

OstrelQFCrashReportBinaryImageInfo::OstrelQFCrashReportBinaryImageInfo(
    std::shared_ptr<const OstrelQFCrashReportProcessorInfo> codeType, uint64_t baseAddress, uint64_t size,
    std::string name, const host::Bytes* uuid)
    : codeType_(std::move(codeType)), baseAddress_(baseAddress), size_(size), name_(std::move(name)) {
  if (uuid != nullptr) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(uuid->size() * 2);
    for (uint8_t byte : *uuid) {
      // The high half goes first and both halves are written even when zero: 0xa7 gives "a7" and
      // 0x05 gives "05", so the text is two characters for each byte.
      text.push_back(kDigits[byte >> 4]);
      text.push_back(kDigits[byte & 15]);
    }
    uuid_ = std::move(text);
  }
}

std::shared_ptr<const OstrelQFCrashReport> OstrelQFCrashReport::initWithData(const host::Bytes& data,
                                                                            host::ErrorPtr* error) {
  return initWithData(data.data(), data.size(), error);
}

std::shared_ptr<const OstrelQFCrashReport> OstrelQFCrashReport::initWithData(const uint8_t* data, size_t size,
                                                                            host::ErrorPtr* error) {
  // Shared exit for a refused log: the error is written only if the caller asked for one, and the
  // result is null either way.
  auto fail = [&](const std::string& text) -> std::shared_ptr<const OstrelQFCrashReport> {
    if (error) *error = OstrelQFCrashReporterMakeError(OstrelQFCrashReporterErrorCrashReportInvalid, text);
    return nullptr;
  };
  // The header takes eight bytes and at least one byte of message must follow. This test has to
  // stay first: it keeps the reads up to data[7] in bounds and size - 8 from wrapping around.
  if (size <= 8) return fail("Could not decode truncated crash log");
  // Compares the seven letters only; the eighth byte is the version, not a terminating zero.
  if (std::memcmp(data, "qfcrash", 7) != 0) return fail("Could not decode invalid crash log header");
  // The byte is promoted to int for to_string, so version 2 is reported as "2" and not as a
  // control character.
  if (data[7] != 1) return fail("Could not decode unsupported crash report version: " + std::to_string(data[7]));
  // Decoding starts after the header: a 100-byte log passes on 92 bytes. The null allocator
  // selects protobuf-c's default one, so the message must be freed with null as well.
  Report* message = qfcrash__crash_report__unpack(nullptr, size - 8, data + 8);
  if (message == nullptr) return fail("An unknown error occured decoding the crash report");
  // The constructor is private, which rules out make_shared here.
  std::shared_ptr<OstrelQFCrashReport> report(new OstrelQFCrashReport());
  try {
    OstrelQFCrashReportBuilder::Build(*report, message);
  } catch (const Failure& failure) {
    // The failure holds its own copy of the text, so the message can go before the error is made.
    protobuf_c_message_free_unpacked(&message->base, nullptr);
    return fail(failure.text);
  }
  // Build has copied every string and byte it keeps, so nothing in the report points into the
  // message.
  protobuf_c_message_free_unpacked(&message->base, nullptr);
  return report;
}

std::shared_ptr<const OstrelQFCrashReportBinaryImageInfo> OstrelQFCrashReport::imageForAddress(
    uint64_t address) const {
  for (const auto& image : images_) {
    // The order of the two tests matters: below the base, the unsigned subtraction would wrap to a
    // huge number. Subtracting also avoids base + size, which could overflow near the top of the
    // address space. With base 0x1000 and size 0x200, address 0x11ff matches (0x1ff < 0x200) and
    // 0x1200 does not.
    if (image->imageBaseAddress() <= address && address - image->imageBaseAddress() < image->imageSize())
      return image;
  }
  return nullptr;
}
