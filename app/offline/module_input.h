#pragma once
// Loading a module file for a program, with the player's reading policy (ReadModuleBytes in
// player/kvdplayer.h) and a message a user can act on when reading or loading fails.
#include <cstdint>
#include <string>

struct Player;

struct ModuleInput {
    uint64_t fileSize = 0;        // the bytes read
};

// Reads path within the player's limit (PLAYER_MAX_FILE_BYTES) and loads it into a new player
// without a sound device; null with the message ("cannot read 'x': ...", "'x' is 1.2 GiB,
// larger than any module ...", "'x' does not load: ...").
Player* LoadModuleFile(const char* path, ModuleInput* input, std::string* message);
// Destroys a player made here, and its song (null is fine).
void FreeModule(Player* player);
