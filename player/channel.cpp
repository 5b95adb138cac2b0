// A channel's own arithmetic, shared by the sequencer's tick and the effects: the reset for a
// new instrument, instrument and sample selection, both envelopes and the note periods.
//
// Index: instrument and reset, envelopes, periods.
#include "player/channel.h"

#include <cmath>
#include <cstdint>

#include "player/song.h"

// --- Instrument and reset ---

void SelectInstrument(const Song* song, const ChannelState* channel, const Instrument** instrument,
                      const Sample** sample) {
    // Takes the channel's own instrument and note indices; SelectInstrumentFor does all of the
    // choosing.
    SelectInstrumentFor(song, channel, channel->instrumentIndex, channel->noteIndex, instrument, sample);
}

// Always writes both outputs: they start as the silent instrument and sample, so a missing song,
// an index past the song's instruments, a note outside the map or an empty slot leaves silence
// rather than null for the caller.
void SelectInstrumentFor(const Song* song, const ChannelState* channel, uint8_t instrumentIndex, uint8_t noteIndex,
                         const Instrument** instrument, const Sample** sample) {
    *instrument = &SilentInstrument;
    *sample = &SilentSample;
    if (!song || !song->instruments || instrumentIndex >= song->instrumentCount) return;
    *instrument = &song->instruments[instrumentIndex];
    if (SongPlays(song, PLAY_NOTE_KEYBOARD)) {
        // The sample the keyboard names; its released form once the key is let go.
        const Sample* s = noteIndex < KEYBOARD_NOTES ? (*instrument)->keyboardSamples[noteIndex] : nullptr;
        // When the channel is already playing this key's released sample, that released form stays
        // selected instead of the pressed one.
        if (s && channel->playedSample == s->released && s->released) s = s->released;
        if (s) *sample = s;
        return;
    }
    // Without the keyboard mode the note indexes sampleMap, of which only the first 96 entries are
    // read; a slot at or past MAX_SAMPLES_PER_INSTRUMENT or a null slot keeps the silent sample.
    if (noteIndex >= 96) return;
    uint8_t slot = (*instrument)->sampleMap[noteIndex];
    if (slot < MAX_SAMPLES_PER_INSTRUMENT && (*instrument)->samples[slot]) *sample = (*instrument)->samples[slot];
}

// Only the instrument half of the selection is wanted; the chosen sample is dropped.
const Instrument* ChannelInstrument(const Song* song, const ChannelState* channel) {
    const Instrument* instrument;
    const Sample* sample;
    SelectInstrument(song, channel, &instrument, &sample);
    return instrument;
}

void ResetChannelForInstrument(const Song* song, ChannelState* channel, const Sample* sample) {
    // A null channel or sample changes nothing.
    if (!channel || !sample) return;
    channel->volume = sample->volume;
    // Amiga-style formats have no sample panning: the channel stays where the song placed it.
    if (!song || !SongPlays(song, PLAY_SAMPLE_PANNING_FIXED)) channel->panning = sample->panning;
    // Both envelopes restart from their first point: volume at 64, the top of 0..64, and panning
    // at 32, its middle.
    channel->volumeEnvTick = 0;
    channel->volumeEnvPoint = 0;
    channel->volumeEnvValue = 64;
    channel->volumeEnvSlope = 0;
    channel->volumeEnvEnded = 0;
    channel->panningEnvTick = 0;
    channel->panningEnvPoint = 0;
    channel->panningEnvValue = 32;
    channel->panningEnvSlope = 0;
    channel->panningEnvEnded = 0;
    // 65536 is the fadeout's full level.
    channel->fadeoutVolume = 65536;
    channel->autoVibratoPosition = 0;
    channel->autoVibratoSweepTicks = 0;
    channel->keyReleased = 0;
    // Formats whose tremor phases count down keep the counter across notes; the others restart it.
    if (!song || !SongPlays(song, PLAY_TREMOR_PHASES_COUNT_DOWN)) channel->tremorCounter = 0;
    // Waveforms 4 and above keep their phase running from note to note.
    if ((channel->waveControl & 15) < 4) channel->vibratoPosition = 0;
    // The low nibble of waveControl is the vibrato's waveform and the high nibble the tremolo's:
    // for example 0x42 resets the vibrato (2 < 4) but keeps the tremolo running (4).
    if ((channel->waveControl >> 4) < 4) channel->tremoloPosition = 0;
    channel->updateFlags |= UPDATE_VOLUME | UPDATE_PANNING;
}

// --- Envelopes ---

void EnvelopeStep(ChannelState* channel, const Instrument* instrument, bool panningEnvelope) {
    // Runs one tick of one envelope: the panningEnvelope flag binds every reference below to
    // either the panning or the volume fields, so one body serves both.
    if (!channel || !instrument) return;
    int32_t& tick = panningEnvelope ? channel->panningEnvTick : channel->volumeEnvTick;
    int32_t& point = panningEnvelope ? channel->panningEnvPoint : channel->volumeEnvPoint;
    int32_t& fixed = panningEnvelope ? channel->panningEnvFixed : channel->volumeEnvFixed;
    int32_t& value = panningEnvelope ? channel->panningEnvValue : channel->volumeEnvValue;
    int32_t& slope = panningEnvelope ? channel->panningEnvSlope : channel->volumeEnvSlope;
    uint8_t& ended = panningEnvelope ? channel->panningEnvEnded : channel->volumeEnvEnded;
    const EnvelopePoint* points = panningEnvelope ? instrument->panningEnvelope : instrument->volumeEnvelope;
    int32_t count = panningEnvelope ? instrument->panningPointCount : instrument->volumePointCount;
    int32_t sustain = panningEnvelope ? instrument->panningSustainPoint : instrument->volumeSustainPoint;
    int32_t loopStart = panningEnvelope ? instrument->panningLoopStart : instrument->volumeLoopStart;
    int32_t loopEnd = panningEnvelope ? instrument->panningLoopEnd : instrument->volumeLoopEnd;
    uint8_t flags = panningEnvelope ? instrument->panningEnvelopeFlags : instrument->volumeEnvelopeFlags;
    uint8_t updateFlag = panningEnvelope ? UPDATE_PANNING : UPDATE_VOLUME;
    if (count > MAX_ENVELOPE_POINTS) count = MAX_ENVELOPE_POINTS;
    // Values are 0..64 in every sane file; larger ones would overflow the 16.16 arithmetic.
    auto y = [&](int32_t i) { return points[i].y < 64 ? static_cast<int32_t>(points[i].y) : 64; };

    // A point index outside the points leaves fixed as it is; value is still taken from it and the
    // tick still advances.
    if (point >= 0 && point < count) {
        if (tick == points[point].x) {
            // The loop jump is checked first, so a loop end that is also the last point loops
            // instead of ending.
            if ((flags & ENVELOPE_LOOP) && point == loopEnd && loopStart < count) {
                point = loopStart;
                tick = points[loopStart].x;
            }
            // The last point holds its value and marks the envelope ended; the early return stops
            // the tick from advancing.
            if (point == count - 1) {
                value = y(point);
                ended = 1;
                channel->updateFlags |= updateFlag;
                return;
            }
            // The sustain point holds until the key is released; since the tick does not advance,
            // the next step after release comes back to this same point and moves on.
            if ((flags & ENVELOPE_SUSTAIN) && point == sustain && !channel->keyReleased) {
                value = y(point);
                channel->updateFlags |= updateFlag;
                return;
            }
            int32_t dx = points[point + 1].x - points[point].x;
            // The slope is the change per tick in 16.16: going from y 64 to 0 over dx 16 gives -64
            // * 65536 / 16 = -262144, four units per tick.
            slope = dx != 0 ? (y(point + 1) - y(point)) * 65536 / dx : 0;
            fixed = y(point) * 65536;
            point += 1;
        } else {
            // Points out of order are never reached again; keep the value within 0..64 meanwhile.
            int64_t next = static_cast<int64_t>(fixed) + slope;
            fixed = static_cast<int32_t>(next < 0 ? 0 : (next > 64 * 65536 ? 64 * 65536 : next));
        }
    }
    value = fixed >> 16;
    tick += 1;
    channel->updateFlags |= updateFlag;
}

// Jumps the volume envelope straight to tick position. Example: points at x 0, 10, 20 with y 64,
// 32, 0 and position 15: j stops at 1 (15 > 10 but not > 20), the slope is -32 * 65536 / 10 =
// -209715, fixed = 2097152 - 5 * 209715 = 1048577, and the value is 16.
void SetVolumeEnvelopePosition(ChannelState* channel, const Instrument* instrument, int32_t position) {
    int32_t count = instrument->volumePointCount < MAX_ENVELOPE_POINTS ? instrument->volumePointCount
                                                                       : MAX_ENVELOPE_POINTS;
    if (count == 0) return;
    const EnvelopePoint* points = instrument->volumeEnvelope;
    auto y = [&](int32_t i) { return points[i].y < 64 ? static_cast<int32_t>(points[i].y) : 64; };
    int32_t j = 0;
    while (j <= count - 2 && position > points[j + 1].x) j++;
    // A position past the last point's x ends the envelope at the last value.
    if (j > count - 2) {
        channel->volumeEnvValue = y(count - 1);
        channel->volumeEnvEnded = 1;
        return;
    }
    int32_t dx = points[j + 1].x - points[j].x;
    channel->volumeEnvEnded = 0;
    channel->volumeEnvTick = position;
    channel->volumeEnvSlope = dx != 0 ? (y(j + 1) - y(j)) * 65536 / dx : 0;
    channel->volumeEnvPoint = j + 1;
    int64_t fixed = static_cast<int64_t>(y(j)) * 65536 +
                    static_cast<int64_t>(position - points[j].x) * channel->volumeEnvSlope;
    channel->volumeEnvFixed = static_cast<int32_t>(fixed < 0 ? 0 : (fixed > 64 * 65536 ? 64 * 65536 : fixed));
    channel->volumeEnvValue = channel->volumeEnvFixed >> 16;
}

// --- Periods ---

int32_t AmigaPeriod(int32_t note, int32_t finetune) {
    // Periods follow 13.375 * 2^((132 - m) / 12): note 0 gives 27392 and note 1 gives 25854.
    auto tablePeriod = [](int32_t m) { return static_cast<int32_t>(13.375 * std::exp2((132 - m) / 12.0)); };
    int32_t period = tablePeriod(note);
    // Finetune moves the period toward a neighbour's, 128 steps to a semitone. Example: note 0
    // with finetune 64 gives 27392 + 1538 * 64 / -128 = 26623. Note 0 has no lower neighbour, so
    // it always takes the upward difference.
    if (finetune >= 0 || note == 0) return period + (period - tablePeriod(note + 1)) * finetune / -128;
    return period + (period - tablePeriod(note - 1)) * -finetune / -128;
}

double ExactMiddleCRatePeriod(int32_t note, uint32_t middleCRate) {
    if (note < 0) note = 0;
    // A rate of 0 falls back to 8363, at which note 0 is 27392 and each octave halves the period.
    const uint32_t rate = middleCRate != 0 ? middleCRate : 8363;
    return 27392.0 * 8363.0 * std::exp2(-note / 12.0) / rate;
}

int32_t MiddleCRatePeriod(int32_t note, uint32_t middleCRate, bool equalTempered) {
    // C-0 .. B-0, 16 times the C-4 octave's periods so that the shifts keep their fraction.
    static constexpr int32_t OCTAVE_ZERO[12] = {27392, 25856, 24384, 23040, 21696, 20480,
                                                19328, 18240, 17216, 16256, 15360, 14512};
    if (note < 0) note = 0;
    const uint32_t rate = middleCRate != 0 ? middleCRate : 8363;
    // Equal tempered: C-0 at 8363 Hz is 27392, each semitone divides it by the twelfth root of
    // two. The table is up to 0.2 % off that (its F is sharp).
    if (equalTempered) return static_cast<int32_t>(std::lround(ExactMiddleCRatePeriod(note, rate)));
    // The table is divided by a power of two for each octave. Example: note 49 at 8363 is octave 4
    // with entry 25856, so 8363 * 25856 / (8363 << 4) = 1616.
    const int32_t octave = note / 12;
    // The shift is capped at 31 and done in 64 bits, so a very high note cannot shift past the
    // width of the type.
    return static_cast<int32_t>(8363LL * OCTAVE_ZERO[note % 12] / (static_cast<uint64_t>(rate) << (octave < 31 ? octave : 31)));
}

int32_t NotePeriod(const Song* song, int32_t note, int32_t finetune) {
    // Linear frequencies are 64 units a semitone. Example: note 48 with finetune 16 gives 7680 -
    // 3072 - 8 = 4600.
    if (song && (song->flags & SONG_LINEAR_FREQUENCIES)) return 7680 - 64 * note - finetune / 2;
    return AmigaPeriod(note, finetune);
}
