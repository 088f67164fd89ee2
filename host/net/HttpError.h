// HttpError: the error domain and codes HttpClient reports when an exchange fails, and the
// user-info keys it fills in. Callers compare code() against HttpErrorCode. Stands on
// host::Error.
#pragma once

#include <string>

#include "host/core/Error.h"

namespace host::net {

inline constexpr const char* kHttpErrorDomain = "host.net";

enum HttpErrorCode : int64_t {
  kHttpErrorOther = 1,
  kHttpErrorCannotConnect = 2,     // refused, unreachable, or the host name did not resolve
  kHttpErrorTimedOut = 3,          // no progress within the request's time-out, or past its deadline
  kHttpErrorCancelled = 4,         // the transfer was aborted from inside (never for Cancel())
  kHttpErrorTlsFailure = 5,        // handshake failed or the server's certificate is not trusted
  kHttpErrorBadUrl = 6,            // not an absolute http/https URL
  kHttpErrorTooManyRedirects = 7,  // more redirect hops than the request allows
  kHttpErrorNotCached = 8,         // kReturnCacheDataDontLoad and nothing cached
  kHttpErrorConnectionLost = 9,    // the server closed the connection before a full response
  kHttpErrorBodyTooLarge = 10,     // the body (or the response head) passed the request's limit
  kHttpErrorUrlRefused = 11,       // the URL or a redirect hop is outside the request's rule
  kHttpErrorProgramEnding = 12,    // an exchange given up because the program is ending
};

// User-info key holding the URL that failed, as text.
inline constexpr const char* kHttpErrorFailingUrlKey = "failingURL";

// A new error of the domain with a description and the failing URL.
ErrorPtr MakeHttpError(HttpErrorCode code, const std::string& description, const std::string& url);

}  // namespace host::net
