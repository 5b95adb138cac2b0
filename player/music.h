#pragma once
// The intro's one way into the player: register the memory file, open the sound device at the
// chosen rate, load the song.
#include <cstdint>

struct Song;

extern Song* musicSong;

// With music off it does nothing and succeeds.
bool StartMusic(const char* fileName, int32_t sampleRate, bool musicEnabled);
