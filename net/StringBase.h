// stringbase: the network library's own owned character string (a buffer of capacity + 1 bytes
// that never shrinks; null until it first holds text). The XML reader's names, values and
// attributes are kept in it. Stands on the C library only.
#pragma once

#include <cstring>

namespace TovanNet {
namespace String {

template <typename T>
class stringbase {
 public:
  stringbase() = default;
  stringbase(const T* text) { setString(text); }
  stringbase(const stringbase& other) { setString(other.text_); }
  stringbase& operator=(const stringbase& other) {
    if (this != &other) setString(other.text_);
    return *this;
  }
  ~stringbase() { delete[] text_; }

  // A null argument stores an empty string.
  void setString(const T* text) {
    if (text == nullptr) {
      copy(nullptr, 0);
    } else {
      copy(text, length(text));
      text_[length(text)] = 0;
    }
  }
  // Exactly n bytes, terminated after them.
  void setString(const T* text, unsigned long n) {
    copy(text, n);
    if (text != nullptr) text_[n] = 0;
  }
  void setString(const T* begin, const T* end) { setString(begin, static_cast<unsigned long>(end - begin)); }
  stringbase& operator=(const T* text) {
    setString(text);
    return *this;
  }

  // Grows the buffer to n + 1 when needed; copies min(n, capacity + 1) elements of a non-null
  // text, or stores an empty string for a null one.
  void copy(const T* text, unsigned long n) {
    T* old = nullptr;
    if (capacity_ < n || text_ == nullptr) {
      unsigned long size = capacity_ < n ? n : capacity_;
      old = text_;  // freed after the copy, in case the text lies inside it
      text_ = new T[size + 1];
      text_[0] = 0;
      capacity_ = static_cast<unsigned>(size);
    }
    if (text != nullptr) {
      unsigned long count = n < static_cast<unsigned long>(capacity_) + 1 ? n : capacity_ + 1;
      std::memmove(text_, text, count * sizeof(T));
    } else {
      text_[0] = 0;
    }
    delete[] old;
  }
  // The text with its terminator.
  void copy(const T* text) {
    if (text == nullptr) {
      copy(nullptr, 0);
    } else {
      copy(text, length(text) + 1);
    }
  }

  // 0 equal, -1 less, 1 greater; null is less than any text; bytes compare signed.
  int compare(const T* other) const {
    if (text_ == nullptr) return other == nullptr ? 0 : -1;
    if (other == nullptr) return 1;
    for (unsigned long i = 0;; ++i) {
      signed char a = static_cast<signed char>(text_[i]);
      signed char b = static_cast<signed char>(other[i]);
      if (a == 0 && b == 0) return 0;
      if (a == 0) return -1;
      if (b == 0) return 1;
      if (a != b) return a < b ? -1 : 1;
    }
  }
  bool operator==(const T* other) const {
    if (text_ == nullptr) return other == nullptr || other[0] == 0;
    return compare(other) == 0;
  }

  static unsigned long length(const T* text) {
    if (text == nullptr) return 0;
    unsigned long n = 0;
    while (text[n] != 0) ++n;
    return n;
  }
  unsigned long size() const { return length(text_); }
  bool empty() const { return text_ == nullptr || text_[0] == 0; }
  unsigned capacity() const { return capacity_; }

  T* getstring() const { return text_; }
  operator T*() const { return text_; }

 private:
  T* text_ = nullptr;
  unsigned capacity_ = 0;
};

}  // namespace String
}  // namespace TovanNet
