// SecureRandom: unpredictable bytes from the operating system (getrandom), falling back to
// OpenSSL's generator where the system call is missing. For keys, IVs, nonces and identifiers;
// not for game randomness, which must be seeded and repeatable. Stands on Linux and OpenSSL.
#pragma once

#include <cstddef>
#include <optional>

#include "host/core/Value.h"

namespace host::crypto {

// Fills the buffer completely. False only when no secure source is available, in which case
// the buffer's contents must not be used.
bool FillSecureRandom(void* buffer, size_t size);

// `size` fresh random bytes, or nothing when no secure source is available.
std::optional<Bytes> SecureRandomBytes(size_t size);

}  // namespace host::crypto
