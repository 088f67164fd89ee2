// The image list's crash-time readers; see QFImageList.h. The writers are in
// analytics/crash/QFImageListSetup.cpp, outside the crash-time target.
#include "analytics/crash/async/QFImageList.h"

// Walks the loaded images with atomic loads alone. None of these functions raises the reader count
// on its own behalf, so a caller brackets both the walk and its use of the node found.
void qfcrash_async_image_list_set_reading(qfcrash_image_list* list, bool enable) {
  if (enable)
    list->refcount.fetch_add(1, std::memory_order_seq_cst);
  else
    list->refcount.fetch_sub(1, std::memory_order_seq_cst);
}

// Null both starts a walk and ends it, so passing the end result back in starts again at the head.
qfcrash_image_node* qfcrash_async_image_list_next(qfcrash_image_list* list, qfcrash_image_node* current) {
  if (current == nullptr) return list->head.load(std::memory_order_seq_cst);
  return current->next.load(std::memory_order_seq_cst);
}

qfcrash_image_node* qfcrash_async_image_containing_address(qfcrash_image_list* list, uint64_t address) {
  for (qfcrash_image_node* node = qfcrash_async_image_list_next(list, nullptr); node != nullptr;
       node = qfcrash_async_image_list_next(list, node)) {
    if (qfcrash_async_elf_contains(&node->image, address)) return node;
  }
  return nullptr;
}
