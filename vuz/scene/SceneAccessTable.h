// SceneAccessTable: the scene's answers to the render layer's questions about lights, cameras and
// meshes (vuz/render/SceneAccess.h). Installed once from a static initialiser of the mesh node, so
// any program that has scene meshes has the table before main. Stands on Light, Camera, Geometry
// and SceneIterator.
#pragma once

namespace VUZ::Scene {

// Installs the table (again, if someone replaced it).
void InstallSceneAccess();

}  // namespace VUZ::Scene
