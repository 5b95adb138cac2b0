#pragma once
// The intro's one way into the player: register the memory file, open the sound device at the
// chosen rate, load the song.
struct Song;

extern Song* musicSong;

// fileRead, when given, is called as soon as the file has been read, before anything waits for
// the user; it may delete the file.
bool StartMusic(const char* fileName, void (*fileRead)() = nullptr);
