#pragma once
// What a program provides: its DOS main routine. The emulated PC is set up
// from the settings before it runs, and its return value is the program's
// return code, through DOS's terminate.

int dos_main(int argc, char* argv[]);

// What `--help`, given as the only argument, shows: the program's command
// line and what it does, a few lines ending in a newline.
extern const char program_help[];

// Whether the program sounds the speaker at all: for one that does, the host
// gets the sound device ready while the program starts.
extern const bool program_sounds;

// The setting that names the program's own output, which -o FILE sets
// ("QUORBO_SOUND" for a player), or "" for a program without one.
extern const char program_output[];
