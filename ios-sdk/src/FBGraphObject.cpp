// FBGraphObject: lazy wrapping, identity of wrappers, accessor inference and protocol
// inference over descriptor tables.
#include "ios-sdk/src/FBGraphObject.h"

#include <algorithm>
#include <cctype>

namespace fbsdk {

// Keeps graph data as insertion-ordered entries and item lists, and converts between plain value
// trees and shared wrappers. Reads by key or index go through graphObjectWrappingObject and write
// a new wrapper back into the slot, so even a read changes the container, and no lock is taken
// here. toValue runs the other way and copies everything into a plain tree. The selector functions
// turn accessor names into keys for performGetter and performSetter, and the protocol functions
// apply the same naming rule to decide whether a whole protocol can be served by key.
host::Value FBGraphValue::toValue() const {
  if (object_) return object_->toValue();
  if (array_) return array_->toValue();
  return value_;
}

// Wrappers compare by address and plain values by content, so two wrappers with equal entries are
// not identical. The wrapping code relies on this to notice that a new wrapper was made.
bool FBGraphValue::identical(const FBGraphValue& other) const {
  // With a wrapper on one side only, this compares it with a null pointer and yields false, so a
  // tree never matches its own wrapper.
  if (object_ || other.object_) return object_ == other.object_;
  if (array_ || other.array_) return array_ == other.array_;
  return value_ == other.value_;
}

FBGraphObjectImplType inferredImplTypeForSelector(std::string_view selector) {
  const size_t colons = std::count(selector.begin(), selector.end(), ':');
  if (colons == 0) return FBGraphObjectImplTypeGetter;
  // Five characters is the shortest form with a key, as in "setX:"; "set:" has none and is
  // rejected. The letter after "set" may be lower case, so "setup:" counts as a setter for "up".
  if (colons == 1 && selector.back() == ':' && selector.size() >= 5 && selector.substr(0, 3) == "set")
    return FBGraphObjectImplTypeSetter;
  return FBGraphObjectImplTypeNone;
}

std::string setterKeyForSelector(std::string_view selector) {
  if (inferredImplTypeForSelector(selector) != FBGraphObjectImplTypeSetter) return {};
  // Drops "set" and the final colon: "setName:" has 8 characters, so 4 are taken from position 3,
  // giving "Name". The length rule guarantees at least one character for key[0].
  std::string key(selector.substr(3, selector.size() - 4));
  // Lowers the first letter alone, so "setURL:" stores under "uRL". The cast is needed because
  // tolower is undefined for negative char values.
  key[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
  return key;
}

// Protocols are told apart by address, so this must return the one static object; a copy would not
// be recognised as the root.
const FBProtocolDescriptor& FBGraphObjectProtocol() {
  static const FBProtocolDescriptor root{
      "FBGraphObject",
      {},
      {"count", "objectForKey:", "keyEnumerator", "removeObjectForKey:", "setObject:forKey:"},
      false};
  return root;
}

// A protocol conforms to itself, and otherwise through any depth of adoption. Visited protocols
// are not remembered, so the adopted lists must not form a cycle.
bool protocolConformsTo(const FBProtocolDescriptor& protocol, const FBProtocolDescriptor& other) {
  if (&protocol == &other) return true;
  for (const FBProtocolDescriptor* adopted : protocol.adopted)
    if (adopted && protocolConformsTo(*adopted, other)) return true;
  return false;
}

bool isProtocolImplementationInferable(const FBProtocolDescriptor& protocol,
                                       bool checkFBGraphObjectAdoption) {
  if (checkFBGraphObjectAdoption && !protocolConformsTo(protocol, FBGraphObjectProtocol())) return false;
  // The root has to pass before the selector test, which would reject its own "objectForKey:" and
  // "setObject:forKey:".
  if (&protocol == &FBGraphObjectProtocol()) return true;
  // respondsToSelector judges by the shape of a name, so it could not tell a caller whether an
  // optional method is really there.
  if (protocol.hasOptionalMethods) return false;
  for (const std::string& selector : protocol.requiredSelectors)
    if (inferredImplTypeForSelector(selector) == FBGraphObjectImplTypeNone) return false;
  // Passes false because the outer protocol has already shown that it reaches the root; an adopted
  // one need not do so itself.
  for (const FBProtocolDescriptor* adopted : protocol.adopted)
    if (adopted && !isProtocolImplementationInferable(*adopted, false)) return false;
  return true;
}

// --- FBGraphObject ---

FBGraphObjectPtr FBGraphObject::graphObject() {
  return std::make_shared<FBGraphObject>();
}

FBGraphObjectPtr FBGraphObject::graphObjectWrappingDictionary(const host::ValueDictionary& dictionary) {
  auto object = std::make_shared<FBGraphObject>();
  object->entries_.reserve(dictionary.size());
  for (const auto& [key, value] : dictionary) object->entries_.emplace_back(key, FBGraphValue(value));
  return object;
}

FBGraphValue FBGraphObject::graphObjectWrappingObject(const FBGraphValue& value) {
  // Returning wrappers untouched makes repeated wrapping harmless and keeps their identity.
  if (value.object() || value.array()) return value;
  if (value.value().isDictionary())
    return FBGraphValue(graphObjectWrappingDictionary(value.value().asDictionary()));
  if (value.value().isArray())
    return FBGraphValue(FBGraphObjectArray::graphObjectArrayWrappingArray(value.value().asArray()));
  return value;
}

// Two nulls do not match. Ids must be strings: "7" equals "7", but a numeric 7 on either side
// gives false.
bool FBGraphObject::isGraphObjectID(const FBGraphValue& a, const FBGraphValue& b) {
  if (a.isNull() || b.isNull()) return false;
  // Lets a wrapper without an id still match itself; plain values skip this shortcut.
  if ((a.object() || a.array()) && a.identical(b)) return true;
  auto idOf = [](const FBGraphValue& v) -> host::Value {
    if (v.object()) return v.object()->objectForKey("id").value();
    if (v.value().isDictionary()) return v.value()["id"];
    return {};
  };
  const host::Value ida = idOf(a), idb = idOf(b);
  return ida.isString() && idb.isString() && ida.asString() == idb.asString();
}

// Tells a stored null from a missing key, which objectForKey reports alike, and wraps nothing.
bool FBGraphObject::contains(std::string_view key) const {
  return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.first == key; });
}

FBGraphValue FBGraphObject::graphObjectifyAtKey(std::string_view key) {
  for (Entry& entry : entries_) {
    if (entry.first != key) continue;
    FBGraphValue wrapped = graphObjectWrappingObject(entry.second);
    // Differs only when a wrapper was just created; scalars and existing wrappers need no write.
    if (!wrapped.identical(entry.second)) entry.second = wrapped;
    return wrapped;
  }
  return {};
}

void FBGraphObject::graphObjectifyAll() {
  for (Entry& entry : entries_) entry.second = graphObjectWrappingObject(entry.second);
}

FBGraphValue FBGraphObject::objectForKey(std::string_view key) {
  return graphObjectifyAtKey(key);
}

// An existing key keeps its position and a new one goes to the end. A null value is stored as an
// entry, not treated as removal.
void FBGraphObject::setObject(FBGraphValue value, const std::string& key) {
  for (Entry& entry : entries_) {
    if (entry.first == key) {
      entry.second = std::move(value);
      return;
    }
  }
  entries_.emplace_back(key, std::move(value));
}

void FBGraphObject::removeObjectForKey(std::string_view key) {
  entries_.erase(
      std::remove_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.first == key; }),
      entries_.end());
}

// The keys are copies, so a caller may remove entries while walking them.
std::vector<std::string> FBGraphObject::keyEnumerator() {
  graphObjectifyAll();
  std::vector<std::string> keys;
  keys.reserve(entries_.size());
  for (const Entry& entry : entries_) keys.push_back(entry.first);
  return keys;
}

bool FBGraphObject::respondsToSelector(std::string_view selector) const {
  // These names must be listed because the ones with colons are classed as neither getter nor
  // setter.
  static const char* const kOwn[] = {"count", "objectForKey:", "keyEnumerator",
                                     "removeObjectForKey:", "setObject:forKey:"};
  for (const char* own : kOwn)
    if (selector == own) return true;
  return inferredImplTypeForSelector(selector) != FBGraphObjectImplTypeNone;
}

// The name is taken purely as a key: "count" reads an entry called "count", not the number of
// entries.
FBGraphValue FBGraphObject::performGetter(std::string_view selector) {
  if (inferredImplTypeForSelector(selector) != FBGraphObjectImplTypeGetter) return {};
  return objectForKey(selector);
}

bool FBGraphObject::performSetter(std::string_view selector, FBGraphValue value) {
  if (inferredImplTypeForSelector(selector) != FBGraphObjectImplTypeSetter) return false;
  setObject(std::move(value), setterKeyForSelector(selector));
  return true;
}

bool FBGraphObject::conformsToProtocol(const FBProtocolDescriptor& protocol) const {
  return &protocol == &FBGraphObjectProtocol() || isProtocolImplementationInferable(protocol, true);
}

// Absent keys, nulls and nested wrappers all give an empty string, since a wrapper's plain value
// is null; other non-string values give their description.
std::string FBGraphObject::stringForKey(std::string_view key) {
  const FBGraphValue v = objectForKey(key);
  return v.value().isString() ? v.value().asString()
         : v.value().isNull() ? std::string()
                              : v.value().description();
}

// Recurses through nested wrappers, so an object must not contain itself, directly or through
// others.
host::Value FBGraphObject::toValue() const {
  host::ValueDictionary out;
  for (const Entry& entry : entries_) out.set(entry.first, entry.second.toValue());
  return host::Value(std::move(out));
}

// --- FBGraphObjectArray ---

FBGraphObjectArrayPtr FBGraphObjectArray::graphObjectArrayWrappingArray(const host::ValueArray& array) {
  auto out = std::make_shared<FBGraphObjectArray>();
  out->items_.assign(array.begin(), array.end());
  return out;
}

FBGraphValue FBGraphObjectArray::graphObjectifyAtIndex(size_t index) {
  // Out of range reads as null, just like a stored null; compare with count() to tell them apart.
  if (index >= items_.size()) return {};
  FBGraphValue wrapped = FBGraphObject::graphObjectWrappingObject(items_[index]);
  if (!wrapped.identical(items_[index])) items_[index] = wrapped;
  return wrapped;
}

FBGraphValue FBGraphObjectArray::objectAtIndex(size_t index) {
  return graphObjectifyAtIndex(index);
}

// An index past the end is clamped and appends: with 3 items, index 10 inserts at 3. Removal and
// replacement ignore such an index instead.
void FBGraphObjectArray::insertObject(FBGraphValue value, size_t index) {
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(std::min(index, items_.size())),
                std::move(value));
}

void FBGraphObjectArray::removeObjectAtIndex(size_t index) {
  if (index < items_.size()) items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
}

void FBGraphObjectArray::removeLastObject() {
  // pop_back on an empty vector is undefined, hence the check.
  if (!items_.empty()) items_.pop_back();
}

void FBGraphObjectArray::replaceObjectAtIndex(size_t index, FBGraphValue value) {
  if (index < items_.size()) items_[index] = std::move(value);
}

// Returns a copy of the list taken after wrapping: later insertions do not affect it, but its
// wrappers are shared with the array.
std::vector<FBGraphValue> FBGraphObjectArray::objectEnumerator() {
  for (size_t i = 0; i < items_.size(); ++i) graphObjectifyAtIndex(i);
  return items_;
}

std::vector<FBGraphValue> FBGraphObjectArray::reverseObjectEnumerator() {
  std::vector<FBGraphValue> out = objectEnumerator();
  std::reverse(out.begin(), out.end());
  return out;
}

host::Value FBGraphObjectArray::toValue() const {
  host::ValueArray out;
  out.reserve(items_.size());
  for (const FBGraphValue& item : items_) out.push_back(item.toValue());
  return host::Value(std::move(out));
}

// --- typed views ---

const FBProtocolDescriptor& FBGraphPlace::protocol() {
  // Fetching the root through its function ensures it is built before its address is taken. Adding
  // a selector that is neither getter nor setter would make conformsToProtocol return false.
  static const FBProtocolDescriptor place{"FBGraphPlace",
                                          {&FBGraphObjectProtocol()},
                                          {"id", "setId:", "name", "setName:", "category", "location"},
                                          false};
  return place;
}

const FBProtocolDescriptor& FBGraphUser::protocol() {
  // Setter names must map to the getter's key: "setLast_name:" gives "last_name", so both reach
  // the same entry.
  static const FBProtocolDescriptor user{
      "FBGraphUser",
      {&FBGraphObjectProtocol()},
      {"id", "setId:", "name", "setName:", "first_name", "setFirst_name:", "middle_name", "last_name",
       "setLast_name:", "link", "username", "birthday", "location"},
      false};
  return user;
}

}  // namespace fbsdk
