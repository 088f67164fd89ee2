// Error: construction, the human-readable texts and deep comparison of an error chain.
#include "host/core/Error.h"

#include <string.h>

#include <utility>

namespace host {

Error::Error(std::string domain, int64_t code, ValueDictionary userInfo,
             std::shared_ptr<const Error> underlying)
    : domain_(std::move(domain)),
      code_(code),
      userInfo_(std::move(userInfo)),
      underlying_(std::move(underlying)) {}

std::shared_ptr<Error> Error::Make(std::string domain, int64_t code, std::string description,
                                   std::shared_ptr<const Error> underlying) {
  ValueDictionary info;
  // An empty description leaves no entry, so localizedDescription falls back to its made-up text,
  // such as "host.posix error 2".
  if (!description.empty()) info.set(kDescriptionKey, Value(std::move(description)));
  return std::make_shared<Error>(std::move(domain), code, std::move(info), std::move(underlying));
}

std::string Error::localizedDescription() const {
  const Value* text = userInfo_.find(kDescriptionKey);
  // An entry that is not a string, or is an empty one, counts as missing.
  if (text && text->isString() && !text->asString().empty()) return text->asString();
  return domain_ + " error " + std::to_string(code_);
}

std::string Error::description() const {
  // An error "a" 1 with text "x" over an error "b" 2 with text "y" reads "a 1: x (caused by b 2:
  // y)".
  std::string out = domain_ + " " + std::to_string(code_) + ": " + localizedDescription();
  // The chain is walked iteratively; a chain can only be built from existing errors, so it ends.
  for (const Error* e = underlying_.get(); e; e = e->underlying_.get()) {
    out +=
        " (caused by " + e->domain_ + " " + std::to_string(e->code_) + ": " + e->localizedDescription() + ")";
  }
  return out;
}

// Walks both chains in step and compares each pair by value, so separately built errors with the
// same contents are equal.
bool Error::operator==(const Error& other) const {
  const Error* a = this;
  const Error* b = &other;
  while (a && b) {
    // Chains that meet in the same object share everything below it, so the rest needs no compare.
    if (a == b) return true;
    if (a->code_ != b->code_ || a->domain_ != b->domain_ || !(a->userInfo_ == b->userInfo_)) return false;
    a = a->underlying_.get();
    b = b->underlying_.get();
  }
  // At least one chain has run out here; they are equal only if both have, so a chain with an
  // extra cause differs.
  return a == b;
}

ErrorPtr MakePosixError(int err, const std::string& what) {
  return Error::Make(kPosixErrorDomain, err, what + ": " + strerror(err));
}

}  // namespace host
