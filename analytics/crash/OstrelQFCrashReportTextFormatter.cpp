// Text crash reports; see OstrelQFCrashReportTextFormatter.h.
#include "analytics/crash/OstrelQFCrashReportTextFormatter.h"

#include <cxxabi.h>

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "host/core/Log.h"

namespace {

// Renders a decoded crash report as one string, built from top to bottom.
// stringValueForCrashReport first settles the system name, the code type and the pointer width,
// then appends each section in print order and calls formatStackFrame for every backtrace line.
// The width travels as lp64 and sets the column sizes of frames, registers and images alike.
// Nothing is kept between calls: the helpers work on their arguments alone, and formatReport only
// adds the stored text format and turns the string into bytes.
constexpr const char* kMissing = "???";

// Declared apart from its definition because GCC takes the attribute only on a declaration; it
// makes the compiler check each call's arguments against its format string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The measuring pass uses up the list it is given, so it runs on a copy and leaves args for the
  // real write.
  va_list copy;
  va_copy(copy, args);
  int n = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  // The extra byte is for the terminator, which lands on the string's own closing '\0'. "Thread
  // 3:\n" measures 10, so the limit passed is 11. A zero or negative measure leaves the result
  // empty.
  if (n > 0) vsnprintf(out.data(), out.size() + 1, format, args);
  va_end(args);
  return out;
}

// Trailing slashes go first, so "/a/libx.so/" gives "libx.so". A lone "/" is returned whole, as
// cutting after its slash would leave nothing.
std::string LastPathComponent(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  size_t slash = trimmed.rfind('/');
  if (slash == std::string::npos || trimmed.size() == 1) return trimmed;
  return trimmed.substr(slash + 1);
}

// Returns a reference into one of its two arguments, so the result lasts no longer than they do. A
// literal passed as fallback would be a temporary that dies with the full expression.
const std::string& Or(const std::optional<std::string>& value, const std::string& fallback) {
  return value ? *value : fallback;
}

std::string ArchitectureName(const OstrelQFCrashReportProcessorInfo* codeType) {
  if (codeType == nullptr || codeType->typeEncoding() != 1) return kMissing;
  switch (codeType->type()) {
    case 7: return "i386";
    case 0x1000007: return "x86_64";
    case 18: return "powerpc";
    case 12:
      switch (codeType->subtype()) {
        case 6: return "armv6";
        case 9: return "armv7";
        case 11: return "armv7s";
        default: return "arm-unknown";
      }
    default: return kMissing;
  }
}

// The "+0000" is literal text and holds because gmtime_r breaks the time down in UTC. The epoch
// itself prints as "1970-01-01 00:00:00 +0000".
std::string DateDescription(const OstrelQFCrashReportSystemInfo::Date& date) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(date);
  std::tm utc;
  gmtime_r(&seconds, &utc);
  char buffer[64];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S +0000", &utc);
  return buffer;
}

}  // namespace

std::string OstrelQFCrashDemangle(const std::string& name) {
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  if (name.rfind("_Z", 0) != 0) return name;
  int status = 0;
  char* demangled = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  std::string out = status == 0 && demangled != nullptr ? demangled : name;
  // The demangler returns a malloc'ed buffer that the caller owns. On failure it is null, which
  // free accepts, and the name goes back unchanged.
  free(demangled);
  return out;
}

std::optional<host::Bytes> OstrelQFCrashReportTextFormatter::formatReport(const OstrelQFCrashReport& report,
                                                                         host::ErrorPtr*) const {
  std::string text = stringValueForCrashReport(report, textFormat_);
  return host::Bytes(text.begin(), text.end());
}

std::string OstrelQFCrashReportTextFormatter::formatStackFrame(const OstrelQFCrashReportStackFrameInfo& frame,
                                                               long frameIndex, const OstrelQFCrashReport& report,
                                                               bool lp64) {
  const uint64_t address = frame.instructionPointer();
  std::string imageName = kMissing;
  // Stays 0 when no image holds the address, so a frame without a symbol then prints "0x0 + " and
  // the whole address in decimal.
  uint64_t base = 0;
  if (auto image = report.imageForAddress(address)) {
    imageName = LastPathComponent(image->imageName());
    base = image->imageBaseAddress();
  }
  std::string symbolText;
  if (const auto& symbol = frame.symbolInfo()) {
    std::string name = OstrelQFCrashDemangle(symbol->symbolName());
    const int os = report.systemInfo()->operatingSystem();
    if (os == 0 || os == 1 || os == 2) {
      // Runs after demangling, which needs the "_Z" prefix intact. "_main" becomes "main", while a
      // bare "_" is kept so that the name is never empty.
      if (name.size() > 1 && name[0] == '_') name.erase(0, 1);
    } else {
      host::Log::Debugf("QFCrashReportTextFormatter", "Symbol prefix rules are unknown for this OS!");
    }
    symbolText = Format("%s + %lld", name.c_str(), static_cast<long long>(address - symbol->startAddress()));
  } else {
    // With an image at 0x10000 and an address of 0x10234 this gives "0x10000 + 564".
    symbolText = Format("0x%llx + %lld", static_cast<unsigned long long>(base), static_cast<long long>(address - base));
  }
  // The star takes the digit count from the argument list, 16 or 8. An image name longer than 36
  // characters is not cut but pushes the rest of the line right.
  return Format("%-4ld%-36s0x%0*llx %s\n", frameIndex, imageName.c_str(), lp64 ? 16 : 8,
                static_cast<unsigned long long>(address), symbolText.c_str());
}

// The system, application and signal parts are dereferenced untested, so the report must have
// them. Machine, process and exception parts may be absent. The format argument is unnamed because
// there is a single layout.
std::string OstrelQFCrashReportTextFormatter::stringValueForCrashReport(const OstrelQFCrashReport& report, int) {
  const std::string missing = kMissing;
  const OstrelQFCrashReportSystemInfo& system = *report.systemInfo();

  // Operating system name.
  std::string osName;
  switch (system.operatingSystem()) {
    case 0:
    case 2: osName = "Mac OS X"; break;
    case 1: osName = "iPhone OS"; break;
    default: osName = Format("Unknown (%d)", system.operatingSystem()); break;
  }

  // Code type: the first image that decides, else the architecture.
  std::string codeType;
  bool lp64 = true;
  // The break is reached only after a match, since unknown types continue. Images of types 99, 12
  // and 7, in that order, give "ARM" with 32-bit columns.
  for (const auto& image : report.images()) {
    const auto& ct = image->codeType();
    if (ct == nullptr || ct->typeEncoding() != 1) continue;
    if (ct->type() == 7) {
      codeType = "X86", lp64 = false;
    } else if (ct->type() == 12) {
      codeType = "ARM", lp64 = false;
    } else if (ct->type() == 18) {
      codeType = "PPC", lp64 = false;
    } else if (ct->type() == 0x1000007) {
      codeType = "X86-64", lp64 = true;
    } else {
      continue;
    }
    break;
  }
  // Reached when no image decided. An unknown architecture prints its number and takes the wide
  // columns.
  if (codeType.empty()) {
    switch (system.architecture()) {
      case 0: codeType = "X86", lp64 = false; break;
      case 1: codeType = "X86-64", lp64 = true; break;
      case 2:
      case 5: codeType = "ARM", lp64 = false; break;
      case 3: codeType = "PPC", lp64 = false; break;
      default: codeType = Format("Unknown (%d)", system.architecture()), lp64 = true; break;
    }
  }

  std::string model = missing;
  if (report.hasMachineInfo() && report.machineInfo()->modelName()) model = *report.machineInfo()->modelName();

  std::string processName = missing, processId = missing, processPath = missing, parentName = missing,
              parentId = missing;
  if (report.hasProcessInfo()) {
    const OstrelQFCrashReportProcessInfo& p = *report.processInfo();
    processName = Or(p.processName(), missing);
    processId = std::to_string(p.processID());
    processPath = Or(p.processPath(), missing);
    parentName = Or(p.parentProcessName(), missing);
    parentId = std::to_string(p.parentProcessID());
  }

  std::string text;
  text += "Incident Identifier: TODO\n";
  text += "CrashReporter Key:   TODO\n";
  text += Format("Hardware Model:      %s\n", model.c_str());
  text += Format("Process:         %s [%s]\n", processName.c_str(), processId.c_str());
  text += Format("Path:            %s\n", processPath.c_str());
  text += Format("Identifier:      %s\n", report.applicationInfo()->applicationIdentifier().c_str());
  text += Format("Version:         %s\n", report.applicationInfo()->applicationVersion().c_str());
  text += Format("Code Type:       %s\n", codeType.c_str());
  text += Format("Parent Process:  %s [%s]\n", parentName.c_str(), parentId.c_str());
  text += "\n";
  // The temporary string behind c_str() lives until the end of this full expression, so the
  // pointer is good during the call but must not be stored for later.
  text += Format("Date/Time:       %s\n", system.timestamp() ? DateDescription(*system.timestamp()).c_str() : "(null)");
  text += Format("OS Version:      %s %s (%s)\n", osName.c_str(), system.operatingSystemVersion().c_str(),
                 Or(system.operatingSystemBuild(), missing).c_str());
  text += "Report Version:  104\n";
  text += "\n";
  text += Format("Exception Type:  %s\n", report.signalInfo()->name().c_str());
  text += Format("Exception Codes: %s at 0x%llx\n", report.signalInfo()->code().c_str(),
                 static_cast<unsigned long long>(report.signalInfo()->address()));
  // Without a crashed thread the line is left out altogether.
  for (const auto& thread : report.threads()) {
    if (thread->crashed()) {
      text += Format("Crashed Thread:  %ld\n", static_cast<long>(thread->threadNumber()));
      break;
    }
  }
  text += "\n";

  if (report.hasExceptionInfo()) {
    const OstrelQFCrashReportExceptionInfo& e = *report.exceptionInfo();
    text += "Application Specific Information:\n";
    text += Format("*** Terminating app due to uncaught exception '%s', reason: '%s'\n", e.exceptionName().c_str(),
                   e.exceptionReason().c_str());
    text += "\n";
    if (e.stackFrames() && !e.stackFrames()->empty()) {
      text += "Last Exception Backtrace:\n";
      long index = 0;
      for (const auto& frame : *e.stackFrames()) text += formatStackFrame(*frame, index++, report, lp64);
      text += "\n";
    }
  }

  // Remembered for the register block below, which is skipped while this is null.
  std::shared_ptr<const OstrelQFCrashReportThreadInfo> crashed;
  for (const auto& thread : report.threads()) {
    if (thread->crashed()) {
      text += Format("Thread %ld Crashed:\n", static_cast<long>(thread->threadNumber()));
      crashed = thread;
    } else {
      text += Format("Thread %ld:\n", static_cast<long>(thread->threadNumber()));
    }
    long index = 0;
    for (const auto& frame : thread->stackFrames()) text += formatStackFrame(*frame, index++, report, lp64);
    text += "\n";
  }

  if (crashed) {
    text += Format("Thread %ld crashed with %s Thread State:\n", static_cast<long>(crashed->threadNumber()),
                   codeType.c_str());
    bool arm = false;
    if (report.hasMachineInfo() && report.machineInfo()->processorInfo()) {
      const auto& processor = report.machineInfo()->processorInfo();
      // The mask drops the bits above the low 24, so 12 and 0x100000c both count as ARM.
      arm = processor->typeEncoding() == 1 && (processor->type() & 0xffffff) == 12;
    }
    size_t count = 0;
    for (const auto& reg : crashed->registers()) {
      std::string name = reg->registerName();
      if (arm && name == "r12") name = "ip";
      text += lp64 ? Format("%6s: 0x%016llx ", name.c_str(), static_cast<unsigned long long>(reg->registerValue()))
                   : Format("%6s: 0x%08llx ", name.c_str(), static_cast<unsigned long long>(reg->registerValue()));
      if (++count % 4 == 0) text += "\n";
    }
    // Ends a row left partly filled: 17 registers make four full rows and a fifth with one, while
    // 16 have already ended their last row.
    if (count % 4 != 0) text += "\n";
    text += "\n";
  }

  text += "Binary Images:\n";
  // Sorting works on a copy because the report is const. The sort is stable, so images with equal
  // bases keep the report's order.
  std::vector<std::shared_ptr<const OstrelQFCrashReportBinaryImageInfo>> images = report.images();
  std::stable_sort(images.begin(), images.end(),
                   [](const auto& a, const auto& b) { return a->imageBaseAddress() < b->imageBaseAddress(); });
  for (const auto& image : images) {
    const uint64_t base = image->imageBaseAddress();
    // The printed end is the last byte inside the image: base 0x1000 and size 0x200 give 0x11ff.
    // Size 0 prints the base, as subtracting one would end before the start.
    const uint64_t end = image->imageSize() == 0 ? base : base + image->imageSize() - 1;
    // The "+" marks the image whose full path equals the process path exactly; with no path known,
    // no image gets it.
    const bool main = report.hasProcessInfo() && report.processInfo()->processPath() &&
                      *report.processInfo()->processPath() == image->imageName();
    // Widths 18 and 10 are the "0x" plus 16 or 8 digits, padded with spaces. Both formats share
    // one argument list, so a change to either must be made in both.
    text += Format(lp64 ? "%#18llx - %#18llx %s%s %s  <%s> %s\n" : "%#10llx - %#10llx %s%s %s  <%s> %s\n",
                   static_cast<unsigned long long>(base), static_cast<unsigned long long>(end), main ? "+" : " ",
                   LastPathComponent(image->imageName()).c_str(), ArchitectureName(image->codeType().get()).c_str(),
                   Or(image->imageUUID(), missing).c_str(), image->imageName().c_str());
  }
  return text;
}
