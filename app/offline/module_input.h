#pragma once
// Reading a module file for the player, with a size limit checked before anything is read, and
// loading it with a message a user can act on when either fails.
#include <cstdint>
#include <string>
#include <vector>

struct Player;

struct ModuleInput {
    std::vector<uint8_t> bytes;   // as read; LoadModuleFile lets them go once the player has its copy
    uint64_t fileSize = 0;        // the bytes read
    uint64_t device = 0;          // st_dev and st_ino of what was read, after links
    uint64_t inode = 0;
};

// Reads at most limit bytes of path: a regular file's size is checked with fstat before reading,
// anything else (a pipe, a device) is read up to limit + 1 bytes, and one that does not start
// like an XM module is refused after its first bytes. False with a message naming the file.
bool ReadModuleInput(const char* path, uint64_t limit, ModuleInput* input, std::string* message);

// Reads path within the player's limit (PLAYER_MAX_FILE_BYTES, player/kvdplayer.h) and loads it
// into a new player without a sound device; null with the message ("cannot read 'x': ...",
// "'x' does not load: ..."). Either way input->bytes is empty after; the rest of input stays.
Player* LoadModuleFile(const char* path, ModuleInput* input, std::string* message);
// Destroys a player made here, and its song (null is fine).
void FreeModule(Player* player);
