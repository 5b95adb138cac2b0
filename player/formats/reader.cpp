// The loaders' shared reader and the pieces of a song that every format builds the same way.
#include "player/formats/reader.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "player/effects.h"
#include "player/player.h"

// The size comes from seeking to the end and reading the position there; the reader then goes back
// to offset 0, so the first read starts at the file's beginning.
ModuleReader OpenReader(Player* player, ModuleFile* file) {
    ModuleReader r = {file, 0, player, 0};
    ModuleFileSeek(file, 0, MODULE_SEEK_END);
    const int32_t end = ModuleFileTell(file);
    // A failed tell (a negative position) gives a size of 0, so Remaining is then 0 everywhere and
    // every read gives zeros.
    r.size = end > 0 ? end : 0;
    ModuleFileSeek(file, 0, MODULE_SEEK_START);
    return r;
}

bool Fail(ModuleReader& r, const char* reason) {
    r.player->lastLoadError = reason;
    return false;
}

int64_t Position(const ModuleReader& r) { return ModuleFileTell(r.file); }

void NoteWanted(ModuleReader& r, int64_t bytes) {
    const int64_t left = Remaining(r);
    // Shortfalls add up over calls: wanting 100 bytes with 40 left adds 60 to missing.
    if (bytes > left) r.missing += bytes - left;
}

int64_t Remaining(const ModuleReader& r) {
    const int64_t left = r.size - Position(r);
    // A position past the recorded size counts as nothing left, never as a negative count.
    return left > 0 ? left : 0;
}

void ReadBytes(ModuleReader& r, void* destination, int32_t count) {
    // The buffer is zeroed before the read, and the read's count is not checked, so any byte the
    // file does not supply stays 0.
    std::memset(destination, 0, static_cast<size_t>(count));
    ModuleFileRead(destination, count, r.file);
}

void SeekTo(ModuleReader& r, int64_t position) {
    // The end is clamped first, so a position past a 0-byte file becomes 0 as well.
    if (position > r.size) position = r.size;
    if (position < 0) position = 0;
    ModuleFileSeek(r.file, static_cast<int32_t>(position), MODULE_SEEK_START);
}

void NoteEnd(const ModuleReader& r, Song* song, int64_t end) {
    // Unlike NoteWanted this keeps the largest shortfall and does not add: with size 1000, ends
    // 1200 and then 1100 leave missingBytes at 200; an end inside the file changes nothing.
    if (end - r.size > song->missingBytes) song->missingBytes = end - r.size;
}

// Only the first songLength entries are scanned. With storedPatterns 3 and orders {0, 5}, no
// markers give used 6 and a table of 6; with markers, 5 becomes a skip mark, used is 1 and the
// table holds 3.
bool AllocatePatternTable(ModuleReader& r, Song* song, int32_t storedPatterns, bool orderMarkers) {
    int32_t used = 0;
    for (int32_t i = 0; i < song->songLength; ++i) {
        uint8_t& entry = song->orderTable[i];
        if (orderMarkers && (entry == ORDER_MARKER_SKIP || entry == ORDER_MARKER_END)) continue;
        // Scream Tracker and Impulse Tracker pass over an entry whose pattern the file does not
        // hold, as they pass over a skip mark.
        if (orderMarkers && entry >= storedPatterns) {
            entry = ORDER_MARKER_SKIP;
            continue;
        }
        if (entry + 1 > used) used = entry + 1;
    }
    song->usedPatternCount = used;
    song->storedPatternCount = storedPatterns;
    const int32_t count = storedPatterns > used ? storedPatterns : used;
    // With nothing to hold, patterns stays null and patternCount is not written.
    if (count == 0) return true;
    song->patterns = static_cast<Pattern*>(calloc(static_cast<size_t>(count), sizeof(Pattern)));
    if (!song->patterns) return Fail(r, "out of memory");
    song->patternCount = count;
    return true;
}

void PitchFromMiddleCRate(uint32_t rate, Sample* sample) {
    const double semitones = 12.0 * std::log2(rate / 8363.0);
    int32_t whole = static_cast<int32_t>(std::floor(semitones));
    int32_t fine = static_cast<int32_t>(std::lround((semitones - whole) * 128.0));
    // Rounding can give a full 128ths step, which carries into the next semitone. For example,
    // 16726 Hz is 12 semitones with fine 0.
    if (fine >= 128) {
        whole += 1;
        fine -= 128;
    }
    sample->relativeNote = static_cast<int8_t>(whole < -127 ? -127 : (whole > 127 ? 127 : whole));
    sample->finetune = static_cast<int8_t>(fine);
}

void ReadName(const uint8_t* field, int32_t bytes, char* name) {
    int32_t n = 0;
    // Stopping at NAME_BYTES - 1 leaves room for the terminator written below.
    for (; n < bytes && n < NAME_BYTES - 1 && field[n] != 0; ++n)
        name[n] = field[n] >= 0x20 && field[n] < 0x7F ? static_cast<char>(field[n]) : '?';
    while (n > 0 && name[n - 1] == ' ') --n;
    name[n] = 0;
}

// A loop that starts at or past the end is no loop, and one that runs past the end stops there.
// A sample without a loop plays all its frames.
void ClampLoop(Sample* s) {
    if (s->loopType != LOOP_NONE && (s->loopStart >= s->length || s->loopLength == 0)) s->loopType = LOOP_NONE;
    if (s->loopType == LOOP_NONE) {
        s->loopStart = 0;
        s->loopLength = s->length;
    } else if (static_cast<uint64_t>(s->loopStart) + s->loopLength > s->length) {
        s->loopLength = s->length - s->loopStart;
    }
}

void WriteLoopGuard(Sample* s) {
    if (!s->data || s->length == 0) return;
    const uint32_t end = s->loopStart + s->loopLength;
    // ClampLoop keeps end at or below length, so this writes into the guard frames behind the
    // data. A ping-pong loop repeats its last frame; a forward loop repeats its first frame.
    if (s->loopType == LOOP_PINGPONG) s->data[end] = s->data[end - 1];
    else if (s->loopType == LOOP_FORWARD) s->data[end] = s->data[s->loopStart];
}

void SingleSampleInstrument(Instrument* instrument, const Sample* sample) {
    std::memcpy(instrument->name, sample->name, sizeof instrument->name);
    instrument->sampleCount = 1;
    instrument->samples[0] = sample;
    for (int k = 1; k < MAX_SAMPLES_PER_INSTRUMENT; ++k) instrument->samples[k] = &SilentSample;
    // A zeroed sampleMap sends every note to samples[0].
    std::memset(instrument->sampleMap, 0, sizeof instrument->sampleMap);
}

uint8_t SpecialToExtended(uint8_t x) {
    switch (x) {
        case 0x3: return EXTENDED_VIBRATO_WAVEFORM;
        case 0x4: return EXTENDED_TREMOLO_WAVEFORM;
        case 0x8: return EXTENDED_SET_PANNING;
        case 0xB: return EXTENDED_PATTERN_LOOP;
        case 0xC: return EXTENDED_NOTE_CUT;
        case 0xD: return EXTENDED_NOTE_DELAY;
        case 0xE: return EXTENDED_PATTERN_DELAY;
        // A return of 0 means there is no equivalent, and the S3M loader then drops the effect.
        // S2x is handled by its caller before this.
        default: return 0;
    }
}
