// Music start (placeholder until the player lands): reports no music, silently.
#include "player/music.h"

Song* musicSong = nullptr;

bool StartMusic(const char*) { return false; }
