// LevelFile: the writer of level files (".gsefx" effect levels among them): the level's Marshal
// record (class name, attribute count, then name / length / bytes per attribute, carrying the
// object count), one record per game object, then the groups of object ids; and the LZO block the
// loader also accepts (magic 0x6C7A6F64, block length, unpacked length, a spare word, LZO1X data).
// Attribute byte forms follow the engine's: text for strings and numbers, raw little-endian int32
// for id lists and object references. Tests and mkbundle build level fixtures with it. Stands on
// ByteWriter and Lzo.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/core/Value.h"
#include "tools/bundle/ByteWriter.h"
#include "tools/bundle/Encoded.h"

namespace bundle {

struct MarshalAttribute {
  std::string name;
  host::Bytes bytes;

  static MarshalAttribute Text(const std::string& name, const std::string& text);
  static MarshalAttribute Int(const std::string& name, int32_t v);  // "%d"
  static MarshalAttribute Float(const std::string& name, float v);  // "%.3f"
  static MarshalAttribute Vector3(const std::string& name, float x, float y, float z);
  static MarshalAttribute Colour(const std::string& name, int r, int g, int b, int a);
  static MarshalAttribute IntList(const std::string& name, const std::vector<int32_t>& values);
  static MarshalAttribute Reference(const std::string& name, int32_t id);  // 4 bytes
};

struct MarshalRecord {
  std::string className;
  std::vector<MarshalAttribute> attributes;
};

struct LevelFile {
  MarshalRecord level;  // LevelRecord() gives the usual one
  std::vector<MarshalRecord> objects;
  std::vector<std::vector<int32_t>> groups;
  bool writeGroups = true;  // false: the file ends after the object records
};

// The level record of class "GameLevel" with its six attributes and the object count.
MarshalRecord LevelRecord(const std::string& filename, int32_t objectCount, float gridSize = 0.0f,
                          int32_t gridDivisions = 0, const std::vector<int32_t>& collisionMap = {});

void WriteMarshalRecord(ByteWriter& w, const MarshalRecord& record);
Encoded WriteLevel(const LevelFile& level);
// The bytes wrapped in one LZO block.
Encoded WrapLzoBlock(const host::Bytes& bytes);

}  // namespace bundle
