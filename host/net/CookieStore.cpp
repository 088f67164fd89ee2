// CookieStore: matching by domain, path and scheme.
#include "host/net/CookieStore.h"

#include <algorithm>
#include <cctype>

namespace host::net {

namespace {

// Keeps cookies in one vector and picks those a request URL should carry. A lookup splits the URL
// into a lowercased scheme and host plus a path whose case is kept, then tests each cookie's
// domain, secure flag and path in turn. One mutex guards the vector, and lookups return copies, so
// callers hold no reference into it.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

struct UrlParts {
  std::string scheme, host, path;
};

UrlParts Split(std::string_view url) {
  UrlParts parts;
  const size_t colon = url.find("://");
  if (colon == std::string_view::npos) return parts;
  parts.scheme = Lower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 3);
  const size_t slash = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, slash);
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority = authority.substr(at + 1);
  if (const size_t port = authority.rfind(':');
      port != std::string_view::npos && authority.find(']') == std::string_view::npos)
    authority = authority.substr(0, port);
  parts.host = Lower(authority);
  std::string_view path = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
  path = path.substr(0, path.find_first_of("?#"));
  parts.path = path.empty() ? "/" : std::string(path);
  return parts;
}

}  // namespace

// Never deleted, so the store stays usable by code that runs during static destruction.
CookieStore& CookieStore::Shared() {
  static CookieStore* store = new CookieStore();
  return *store;
}

bool CookieStore::DomainMatches(std::string_view domain, std::string_view host) {
  std::string d = Lower(domain), h = Lower(host);
  if (d.empty() || h.empty()) return false;
  if (d[0] == '.') {
    const std::string bare = d.substr(1);
    if (h == bare) return true;
    // Keeping the dot in the compared suffix enforces the label boundary: ".a.com" matches
    // "x.a.com" but not "xa.com".
    return h.size() > d.size() && h.compare(h.size() - d.size(), d.size(), d) == 0;
  }
  return d == h;
}

void CookieStore::SetCookie(const Cookie& cookie) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Equality ignores value and secure, so a cookie with a new value still finds the old entry and
  // takes over its position.
  auto it = std::find(cookies_.begin(), cookies_.end(), cookie);
  if (it != cookies_.end())
    *it = cookie;
  else
    cookies_.push_back(cookie);
}

std::vector<Cookie> CookieStore::CookiesForURL(std::string_view url) const {
  const UrlParts parts = Split(url);
  std::vector<Cookie> out;
  if (parts.host.empty()) return out;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Cookie& c : cookies_) {
    if (!DomainMatches(c.domain, parts.host)) continue;
    if (c.secure && parts.scheme != "https") continue;
    const std::string& p = c.path.empty() ? std::string("/") : c.path;
    if (parts.path.compare(0, p.size(), p) != 0) continue;
    // The prefix must end at a segment boundary: "/foo" covers "/foo" and "/foo/bar" but not
    // "/foobar".
    if (parts.path.size() > p.size() && p.back() != '/' && parts.path[p.size()] != '/') continue;
    out.push_back(c);
  }
  return out;
}

std::vector<Cookie> CookieStore::AllCookies() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cookies_;
}

bool CookieStore::DeleteCookie(const Cookie& cookie) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = std::find(cookies_.begin(), cookies_.end(), cookie);
  if (it == cookies_.end()) return false;
  cookies_.erase(it);
  return true;
}

void CookieStore::RemoveAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  cookies_.clear();
}

}  // namespace host::net
