// DocumentsFile: the small files the game keeps in Documents beside its saves (the copies notice,
// the purchase notices and their records of notices told), each read and written through a
// host::PlayerFile of the run's own.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "host/core/Paths.h"
#include "host/core/PlayerFile.h"
#include "host/core/Value.h"

namespace documentsfile {

// The run's PlayerFile of Documents/`name`, made anew when Documents is another folder than the
// one `file` was made for.
inline host::PlayerFile& In(std::unique_ptr<host::PlayerFile>& file, const char* name) {
  const std::string path = host::Paths::Current().documents() + "/" + name;
  if (!file || file->path() != path) file = std::make_unique<host::PlayerFile>(path);
  return *file;
}

// Reads `file` by its rule and hands its bytes to `decode` (bool(const host::Bytes&, std::string&
// why)); a damaged one, or one `decode` refuses, is set aside; one that cannot be read now is held
// (and stays for a later start). `tag` names the reader in the log.
template <typename Decode>
void ReadOne(host::PlayerFile& file, size_t maxBytes, const char* tag, const Decode& decode) {
  host::Bytes bytes;
  host::ErrorPtr error;
  switch (file.Read(bytes, maxBytes, tag, &error)) {
    case host::ReadOutcome::kRead:
      break;
    case host::ReadOutcome::kDamaged:
      file.SetAside(error->description(), tag);
      return;
    case host::ReadOutcome::kMissing:
    case host::ReadOutcome::kCannotReadNow:
      return;
  }
  std::string why;
  if (!decode(bytes, why)) file.SetAside(why, tag);
}

}  // namespace documentsfile
