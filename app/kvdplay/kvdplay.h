#pragma once
// kvdplay, the player's command-line program: a table of subcommands (main.cpp), each in its own
// file. A subcommand gets its own name as argv[0] and returns the process's exit code; main()
// answers help for it (-h or --help among its arguments, or 'kvdplay help COMMAND') with its
// help function instead.
#include <cstdint>

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;   // a file could not be read, loaded or written, or no sound device
constexpr int EXIT_USAGE = 2;    // wrong arguments

// Prints "kvdplay: " and the message to stderr and returns EXIT_USAGE, after a hint to --help.
int UsageError(const char* command, const char* message);
// "unknown option 'X'" for command.
int UnknownOption(const char* command, const char* option);

// Output rates the player takes, and the one it uses unless told otherwise.
constexpr uint32_t MIN_RATE = 8000;
constexpr uint32_t MAX_RATE = 192000;
constexpr uint32_t DEFAULT_RATE = 44100;
// The usage error of a --rate outside them.
constexpr char RATE_NEEDED[] = "--rate needs a whole number of Hz from 8000 to 192000";
static_assert(MIN_RATE == 8000 && MAX_RATE == 192000, "RATE_NEEDED names the range");
// A song that has not come round after this long is taken to end there: a render or a measured
// length stops at this many seconds a pass.
constexpr uint64_t PASS_CAP_SECONDS = 30 * 60;
// Reads a whole number of Hz within MIN_RATE..MAX_RATE; false for anything else.
bool ParseRate(const char* text, uint32_t* rate);
// Reads a whole number within low..high; false for anything else.
bool ParseWhole(const char* text, long low, long high, long* value);

// --- Subcommands: each one runs, and prints its help to stdout ---
int InfoCommand(int argc, char** argv);     // info.cpp
void InfoHelp();
int RenderCommand(int argc, char** argv);   // render.cpp
void RenderHelp();
int PlayCommand(int argc, char** argv);     // play.cpp
void PlayHelp();
