// ChatLineList: the chat page's lines, oldest first, the most recent kCapacity of them. A line
// added to a full list pushes the oldest out; any row is reached in one step (a ring over one
// block), so the page's table reloads in time proportional to its rows. The service client
// holds one (m_MessageList): the chat manager adds received lines, the chat page its own.
// Stands on ChatMessage.
#pragma once

#include <cstddef>
#include <iterator>
#include <vector>

#include "net/ChatPayloads.h"

class ChatLineList {
 public:
  // Lines kept; with the manager's clipping of each line, well under a megabyte.
  static constexpr size_t kCapacity = 500;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = TovanNet::ChatMessage;
    using difference_type = std::ptrdiff_t;
    using pointer = const TovanNet::ChatMessage*;
    using reference = const TovanNet::ChatMessage&;

    const_iterator() = default;
    reference operator*() const { return list_->At(index_); }
    pointer operator->() const { return &list_->At(index_); }
    const_iterator& operator++() {
      ++index_;
      ++list_->steps_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const const_iterator& other) const { return index_ == other.index_; }
    bool operator!=(const const_iterator& other) const { return index_ != other.index_; }

   private:
    friend class ChatLineList;
    const_iterator(const ChatLineList* list, size_t index) : list_(list), index_(index) {}
    const ChatLineList* list_ = nullptr;
    size_t index_ = 0;
  };

  void push_back(TovanNet::ChatMessage line);
  // Empties the list and gives its memory back.
  void clear();
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // The line at index (oldest first); index < size().
  const TovanNet::ChatMessage& operator[](size_t index) const {
    ++steps_;
    return At(index);
  }
  const TovanNet::ChatMessage& back() const { return (*this)[count_ - 1]; }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, count_); }

  // Lines visited, by index or by iterator, since resetSteps: what a reload of the page's table
  // costs, counted instead of timed.
  size_t steps() const { return steps_; }
  void resetSteps() { steps_ = 0; }

 private:
  const TovanNet::ChatMessage& At(size_t index) const { return slots_[(first_ + index) % kCapacity]; }

  std::vector<TovanNet::ChatMessage> slots_;  // grows to kCapacity, then is reused in a ring
  size_t first_ = 0;                          // slot of the oldest line
  size_t count_ = 0;
  mutable size_t steps_ = 0;
};
