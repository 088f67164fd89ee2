// Hostile model and level fixtures, written with the bundle's writers: files of a few bytes or
// kilobytes that ask the reader or the importers for far more than they hold. The model and level
// suites and the importer fuzz targets (as seeds) use them. Stands on tools/bundle.
#pragma once

#include <cstdint>
#include <string>

#include "tools/bundle/LevelFile.h"
#include "tools/bundle/PodFile.h"

namespace hostile {

// A scene whose count blocks declare 2^20 of every kind (and 2^20 frames) and nothing else: 119
// bytes.
inline host::Bytes EveryCountAtItsMost() {
  bundle::ByteWriter w;
  bundle::PodVersion(w);
  bundle::PodBegin(w, 1001);
  for (uint32_t id = 2002; id <= 2009; ++id) bundle::PodBlockI32(w, id, 1 << 20);
  bundle::PodEnd(w, 1001);
  return std::move(w).Finish().bytes;
}

// `nodes` nodes that set every animation flag and carry no animation values, in a scene of 2^20
// frames.
inline bundle::PodScene FlagsWithoutData(int nodes) {
  bundle::PodScene s;
  s.frames = 1 << 20;
  for (int i = 0; i < nodes; ++i) {
    bundle::PodNode n;
    n.name = "n" + std::to_string(i);
    n.animFlags = 0xF;
    s.nodes.push_back(n);
  }
  return s;
}

// `count` nodes, each the child of the one before, each moved one unit along x.
inline bundle::PodScene Chain(int count) {
  bundle::PodScene s;
  for (int i = 0; i < count; ++i) {
    bundle::PodNode n;
    n.parent = i - 1;
    n.position = {1, 0, 0};
    s.nodes.push_back(n);
  }
  return s;
}

// `count` nodes, all children of node 0 but the first.
inline bundle::PodScene Fan(int count) {
  bundle::PodScene s = Chain(count);
  for (int i = 1; i < count; ++i) s.nodes[static_cast<size_t>(i)].parent = 0;
  return s;
}

// One mesh of `vertices` vertices (one triangle) used by `nodes` mesh nodes.
inline bundle::PodScene SharedMesh(int nodes, uint32_t vertices) {
  bundle::PodMesh mesh;
  mesh.vertices = vertices;
  mesh.positions.assign(3 * static_cast<size_t>(vertices), 0.5f);
  mesh.faces = {0, 1, 2};
  bundle::PodScene s;
  s.meshes.push_back(mesh);
  s.meshNodes = static_cast<uint32_t>(nodes);
  for (int i = 0; i < nodes; ++i) s.nodes.push_back(bundle::PodNode());
  return s;
}

// An effect level of `count` effects of `particles` particles each (about 80 bytes an effect).
inline bundle::Encoded ManyEffects(int count, int particles) {
  bundle::LevelFile file;
  file.level = bundle::LevelRecord("fx.gsefx", count);
  for (int id = 1; id <= count; ++id) {
    bundle::MarshalRecord o;
    o.className = "EffectObject";
    o.attributes.push_back(bundle::MarshalAttribute::Int("m_iId", id));
    o.attributes.push_back(bundle::MarshalAttribute::Int("m_iParticles", particles));
    file.objects.push_back(o);
  }
  return bundle::WriteLevel(file);
}

}  // namespace hostile
