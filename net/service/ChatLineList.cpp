#include "net/service/ChatLineList.h"

#include <utility>

void ChatLineList::push_back(TovanNet::ChatMessage line) {
  if (count_ < kCapacity) {
    // Until the list is first full the ring starts at slot 0 and slots_ holds exactly the lines.
    slots_.push_back(std::move(line));
    ++count_;
    return;
  }
  slots_[first_] = std::move(line);
  first_ = (first_ + 1) % kCapacity;
}

void ChatLineList::clear() {
  std::vector<TovanNet::ChatMessage>().swap(slots_);
  first_ = 0;
  count_ = 0;
}
