// String: the owned text of the engine, and IsLetter.
#include "vuz/types/String.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vuz/types/Array.h"

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' || c == '.' ||
         c == '_';
}

namespace VUZ::Types {

namespace {

// An exact-size heap copy of n bytes of text plus a terminator.
char* duplicate(const char* text, size_t n) {
  char* p = new char[n + 1];
  std::memcpy(p, text, n);
  p[n] = '\0';
  return p;
}

}  // namespace

void String::copy(const char* text) {
  // The new buffer is built before the old one goes, so a source inside it stays readable.
  char* fresh = nullptr;
  if (text != nullptr && text[0] != '\0') fresh = duplicate(text, std::strlen(text));
  delete[] m_pText;
  m_pText = fresh;
}

String::String(const char* text) {
  copy(text);
}

String::String(const String& other) {
  copy(other.m_pText);
}

String::String(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d", n);
  copy(buf);
}

String::String(float f) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(f));
  copy(buf);
}

String::~String() {
  delete[] m_pText;
}

String& String::operator=(const char* text) {
  copy(text);
  return *this;
}

String& String::operator=(const String& other) {
  copy(other.m_pText);
  return *this;
}

void String::Set(const String& other) {
  copy(other.m_pText);
}

void String::Printf(const char* format, ...) {
  char buf[1024];
  buf[0] = '\0';
  if (format != nullptr) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
  }
  copy(buf);
}

int String::Length() const {
  return m_pText != nullptr ? static_cast<int>(std::strlen(m_pText)) : 0;
}

int String::ToInt() const {
  return m_pText != nullptr ? std::atoi(m_pText) : 0;
}

float String::ToFloat() const {
  return m_pText != nullptr ? static_cast<float>(std::atof(m_pText)) : 0.0f;
}

String String::operator+(const String& other) const {
  size_t n1 = static_cast<size_t>(Length());
  size_t n2 = static_cast<size_t>(other.Length());
  String result;
  if (n1 + n2 == 0) return result;
  char* buf = new char[n1 + n2 + 1];
  if (n1 != 0) std::memcpy(buf, m_pText, n1);
  if (n2 != 0) std::memcpy(buf + n1, other.m_pText, n2);
  buf[n1 + n2] = '\0';
  result.m_pText = buf;
  return result;
}

String String::operator+(int n) const {
  return *this + String(n);
}

String& String::operator+=(const String& other) {
  size_t n2 = static_cast<size_t>(other.Length());
  if (n2 == 0) return *this;
  size_t n1 = static_cast<size_t>(Length());
  char* buf = new char[n1 + n2 + 1];
  if (n1 != 0) std::memcpy(buf, m_pText, n1);
  std::memcpy(buf + n1, other.m_pText, n2);  // other may be this string: its buffer is still alive
  buf[n1 + n2] = '\0';
  delete[] m_pText;
  m_pText = buf;
  return *this;
}

bool String::Equals(const char* text) const {
  if (m_pText == nullptr || text == nullptr) return m_pText == nullptr && text == nullptr;
  return std::strcmp(m_pText, text) == 0;
}

bool String::Equals(const String& other) const {
  return Equals(other.m_pText);
}

bool String::operator==(const String& other) const {
  return Equals(other.m_pText);
}

bool String::operator!=(const String& other) const {
  return !Equals(other.m_pText);
}

int String::Find(char c) const {
  if (m_pText == nullptr) return -1;
  for (int i = 0; m_pText[i] != '\0'; ++i) {
    if (m_pText[i] == c) return i;
  }
  return -1;
}

int String::Find(const char* text) const {
  if (m_pText == nullptr || text == nullptr) return -1;
  const char* at = std::strstr(m_pText, text);
  return at != nullptr ? static_cast<int>(at - m_pText) : -1;
}

String String::Substring(int start, int end) const {
  String result;
  if (m_pText == nullptr || start == end) return result;
  result.m_pText = duplicate(m_pText + start, static_cast<size_t>(end - start));
  return result;
}

void String::Delete(int n) {
  if (n <= 0 || m_pText == nullptr) return;
  if (n >= Length()) {
    copy(nullptr);
    return;
  }
  copy(m_pText + n);
}

String& String::ToLowerCase() {
  if (m_pText == nullptr) return *this;
  for (char* p = m_pText; *p != '\0'; ++p) {
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + 32);
  }
  return *this;
}

int String::ReplaceCharacter(char from, char to) {
  if (m_pText == nullptr) return 0;
  int replaced = 0;
  for (char* p = m_pText; *p != '\0'; ++p) {
    if (*p == from) {
      *p = to;
      ++replaced;
    }
  }
  return replaced;
}

// Cuts the text into tokens. The first separator (in the order of the separator list) that occurs
// anywhere in the rest decides the cut at its first occurrence; so with ",;" the text "a;b,c" gives
// "a;b" and "c". Empty tokens between separators are kept; a trailing separator adds none.
void String::Parse(const char* separators, Array<String>& out) const {
  out.SetLength(100);
  out.SetLength(0);
  String rest(*this);
  size_t nSeparators = separators != nullptr ? std::strlen(separators) : 0;
  while (rest.m_pText != nullptr) {
    int cut = -1;
    for (size_t k = 0; k < nSeparators && cut < 0; ++k) cut = rest.Find(separators[k]);
    if (cut < 0) cut = rest.Length();
    out.Push(rest.Substring(0, cut));
    rest.Delete(cut + 1);
  }
}

// Reads one value of a key=value text. With a start marker, the marker is looked up from pos and
// pos moves just after it (and stays there even when no value follows). Then the end marker is
// looked up from pos; a marker cut off by the end of the text counts as found. The value is the text
// from pos up to the end marker with leading and trailing non-IsLetter bytes trimmed; a range that
// trims to nothing is passed over for the next end marker. On success the previous `out` is freed,
// `out` receives a copy of the value and pos moves just after the end marker.
//
// The backward trim starts at the byte just before the end marker, so the value never runs on into
// the text that follows the marker ("K=a;T" gives "a"), whatever that text is.
bool String::FindTextBetweenMarkers(int& pos, const char* startMarker, const char* endMarker,
                                    char*& out) const {
  if (m_pText == nullptr || endMarker == nullptr || endMarker[0] == '\0') return false;
  const int length = Length();
  if (pos < 0 || pos > length) return false;
  if (startMarker != nullptr) {
    const char* at = std::strstr(m_pText + pos, startMarker);
    if (at == nullptr) return false;
    pos = static_cast<int>(at - m_pText) + static_cast<int>(std::strlen(startMarker));
  }
  const char* text = m_pText;
  int i = pos;
  while (i < length) {
    if (text[i] != endMarker[0]) {
      ++i;
      continue;
    }
    int k = 0;
    while (endMarker[k] != '\0' && i + k < length && text[i + k] == endMarker[k]) ++k;
    if (endMarker[k] != '\0' && i + k < length) {  // a differing byte: no marker here
      ++i;
      continue;
    }
    const int e = i + k;
    int s = pos;
    while (s < e && !IsLetter(text[s])) ++s;
    int t = i - 1;
    while (t >= s && !IsLetter(text[t])) --t;
    if (s > t) {
      i = s + 1;  // s is past the marker here: no letter lies before it
      continue;
    }
    delete[] out;
    out = duplicate(text + s, static_cast<size_t>(t - s + 1));
    pos = e;
    return true;
  }
  return false;
}

}  // namespace VUZ::Types
