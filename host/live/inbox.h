// The panel thread's inbox: each client's requests queued apart, so that no
// client can starve the others or pin unbounded memory.
//
// - Requests that only replace state (setting or releasing one input, a seek,
//   the player's speed) replace the sender's earlier one of the same kind
//   still waiting: the newest wins, where the first stood.
// - Each sender has at most kMaxPendingPerSender requests waiting; past that
//   a request is dropped, and the sender is told once a tick.
// - A tick takes at most kBudgetPerSender requests from each sender, taking
//   turns between senders; the rest wait for the next tick.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "live/protocol.h"
#include "module/threads.h"

namespace host::live {

inline constexpr size_t kMaxPendingPerSender = 256;
inline constexpr size_t kBudgetPerSender = 16;

struct Posted {
  uint64_t sender = 0;
  Request command;
};

// Everything is behind the inbox's own lock.
class Inbox {
 public:
  // Queues a request; false when the sender already has its most waiting
  // (the request is dropped).
  HOST_THREAD(any) bool post(uint64_t sender, const Request& command);

  struct Taken {
    std::vector<Posted> requests;   // this tick's, in turns between senders
    std::vector<uint64_t> dropped;  // senders whose requests were dropped since the last take
  };
  HOST_THREAD(panel) Taken take();

  // How many requests wait, from every sender.
  HOST_THREAD(any) size_t pending() const;

 private:
  mutable std::mutex mutex_;
  std::map<uint64_t, std::deque<Request>> queues_;  // by sender
  std::vector<uint64_t> dropped_;
};

}  // namespace host::live
