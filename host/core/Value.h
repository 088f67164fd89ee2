// Value: the host layer's dynamic value tree (null, bool, integer, double, decimal, string,
// data, date, array and insertion-ordered dictionary). Used wherever the platform passed property lists,
// user defaults, JSON-like payloads and archives. Values are shared, immutable handles:
// copying is cheap, equality and hashing are deep. Stands on the standard library only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host {

class Value;
using ValueArray = std::vector<Value>;
using Bytes = std::vector<uint8_t>;

class ValueDictionary;
class ValueBatch;

class Value {
 public:
  enum class Type { Null, Bool, Int, Double, String, Data, Date, Array, Dictionary, Decimal };

  Value();  // null
  Value(std::nullptr_t);
  Value(bool b);
  Value(int i);
  Value(int64_t i);
  Value(uint32_t i);
  // Sizes and counts; values beyond the int64 range are kept as a double.
  Value(uint64_t i);
  Value(double d);
  Value(const char* s);  // null pointer gives a null Value
  Value(std::string s);
  Value(std::string_view s);
  Value(ValueArray a);
  Value(ValueDictionary d);
  static Value Data(Bytes bytes);
  static Value Data(const void* p, size_t n);
  // A point in time, in seconds since 1970-01-01 00:00:00 UTC.
  static Value Date(double secondsSince1970);
  // A decimal number kept exactly as written: an optional "-", digits with an optional
  // fraction and an optional exponent ("12", "-0.50", "1e3", "18446744073709551616"). Text
  // that is not such a number, or whose exponent leaves the int32 range, gives a null Value.
  // Its description is the canonical form ("-0.5", "1000"); archives and property lists store
  // it as a double.
  static Value Decimal(std::string_view text);
  // The decimal (-1)^negative * significand * 10^exponent, equal in every respect to the one
  // Decimal(text) makes of a text of that value (readers that took the number apart already
  // hand its parts here); null when the exponent leaves the int32 range.
  static Value Decimal(bool negative, uint64_t significand, int64_t exponent);

  Type type() const;
  bool isNull() const { return type() == Type::Null; }
  bool isBool() const { return type() == Type::Bool; }
  bool isInt() const { return type() == Type::Int; }
  bool isDouble() const { return type() == Type::Double; }
  bool isDecimal() const { return type() == Type::Decimal; }
  bool isNumber() const { return isInt() || isDouble() || isBool() || isDecimal(); }
  bool isString() const { return type() == Type::String; }
  bool isData() const { return type() == Type::Data; }
  bool isDate() const { return type() == Type::Date; }
  bool isArray() const { return type() == Type::Array; }
  bool isDictionary() const { return type() == Type::Dictionary; }

  // Conversions in the manner of the platform's number and string objects: numbers convert
  // between each other (doubles truncate toward zero), strings are parsed leniently (leading
  // number, else 0; "true"/"yes" are true for boolValue), everything else gives 0/false/"".
  int64_t intValue() const;
  double doubleValue() const;
  bool boolValue() const;
  // Strings as they are; numbers as description(); other types "".
  std::string stringValue() const;

  // Typed access; each returns a shared empty instance when the type differs.
  const std::string& asString() const;
  const Bytes& asData() const;
  const ValueArray& asArray() const;
  const ValueDictionary& asDictionary() const;
  double asDate() const;  // seconds since 1970; 0 when not a date
  // The integer a number holds exactly (integers, booleans, integral doubles and decimals in the
  // int64 range); false for fractions, out-of-range values and non-numbers.
  bool exactInt(int64_t* out) const;

  // Dictionary and array helpers (null Value when absent / out of range / wrong type).
  Value operator[](std::string_view key) const;
  Value at(size_t index) const;
  size_t size() const;  // elements of an array or dictionary, bytes of data/string, else 0

  // Human-readable text: integers in decimal, doubles in shortest form with integral values
  // printed without a fraction (320.0 gives "320"), decimals in canonical form, booleans as "1"/"0", strings
  // as they are, data as <hex bytes>, dates as ISO 8601 UTC, arrays as (a, b), dictionaries as {k = v; }.
  std::string description() const;

  // Deep equality. Numbers compare by value across Int/Double/Bool/Decimal (decimals among
  // themselves and against integers exactly, against doubles through the double); dictionaries
  // compare as sets of pairs.
  bool operator==(const Value& other) const;
  bool operator!=(const Value& other) const { return !(*this == other); }
  // Equal values hash equal. Strings, data and keys go through the keyed hash (values come from
  // outside and may be kept in tables), so a hash holds within one process only.
  size_t hash() const;

 private:
  struct Node;
  explicit Value(std::shared_ptr<const Node> node);
  // Nodes are made in place, holding a T made of the arguments, through a per-thread cache of
  // freed blocks.
  template <typename T, typename... Args>
  static std::shared_ptr<const Node> MakeNode(Args&&... args);
  std::shared_ptr<const Node> node_;
};

// While a ValueBatch lives, the values its thread makes take their nodes from a few slabs of
// many nodes each instead of a heap block per node (a reader makes a whole document's values in
// one batch). A slab goes back to the heap when the last of its values goes, so a value kept from
// a batch keeps its slab, at most kMaxSlabCells nodes, alive. Values of a batch may be copied to,
// and released on, any thread. Batches nest; each belongs to the thread that made it.
class ValueBatch {
 public:
  // The first slab holds kFirstSlabCells nodes, each next one twice as many and one more, up to
  // kMaxSlabCells.
  static constexpr size_t kFirstSlabCells = 7;
  static constexpr size_t kMaxSlabCells = 1023;

  ValueBatch();
  ~ValueBatch();
  ValueBatch(const ValueBatch&) = delete;
  ValueBatch& operator=(const ValueBatch&) = delete;

  // The storage of a batch's nodes (defined beside Value).
  struct Slab;

 private:
  friend class Value;
  // The slab the next node is carved from, with room for it.
  Slab* slabWithRoom();
  void letGo();

  Slab* slab_ = nullptr;
  ValueBatch* previous_ = nullptr;
};

// A dictionary that keeps its keys in insertion order; setting an existing key replaces its
// value in place. Lookup is by exact key.
class ValueDictionary {
 public:
  using Entry = std::pair<std::string, Value>;

  ValueDictionary() = default;
  ValueDictionary(std::initializer_list<Entry> entries);

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  bool contains(std::string_view key) const;
  // Null pointer when absent.
  const Value* find(std::string_view key) const;
  // The value, or a null Value when absent.
  Value get(std::string_view key) const;
  void set(std::string key, Value value);
  // For readers that track duplicate keys themselves (JSON parser): append without the lookup
  // (the caller guarantees the key is absent) and replace the value of the entry at an index.
  void reserve(size_t n) { entries_.reserve(n); }
  void append(std::string key, Value value) { entries_.emplace_back(std::move(key), std::move(value)); }
  // Moves the entries of a range (whose keys are absent and distinct) to the end.
  void appendMoved(std::vector<Entry>::iterator first, std::vector<Entry>::iterator last) {
    entries_.insert(entries_.end(), std::make_move_iterator(first), std::make_move_iterator(last));
  }
  void replaceValueAt(size_t index, Value value) { entries_.at(index).second = std::move(value); }
  bool erase(std::string_view key);
  void clear() { entries_.clear(); }

  const std::vector<Entry>& entries() const { return entries_; }
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }

  // Deep equality of the key/value pairs; the order of insertion does not take part (two
  // dictionaries holding the same pairs in another order compare equal and hash equal).
  bool operator==(const ValueDictionary& other) const;
  bool operator!=(const ValueDictionary& other) const { return !(*this == other); }

 private:
  std::vector<Entry> entries_;
};

struct ValueHash {
  size_t operator()(const Value& v) const { return v.hash(); }
};

}  // namespace host
