#include "pc/linux/run/out_of_memory.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "pc/linux/process/child_process.h"
#include "pc/linux/terminal/terminal_restore.h"
#include "pc/posix/temporary_files.h"
#include "pc/posix/write_all.h"

namespace pc::linux_host {
namespace {

const char* program_name = "";
std::terminate_handler runtime_handler = nullptr;

// Whether the reason is memory: a bad_alloc on its way, or no exception at
// all while a mebibyte cannot be had (the runtime could not make the
// exception object; a run that has memory to spare always gets one, so a
// thread left joinable still ends as the runtime ends it).
bool memory_ran_out() {
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::bad_alloc&) {
      return true;
    } catch (...) {
      return false;
    }
  }
  // Through a volatile pointer: a compiler may take a malloc whose block is
  // never used for one that succeeds, and drop it.
  void* (*volatile allocate)(size_t) = std::malloc;
  void* probe = allocate(size_t{1} << 20);
  std::free(probe);
  return probe == nullptr;
}

[[noreturn]] void on_terminate() {
  if (!memory_ran_out()) {
    if (runtime_handler) runtime_handler();
    std::abort();
  }
  // The same steps as a fatal signal's, none of which allocates.
  end_child_on_signal(SIGTERM);
  posix::remove_temporary_files();
  restore_terminal_now();
  static const char said[] = ": out of memory\n";
  (void)posix::write_all(STDERR_FILENO, program_name, std::strlen(program_name));
  (void)posix::write_all(STDERR_FILENO, said, sizeof said - 1);
  _exit(2);
}

}  // namespace

void say_out_of_memory_at_terminate(const char* program) {
  program_name = program;
  runtime_handler = std::set_terminate(on_terminate);
}

}  // namespace pc::linux_host
