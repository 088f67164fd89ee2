// The binary property-list format, read and written here, byte for byte.
//
// The format: the header "bplist00"; objects; a table of their offsets; a trailer of 32 bytes
// (5 unused, a sort version, the width of an offset and of a reference in bytes, then the number
// of objects, the top object and where the offset table starts, 8 bytes each, big-endian). An
// object is a marker byte, whose high nibble is its kind and low nibble its size, and contents:
//   0x08 false, 0x09 true; 0x1n an integer of 2^n bytes (1, 2 and 4 unsigned, 8 and 16 signed);
//   0x22, 0x23 a real of 4 or 8 bytes; 0x33 a date (an 8-byte real, seconds since 2001);
//   0x4n data, 0x5n ASCII text, 0x6n UTF-16 text (big-endian units), 0xAn an array and 0xDn a
//   dictionary (n references to its keys, then n to its values): n counts bytes, units or
//   elements, and n = 15 means the count follows as an integer object (0x10 to 0x14);
//   0x8n a UID, 0xBn an ordered set and 0xCn a set, which no writer of ours keeps.
// Every integer of the layout (a count, an offset, a reference) is read at whatever width the
// bytes give it, 1 to 16 bytes, and checked against the bytes present before anything is sized or
// read by it: objects lie between the header and the offset table, and so do all their contents.
// The tree is walked with a stack of its own (never deeper than PropertyList::kMaxDepth); an
// object is decoded once and shared by every reference to it, while kMaxValues and
// kMaxContentBytes count it at each use. What the reader holds grows with what it has read and
// counted, never with what a count claims: a container's elements are added as they are read.
// Objects read and the keys of each dictionary are looked up in tables under a keyed hash, so
// that no choice of numbers or keys makes a look-up walk the others.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "host/core/KeyedHash.h"
#include "host/core/PropertyListParts.h"
#include "host/core/Utf8.h"

namespace host::plist {

namespace {

constexpr size_t kHeaderBytes = 8;
constexpr size_t kTrailerBytes = 32;
// The widest integer of the layout: a count's integer object holds at most 16 bytes, and offsets
// and references are read at any width up to the same.
constexpr size_t kWidestInteger = 16;

ErrorPtr Malformed(const std::string& what) {
  return Fail(PropertyList::kUnreadable, "malformed binary property list: " + what);
}

class BinaryReader {
 public:
  BinaryReader(const uint8_t* p, size_t n) : p_(p), n_(n) {}

  ErrorPtr Read(Value& out) {
    if (n_ < kHeaderBytes + kTrailerBytes) return Malformed("shorter than its header and trailer");
    const size_t trailer = n_ - kTrailerBytes;
    offsetWidth_ = p_[trailer + 6];
    refWidth_ = p_[trailer + 7];
    if (offsetWidth_ == 0 || offsetWidth_ > kWidestInteger || refWidth_ == 0 || refWidth_ > kWidestInteger)
      return Malformed("an offset or reference width outside 1 to 16 bytes");
    uint64_t objects = 0, top = 0, table = 0;
    Unsigned(trailer + 8, 8, n_, &objects);
    Unsigned(trailer + 16, 8, n_, &top);
    Unsigned(trailer + 24, 8, n_, &table);
    if (table < kHeaderBytes || table > trailer) return Malformed("an offset table outside the list");
    if (objects == 0 || objects > (trailer - table) / offsetWidth_)
      return Malformed("more objects than the offset table holds");
    if (top >= objects) return Malformed("a top object that is not in the table");
    objects_ = objects;
    table_ = static_cast<size_t>(table);
    // Room for every object the list can have read (it holds no more than the budget lets it).
    known_.reserve(static_cast<size_t>(std::min<uint64_t>(objects_, PropertyList::kMaxValues + 1)));
    return Walk(top, out);
  }

 private:
  // What is known of an object once it was read: its value and what it counts at each use.
  struct Known {
    bool open = false;  // a container on the stack: a reference to it is a loop
    Value value;
    uint64_t values = 0;  // the values it stands for (itself and everything it holds)
    uint64_t bytes = 0;   // the bytes of text and data it holds
    int height = 0;       // the levels of containers it is (0 for any other value)
  };
  // A container being read: its references, the next one to follow, and what is read of it.
  struct Frame {
    uint64_t object = 0;
    bool dictionary = false;
    uint64_t count = 0;  // elements, or entries of a dictionary
    size_t refsAt = 0;
    uint64_t next = 0;
    uint64_t valuesAtOpen = 0, bytesAtOpen = 0;
    int height = 1;
    ValueArray array;
    ValueDictionary entries;
    // The keys named so far, as views of their text objects' values, which live as long as the reader.
    std::unordered_set<std::string_view, KeyedHash> keys;
    std::string key;  // of the entry whose value is being read
  };

  // The unsigned big-endian integer of `width` bytes (1 to 16) at `at`, which must end by `end`;
  // false when it does not fit there or its value passes 64 bits.
  bool Unsigned(size_t at, size_t width, size_t end, uint64_t* out) const {
    if (width == 0 || width > kWidestInteger || at > end || end - at < width) return false;
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) {
      if (v >> 56 != 0) return false;
      v = (v << 8) | p_[at + i];
    }
    *out = v;
    return true;
  }

  // Where object `index` starts: within the object area, between the header and the table.
  ErrorPtr Offset(uint64_t index, size_t* at) const {
    uint64_t offset = 0;
    if (!Unsigned(table_ + static_cast<size_t>(index) * offsetWidth_, offsetWidth_, n_ - kTrailerBytes,
                  &offset) ||
        offset < kHeaderBytes || offset >= table_)
      return Malformed("an object's offset outside the object area");
    *at = static_cast<size_t>(offset);
    return nullptr;
  }

  // The count of the object whose marker is at `at` (its low nibble, or the integer object that
  // follows it), and where its contents start.
  ErrorPtr Count(size_t at, uint64_t* count, size_t* contents) const {
    *count = p_[at] & 0x0F;
    *contents = at + 1;
    if (*count != 0x0F) return nullptr;
    if (at + 1 >= table_ || (p_[at + 1] & 0xF0) != 0x10 || (p_[at + 1] & 0x0F) > 4)
      return Malformed("a count that is not an integer object");
    const size_t width = size_t{1} << (p_[at + 1] & 0x0F);
    if (!Unsigned(at + 2, width, table_, count)) return Malformed("a count beyond the object area");
    *contents = at + 2 + width;
    return nullptr;
  }

  // `count` items of `unit` bytes from `contents`, all within the object area.
  bool Fits(size_t contents, uint64_t count, uint64_t unit) const {
    return contents <= table_ && count <= (table_ - contents) / unit;
  }

  // The object that reference `i` of a container names. Fits checked that it lies within the
  // object area, so it fails only for a number past 64 bits, which names no object.
  ErrorPtr Reference(const Frame& frame, uint64_t i, uint64_t* object) const {
    if (!Unsigned(frame.refsAt + static_cast<size_t>(i) * refWidth_, refWidth_, table_, object))
      return Malformed("a reference to no object (past 64 bits)");
    return nullptr;
  }

  // Reads an object that is no container (the stack reads those) into `known`.
  ErrorPtr Leaf(size_t at, Known* known) const {
    const uint8_t marker = p_[at];
    const uint8_t low = marker & 0x0F;
    known->values = 1;
    switch (marker & 0xF0) {
      case 0x00:
        if (marker != 0x08 && marker != 0x09) return Malformed("a null or fill object");
        known->value = Value(marker == 0x09);
        return nullptr;
      case 0x10: {
        if (low > 4) return Malformed("an integer wider than 16 bytes");
        const size_t width = size_t{1} << low;
        if (at + 1 > table_ || table_ - (at + 1) < width)
          return Malformed("an integer beyond the object area");
        uint64_t high = 0, bits = 0;
        for (size_t i = 0; i < width; ++i) {
          high = (high << 8) | (bits >> 56);
          bits = (bits << 8) | p_[at + 1 + i];
        }
        // 1, 2 and 4 bytes are unsigned, 8 bytes signed; 16 bytes signed and within int64 (the
        // high half the low half's sign): a writer keeps no other.
        if (width == 16 && high != ((bits >> 63) != 0 ? ~uint64_t{0} : 0))
          return Fail(PropertyList::kUnreadable, "an integer outside 64 bits");
        known->value = Value(static_cast<int64_t>(bits));
        return nullptr;
      }
      case 0x20: {
        if (low != 2 && low != 3) return Malformed("a real of other than 4 or 8 bytes");
        const size_t width = size_t{1} << low;
        uint64_t bits = 0;
        if (!Unsigned(at + 1, width, table_, &bits)) return Malformed("a real beyond the object area");
        double d = 0;
        if (width == 4) {
          const uint32_t narrow = static_cast<uint32_t>(bits);
          float f = 0;
          std::memcpy(&f, &narrow, sizeof f);
          d = f;
        } else {
          std::memcpy(&d, &bits, sizeof d);
        }
        known->value = Value(Canonical(d));
        return nullptr;
      }
      case 0x30: {
        if (marker != 0x33) return Malformed("a date of other than 8 bytes");
        uint64_t bits = 0;
        if (!Unsigned(at + 1, 8, table_, &bits)) return Malformed("a date beyond the object area");
        double seconds = 0;  // since 2001
        std::memcpy(&seconds, &bits, sizeof seconds);
        // The stored seconds to their nearest microsecond, within the writer's range.
        int64_t micros = 0;
        if (!NearestMicros(seconds, 0, &micros) || micros < kEarliestMicros || micros > kLatestMicros)
          return Fail(PropertyList::kDateOutOfRange, "a date out of range");
        known->value = Value::Date(DateOfMicros(micros));
        return nullptr;
      }
      case 0x40:
      case 0x50: {
        uint64_t count = 0;
        size_t contents = 0;
        if (ErrorPtr err = Count(at, &count, &contents)) return err;
        if (!Fits(contents, count, 1)) return Malformed("data or text beyond the object area");
        const auto* first = p_ + contents;
        known->bytes = count;
        if ((marker & 0xF0) == 0x40) {
          known->value = Value::Data(first, static_cast<size_t>(count));
          return nullptr;
        }
        // ASCII text; bytes past 0x7F are taken as UTF-8, as other writers put it there (the
        // check of what was read refuses any that is not).
        if (std::memchr(first, 0, static_cast<size_t>(count)) != nullptr)
          return Fail(PropertyList::kUnreadable, "text with a NUL character");
        known->value = Value(std::string(reinterpret_cast<const char*>(first), static_cast<size_t>(count)));
        return nullptr;
      }
      case 0x60: {
        uint64_t count = 0;
        size_t contents = 0;
        if (ErrorPtr err = Count(at, &count, &contents)) return err;
        if (!Fits(contents, count, 2)) return Malformed("text beyond the object area");
        std::string text;
        if (ErrorPtr err = Utf16(p_ + contents, static_cast<size_t>(count), &text)) return err;
        known->bytes = text.size();
        known->value = Value(std::move(text));
        return nullptr;
      }
      case 0x80:
        return Fail(PropertyList::kUnreadable,
                    "a UID, which no list of ours holds (it would be written back as another kind)");
      case 0xB0:
      case 0xC0:
        return Fail(PropertyList::kUnreadable,
                    "a set, which no list of ours holds (it would be written back as an array)");
      default:
        return Malformed("an object of unknown kind");
    }
  }

  // Big-endian UTF-16 to UTF-8: a surrogate pair is one character; a NUL or a lone surrogate is
  // no text of ours.
  static ErrorPtr Utf16(const uint8_t* q, size_t units, std::string* out) {
    out->reserve(units);  // the bytes present bound the units
    for (size_t i = 0; i < units; ++i) {
      uint32_t c = (uint32_t{q[2 * i]} << 8) | q[2 * i + 1];
      if (c == 0) return Fail(PropertyList::kUnreadable, "text with a NUL character");
      if (c >= 0xD800 && c <= 0xDFFF) {
        const uint32_t low = i + 1 < units ? (uint32_t{q[2 * i + 2]} << 8) | q[2 * i + 3] : 0;
        if (c > 0xDBFF || low < 0xDC00 || low > 0xDFFF)
          return Fail(PropertyList::kUnreadable, "text with a lone UTF-16 surrogate");
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
      utf8::Append(c, out);
    }
    return nullptr;
  }

  // Object `index` used once more, `depth` the level it stands at (the top object at 1): a leaf or
  // a container read before is taken as it is (counted again); a container not yet read is opened
  // on the stack (*opened).
  ErrorPtr Use(uint64_t index, int depth, const Known** known, bool* opened) {
    *opened = false;
    if (index >= objects_) return Malformed("a reference to no object");
    auto found = known_.find(index);
    if (found != known_.end()) {
      const Known& k = found->second;
      if (k.open) return Fail(PropertyList::kUnreadable, "an object contains itself");
      if (depth - 1 + k.height > PropertyList::kMaxDepth) return ListTooDeep();
      if (ErrorPtr err = budget_.AddValues(k.values)) return err;
      if (ErrorPtr err = budget_.AddBytes(k.bytes)) return err;
      *known = &k;
      return nullptr;
    }
    size_t at = 0;
    if (ErrorPtr err = Offset(index, &at)) return err;
    const uint8_t kind = p_[at] & 0xF0;
    if (kind == 0xA0 || kind == 0xD0) {
      if (depth > PropertyList::kMaxDepth) return ListTooDeep();
      if (ErrorPtr err = budget_.AddValues(1)) return err;
      Frame frame;
      frame.object = index;
      frame.dictionary = kind == 0xD0;
      if (ErrorPtr err = Count(at, &frame.count, &frame.refsAt)) return err;
      if (!Fits(frame.refsAt, frame.count, refWidth_ * (frame.dictionary ? 2 : 1)))
        return Malformed("references beyond the object area");
      frame.valuesAtOpen = budget_.values();
      frame.bytesAtOpen = budget_.bytes();
      // Nothing is sized by the count: 256 open containers that each claim 65,535 entries over
      // references they share would otherwise hold room for millions before one was read.
      known_[index].open = true;
      stack_.push_back(std::move(frame));
      *opened = true;
      return nullptr;
    }
    Known leaf;
    if (ErrorPtr err = Leaf(at, &leaf)) return err;
    if (ErrorPtr err = budget_.AddValues(1)) return err;
    if (ErrorPtr err = budget_.AddBytes(leaf.bytes)) return err;
    *known = &(known_[index] = std::move(leaf));
    return nullptr;
  }

  // The tree of the top object, walked depth first with the stack.
  ErrorPtr Walk(uint64_t top, Value& out) {
    ValueBatch batch;
    const Known* known = nullptr;
    bool opened = false;
    if (ErrorPtr err = Use(top, 1, &known, &opened)) return err;
    if (!opened) {
      out = known->value;
      return nullptr;
    }
    while (!stack_.empty()) {
      Frame& frame = stack_.back();
      const int depth = static_cast<int>(stack_.size());
      if (frame.next < frame.count) {
        const uint64_t i = frame.next++;
        if (frame.dictionary) {
          // The key: text, named once in this dictionary.
          const Known* key = nullptr;
          bool keyOpened = false;
          uint64_t keyIndex = 0;
          if (ErrorPtr err = Reference(frame, i, &keyIndex)) return err;
          if (keyIndex < objects_) {
            size_t at = 0;
            if (ErrorPtr err = Offset(keyIndex, &at)) return err;
            const uint8_t kind = p_[at] & 0xF0;
            if (kind != 0x50 && kind != 0x60) return Malformed("a key that is not text");
          }
          if (ErrorPtr err = Use(keyIndex, depth + 1, &key, &keyOpened)) return err;
          const std::string& keyText = key->value.asString();
          if (!frame.keys.insert(keyText).second)
            return Fail(PropertyList::kUnreadable, "a key named twice in a dictionary");
          frame.key = keyText;
        }
        uint64_t child = 0;
        if (ErrorPtr err = Reference(frame, frame.dictionary ? frame.count + i : i, &child)) return err;
        if (ErrorPtr err = Use(child, depth + 1, &known, &opened)) return err;
        if (!opened) Add(stack_.back(), known->value, known->height);
        continue;  // an opened child is read first
      }
      // Every reference of the container was followed.
      Frame done = std::move(frame);
      stack_.pop_back();
      Known& k = known_[done.object];
      k.open = false;
      k.values = budget_.values() - done.valuesAtOpen + 1;
      k.bytes = budget_.bytes() - done.bytesAtOpen;
      k.height = done.height;
      k.value = done.dictionary ? Value(std::move(done.entries)) : Value(std::move(done.array));
      if (stack_.empty()) {
        out = k.value;
        return nullptr;
      }
      Add(stack_.back(), k.value, k.height);
    }
    return nullptr;
  }

  static void Add(Frame& parent, const Value& value, int height) {
    parent.height = std::max(parent.height, height + 1);
    if (parent.dictionary) {
      parent.entries.append(std::move(parent.key), value);
      parent.key.clear();
    } else {
      parent.array.push_back(value);
    }
  }

  const uint8_t* p_;
  size_t n_;
  size_t offsetWidth_ = 0, refWidth_ = 0;
  uint64_t objects_ = 0;
  size_t table_ = 0;
  Budget budget_;
  // The objects read so far: at most kMaxValues + 1, as each new one counts a value.
  std::unordered_map<uint64_t, Known, KeyedHash> known_;
  std::vector<Frame> stack_;
};

// The writer. Every container is written once for each use; a leaf (text, a key, data, a number,
// a date, a boolean) once for all its equal uses, found equal by sorting them, so that writing takes
// time in proportion to what the tree holds (times the log of its values) whatever the text says.
// Counts of 15 and more follow the marker as integer objects; integers take the fewest of 1, 2, 4
// and 8 bytes (8 for a negative one), reals and dates 8, text is ASCII where it is, else UTF-16;
// offsets and references take the fewest bytes that hold the largest.
class BinaryWriter {
 public:
  ErrorPtr Write(const Value& root, Bytes& out) {
    Collect(root);
    ShareLeaves();
    const uint64_t objects = containers_.size() + unique_;
    refWidth_ = WidthOf(objects - 1);
    // The top object is the first: the root container, or the root's leaf.
    out.assign({'b', 'p', 'l', 'i', 's', 't', '0', '0'});
    std::vector<uint64_t> offsets(objects, 0);
    for (uint64_t i = 0; i < containers_.size(); ++i) {
      offsets[i] = out.size();
      WriteContainer(containers_[i], out);
    }
    for (const Leaf& leaf : leaves_) {
      if (!leaf.first) continue;
      offsets[leaf.object] = out.size();
      WriteLeaf(leaf, out);
    }
    const uint64_t table = out.size();
    const int offsetWidth = WidthOf(table);
    for (uint64_t offset : offsets) PutBE(out, offset, offsetWidth);
    out.insert(out.end(), 6, 0);
    out.push_back(static_cast<uint8_t>(offsetWidth));
    out.push_back(static_cast<uint8_t>(refWidth_));
    PutBE(out, objects, 8);
    PutBE(out, 0, 8);
    PutBE(out, table, 8);
    return nullptr;
  }

 private:
  enum class Kind : uint8_t { kBool, kInt, kReal, kDate, kData, kText };
  // A use of a leaf: what it is, and the object it is written as (set once they are shared).
  struct Leaf {
    Kind kind;
    const Value* value;       // null for a key
    const std::string* text;  // a key, or a string's text
    uint64_t object = 0;
    bool first = false;  // the use that writes the object
  };
  // A container's use: its value and, in order, the indexes of its children's uses (into uses_).
  struct Container {
    const Value* value;
    size_t firstChild = 0;  // into children_
    size_t count = 0;       // elements, or keys then values
  };
  // A child: a container (its index among containers_) or a leaf (its index among leaves_).
  struct Child {
    bool container;
    size_t index;
  };

  static int WidthOf(uint64_t largest) {
    return largest <= 0xFF ? 1 : largest <= 0xFFFF ? 2 : largest <= 0xFFFFFFFF ? 4 : 8;
  }
  static void PutBE(Bytes& out, uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }

  Child LeafOf(const Value& v) {
    Kind kind = Kind::kBool;
    const std::string* text = nullptr;
    switch (v.type()) {
      case Value::Type::Int:
        kind = Kind::kInt;
        break;
      case Value::Type::Double:
      case Value::Type::Decimal:
        kind = Kind::kReal;
        break;
      case Value::Type::Date:
        kind = Kind::kDate;
        break;
      case Value::Type::Data:
        kind = Kind::kData;
        break;
      case Value::Type::String:
        kind = Kind::kText;
        text = &v.asString();
        break;
      default:
        break;
    }
    leaves_.push_back({kind, &v, text});
    return {false, leaves_.size() - 1};
  }

  // Numbers every container use in the order it is written (the root first) and lists every
  // leaf use, walking the tree with a queue (CheckWritable bounded its size).
  void Collect(const Value& root) {
    if (!root.isArray() && !root.isDictionary()) {
      rootLeaf_ = true;
      LeafOf(root);
      return;
    }
    containers_.push_back({&root});
    for (size_t next = 0; next < containers_.size(); ++next) {
      const Value& v = *containers_[next].value;
      containers_[next].firstChild = children_.size();
      auto add = [&](const Value& child) {
        if (child.isArray() || child.isDictionary()) {
          containers_.push_back({&child});
          children_.push_back({true, containers_.size() - 1});
        } else {
          children_.push_back(LeafOf(child));
        }
      };
      if (v.isArray()) {
        for (const Value& e : v.asArray()) add(e);
      } else {
        for (const auto& entry : v.asDictionary()) {
          leaves_.push_back({Kind::kText, nullptr, &entry.first});
          children_.push_back({false, leaves_.size() - 1});
        }
        for (const auto& entry : v.asDictionary()) add(entry.second);
      }
      containers_[next].count = children_.size() - containers_[next].firstChild;
    }
  }

  // The bytes that tell a leaf's value apart from every other of its kind (its text, its data, the
  // bits of its number).
  static std::string_view Identity(const Leaf& leaf, uint64_t* scratch) {
    switch (leaf.kind) {
      case Kind::kText:
        return *leaf.text;
      case Kind::kData:
        return {reinterpret_cast<const char*>(leaf.value->asData().data()), leaf.value->asData().size()};
      case Kind::kBool:
        *scratch = leaf.value->boolValue() ? 1 : 0;
        break;
      case Kind::kInt:
        *scratch = static_cast<uint64_t>(leaf.value->intValue());
        break;
      case Kind::kReal: {
        const double d = Canonical(leaf.value->doubleValue());
        std::memcpy(scratch, &d, sizeof d);
        break;
      }
      case Kind::kDate: {
        int64_t micros = 0;
        DateMicros(leaf.value->asDate(), &micros);
        *scratch = static_cast<uint64_t>(micros);
        break;
      }
    }
    return {reinterpret_cast<const char*>(scratch), sizeof *scratch};
  }

  // Gives equal leaves one object, numbered after the containers.
  void ShareLeaves() {
    std::vector<size_t> order(leaves_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Each leaf's identity taken once (a value's bytes in scratch), not at every comparison.
    std::vector<uint64_t> scratch(leaves_.size(), 0);
    std::vector<std::string_view> identity(leaves_.size());
    for (size_t i = 0; i < leaves_.size(); ++i) identity[i] = Identity(leaves_[i], &scratch[i]);
    auto less = [&](size_t a, size_t b) {
      if (leaves_[a].kind != leaves_[b].kind) return leaves_[a].kind < leaves_[b].kind;
      return identity[a] < identity[b];
    };
    std::stable_sort(order.begin(), order.end(), less);
    uint64_t next = containers_.size();
    for (size_t i = 0; i < order.size(); ++i) {
      Leaf& leaf = leaves_[order[i]];
      if (i > 0 && !less(order[i - 1], order[i])) {
        leaf.object = leaves_[order[i - 1]].object;
        continue;
      }
      leaf.object = next++;
      leaf.first = true;
    }
    unique_ = next - containers_.size();
    // A leaf at the root is the top object: it takes number 0 from the leaf that has it.
    if (rootLeaf_) {
      for (Leaf& leaf : leaves_) leaf.object = 0;
    }
  }

  void Count(uint8_t kind, uint64_t n, Bytes& out) {
    if (n < 15) {
      out.push_back(static_cast<uint8_t>(kind | n));
      return;
    }
    out.push_back(static_cast<uint8_t>(kind | 0x0F));
    WriteInteger(n, out);
  }
  static void WriteInteger(uint64_t v, Bytes& out) {
    // Negative numbers (the high bit set) take 8 bytes, as readers take those alone as signed.
    const int width = v >> 63 != 0 ? 8 : WidthOf(v);
    out.push_back(static_cast<uint8_t>(0x10 | (width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3)));
    PutBE(out, v, width);
  }

  void WriteContainer(const Container& c, Bytes& out) {
    const bool dictionary = c.value->isDictionary();
    Count(dictionary ? 0xD0 : 0xA0, dictionary ? c.count / 2 : c.count, out);
    for (size_t i = 0; i < c.count; ++i) {
      const Child& child = children_[c.firstChild + i];
      PutBE(out, child.container ? child.index : leaves_[child.index].object, refWidth_);
    }
  }

  void WriteLeaf(const Leaf& leaf, Bytes& out) {
    uint64_t bits = 0;
    switch (leaf.kind) {
      case Kind::kBool:
        out.push_back(leaf.value->boolValue() ? 0x09 : 0x08);
        return;
      case Kind::kInt:
        WriteInteger(static_cast<uint64_t>(leaf.value->intValue()), out);
        return;
      case Kind::kReal:
      case Kind::kDate: {
        double d = 0;
        if (leaf.kind == Kind::kReal) {
          d = Canonical(leaf.value->doubleValue());
        } else {
          // Seconds since 2001 of the date's microsecond, as whole seconds plus the fraction.
          int64_t micros = 0;
          DateMicros(leaf.value->asDate(), &micros);
          d = static_cast<double>(micros / kMicrosPerSecond) +
              static_cast<double>(micros % kMicrosPerSecond) / static_cast<double>(kMicrosPerSecond);
        }
        std::memcpy(&bits, &d, sizeof d);
        out.push_back(leaf.kind == Kind::kReal ? 0x23 : 0x33);
        PutBE(out, bits, 8);
        return;
      }
      case Kind::kData: {
        const Bytes& data = leaf.value->asData();
        Count(0x40, data.size(), out);
        out.insert(out.end(), data.begin(), data.end());
        return;
      }
      case Kind::kText:
        WriteText(*leaf.text, out);
        return;
    }
  }

  void WriteText(const std::string& text, Bytes& out) {
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
    if (ascii) {
      Count(0x50, text.size(), out);
      out.insert(out.end(), text.begin(), text.end());
      return;
    }
    // UTF-8 (CheckWritable passed it) to big-endian UTF-16.
    std::vector<uint16_t> units;
    units.reserve(text.size());
    for (size_t i = 0, length = 0; i < text.size(); i += length) {
      uint32_t cp = 0;
      length = std::max<size_t>(1, utf8::Decode(text, i, &cp));  // CheckWritable passed the text
      if (cp >= 0x10000) {
        units.push_back(static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
        units.push_back(static_cast<uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
      } else {
        units.push_back(static_cast<uint16_t>(cp));
      }
    }
    Count(0x60, units.size(), out);
    for (uint16_t unit : units) PutBE(out, unit, 2);
  }

  std::vector<Container> containers_;
  std::vector<Child> children_;
  std::vector<Leaf> leaves_;
  uint64_t unique_ = 0;
  bool rootLeaf_ = false;
  int refWidth_ = 1;
};

}  // namespace

ErrorPtr ReadBinary(const uint8_t* p, size_t n, Value& out) {
  return BinaryReader(p, n).Read(out);
}

ErrorPtr WriteBinary(const Value& root, Bytes& out) {
  return BinaryWriter().Write(root, out);
}

}  // namespace host::plist
