#include "vuz/metadata/Marshal.h"

#include <cstring>

#include "vuz/metadata/AttributeString.h"

namespace VUZ::Metadata {

ClassDesc* Marshal::CD = ClassLib::CreateClassDesc("Marshal", "NULL", "Marshal", nullptr, true);

namespace {

// Longest text a stream string can carry (one length byte).
constexpr int kMaxStreamString = 255;

bool IsCategory(Attribute* a) {
  return a->IsKindOf(AttributeCategory::CD);
}

int BytesLeft(Stream* stream) {
  return stream->Size() - stream->Pos();
}

// Writes a stream string; texts too long for the length byte are cut to 255 bytes so that the
// record stays readable.
void WriteName(Stream* stream, const char* text) {
  unsigned char length = 0;
  if (text != nullptr) {
    size_t n = strlen(text);
    length = static_cast<unsigned char>(n > kMaxStreamString ? kMaxStreamString : n);
  }
  stream->WriteBuffer(&length, 1);
  // WriteBuffer only reads the bytes.
  if (length > 0) stream->WriteBuffer(const_cast<char*>(text), length);
}

// Reads a stream string into `buf` (at least 256 bytes); false when the stream ends first.
bool ReadName(Stream* stream, char* buf) {
  unsigned char length = 0;
  if (BytesLeft(stream) < 1 || stream->ReadBuffer(&length, 1) != 1) return false;
  if (length > 0 && (BytesLeft(stream) < length ||
                     stream->ReadBuffer(reinterpret_cast<unsigned char*>(buf), length) != length)) {
    return false;
  }
  buf[length] = '\0';
  return true;
}

// Reads an int32; false when fewer than four bytes are left.
bool ReadCount(Stream* stream, int32_t& value) {
  if (BytesLeft(stream) < 4) return false;
  value = stream->ReadInt32();
  return true;
}

}  // namespace

Marshal::Marshal() : m_bFlag(false) {}

Marshal::~Marshal() {
  DeleteAll();
}

bool Marshal::IsKindOf(const char* name) {
  return IsKindOf(ClassLib::GetClassDesc(name));
}

bool Marshal::IsKindOf(ClassDesc* kind) {
  return ClassLib::IsKindOf(GetCD(), kind);
}

void Marshal::OnAttributeChanged(Attribute*) {}

void Marshal::OnSyncAttributes() {}

void Marshal::DoAddAttributes() {}

void Marshal::AddAttribute(const char* displayName, const char* name, Attribute* a) {
  a->SetName(name);
  a->SetDisplayName(displayName);
  a->SetOwner(this);
  m_aAttributes.Push(a);
}

void Marshal::AddCategory(const char* name) {
  Attribute* category = new AttributeCategory();
  m_aCategories.Push(category);
  AddAttribute(name, name, category);
}

void Marshal::RemoveAttribute(Attribute* a) {
  m_aAttributes.Remove(a);
}

void Marshal::DeleteAll() {
  // The categories are known by pointer: asking the listed attributes their kind would call
  // into members of a derived class that its destructor has already destroyed.
  for (int i = 0; i < m_aCategories.Length(); ++i) delete m_aCategories[i];
  m_aCategories.Delete();
  m_aAttributes.Delete();
}

Attribute* Marshal::FindAttribute(const char* name) {
  for (int i = 0; i < m_aAttributes.Length(); ++i) {
    if (m_aAttributes[i]->GetName()->Equals(name)) return m_aAttributes[i];
  }
  return nullptr;
}

int Marshal::GetAttributesCount() {
  int count = 0;
  for (int i = 0; i < m_aAttributes.Length(); ++i) {
    if (!IsCategory(m_aAttributes[i])) ++count;
  }
  return count;
}

int Marshal::CopyAttributesFrom(Marshal* source) {
  if (source == nullptr) return m_aAttributes.Length();  // e.g. a record that failed to read
  for (int i = 0; i < m_aAttributes.Length(); ++i) {
    Attribute* target = m_aAttributes[i];
    Attribute* from = nullptr;
    if (i < source->m_aAttributes.Length() &&
        source->m_aAttributes[i]->GetName()->Equals(*target->GetName())) {
      from = source->m_aAttributes[i];
    } else {
      from = source->FindAttribute(target->GetName()->toCharArray());
    }
    if (from == nullptr) continue;
    unsigned char* bytes = nullptr;
    int n = from->ToBufferData(bytes);
    if (n != 0 && bytes != nullptr) target->FromBufferData(bytes, n);
    delete[] bytes;
  }
  return m_aAttributes.Length();
}

Marshal* Marshal::CloneObject() {
  return static_cast<Marshal*>(ClassLib::InvokeConstructor(GetCD()));
}

int Marshal::Serialize(Marshal* object, Stream* stream) {
  object->OnSyncAttributes();
  WriteName(stream, object->GetCD()->m_sName.toCharArray());
  stream->WriteInt32(object->GetAttributesCount());
  VUZ::Types::Array<Attribute*>& list = object->m_aAttributes;
  for (int i = 0; i < list.Length(); ++i) {
    Attribute* a = list[i];
    if (IsCategory(a)) continue;
    WriteName(stream, a->GetName()->toCharArray());
    unsigned char* bytes = nullptr;
    int n = a->ToBufferData(bytes);
    stream->WriteInt32(n);
    if (bytes != nullptr) stream->WriteBuffer(bytes, n);
    if (n != 0) delete[] bytes;
  }
  return list.Length();
}

Marshal* Marshal::Deserialize(Stream* stream) {
  char name[512];
  if (!ReadName(stream, name)) return nullptr;

  // Only creatable kinds of Marshal: a record naming another registered class (an attribute
  // type, say) must not be taken for a reflected object.
  ClassDesc* desc = ClassLib::GetClassDesc(name);
  if (desc == nullptr || !ClassLib::IsKindOf(desc, CD)) return nullptr;
  Marshal* object = static_cast<Marshal*>(ClassLib::InvokeConstructor(desc));
  if (object == nullptr) return nullptr;

  // Each entry takes at least a name length byte and a length word.
  int32_t count = 0;
  bool ok = ReadCount(stream, count) && count >= 0 && count <= BytesLeft(stream) / 5;
  for (int32_t i = 0; ok && i < count; ++i) {
    int32_t n = 0;
    ok = ReadName(stream, name) && ReadCount(stream, n) && n >= 0 && n <= BytesLeft(stream);
    if (!ok) break;
    unsigned char* bytes = nullptr;
    if (n > 0) {
      bytes = new unsigned char[n];
      ok = stream->ReadBuffer(bytes, n) == n;
    }
    if (ok) {
      VUZ::Types::Array<Attribute*>& list = object->m_aAttributes;
      Attribute* target = nullptr;
      if (i < list.Length() && list[i]->GetName()->Equals(name)) {
        target = list[i];
      } else {
        target = object->FindAttribute(name);
      }
      if (target != nullptr) target->FromBufferData(bytes, n);
    }
    delete[] bytes;
  }
  if (!ok) {
    delete object;
    return nullptr;
  }
  return object;
}

}  // namespace VUZ::Metadata
