#pragma once
// Reading a module file for the player, with a size limit checked before anything is read, and
// loading it with a message a user can act on when either fails.
#include <cstdint>
#include <string>
#include <vector>

struct Player;

// The largest file taken as a module. An XM module holds at most 256 patterns whose packed size
// is counted in 16 bits (16 MiB all told), 128 instruments of up to 16 sample headers (under
// 1 MiB), and its sample data. 128 MiB leaves over 100 MiB of sample data: more than ten
// minutes of 16-bit mono at 44.1 kHz in samples alone, several times the largest modules that
// trackers are known to have written. Anything larger is not a module anyone made, and reading
// it whole would cost time and memory for nothing.
constexpr uint64_t MODULE_SIZE_LIMIT = uint64_t{128} << 20;

struct ModuleInput {
    std::vector<uint8_t> bytes;
    uint64_t fileSize = 0;        // the bytes read
    uint64_t device = 0;          // st_dev and st_ino of what was read, after links
    uint64_t inode = 0;
};

// Reads at most limit bytes of path: a regular file's size is checked with fstat before reading,
// anything else (a pipe, a device) is read up to limit + 1 bytes, and one that does not start
// like an XM module is refused after its first bytes. False with a message naming the file.
bool ReadModuleInput(const char* path, uint64_t limit, ModuleInput* input, std::string* message);

// Reads path and loads it into a new player without a sound device (player/kvdplayer.h); null
// with the message ("cannot read 'x': ...", "'x' does not load: ...").
Player* LoadModuleFile(const char* path, ModuleInput* input, std::string* message);
// A second player with the same song, from bytes already read (for a measuring run that must
// not touch the player that will play). Null when it does not load.
Player* LoadModuleBytes(const ModuleInput& input);
// Destroys a player made here, and its song (null is fine).
void FreeModule(Player* player);
