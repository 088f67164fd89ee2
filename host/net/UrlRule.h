// UrlRule: which addresses a request may reach, checked by HttpClient on the first URL and on
// every redirect hop alike: the scheme (https, or also plain http when the rule allows it) and
// the host (any, or one of a list of "name" or "name:port" entries). A caller builds it from
// its settings; the default lets any http or https address through. Stands on nothing but
// the standard library.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace host::net {

struct UrlRule {
  // Plain http is taken as well as https.
  bool allowPlainHttp = true;
  // When false, only the hosts below are taken.
  bool anyHost = true;
  // "name" or "name:port" (case does not matter; a port left out means the scheme's default).
  std::vector<std::string> hosts;

  // Any http or https address: the rule of a request that names none. Under it a redirect to
  // another scheme (an application's answer address) is the final response, as it always was;
  // under any narrower rule it ends the exchange as refused.
  static UrlRule Any() { return UrlRule{}; }
  bool IsAny() const { return anyHost && allowPlainHttp; }
  // https (and plain http when allowPlainHttp) on the listed hosts only; empty entries and
  // blanks around entries are dropped.
  static UrlRule Hosts(std::vector<std::string> hosts, bool allowPlainHttp);
  // The origin of url only: its host and port (the scheme's default when it names none), over
  // https; plain http to that host and port as well only when url itself is plain http, so a
  // switch from https to http is never taken. Anything but an absolute http(s) URL with a host
  // gives a rule that lets nothing through.
  static UrlRule SameOrigin(std::string_view url);
  // The entries of a comma-separated list ("a.example, b.example:8443"), blanks trimmed.
  static std::vector<std::string> SplitList(std::string_view list);

  // Whether url may be fetched; when not, `why` (if given) says why in words that name the
  // address only by its origin.
  bool Allows(std::string_view url, std::string* why = nullptr) const;
};

// "scheme://host[:port]" of an absolute URL in lower case, without user info, path or query;
// "" when it is not one. What log lines name of an address that may carry secrets.
std::string OriginOf(std::string_view url);

}  // namespace host::net
