// FBGraphObject: the client's view of Graph replies. FBGraphObject is a mutable, shared
// dictionary over a parsed JSON object and FBGraphObjectArray a mutable array over a parsed
// JSON array; nested objects and arrays are wrapped lazily, once, on first read, and the
// wrapper is stored back so later reads return the same object. Typed views (FBGraphUser,
// FBGraphPlace, ...) are thin classes reading and writing by key; property-style accessors
// are inferred from selector names by the pure functions below. Used by the request
// connection (results, posted objects), the utilities and the game's social bridge. Stands on
// host::Value.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/core/Value.h"

namespace fbsdk {

class FBGraphObject;
class FBGraphObjectArray;
using FBGraphObjectPtr = std::shared_ptr<FBGraphObject>;
using FBGraphObjectArrayPtr = std::shared_ptr<FBGraphObjectArray>;

// One value held by a graph object or array: a plain value tree, or a wrapper.
class FBGraphValue {
 public:
  FBGraphValue() = default;
  FBGraphValue(host::Value value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose
  FBGraphValue(const char* text) : value_(text) {}
  FBGraphValue(std::string text) : value_(std::move(text)) {}
  FBGraphValue(FBGraphObjectPtr object) : object_(std::move(object)) {}
  FBGraphValue(FBGraphObjectArrayPtr array) : array_(std::move(array)) {}

  bool isNull() const { return !object_ && !array_ && value_.isNull(); }
  // A wrapper, or a value tree of that kind not yet wrapped.
  bool isDictionaryLike() const { return object_ || value_.isDictionary(); }
  bool isArrayLike() const { return array_ || value_.isArray(); }
  const FBGraphObjectPtr& object() const { return object_; }
  const FBGraphObjectArrayPtr& array() const { return array_; }
  // The plain value (null for wrappers).
  const host::Value& value() const { return value_; }
  // A deep snapshot as a value tree (wrappers included).
  host::Value toValue() const;
  // True when both hold the same wrapper, or equal plain values.
  bool identical(const FBGraphValue& other) const;

 private:
  host::Value value_;
  FBGraphObjectPtr object_;
  FBGraphObjectArrayPtr array_;
};

// Inferred accessor kinds of a selector name.
enum FBGraphObjectImplType : int {
  FBGraphObjectImplTypeNone = 0,
  FBGraphObjectImplTypeGetter = 1,
  FBGraphObjectImplTypeSetter = 2
};
// No ":" is a getter; exactly one ":" at the end, beginning with "set" and at least 5
// characters long, is a setter; anything else is none.
FBGraphObjectImplType inferredImplTypeForSelector(std::string_view selector);
// The key a setter stores under: "setFirst_name:" gives "first_name".
std::string setterKeyForSelector(std::string_view selector);

// A protocol as the inference sees it: its name, the protocols it adopts, the selectors of its
// required instance methods and whether it declares any optional one.
struct FBProtocolDescriptor {
  std::string name;
  std::vector<const FBProtocolDescriptor*> adopted;
  std::vector<std::string> requiredSelectors;
  bool hasOptionalMethods = false;
};
// The root protocol every graph object adopts.
const FBProtocolDescriptor& FBGraphObjectProtocol();
// True when the protocol (or one it adopts, transitively) is `protocol`.
bool protocolConformsTo(const FBProtocolDescriptor& protocol, const FBProtocolDescriptor& other);
bool isProtocolImplementationInferable(const FBProtocolDescriptor& protocol, bool checkFBGraphObjectAdoption);

class FBGraphObject : public std::enable_shared_from_this<FBGraphObject> {
 public:
  using Entry = std::pair<std::string, FBGraphValue>;

  // A new wrapper over an empty dictionary.
  static FBGraphObjectPtr graphObject();
  // A wrapper over a shallow copy of the dictionary.
  static FBGraphObjectPtr graphObjectWrappingDictionary(const host::ValueDictionary& dictionary);
  // Dictionaries become FBGraphObject, arrays FBGraphObjectArray; wrappers are returned
  // themselves; anything else unchanged.
  static FBGraphValue graphObjectWrappingObject(const FBGraphValue& value);
  // Same non-null object, or both "id" values strings and equal.
  static bool isGraphObjectID(const FBGraphValue& a, const FBGraphValue& b);

  size_t count() const { return entries_.size(); }
  // The value under key, wrapped on first read (null when absent).
  FBGraphValue objectForKey(std::string_view key);
  void setObject(FBGraphValue value, const std::string& key);
  void removeObjectForKey(std::string_view key);
  // The keys, after every value was wrapped.
  std::vector<std::string> keyEnumerator();
  bool contains(std::string_view key) const;

  // Inferred accessors: a getter selector reads the key of its own name, a setter selector
  // stores under its setter key. Returns false (nothing done) for any other selector.
  bool respondsToSelector(std::string_view selector) const;
  FBGraphValue performGetter(std::string_view selector);
  bool performSetter(std::string_view selector, FBGraphValue value);
  // True for the graph-object protocol and for protocols whose implementation is inferable.
  bool conformsToProtocol(const FBProtocolDescriptor& protocol) const;

  // Plain-value conveniences for typed views.
  std::string stringForKey(std::string_view key);
  host::Value toValue() const;
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  FBGraphValue graphObjectifyAtKey(std::string_view key);
  void graphObjectifyAll();
  std::vector<Entry> entries_;
};

class FBGraphObjectArray : public std::enable_shared_from_this<FBGraphObjectArray> {
 public:
  static FBGraphObjectArrayPtr graphObjectArrayWrappingArray(const host::ValueArray& array);
  size_t count() const { return items_.size(); }
  FBGraphValue objectAtIndex(size_t index);
  void insertObject(FBGraphValue value, size_t index);
  void removeObjectAtIndex(size_t index);
  void addObject(FBGraphValue value) { items_.push_back(std::move(value)); }
  void removeLastObject();
  void replaceObjectAtIndex(size_t index, FBGraphValue value);
  // Every element, wrapped.
  std::vector<FBGraphValue> objectEnumerator();
  std::vector<FBGraphValue> reverseObjectEnumerator();
  host::Value toValue() const;

 private:
  FBGraphValue graphObjectifyAtIndex(size_t index);
  std::vector<FBGraphValue> items_;
};

// Typed views: thin classes over a graph object, reading and writing by key.
class FBGraphView {
 public:
  explicit FBGraphView(FBGraphObjectPtr object)
      : object_(object ? std::move(object) : FBGraphObject::graphObject()) {}
  const FBGraphObjectPtr& graphObject() const { return object_; }

 protected:
  std::string get(const char* key) const { return object_->stringForKey(key); }
  void set(const char* key, const std::string& value) { object_->setObject(host::Value(value), key); }
  FBGraphObjectPtr object_;
};

class FBGraphPlace : public FBGraphView {
 public:
  using FBGraphView::FBGraphView;
  static const FBProtocolDescriptor& protocol();
  std::string id() const { return get("id"); }
  void setId(const std::string& v) { set("id", v); }
  std::string name() const { return get("name"); }
  void setName(const std::string& v) { set("name", v); }
  std::string category() const { return get("category"); }
  FBGraphValue location() const { return object_->objectForKey("location"); }
};

class FBGraphUser : public FBGraphView {
 public:
  using FBGraphView::FBGraphView;
  static const FBProtocolDescriptor& protocol();
  std::string id() const { return get("id"); }
  void setId(const std::string& v) { set("id", v); }
  std::string name() const { return get("name"); }
  void setName(const std::string& v) { set("name", v); }
  std::string first_name() const { return get("first_name"); }
  void setFirst_name(const std::string& v) { set("first_name", v); }
  std::string middle_name() const { return get("middle_name"); }
  std::string last_name() const { return get("last_name"); }
  void setLast_name(const std::string& v) { set("last_name", v); }
  std::string link() const { return get("link"); }
  std::string username() const { return get("username"); }
  std::string birthday() const { return get("birthday"); }
  FBGraphValue location() const { return object_->objectForKey("location"); }
};

}  // namespace fbsdk
