// Array<T>: the engine's one growable array, for values and for non-owning pointers. It grows in
// blocks of 32 elements, carries a free cursor and, after Sort, a table of pre-sort positions.
// SerializableObject/SerializableStream are the serialisation interface that ProcessSerializable
// drives; StreamSerializer.h gives one over a Stream. Header-only; stands on the C++ library.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

// Base of every object that can be written to or read from a SerializableStream.
class SerializableObject {
 public:
  virtual ~SerializableObject() = default;
  virtual void ProcessSerializable(class SerializableStream* s) = 0;
};

// Serialisation interface: one object both writes (IsReading() false) and reads objects.
class SerializableStream {
 public:
  virtual ~SerializableStream() = default;
  // True when the stream fills objects from stored data.
  virtual bool IsReading() = 0;
  // Reads into or writes from the referenced value.
  virtual void ProcessInt32(int32_t& value) = 0;
  // Reads into or writes from n bytes at p.
  virtual void ProcessBytes(void* p, int n) = 0;
  // When reading: how many bytes are left to read, so counts can be checked before allocating.
  virtual int64_t BytesLeft() = 0;
  // True once a read or write came up short; the stream's data is then not to be trusted.
  virtual bool Failed() const = 0;

  // The raw bytes of one value. Only for types whose bytes are the value.
  template <class T>
  void processStruct(T& value) {
    static_assert(std::is_trivially_copyable_v<T>, "processStruct works on plain values only");
    ProcessBytes(&value, static_cast<int>(sizeof(T)));
  }

  // A counted array of plain values. Writing: the count (-1 for null items), then each element.
  // Reading: the count; -1 gives null items; otherwise a new T[count] the caller owns. Reading a
  // count that is below -1 or larger than the bytes left can hold fails: items null, count 0, false.
  template <class T>
  bool processStructArray(T*& items, int& count) {
    static_assert(std::is_trivially_copyable_v<T>, "processStructArray works on plain values only");
    if (IsReading()) {
      items = nullptr;
      int32_t n = 0;
      ProcessInt32(n);
      if (Failed()) {
        count = 0;
        return false;
      }
      if (n < 0) {
        count = 0;
        return n == -1;
      }
      if (static_cast<int64_t>(n) * static_cast<int64_t>(sizeof(T)) > BytesLeft()) {
        count = 0;
        return false;
      }
      T* fresh = new T[n]();
      for (int32_t i = 0; i < n; ++i) processStruct(fresh[i]);
      if (Failed()) {
        delete[] fresh;
        count = 0;
        return false;
      }
      items = fresh;
      count = n;
      return true;
    }
    int32_t n = items != nullptr ? count : -1;
    ProcessInt32(n);
    if (items != nullptr) {
      for (int i = 0; i < count; ++i) processStruct(items[i]);
    }
    return !Failed();
  }
};

namespace VUZ::Types {

template <class T>
class Array : public SerializableObject {
 public:
  Array() = default;
  explicit Array(int n) { New(n); }
  Array(const Array& other) : SerializableObject() { assignFrom(other); }
  Array& operator=(const Array& other) {
    if (this != &other) assignFrom(other);
    return *this;
  }
  ~Array() override { _safedel(); }

  // Frees the storage and the sort index; length, cursor and capacity become 0.
  void _safedel() {
    delete[] m_pData;
    m_pData = nullptr;
    m_nLength = 0;
    m_nCursor = 0;
    m_nCapacity = 0;
    delete[] m_pSortIndex;
    m_pSortIndex = nullptr;
    m_nSortIndexCapacity = 0;
    delete m_pReserved;
    m_pReserved = nullptr;
  }

  // Length n. Growing past the capacity discards the old contents and allocates zeroed storage
  // in blocks of 32; within the capacity the contents stay.
  void New(int n) {
    if (n > m_nCapacity) {
      _safedel();
      int cap = 32;
      while (n > cap) cap += 32;
      m_pData = allocateZeroed(cap);
      m_nCapacity = cap;
    }
    m_nLength = n;
  }

  // Growing goes through New (contents discarded beyond the capacity); shrinking keeps storage.
  void SetLength(int n) {
    if (n > m_nLength) {
      New(n);
    } else {
      m_nLength = n;
    }
  }

  // Length n keeping the current elements; new positions hold zero.
  void SetLengthAndKeepData(int n) {
    if (n <= m_nCapacity) {
      m_nLength = n;
      return;
    }
    int oldLength = m_nLength;
    T* saved = new T[oldLength > 0 ? oldLength : 1];
    for (int i = 0; i < oldLength; ++i) saved[i] = m_pData[i];
    New(n);
    for (int i = 0; i < oldLength; ++i) m_pData[i] = saved[i];
    delete[] saved;
  }

  // Capacity at least n (a multiple of 32); the array is empty afterwards.
  void reserve(int n) {
    New(n);
    New(0);
  }

  // Capacity exactly n, empty.
  void reserveExact(int n) {
    _safedel();
    if (n <= 0) return;
    m_pData = new T[n]();
    m_nCapacity = n;
  }

  // Gives back the slack: capacity becomes the length.
  void trunc() {
    if (m_nLength == m_nCapacity) return;
    int n = m_nLength;
    T* fresh = n > 0 ? new T[n]() : nullptr;
    for (int i = 0; i < n; ++i) fresh[i] = m_pData[i];
    _safedel();
    m_pData = fresh;
    m_nLength = n;
    m_nCapacity = n;
  }

  void clear() { SetLength(0); }
  void Delete() { SetLength(0); }

  void Push(T x) {
    int at = m_nLength;
    SetLengthAndKeepData(at + 1);
    m_pData[at] = x;
  }
  void Add(T x) { Push(x); }
  void push_back(const T& x) { Push(x); }

  void SetNo(int i, T x) {
    if (i >= m_nLength) SetLengthAndKeepData(i + 1);
    m_pData[i] = x;
  }
  void SetAt(int i, const T& x) { m_pData[i] = x; }

  // Removes the first element equal to x; nothing when there is none.
  void Remove(T x) {
    int i = Find(x);
    if (i >= 0) RemoveNo(i);
  }
  void RemoveNo(int i) {
    for (int k = i + 1; k < m_nLength; ++k) m_pData[k - 1] = m_pData[k];
    m_nLength -= 1;
  }
  // The last element; it stays in the storage until overwritten.
  T& Pop() {
    m_nLength -= 1;
    return m_pData[m_nLength];
  }

  void Copy(const T* src, int n) {
    if (src == m_pData) {  // copying an array onto itself only changes the length
      SetLengthAndKeepData(n);
      return;
    }
    SetLength(n);
    for (int i = 0; i < n; ++i) m_pData[i] = src[i];
  }
  void Copy(const Array& other) { Copy(other.ptr(), other.m_nLength); }

  int Length() const { return m_nLength; }
  int size() const { return m_nLength; }
  int Capacity() const { return m_nCapacity; }
  bool IsEmpty() const { return m_nLength == 0; }
  T& operator[](int i) const { return m_pData[i]; }
  T& Get(int i) const { return m_pData[i]; }
  T* ptr() const { return m_pData; }
  operator T*() const { return m_pData; }
  T& First() const { return m_pData[0]; }
  T& Last() const { return m_pData[m_nLength - 1]; }
  T* begin() const { return m_pData; }
  T* end() const { return m_pData + m_nLength; }

  bool Contains(const T& x) const { return Find(x) >= 0; }
  int Find(const T& x) const {
    for (int i = 0; i < m_nLength; ++i) {
      if (m_pData[i] == x) return i;
    }
    return -1;
  }
  bool operator!=(T* p) const { return m_pData != p; }

  int GetCursor() const { return m_nCursor; }
  Array& SetCursor(int c) {
    m_nCursor = c;
    return *this;
  }
  T& GetCursorElem() const { return m_pData[m_nCursor]; }

  // Sorts with a strcmp-like comparison (not stable). Afterwards entry k of the sort index holds
  // the position that the element now at k had before the sort.
  void Sort(int (*cmp)(T&, T&)) {
    if (m_pSortIndex == nullptr || m_nSortIndexCapacity < m_nLength) {
      delete[] m_pSortIndex;
      m_pSortIndex = new int32_t[m_nLength > 0 ? m_nLength : 1];
      m_nSortIndexCapacity = m_nLength;
    }
    for (int i = 0; i < m_nLength; ++i) m_pSortIndex[i] = i;
    quicksort(0, m_nLength - 1, cmp);
  }
  const int32_t* SortIndex() const { return m_pSortIndex; }

  // Length, cursor, then the whole capacity as a counted array of raw elements. Only arrays of
  // plain values are serialisable. A read that fails or does not describe a valid array leaves
  // this array unchanged.
  void ProcessSerializable(SerializableStream* s) override {
    if constexpr (std::is_trivially_copyable_v<T>) {
      if (s == nullptr) return;
      if (!s->IsReading()) {
        int32_t length = m_nLength;
        int32_t cursor = m_nCursor;
        s->ProcessInt32(length);
        s->ProcessInt32(cursor);
        T* items = m_pData;
        int count = m_nCapacity;
        s->processStructArray(items, count);
        return;
      }
      int32_t length = 0;
      int32_t cursor = 0;
      s->ProcessInt32(length);
      s->ProcessInt32(cursor);
      if (s->Failed()) return;
      T* items = nullptr;
      int count = 0;
      if (!s->processStructArray(items, count)) return;
      if (length < 0 || length > count || cursor < 0 || cursor > count) {
        delete[] items;
        return;
      }
      _safedel();
      m_pData = items;
      m_nCapacity = count;
      m_nLength = length;
      m_nCursor = cursor;
    } else {
      (void)s;
    }
  }

  // Fields, public as everywhere in the engine: users read the sort index directly.
  T* m_pData = nullptr;
  int32_t m_nLength = 0;
  int32_t m_nCursor = 0;
  int32_t m_nCapacity = 0;
  int32_t m_nSortIndexCapacity = 0;
  int32_t* m_pSortIndex = nullptr;
  int32_t* m_pReserved = nullptr;  // always null
  int32_t m_nReserved = 0;         // always 0

 private:
  // New storage reads as zero: plain values get zero bytes (so colours and transforms are all
  // zero, not white or identity), other classes are value-initialised.
  static T* allocateZeroed(int n) {
    if constexpr (std::is_trivially_copyable_v<T>) {
      T* p = new T[n];
      std::memset(static_cast<void*>(p), 0, sizeof(T) * static_cast<size_t>(n));
      return p;
    } else {
      return new T[n]();
    }
  }

  void assignFrom(const Array& other) {
    SetLength(other.m_nLength);
    for (int i = 0; i < other.m_nLength; ++i) m_pData[i] = other.m_pData[i];
  }

  static int choose_pivot(int lo, int hi) { return (lo + hi) >> 1; }
  static void Swap(T& a, T& b) {
    T t = a;
    a = b;
    b = t;
  }
  void SwapInd(int i, int j) {
    int32_t t = m_pSortIndex[i];
    m_pSortIndex[i] = m_pSortIndex[j];
    m_pSortIndex[j] = t;
  }
  void swapBoth(int i, int j) {
    Swap(m_pData[i], m_pData[j]);
    SwapInd(i, j);
  }

  void quicksort(int lo, int hi, int (*cmp)(T&, T&)) {
    if (lo >= hi) return;
    int p = choose_pivot(lo, hi);
    swapBoth(lo, p);
    T pivot = m_pData[lo];
    int i = lo + 1;
    int j = hi;
    while (j >= i) {
      while (i <= hi && cmp(m_pData[i], pivot) <= 0) i += 1;
      while (j >= lo && cmp(m_pData[j], pivot) > 0) j -= 1;
      if (i < j) swapBoth(i, j);
    }
    swapBoth(lo, j);
    quicksort(lo, j - 1, cmp);
    quicksort(j + 1, hi, cmp);
  }
};

}  // namespace VUZ::Types
