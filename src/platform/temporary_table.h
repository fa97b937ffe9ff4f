// The table of temporary files in flight that both systems' cleanup reads
// (a signal handler, a console handler): how a thread takes an entry.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

namespace kelmetra::platform {

// An entry's state; kRemoving only where the cleanup claims an entry first.
enum EntryState : int { kFree, kMaking, kPending, kRemoving };
static_assert(std::atomic<int>::is_always_lock_free);

// A free entry of `table`, now kMaking, for a file about to be made; -1 with
// the reason when all are taken or the cleanup has begun (`ending`), which
// it sees in either order, as both are sequentially consistent.
template <class Entry, std::size_t kCount>
int TakeEntry(Entry (&table)[kCount], const std::atomic<bool>& ending, std::string& reason) {
  std::size_t slot = 0;
  for (int free = kFree; slot < kCount; ++slot, free = kFree) {
    if (table[slot].state.compare_exchange_strong(free, kMaking)) break;
  }
  if (slot == kCount) {
    reason = "more than " + std::to_string(kCount) + " output files are open at once";
    return -1;
  }
  if (ending.load()) {
    table[slot].state.store(kFree);
    reason = "the program is ending";
    return -1;
  }
  return static_cast<int>(slot);
}

}  // namespace kelmetra::platform
