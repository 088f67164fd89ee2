// LevelFile: Marshal records, level files and their LZO block.
#include "tools/bundle/LevelFile.h"

#include <cstdio>

#include "tools/bundle/Lzo.h"

namespace bundle {

namespace {

host::Bytes TextBytes(const std::string& text) {
  return host::Bytes(text.begin(), text.end());
}

// The widest float in "%.3f" needs a sign, 39 digits, a point and 3 decimals, 44 characters in
// all, so the buffer holds it. snprintf would cut longer text, not overrun.
std::string Format(const char* format, double a) {
  char buf[64];
  std::snprintf(buf, sizeof(buf), format, a);
  return buf;
}

// Shifting the unsigned copy keeps the byte order independent of the host and works for negative
// ids: -2 becomes FE FF FF FF.
void Le32(host::Bytes& out, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

}  // namespace

MarshalAttribute MarshalAttribute::Text(const std::string& name, const std::string& text) {
  return {name, TextBytes(text)};
}

MarshalAttribute MarshalAttribute::Int(const std::string& name, int32_t v) {
  return {name, TextBytes(std::to_string(v))};
}

MarshalAttribute MarshalAttribute::Float(const std::string& name, float v) {
  return {name, TextBytes(Format("%.3f", v))};
}

// The three parts are joined by a comma and a space: (1, 0.5, -2) becomes "1.000, 0.500, -2.000".
MarshalAttribute MarshalAttribute::Vector3(const std::string& name, float x, float y, float z) {
  return {name, TextBytes(Format("%.3f", x) + ", " + Format("%.3f", y) + ", " + Format("%.3f", z))};
}

MarshalAttribute MarshalAttribute::Colour(const std::string& name, int r, int g, int b, int a) {
  return {name, TextBytes(std::to_string(r) + ", " + std::to_string(g) + ", " + std::to_string(b) + ", " +
                          std::to_string(a))};
}

// No element count is stored; the attribute's byte length implies it. Three values take 12 bytes,
// and an empty list gives an attribute of length 0.
MarshalAttribute MarshalAttribute::IntList(const std::string& name, const std::vector<int32_t>& values) {
  MarshalAttribute a{name, {}};
  for (int32_t v : values) Le32(a.bytes, v);
  return a;
}

MarshalAttribute MarshalAttribute::Reference(const std::string& name, int32_t id) {
  MarshalAttribute a{name, {}};
  Le32(a.bytes, id);
  return a;
}

// WriteLevel puts no count before the object records, so m_iObjectCount is where their number is
// stated. It is written as passed, and the caller keeps it equal to the size of
// LevelFile::objects.
MarshalRecord LevelRecord(const std::string& filename, int32_t objectCount, float gridSize,
                          int32_t gridDivisions, const std::vector<int32_t>& collisionMap) {
  MarshalRecord r;
  r.className = "GameLevel";
  r.attributes.push_back(MarshalAttribute::Text("m_sFilename", filename));
  r.attributes.push_back(MarshalAttribute::Float("m_fWorldGridSize", gridSize));
  r.attributes.push_back(MarshalAttribute::Int("m_iWorldGridDivisions", gridDivisions));
  r.attributes.push_back(MarshalAttribute::IntList("m_pCollisionMap", collisionMap));
  r.attributes.push_back(MarshalAttribute::Vector3("m_vCollisionWorldVolumeMin", 0, 0, 0));
  r.attributes.push_back(MarshalAttribute::Vector3("m_vCollisionWorldVolumeMax", 0, 0, 0));
  r.attributes.push_back(MarshalAttribute::Int("m_iObjectCount", objectCount));
  return r;
}

// Attributes keep their order in the vector. Errors are not looked at here: they stay in w until
// its owner calls Finish.
void WriteMarshalRecord(ByteWriter& w, const MarshalRecord& record) {
  w.String(record.className, "class name");
  w.Put(Field::kI32LE, static_cast<int64_t>(record.attributes.size()), "attribute count");
  for (const MarshalAttribute& a : record.attributes) {
    w.String(a.name, "attribute name");
    w.Put(Field::kI32LE, static_cast<int64_t>(a.bytes.size()), "attribute length");
    w.Raw(a.bytes);
  }
}

// The level record has to come first because it carries the object count. With writeGroups set and
// no groups, a count of 0 is still written; with it cleared, not even the count follows the
// objects.
Encoded WriteLevel(const LevelFile& level) {
  ByteWriter w;
  WriteMarshalRecord(w, level.level);
  for (const MarshalRecord& o : level.objects) WriteMarshalRecord(w, o);
  if (level.writeGroups) {
    w.Put(Field::kI32LE, static_cast<int64_t>(level.groups.size()), "group count");
    for (const std::vector<int32_t>& g : level.groups) {
      // The length is in bytes, not ids: a group of 3 ids is written as 12.
      w.Put(Field::kI32LE, static_cast<int64_t>(4 * g.size()), "group length");
      for (int32_t id : g) w.I32LE(id);
    }
  }
  return std::move(w).Finish();
}

Encoded WrapLzoBlock(const host::Bytes& bytes) {
  // A compressor error is returned as it came, before any header is built.
  Encoded packed = LzoCompress(bytes.data(), bytes.size());
  if (!packed.ok()) return packed;
  ByteWriter w;
  w.I32LE(0x6C7A6F64);
  // The block length includes the header's own four words of 4 bytes: 100 packed bytes give 116.
  // The unpacked length has to be stored beside it, as an LZO1X stream does not state how much it
  // expands to.
  w.Put(Field::kI32LE, static_cast<int64_t>(packed.bytes.size() + 16), "block length");
  w.Put(Field::kI32LE, static_cast<int64_t>(bytes.size()), "unpacked length");
  w.I32LE(0);
  w.Raw(packed.bytes);
  return std::move(w).Finish();
}

}  // namespace bundle
