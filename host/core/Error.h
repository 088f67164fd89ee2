// Error: what the host layer and the clients report instead of throwing: a domain, a code,
// a dictionary of user info and an optional underlying error. Completion handlers take a
// std::shared_ptr<Error> (null on success); an error of the operating system is made from its
// errno value. Stands on Value.
#pragma once

#include <memory>
#include <string>

#include "host/core/Value.h"

namespace host {

class Error {
 public:
  Error(std::string domain, int64_t code, ValueDictionary userInfo = {},
        std::shared_ptr<const Error> underlying = nullptr);

  static std::shared_ptr<Error> Make(std::string domain, int64_t code, std::string description = {},
                                     std::shared_ptr<const Error> underlying = nullptr);

  const std::string& domain() const { return domain_; }
  int64_t code() const { return code_; }
  const ValueDictionary& userInfo() const { return userInfo_; }
  const std::shared_ptr<const Error>& underlying() const { return underlying_; }

  // The "description" entry of the user info when present, else "<domain> error <code>".
  std::string localizedDescription() const;
  // One line with domain, code, description and the chain of underlying errors.
  std::string description() const;

  bool operator==(const Error& other) const;

  // Key of the user-info entry that holds the human-readable description.
  static constexpr const char* kDescriptionKey = "description";

 private:
  std::string domain_;
  int64_t code_;
  ValueDictionary userInfo_;
  std::shared_ptr<const Error> underlying_;
};

using ErrorPtr = std::shared_ptr<Error>;

// Domain of errors from the operating system; the code is the errno value.
inline constexpr const char* kPosixErrorDomain = "host.posix";

// An error of kPosixErrorDomain for errno value err, described as "<what>: <strerror>".
ErrorPtr MakePosixError(int err, const std::string& what);

}  // namespace host
