// VertexBufferManager: the Desktop's owner of shared vertex data. It deletes every VertexData it
// lists when flushed and when destroyed. The Desktop creates one at start-up and deletes it at
// shutdown. Stands on Array and VertexData.
#pragma once

#include "vuz/types/Array.h"

namespace VUZ::Render {
class VertexData;
}

namespace VUZ::Managers {

class VertexBufferManager {
 public:
  VertexBufferManager() = default;
  // Flush, then frees the list.
  ~VertexBufferManager();
  VertexBufferManager(const VertexBufferManager&) = delete;
  VertexBufferManager& operator=(const VertexBufferManager&) = delete;

  // Takes ownership of `data`; null and data already listed are ignored (listing twice would
  // delete twice).
  void Add(VUZ::Render::VertexData* data);
  // Deletes every listed VertexData and empties the list.
  void Flush();
  int GetCount() const { return m_aVertexData.Length(); }

  VUZ::Types::Array<VUZ::Render::VertexData*> m_aVertexData;  // owned
};

}  // namespace VUZ::Managers
