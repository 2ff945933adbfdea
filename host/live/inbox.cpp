#include "live/inbox.h"

#include <algorithm>
#include <optional>

namespace host::live {

namespace {

// What a state-replacing request replaces: the sender's waiting request
// with the same key (a set or release of the same input; a seek; a speed).
// Nothing for a request that must run every time (a click, a load, play,
// pause, stop, step).
struct ReplaceKey {
  const void* what;  // the input, or the action's kind
  bool operator==(const ReplaceKey&) const = default;
};
std::optional<ReplaceKey> replace_key(const Request& c) {
  static const char kSeek = 0, kSpeed = 0;
  if (const auto* s = std::get_if<SetInput>(&c)) return ReplaceKey{s->input};
  if (const auto* r = std::get_if<ReleaseInput>(&c)) return ReplaceKey{r->input};
  if (const auto* a = std::get_if<PlayerAction>(&c)) {
    if (a->kind == PlayerAction::Kind::kSeek) return ReplaceKey{&kSeek};
    if (a->kind == PlayerAction::Kind::kSpeed) return ReplaceKey{&kSpeed};
  }
  return std::nullopt;
}

}  // namespace

bool Inbox::post(uint64_t sender, const Request& command) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::deque<Request>& q = queues_[sender];
  if (const std::optional<ReplaceKey> key = replace_key(command)) {
    for (Request& waiting : q)
      if (replace_key(waiting) == key) {
        waiting = command;
        return true;
      }
  }
  if (q.size() >= kMaxPendingPerSender) {
    if (std::find(dropped_.begin(), dropped_.end(), sender) == dropped_.end()) dropped_.push_back(sender);
    return false;
  }
  q.push_back(command);
  return true;
}

Inbox::Taken Inbox::take() {
  std::lock_guard<std::mutex> lock(mutex_);
  Taken t;
  t.dropped.swap(dropped_);
  for (size_t turn = 0; turn < kBudgetPerSender; ++turn) {
    bool any = false;
    for (auto& [sender, q] : queues_) {
      if (q.empty()) continue;
      t.requests.push_back({sender, std::move(q.front())});
      q.pop_front();
      any = true;
    }
    if (!any) break;
  }
  for (auto it = queues_.begin(); it != queues_.end();) it = it->second.empty() ? queues_.erase(it) : std::next(it);
  return t;
}

size_t Inbox::pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (const auto& [sender, q] : queues_) n += q.size();
  return n;
}

}  // namespace host::live
