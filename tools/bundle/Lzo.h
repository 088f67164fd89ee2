// Lzo: the LZO1X streams that hold the payload of every texture pack image block. Compress() runs
// the library's LZO1X-1 compressor; Store() writes the same stream format with literal runs only, so
// the payload stays readable in the file and any LZO1X decompressor gives it back unchanged. Used by
// TexturePack. Stands on liblzo2.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tools/bundle/Encoded.h"

namespace bundle {

// LZO1X-1 compression of n bytes (kCompression if the library fails to start or to compress).
Encoded LzoCompress(const uint8_t* data, size_t n);
// An LZO1X stream of the n bytes as literal runs, followed by the end-of-stream marker.
Encoded LzoStore(const uint8_t* data, size_t n);

}  // namespace bundle
