// The image list's writers (normal code, not crash-time); see async/QFImageList.h.
#include "analytics/crash/async/QFImageList.h"

#include <elf.h>
#include <link.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Keeps writers apart; crash-time walks are tracked by refcount instead. The lock is not
// reentrant: a holder that calls append, remove or contains spins forever.
void Lock(qfcrash_image_list* list) {
  while (list->write_lock.exchange(true, std::memory_order_acquire)) sched_yield();
}

void Unlock(qfcrash_image_list* list) { list->write_lock.store(false, std::memory_order_release); }

// The path comes from strdup and the node from new, so each is released its own way.
void FreeNode(qfcrash_image_node* node) {
  free(node->path);
  delete node;
}

}  // namespace

void qfcrash_nasync_image_list_init(qfcrash_image_list* list) {
  list->write_lock.store(false);
  list->head.store(nullptr);
  list->tail = nullptr;
  list->refcount.store(0);
}

bool qfcrash_nasync_image_list_append(qfcrash_image_list* list, uint64_t header_addr, int64_t bias,
                                      const char* path) {
  // The node is built and its image parsed before the lock is taken, so a failure leaves the list
  // untouched and writers do not wait for the parsing.
  auto* node = new (std::nothrow) qfcrash_image_node;
  if (node == nullptr) return false;
  node->path = strdup(path != nullptr ? path : "");
  if (node->path == nullptr ||
      qfcrash_async_elf_init(&node->image, &qfcrash_async_self_memory, header_addr, bias, node->path) !=
          QFCRASH_ESUCCESS) {
    FreeNode(node);
    return false;
  }
  node->next.store(nullptr);
  node->prev = nullptr;

  Lock(list);
  if (list->tail != nullptr) {
    qfcrash_image_node* expected = nullptr;
    // Published into the tail's empty next link with a full barrier, so a reader sees the whole node.
    list->tail->next.compare_exchange_strong(expected, node, std::memory_order_seq_cst);
    node->prev = list->tail;
    list->tail = node;
  } else {
    qfcrash_image_node* expected = nullptr;
    // An empty list: the node becomes both tail and head, and readers can reach it once head is
    // exchanged.
    list->tail = node;
    list->head.compare_exchange_strong(expected, node, std::memory_order_seq_cst);
  }
  Unlock(list);
  return true;
}

void qfcrash_nasync_image_list_remove(qfcrash_image_list* list, uint64_t header_addr) {
  Lock(list);
  qfcrash_image_node* node = list->head.load();
  while (node != nullptr && node->image.header_addr != header_addr) node = node->next.load();
  if (node == nullptr) {
    Unlock(list);
    return;
  }
  // Only the neighbours' links change. The node keeps its own next, so a reader standing on it can
  // still walk on to the rest of the list.
  qfcrash_image_node* next = node->next.load();
  if (node->prev != nullptr) {
    qfcrash_image_node* expected = node;
    node->prev->next.compare_exchange_strong(expected, next, std::memory_order_seq_cst);
  } else {
    qfcrash_image_node* expected = node;
    list->head.compare_exchange_strong(expected, next, std::memory_order_seq_cst);
  }
  if (next != nullptr)
    next->prev = node->prev;
  else
    list->tail = node->prev;
  // A reader may still stand on the node: wait until every walk has ended.
  while (list->refcount.load(std::memory_order_seq_cst) > 0) sched_yield();
  // The lock is held through the wait, so other writers wait as well. A thread that is itself
  // counted in refcount must not call this, as the count would never fall to 0.
  Unlock(list);
  FreeNode(node);
}

bool qfcrash_nasync_image_list_contains(qfcrash_image_list* list, uint64_t header_addr) {
  Lock(list);
  bool found = false;
  for (qfcrash_image_node* node = list->head.load(); node != nullptr && !found; node = node->next.load())
    found = node->image.header_addr == header_addr;
  Unlock(list);
  return found;
}

namespace {

struct Loaded {
  uint64_t header;
  int64_t bias;
  std::string path;
};

// Runs once per loaded object; returning 0 lets dl_iterate_phdr go on to the next.
int Collect(struct dl_phdr_info* info, size_t, void* data) {
  auto* loaded = static_cast<std::vector<Loaded>*>(data);
  // The header lies at the start of the segment that maps file offset 0.
  uint64_t header = 0;
  bool found = false;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type == PT_LOAD && ph.p_offset == 0) {
      // The load bias plus the segment's address. A program linked at a fixed 0x400000 has bias 0
      // and gives 0x400000; a shared library whose first segment is at 0 gives the bias itself.
      header = info->dlpi_addr + ph.p_vaddr;
      found = true;
      break;
    }
  }
  // An object without such a segment has no header address to be listed under, so it is passed
  // over.
  if (!found) return 0;
  loaded->push_back({header, static_cast<int64_t>(info->dlpi_addr), info->dlpi_name ? info->dlpi_name : ""});
  return 0;
}

std::string ExecutablePath() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  return std::string(buffer, static_cast<size_t>(n));
}

}  // namespace

void qfcrash_nasync_image_list_update(qfcrash_image_list* list) {
  // Collected first and appended afterwards, so no image is parsed inside the loader's iteration.
  std::vector<Loaded> loaded;
  dl_iterate_phdr(Collect, &loaded);
  bool first = true;
  for (Loaded& image : loaded) {
    // The loader lists the main program first, without a name.
    if (image.path.empty() && first) image.path = ExecutablePath();
    first = false;
    // Images are known by header address, so repeated updates add only the ones that are new.
    if (!qfcrash_nasync_image_list_contains(list, image.header))
      qfcrash_nasync_image_list_append(list, image.header, image.bias, image.path.c_str());
  }
  // Images no longer loaded leave the list.
  std::vector<uint64_t> gone;
  // Addresses are only gathered under the lock; the removals follow after Unlock, since each takes
  // the lock itself.
  Lock(list);
  for (qfcrash_image_node* node = list->head.load(); node != nullptr; node = node->next.load()) {
    bool present = false;
    for (const Loaded& image : loaded) present = present || image.header == node->image.header_addr;
    if (!present) gone.push_back(node->image.header_addr);
  }
  Unlock(list);
  for (uint64_t header : gone) qfcrash_nasync_image_list_remove(list, header);
}

// Takes no lock and does not wait for readers, so nothing else may be using the list. It ends up
// empty and can be appended to again.
void qfcrash_nasync_image_list_free(qfcrash_image_list* list) {
  qfcrash_image_node* node = list->head.exchange(nullptr);
  while (node != nullptr) {
    qfcrash_image_node* next = node->next.load();
    FreeNode(node);
    node = next;
  }
  list->tail = nullptr;
}

