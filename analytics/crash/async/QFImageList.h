// The list of loaded images the crash log names: appended and removed by normal code under a
// spin lock, walked lock-free at crash time with an atomic reader count that removal waits for.
// Linux has no loader notifications, so the list is brought up to date from dl_iterate_phdr
// (when the reporter is enabled and before each live report); at crash time the loader's link
// map (_r_debug) names images loaded since. The "nasync" calls are normal code; the "async"
// ones are async-signal-safe.
#pragma once

#include <stdint.h>

#include <atomic>

#include "analytics/crash/async/QFElfImage.h"

struct qfcrash_image_node {
  qfcrash_elf_image image;
  char* path;  // owned copy that image.path points to
  std::atomic<qfcrash_image_node*> next;
  qfcrash_image_node* prev;
};

struct qfcrash_image_list {
  std::atomic<bool> write_lock;
  std::atomic<qfcrash_image_node*> head;
  qfcrash_image_node* tail;
  std::atomic<int32_t> refcount;
};

void qfcrash_nasync_image_list_init(qfcrash_image_list* list);
// Reads the image at header_addr (through the own process's memory) and appends it; an image
// that cannot be read (not an ELF image, no executable segment) is not added. False then.
bool qfcrash_nasync_image_list_append(qfcrash_image_list* list, uint64_t header_addr, int64_t bias,
                                      const char* path);
// Removes the image with that header, waiting until no reader walks the list.
void qfcrash_nasync_image_list_remove(qfcrash_image_list* list, uint64_t header_addr);
// Whether an image with that header is listed.
bool qfcrash_nasync_image_list_contains(qfcrash_image_list* list, uint64_t header_addr);
// Brings the list up to date with the loaded images (dl_iterate_phdr): appends new ones and
// removes those gone. The main program is named by its executable's path.
void qfcrash_nasync_image_list_update(qfcrash_image_list* list);
void qfcrash_nasync_image_list_free(qfcrash_image_list* list);

// Brackets a walk: adds or subtracts one reader.
void qfcrash_async_image_list_set_reading(qfcrash_image_list* list, bool enable);
// The node after current (the head for null), or null at the end.
qfcrash_image_node* qfcrash_async_image_list_next(qfcrash_image_list* list, qfcrash_image_node* current);
// The first image with header <= address < header + text size, or null.
qfcrash_image_node* qfcrash_async_image_containing_address(qfcrash_image_list* list, uint64_t address);
