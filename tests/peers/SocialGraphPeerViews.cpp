// SocialGraphPeer: the lists and pictures the social client's views ask for: friends with
// name parts and pictures, place search, and profile pictures by id.
#include <algorithm>
#include <cctype>

#include "host/core/Value.h"
#include "tests/peers/SocialGraphPeer.h"
#include "vuz/Velmora/SDK/JSON/TKJsonWriter.h"

namespace testpeers {

namespace {

// HandlePicture sends these bytes for an id that has no picture of its own.
const unsigned char kOnePixelPng[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D,
                                      0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
                                      0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00,
                                      0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0,
                                      0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF, 0x89, 0x99, 0x3D, 0x1D, 0x00, 0x00,
                                      0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// Falls back to the text "null" when the writer yields no string, so a reply body is still JSON.
std::string JsonText(const host::Value& value) {
  TKJsonWriter writer;
  return writer.stringWithObject(value).value_or("null");
}

// The first match wins, and a missing key looks the same as an empty value: both give an empty
// string.
std::string Lookup(const std::vector<std::pair<std::string, std::string>>& q, const std::string& key) {
  for (const auto& [k, v] : q)
    if (k == key) return v;
  return {};
}

// Percent-encodes all but letters, digits and "-_.~", so a space (0x20) becomes "%20". The loop
// variable is unsigned because a negative char would break both isalnum and the index c >> 4.
std::string Encode(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Works byte by byte, and takes each byte as unsigned because tolower is undefined for negative
// values.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The call's own query with offset and limit replaced, as the service's "next" links are.
std::string NextLink(const std::string& base, const std::string& path,
                     const std::vector<std::pair<std::string, std::string>>& query, size_t offset,
                     size_t limit) {
  std::string link = base + "/" + path + "?";
  bool first = true;
  for (const auto& [k, v] : query) {
    // The old values must go: Lookup returns the first match, so a kept offset would win over the
    // one appended below and the client would get the same page again.
    if (k == "offset" || k == "limit") continue;
    link += (first ? "" : "&") + Encode(k) + "=" + Encode(v);
    first = false;
  }
  // For the query type=place, q=bar, limit=2, offset=0 and a new offset of 2, the link ends in
  // "search?type=place&q=bar&limit=2&offset=2".
  link += (first ? "" : "&") + std::string("limit=") + std::to_string(limit) +
          "&offset=" + std::to_string(offset);
  return link;
}

// Accepts plain digits only; empty text, "-5" or "1x" give the fallback.
size_t Number(const std::string& text, size_t fallback) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
    return fallback;
  // Keeping the first nine digits means stoull cannot overflow and throw, so "12345678901" reads
  // as 123456789.
  return static_cast<size_t>(std::stoull(text.substr(0, 9)));
}

}  // namespace

// Replaces the whole list. With an empty list HandleViewLists leaves friends calls unanswered, and
// a pageSize of 0 selects its default of 1000.
void SocialGraphPeer::SetFriendRecords(std::vector<FriendRecord> friends, size_t pageSize) {
  std::lock_guard<std::mutex> lock(mutex_);
  friendRecords_ = std::move(friends);
  friendPageSize_ = pageSize;
}

void SocialGraphPeer::SetPlaces(std::vector<PlaceRecord> places) {
  std::lock_guard<std::mutex> lock(mutex_);
  places_ = std::move(places);
}

// The pair is (bytes, content type), the order HandlePicture unpacks. A second call for the same
// id replaces the picture.
void SocialGraphPeer::SetPicture(const std::string& id, std::string bytes, std::string contentType) {
  std::lock_guard<std::mutex> lock(mutex_);
  pictures_[id] = {std::move(bytes), std::move(contentType)};
}

// Takes what stands before "/picture" as the id, so "u1/picture" looks up "u1". A bare "/picture"
// or another ending gives nullopt. An unknown id still gets status 200 with the one-pixel picture,
// not an error.
std::optional<SocialGraphPeer::Reply> SocialGraphPeer::HandlePicture(const std::string& path) {
  const std::string suffix = "/picture";
  if (path.size() <= suffix.size() || path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
    return std::nullopt;
  const std::string id = path.substr(0, path.size() - suffix.size());
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = pictures_.find(id);
  if (it != pictures_.end()) return Reply{200, it->second.second, it->second.first, false};
  // The length is passed explicitly because the array contains zero bytes, where a C string would
  // end.
  return Reply{200, "image/png",
               std::string(reinterpret_cast<const char*>(kOnePixelPng), sizeof kOnePixelPng), false};
}

// Answers "<id>/friends" and a "search" of type place, and returns nullopt for other paths. The
// lock is held to the end because the search keeps pointers into places_; baseUrl() is called
// under it and so must not lock mutex_ itself.
std::optional<SocialGraphPeer::Reply> SocialGraphPeer::HandleViewLists(
    const std::string& path, const std::vector<std::pair<std::string, std::string>>& query) {
  const std::string friendsSuffix = "/friends";
  const bool friendsCall =
      path.size() > friendsSuffix.size() &&
      path.compare(path.size() - friendsSuffix.size(), friendsSuffix.size(), friendsSuffix) == 0;
  std::lock_guard<std::mutex> lock(mutex_);
  if (friendsCall && !friendRecords_.empty()) {
    // The query's limit wins, then the set page size, then 1000. The minimum of 1 matters: with a
    // limit of 0 the next link would repeat the same offset and paging would never end.
    const size_t limit =
        std::max<size_t>(1, Number(Lookup(query, "limit"), friendPageSize_ ? friendPageSize_ : 1000));
    const size_t offset = Number(Lookup(query, "offset"), 0);
    host::ValueArray data;
    // An offset past the end simply yields an empty data array.
    for (size_t i = offset; i < friendRecords_.size() && i < offset + limit; ++i) {
      const FriendRecord& f = friendRecords_[i];
      std::string name = f.firstName;
      if (!f.middleName.empty()) name += " " + f.middleName;
      if (!f.lastName.empty()) name += " " + f.lastName;
      host::ValueDictionary user{{"id", host::Value(f.id)}, {"name", host::Value(name)}};
      // Empty name parts are left out rather than sent as empty strings, so a client also meets
      // users without these keys.
      if (!f.firstName.empty()) user.set("first_name", host::Value(f.firstName));
      if (!f.middleName.empty()) user.set("middle_name", host::Value(f.middleName));
      if (!f.lastName.empty()) user.set("last_name", host::Value(f.lastName));
      // The URL has the form that HandlePicture answers, so each listed friend has a picture to
      // fetch.
      user.set("picture", host::Value(host::ValueDictionary{
                              {"data", host::Value(host::ValueDictionary{
                                           {"url", host::Value(baseUrl() + "/" + f.id + "/picture")},
                                           {"is_silhouette", host::Value(false)}})}}));
      data.emplace_back(std::move(user));
    }
    host::ValueDictionary page{{"data", host::Value(std::move(data))}};
    // Every page that is not empty links to the next, so the list ends with an empty page.
    if (offset < friendRecords_.size())
      page.set("paging",
               host::Value(host::ValueDictionary{
                   {"next", host::Value(NextLink(baseUrl(), path, query, offset + limit, limit))}}));
    return Reply{200, "text/javascript; charset=UTF-8", JsonText(host::Value(std::move(page))), false};
  }
  if (path == "search" && Lookup(query, "type") == "place") {
    const size_t limit = std::max<size_t>(1, Number(Lookup(query, "limit"), 100));
    const size_t offset = Number(Lookup(query, "offset"), 0);
    const std::string q = Lower(Lookup(query, "q"));
    std::vector<const PlaceRecord*> found;
    // A case-insensitive substring match on the name; an empty q matches each place. Offset and
    // limit below count matches, not stored places.
    for (const PlaceRecord& p : places_)
      if (q.empty() || Lower(p.name).find(q) != std::string::npos) found.push_back(&p);
    host::ValueArray data;
    for (size_t i = offset; i < found.size() && i < offset + limit; ++i) {
      const PlaceRecord& p = *found[i];
      host::ValueDictionary place{{"id", host::Value(p.id)}, {"name", host::Value(p.name)}};
      if (!p.category.empty()) place.set("category", host::Value(p.category));
      // A negative count means unknown and drops the key, while 0 is sent.
      if (p.wereHereCount >= 0) place.set("were_here_count", host::Value(p.wereHereCount));
      place.set("location", host::Value(host::ValueDictionary{{"city", host::Value("Loopback")}}));
      // Here the picture is a plain URL string, unlike the nested object in the friends list.
      place.set("picture", host::Value(baseUrl() + "/" + p.id + "/picture"));
      data.emplace_back(std::move(place));
    }
    host::ValueDictionary page{{"data", host::Value(std::move(data))}};
    if (offset < found.size())
      page.set("paging",
               host::Value(host::ValueDictionary{
                   {"next", host::Value(NextLink(baseUrl(), path, query, offset + limit, limit))}}));
    return Reply{200, "text/javascript; charset=UTF-8", JsonText(host::Value(std::move(page))), false};
  }
  return std::nullopt;
}

}  // namespace testpeers
