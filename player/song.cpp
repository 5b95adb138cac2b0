// Songs: the silent instrument and sample, and freeing what a loader built.
#include "player/song.h"

#include <cstdlib>
#include <cstring>


// All-zero records that every song shares; ReleaseSong skips SilentSample, so they are never
// freed.
const Instrument SilentInstrument = {};
const Sample SilentSample = {};

void ReleaseSong(Song* song) {
    if (!song) return;
    if (song->instruments) {
        for (int32_t i = 0; i < song->instrumentCount; ++i) {
            Instrument& ins = song->instruments[i];
            // The loop stops at both bounds, so a sampleCount above 16 from a partly built song
            // never reads past the slot array.
            for (int32_t k = 0; k < ins.sampleCount && k < MAX_SAMPLES_PER_INSTRUMENT; ++k) {
                if (!ins.samples[k] || ins.samples[k] == &SilentSample) continue;
                free(ins.samples[k]->data);
                free(const_cast<Sample*>(ins.samples[k]));   // the loader's own allocation
            }
        }
    }
    free(song->instruments);
    if (song->samples) {
        // The list holds sampleCount records followed by as many released forms of sustain loops,
        // hence twice the count.
        for (int32_t i = 0; i < 2 * song->sampleCount; ++i) free(song->samples[i].data);
    }
    free(song->samples);
    free(song->message);
    if (song->patterns) {
        for (int32_t p = 0; p < song->patternCount; ++p) free(song->patterns[p].cells);
    }
    free(song->patterns);
    free(song);
}
