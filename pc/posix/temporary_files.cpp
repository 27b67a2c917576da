#include "pc/posix/temporary_files.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace pc::posix {
namespace {

// A slot's folder and name are filled in before it is marked in use, so a
// handler sees either nothing or all of it. Sixteen outputs at once is more
// than any run has (sound, trace, picture, mksample's one).
struct TemporarySlot {
  std::atomic<bool> used{false};
  int folder = -1;
  char name[NAME_MAX + 1]{};
};
constexpr int slot_count = 16;
TemporarySlot slots[slot_count];
static_assert(std::atomic<bool>::is_always_lock_free, "used from signal handlers");

std::atomic<bool> committing{false};

void (*preparation)() = nullptr;

}  // namespace

void before_named_temporary_files(void (*prepare)()) {
  preparation = prepare;
}

void prepare_for_named_temporary_file() {
  if (preparation) preparation();
}

int register_temporary_file(int folder, std::string_view name) {
  if (name.size() > NAME_MAX) return -1;
  for (int i = 0; i < slot_count; ++i) {
    if (slots[i].used) continue;
    slots[i].folder = folder;
    std::memcpy(slots[i].name, name.data(), name.size());
    slots[i].name[name.size()] = '\0';
    slots[i].used = true;
    return i;
  }
  return -1;
}

void forget_temporary_file(int slot) {
  if (slot >= 0) slots[slot].used = false;
}

void remove_temporary_files() {
  // A commit on another thread is done in a moment; a second at most.
  for (int i = 0; committing && i < 100; ++i) {
    timespec pause{0, 10'000'000};
    nanosleep(&pause, nullptr);
  }
  for (auto& slot : slots)
    if (slot.used.exchange(false)) unlinkat(slot.folder, slot.name, 0);
}

CommitUnderWay::CommitUnderWay() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &saved_);
  committing = true;
}

CommitUnderWay::~CommitUnderWay() {
  committing = false;
  pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

}  // namespace pc::posix
