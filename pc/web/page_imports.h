#pragma once
// The page's side of the browser host: functions that the JavaScript library
// (pc/web/quorbo_library.js) provides to the module. Each run of a program is
// an instance of its own, so these always speak of the run in progress.
//
// The ones marked "waits" suspend the program (Asyncify) until the page
// answers; everything else returns at once.

#include <cstddef>
#include <cstdint>

extern "C" {

// The run's strings: kind 0 its arguments (the first the name it is called
// by), 1 its environment ("NAME=value"), 2 its scripted keys (bytes), 3 the
// program's path as DOS reports it, 4 why the page has no live sound (as it
// stands when asked). Size in bytes, NULs between strings; the copy writes
// them all.
size_t quorbo_strings_size(int kind);
void quorbo_strings_copy(int kind, uint8_t* out);
// Whether this run is the first of its session, not a child a program started.
int quorbo_top_level();
// Whether keys are scripted (1) or come from the page's keyboard (0).
int quorbo_keys_scripted();
// How handle 1 is treated: 1 a console on the screen, as a terminal shows
// it; 0 redirected, its bytes only collected.
int quorbo_console_on_screen();
// What the run does with its sound: 0 none, 1 live, 2 captured.
int quorbo_sound_mode();
// Whether the run keeps a trace of ports and services.
int quorbo_trace_wanted();

// Bytes written to handle 1 or 2.
void quorbo_output(int handle, const uint8_t* bytes, size_t size);
// A line of the kit's own: kind 0 a report line, 1 a notice, 2 a failure
// (the whole run then ends with status 2), 3 a hint (an English line where
// the program stays silent or speaks only German).
void quorbo_kit_line(int kind, const char* line);
// A play of the report as facts: the sample file, the profile, the word, the
// delay count (0 for 256 rounds), the last pass in units, the speed (0 as
// the word asks, 1 fast, 2 slow) and how many times the asked speed.
void quorbo_play_report(const char* file, const char* machine, int word, int delay, int pass_units,
                        int speed, double times);
// Whether a kit failure was met anywhere in this run, its children's too.
int quorbo_kit_failed();
// Trace lines, whole.
void quorbo_trace_lines(const char* text, size_t size);

// Milliseconds on the run's monotonic clock: the audio clock while live sound
// plays, else the page's clock.
double quorbo_wall_ms();
// Waits: returns after `ms` milliseconds, or sooner if the page is closing.
void quorbo_sleep(double ms);

// Keys from the page: whether one is queued; the next one, waiting for it
// (waits), or -1 when the page ended the run's input.
int quorbo_key_available();
int quorbo_read_key();

// Whether the page would draw the screen now: `now` set for a key wait or
// the end, else as often as it draws. Then the picture as RGBA rows, and how
// wide a pixel is on a 4:3 monitor.
int quorbo_frame_wanted(int now);
void quorbo_present(const uint8_t* rgba, int width, int height, double pixel_aspect);

// Live sound: open the page's output (1, or 0 when there is none); samples
// at 48 kHz; how many milliseconds are queued ahead of what is heard; waits
// until all of it was heard.
int quorbo_sound_open();
void quorbo_sound_write(const int16_t* samples, size_t count);
double quorbo_sound_queued_ms();
void quorbo_sound_drain();
// Captured sound: samples as they come, then its end (`sounded` 0 when the
// program never sounded: it has no sound then).
void quorbo_sound_capture(const int16_t* samples, size_t count);
void quorbo_sound_captured(int sounded);

// A child program (built into the page) run with its arguments and the
// environment changes ("NAME=value", or "NAME" alone to remove), NULs
// between, on a fresh instance sharing this run's folder (waits). Its exit
// status, or -1 when no such program exists. What it wrote to handles 1 and
// 2 is then taken as records of a handle byte, a 32-bit length and the bytes.
int quorbo_run_child(const char* program, const uint8_t* args, size_t args_size, const uint8_t* env,
                     size_t env_size);
size_t quorbo_child_output_size();
void quorbo_child_output_copy(uint8_t* out);

// The end of the run: its exit status and the screen's last picture as RGBA
// rows (null when there was no machine). Never returns.
[[noreturn]] void quorbo_exit(int status, const uint8_t* rgba, int width, int height,
                              double pixel_aspect);
}
