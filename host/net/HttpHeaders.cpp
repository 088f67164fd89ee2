/*
 * Keeps header fields in a plain vector searched from front to back, comparing names without case.
 * Set and Add both look for an existing entry before appending, and the constructor goes through
 * Add, so a name occurs at most once, whatever its spelling. Lookup, removal and equality rely on
 * that and stop at the first match.
 */
#include "host/net/HttpHeaders.h"

#include <algorithm>

namespace host::net {

namespace {

// Folds ASCII letters only, independent of the C locale; other bytes must match exactly.
char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

HttpHeaders::HttpHeaders(std::initializer_list<Entry> entries) {
  for (const auto& [name, value] : entries) Add(name, value);
}

bool HttpHeaders::NamesEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

const std::string* HttpHeaders::Find(std::string_view name) const {
  for (const auto& entry : entries_) {
    if (NamesEqual(entry.first, name)) return &entry.second;
  }
  return nullptr;
}

void HttpHeaders::Set(std::string_view name, std::string_view value) {
  for (auto& entry : entries_) {
    if (NamesEqual(entry.first, name)) {
      entry.second = std::string(value);
      return;
    }
  }
  entries_.emplace_back(std::string(name), std::string(value));
}

// Adding "a" under Accept and then "b" under accept leaves one entry, Accept with "a, b".
void HttpHeaders::Add(std::string_view name, std::string_view value) {
  for (auto& entry : entries_) {
    if (NamesEqual(entry.first, name)) {
      entry.second.append(", ").append(value);
      return;
    }
  }
  entries_.emplace_back(std::string(name), std::string(value));
}

bool HttpHeaders::Remove(std::string_view name) {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const Entry& entry) { return NamesEqual(entry.first, name); });
  if (it == entries_.end()) return false;
  entries_.erase(it);
  return true;
}

std::optional<std::string> HttpHeaders::Get(std::string_view name) const {
  const std::string* value = Find(name);
  if (value == nullptr) return std::nullopt;
  return *value;
}

std::string HttpHeaders::GetOr(std::string_view name, std::string_view fallback) const {
  const std::string* value = Find(name);
  return value != nullptr ? *value : std::string(fallback);
}

bool HttpHeaders::operator==(const HttpHeaders& other) const {
  // With equal sizes and unique names, finding each field of one side in the other proves the
  // match both ways.
  if (entries_.size() != other.entries_.size()) return false;
  for (const auto& [name, value] : entries_) {
    const std::string* theirs = other.Find(name);
    if (theirs == nullptr || *theirs != value) return false;
  }
  return true;
}

}  // namespace host::net
