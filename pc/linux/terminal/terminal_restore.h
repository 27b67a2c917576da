#pragma once
// What to put back on the terminal on every way out: the mode it had before
// raw mode, and the bytes that undo what the screen writer changed. One
// process-wide registry; restoring uses only tcsetattr and write, so the
// signal handlers (pc/linux/process/signals.h) restore through it as well.

#include <termios.h>

#include <string_view>

namespace pc::linux_host {

// The settings to put back on `fd` (taken before switching to raw mode).
void register_terminal_mode(int fd, const termios& saved);
void forget_terminal_mode();

// Bytes that reset what the screen writer changed (colours, cursor shown,
// autowrap), written to `fd` on the way out. At most 63 bytes are kept.
void register_terminal_reset(int fd, std::string_view reset);
void forget_terminal_reset();

// Restores what is registered now and forgets it, so nothing is done twice.
// Async-signal-safe.
void restore_terminal_now();

}  // namespace pc::linux_host
