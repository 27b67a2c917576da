#pragma once
// The kit's one set of signal handlers, for all four programs.
//
// Every signal whose default action ends the process (the terminal's INT and
// QUIT, TERM, HUP, PIPE, XFSZ, USR1, USR2, ALRM, the timers' and the
// real-time signals, and the faults SEGV, BUS, ILL, FPE, ABRT, ...) first
// puts everything right, then ends the process with that same signal, so
// that whoever waits for it sees the cause as before:
//   1. the unfinished output files are removed;
//   2. the running child is ended (and waited for, a little while);
//   3. the steps added with at_fatal_end(before_terminal_restore) run;
//   4. the terminal gets back its mode and its reset bytes;
//   5. the steps added with at_fatal_end(after_terminal_restore) run.
// A stop (SIGTSTP) restores the terminal and then stops; SIGCONT and SIGWINCH
// are counted. Signals the process was started with ignored stay ignored.

namespace pc::linux_host {

// Installs the handlers, once; later calls do nothing. Also restores the
// terminal at exit(). Called by whatever first has something for them to put
// right, before it makes it: a run that never has one (a picture into a PNG
// file, whose new content has no name until it replaces the old) ends by
// the default action alone.
void install_signal_handlers();

// A step of the way out on a fatal signal. It runs inside the signal handler,
// so it may use only async-signal-safe calls (write, tcsetattr, atomics) and
// data that is complete whenever it may run. It gets the signal's number.
enum class FatalEndStage { before_terminal_restore, after_terminal_restore };
using FatalEndStep = void (*)(int signal_number);
// Adds `step`, run after those added before it of the same stage. False when
// the fixed room for steps (8) is full.
bool at_fatal_end(FatalEndStage stage, FatalEndStep step);

// True once after each change of the terminal's size.
bool take_resize();

// How often the process went on after a stop, or was told to (SIGCONT). Each
// user of the terminal compares it with the count it saw last: a change means
// that what it registered for restoring was restored and that the terminal's
// contents can no longer be trusted, so it registers again and draws anew.
unsigned times_continued();

}  // namespace pc::linux_host
