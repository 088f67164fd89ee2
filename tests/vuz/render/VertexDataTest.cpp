// Vertex data: the fixed vertex layout, resizing of vertices and indices, triangle counting and
// look-up per face type, cloning, and the colouring and power-of-two tools.
#include <gtest/gtest.h>

#include <memory>

#include "tests/vuz/render/RenderTestSupport.h"
#include "vuz/render/Tools.h"
#include "vuz/render/VertexData.h"

namespace VUZ::Render {
namespace {

using VUZ::Math::Vector3;
using VUZ::Types::Color;

// Checks how vertex and index storage is sized, and how the face type decides what that storage
// means. Counts are set first, then positions, colours and indices are written straight into the
// buffers, and GetTriangleCount and GetTriangle read them back according to the current face type.
// Most positions carry the vertex number in x, so a corner's x tells which vertex was picked. The
// changed flag is followed alongside, since resizing, cloning and recolouring raise it and
// MarkAsUpdated lowers it.
TEST(VertexData, ConstructionDefaultsAndUniqueIds) {
  VertexData a, b;
  // Ids are handed out in construction order, so b, declared right after a, gets the next one.
  EXPECT_EQ(b.GetUniqueId(), a.GetUniqueId() + 1);
  EXPECT_EQ(a.GetFaceType(), VertexData::FACE_TRIANGLES);
  EXPECT_FALSE(a.HasChanged());
  EXPECT_FALSE(a.IsGLCached());
  EXPECT_EQ(a.GetDevice(), nullptr);
  EXPECT_EQ(a.GetTexCoordSize(0), 2);
  // A texture coordinate set that is far out of range still answers 2.
  EXPECT_EQ(a.GetTexCoordSize(99), 2);
  EXPECT_EQ(a.GetIndexBuffer(), nullptr);
}

TEST(VertexData, ResizingWhitensEveryVertexAndKeepsStorageWithinCapacity) {
  VertexData data;
  data.SetVertexCount(10);
  EXPECT_TRUE(data.HasChanged());
  for (int i = 0; i < 10; ++i) {
    data.GetVertexBuffer(0)[i].m_vPosition = Vector3(static_cast<float>(i), 0, 0);
    data.GetVertexBuffer(0)[i].m_Color = Color::RED;
  }
  // Vertex 7 lies outside the count of 5 for a moment and comes back at 10. Its position survives
  // because the storage was kept, but its red is gone because each resize repaints the vertices
  // white.
  data.SetVertexCount(5);
  data.SetVertexCount(10);
  EXPECT_EQ(data.GetVertexBuffer(0)[7].m_vPosition.x, 7.0f);
  EXPECT_EQ(data.GetVertexBuffer(0)[7].m_Color, Color::WHITE);

  data.SetVertexCount(40);  // past the capacity of 32: fresh zeroed vertices
  EXPECT_EQ(data.GetVertexCount(), 40);
  EXPECT_EQ(data.GetVertexBuffer(0)[7].m_vPosition.x, 0.0f);
  EXPECT_EQ(data.GetVertexBuffer(0)[39].m_Color, Color::WHITE);
  EXPECT_EQ(data.GetVertexBuffer(0)[39].m_FogColor, Color(0, 0, 0, 0));

  // A negative count is taken as zero.
  data.SetVertexCount(-3);
  EXPECT_EQ(data.GetVertexCount(), 0);
}

TEST(VertexData, IndexBufferIsKeptWhenShrunkAndReplacedWhenGrown) {
  VertexData data;
  data.SetIndicesCount(20);
  // Kept to compare addresses. It is good only until the growth to 30, which replaces the buffer.
  uint16_t* first = data.GetIndexBuffer();
  for (int i = 0; i < 20; ++i) first[i] = static_cast<uint16_t>(i);
  data.SetIndicesCount(10);
  EXPECT_EQ(data.GetIndexBuffer(), first);
  EXPECT_EQ(data.GetIndexBuffer()[9], 9);
  data.SetIndicesCount(30);
  EXPECT_EQ(data.GetIndicesCount(), 30);
  // The index capacity matches the request exactly, with no rounding up.
  EXPECT_EQ(data.m_nIndexCapacity, 30);
  // A count of zero lets the buffer go, so callers must expect a null index pointer afterwards.
  data.SetIndicesCount(0);
  EXPECT_EQ(data.GetIndexBuffer(), nullptr);
  EXPECT_EQ(data.m_nIndexCapacity, 0);
}

TEST(VertexData, TriangleCountPerFaceType) {
  // With no indices the vertices are counted, otherwise the indices are: 9 vertices make 9 / 3 = 3
  // triangles, but 7 indices make 7 / 3 = 2 and the odd one is dropped. A strip gives its count
  // less 2, never below zero, and each point gives two triangles.
  struct Case {
    uint8_t face;
    int vertices;
    int indices;
    int triangles;
  } const cases[] = {
      {VertexData::FACE_TRIANGLES, 9, 0, 3},      {VertexData::FACE_TRIANGLES, 9, 7, 2},
      {VertexData::FACE_TRIANGLE_STRIP, 6, 0, 4}, {VertexData::FACE_TRIANGLE_STRIP, 2, 0, 0},
      {VertexData::FACE_POINTS, 5, 0, 10},        {VertexData::FACE_LINES, 8, 0, 0},
      {VertexData::FACE_STRIP_RUNS, 8, 0, 0},     {7, 9, 0, 0},
  };
  for (const Case& c : cases) {
    VertexData data;
    data.SetFaceType(c.face);
    data.SetVertexCount(c.vertices);
    data.SetIndicesCount(c.indices);
    // Every index names vertex 0, so the result can depend only on how many indices there are.
    for (int i = 0; i < c.indices; ++i) data.GetIndexBuffer()[i] = 0;
    EXPECT_EQ(data.GetTriangleCount(), c.triangles) << int(c.face) << " " << c.vertices << " " << c.indices;
  }
}

TEST(VertexData, GetTriangleFollowsListStripAndRunLayouts) {
  auto strip = testing::MakeMesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}});
  Vector3 corners[3];
  ASSERT_TRUE(strip->GetTriangle(0, corners));
  EXPECT_EQ(corners[2].x, 2.0f);
  // Triangle 3 takes vertices 3, 4 and 5 in stored order; odd strip triangles are not rewound. It
  // is the last one, as 6 vertices give 4 triangles, so number 4 is refused.
  ASSERT_TRUE(strip->GetTriangle(3, corners));
  EXPECT_EQ(corners[0].x, 3.0f);
  EXPECT_EQ(corners[2].x, 5.0f);
  EXPECT_FALSE(strip->GetTriangle(4, corners));

  strip->SetFaceType(VertexData::FACE_TRIANGLES);
  strip->SetIndicesCount(6);
  // The reversed list shows that indices are followed: triangle 1 uses slots 3 to 5, which name
  // vertices 2, 1 and 0.
  const uint16_t list[] = {5, 4, 3, 2, 1, 0};
  std::copy(std::begin(list), std::end(list), strip->GetIndexBuffer());
  ASSERT_TRUE(strip->GetTriangle(1, corners));
  EXPECT_EQ(corners[0].x, 2.0f);
  EXPECT_EQ(corners[2].x, 0.0f);

  strip->SetFaceType(VertexData::FACE_STRIP_RUNS);
  // Each run starts with its length, which is not a vertex number: 3 is followed by vertices 0, 1,
  // 2, then 1 is followed by vertex 5.
  const uint16_t runs[] = {3, 0, 1, 2, 1, 5};  // one triangle, then a run too short to make one
  std::copy(std::begin(runs), std::end(runs), strip->GetIndexBuffer());
  EXPECT_EQ(strip->GetTriangleCount(), 1);
  ASSERT_TRUE(strip->GetTriangle(0, corners));
  EXPECT_EQ(corners[1].x, 1.0f);

  // An index past the vertices is refused rather than read.
  strip->SetFaceType(VertexData::FACE_TRIANGLES);
  strip->GetIndexBuffer()[4] = 600;
  EXPECT_FALSE(strip->GetTriangle(1, corners));
  // Slot 3 names vertex 2, whose x is 2, yet the corner still holds 0 from the previous call. The
  // output is left alone when an index in the triangle is bad.
  EXPECT_EQ(corners[0].x, 0.0f);

  strip->SetFaceType(VertexData::FACE_POINTS);
  EXPECT_FALSE(strip->GetTriangle(0, corners));
}

TEST(VertexData, CloneCopiesGeometryAndSwitchesWithANewIdentity) {
  auto source = testing::MakeMesh({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, Color::RED, VertexData::FACE_TRIANGLES);
  source->SetIndicesCount(3);
  source->GetIndexBuffer()[0] = 2;
  source->UseFogColors(true);
  source->UseSecondTexCoords(true);
  // Lowers the source's changed flag, so the copy's raised flag cannot simply have been copied.
  source->MarkAsUpdated();
  std::unique_ptr<VertexData> copy(source->Clone());
  EXPECT_NE(copy->GetUniqueId(), source->GetUniqueId());
  EXPECT_EQ(copy->GetFaceType(), VertexData::FACE_TRIANGLES);
  EXPECT_EQ(copy->GetVertexCount(), 3);
  EXPECT_EQ(copy->GetVertexBuffer(0)[2].m_vPosition.z, 9.0f);
  EXPECT_EQ(copy->GetVertexBuffer(0)[2].m_Color, Color::RED);
  // The copy has its own index buffer with equal contents, so either mesh can be edited or freed
  // alone.
  EXPECT_NE(copy->GetIndexBuffer(), source->GetIndexBuffer());
  EXPECT_EQ(copy->GetIndexBuffer()[0], 2);
  EXPECT_TRUE(copy->HasChanged());
  EXPECT_TRUE(copy->IsUsingFogColors());
  EXPECT_TRUE(copy->IsUsingSecondTexCoords());
  EXPECT_FALSE(copy->IsGLCached());
}

TEST(Tools, SetColorsReplacesRgbAndAlphaUnlessKept) {
  auto mesh = testing::MakeMesh({{0, 0, 0}, {1, 0, 0}}, Color(10, 20, 30, 0));
  mesh->MarkAsUpdated();
  // The starting alpha of 0 makes the kept alpha visible: the new colour's 255 must not get
  // through.
  Tools::SetColors(mesh.get(), Color(200, 100, 50, 255), true);
  EXPECT_EQ(mesh->GetVertexBuffer(0)[1].m_Color, Color(200, 100, 50, 0));
  EXPECT_TRUE(mesh->HasChanged());
  Tools::SetColors(mesh.get(), Color(1, 2, 3, 4), false);
  EXPECT_EQ(mesh->GetVertexBuffer(0)[0].m_Color, Color(1, 2, 3, 4));

  VertexData empty;
  // With no vertices to paint, the mesh is not marked as changed.
  Tools::SetColors(&empty, Color::RED, false);
  EXPECT_FALSE(empty.HasChanged());
  Tools::SetColors(static_cast<VertexData*>(nullptr), Color::RED, false);
}

TEST(Tools, NextPowerOfTwo) {
  // Inputs below 1 give 1. The largest power of two an int32_t can hold is 1 << 30, so anything
  // above it is held there and the result is then smaller than the input.
  const int32_t cases[][2] = {{-5, 1},
                              {0, 1},
                              {1, 1},
                              {2, 2},
                              {5, 8},
                              {64, 64},
                              {65, 128},
                              {1 << 30, 1 << 30},
                              {0x7fffffff, 1 << 30}};
  for (const auto& c : cases) EXPECT_EQ(Tools::NPO2(c[0]), c[1]) << c[0];
}

}  // namespace
}  // namespace VUZ::Render
