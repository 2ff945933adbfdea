// The panel thread's inbox: each client's commands queued apart, so that no
// client can starve the others or pin unbounded memory.
//
// - Commands that only replace state (setting or releasing one input, a seek,
//   the player's speed) replace the sender's earlier one of the same kind
//   still waiting: the newest wins, where the first stood.
// - Each sender has at most kMaxPendingPerSender commands waiting; past that
//   a command is dropped, and the sender is told once a tick.
// - A tick takes at most kBudgetPerSender commands from each sender, taking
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

namespace host::bench {

inline constexpr size_t kMaxPendingPerSender = 256;
inline constexpr size_t kBudgetPerSender = 16;

struct Posted {
  uint64_t sender = 0;
  Command command;
};

// Everything is behind the inbox's own lock.
class Inbox {
 public:
  // Queues a command; false when the sender already has its most waiting
  // (the command is dropped).
  HOST_THREAD(any) bool post(uint64_t sender, const Command& command);

  struct Taken {
    std::vector<Posted> commands;   // this tick's, in turns between senders
    std::vector<uint64_t> dropped;  // senders whose commands were dropped since the last take
  };
  HOST_THREAD(panel) Taken take();

  // How many commands wait, from every sender.
  HOST_THREAD(any) size_t pending() const;

 private:
  mutable std::mutex mutex_;
  std::map<uint64_t, std::deque<Command>> queues_;  // by sender
  std::vector<uint64_t> dropped_;
};

}  // namespace host::bench
