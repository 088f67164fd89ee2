// Fuzz target: arbitrary bytes as a Marshal record. Deserialize must either build an object of
// the registered class or return null, never read past the data or crash. The seeds are valid
// records of a class holding an attribute of every kind.
#include <cstdint>
#include <vector>

#include "vuz/metadata/AttributeColor.h"
#include "vuz/metadata/AttributeFloat.h"
#include "vuz/metadata/AttributeInt.h"
#include "vuz/metadata/AttributeIntList.h"
#include "vuz/metadata/AttributePointList.h"
#include "vuz/metadata/AttributeString.h"
#include "vuz/metadata/AttributeVector.h"
#include "vuz/metadata/Marshal.h"
#include "vuz/types/MemoryStream.h"

namespace {

using namespace VUZ::Metadata;

class FuzzObject : public Marshal {
 public:
  static ClassDesc* CD;
  static void* InstantiateClass() { return new FuzzObject(); }

  FuzzObject() { DoAddAttributes(); }

  ClassDesc* GetCD() override { return CD; }
  VUZ::Types::String GetDescription() override { return VUZ::Types::String("FuzzObject"); }
  void DoAddAttributes() override {
    RemoveAllAttributes();
    AddCategory("General");
    AddAttribute("Count", "m_nCount", &count);
    AddAttribute("Scale", "m_fScale", &scale);
    AddAttribute("Name", "m_sName", &name);
    AddAttribute("Class", "m_sClass", &cls);
    AddAttribute("File", "m_sFile", &file);
    AddCategory("Look");
    AddAttribute("Color", "m_cColor", &color);
    AddAttribute("Pivot", "m_vPivot", &pivot);
    AddAttribute("Position", "m_vPosition", &position);
    AddAttribute("Ids", "m_pIds", &ids);
    AddAttribute("Points", "m_pPoints", &points);
  }

  AttributeInt count;
  AttributeFloat scale;
  AttributeString name;
  AttributeClassDesc cls;
  AttributeFilename file;
  AttributeColor color;
  AttributeVector2 pivot;
  AttributeVector3 position;
  AttributeIntList ids;
  AttributePointList points;
};
ClassDesc* FuzzObject::CD =
    ClassLib::CreateClassDesc("FuzzObject", "Marshal", "FuzzObject", &FuzzObject::InstantiateClass, false);

std::vector<uint8_t> RecordOf(FuzzObject& object) {
  MemoryStream out(nullptr, 0);
  Marshal::Serialize(&object, &out);
  return std::vector<uint8_t>(out.Buffer(), out.Buffer() + out.Size());
}

}  // namespace

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  std::vector<std::vector<uint8_t>> seeds;
  FuzzObject plain;
  seeds.push_back(RecordOf(plain));

  FuzzObject full;
  full.count = -12345;
  full.scale = 3.25f;
  full.name = "beam";
  full.cls = VUZ::Types::String("FuzzObject");
  full.file = "levels/one.gsefx";
  full.color = VUZ::Types::Color(1, 2, 3, 4);
  full.pivot = VUZ::Math::Vector2(0.5f, -0.5f);
  full.position = VUZ::Math::Vector3(1, 2, 3);
  for (int i = 0; i < 5; ++i) full.ids.m_aValues.Push(i * 1000 - 2);
  for (int i = 0; i < 3; ++i) full.points.m_aPoints.Push(VUZ::Math::Vector3(i, -i, 0.25f * i));
  seeds.push_back(RecordOf(full));

  // Two records back to back, as a level file chains them.
  std::vector<uint8_t> chain = seeds[1];
  chain.insert(chain.end(), seeds[0].begin(), seeds[0].end());
  seeds.push_back(chain);
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryStream in(data, static_cast<unsigned>(size));
  // Read records until one fails or the data ends, as a level loader does.
  while (in.Pos() < in.Size()) {
    Marshal* object = Marshal::Deserialize(&in);
    if (object == nullptr) break;
    // Exercise what a loader does next with the object: write it out again and copy it.
    MemoryStream out(nullptr, 0);
    Marshal::Serialize(object, &out);
    Marshal* clone = object->CloneObject();
    if (clone != nullptr) {
      clone->CopyAttributesFrom(object);
      delete clone;
    }
    delete object;
  }
  return 0;
}
