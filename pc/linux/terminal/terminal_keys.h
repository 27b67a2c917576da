#pragma once
// Keys as DOS console input sees them. A terminal is put into raw mode (no
// echo, no line editing, Ctrl-C as the byte 3, Enter as 13), and its escape
// sequences for arrows, editing and function keys become 0 followed by the
// PC scan code. Its suspend and quit keys (Ctrl-Z, Ctrl-\) still do what
// the terminal would have done with them: they stop or end the process and
// never reach the program. Anything else (a pipe, a file) gives its bytes
// unchanged.

#include <termios.h>

#include <cstdint>
#include <deque>
#include <optional>

namespace pc::linux_host {

class TerminalKeys {
 public:
  static constexpr int end_of_input = -1;
  // How long an Escape waits for the rest of a sequence.
  static constexpr int escape_timeout_ms = 50;

  // Reads from `fd`. A terminal stays in raw mode until destruction; its
  // settings are registered with terminal_restore for every other way out.
  explicit TerminalKeys(int fd = 0);
  ~TerminalKeys();
  TerminalKeys(const TerminalKeys&) = delete;
  TerminalKeys& operator=(const TerminalKeys&) = delete;

  bool is_terminal() const { return terminal_; }

  // The next byte as it came, waiting up to `timeout_ms` (negative: for as
  // long as it takes). Nothing when none came in time or the input ended.
  std::optional<uint8_t> next_byte(int timeout_ms);
  // The input has ended and every byte of it has been taken.
  bool ended() const { return ended_ && pending_.empty() && !owed_; }

  // The next key, waiting for it: a character byte, or 0 and on the next
  // call the scan code of an extended key; end_of_input once input ended.
  int read_key();
  // Whether read_key() has something to return at once; true also at the
  // end of input, so that the reader learns of it. Suspend and quit keys
  // typed so far are acted on here.
  bool key_available();

  // Takes what has been typed so far without waiting: suspend and quit keys
  // act now, the other bytes are kept, in order, for the reader.
  void take_signal_keys();

  // Raw mode again, if the process was stopped and continued since the last
  // look (the stop gave the terminal back to the shell).
  void take_terminal_back();

 private:
  bool signal_key(uint8_t byte);
  std::optional<int> escape_sequence();
  std::optional<int> control_sequence();
  std::optional<int> utf8_character(uint8_t lead);
  int extended(uint8_t scan_code);
  void push_back(const std::deque<uint8_t>& bytes);

  int fd_;
  bool terminal_;
  bool raw_ = false;
  termios saved_{};
  termios raw_mode_{};
  unsigned continued_ = 0;  // times_continued() when last in raw mode
  bool ended_ = false;
  std::deque<uint8_t> pending_;  // bytes read but given back, in order
  std::optional<uint8_t> owed_;  // the scan code after a 0
};

}  // namespace pc::linux_host
