#include "core/temporary_files.hpp"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <utility>

namespace corvane {
namespace {

// A run has at most three at once: its lock, a YAML file's rewrite before that, a product's partial
// file; a stage that writes while another file is open still fits.
constexpr int kSlots = 8;

// The handler runs on the program's one thread, between two of its instructions: a slot's path is
// complete before the release store marks it used, and a slot is marked free before it is reused.
struct Slot {
  std::atomic<bool> used{false};
  char path[PATH_MAX];
};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler may only read lock-free atomics");

Slot slots[kSlots];

}  // namespace

TemporaryFile::TemporaryFile(std::string path) : path_(std::move(path)) {
  if (path_.size() >= PATH_MAX) return;
  for (int i = 0; i < kSlots; ++i) {
    Slot& slot = slots[i];
    if (slot.used.load(std::memory_order_acquire)) continue;
    std::memcpy(slot.path, path_.c_str(), path_.size() + 1);
    slot.used.store(true, std::memory_order_release);
    slot_ = i;
    return;
  }
}

TemporaryFile::~TemporaryFile() {
  if (slot_ >= 0) slots[slot_].used.store(false, std::memory_order_release);
}

void remove_temporary_files() noexcept {
  for (Slot& slot : slots) {
    if (slot.used.load(std::memory_order_acquire)) (void)::unlink(slot.path);
  }
}

}  // namespace corvane
