#pragma once
// Songs from module files, by the loader of the format that the file's first bytes show.
#include <cstdint>

struct Player;
struct Song;
struct FormatLoader;

// Opens the module through the player's file operations and loads it with the loader of the
// format its content shows; null on any failure, with nothing left allocated and the reason in
// LastLoadError. Loading touches no playback: stopping a song that plays is the caller's step.
Song* CreateSong(Player* player, const char* name);
// The same for a module held in memory: the bytes are copied into a memory file, whose
// operations become the player's table (as the intro's music start registers them).
Song* CreateSongFromMemory(Player* player, const void* data, int32_t size);
// The same for size bytes from malloc that the loading takes over (and frees), without a copy.
Song* CreateSongFromOwnedMemory(Player* player, uint8_t* data, int32_t size);
// Why the player's last load failed, in words for the user.
const char* LastLoadError(const Player* player);
// The format whose probe accepts a file's first headBytes bytes, or null.
const FormatLoader* FindFormat(const uint8_t* head, int32_t headBytes, int64_t fileSize);
