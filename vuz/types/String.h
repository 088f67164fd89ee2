// String: the engine's owned text, a thin owner of one exact-size heap C string (the empty text holds
// no buffer at all), plus the small deletion helpers (SAFE_DEL family) and identity helpers used
// throughout the engine and the game. Stands on the C library; Parse fills an Array (Array.h).
#pragma once

#include <cstdint>

namespace VUZ::Types {
template <class T>
class Array;
}

// Deletes one object and nulls the pointer; nothing when it is already null.
template <class T>
inline void SAFE_DEL(T*& p) {
  if (p != nullptr) {
    delete p;
    p = nullptr;
  }
}

// Deletes an array allocated with new[] and nulls the pointer.
template <class T>
inline void SAFE_DEL_ARR(T*& p) {
  if (p != nullptr) {
    delete[] p;
    p = nullptr;
  }
}

// Deletes the first n pointees of an array of pointers (nulling each), then the array itself.
template <class T>
inline void SAFE_DEL_ARRAY(T**& p, int n) {
  if (p == nullptr) return;
  for (int i = 0; i < n; ++i) SAFE_DEL(p[i]);
  delete[] p;
  p = nullptr;
}

// Identity helpers: the object a pointer points at, and the address of a reference.
template <class T>
inline T& GETPTR(T* p) {
  return *p;
}
template <class T>
inline T* GETADDR(T& r) {
  return &r;
}

// True for 'a'-'z', 'A'-'Z', '0'-'9', '$', '.' and '_': the bytes that can belong to a value of a
// key=value settings text.
bool IsLetter(char c);

namespace VUZ::Types {

class String {
 public:
  String() = default;
  String(const char* text);  // NOLINT(runtime/explicit): texts convert implicitly
  String(const String& other);
  explicit String(int n);    // "%d"
  explicit String(float f);  // "%.3f"
  ~String();

  String& operator=(const char* text);
  String& operator=(const String& other);
  void Set(const String& other);

  // Formats printf-style into a 1024-byte buffer; longer results are cut to 1023 bytes.
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  int Length() const;
  // The buffer itself (not a copy); null for the empty string.
  char* toCharArray() const { return m_pText; }
  int ToInt() const;
  float ToFloat() const;

  String operator+(const String& other) const;
  String operator+(int n) const;
  String& operator+=(const String& other);

  // An empty String equals a null pointer but not the empty C string.
  bool Equals(const char* text) const;
  bool Equals(const String& other) const;
  bool operator==(const String& other) const;
  bool operator!=(const String& other) const;

  int Find(char c) const;
  int Find(const char* text) const;
  // Bytes [start, end); callers keep 0 <= start < Length() and start <= end <= Length().
  String Substring(int start, int end) const;
  // Removes the first n bytes.
  void Delete(int n);
  String& ToLowerCase();
  int ReplaceCharacter(char from, char to);
  // Splits the text at the characters of `separators` into `out` (see String.cpp).
  void Parse(const char* separators, Array<String>& out) const;
  // Extracts one trimmed value between markers of a key=value text (see String.cpp).
  bool FindTextBetweenMarkers(int& pos, const char* startMarker, const char* endMarker, char*& out) const;

 private:
  // Replaces the text with a copy of `text` (null or "" store no buffer). Safe when `text` points
  // into the current buffer.
  void copy(const char* text);

  char* m_pText = nullptr;
};

}  // namespace VUZ::Types
