#pragma once
// Putting the terminal back the way we found it on every way out: the normal
// end, exit(), and the signals that end the process; and for a stop (Ctrl-Z,
// kill -TSTP) until the process is continued. One process-wide registry holds
// what to restore; the signal handlers use only tcsetattr and write on it.

#include <termios.h>

#include <string_view>

namespace pc::host {

// The settings to put back on `fd` (taken before switching to raw mode).
void register_terminal_mode(int fd, const termios& saved);
void forget_terminal_mode();

// Bytes that reset what the screen writer changed (colours, cursor shown,
// autowrap), written to `fd` on the way out. At most 63 bytes are kept.
void register_terminal_reset(int fd, std::string_view reset);
void forget_terminal_reset();

// Installs, once, the handlers for SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV
// and SIGABRT (end the running child, restore, remove unfinished output
// files, then die of the signal as before), for SIGTSTP (restore, then stop
// as before), for SIGCONT and SIGWINCH (counted for times_continued() and
// take_resize()), and an atexit hook. Signals the process was started with
// ignored stay ignored.
void install_terminal_restore();

// Restores what is registered now and forgets it, so nothing is done twice.
void restore_terminal_now();

// True once after each change of the terminal's size.
bool take_resize();

// How often the process went on after a stop, or was told to (SIGCONT). Each
// user of the terminal compares it with the count it saw last: a change means
// that what it registered here was restored and that the terminal's contents
// can no longer be trusted, so it registers again and draws anew.
unsigned times_continued();

}  // namespace pc::host
