// PodFile: POD scene files, block by block.
#include "tools/bundle/PodFile.h"

#include <cstring>

namespace bundle {

namespace {
// Set in a compound block's identifier to close it: 1001 ends as 0x800003E9.
constexpr uint32_t kEnd = 0x80000000u;
}  // namespace

// n counts the payload alone, without the 8 header bytes. With n = 0 the data pointer is not used
// and may be null.
void PodBlock(ByteWriter& w, uint32_t id, const uint8_t* data, uint32_t n) {
  w.U32LE(id);
  w.U32LE(n);
  if (n > 0) w.Raw(data, n);
}

void PodBlockI32(ByteWriter& w, uint32_t id, int32_t v) {
  w.U32LE(id);
  w.U32LE(4);
  w.I32LE(v);
}

// The length is in bytes, so 16 floats announce 64. Each float is written separately to fix its
// byte order whatever the host's.
void PodBlockFloats(ByteWriter& w, uint32_t id, const float* v, size_t n) {
  w.U32LE(id);
  w.U32LE(static_cast<uint32_t>(4 * n));
  for (size_t i = 0; i < n; ++i) w.F32LE(v[i]);
}

// A compound block declares length 0 even though children follow; its extent is known only from
// the closing tag. Each call needs a PodEnd with the same id, inner blocks closed first.
void PodBegin(ByteWriter& w, uint32_t id) {
  w.U32LE(id);
  w.U32LE(0);
}

void PodEnd(ByteWriter& w, uint32_t id) {
  w.U32LE(id | kEnd);
  w.U32LE(0);
}

void PodVersion(ByteWriter& w) {
  static const char kText[] = "AB.POD.2.0";
  // sizeof counts the terminating zero, so the payload is 11 bytes for 10 characters.
  PodBlock(w, 1000, reinterpret_cast<const uint8_t*>(kText), sizeof(kText));
}

namespace {

// Each stream holds a single attribute, so the stride equals the size of one element: 3 components
// give 12 bytes. The caller supplies a whole number of elements.
void FloatStream(ByteWriter& w, uint32_t id, const std::vector<float>& values, uint32_t components) {
  PodBegin(w, id);
  PodBlockI32(w, 9000, 1);  // float
  PodBlockI32(w, 9001, static_cast<int32_t>(components));
  PodBlockI32(w, 9002, static_cast<int32_t>(4 * components));
  PodBlockFloats(w, 9003, values.data(), values.size());
  PodEnd(w, id);
}

void Text(ByteWriter& w, uint32_t id, const std::string& text) {
  // Names are stored with their terminating zero.
  PodBlock(w, id, reinterpret_cast<const uint8_t*>(text.c_str()), static_cast<uint32_t>(text.size() + 1));
}

}  // namespace

// The scene's counts go out before the blocks they count, and everything after the version block
// sits inside block 1001.
Encoded WritePod(const PodScene& s) {
  ByteWriter w;
  PodVersion(w);
  PodBegin(w, 1001);
  const float black[3] = {0, 0, 0};
  PodBlockFloats(w, 2000, black, 3);
  PodBlockFloats(w, 2001, black, 3);
  // Zero counts as an override: declaredCameras = 0 with two cameras declares none, yet both
  // camera blocks are still written below.
  PodBlockI32(w, 2002, static_cast<int32_t>(s.declaredCameras >= 0 ? s.declaredCameras : s.cameras.size()));
  PodBlockI32(w, 2003, static_cast<int32_t>(s.lights.size()));
  PodBlockI32(w, 2004, static_cast<int32_t>(s.meshes.size()));
  PodBlockI32(w, 2005, static_cast<int32_t>(s.nodes.size()));
  // Taken from the scene as given, not derived from the nodes, so the caller keeps it equal to the
  // number of mesh nodes at the front of the list.
  PodBlockI32(w, 2006, static_cast<int32_t>(s.meshNodes));
  PodBlockI32(w, 2007, static_cast<int32_t>(s.textures.size()));
  PodBlockI32(w, 2008, static_cast<int32_t>(s.materials.size()));
  PodBlockI32(w, 2009, static_cast<int32_t>(s.frames));
  PodBlockI32(w, 2016, static_cast<int32_t>(s.flags));
  if (s.unknownBlock) {
    const uint8_t junk[6] = {1, 2, 3, 4, 5, 6};
    PodBlock(w, 2999, junk, sizeof(junk));
  }
  for (const PodCamera& c : s.cameras) {
    PodBegin(w, 2010);
    PodBlockI32(w, 8000, c.target);
    PodBlockFloats(w, 8001, &c.fov, 1);
    PodBlockFloats(w, 8002, &c.farPlane, 1);
    PodBlockFloats(w, 8003, &c.nearPlane, 1);
    PodEnd(w, 2010);
  }
  for (const PodLight& l : s.lights) {
    PodBegin(w, 2011);
    PodBlockI32(w, 7000, l.target);
    PodBlockFloats(w, 7001, l.colour, 3);
    PodBlockI32(w, 7002, l.type);
    PodEnd(w, 2011);
  }
  for (const PodMesh& m : s.meshes) {
    PodBegin(w, 2012);
    PodBlockI32(w, 6000, static_cast<int32_t>(m.vertices));
    // faces holds indices, not triangles: 36 indices are declared as 12 faces.
    PodBlockI32(w, 6001, static_cast<int32_t>(m.faces.size() / 3));
    PodBlockI32(w, 6002, static_cast<int32_t>(m.texCoords.size()));
    PodBegin(w, 6003);
    PodBlockI32(w, 9000, 3);  // unsigned short
    PodBlockI32(w, 9001, 1);
    PodBlockI32(w, 9002, 2);
    // The header is written by hand so that the indices can follow one by one in little-endian
    // order; 36 of them take 72 bytes.
    w.U32LE(9003);
    w.U32LE(static_cast<uint32_t>(2 * m.faces.size()));
    for (uint16_t f : m.faces) w.U16LE(f);
    PodEnd(w, 6003);
    FloatStream(w, 6006, m.positions, 3);
    // Missing normals leave the block out entirely, while each texture coordinate set gets its own
    // 6010 block, as many as 6002 declared.
    if (!m.normals.empty()) FloatStream(w, 6007, m.normals, 3);
    for (const std::vector<float>& uv : m.texCoords) FloatStream(w, 6010, uv, 2);
    PodEnd(w, 2012);
  }
  for (const PodNode& n : s.nodes) {
    PodBegin(w, 2013);
    PodBlockI32(w, 5000, n.index);
    Text(w, 5001, n.name);
    PodBlockI32(w, 5002, n.material);
    PodBlockI32(w, 5003, n.parent);
    // The static form holds one pose: just the first 3, 4 and 3 values are used, so a 7-value
    // scale loses its last four, and a vector that is too short is left out.
    if (n.staticBlocks) {
      if (n.position.size() >= 3) PodBlockFloats(w, 5004, n.position.data(), 3);
      if (n.rotation.size() >= 4) PodBlockFloats(w, 5005, n.rotation.data(), 4);
      if (n.scale.size() >= 3) PodBlockFloats(w, 5006, n.scale.data(), 3);
    } else {
      // The array form writes each vector whole: positions for 30 frames are 90 floats, or 360
      // bytes. animFlags belongs to this form alone.
      if (!n.position.empty()) PodBlockFloats(w, 5007, n.position.data(), n.position.size());
      if (!n.rotation.empty()) PodBlockFloats(w, 5008, n.rotation.data(), n.rotation.size());
      if (!n.scale.empty()) PodBlockFloats(w, 5009, n.scale.data(), n.scale.size());
      PodBlockI32(w, 5012, static_cast<int32_t>(n.animFlags));
    }
    // Outside the branch, so a matrix is written with either form.
    if (!n.matrix.empty()) PodBlockFloats(w, 5011, n.matrix.data(), n.matrix.size());
    PodEnd(w, 2013);
  }
  for (const std::string& t : s.textures) {
    PodBegin(w, 2014);
    Text(w, 4000, t);
    PodEnd(w, 2014);
  }
  for (const PodMaterial& m : s.materials) {
    PodBegin(w, 2015);
    Text(w, 3000, m.name);
    // Texture numbers are written unchecked, and the default -1 goes out as FF FF FF FF.
    PodBlockI32(w, 3001, m.diffuseTexture);
    PodBlockI32(w, 3009, m.ambientTexture);
    PodEnd(w, 2015);
  }
  // Closes the scene last, since a block written after it would fall outside the scene.
  PodEnd(w, 1001);
  return std::move(w).Finish();
}

}  // namespace bundle
