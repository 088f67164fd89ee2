// Finger ids and tap counting of FingerTracker.h.
#include "host/gl/FingerTracker.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace host::gl {

// Searches upward from 1 for the first unused id: with 1 and 3 held, the result is 2. Ids are
// therefore reused once their finger is gone.
uint64_t FingerTracker::FreeId() const {
  std::set<uint64_t> taken;
  for (const auto& [key, finger] : fingers_) taken.insert(finger.id);
  uint64_t id = 1;
  while (taken.count(id)) ++id;
  return id;
}

std::optional<Touch> FingerTracker::Begin(const FingerKey& key, double x, double y, double nowMs) {
  if (IsDown(key)) return std::nullopt;
  Finger finger;
  finger.id = FreeId();
  finger.startX = finger.x = x;
  finger.startY = finger.y = y;
  // A tap that went down at (100, 100) and was released at 1000 ms is continued by a press at
  // (110, 100) at 1200 ms under the default rules: 200 ms and 10 points are within 300 and 20, so
  // the count becomes 2.
  if (lastTap_ && nowMs - lastTap_->releasedMs <= rules_.intervalMs &&
      std::hypot(x - lastTap_->x, y - lastTap_->y) <= rules_.distance) {
    finger.tapCount = lastTap_->count + 1;
  }
  fingers_[key] = finger;
  return Touch{finger.id, TouchPhase::kBegan, x, y, x, y, finger.tapCount, nowMs};
}

std::optional<Touch> FingerTracker::Move(const FingerKey& key, double x, double y, double nowMs) {
  auto it = fingers_.find(key);
  if (it == fingers_.end()) return std::nullopt;
  Finger& finger = it->second;
  if (x == finger.x && y == finger.y) return std::nullopt;
  // Built before the stored position is overwritten, because the Touch carries the previous
  // position as well.
  Touch touch{finger.id, TouchPhase::kMoved, x, y, finger.x, finger.y, finger.tapCount, nowMs};
  finger.x = x;
  finger.y = y;
  // Keeps the maximum rather than the current distance, so a finger that strays and comes back
  // still does not count as a tap.
  finger.farthest = std::max(finger.farthest, std::hypot(x - finger.startX, y - finger.startY));
  return touch;
}

std::optional<Touch> FingerTracker::End(const FingerKey& key, double x, double y, double nowMs,
                                        bool cancelled) {
  auto it = fingers_.find(key);
  if (it == fingers_.end()) return std::nullopt;
  // Copied because the erase below destroys the map entry.
  const Finger finger = it->second;
  fingers_.erase(it);
  // The release point may be one that no Move reported, so it is measured too.
  const double farthest = std::max(finger.farthest, std::hypot(x - finger.startX, y - finger.startY));
  if (!cancelled && farthest <= rules_.distance) {
    lastTap_ = LastTap{finger.startX, finger.startY, nowMs, finger.tapCount};
  } else {
    // A drag or a cancelled contact breaks the chain, and the next press starts again at 1.
    lastTap_.reset();
  }
  return Touch{finger.id,
               cancelled ? TouchPhase::kCancelled : TouchPhase::kEnded,
               x,
               y,
               finger.x,
               finger.y,
               finger.tapCount,
               nowMs};
}

std::optional<Touch> FingerTracker::End(const FingerKey& key, double nowMs, bool cancelled) {
  auto it = fingers_.find(key);
  if (it == fingers_.end()) return std::nullopt;
  return End(key, it->second.x, it->second.y, nowMs, cancelled);
}

std::vector<Touch> FingerTracker::CancelAll(double nowMs) {
  std::map<uint64_t, FingerKey> byId;
  // End erases from fingers_, so the keys are copied out first. Ids are unique among fingers that
  // are down, and the map sorts by them, whereas fingers_ is ordered by key.
  for (const auto& [key, finger] : fingers_) byId[finger.id] = key;
  std::vector<Touch> cancelled;
  for (const auto& [id, key] : byId) {
    if (auto touch = End(key, nowMs, true)) cancelled.push_back(*touch);
  }
  return cancelled;
}

}  // namespace host::gl
