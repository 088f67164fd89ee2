// CookieStore: matching by domain, path and scheme; replacement and deletion.
#include <gtest/gtest.h>

#include "host/net/CookieStore.h"

using host::net::Cookie;
using host::net::CookieStore;

TEST(CookieStoreTest, MatchesDomainPathAndScheme) {
  CookieStore store;
  // The leading dot makes this cookie match the domain itself and its subdomains, but not a host
  // that merely ends in the same letters, such as notsocial.example.
  store.SetCookie({"a", "1", ".social.example", "/", false});
  // The path matches whole segments: /dialog/oauth gets this cookie, while /dialogue does not
  // although it starts with the same text. The last field keeps it off plain http.
  store.SetCookie({"b", "2", "m.social.example", "/dialog", true});
  store.SetCookie({"c", "3", "other.example", "/", false});
  const struct {
    const char* url;
    std::vector<std::string> names;
  } cases[] = {
      {"https://m.social.example/dialog/oauth", {"a", "b"}},
      {"http://m.social.example/dialog/oauth", {"a"}},
      {"https://m.social.example/dialogue", {"a"}},
      {"https://social.example/", {"a"}},
      {"https://notsocial.example/", {}},
      {"https://OTHER.example:8443/x", {"c"}},
      {"garbage", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> names;
    // The comparison covers order too: a was set before b and is expected first.
    for (const Cookie& cookie : store.CookiesForURL(c.url)) names.push_back(cookie.name);
    EXPECT_EQ(names, c.names) << c.url;
  }
}

TEST(CookieStoreTest, ReplacesAndDeletes) {
  CookieStore store;
  store.SetCookie({"a", "1", "x.example", "/", false});
  store.SetCookie({"a", "2", "x.example", "/", false});
  ASSERT_EQ(store.AllCookies().size(), 1u);
  EXPECT_EQ(store.AllCookies()[0].value, "2");
  // The first deletion takes the single entry, so repeating it finds nothing and returns false.
  EXPECT_TRUE(store.DeleteCookie({"a", "", "x.example", "/", false}));
  EXPECT_FALSE(store.DeleteCookie({"a", "", "x.example", "/", false}));
  store.SetCookie({"b", "1", "x.example", "/", false});
  store.RemoveAll();
  EXPECT_TRUE(store.AllCookies().empty());
}
