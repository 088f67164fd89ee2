// CookieStore: the process's in-memory HTTP cookie jar, shared by the clients' sessions and the
// web view. Cookies are matched to URLs by domain (exact host, or a leading-dot domain on a
// label boundary), path prefix and the secure flag. Nothing is written to disk. Stands on the
// standard library only.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace host::net {

struct Cookie {
  std::string name;
  std::string value;
  std::string domain;  // "host" or ".domain"
  std::string path = "/";
  bool secure = false;
  bool operator==(const Cookie& o) const { return name == o.name && domain == o.domain && path == o.path; }
};

class CookieStore {
 public:
  static CookieStore& Shared();
  // Adds the cookie, replacing one with the same name, domain and path.
  void SetCookie(const Cookie& cookie);
  // The cookies that a request to the absolute URL carries.
  std::vector<Cookie> CookiesForURL(std::string_view url) const;
  std::vector<Cookie> AllCookies() const;
  // Removes the cookie with the same name, domain and path; false when there was none.
  bool DeleteCookie(const Cookie& cookie);
  void RemoveAll();

  // Whether a cookie of `domain` applies to `host` (both compared without case).
  static bool DomainMatches(std::string_view domain, std::string_view host);

 private:
  mutable std::mutex mutex_;
  std::vector<Cookie> cookies_;
};

}  // namespace host::net
