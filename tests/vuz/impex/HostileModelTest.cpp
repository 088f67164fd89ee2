// Model files written to make the reader and the importer allocate or walk far more than the file
// holds: counts beyond the bytes left, animation flags without animation data, one mesh shared by
// many nodes, and chains and fans of a hundred thousand nodes. Each is refused or built within a
// bounded allocation (an allocation meter caps and counts what operator new hands out), and deep or
// wide trees are read and built in steps proportional to their size.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/AllocationMeter.h"
#include "tests/vuz/gui/WidgetFixtures.h"
#include "tests/vuz/impex/HostileFixtures.h"
#include "tests/vuz/impex/PodFixtures.h"
#include "vuz/impex/PODImporter.h"
#include "vuz/impex/PODModel.h"
#include "vuz/scene/Geometry.h"
#include "vuz/scene/Group.h"

namespace VUZ::Impex {
namespace {

using bundle::ByteWriter;
using testsupport::AllocationMeter;
using VUZ::Scene::Entity;
using VUZ::Scene::Group;

constexpr size_t kMiB = 1024 * 1024;

int Read(CMDLModelPOD& model, const host::Bytes& bytes) {
  return model.ReadFromMemory(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

host::Bytes Write(const bundle::PodScene& s) {
  bundle::Encoded e = bundle::WritePod(s);
  EXPECT_TRUE(e.ok());
  return e.bytes;
}

using hostile::Chain;
using hostile::EveryCountAtItsMost;
using hostile::Fan;
using hostile::FlagsWithoutData;

TEST(HostileModelReadTest, CountsBeyondTheBytesLeftAreRefusedBeforeAnythingIsAllocated) {
  struct Case {
    const char* what;
    host::Bytes bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"every count 2^20 in a file of 119 bytes", EveryCountAtItsMost()});
  {
    // A thousand nodes declared and room for 999 node blocks: refused at the count.
    ByteWriter w;
    bundle::PodVersion(w);
    bundle::PodBegin(w, 1001);
    bundle::PodBlockI32(w, 2005, 1000);
    for (int i = 0; i < 999; ++i) {
      bundle::PodBegin(w, 2013);
      bundle::PodEnd(w, 2013);
    }
    bundle::PodEnd(w, 1001);
    cases.push_back({"a thousand nodes declared, 999 present", std::move(w).Finish().bytes});
  }
  for (const Case& c : cases) {
    AllocationMeter meter(4 * kMiB);
    CMDLModelPOD model;
    EXPECT_EQ(Read(model, c.bytes), 1) << c.what;
    EXPECT_FALSE(meter.Refused()) << c.what;
    EXPECT_LT(meter.Peak(), 64u * 1024) << c.what;
  }
  // The same counts, each with its elements present, still read.
  ByteWriter w;
  bundle::PodVersion(w);
  bundle::PodBegin(w, 1001);
  bundle::PodBlockI32(w, 2005, 1000);
  for (int i = 0; i < 1000; ++i) {
    bundle::PodBegin(w, 2013);
    bundle::PodEnd(w, 2013);
  }
  bundle::PodEnd(w, 1001);
  CMDLModelPOD model;
  ASSERT_EQ(Read(model, std::move(w).Finish().bytes), 0);
  EXPECT_EQ(model.nNumNode, 1000u);
}

TEST(HostileModelReadTest, AnimationFlagsCountOnlyWithTheirValues) {
  bundle::PodScene s = FlagsWithoutData(3);
  s.nodes[1].position = {0, 0, 0};   // static position: the flag has one value, not a frame each
  s.nodes[2].animFlags = 1 | 0x100;  // position animated over two frames, and an unknown bit
  s.nodes[2].position = {0, 0, 0, 1, 0, 0};
  s.frames = 2;
  CMDLModelPOD model;
  ASSERT_EQ(Read(model, Write(s)), 1) << "a static position under the position flag";
  s.nodes[1].animFlags = 0xE;
  ASSERT_EQ(Read(model, Write(s)), 0);
  EXPECT_EQ(model.pNode[0].nAnimFlags, 0u);
  EXPECT_EQ(model.pNode[1].nAnimFlags, 0u);
  EXPECT_EQ(model.pNode[2].nAnimFlags, 1u);
}

TEST(HostileModelReadTest, DeepAndWideTreesReadInStepsProportionalToTheirSize) {
  constexpr int kNodes = 100000;
  for (bool chain : {true, false}) {
    const host::Bytes bytes = Write(chain ? Chain(kNodes) : Fan(kNodes));
    CMDLModelPOD model;
    ASSERT_EQ(Read(model, bytes), 0) << chain;
    // The check and the cache each follow a parent link at most a few times per node.
    EXPECT_LE(model.HierarchySteps(), 3ull * kNodes) << chain;
    // The cached matrices are those of the whole chain of parents.
    const MDLMATRIXf& last = model.GetWorldMatrix(kNodes - 1);
    EXPECT_FLOAT_EQ(last.f[12], chain ? static_cast<float>(kNodes) : 2.0f) << chain;
    MDLMATRIXf walked;
    model.GetWorldMatrixNoCache(walked, model.pNode[kNodes / 2]);
    EXPECT_FLOAT_EQ(model.GetWorldMatrix(kNodes / 2).f[12], walked.f[12]) << chain;
  }
  // A long cycle with a tail is still found.
  bundle::PodScene s = Chain(1000);
  s.nodes[0].parent = 999;
  s.nodes.push_back(s.nodes[5]);
  s.nodes.back().parent = 500;
  CMDLModelPOD model;
  EXPECT_EQ(Read(model, Write(s)), 1);
}

class HostileModelImportTest : public testing::Test {
 protected:
  void WritePod(const std::string& name, const bundle::PodScene& s) {
    bundle_.Write(name, bundle::WritePod(s));
  }
  widgetfixtures::DeviceScope device_;
  widgetfixtures::ScopedBundle bundle_;
};

TEST_F(HostileModelImportTest, AnimationFlagsWithoutDataMakeNoKeyframes) {
  const bundle::PodScene s = FlagsWithoutData(6);
  const host::Bytes bytes = Write(s);
  EXPECT_LT(bytes.size(), 1024u);
  bundle_.Write("flags.pod", bundle::Encoded{bytes, nullptr});
  Group target;
  {
    AllocationMeter meter(16 * kMiB);
    PODImporter importer;
    ASSERT_TRUE(importer.ImportData("flags.pod", &target));
    EXPECT_FALSE(meter.Refused());
    EXPECT_LT(meter.Peak(), 1 * kMiB);
  }
  ASSERT_EQ(target.GetChildCount(), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(target.GetChild(i)->m_aKeyframes.Length(), 0) << i;
}

TEST_F(HostileModelImportTest, OneMeshSharedByManyNodesIsRefusedPastTheBudget) {
  // 16,384 vertices, 192 KiB of positions; built once per node.
  constexpr uint32_t kVertices = 16384;
  auto scene = [&](int nodes) { return hostile::SharedMesh(nodes, kVertices); };
  // Within the budget: built, one copy per node.
  const int fit = static_cast<int>(PODImporter::kMaxImportedVertices / kVertices);
  WritePod("fit.pod", scene(fit));
  WritePod("many.pod", scene(200));
  {
    Group target;
    PODImporter importer;
    ASSERT_TRUE(importer.ImportData("fit.pod", &target));
    EXPECT_EQ(target.GetChildCount(), fit);
  }
  Group target;
  auto* kept = new Group();
  kept->SetParent(&target);
  AllocationMeter meter(24 * kMiB);
  PODImporter importer;
  EXPECT_FALSE(importer.ImportData("many.pod", &target));
  EXPECT_FALSE(meter.Refused());
  EXPECT_LT(meter.Peak(), 4 * kMiB);
  ASSERT_EQ(target.GetChildCount(), 1);
  EXPECT_EQ(target.GetChild(0), kept);
}

TEST_F(HostileModelImportTest, MoreNodesThanTheImportBuildsAreRefusedBeforeBuilding) {
  // Flat scenes: every node a root, so neither the depth nor the mesh budget stands in the way;
  // the reader takes up to 2^20 nodes. Up to the importer's bound the scene can be built (each
  // node would become a group of a few KiB); one node more is refused.
  constexpr uint32_t kBound = PODImporter::kMaxImportedNodes;
  auto flat = [](uint32_t nodes) {
    bundle::PodScene s;
    s.nodes.resize(nodes);
    return s;
  };
  for (uint32_t nodes : {kBound, kBound + 1}) {
    CMDLModelPOD model;
    ASSERT_EQ(Read(model, Write(flat(nodes))), 0) << nodes;
    ASSERT_EQ(model.nNumNode, nodes);
    EXPECT_EQ(PODImporter::CanBuild(model), nodes <= kBound) << nodes;
  }
  // Importing the larger one leaves the group as it was, having allocated little more than the
  // reader's copy of the file: building it would take hundreds of MiB.
  WritePod("flat.pod", flat(kBound + 1));
  Group target;
  auto* kept = new Group();
  kept->SetParent(&target);
  {
    AllocationMeter meter(128 * kMiB);
    PODImporter importer;
    EXPECT_FALSE(importer.ImportData("flat.pod", &target));
    EXPECT_FALSE(meter.Refused());
    EXPECT_LT(meter.Peak(), 64 * kMiB);
  }
  ASSERT_EQ(target.GetChildCount(), 1);
  EXPECT_EQ(target.GetChild(0), kept);
}

TEST_F(HostileModelImportTest, DeepAndWideTreesBuildInStepsProportionalToTheirSize) {
  // Each node becomes a group of a few KiB with its attributes, so the trees are smaller than those
  // the reader takes; a walk to the root per link would still cost 5 x 10^7 visits for the fan's
  // size. A chain as deep as the importer builds, and a fan of 10,000: built.
  constexpr int kDeep = static_cast<int>(PODImporter::kMaxImportedDepth);
  constexpr int kWide = 10000;
  for (bool chain : {true, false}) {
    const int nodes = chain ? kDeep : kWide;
    WritePod("tree.pod", chain ? Chain(nodes) : Fan(nodes));
    auto* target = new Group();
    const uint64_t before = Entity::AncestorVisits();
    PODImporter importer;
    ASSERT_TRUE(importer.ImportData("tree.pod", target)) << chain;
    // Every link looks at a couple of entities, not at every ancestor.
    EXPECT_LE(Entity::AncestorVisits() - before, 2ull * nodes) << chain;
    ASSERT_EQ(target->GetChildCount(), 1) << chain;
    Entity* e = target->GetChild(0);
    int depth = 1;
    while (auto* g = dynamic_cast<Group*>(e)) {
      if (g->GetChildCount() == 0) break;
      e = g->GetChild(g->GetChildCount() - 1);
      ++depth;
    }
    EXPECT_EQ(depth, chain ? nodes : 2) << chain;
    if (!chain) {
      EXPECT_EQ(static_cast<Group*>(target->GetChild(0))->GetChildCount(), nodes - 1);
    }
    delete target;
  }
  // Deeper than the scene's walks can take (they recurse once per level): refused after the
  // reader's linear checks, with the group as it was.
  WritePod("deep.pod", Chain(100000));
  Group target;
  auto* kept = new Group();
  kept->SetParent(&target);
  PODImporter importer;
  EXPECT_FALSE(importer.ImportData("deep.pod", &target));
  EXPECT_LE(importer.m_Model.HierarchySteps(), 3ull * 100000);
  ASSERT_EQ(target.GetChildCount(), 1);
  EXPECT_EQ(target.GetChild(0), kept);
}

}  // namespace
}  // namespace VUZ::Impex
