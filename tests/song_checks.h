/*
 * Checks the invariants of a loaded song and returns the first one it finds broken, as a fixed
 * message, or null when all hold. SongProblem checks the song header, the order table, each
 * pattern's cells and each instrument's envelopes and sample slots, and runs SampleProblem on
 * every used slot. For songs that play by keyboards it then runs KeyboardSongProblem, which adds
 * the IT sample list, keyboards and looped envelopes. The functions only read the song, and the
 * order of their checks decides which message is reported when several promises are broken.
 */
#pragma once
// What the rest of the player relies on after any successful load, as one check that both the
// tests and the fuzz target run: null when the song keeps every promise, else what it breaks.
#include <cstdint>

#include "player/song.h"

// A sample's promises: 16 bits, a known loop inside its frames, its guard frames written.
inline const char* SampleProblem(const Sample* s) {
    if (s->bits != 16) return "sample not 16-bit";
    if (s->loopType != LOOP_NONE && s->loopType != LOOP_FORWARD && s->loopType != LOOP_PINGPONG) {
        return "unknown loop type";
    }
    if ((s->data == nullptr) != (s->length == 0)) return "sample data and length disagree";
    // Together with the no-loop rule below, a sample without a loop must have loopLength equal to
    // length.
    if ((s->loopLength == 0) != (s->length == 0)) return "empty loop in a sample with frames";
    // Widened to 64 bits so the sum cannot wrap: with loopStart 0xFFFFFFFF and loopLength 2, a
    // 32-bit sum would give 1 and pass.
    if (uint64_t{s->loopStart} + s->loopLength > s->length) return "loop beyond the sample";
    if (s->loopType == LOOP_NONE && (s->loopStart != 0 || s->loopLength != s->length)) {
        return "sample without loop does not play all its frames";
    }
    // An empty sample has null data, so it must return before the guard checks read through it.
    if (s->length == 0) return nullptr;
    // end is the first frame past the loop, at most length; the reads below reach up to index
    // length + SAMPLE_GUARD_FRAMES - 1.
    uint32_t end = s->loopStart + s->loopLength;
    // With loopStart 10 and loopLength 4, data[14] must repeat data[10], the frame the loop jumps
    // back to.
    if (s->loopType == LOOP_FORWARD && s->data[end] != s->data[s->loopStart]) return "forward loop guard";
    // With the same loop, data[14] must repeat data[13], the frame where a ping-pong loop turns.
    if (s->loopType == LOOP_PINGPONG && s->data[end] != s->data[end - 1]) return "ping-pong loop guard";
    if (s->loopType == LOOP_NONE && s->data[end] != 0) return "guard frame behind the sample not 0";
    // Starts at 1 because the frame at index length may hold a loop's copy rather than 0 when the
    // loop ends at the sample's end.
    for (int g = 1; g < SAMPLE_GUARD_FRAMES; ++g) {
        if (s->data[s->length + g] != 0) return "guard frames not 0";
    }
    return nullptr;
}

// The promises of songs that play by keyboards (IT): the song's own sample list, keyboards that
// name its samples or none, looped envelopes whose loops lie inside them.
inline const char* KeyboardSongProblem(const Song* song) {
    if (song->sampleCount < 0 || song->sampleCount > 255) return "sample count outside 0..255";
    if (song->sampleCount > 0 && song->samples == nullptr) return "no sample list";
    // The list is walked as 2 * sampleCount entries: the song's samples first, then their released
    // forms, where an empty entry means none.
    for (int i = 0; i < 2 * song->sampleCount; ++i) {
        const Sample* s = &song->samples[i];
        if (i >= song->sampleCount && s->length == 0) continue;   // no released form
        if (const char* problem = SampleProblem(s)) return problem;
        // A released form may point anywhere in the doubled list, while keyboards below may only
        // name the first half.
        if (s->released && (s->released < song->samples || s->released >= song->samples + 2 * song->sampleCount))
            return "released form outside the sample list";
    }
    for (int i = 0; i < song->instrumentCount; ++i) {
        const Instrument& ins = song->instruments[i];
        for (const Sample* s : ins.keyboardSamples)
            if (s && (s < song->samples || s >= song->samples + song->sampleCount)) return "keyboard names no sample of the song";
        for (uint8_t n : ins.keyboardNotes)
            if (n >= KEYBOARD_NOTES) return "keyboard note beyond B-9";
        for (const LoopedEnvelope& e : ins.envelopes) {
            if (e.count > MAX_LOOPED_ENVELOPE_POINTS) return "more than 25 envelope points";
            if ((e.flags & ENVELOPE_ON) && e.count == 0) return "empty envelope switched on";
            if ((e.flags & ENVELOPE_LOOP) && (e.loopStart > e.loopEnd || e.loopEnd >= e.count)) return "loop outside the envelope";
            if ((e.flags & ENVELOPE_SUSTAIN_LOOP) && (e.sustainStart > e.sustainEnd || e.sustainEnd >= e.count))
                return "sustain loop outside the envelope";
        }
    }
    return nullptr;
}

inline const char* SongProblem(const Song* song) {
    const bool keyboard = SongPlays(song, PLAY_NOTE_KEYBOARD);
    if (song->channelCount < 1 || song->channelCount > MAX_CHANNELS) return "channel count outside 1..64";
    if (song->songLength < 0 || song->songLength > 256) return "song length outside 0..256";
    if (song->restartPosition != 0 && song->restartPosition >= song->songLength) return "restart beyond the song";
    if (song->defaultBpm < 32 || song->defaultBpm > 255) return "tempo outside 32..255";
    // The ceiling is 128 when the song plays with PLAY_GLOBAL_VOLUME_128, else 64.
    if (song->initialGlobalVolume > (SongPlays(song, PLAY_GLOBAL_VOLUME_128) ? 128 : 64)) return "global volume above its top";
    if (song->patternCount > 0 && song->patterns == nullptr) return "no pattern array";
    for (int i = 0; i < song->songLength; ++i) {
        const uint8_t entry = song->orderTable[i];
        // Skip and end markers count only when the song plays order markers; otherwise they must
        // name a pattern like any entry.
        const bool marker = SongPlays(song, PLAY_ORDER_MARKERS) && (entry == ORDER_MARKER_SKIP || entry == ORDER_MARKER_END);
        if (!marker && entry >= song->patternCount) return "order names a missing pattern";
    }
    for (int p = 0; p < song->patternCount; ++p) {
        const Pattern& pattern = song->patterns[p];
        if (pattern.rows < 1 || pattern.cells == nullptr) return "pattern without rows";
        // Cells are 5 bytes each, rows * channelCount of them; byte 0 is the note and byte 1 the
        // instrument.
        for (int32_t c = 0; c < pattern.rows * song->channelCount; ++c) {
            uint8_t note = pattern.cells[c * 5];
            // Keyboard songs allow notes up to KEYBOARD_NOTES plus key-off, cut and fade, and
            // their instrument byte is not checked here.
            if (keyboard) {
                if (note > KEYBOARD_NOTES && note != NOTE_KEY_OFF && note != NOTE_CUT && note != NOTE_FADE)
                    return "note outside 0..120, key-off, cut and fade";
                continue;
            }
            if (note > 96 && note != NOTE_KEY_OFF) return "note outside 0..96 and key-off";
            if (pattern.cells[c * 5 + 1] > 128) return "instrument number above 128";
        }
    }
    if (song->instrumentCount < 0 || song->instrumentCount > (keyboard ? 255 : 128)) return "instrument count outside its range";
    if (song->instrumentCount > 0 && song->instruments == nullptr) return "no instrument array";
    for (int i = 0; i < song->instrumentCount; ++i) {
        const Instrument& ins = song->instruments[i];
        if (ins.sampleCount < 0 || ins.sampleCount > MAX_SAMPLES_PER_INSTRUMENT) return "sample count outside 0..16";
        // The volume and panning envelope fields are paired into arrays so the loop below checks
        // both alike.
        const uint8_t counts[2] = {ins.volumePointCount, ins.panningPointCount};
        const uint8_t flags[2] = {ins.volumeEnvelopeFlags, ins.panningEnvelopeFlags};
        const uint8_t sustains[2] = {ins.volumeSustainPoint, ins.panningSustainPoint};
        const uint8_t loopStarts[2] = {ins.volumeLoopStart, ins.panningLoopStart};
        const uint8_t loopEnds[2] = {ins.volumeLoopEnd, ins.panningLoopEnd};
        for (int e = 0; e < 2; ++e) {
            if (counts[e] > MAX_ENVELOPE_POINTS) return "more than 12 envelope points";
            // Any flag at all, not just the on flag, needs at least 2 points.
            if (counts[e] < 2 && flags[e] != 0) return "envelope of fewer than 2 points switched on";
            if ((flags[e] & ENVELOPE_SUSTAIN) && sustains[e] >= counts[e]) return "sustain point outside the envelope";
            if ((flags[e] & ENVELOPE_LOOP) && (loopStarts[e] >= counts[e] || loopEnds[e] >= counts[e])) {
                return "loop point outside the envelope";
            }
        }
        // All MAX_SAMPLES_PER_INSTRUMENT slots must be filled; slots past sampleCount must hold
        // SilentSample, so any slot can be read without a null test.
        for (int k = 0; k < MAX_SAMPLES_PER_INSTRUMENT; ++k) {
            const Sample* s = ins.samples[k];
            if (s == nullptr) return "empty sample slot";
            if (k >= ins.sampleCount) {
                if (s != &SilentSample) return "unused slot not on the silent sample";
                continue;
            }
            if (const char* problem = SampleProblem(s)) return problem;
        }
    }
    // The keyboard checks run only after every general check has passed.
    if (keyboard) return KeyboardSongProblem(song);
    return nullptr;
}
