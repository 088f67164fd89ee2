// HttpHeaders: the header fields of an HTTP request or response. Names compare without regard
// to case and keep the spelling and order in which they were first added; a repeated field is
// folded into one value joined by ", ". Used by HttpRequest, HttpResponse and the URL cache.
// Stands on the standard library only.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host::net {

class HttpHeaders {
 public:
  using Entry = std::pair<std::string, std::string>;

  HttpHeaders() = default;
  HttpHeaders(std::initializer_list<Entry> entries);

  // Replaces the value of the field (any spelling of its name), or appends it.
  void Set(std::string_view name, std::string_view value);
  // Appends a value: a field that already exists gets ", " and the value added to it.
  void Add(std::string_view name, std::string_view value);
  bool Remove(std::string_view name);
  void Clear() { entries_.clear(); }

  bool Has(std::string_view name) const { return Find(name) != nullptr; }
  // The value, or nullopt when the field is absent.
  std::optional<std::string> Get(std::string_view name) const;
  // The value, or the empty text when the field is absent.
  std::string GetOr(std::string_view name, std::string_view fallback = {}) const;

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const std::vector<Entry>& entries() const { return entries_; }
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }

  // Same fields with the same values, names compared without case, order ignored.
  bool operator==(const HttpHeaders& other) const;

  static bool NamesEqual(std::string_view a, std::string_view b);

 private:
  const std::string* Find(std::string_view name) const;
  std::vector<Entry> entries_;
};

}  // namespace host::net
