#pragma once
// The kit's own lines (a bad setting, a failed output, the no-sound notice),
// as against the programs' own output. They go to the real standard error of
// the whole run, never through the emulated console: a program started by
// the kit's command interpreter sends them to its parent over an inherited
// channel, so they never land on the parent's emulated screen. While the
// terminal on standard error shows the emulated screen, lines are held and
// printed once the terminal is restored.
//
// A failed output or setting makes the whole run end with status 2, beside
// the programs' own statuses; a child's failure counts for its parent too.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pc::linux_host {

// Takes over the channel and the run's knowledge handed down by a parent
// (and removes their variables from the environment); `program` prefixes
// every line.
void start_kit_messages(std::string program);

// Whether this process is the run's first, not a child started by a program.
bool kit_top_level();

// "program: line" on the run's standard error.
void kit_say(std::string_view line);
// The same at once, even while lines are held: what the user needs to know
// before the screen takes the terminal.
void kit_say_now(std::string_view line);
// The same, and the run's status becomes 2.
void kit_fail(std::string_view line);
bool kit_failed();

// Holds lines while the terminal on descriptor `screen_fd` shows the
// emulated screen, when standard error is that terminal.
void hold_kit_messages_for(int screen_fd);
// Prints what is held, on a line of its own when the screen left the cursor
// inside one; from now on lines go out at once.
void release_kit_messages(bool mid_line = false);

// No sound device: noticed once for the whole run. The first to find it
// says so (top level) or tells its parent; later children are told not to
// probe.
bool sound_device_absent();
void note_no_sound_device();
// The same, said at once (or, when held already, taken out of the held lines
// and said now), for a sounding program whose screen is about to take the
// terminal; true when said here.
bool say_no_sound_device_now();
// Where the notice is shown while the screen holds the terminal (its rows
// below the screen, where it has them). The notice is held for the end as
// well.
void set_notice_display(std::function<void(std::string_view line)> display);

// What a child of this process inherits: environment changes and the
// channel's descriptor (to be placed at `channel_fd` in the child).
inline constexpr int channel_fd = 3;
std::vector<std::pair<std::string, std::optional<std::string>>> kit_child_environment();
// What the parent sends into a child's channel before the child starts:
// the child trusts the channel only when it finds there the token that its
// variable names.
std::string kit_channel_proof();
// Bytes a child sent over its channel.
void kit_channel_bytes(std::span<const uint8_t> bytes);
// Ends a child's channel: a last line without a newline is taken as whole.
void kit_channel_closed();

}  // namespace pc::linux_host
