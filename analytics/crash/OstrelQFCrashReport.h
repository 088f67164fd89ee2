// OstrelQFCrashReport: a crash log decoded into immutable values: system, machine,
// application, process and signal information, threads with frames and registers, loaded
// images and an optional uncaught exception. The header is checked and the message decoded
// with protobuf-c; a log lacking a required part is refused with an error naming it. The text
// formatter works on this model; the analytics agent itself sends crash logs undecoded.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/core/Error.h"
#include "host/core/Value.h"

// Processor description used in two places: for the machine and as the code type of an image. The
// numbers are stored as logged, without a check that type and subtype belong together.
class OstrelQFCrashReportProcessorInfo {
 public:
  OstrelQFCrashReportProcessorInfo(int typeEncoding, uint64_t type, uint64_t subtype)
      : typeEncoding_(typeEncoding), type_(type), subtype_(subtype) {}
  // Can hold other numbers too, since decoding copies whatever the log contains; a switch on it
  // needs a default case.
  int typeEncoding() const { return typeEncoding_; }  // 0 unknown, 1 Mach
  uint64_t type() const { return type_; }
  uint64_t subtype() const { return subtype_; }

 private:
  int typeEncoding_;
  uint64_t type_, subtype_;
};

// Comes from a section each log must have. Within it only the version text is required; build and
// timestamp may be missing.
class OstrelQFCrashReportSystemInfo {
 public:
  using Date = std::chrono::system_clock::time_point;
  OstrelQFCrashReportSystemInfo(int operatingSystem, std::string version, std::optional<std::string> build,
                                int architecture, std::optional<Date> timestamp)
      : operatingSystem_(operatingSystem), version_(std::move(version)), build_(std::move(build)),
        architecture_(architecture), timestamp_(timestamp) {}
  // 0 Mac OS X, 1 iPhone OS, 2 iPhone simulator, 3 unknown.
  int operatingSystem() const { return operatingSystem_; }
  // Present in each decoded report, but possibly empty: decoding refuses a missing version, not an
  // empty one.
  const std::string& operatingSystemVersion() const { return version_; }
  const std::optional<std::string>& operatingSystemBuild() const { return build_; }
  // The log's raw enum number, not checked against the declared values.
  int architecture() const { return architecture_; }
  // None when the log holds 0 or a time too far from 1970 for the clock's 64-bit ticks.
  const std::optional<Date>& timestamp() const { return timestamp_; }

 private:
  int operatingSystem_;
  std::string version_;
  std::optional<std::string> build_;
  int architecture_;
  std::optional<Date> timestamp_;
};

// Comes from an optional section, so the report may have no such object at all; when it has one,
// the model name and the processor may still be missing.
class OstrelQFCrashReportMachineInfo {
 public:
  OstrelQFCrashReportMachineInfo(std::optional<std::string> modelName,
                                 std::shared_ptr<const OstrelQFCrashReportProcessorInfo> processorInfo,
                                 uint32_t processorCount, uint32_t logicalProcessorCount)
      : modelName_(std::move(modelName)), processorInfo_(std::move(processorInfo)),
        processorCount_(processorCount), logicalProcessorCount_(logicalProcessorCount) {}
  const std::optional<std::string>& modelName() const { return modelName_; }
  // Null when the section has no processor record; test it before use.
  const std::shared_ptr<const OstrelQFCrashReportProcessorInfo>& processorInfo() const { return processorInfo_; }
  // Both counts are copied unchecked, so don't divide by them without ruling out 0.
  uint32_t processorCount() const { return processorCount_; }
  uint32_t logicalProcessorCount() const { return logicalProcessorCount_; }

 private:
  std::optional<std::string> modelName_;
  std::shared_ptr<const OstrelQFCrashReportProcessorInfo> processorInfo_;
  uint32_t processorCount_, logicalProcessorCount_;
};

// Both texts are required for decoding to succeed, so neither needs a presence test, though either
// may be empty.
class OstrelQFCrashReportApplicationInfo {
 public:
  OstrelQFCrashReportApplicationInfo(std::string identifier, std::string version)
      : identifier_(std::move(identifier)), version_(std::move(version)) {}
  const std::string& applicationIdentifier() const { return identifier_; }
  const std::string& applicationVersion() const { return version_; }

 private:
  std::string identifier_, version_;
};

// Comes from an optional section. The ids are plain numbers from the log and describe processes at
// the time it was written; they say nothing about processes running now.
class OstrelQFCrashReportProcessInfo {
 public:
  OstrelQFCrashReportProcessInfo(std::optional<std::string> processName, uint32_t processID,
                                 std::optional<std::string> processPath, std::optional<std::string> parentProcessName,
                                 uint32_t parentProcessID, bool native)
      : processName_(std::move(processName)), processID_(processID), processPath_(std::move(processPath)),
        parentProcessName_(std::move(parentProcessName)), parentProcessID_(parentProcessID), native_(native) {}
  // None when the log lacks the name, which differs from a present but empty one; the path and the
  // parent's name follow the same rule.
  const std::optional<std::string>& processName() const { return processName_; }
  uint32_t processID() const { return processID_; }
  const std::optional<std::string>& processPath() const { return processPath_; }
  const std::optional<std::string>& parentProcessName() const { return parentProcessName_; }
  uint32_t parentProcessID() const { return parentProcessID_; }
  bool native() const { return native_; }

 private:
  std::optional<std::string> processName_;
  uint32_t processID_;
  std::optional<std::string> processPath_, parentProcessName_;
  uint32_t parentProcessID_;
  bool native_;
};

// Name and code are texts taken from the log, not the platform's signal numbers, so they can be
// shown without a lookup on the machine that reads the report.
class OstrelQFCrashReportSignalInfo {
 public:
  OstrelQFCrashReportSignalInfo(std::string name, std::string code, uint64_t address)
      : name_(std::move(name)), code_(std::move(code)), address_(address) {}
  const std::string& name() const { return name_; }
  const std::string& code() const { return code_; }
  uint64_t address() const { return address_; }

 private:
  std::string name_, code_;
  uint64_t address_;
};

// Describes a symbol as the log recorded it; nothing is looked up while decoding.
class OstrelQFCrashReportSymbolInfo {
 public:
  OstrelQFCrashReportSymbolInfo(std::string symbolName, uint64_t startAddress, uint64_t endAddress)
      : symbolName_(std::move(symbolName)), startAddress_(startAddress), endAddress_(endAddress) {}
  // Empty when the log has a symbol record without a name.
  const std::string& symbolName() const { return symbolName_; }
  uint64_t startAddress() const { return startAddress_; }
  // A logged end of 0 looks the same, so treat 0 as unknown and don't compute a length from it.
  uint64_t endAddress() const { return endAddress_; }  // 0 when the log has none

 private:
  std::string symbolName_;
  uint64_t startAddress_, endAddress_;
};

// One entry of a backtrace. Frames hold no index of their own; their position in the list is the
// only record of order.
class OstrelQFCrashReportStackFrameInfo {
 public:
  OstrelQFCrashReportStackFrameInfo(uint64_t instructionPointer,
                                    std::shared_ptr<const OstrelQFCrashReportSymbolInfo> symbolInfo)
      : instructionPointer_(instructionPointer), symbolInfo_(std::move(symbolInfo)) {}
  uint64_t instructionPointer() const { return instructionPointer_; }
  // Null when the log has no symbol for this frame; the instruction pointer is there regardless.
  const std::shared_ptr<const OstrelQFCrashReportSymbolInfo>& symbolInfo() const { return symbolInfo_; }

 private:
  uint64_t instructionPointer_;
  std::shared_ptr<const OstrelQFCrashReportSymbolInfo> symbolInfo_;
};

// Registers are kept as name and value pairs in log order, so finding one means searching the list
// by name. Values are widened to 64 bits whatever the processor.
class OstrelQFCrashReportRegisterInfo {
 public:
  OstrelQFCrashReportRegisterInfo(std::string registerName, uint64_t registerValue)
      : registerName_(std::move(registerName)), registerValue_(registerValue) {}
  const std::string& registerName() const { return registerName_; }
  uint64_t registerValue() const { return registerValue_; }

 private:
  std::string registerName_;
  uint64_t registerValue_;
};

using OstrelQFCrashReportStackFrames = std::vector<std::shared_ptr<const OstrelQFCrashReportStackFrameInfo>>;

// The lists are taken by value and moved into place, so a caller that moves its own lists in, as
// the decoder does, avoids copying them.
class OstrelQFCrashReportThreadInfo {
 public:
  OstrelQFCrashReportThreadInfo(int64_t threadNumber, OstrelQFCrashReportStackFrames stackFrames, bool crashed,
                                std::vector<std::shared_ptr<const OstrelQFCrashReportRegisterInfo>> registers)
      : threadNumber_(threadNumber), stackFrames_(std::move(stackFrames)), crashed_(crashed),
        registers_(std::move(registers)) {}
  // The number written in the log, which need not equal the thread's position in the report's
  // list.
  int64_t threadNumber() const { return threadNumber_; }
  // May be empty; check before reading the first frame.
  const OstrelQFCrashReportStackFrames& stackFrames() const { return stackFrames_; }
  // Taken from the log for each thread by itself. Decoding does not require exactly one crashed
  // thread, so a search for it must cope with finding none.
  bool crashed() const { return crashed_; }
  const std::vector<std::shared_ptr<const OstrelQFCrashReportRegisterInfo>>& registers() const { return registers_; }

 private:
  int64_t threadNumber_;
  OstrelQFCrashReportStackFrames stackFrames_;
  bool crashed_;
  std::vector<std::shared_ptr<const OstrelQFCrashReportRegisterInfo>> registers_;
};

// Covers the addresses from the base up to, but not including, base + size. An image of size 0
// therefore contains no address and imageForAddress never returns it.
class OstrelQFCrashReportBinaryImageInfo {
 public:
  // uuid: the raw bytes, kept as lowercase hexadecimal text (none when empty).
  OstrelQFCrashReportBinaryImageInfo(std::shared_ptr<const OstrelQFCrashReportProcessorInfo> codeType,
                                     uint64_t baseAddress, uint64_t size, std::string name,
                                     const host::Bytes* uuid);
  // Null when the log gives no code type for the image.
  const std::shared_ptr<const OstrelQFCrashReportProcessorInfo>& codeType() const { return codeType_; }
  uint64_t imageBaseAddress() const { return baseAddress_; }
  uint64_t imageSize() const { return size_; }
  const std::string& imageName() const { return name_; }
  bool hasImageUUID() const { return uuid_.has_value(); }
  // Two lowercase digits for each byte and no dashes; bytes 3f 0a read "3f0a". Bring other
  // notations to this form before comparing.
  const std::optional<std::string>& imageUUID() const { return uuid_; }

 private:
  std::shared_ptr<const OstrelQFCrashReportProcessorInfo> codeType_;
  uint64_t baseAddress_, size_;
  std::string name_;
  std::optional<std::string> uuid_;
};

// Describes the uncaught exception, if the log has one. Name and reason are required within the
// section: a log whose exception lacks either is refused as a whole.
class OstrelQFCrashReportExceptionInfo {
 public:
  OstrelQFCrashReportExceptionInfo(std::string name, std::string reason,
                                   std::optional<OstrelQFCrashReportStackFrames> stackFrames = std::nullopt)
      : name_(std::move(name)), reason_(std::move(reason)), stackFrames_(std::move(stackFrames)) {}
  const std::string& exceptionName() const { return name_; }
  const std::string& exceptionReason() const { return reason_; }
  // None when the exception has no frames.
  const std::optional<OstrelQFCrashReportStackFrames>& stackFrames() const { return stackFrames_; }

 private:
  std::string name_, reason_;
  std::optional<OstrelQFCrashReportStackFrames> stackFrames_;
};

// Root of the model. Instances come only from initWithData, which hands them out as pointers to
// const once fully decoded. In such a report the system, application and signal parts are set and
// the thread and image lists have at least one entry; machine, process and exception parts may be
// null. Parts are shared pointers, so a copied pointer keeps its part alive after the report is
// gone.
class OstrelQFCrashReport {
 public:
  // The decoded report, or null with an error of OstrelQFCrashReporterErrorDomain (code 2).
  static std::shared_ptr<const OstrelQFCrashReport> initWithData(const host::Bytes& data,
                                                                 host::ErrorPtr* error = nullptr);
  // The size includes the eight-byte header. The buffer is only read during the call and may be
  // released afterwards.
  static std::shared_ptr<const OstrelQFCrashReport> initWithData(const uint8_t* data, size_t size,
                                                                 host::ErrorPtr* error = nullptr);

  const std::shared_ptr<const OstrelQFCrashReportSystemInfo>& systemInfo() const { return systemInfo_; }
  // Null when the log has no such section; ask hasMachineInfo first.
  const std::shared_ptr<const OstrelQFCrashReportMachineInfo>& machineInfo() const { return machineInfo_; }
  const std::shared_ptr<const OstrelQFCrashReportApplicationInfo>& applicationInfo() const { return applicationInfo_; }
  // Null when the log has no such section; ask hasProcessInfo first.
  const std::shared_ptr<const OstrelQFCrashReportProcessInfo>& processInfo() const { return processInfo_; }
  const std::shared_ptr<const OstrelQFCrashReportSignalInfo>& signalInfo() const { return signalInfo_; }
  // In log order, with at least one entry.
  const std::vector<std::shared_ptr<const OstrelQFCrashReportThreadInfo>>& threads() const { return threads_; }
  const std::vector<std::shared_ptr<const OstrelQFCrashReportBinaryImageInfo>>& images() const { return images_; }
  // Null for a crash logged without an uncaught exception; ask hasExceptionInfo first.
  const std::shared_ptr<const OstrelQFCrashReportExceptionInfo>& exceptionInfo() const { return exceptionInfo_; }
  bool hasMachineInfo() const { return machineInfo_ != nullptr; }
  bool hasProcessInfo() const { return processInfo_ != nullptr; }
  bool hasExceptionInfo() const { return exceptionInfo_ != nullptr; }

  // The first image, in log order, with base <= address < base + size, or null.
  std::shared_ptr<const OstrelQFCrashReportBinaryImageInfo> imageForAddress(uint64_t address) const;

 private:
  // Private because a new object is empty and breaks the promise that the required parts are set;
  // initWithData fills it before anyone else sees it.
  OstrelQFCrashReport() = default;
  // The only outside code that writes the fields below. It is defined in the source file, which
  // keeps the protobuf-c types out of this header.
  friend struct OstrelQFCrashReportBuilder;

  std::shared_ptr<const OstrelQFCrashReportSystemInfo> systemInfo_;
  std::shared_ptr<const OstrelQFCrashReportMachineInfo> machineInfo_;
  std::shared_ptr<const OstrelQFCrashReportApplicationInfo> applicationInfo_;
  std::shared_ptr<const OstrelQFCrashReportProcessInfo> processInfo_;
  std::shared_ptr<const OstrelQFCrashReportSignalInfo> signalInfo_;
  std::vector<std::shared_ptr<const OstrelQFCrashReportThreadInfo>> threads_;
  // The order matters: where images overlap, imageForAddress returns the earlier one.
  std::vector<std::shared_ptr<const OstrelQFCrashReportBinaryImageInfo>> images_;
  std::shared_ptr<const OstrelQFCrashReportExceptionInfo> exceptionInfo_;
};
