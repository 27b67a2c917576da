#include "pc/dos/dos.h"

#include <cstdio>
#include <string>
#include <vector>

#include "pc/base/ascii.h"
#include "pc/base/child_file_name.h"
#include "pc/base/shown_name.h"
#include "pc/dos/command_interpreter.h"
#include "pc/services/run_hints.h"

namespace pc {

Dos::Dos(Cpu& cpu, Memory& memory, DosMemory& dos_memory, Pacer& pacer, Host& host)
    : cpu_(cpu), memory_(memory), dos_memory_(dos_memory), pacer_(pacer), host_(host) {
  files_.fill(-1);
  // DOS's own Ctrl-C handler ends the program.
  cpu_.set_vector(0x23, [] { end_program(control_c_exit_code); });
}

void Dos::check_break() {
  if (ahead_ == -2 && keys_->key_available()) ahead_ = keys_->read_key();
  // The end of the keys counts as Ctrl-C only when a key is read.
  if (ahead_ == 3) {
    ahead_ = -2;
    control_c();
  }
}

void Dos::control_c() {
  static constexpr uint8_t echo[] = {'^', 'C', '\r', '\n'};
  if (stdout_) stdout_(1, echo);
  cpu_.interrupt(0x23);
}

uint8_t Dos::read_console(bool check_break) {
  // The call's way in and out through int 21h's dispatch, about four far
  // calls' worth: the kit's estimate.
  cpu_.exec(Op::call_far, 4);
  if (key_wait_) key_wait_();
  for (;;) {
    int key = ahead_;
    ahead_ = -2;
    if (key == -2) key = keys_ ? keys_->read_key() : KeyInput::end_of_input;
    if (check_break && (key == 3 || key == KeyInput::end_of_input)) {
      control_c();
      continue;  // a handler that returns lets the program go on
    }
    if (key == KeyInput::end_of_input) end_program(control_c_exit_code);
    return static_cast<uint8_t>(key);
  }
}

std::vector<uint8_t> Dos::environment_block() const {
  std::vector<uint8_t> block;
  for (const std::string& entry : host_.environment()) {
    block.insert(block.end(), entry.begin(), entry.end());
    block.push_back(0);
  }
  block.push_back(0);
  return block;
}

bool Dos::resize_program(uint16_t) {
  call();
  return true;
}

Dos::~Dos() {
  for (int fd : files_)
    if (fd >= 0) host_.close_file(fd);
}

int Dos::file_fd(int handle) {
  if (handle < first_file_handle || handle >= max_handles || files_[handle] < 0) {
    error_ = DosError::invalid_handle;
    return -1;
  }
  return files_[handle];
}

int Dos::assign_handle(int fd) {
  for (int h = first_file_handle; h < max_handles; ++h) {
    if (files_[h] < 0) {
      files_[h] = fd;
      return h;
    }
  }
  host_.close_file(fd);
  error_ = DosError::too_many_files;
  return -1;
}

int Dos::open(std::string_view name, uint8_t access) {
  call();
  auto path = host_.resolve_dos_name(name, false);
  if (!path) return fail(path.error());
  auto fd = host_.open_file(*path, access);
  if (!fd) return fail(fd.error());
  return assign_handle(*fd);
}

int Dos::create(std::string_view name) {
  call();
  auto path = host_.resolve_dos_name(name, true);
  if (!path) return fail(path.error());
  auto fd = host_.create_file(*path);
  if (!fd) return fail(fd.error());
  return assign_handle(*fd);
}

int32_t Dos::read(int handle, std::span<uint8_t> buffer) {
  call(handle == 0);
  int fd = file_fd(handle);
  if (fd < 0) return -1;
  auto n = host_.read_file(fd, buffer);
  if (!n) return fail(n.error());
  return static_cast<int32_t>(*n);
}

int32_t Dos::read(int handle, FarPtr buffer, uint16_t count) {
  std::vector<uint8_t> bytes(count);
  int32_t n = read(handle, std::span<uint8_t>(bytes));
  FarPtr p = buffer;
  for (int32_t i = 0; i < n; ++i, p = p.next()) memory_.write8(p, bytes[static_cast<size_t>(i)]);
  return n;
}

int32_t Dos::write(int handle, std::span<const uint8_t> buffer) {
  call(handle <= 2);
  if ((handle == 1 || handle == 2) && stdout_) {
    stdout_(handle, buffer);
    return static_cast<int32_t>(buffer.size());
  }
  int fd = handle == 1 || handle == 2 ? handle : file_fd(handle);
  if (fd < 0) return -1;
  auto n = host_.write_file(fd, buffer);
  if (!n) return fail(n.error());
  return static_cast<int32_t>(*n);
}

int64_t Dos::seek(int handle, int32_t offset, int whence) {
  call();
  int fd = file_fd(handle);
  if (fd < 0) return -1;
  auto r = host_.seek_file(fd, offset, whence);
  if (!r) return fail(r.error());
  return *r;
}

bool Dos::close(int handle) {
  call();
  int fd = file_fd(handle);
  if (fd < 0) return false;
  files_[handle] = -1;
  return host_.close_file(fd);
}

namespace {

bool names_command_com(std::string_view program) {
  size_t cut = program.find_last_of("\\/:");
  std::string_view base = cut == std::string_view::npos ? program : program.substr(cut + 1);
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  return equal_ignoring_case(base, "COMMAND.COM");
}

}  // namespace

void Dos::hint_program_lookup(const std::vector<std::string>& words,
                              const std::optional<std::string>& found) {
  // A file of the name in the current folder came with the files the
  // program works on, not with the kit, and is never run; said once.
  if (!here_passed_over_) {
    if (auto here = host_.resolve_dos_name(words[0], false)) {
      here_passed_over_ = true;
      std::string name = here->substr(here->find_last_of('/') + 1);
      hint(shown_name(name) + " in this folder is not run, since only the kit's own programs are" +
           (found ? "; " + shown_name(*found) + " is run instead" : std::string()));
    }
  }
  if (found || missing_said_) return;
  missing_said_ = true;
  std::string command;
  for (const std::string& word : words) command += (command.empty() ? "" : " ") + word;
  std::string where = program_path_.empty() ? "is not found along PATH"
                                            : "is found neither beside " +
                                                  shown_name(program_path_) + " nor along PATH";
  hint(words[0] + " " + where + ", so \"" + command +
       "\" could not run and nothing could be heard");
}

Dos::ExecResult Dos::exec(std::string_view program, std::string_view tail) {
  call();
  if (names_command_com(program)) return {true, run_command_interpreter(*this, tail)};
  auto path = host_.resolve_dos_name(program, false);
  if (!path) {
    fail(path.error());
    return {};
  }
  std::vector<std::string> words = split_command(tail);
  words.insert(words.begin(), std::string(program));
  return run_program(words);
}

Dos::ExecResult Dos::run_program(const std::vector<std::string>& words) {
  std::optional<std::string> path;
  if (words[0].find_first_of("/\\") != std::string::npos) {
    if (auto found = host_.resolve_dos_name(words[0], false)) path = *found;
  } else {
    path = host_.find_program(words[0], program_path_);
    hint_program_lookup(words, path);
  }
  if (!path) {
    fail(DosError::file_not_found);
    return {};
  }
  EnvironmentChanges env;
  ++children_;
  // The settings first: a child's own numbered file decides over them.
  for (const auto& [variable, value] : child_settings_) env.emplace_back(variable, value);
  for (const auto& [variable, file] : child_files_)
    env.emplace_back(variable, child_file_name(file, children_));
  uint64_t since = host_.wall_ns();
  auto output = [this](int handle, std::span<const uint8_t> bytes) {
    if (stdout_)
      stdout_(handle, bytes);
    else
      (void)host_.write_file(handle, bytes);
  };
  Result<int> status = host_.run_child(*path, words, env, output);
  pacer_.waited_since(since, Pacer::Wait::for_the_host);
  if (!status) {
    // DOS knows only that it found no program to load; the user is told
    // why, once for each reason.
    std::string why = status.error() + ", so nothing could be heard";
    if (why != start_failure_said_) hint(why);
    start_failure_said_ = why;
    fail(DosError::file_not_found);
    return {};
  }
  return {true, static_cast<uint8_t>(*status)};
}

}  // namespace pc
