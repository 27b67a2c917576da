#pragma once
// The named temporary files that a fatal signal must remove, so that an
// interrupted run leaves the old file as it was and nothing beside it. A file
// of no name (O_TMPFILE) needs no such care: it goes with the process.

#include <signal.h>

#include <string_view>

namespace pc::posix {

// Called before the first named temporary file is made: the Linux host
// installs its signal handlers there, which call remove_temporary_files().
void before_named_temporary_files(void (*prepare)());
void prepare_for_named_temporary_file();

// Notes `name` in the folder open on `folder` for removal; its slot, or -1
// when every slot is taken (the file then is only removed on the ordinary
// ways out).
int register_temporary_file(int folder, std::string_view name);
// The file of `slot` (-1 for none) was renamed or removed.
void forget_temporary_file(int slot);

// Removes every registered file, after waiting (a second at most) for a
// commit under way on another thread. Safe in a signal handler (atomics,
// nanosleep and unlinkat only).
void remove_temporary_files();

// For a commit's life: every signal held on this thread, and
// remove_temporary_files() on another thread waits, so that it neither
// removes a name under the rename nor leaves it behind.
class CommitUnderWay {
 public:
  CommitUnderWay();
  ~CommitUnderWay();
  CommitUnderWay(const CommitUnderWay&) = delete;
  CommitUnderWay& operator=(const CommitUnderWay&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace pc::posix
