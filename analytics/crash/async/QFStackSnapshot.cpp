// Stack snapshot; see QFStackSnapshot.h.
#include "analytics/crash/async/QFStackSnapshot.h"

namespace {

void LookUp(qfcrash_image_list* images, qfcrash_symbol_cache* cache, uint64_t address,
            qfcrash_symbol_result* symbol) {
  qfcrash_symbol_cache::Entry& entry = cache->entries[(address * 0x9E3779B97F4A7C15ULL) >> 59];
  static_assert(qfcrash_symbol_cache::kSlots == 32, "the slot is the hash's top five bits");
  if (entry.used && entry.address == address) {
    *symbol = entry.symbol;
    return;
  }
  symbol->found = false;
  if (qfcrash_image_node* node = qfcrash_async_image_containing_address(images, address))
    qfcrash_async_find_symbol(&node->image, address, qfcrash_symbol_result_keep, symbol);
  entry.used = true;
  entry.address = address;
  entry.symbol = *symbol;
}

// Appends the frame at pc with the symbol that holds it. A return address is looked up one byte
// back, inside its call: a call that never returns may be the last instruction of its function,
// so the return address itself can start the next one.
bool AddLookedUp(qfcrash_stack_snapshot* snapshot, qfcrash_image_list* images, qfcrash_symbol_cache* cache,
                 uint64_t pc, bool return_address) {
  qfcrash_symbol_result symbol;
  LookUp(images, cache, return_address && pc > 0 ? pc - 1 : pc, &symbol);
  return qfcrash_stack_snapshot_add(snapshot, pc, &symbol);
}

// A return address: inside a listed image, right after a call instruction.
bool IsReturnAddress(uint64_t pc, void* ctx) {
  auto* images = static_cast<qfcrash_image_list*>(ctx);
  if (pc < 8 || qfcrash_async_image_containing_address(images, pc) == nullptr) return false;
  uint8_t code[8];
  if (qfcrash_async_read_addr(pc - 8, code, sizeof code) != QFCRASH_ESUCCESS) return false;
  // code[8 - k] is the byte k before pc.
  if (code[3] == 0xe8) return true;  // call rel32
  auto indirect = [](uint8_t op, uint8_t modrm) { return op == 0xff && (modrm & 0x38) == 0x10; };
  return indirect(code[6], code[7]) ||  // call *%reg, call *(%reg)
         indirect(code[5], code[6]) ||  // call *disp8(%reg), or with a SIB byte
         indirect(code[4], code[5]) ||  // call *disp8(%reg, index)
         indirect(code[2], code[3]) ||  // call *disp32(%rip) / disp32(%reg)
         indirect(code[1], code[2]);    // call *disp32(%reg, index)
}

// The offset of name among the names already kept for frames of this snapshot, or -1.
long KeptName(const qfcrash_stack_snapshot* snapshot, uint64_t start, const char* name, size_t length) {
  for (int i = 0; i < snapshot->frame_count; ++i) {
    const qfcrash_stack_frame& frame = snapshot->frames[i];
    if (!frame.has_symbol || frame.symbol_start != start) continue;
    const char* kept = qfcrash_stack_snapshot_name(snapshot, &frame);
    if (qfcrash_async_strlen(kept) == length && qfcrash_async_strncmp(kept, name, length) == 0)
      return frame.name;
  }
  return -1;
}

}  // namespace

void qfcrash_symbol_cache_clear(qfcrash_symbol_cache* cache) {
  for (qfcrash_symbol_cache::Entry& entry : cache->entries) entry.used = false;
}

void qfcrash_stack_snapshot_clear(qfcrash_stack_snapshot* snapshot) {
  snapshot->frame_count = 0;
  snapshot->register_count = 0;
  snapshot->names_used = 0;
}

bool qfcrash_stack_snapshot_add(qfcrash_stack_snapshot* snapshot, uint64_t pc,
                                const qfcrash_symbol_result* symbol) {
  if (snapshot->frame_count >= QFCRASH_MAX_FRAMES) return false;
  qfcrash_stack_frame& frame = snapshot->frames[snapshot->frame_count];
  frame.pc = pc;
  frame.has_symbol = false;
  frame.symbol_start = 0;
  frame.name = 0;
  if (symbol != nullptr && symbol->found) {
    const size_t length = qfcrash_async_strlen(symbol->name);
    long offset = KeptName(snapshot, symbol->start, symbol->name, length);
    if (offset < 0 && length + 1 <= QFCRASH_STACK_NAME_BYTES - snapshot->names_used) {
      offset = static_cast<long>(snapshot->names_used);
      qfcrash_async_memcpy(snapshot->names + offset, symbol->name, length + 1);
      snapshot->names_used += length + 1;
    }
    if (offset >= 0) {
      frame.has_symbol = true;
      frame.symbol_start = symbol->start;
      frame.name = static_cast<uint32_t>(offset);
    }
  }
  ++snapshot->frame_count;
  return true;
}

void qfcrash_stack_snapshot_take_thread(qfcrash_stack_snapshot* snapshot, const ucontext_t* uap,
                                        const qfcrash_async_memory* stack_memory, qfcrash_image_list* images,
                                        qfcrash_symbol_cache* cache, bool with_registers) {
  qfcrash_stack_snapshot_clear(snapshot);
  qfframe_cursor cursor;
  qfframe_cursor_init(&cursor, uap, stack_memory);
  qfframe_cursor_set_code_check(&cursor, IsReturnAddress, images);
  // The context's own pc first, then the return addresses of the frames below it.
  for (bool first = true; qfframe_cursor_next(&cursor) == QFFRAME_ESUCCESS; first = false) {
    uint64_t pc;
    if (qfframe_get_reg(&cursor, QFFRAME_REG_IP, &pc) != QFFRAME_ESUCCESS) break;
    if (!AddLookedUp(snapshot, images, cache, pc, !first)) break;
  }
  if (with_registers) {
    // Every register of the context, as its first frame holds them.
    qfframe_cursor_init(&cursor, uap, stack_memory);
    qfframe_cursor_next(&cursor);
    snapshot->register_count = qfframe_register_count();
    for (int r = 0; r < snapshot->register_count; ++r) {
      if (qfframe_get_reg(&cursor, r, &snapshot->registers[r]) != QFFRAME_ESUCCESS)
        snapshot->registers[r] = 0;
    }
  }
}

void qfcrash_stack_snapshot_take_addresses(qfcrash_stack_snapshot* snapshot, const uint64_t* addresses,
                                           size_t count, qfcrash_image_list* images,
                                           qfcrash_symbol_cache* cache) {
  qfcrash_stack_snapshot_clear(snapshot);
  for (size_t i = 0; i < count; ++i) {
    if (!AddLookedUp(snapshot, images, cache, addresses[i], true)) break;
  }
}
