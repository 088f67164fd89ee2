// PropertyList: Value trees to and from property-list bytes and files, binary or XML. User
// defaults, pasteboards, the services' records, cloud entries, cache indexes and bundle metadata
// are stored this way. Each format has one reader and one writer of our own
// (PropertyListBinary.cpp, PropertyListXml.cpp): the readers are bounded and never recurse on what
// the bytes say, so no bytes from outside reach code that could abort on them. Property lists have
// no null, so a tree holding one is refused; their dates count from 2001-01-01 UTC and are
// converted to and from Value dates (seconds since 1970), kept to the microsecond.
// Stands on Value, Error, AtomicFile and StoreFile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "host/core/Error.h"
#include "host/core/PlayerFile.h"
#include "host/core/StoreFile.h"
#include "host/core/Value.h"

namespace host {

enum class PropertyListFormat { Binary, Xml };

class PropertyList {
 public:
  static constexpr const char* kErrorDomain = "host.plist";
  enum ErrorCode : int64_t {
    kUnreadable = 1,      // the bytes are not a property list
    kUnwritable = 2,      // the tree holds something a property list cannot (null, NUL in text)
    kTooDeep = 3,         // nesting deeper than kMaxDepth, more than kMaxValues values or kMaxAttributes
    kDateOutOfRange = 4,  // a date outside kEarliestDate to kLatestDate
    kTooLarge = 5,        // a file larger than its store's bound, or more than kMaxContentBytes
  };
  static constexpr int kMaxDepth = 256;
  // Most values the tree of a property list that is read may hold: every container, key and
  // other value, an object that a binary list refers to more than once counted at each use (so a
  // few hundred bytes whose arrays share one another cannot stand for millions of values). The
  // writer refuses a tree of more, so every list written reads back.
  static constexpr uint64_t kMaxValues = uint64_t{1} << 16;
  // Most attributes the tags of an XML list may hold, all its tags together: as many as the
  // values it may hold. Writers write one or two, on <plist>; they are read (each tag's names
  // told apart) and let go, and no run of attributes costs more than this many.
  static constexpr uint64_t kMaxAttributes = kMaxValues;
  // The most a store's property-list file holds (user defaults, pasteboards, the services'
  // records, cloud entries), written or read; a store may name another bound for both. Their
  // files hold a few kilobytes (a cloud entry a save file of at most 1 MiB), and kMaxValues bounds
  // their records long before this.
  static constexpr size_t kMaxFileBytes = 4u << 20;
  // Most bytes of text (as UTF-8) and data the tree of a list may hold, counted at each use like
  // kMaxValues: a list of kMaxFileBytes holds at most one and a half times that without sharing
  // (UTF-16 text grows by half as UTF-8), and a few kilobytes that refer to one long text many
  // times cannot stand for gigabytes. The writer refuses a tree of more (kTooLarge).
  static constexpr uint64_t kMaxContentBytes = uint64_t{16} << 20;
  // Seconds from 1970-01-01 to 2001-01-01 UTC, the origin of property-list dates.
  static constexpr double kDateOffset = 978307200.0;
  // The dates the writer takes and the reader gives back, as Value dates, both ends included
  // (1932-12-13T20:45:53Z to 2069-01-19T03:14:07Z): the whole seconds since 2001 that an int32
  // holds, less the first. A reader that keeps a date's seconds in an int32 reads every date
  // beyond them as that first second, so no date of ours is that one, and every list written here
  // reads alike in such a reader and in ours.
  static constexpr double kEarliestDate =
      kDateOffset + static_cast<double>(std::numeric_limits<int32_t>::min()) + 1;
  static constexpr double kLatestDate =
      kDateOffset + static_cast<double>(std::numeric_limits<int32_t>::max());

  // Whether a tree can be written in either format: no null, text (strings and keys) that is
  // UTF-8 without NUL characters, dates from kEarliestDate to kLatestDate, nesting of at most
  // kMaxDepth, at most kMaxValues values and kMaxContentBytes of text and data. The one check of
  // what a property list may hold: Serialize refuses what it refuses, Parse refuses a list that
  // holds what it refuses (as no list of ours: a store that kept such a value could never save
  // again), and a store checks a value with it before keeping it. Null when the tree can be
  // written; else kUnwritable, kDateOutOfRange, kTooDeep or kTooLarge. (The XML writer refuses
  // besides text holding a character XML 1.0 has no place for, a control character but tab, line
  // feed and carriage return, U+FFFE or U+FFFF, which the binary format keeps: kUnwritable.)
  static ErrorPtr CheckWritable(const Value& root);

  static ErrorPtr Serialize(const Value& root, PropertyListFormat format, Bytes& out);
  // Reads either format (told apart by the binary header); *format tells which when given. A list
  // is read whole or refused whole (out null). Nesting and the values and bytes a list expands to
  // are counted as it is read, so a list nested too deeply or too large is refused (kTooDeep,
  // kTooLarge) before it is built; a binary list's lengths, counts, offsets and references, of
  // any width, are checked against the bytes present before anything is sized by them. What was
  // read is checked as the writer checks it (CheckWritable): whatever Parse gives back, Serialize
  // writes in both formats (XML but for the characters it cannot hold). A list that would be
  // written back as other than it is read is refused (kUnreadable): a key named twice in one
  // dictionary, text with a NUL or a lone UTF-16 surrogate, an object that contains itself, a
  // binary integer outside int64, a binary UID or set (a writer keeps neither), XML that is not
  // well-formed, an XML integer other than decimal digits within int64, an XML real, date or data
  // in text no writer writes (reals: decimal, "nan", "+infinity", "-infinity"; dates:
  // YYYY-MM-DDTHH:MM:SS with up to six digits of fraction and Z; data: base64 split by white
  // space). XML line ends are read as XML defines them (CR LF and CR as LF). A date is read as
  // the microsecond nearest to what the file holds, and that is the one every later save keeps.
  // Every NaN is read as the one quiet NaN.
  static ErrorPtr Parse(const uint8_t* data, size_t size, Value& out, PropertyListFormat* format = nullptr);
  static ErrorPtr Parse(const Bytes& bytes, Value& out, PropertyListFormat* format = nullptr) {
    return Parse(bytes.data(), bytes.size(), out, format);
  }

  // Files are written atomically with the given mode; a list larger than maxBytes is refused
  // (kTooLarge) and the file left as it was.
  static ErrorPtr WriteToFile(const std::string& path, const Value& root, PropertyListFormat format,
                              unsigned mode = 0600, size_t maxBytes = kMaxFileBytes);
  static ErrorPtr ReadFromFile(const std::string& path, Value& out, PropertyListFormat* format = nullptr);

  // Reads the dictionary a store keeps at path (user defaults, pasteboards, a service's record) by
  // the one rule of StoreFile. kRead fills out. kMissing leaves it empty: the store's first start.
  // kDamaged (the bytes are no property list or its root no dictionary, or the path holds no file
  // of ours) sets the file aside ("<path>.corrupt") with one line under `tag`. kCannotReadNow
  // leaves the file as it is and holds it for the run, with ReadStoreFile's one line (unless
  // `sayCannotReadNow` is false: a store of many files says it once for all of them): the store
  // runs on its defaults and cannot write over it. *error, when given, says what failed. The file
  // is read up to maxBytes, the bound its writer was given; a list the store could not write back
  // (in binary) within that bound is damaged.
  static ReadOutcome ReadStoreDictionary(const std::string& path, ValueDictionary& out, const char* tag,
                                         ErrorPtr* error = nullptr, size_t maxBytes = kMaxFileBytes,
                                         bool sayCannotReadNow = true);

  // The same read for a store whose dictionary is a file of the player's (PlayerFile.h): through the
  // store's PlayerFile, so that it remembers what it read (a damaged file is set aside by it too).
  static ReadOutcome ReadPlayerDictionary(PlayerFile& file, ValueDictionary& out, const char* tag,
                                          ErrorPtr* error = nullptr, size_t maxBytes = kMaxFileBytes);

  // A dictionary store's merge rule (PlayerFileRule, on dictionaries): what this run last read or
  // wrote (`base`, null when unknown), what it would write and what the file holds now; the
  // dictionary to write, or none to write nothing this time (`why` says why).
  using DictionaryRule =
      std::function<std::optional<ValueDictionary>(const ValueDictionary* base, const ValueDictionary& ours,
                                                   const ValueDictionary& theirs, std::string& why)>;
  // Writes `ours` as a binary list to a player's file (PlayerFile::Write), with `rule` for a file that
  // is not the one this run left there (one that is no list of the store's is set aside). On kWritten
  // with `merged` set, *stands (when given) receives the dictionary the file holds now. A list larger
  // than maxBytes is refused (kFailed, kTooLarge) and the file left as it was.
  static PlayerFileWrite WritePlayerDictionary(PlayerFile& file, const ValueDictionary& ours, const char* tag,
                                               const DictionaryRule& rule, ValueDictionary* stands = nullptr,
                                               unsigned mode = 0600, size_t maxBytes = kMaxFileBytes);
};

}  // namespace host
