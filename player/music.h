#pragma once
// The intro's one way into the player: register the memory file, open the sound device at the
// chosen rate, load the song.
struct Song;

extern Song* musicSong;

bool StartMusic(const char* fileName);
