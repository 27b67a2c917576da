#pragma once
// DOS (int 21h) as the programs use it: file handles over host files, memory
// blocks, writes to the standard handles, and termination.

#include <array>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/base/far_ptr.h"
#include "pc/devices/cpu.h"
#include "pc/devices/memory.h"
#include "pc/dos/dos_memory.h"
#include "pc/services/host.h"
#include "pc/services/key_input.h"
#include "pc/services/pacer.h"

namespace pc {

class Dos {
 public:
  static constexpr int max_handles = 20;  // the process's job file table
  static constexpr int first_file_handle = 5;
  // The exit status of a program ended by Ctrl-C, as a shell reports an
  // interrupted command.
  static constexpr int control_c_exit_code = 130;
  // Where writes to handles 1 and 2 go; the host's standard output and error
  // unless a console driver takes them.
  using StandardOutput = std::function<void(int handle, std::span<const uint8_t>)>;

  Dos(Cpu& cpu, Memory& memory, DosMemory& dos_memory, Pacer& pacer, Host& host);
  ~Dos();

  int open(std::string_view name, uint8_t access);      // 3Dh: a handle, or -1
  int create(std::string_view name);                    // 3Ch: a handle, or -1
  int32_t read(int handle, std::span<uint8_t> buffer);  // 3Fh: bytes, or -1
  int32_t read(int handle, FarPtr buffer, uint16_t count);
  int32_t write(int handle, std::span<const uint8_t> buffer);  // 40h: bytes, or -1
  int64_t seek(int handle, int32_t offset, int whence);        // 42h: position, or -1
  bool close(int handle);                                      // 3Eh
  // Load and run (4Bh): `program` with the command tail, as a child. The
  // emulated COMMAND.COM is DOS's own; any other program is a host file.
  struct ExecResult {
    bool started = false;
    uint8_t return_code = 0;
  };
  ExecResult exec(std::string_view program, std::string_view tail);
  // Runs words[0], found beside the running program and along PATH (never
  // in the current folder), with the other words as its arguments.
  ExecResult run_program(const std::vector<std::string>& words);
  // A file that a setting names for the parent (a sound file, a trace, a
  // picture): each child writes its own, numbered beside it, so that none
  // overwrites another's.
  void number_for_children(std::string variable, std::string file) {
    child_files_.emplace_back(std::move(variable), std::move(file));
  }
  // A setting every child gets instead of the parent's.
  void set_for_children(std::string variable, std::string value) {
    child_settings_.emplace_back(std::move(variable), std::move(value));
  }

  // The error code of the last call that failed (59h's extended error).
  uint16_t error() const { return static_cast<uint16_t>(error_); }

  void set_standard_output(StandardOutput out) { stdout_ = std::move(out); }

  // Console input (07h, or 08h with Ctrl-C checking): the next key's byte,
  // waiting for it. The end of the keys ends the program as Ctrl-C does.
  uint8_t read_console(bool check_break);
  void set_key_input(KeyInput* keys) { keys_ = keys; }
  // Called each time a program waits for a key (a picture of every screen
  // the user answers is taken there).
  void on_key_wait(std::function<void()> step) { key_wait_ = std::move(step); }
  // Whether a break check has read a key ahead that the program never took.
  bool key_read_ahead() const { return ahead_ >= 0; }
  // Extended break checking (33h): with it on, every call checks for Ctrl-C.
  void set_break_checking(bool on) { break_checking_ = on; }
  // Version (30h): 5.00.
  static constexpr uint8_t version_major = 5;
  // The environment block: "NAME=value" strings, each ended by a NUL, and
  // one more NUL.
  std::vector<uint8_t> environment_block() const;
  // The program's full path, as it stands after the environment block.
  const std::string& program_path() const { return program_path_; }
  void set_program_path(std::string path) { program_path_ = std::move(path); }
  // Resize the program's memory (4Ah): the program keeps what it needs and
  // the rest of conventional memory stays free for children.
  bool resize_program(uint16_t paragraphs);

  DosMemory& memory() { return dos_memory_; }

 private:
  int file_fd(int handle);
  // The hints of a lookup by name: a file of the name here that is not
  // run, a program found nowhere; each once.
  void hint_program_lookup(const std::vector<std::string>& words,
                           const std::optional<std::string>& found);
  // The first free handle for a host file; the file is closed when none is.
  int assign_handle(int fd);
  // Every call costs its entry and exit and, with extended break checking on
  // (or for console calls), looks for a waiting Ctrl-C.
  void call(bool console = false) {
    cpu_.exec(Op::call_far, 4);
    if (keys_ && (console || break_checking_)) check_break();
  }
  void check_break();
  void control_c();

  // A failed call: its error kept for 59h, -1 for the caller.
  int fail(DosError e) {
    error_ = e;
    return -1;
  }

  Cpu& cpu_;
  Memory& memory_;
  DosMemory& dos_memory_;
  Pacer& pacer_;
  Host& host_;
  std::array<int, max_handles> files_;  // host descriptors, -1 when free
  DosError error_ = DosError::none;
  StandardOutput stdout_;
  std::vector<std::pair<std::string, std::string>> child_files_;
  std::vector<std::pair<std::string, std::string>> child_settings_;
  unsigned children_ = 0;
  KeyInput* keys_ = nullptr;
  std::function<void()> key_wait_;
  int ahead_ = -2;  // a key read ahead by a break check; -2 for none
  bool break_checking_ = false;
  std::string program_path_;
  bool here_passed_over_ = false;
  bool missing_said_ = false;
  std::string start_failure_said_;
};

// The one way out of a program, DOS's terminate with a return code: the
// machine finishes the host side and ends the process (pc/machine/).
[[noreturn]] void end_program(int code);

}  // namespace pc
