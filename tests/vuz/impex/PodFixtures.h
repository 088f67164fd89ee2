// POD fixtures of the importer and reader suites, made with the bundle's POD writer: a scene of a
// textured-or-not box, a mesh node with a child, a camera with a node below it, and a node animated
// over three frames. Stands on tools/bundle/PodFile.
#pragma once

#include "tools/bundle/PodFile.h"

namespace podtest {

// A unit square of two triangles with normals and one texture-coordinate set.
inline bundle::PodMesh Square() {
  bundle::PodMesh m;
  m.vertices = 4;
  m.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
  m.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  m.texCoords = {{0, 0, 1, 0, 0, 1, 1, 1}};
  m.faces = {0, 1, 2, 2, 1, 3};
  return m;
}

inline std::vector<float> Identity() {
  return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

// Nodes: 0 "Box" (mesh), 1 "Holder" (mesh, parent of 4), 2 "Cam" (camera, parent of 3),
// 3 "Spinner" (position animated over three frames), 4 "Leaf".
inline bundle::PodScene Scene() {
  bundle::PodScene s;
  s.meshes.push_back(Square());
  s.cameras.push_back({-1, 0.8f, 500.0f, 2.0f});
  s.meshNodes = 2;
  s.frames = 3;
  s.textures = {"missing.png"};
  s.materials.push_back({"mat", 0, -1});
  bundle::PodNode box;
  box.index = 0;
  box.name = "Box";
  box.material = 0;
  box.position = {1, 2, 3};
  s.nodes.push_back(box);
  bundle::PodNode holder;
  holder.index = 0;
  holder.name = "Holder";
  s.nodes.push_back(holder);
  bundle::PodNode cam;
  cam.index = 0;
  cam.name = "Cam";
  std::vector<float> m = Identity();
  m[12] = 0;
  m[13] = 0;
  m[14] = 10;
  cam.matrix = m;
  s.nodes.push_back(cam);
  bundle::PodNode spinner;
  spinner.name = "Spinner";
  spinner.parent = 2;
  spinner.animFlags = 1;
  spinner.position = {0, 0, 0, 1, 0, 0, 2, 0, 0};
  spinner.scale = {2, 2, 2, 0, 0, 0, 0};
  s.nodes.push_back(spinner);
  bundle::PodNode leaf;
  leaf.name = "Leaf";
  leaf.parent = 1;
  s.nodes.push_back(leaf);
  return s;
}

}  // namespace podtest
