// Sequencer (placeholder until the real sequencer lands; it replaces this file): the loader
// installs SongTick as the song's tick handler, so the symbol must exist.
#include "player/sequencer.h"

void SongTick(Song*) {}
