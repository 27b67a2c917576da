#include "pc/linux/run/kit_messages.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "pc/base/ascii.h"
#include "pc/base/shown_name.h"
#include "pc/linux/process/signals.h"
#include "pc/posix/output_file.h"
#include "pc/posix/run_files.h"
#include "pc/posix/write_all.h"

namespace pc::linux_host {
namespace {

using posix::write_all;

// The variables a parent hands its children; removed at start so that the
// program never sees them.
constexpr const char* channel_variable = "QUORBO_KIT_CHANNEL";
constexpr const char* no_device_variable = "QUORBO_NO_SOUND_DEVICE";

// Records on the channel: a type letter, the line, a newline.
constexpr char say_record = 'M';
constexpr char fail_record = 'F';
constexpr char no_device_record = 'N';
constexpr char run_file_record = 'R';

struct State {
  std::string program = "quorbo";
  int parent = -1;  // the channel to the parent, or -1 at the top level
  bool failed = false;
  bool holding = false;
  std::vector<std::string> held;
  bool no_device = false;
  std::string from_child;  // a child's record not yet complete
};

State& state() {
  static State s;
  return s;
}

std::function<void(std::string_view)>& notice_display() {
  static std::function<void(std::string_view)> display;
  return display;
}

// The notice while it is held, for a display that comes after it.
std::string& held_notice() {
  static std::string line;
  return line;
}

// A folder the sound files could be written in: the current one when it can
// be written, else the home folder, else /tmp; as a path that holds wherever
// the line is read. `here` tells whether it is the current one.
std::string writable_folder(bool& here) {
  here = false;
  if (char* cwd = getcwd(nullptr, 0)) {
    std::string folder = cwd;
    std::free(cwd);
    if (access(folder.c_str(), W_OK | X_OK) == 0) {
      here = true;
      return shown_name(folder);
    }
  }
  const char* home = std::getenv("HOME");
  if (home && *home == '/' && access(home, W_OK | X_OK) == 0) return shown_name(home);
  return "/tmp";
}

// Names the folder the files would land in, and the numbered files of the
// programs it starts only for a program that starts any (VELORIN).
std::string no_device_notice() {
  bool here = false;
  std::string folder = writable_folder(here);
  bool starts_programs = equal_ignoring_case(state().program, "velorin");
  std::string file = here ? "out.wav" : (folder == "/" ? "" : folder) + "/out.wav";
  std::string files = starts_programs
                          ? "files (" + file + ", and out.1.wav, ... for the programs it starts)"
                          : file;
  return "no sound device, so nothing is heard; QUORBO_SOUND=" + file + " renders the sound into " +
         files + (here ? " in " + folder : "") + " instead" +
         (here ? "" : " (the current folder cannot be written)");
}

// The held lines once more, for a signal that ends the run: the handler may
// read them at any moment, so they are copied into fixed room, the length
// published after the bytes. Lines past the room are printed only on the
// ordinary ways out.
char fatal_copy[1 << 16];
std::atomic<size_t> fatal_length{0};
static_assert(std::atomic<size_t>::is_always_lock_free, "read by a signal handler");

void copy_for_fatal_end(std::string_view text) {
  size_t length = fatal_length.load(std::memory_order_relaxed);
  if (text.size() > sizeof fatal_copy - length) return;
  std::memcpy(fatal_copy + length, text.data(), text.size());
  fatal_length.store(length + text.size(), std::memory_order_release);
}

// Async-signal-safe: runs after the terminal is restored, the cursor below
// the screen.
void print_held_on_fatal_end(int) {
  write_all(2, std::string_view(fatal_copy, fatal_length.exchange(0, std::memory_order_acquire)));
}

// A whole line, prefixed already: to the parent, held, or printed.
void emit(char type, std::string_view unsafe) {
  State& s = state();
  // A value that reached the line unquoted acts on no terminal and makes no
  // second line (nor, to a parent, a second record).
  std::string line = controls_escaped(unsafe);
  if (s.parent >= 0) {
    std::string record(1, type);
    record.append(line);
    record.push_back('\n');
    write_all(s.parent, record);
    return;
  }
  if (line.empty()) return;
  std::string text(line);
  text.push_back('\n');
  if (s.holding) {
    copy_for_fatal_end(text);
    s.held.push_back(std::move(text));
  } else
    write_all(2, text);
}

// A file name in a record: a newline or backslash in it escaped, so that
// the record stays one line.
std::string escaped(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

std::string unescaped(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      ++i;
      out += text[i] == 'n' ? '\n' : text[i];
    } else {
      out += text[i];
    }
  }
  return out;
}

void take_record(std::string_view record) {
  if (record.empty()) return;
  std::string_view line = record.substr(1);
  switch (record[0]) {
    case fail_record:
      state().failed = true;
      emit(fail_record, line);
      break;
    case no_device_record:
      note_no_sound_device();
      break;
    case run_file_record:
      // A file the child opened, created or ran: the run's, so no output of
      // the parent replaces it (and the parent tells its own parent).
      posix::note_run_file(unescaped(line));
      break;
    default:
      emit(say_record, line);
      break;
  }
}

}  // namespace

namespace {

// The proof that a channel is this process's own: random, made once.
const std::string& own_token() {
  static const std::string token = [] {
    unsigned char bytes[16] = {};
    size_t got = 0;
    while (got < sizeof bytes) {
      ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes) {
      text += digits[b >> 4];
      text += digits[b & 15];
    }
    return text;
  }();
  return token;
}

// "FD:PID:TOKEN": the channel's descriptor, the process that made it, which
// is the parent of a program that the kit started, and its token, which the
// parent also sent into the channel before the program started. A variable
// set by hand, or one a program of the run left to its own children, has no
// socket behind it that gives the token: it is no channel.
bool parse_channel(const char* value, int& fd, pid_t& parent) {
  char* end = nullptr;
  long number = std::strtol(value, &end, 10);
  if (end == value || *end != ':' || number <= 2 || number >= 1024) return false;
  const char* pid_text = end + 1;
  long pid = std::strtol(pid_text, &end, 10);
  if (end == pid_text || *end != ':' || pid <= 1) return false;
  std::string_view token(end + 1);
  if (token.size() != 32) return false;
  struct stat st;
  // Only a socket: a stray variable must not send records into a file.
  if (fstat(static_cast<int>(number), &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  char sent[40];
  ssize_t n = recv(static_cast<int>(number), sent, sizeof sent, MSG_DONTWAIT);
  if (n != 33 || std::string_view(sent, 32) != token || sent[32] != '\n') return false;
  fd = static_cast<int>(number);
  parent = static_cast<pid_t>(pid);
  return true;
}

// Nobody reads the channel any more: its other end, which only the parent
// held, is closed.
bool reader_gone(int fd) {
  pollfd p{fd, POLLOUT, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP));
}

// The signal that ends a child when its parent's thread that started it
// ends: SIGTERM, whose handler cleans up, unless that is ignored.
int death_signal() {
  struct sigaction term {};
  sigaction(SIGTERM, nullptr, &term);
  return term.sa_handler == SIG_IGN ? SIGKILL : SIGTERM;
}

}  // namespace

void start_kit_messages(std::string program) {
  State& s = state();
  s.program = std::move(program);
  bool from_kit = false;
  int fd = -1;
  pid_t parent = 0;
  if (const char* v = std::getenv(channel_variable); v && parse_channel(v, fd, parent)) {
    // A program of the run ends with its parent. Tied first, then checked:
    // a parent that dies after the check ends us through the signal, one
    // that died before has left us to another parent already.
    prctl(PR_SET_PDEATHSIG, death_signal());
    if (getppid() == parent) {
      from_kit = true;
      s.parent = fd;
      fcntl(s.parent, F_SETFD, FD_CLOEXEC);
      posix::commit_only_while_parent_is(parent);
      posix::on_run_file_noted(
          [](const std::string& name) { emit(run_file_record, escaped(name)); });
    } else if (reader_gone(fd)) {
      _exit(128 + SIGTERM);
    } else {
      prctl(PR_SET_PDEATHSIG, 0);
    }
  }
  unsetenv(channel_variable);
  if (const char* v = std::getenv(no_device_variable)) {
    // The kit's word for its children; set by hand it is not taken.
    s.no_device = from_kit && std::string_view(v) == "1";
    unsetenv(no_device_variable);
  }
}

bool kit_top_level() {
  return state().parent < 0;
}

void kit_say(std::string_view line) {
  emit(say_record, state().program + ": " + std::string(line));
}

void kit_say_now(std::string_view line) {
  State& s = state();
  bool holding = std::exchange(s.holding, false);
  kit_say(line);
  s.holding = holding;
}

void kit_fail(std::string_view line) {
  state().failed = true;
  emit(fail_record, state().program + ": " + std::string(line));
}

bool kit_failed() {
  return state().failed;
}

void hold_kit_messages_for(int screen_fd) {
  struct stat screen, err;
  if (!isatty(2) || fstat(screen_fd, &screen) != 0 || fstat(2, &err) != 0) return;
  if (screen.st_rdev != err.st_rdev) return;
  state().holding = true;
  static bool on_fatal_end =
      at_fatal_end(FatalEndStage::after_terminal_restore, print_held_on_fatal_end);
  (void)on_fatal_end;
  install_signal_handlers();  // for the held lines to come out on a fatal end
}

void release_kit_messages(bool mid_line) {
  State& s = state();
  s.holding = false;
  held_notice().clear();
  fatal_length.store(0, std::memory_order_release);
  if (mid_line && !s.held.empty()) write_all(2, "\r\n");
  for (const std::string& line : s.held) write_all(2, line);
  s.held.clear();
}

bool sound_device_absent() {
  return state().no_device;
}

void set_notice_display(std::function<void(std::string_view line)> display) {
  notice_display() = std::move(display);
  if (notice_display() && state().holding && !held_notice().empty())
    notice_display()(held_notice());
}

void note_no_sound_device() {
  State& s = state();
  if (s.no_device) return;
  s.no_device = true;
  if (s.parent >= 0) {
    emit(no_device_record, "");
    return;
  }
  std::string line = no_device_notice();
  kit_say(line);
  if (!s.holding) return;
  held_notice() = s.program + ": " + line;
  if (notice_display()) notice_display()(held_notice());
}

bool say_no_sound_device_now() {
  State& s = state();
  if (!held_notice().empty()) {
    // Held already: out of the held lines, and said now instead.
    std::string text = held_notice() + "\n";
    held_notice().clear();
    fatal_length.store(0, std::memory_order_release);
    std::erase(s.held, text);
    for (const std::string& line : s.held) copy_for_fatal_end(line);
    write_all(2, text);
    return true;
  }
  if (s.no_device) return false;
  s.no_device = true;
  if (s.parent >= 0) {
    emit(no_device_record, "");
    return false;
  }
  kit_say_now(no_device_notice());
  return true;
}

std::vector<std::pair<std::string, std::optional<std::string>>> kit_child_environment() {
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  env.emplace_back(channel_variable, std::to_string(channel_fd) + ":" +
                                         std::to_string(static_cast<long>(getpid())) + ":" +
                                         own_token());
  if (state().no_device)
    env.emplace_back(no_device_variable, "1");
  else
    env.emplace_back(no_device_variable, std::nullopt);
  return env;
}

std::string kit_channel_proof() {
  return own_token() + "\n";
}

void kit_channel_bytes(std::span<const uint8_t> bytes) {
  std::string& pending = state().from_child;
  for (uint8_t b : bytes) {
    if (b == '\n') {
      std::string record = std::move(pending);
      pending.clear();
      take_record(record);
    } else if (pending.size() < 4096) {
      pending.push_back(static_cast<char>(b));
    }
  }
}

void kit_channel_closed() {
  std::string record = std::move(state().from_child);
  state().from_child.clear();
  take_record(record);
}

}  // namespace pc::linux_host
