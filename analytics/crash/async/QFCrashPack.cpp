// The crash log's field packer; see QFCrashPack.h (its encoding is inline there).
#include "analytics/crash/async/QFCrashPack.h"

size_t uint64_pack(uint64_t value, uint8_t* out) { return qfcrash_varint_pack(value, out); }
