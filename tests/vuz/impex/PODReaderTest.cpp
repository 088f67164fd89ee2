// The POD reader: a written scene reads back into its records, the older node blocks, unknown
// blocks, fixed-point values, and the files it refuses (version, missing scene, counts, indices,
// parent cycles, short streams, byte order).
#include <gtest/gtest.h>

#include <cstring>

#include "host/core/Log.h"
#include "tests/vuz/impex/PodFixtures.h"
#include "vuz/impex/PODModel.h"

namespace {

using bundle::ByteWriter;

int Read(CMDLModelPOD& model, const host::Bytes& bytes) {
  return model.ReadFromMemory(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

host::Bytes Write(const bundle::PodScene& s) {
  bundle::Encoded e = bundle::WritePod(s);
  EXPECT_TRUE(e.ok());
  return e.bytes;
}

TEST(PODReaderTest, AWrittenSceneReadsBackIntoItsRecords) {
  CMDLModelPOD model;
  bundle::PodScene scene = podtest::Scene();
  scene.unknownBlock = true;
  ASSERT_EQ(Read(model, Write(scene)), 0);
  EXPECT_TRUE(model.HasCache());
  EXPECT_EQ(model.nNumNode, 5u);
  EXPECT_EQ(model.nNumMeshNode, 2u);
  EXPECT_EQ(model.nNumCamera, 1u);
  EXPECT_EQ(model.nNumFrame, 3u);
  EXPECT_STREQ(model.pNode[3].pszName, "Spinner");
  EXPECT_EQ(model.pNode[3].nAnimFlags, 1u);
  EXPECT_FLOAT_EQ(model.pNode[3].pfAnimPosition[6], 2.0f);
  EXPECT_FLOAT_EQ(model.pCamera[0].fFOV, 0.8f);
  EXPECT_EQ(model.pMesh[0].nNumVertex, 4u);
  EXPECT_EQ(model.pMesh[0].nNumFaces, 2u);
  EXPECT_EQ(model.pMesh[0].sFaces.Shorts()[5], 3);
  EXPECT_STREQ(model.pTexture[0].pszName, "missing.png");
  EXPECT_EQ(model.pMaterial[0].nIdxTexDiffuse, 0);
  EXPECT_EQ(model.pMaterial[0].eBlendOpRGB, 0x8006);
  // World matrices: Spinner hangs below the camera node (z 10) and moves along x with the frames.
  const MDLMATRIXf& w = model.GetWorldMatrix(3);
  EXPECT_FLOAT_EQ(w.f[14], 10.0f);
  model.SetFrame(1.5f);
  MDLMATRIXf m;
  model.GetWorldMatrixNoCache(m, model.pNode[3]);
  // Halfway between x 1 and x 2; the scale applies before the move, so the move is not scaled.
  EXPECT_NEAR(m.f[12], 1.5f, 1e-4f);
  model.Destroy();
  EXPECT_FALSE(model.HasCache());
  EXPECT_EQ(model.nNumNode, 0u);
}

TEST(PODReaderTest, OlderStaticNodeBlocksBecomeOneElementArrays) {
  bundle::PodScene s;
  bundle::PodNode n;
  n.name = "Old";
  n.staticBlocks = true;
  n.position = {4, 5, 6};
  n.rotation = {0, 0, 0, 1};
  n.scale = {2, 3, 4};
  s.nodes.push_back(n);
  CMDLModelPOD model;
  ASSERT_EQ(Read(model, Write(s)), 0);
  const SPODNode& node = model.pNode[0];
  EXPECT_EQ(node.nAnimFlags, 0u);
  ASSERT_EQ(node.nAnimPosition, 3u);
  EXPECT_FLOAT_EQ(node.pfAnimPosition[2], 6.0f);
  ASSERT_EQ(node.nAnimScale, 7u);
  EXPECT_FLOAT_EQ(node.pfAnimScale[1], 3.0f);
  EXPECT_EQ(node.nAnimRotation, 4u);
}

TEST(PODReaderTest, FixedPointValuesBecomeFloats) {
  bundle::PodScene s;
  s.flags = 1;
  s.cameras.push_back({-1, 0.0f, 0.0f, 0.0f});
  bundle::PodNode n;
  n.name = "Cam";
  s.nodes.push_back(n);
  host::Bytes bytes = Write(s);
  // Patch the camera's field of view to the fixed-point 1.5 (0x00018000).
  const uint8_t fov[8] = {0x41, 0x1F, 0, 0, 4, 0, 0, 0};  // block 8001, length 4
  auto at = std::search(bytes.begin(), bytes.end(), fov, fov + 8);
  ASSERT_NE(at, bytes.end());
  at[8] = 0x00;
  at[9] = 0x80;
  at[10] = 0x01;
  at[11] = 0x00;
  CMDLModelPOD model;
  ASSERT_EQ(Read(model, bytes), 0);
  EXPECT_FLOAT_EQ(model.pCamera[0].fFOV, 1.5f);
  EXPECT_EQ(model.nFlags & kPODFlagFixedPoint, 0u);
  MDLModelPODToggleFixedPoint(model);  // and back
  int32_t raw = 0;
  std::memcpy(&raw, &model.pCamera[0].fFOV, 4);
  EXPECT_EQ(raw, 0x18000);
}

// A file built by hand: the version block (of `versionLength` bytes) and an optional scene.
host::Bytes Hand(uint32_t versionLength, bool scene) {
  ByteWriter w;
  static const char kText[] = "AB.POD.2.0";
  bundle::PodBlock(w, 1000, reinterpret_cast<const uint8_t*>(kText), versionLength);
  if (scene) {
    bundle::PodBegin(w, 1001);
    bundle::PodEnd(w, 1001);
  }
  return std::move(w).Finish().bytes;
}

TEST(PODReaderTest, RefusesBrokenFiles) {
  struct Case {
    const char* what;
    host::Bytes bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"no scene block", Hand(11, false)});
  cases.push_back({"version of length 10", Hand(10, true)});
  {
    bundle::PodScene s;
    s.cameras.push_back({});
    s.declaredCameras = 2;
    bundle::PodNode n;
    s.nodes.push_back(n);
    cases.push_back({"two cameras declared, one written", Write(s)});
  }
  {
    bundle::PodScene s = podtest::Scene();
    s.meshes[0].faces[4] = 9;
    cases.push_back({"face index past the vertices", Write(s)});
  }
  {
    bundle::PodScene s = podtest::Scene();
    s.nodes[4].parent = 4;
    cases.push_back({"node is its own parent", Write(s)});
  }
  {
    bundle::PodScene s = podtest::Scene();
    s.nodes[3].parent = 4;
    s.nodes[4].parent = 3;
    cases.push_back({"parent cycle", Write(s)});
  }
  {
    bundle::PodScene s = podtest::Scene();
    s.nodes[3].parent = 99;
    cases.push_back({"parent past the nodes", Write(s)});
  }
  {
    bundle::PodScene s = podtest::Scene();
    s.meshes[0].positions.resize(9);
    cases.push_back({"vertex stream shorter than its count", Write(s)});
  }
  {
    bundle::PodScene s = podtest::Scene();
    s.nodes[3].position.resize(6);  // three frames need nine values
    cases.push_back({"animation shorter than the frames", Write(s)});
  }
  {
    bundle::PodScene s = podtest::Scene();
    s.materials[0].diffuseTexture = 5;
    cases.push_back({"texture index past the textures", Write(s)});
  }
  {
    bundle::PodScene s = podtest::Scene();
    s.nodes[0].index = 3;
    cases.push_back({"mesh node index past the meshes", Write(s)});
  }
  {
    host::Bytes b = Write(podtest::Scene());
    b.resize(b.size() - 20);
    cases.push_back({"cut short", b});
  }
  {
    host::Bytes b = Write(podtest::Scene());
    b[0] = 0x00;  // 1000 as 0xE8030000
    b[1] = 0x00;
    b[2] = 0x03;
    b[3] = 0xE8;
    cases.push_back({"other byte order", b});
  }
  for (const Case& c : cases) {
    CMDLModelPOD model;
    EXPECT_EQ(Read(model, c.bytes), 1) << c.what;
    EXPECT_FALSE(model.HasCache()) << c.what;
    EXPECT_EQ(model.nNumNode, 0u) << c.what;
  }
  CMDLModelPOD model;
  EXPECT_EQ(model.ReadFromMemory(nullptr, 10), 1);
}

// A file of the other byte order is refused with one line in the program's log and nothing on
// stderr past it: runs that silence the log (the fuzz targets, the program's own sink) hear
// nothing of it.
TEST(PODReaderTest, AFileOfTheOtherByteOrderIsReportedInTheLogNotOnStderr) {
  host::Bytes bytes = Write(podtest::Scene());
  bytes[0] = 0x00;  // 1000 as 0xE8030000
  bytes[1] = 0x00;
  bytes[2] = 0x03;
  bytes[3] = 0xE8;
  host::CaptureLog log;
  testing::internal::CaptureStderr();
  CMDLModelPOD model;
  const int result = Read(model, bytes);
  const std::string stderrText = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(stderrText, "");
  ASSERT_EQ(log.lines().size(), 1u) << log.text();
  EXPECT_EQ(log.lines()[0].level, host::LogLevel::kWarning);
  EXPECT_EQ(log.lines()[0].message, "Error: Endianness mismatch between the .pod file and the platform.");
}

TEST(PODReaderTest, ExportOptionsAreCopiedOnlyWhenAsked) {
  ByteWriter w;
  bundle::PodVersion(w);
  const uint8_t options[5] = {'o', 'p', 't', 's', 0};
  bundle::PodBlock(w, 1002, options, 5);
  host::Bytes bytes = std::move(w).Finish().bytes;
  char buffer[8] = {};
  CMDLModelPOD model;
  EXPECT_EQ(model.ReadFromMemory(reinterpret_cast<const char*>(bytes.data()), bytes.size(), buffer, 3), 0);
  EXPECT_EQ(std::string(buffer, 3), "opt");
  EXPECT_EQ(buffer[3], 0);
}

TEST(PODMatrixTest, QuaternionSlerpAndProducts) {
  MDLQUATERNIONf a{0, 0, 0, 1};
  MDLQUATERNIONf b{0, 0, 0.70710678f, 0.70710678f};  // 90 degrees about z
  MDLQUATERNIONf half;
  MDLMatrixQuaternionSlerpF(half, a, b, 0.5f);
  MDLMATRIXf r;
  MDLMatrixRotationQuaternionF(r, half);
  // x axis turned by 45 degrees.
  EXPECT_NEAR(r.f[0], 0.70710678f, 1e-5f);
  EXPECT_NEAR(r.f[1], 0.70710678f, 1e-5f);
  MDLMATRIXf t, s, out;
  MDLMatrixTranslationF(t, 1, 2, 3);
  MDLMatrixScalingF(s, 2, 2, 2);
  MDLMatrixMultiplyF(out, s, t);  // scale, then move
  EXPECT_FLOAT_EQ(out.f[0], 2.0f);
  EXPECT_FLOAT_EQ(out.f[12], 1.0f);
  MDLQUATERNIONf zero{0, 0, 0, 0};
  MDLMatrixQuaternionNormalizeF(zero);
  EXPECT_FLOAT_EQ(zero.w, 1.0f);
}

}  // namespace
