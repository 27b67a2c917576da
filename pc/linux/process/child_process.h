#pragma once
// Child processes for DOS's load-and-run: a program found by DOS rules, run
// with its arguments (never through a host shell), its standard output and
// error passed back as they come, its exit status returned.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "pc/base/result.h"
#include "pc/services/host.h"

namespace pc::linux_host {

// The process environment, "NAME=value" strings ending in a null pointer.
char** environment();

// The host path of program `name`: looked up beside `program_path` (the
// folder of the name it was started under, then of the file that name leads
// to), then in each absolute folder of PATH, with the letter case ignored;
// only executable files. The current folder is never looked in, nor a PATH
// entry relative to it: a game folder's files must not run as programs.
std::optional<std::string> find_program(const std::string& name, const std::string& program_path);

// Runs `path` with `args` (args[0] is the name it is called by) in the
// current folder, with the process environment changed by `env` (a value of
// nullopt removes the variable), standard input from /dev/null, and waits.
// The child also gets the kit's message channel. Its exit status, or 128 +
// the signal that ended it; or why it could not be started ("cannot run
// PATH: Exec format error").
Result<int> run_child(const std::string& path, const std::vector<std::string>& args,
                      const EnvironmentChanges& env, const ChildOutput& output);

// A descriptor every child gets as its own, named by `variable` as
// "/dev/fd/N" (a trace written into a device or FIFO is the whole run's).
void pass_to_children(std::string variable, int fd);
// While a child runs, `readable` is called whenever `fd` has something to
// read (the terminal's keys, so that its suspend and quit keys act during a
// play); an empty function stops the watch.
void watch_while_child_runs(int fd, std::function<void()> readable);
// Work done before each child starts (a buffered trace written out, so the
// child's lines follow the parent's).
void before_each_child(std::function<void()> step);

// For the fatal-signal handler: sends the signal to the running child and
// waits a short while for it to end. Async-signal-safe.
void end_child_on_signal(int signal_number);

}  // namespace pc::linux_host
