// The length of one pass through a song. Measuring it needs the sequencer to run the song tick
// by tick without a sound device; until the player can do that, the length is unknown.
#include "app/kvdplay/kvdplay.h"

double MeasurePassSeconds(Song*) { return -1.0; }
