#pragma once
// kvdplay, the player's command-line program: a table of subcommands (main.cpp), each in its own
// file. A subcommand gets its own name as argv[0] and returns the process's exit code.
#include <cstdint>

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;   // a file could not be read, loaded or written, or no sound device
constexpr int EXIT_USAGE = 2;    // wrong arguments

// Prints "kvdplay: " and the message to stderr and returns EXIT_USAGE, after a hint to --help.
int UsageError(const char* command, const char* message);
// "unknown option 'X'" for command.
int UnknownOption(const char* command, const char* option);
// True when argv[1..] asks for help (-h or --help).
bool WantsHelp(int argc, char** argv);

// Output rates the player takes, and the one it uses unless told otherwise.
constexpr uint32_t MIN_RATE = 8000;
constexpr uint32_t MAX_RATE = 192000;
constexpr uint32_t DEFAULT_RATE = 44100;
// Reads a whole number of Hz within MIN_RATE..MAX_RATE; false for anything else.
bool ParseRate(const char* text, uint32_t* rate);
// Reads a whole number within low..high; false for anything else.
bool ParseWhole(const char* text, long low, long high, long* value);

// --- Subcommands ---
int InfoCommand(int argc, char** argv);     // info.cpp
int RenderCommand(int argc, char** argv);   // render.cpp
int PlayCommand(int argc, char** argv);     // play.cpp
