#include "pc/linux/terminal/terminal_keys.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

#include "pc/base/cp437.h"
#include "pc/linux/process/signals.h"
#include "pc/linux/terminal/terminal_restore.h"

namespace pc::linux_host {

namespace {

constexpr uint8_t escape = 0x1B;

struct KeyName {
  int name;
  uint8_t scan_code;
};

// The final letter of ESC [ ... letter or ESC O letter, and the PC key's scan code.
constexpr KeyName letter_keys[] = {
    {'A', 0x48}, {'B', 0x50}, {'C', 0x4D}, {'D', 0x4B},  // arrows: up, down, right, left
    {'H', 0x47}, {'F', 0x4F},                            // Home, End
    {'P', 0x3B}, {'Q', 0x3C}, {'R', 0x3D}, {'S', 0x3E},  // F1-F4
    {'Z', 0x0F},                                         // Shift-Tab
};

// The number of ESC [ number ~ (VT220 style), and the PC key's scan code.
constexpr KeyName numbered_keys[] = {
    {1, 0x47},  {7, 0x47},  {4, 0x4F},  {8, 0x4F},               // Home, End
    {2, 0x52},  {3, 0x53},  {5, 0x49},  {6, 0x51},               // Ins, Del, PgUp, PgDn
    {11, 0x3B}, {12, 0x3C}, {13, 0x3D}, {14, 0x3E}, {15, 0x3F},  // F1-F5
    {17, 0x40}, {18, 0x41}, {19, 0x42}, {20, 0x43}, {21, 0x44},  // F6-F10
    {23, 0x85}, {24, 0x86},                                      // F11, F12
};

// The scan code `table` gives for `name`, if any.
template <size_t N>
std::optional<uint8_t> look_up(const KeyName (&table)[N], int name) {
  for (const KeyName& key : table) {
    if (key.name == name) return key.scan_code;
  }
  return std::nullopt;
}

}  // namespace

TerminalKeys::TerminalKeys(int fd) : fd_(fd), terminal_(isatty(fd) == 1) {
  if (!terminal_ || tcgetattr(fd_, &saved_) != 0) return;
  termios raw = saved_;
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  // Timeouts are poll's business; a read returns as soon as a byte is there.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  raw_mode_ = raw;
  install_signal_handlers();
  continued_ = times_continued();
  register_terminal_mode(fd_, saved_);
  raw_ = tcsetattr(fd_, TCSANOW, &raw) == 0;
  if (!raw_) forget_terminal_mode();
}

TerminalKeys::~TerminalKeys() {
  if (!raw_) return;
  tcsetattr(fd_, TCSANOW, &saved_);
  forget_terminal_mode();
}

void TerminalKeys::take_terminal_back() {
  if (!raw_) return;
  unsigned continued = times_continued();
  if (continued == continued_) return;
  continued_ = continued;
  register_terminal_mode(fd_, saved_);
  tcsetattr(fd_, TCSANOW, &raw_mode_);
}

// The terminal's own suspend and quit characters, as it was set before raw
// mode, and only if it had them on (stty -isig makes them ordinary keys).
bool TerminalKeys::signal_key(uint8_t byte) {
  if (!raw_ || !(saved_.c_lflag & ISIG)) return false;
  auto is = [byte](cc_t character) { return character != _POSIX_VDISABLE && character == byte; };
  if (is(saved_.c_cc[VSUSP])) {
    // As the terminal does: the whole foreground job stops (a pipeline, a
    // shell script around us), not only this process.
    pid_t group = tcgetpgrp(fd_);
    // The terminal is given back before the job stops: the shell takes it
    // as soon as the process it started has stopped, and a restore from
    // our own stop handler would then come from the background, stopped by
    // SIGTTOU, and could miss the shell's SIGCONT. (An ignored stop changes
    // nothing, so the terminal stays ours.)
    struct sigaction stop {};
    sigaction(SIGTSTP, nullptr, &stop);
    if (stop.sa_handler != SIG_IGN) restore_terminal_now();
    if (group > 0 && group == getpgrp())
      kill(-group, SIGTSTP);
    else
      raise(SIGTSTP);
    take_terminal_back();
    return true;
  }
  if (is(saved_.c_cc[VQUIT])) {
    // Its handler restores the terminal and ends the process; ignored, the
    // key is gone as it would have been.
    raise(SIGQUIT);
    return true;
  }
  return false;
}

void TerminalKeys::take_signal_keys() {
  if (!raw_) return;
  for (;;) {
    pollfd ready{fd_, POLLIN, 0};
    if (poll(&ready, 1, 0) != 1 || !(ready.revents & POLLIN)) return;
    uint8_t byte;
    ssize_t n = read(fd_, &byte, 1);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n != 1) {
      ended_ = true;
      return;
    }
    if (!signal_key(byte)) pending_.push_back(byte);
  }
}

std::optional<uint8_t> TerminalKeys::next_byte(int timeout_ms) {
  if (!pending_.empty()) {
    uint8_t byte = pending_.front();
    pending_.pop_front();
    return byte;
  }
  if (ended_) return std::nullopt;
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int wait = -1;
    if (timeout_ms >= 0) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now()).count();
      wait = static_cast<int>(left > 0 ? left : 0);
    }
    pollfd ready{fd_, POLLIN, 0};
    int polled = poll(&ready, 1, wait);
    if (polled < 0 && errno == EINTR) {
      take_terminal_back();
      continue;
    }
    if (polled == 0) return std::nullopt;
    // One byte at a time: what we do not take stays in a pipe for whoever
    // reads it next (a child started on the same input).
    uint8_t byte;
    ssize_t n = read(fd_, &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // The end of a file or pipe, or a terminal hung up.
    ended_ = true;
    return std::nullopt;
  }
}

int TerminalKeys::read_key() {
  if (owed_) {
    uint8_t scan_code = *owed_;
    owed_.reset();
    return scan_code;
  }
  for (;;) {
    take_terminal_back();
    std::optional<uint8_t> byte = next_byte(-1);
    if (!byte) return end_of_input;
    if (!terminal_) return *byte;
    if (signal_key(*byte)) continue;
    std::optional<int> key;
    if (*byte == escape) {
      key = escape_sequence();
    } else if (*byte == 0x7F) {
      key = 0x08;  // the Backspace key sends DEL; the PC's gives 8
    } else if (*byte == 0x00) {
      key = extended(0x03);  // Ctrl-@, as the PC reports Ctrl-2
    } else if (*byte >= 0xC2 && *byte <= 0xF4) {
      key = utf8_character(*byte);
    } else {
      key = *byte;
    }
    if (key) return *key;
    // A sequence or character that has no PC key: skip it.
  }
}

bool TerminalKeys::key_available() {
  take_terminal_back();
  // A suspend or quit key is no key for the reader: taken out here, so that
  // being told "available" never leaves it waiting for one.
  while (terminal_ && !owed_) {
    std::optional<uint8_t> byte = next_byte(0);
    if (!byte) break;
    if (!signal_key(*byte)) {
      pending_.push_front(*byte);
      break;
    }
  }
  if (owed_ || !pending_.empty() || ended_) return true;
  pollfd ready{fd_, POLLIN, 0};
  return poll(&ready, 1, 0) > 0;
}

int TerminalKeys::extended(uint8_t scan_code) {
  owed_ = scan_code;
  return 0;
}

void TerminalKeys::push_back(const std::deque<uint8_t>& bytes) {
  pending_.insert(pending_.begin(), bytes.begin(), bytes.end());
}

// After an Escape: a lone Escape has nothing behind it within the timeout;
// anything that does not start a sequence is given back as the next keys.
std::optional<int> TerminalKeys::escape_sequence() {
  std::optional<uint8_t> next = next_byte(escape_timeout_ms);
  if (!next) return escape;
  if (*next == '[') return control_sequence();
  if (*next == 'O') {
    std::optional<uint8_t> final = next_byte(escape_timeout_ms);
    if (!final) {
      push_back({'O'});
      return escape;
    }
    std::optional<uint8_t> key = look_up(letter_keys, *final);
    if (key) return extended(*key);
    return std::nullopt;
  }
  push_back({*next});
  return escape;
}

// ESC [ parameters final. Modifiers (the ;5 of Ctrl-Right and the like) are
// ignored; complete sequences we do not know are skipped, and a broken one is
// given back after the Escape.
std::optional<int> TerminalKeys::control_sequence() {
  std::deque<uint8_t> seen{'['};
  std::string parameters;
  for (;;) {
    std::optional<uint8_t> byte = next_byte(escape_timeout_ms);
    if (!byte) break;
    seen.push_back(*byte);
    if (seen.size() == 2 && *byte == '[') {
      // The Linux console's F1-F5: ESC [ [ A to E.
      std::optional<uint8_t> letter = next_byte(escape_timeout_ms);
      if (!letter) break;
      seen.push_back(*letter);
      if (*letter >= 'A' && *letter <= 'E')
        return extended(static_cast<uint8_t>(0x3B + *letter - 'A'));
      break;
    }
    if (*byte >= 0x20 && *byte <= 0x3F) {
      if (parameters.size() > 16) break;
      parameters += static_cast<char>(*byte);
      continue;
    }
    if (*byte < 0x40 || *byte > 0x7E) break;
    std::optional<uint8_t> key;
    if (*byte == '~') {
      key = look_up(numbered_keys, std::atoi(parameters.c_str()));
    } else {
      key = look_up(letter_keys, *byte);
    }
    if (key) return extended(*key);
    return std::nullopt;
  }
  push_back(seen);
  return escape;
}

// A character typed on a UTF-8 terminal, as the code page 437 byte the PC
// keyboard would give for it; characters the code page lacks are skipped.
std::optional<int> TerminalKeys::utf8_character(uint8_t lead) {
  int length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  char32_t character = lead & (0x3F >> (length - 1));
  for (int i = 1; i < length; ++i) {
    std::optional<uint8_t> byte = next_byte(escape_timeout_ms);
    if (!byte) return std::nullopt;
    if ((*byte & 0xC0) != 0x80) {
      push_back({*byte});
      return std::nullopt;
    }
    character = character << 6 | (*byte & 0x3F);
  }
  std::optional<uint8_t> byte = unicode_to_cp437(character);
  if (byte) return *byte;
  return std::nullopt;
}

}  // namespace pc::linux_host
