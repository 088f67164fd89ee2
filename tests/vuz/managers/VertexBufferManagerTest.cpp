// The vertex buffer manager: it owns what it lists and deletes each object once, however often it
// is flushed. A deleted vertex data leaves the draw queue of the renderer that queued it, which is
// how the tests see the deletion.
#include <gtest/gtest.h>

#include "host/gl/GlRecorder.h"
#include "vuz/managers/VertexBufferManager.h"
#include "vuz/math/Transform.h"
#include "vuz/render/ManagerRender3d.h"
#include "vuz/render/VertexData.h"

namespace VUZ::Managers {
namespace {

using VUZ::Render::ManagerRender3d;
using VUZ::Render::VertexData;

TEST(VertexBufferManagerTest, FlushDeletesEachListedObjectOnce) {
  host::gl::GlRecorder recorder;
  ManagerRender3d renderer;
  VertexBufferManager manager;
  manager.Flush();  // empty: nothing happens
  EXPECT_EQ(manager.GetCount(), 0);

  VUZ::Math::Transform t;
  for (int i = 0; i < 2; ++i) {
    auto* data = new VertexData();
    data->SetVertexCount(3);
    renderer.PushMesh(data, nullptr, t);
    manager.Add(data);
    manager.Add(data);  // listed once only
  }
  manager.Add(nullptr);
  EXPECT_EQ(manager.GetCount(), 2);
  EXPECT_EQ(renderer.GetOpaqueQueue().Length(), 2);

  manager.Flush();
  EXPECT_EQ(manager.GetCount(), 0);
  EXPECT_EQ(renderer.GetOpaqueQueue().Length(), 0);
  manager.Flush();
  EXPECT_EQ(manager.GetCount(), 0);
}

TEST(VertexBufferManagerTest, DestructionDeletesWhatIsStillListed) {
  host::gl::GlRecorder recorder;
  ManagerRender3d renderer;
  VUZ::Math::Transform t;
  {
    VertexBufferManager manager;
    auto* data = new VertexData();
    renderer.PushMesh(data, nullptr, t);
    manager.Add(data);
  }
  EXPECT_EQ(renderer.GetOpaqueQueue().Length(), 0);
}

}  // namespace
}  // namespace VUZ::Managers
