/*
 * Packs the description and failing URL into a user-info dictionary and wraps it, with the code,
 * in a shared Error.
 */
#include "host/net/HttpError.h"

namespace host::net {

ErrorPtr MakeHttpError(HttpErrorCode code, const std::string& description, const std::string& url) {
  ValueDictionary info;
  info.set(Error::kDescriptionKey, Value(description));
  info.set(kHttpErrorFailingUrlKey, Value(url));
  return std::make_shared<Error>(kHttpErrorDomain, code, std::move(info));
}

}  // namespace host::net
