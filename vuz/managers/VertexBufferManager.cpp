// VertexBufferManager: owned list of shared vertex data.
#include "vuz/managers/VertexBufferManager.h"

#include "vuz/render/VertexData.h"

namespace VUZ::Managers {

VertexBufferManager::~VertexBufferManager() {
  Flush();
  m_aVertexData._safedel();
}

void VertexBufferManager::Add(VUZ::Render::VertexData* data) {
  if (data == nullptr || m_aVertexData.Contains(data)) return;
  m_aVertexData.Add(data);
}

void VertexBufferManager::Flush() {
  // The length drops to 0 after the deletes, so a second Flush, such as the destructor's after an
  // explicit one, finds nothing to delete twice.
  for (int i = 0; i < m_aVertexData.Length(); ++i) delete m_aVertexData[i];
  m_aVertexData.SetLength(0);
}

}  // namespace VUZ::Managers
