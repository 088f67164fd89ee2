// Prints the keyed hash of one text and of one number, as a process of its own draws its key: the
// keyed hash's test runs this twice and compares.
#include <cinttypes>
#include <cstdio>

#include "host/core/KeyedHash.h"

int main() {
  std::printf("%016zx %016zx\n", host::KeyedHash()(std::string_view("the same text")),
              host::KeyedHash()(uint64_t{42}));
  return 0;
}
