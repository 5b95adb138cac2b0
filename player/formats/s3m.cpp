// The S3M loader: reads a Scream Tracker 3 module (and the S3M files other trackers save) into a
// Song. Everything in an S3M file is reached through 16-byte "parapointers" from the header, so
// every one is checked against the file's real size before it is followed; counts are bounded
// before anything is allocated, and a file that ends early keeps what it holds and notes how
// many bytes it lacks.
//
// Index: constants; header and channels; tracker names; patterns; samples; ProbeS3m, LoadS3m.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "player/effects.h"
#include "player/formats/reader.h"
#include "player/song.h"

namespace {

constexpr int32_t HEADER_BYTES = 96;           // up to the order table
constexpr int32_t SIGNATURE_OFFSET = 44;
constexpr uint8_t FILE_TYPE_MODULE = 16;
constexpr int32_t NAME_FIELD_BYTES = 28;
constexpr int32_t CHANNEL_SETTINGS = 32;
constexpr int32_t INSTRUMENT_HEADER_BYTES = 80;
constexpr int32_t PATTERN_ROWS = 64;
// A packed row: per channel a flag byte and up to 5 bytes, then the row's end.
constexpr int64_t MAX_PACKED_PATTERN_BYTES = PATTERN_ROWS * (CHANNEL_SETTINGS * 6 + 1);
constexpr int32_t MAX_S3M_INSTRUMENTS = 99;    // what a cell's instrument field can name
constexpr int32_t MAX_S3M_PATTERNS = 256;      // what an order entry can name
constexpr uint8_t CELL_NOTE_EMPTY = 255;
constexpr uint8_t CELL_NOTE_CUT = 254;
constexpr uint8_t PAN_TABLE_PRESENT = 0xFC;    // the header's default-panning field
constexpr uint8_t PAN_ENTRY_SET = 0x20;        // a pan-table entry that holds a position
constexpr uint16_t FLAG_AMIGA_LIMITS = 16;
constexpr uint16_t FLAG_FAST_VOLUME_SLIDES = 64;
constexpr uint8_t VOLUME_PANNING_FIRST = 128;   // Impulse Tracker's panning column, 0..64
constexpr uint8_t VOLUME_PANNING_LAST = 192;
constexpr uint16_t VERSION_ST300 = 0x1300;     // its volume slides run on every tick
constexpr uint8_t INSTRUMENT_SAMPLE = 1;       // 2..7 are the AdLib kinds
constexpr uint8_t SAMPLE_FLAG_LOOP = 1;
constexpr uint8_t SAMPLE_FLAG_STEREO = 2;
constexpr uint8_t SAMPLE_FLAG_16BIT = 4;
constexpr uint16_t FORMAT_UNSIGNED = 2;        // the header's sample-format field
constexpr int16_t MIN_BPM = 32;
constexpr int16_t MAX_BPM = 255;
constexpr uint32_t DEFAULT_C2SPD = 8363;
constexpr uint32_t MIN_C2SPD = 1000;           // keeps relativeNote within its byte
constexpr uint32_t MAX_C2SPD = 384000;
// Left channels sit at 3 and right channels at 12 of the 16 pan positions; x * 17 spreads 0..15
// over 0..255.
constexpr int32_t PAN_LEFT = 3 * 17;
constexpr int32_t PAN_RIGHT = 12 * 17;
constexpr int32_t PAN_CENTRE = 128;

int64_t Paragraph(uint32_t parapointer) { return static_cast<int64_t>(parapointer) * 16; }

// --- Header and channels ---

struct S3mHeader {
    uint16_t orderCount;
    uint16_t instrumentCount;
    uint16_t patternCount;
    uint16_t flags;
    uint16_t version;
    uint16_t sampleFormat;
    uint8_t masterVolume;
    uint8_t ultraClick;
    uint8_t defaultPanning;
    uint8_t channelSettings[CHANNEL_SETTINGS];
    int8_t channelMap[CHANNEL_SETTINGS];   // file channel -> song channel, -1 when not played
    uint16_t instrumentPointers[MAX_S3M_INSTRUMENTS];
    uint16_t patternPointers[MAX_S3M_PATTERNS];
    // A position jump names an entry of the file's order list, markers included; this is the
    // entry of the song's order table it lands on (a marker: the entry after it).
};

// Enabled sample channels play; disabled ones (bit 7) and the AdLib channels (16 and up, which
// only FM instruments sound on) are left out and their cells dropped.
void MapChannels(S3mHeader* h, Song* song) {
    int8_t next = 0;
    for (int32_t c = 0; c < CHANNEL_SETTINGS; ++c) {
        const uint8_t setting = h->channelSettings[c];
        h->channelMap[c] = -1;
        if (setting & 0x80 || setting >= 16) continue;
        h->channelMap[c] = next;
        const bool stereo = (h->masterVolume & 0x80) != 0;
        song->channelPanning[next] = !stereo ? PAN_CENTRE : setting < 8 ? PAN_LEFT : PAN_RIGHT;
        ++next;
    }
    song->channelCount = next;
}

void ReadPanTable(ModuleReader& r, const S3mHeader& h, Song* song) {
    uint8_t table[CHANNEL_SETTINGS];
    ReadBytes(r, table, CHANNEL_SETTINGS);
    if (!(h.masterVolume & 0x80)) return;   // a mono song keeps everything in the centre
    for (int32_t c = 0; c < CHANNEL_SETTINGS; ++c) {
        if (h.channelMap[c] >= 0 && (table[c] & PAN_ENTRY_SET)) song->channelPanning[h.channelMap[c]] = (table[c] & 15) * 17;
    }
}

// --- Tracker names ---

// Files from ModPlug Tracker claim Scream Tracker 3.20 but leave fields zero that Scream Tracker
// itself fills: the ultra-click setting and the per-sample play-time fields. The same holds for
// files from several other programs, so the name is only a best guess.
void NameTracker(const S3mHeader& h, bool samplesLookSaved, char* name) {
    const int major = (h.version >> 8) & 15;
    const int minor = h.version & 0xFF;
    switch (h.version >> 12) {
        case 1:
            if (h.version == 0x1320 && h.ultraClick == 0 && !samplesLookSaved) std::snprintf(name, NAME_BYTES, "ModPlug Tracker");
            else std::snprintf(name, NAME_BYTES, "Scream Tracker %d.%02x", major, minor);
            break;
        case 2: std::snprintf(name, NAME_BYTES, "Imago Orpheus %d.%02x", major, minor); break;
        case 3: std::snprintf(name, NAME_BYTES, "Impulse Tracker %d.%02x", major, minor); break;
        case 4: std::snprintf(name, NAME_BYTES, "Schism Tracker"); break;
        case 5: std::snprintf(name, NAME_BYTES, "OpenMPT %d.%02x", major, minor); break;
        default: std::snprintf(name, NAME_BYTES, "unknown tracker %04x", h.version); break;
    }
}

// The switches that shape how the cells read: Impulse Tracker keeps its panning column in the
// volume column of the S3M files it saves.
uint32_t CellBehaviour(const S3mHeader& h) {
    return (h.version >> 12) == 3 ? PLAY_VOLUME_COLUMN_PANNING : 0;
}

// How the song's effects play. Scream Tracker keeps one parameter memory per channel for most
// effects; the trackers that only export S3M (Impulse Tracker, ModPlug, OpenMPT, Schism) keep
// their own memories per effect and share only what they share in their own formats.
uint64_t Behaviour(const S3mHeader& h, bool screamTracker, bool screamTrackerVersion) {
    uint64_t b = PLAY_TREMOR_FIRST_ONE_ONE | PLAY_PORTAMENTO_PAST_TOP_CUTS | PLAY_SAMPLE_PANNING_FIXED | PLAY_VOLUME_SLIDE_FINE_NIBBLES | PLAY_PORTAMENTO_FINE_NIBBLES |
                 PLAY_KEY_OFF_CUTS | PLAY_PERIODS_FROM_MIDDLE_C_RATE | PLAY_RETRIGGER_COUNTS_ACROSS_ROWS |
                 PLAY_VOLUME_SLIDE_DOWN_FIRST | PLAY_VIBRATO_LOWERS_FIRST | PLAY_GAINS_ROUNDED |
                 PLAY_TREMOLO_OFFSET_ENDS_WITH_ITS_ROWS | PLAY_GLOBAL_VOLUME_AT_ONCE | PLAY_PORTAMENTO_STARTS_SILENT_CHANNEL;
    // Pitch: files that name a Scream Tracker version (its own and ModPlug's) take the tracker's
    // period table, at the frequency the period gives; files from the later trackers sound at
    // equal-tempered pitches in whole hertz, as their own players compute them.
    b |= screamTrackerVersion ? PLAY_FREQUENCY_UNROUNDED | PLAY_PITCH_TOPS_AT_PERIOD_64 : PLAY_PERIODS_EQUAL_TEMPERED;
    if (screamTracker) b |= PLAY_SHARED_EFFECT_MEMORY;
    else b |= PLAY_PORTAMENTO_ONE_MEMORY;
    if ((h.flags & FLAG_FAST_VOLUME_SLIDES) || h.version == VERSION_ST300) b |= PLAY_VOLUME_SLIDES_ON_ROW_TICK;
    // The flag holds whichever tracker saved the file.
    if (h.flags & FLAG_AMIGA_LIMITS) b |= PLAY_PERIODS_WITHIN_AMIGA_LIMITS;
    b |= PLAY_TEMPO_SLIDES;   // the loader writes them only for the trackers that slide
    b |= PLAY_LOOP_START_MOVES_ON | PLAY_PATTERN_DELAY_AT_ROW_SPEED | PLAY_FIRST_PATTERN_DELAY_COUNTS;
    b |= CellBehaviour(h);
    if ((h.version >> 12) == 3 && !screamTrackerVersion) b |= PLAY_NOTE_PITCH_EXACT;
    return b;
}

bool ReadHeader(ModuleReader& r, Song* song, S3mHeader* h) {
    uint8_t b[HEADER_BYTES];
    SeekTo(r, 0);
    ReadBytes(r, b, HEADER_BYTES);
    h->orderCount = Read16(b + 32);
    h->instrumentCount = Read16(b + 34);
    h->patternCount = Read16(b + 36);
    h->flags = Read16(b + 38);
    h->version = Read16(b + 40);
    h->sampleFormat = Read16(b + 42);
    h->masterVolume = b[51];
    h->ultraClick = b[52];
    h->defaultPanning = b[53];
    std::memcpy(h->channelSettings, b + 64, CHANNEL_SETTINGS);

    // Refusals come before anything is allocated.
    if (r.size < HEADER_BYTES) return Fail(r, "the S3M header is cut short");
    if (h->orderCount > MAX_ORDERS) return Fail(r, "the song has more than 256 orders");
    if (h->instrumentCount > MAX_S3M_INSTRUMENTS) return Fail(r, "there are more than 99 instruments");
    if (h->patternCount > MAX_S3M_PATTERNS) return Fail(r, "there are more than 256 patterns");
    MapChannels(h, song);
    if (song->channelCount == 0) return Fail(r, "no channel is switched on");

    ReadName(b, NAME_FIELD_BYTES, song->name);
    song->defaultSpeed = b[49] != 0 && b[49] != 255 ? b[49] : 6;
    song->fileBpm = b[50];
    song->defaultBpm = b[50] < MIN_BPM ? (b[50] == 0 ? 125 : MIN_BPM) : b[50];
    if (song->defaultBpm > MAX_BPM) song->defaultBpm = MAX_BPM;
    song->initialGlobalVolume = b[48] <= 64 ? b[48] : 64;

    NoteEnd(r, song, HEADER_BYTES + h->orderCount + 2 * (h->instrumentCount + h->patternCount) +
                         (h->defaultPanning == PAN_TABLE_PRESENT ? CHANNEL_SETTINGS : 0));
    uint8_t orders[MAX_ORDERS];
    ReadBytes(r, orders, h->orderCount);
    // As the file has them, markers included (PLAY_ORDER_MARKERS).
    for (int32_t i = 0; i < h->orderCount; ++i) song->orderTable[i] = orders[i];
    song->songLength = static_cast<int16_t>(h->orderCount);
    uint8_t pointers[2 * (MAX_S3M_INSTRUMENTS + MAX_S3M_PATTERNS)];
    ReadBytes(r, pointers, 2 * (h->instrumentCount + h->patternCount));
    for (int32_t i = 0; i < h->instrumentCount; ++i) h->instrumentPointers[i] = Read16(pointers + 2 * i);
    for (int32_t i = 0; i < h->patternCount; ++i) h->patternPointers[i] = Read16(pointers + 2 * (h->instrumentCount + i));
    if (h->defaultPanning == PAN_TABLE_PRESENT) ReadPanTable(r, *h, song);
    return true;
}

// --- Patterns ---

// Effect letters A..Z as the file numbers them (1..26).
enum S3mEffect : uint8_t {
    S3M_A = 1, S3M_B, S3M_C, S3M_D, S3M_E, S3M_F, S3M_G, S3M_H, S3M_I, S3M_J, S3M_K, S3M_L, S3M_M,
    S3M_N, S3M_O, S3M_P, S3M_Q, S3M_R, S3M_S, S3M_T, S3M_U, S3M_V, S3M_W, S3M_X, S3M_Y, S3M_Z
};

// Writes an S3M effect into a cell as the player's effect code. The commands with the same
// meaning take the same code; what has none gets one of the codes from 36 on or, where it only
// concerns hardware this player does not have, nothing.
void TranslateEffect(const S3mHeader& h, uint8_t letter, uint8_t parameter, uint8_t* cell) {
    uint8_t effect = 0;
    uint8_t p = parameter;
    const uint8_t x = parameter >> 4;
    const uint8_t y = parameter & 15;
    switch (letter) {
        case S3M_A: effect = EFFECT_SET_SPEED; break;
        case S3M_B:
            effect = EFFECT_POSITION_JUMP;   // beyond the order list: to the song's start
            break;
        case S3M_C: effect = EFFECT_PATTERN_BREAK; break;   // decimal digits, as the break reads them
        case S3M_D: effect = EFFECT_VOLUME_SLIDE; break;
        case S3M_E: effect = EFFECT_PORTAMENTO_DOWN; break;
        case S3M_F: effect = EFFECT_PORTAMENTO_UP; break;
        case S3M_G: effect = EFFECT_TONE_PORTAMENTO; break;
        case S3M_H: effect = EFFECT_VIBRATO; break;
        case S3M_I: effect = EFFECT_TREMOR; break;
        case S3M_J: effect = EFFECT_ARPEGGIO_REMEMBERED; break;   // J00 is no empty cell: it repeats
        case S3M_K: effect = EFFECT_VIBRATO_VOLUME_SLIDE; break;
        case S3M_L: effect = EFFECT_TONE_PORTAMENTO_VOLUME_SLIDE; break;
        case S3M_O: effect = EFFECT_SAMPLE_OFFSET; break;
        case S3M_Q: effect = EFFECT_MULTI_RETRIGGER; break;
        case S3M_R: effect = EFFECT_TREMOLO; break;
        case S3M_S: {
            if (x == 2) {
                effect = EFFECT_NOTE_FINETUNE;
                p = y;
                break;
            }
            const uint8_t e = SpecialToExtended(x);
            if (e == 0) return;
            effect = EFFECT_EXTENDED;
            p = static_cast<uint8_t>(e << 4 | y);
            break;
        }
        case S3M_T:
            // T0x and T1x slide the tempo down and up in the later trackers' files (Impulse
            // Tracker's own meaning); Scream Tracker ignores a tempo below 32. T00 and T02..T1F
            // without a slide's form do nothing.
            if (parameter < 32) {
                if ((h.version >> 12) == 1 || (x != 0 && x != 1) || y == 0) return;
                effect = EFFECT_TEMPO_SLIDE;
                break;
            }
            effect = EFFECT_SET_SPEED_OR_TEMPO;
            break;
        case S3M_U: effect = EFFECT_FINE_VIBRATO; break;
        case S3M_V: effect = EFFECT_SET_GLOBAL_VOLUME; break;
        case S3M_W: effect = EFFECT_GLOBAL_VOLUME_SLIDE; break;
        case S3M_X:
            // XA4 is surround, which plays in the centre (as Impulse Tracker's files' surround
            // does); the other values past 80 hold no position to take.
            if (parameter > 0x80 && parameter != 0xA4) return;
            effect = EFFECT_SET_PANNING;
            p = parameter == 0xA4 ? 128 : (parameter >= 0x80 ? 255 : static_cast<uint8_t>(parameter * 2));
            break;
        default: return;   // M, N, P, Y, Z: channel volume, panbrello, MIDI; not in Scream Tracker
    }
    cell[3] = effect;
    cell[4] = p;
}

// Decodes one pattern's packed rows into cells of the song's channels.
void DecodePattern(const uint8_t* packed, int32_t bytes, const S3mHeader& h, int32_t channels, uint8_t* cells) {
    const bool impulseCells = (CellBehaviour(h) & PLAY_VOLUME_COLUMN_PANNING) != 0;
    int32_t at = 0;
    for (int32_t row = 0; row < PATTERN_ROWS && at < bytes; ++row) {
        while (at < bytes) {
            const uint8_t what = packed[at++];
            if (what == 0) break;
            uint8_t note = CELL_NOTE_EMPTY, instrument = 0, volume = 255, letter = 0, parameter = 0;
            const int32_t need = (what & 32 ? 2 : 0) + (what & 64 ? 1 : 0) + (what & 128 ? 2 : 0);
            if (at + need > bytes) {
                at = bytes;
                break;
            }
            if (what & 32) {
                note = packed[at++];
                instrument = packed[at++];
            }
            if (what & 64) volume = packed[at++];
            if (what & 128) {
                letter = packed[at++];
                parameter = packed[at++];
            }
            const int8_t channel = h.channelMap[what & 31];
            if (channel < 0 || channel >= channels) continue;
            uint8_t* cell = cells + (static_cast<int64_t>(row) * channels + channel) * CELL_BYTES;
            if (note == CELL_NOTE_CUT) {
                cell[0] = NOTE_KEY_OFF;
            } else if (note != CELL_NOTE_EMPTY) {
                const int32_t octave = note >> 4;
                const int32_t semitone = note & 15;
                // Octaves 0..7 and semitones 0..11 make notes 1..96; anything else plays nothing.
                if (semitone < 12 && octave < 8) cell[0] = static_cast<uint8_t>(octave * 12 + semitone + 1);
            }
            // Scream Tracker ignores a number beyond its 99 instruments; Impulse Tracker's files
            // name an empty instrument with it, and the note is silent: the first number past
            // the instruments says so (the cell keeps to the numbers every song promises).
            if (instrument <= MAX_S3M_INSTRUMENTS) cell[1] = instrument;
            else cell[1] = impulseCells ? static_cast<uint8_t>(MAX_S3M_INSTRUMENTS + 1) : 0;
            if (letter != 0) TranslateEffect(h, letter, parameter, cell);
            if (impulseCells && volume >= VOLUME_PANNING_FIRST && volume <= VOLUME_PANNING_LAST) {
                // 0..64 of the panning range: exactly as an effect where the cell has none, else
                // to the nearest of the volume column's 16 positions.
                const int32_t position = volume - VOLUME_PANNING_FIRST;
                if (cell[3] == 0) {
                    cell[3] = EFFECT_SET_PANNING;
                    cell[4] = static_cast<uint8_t>(position * 4 < 255 ? position * 4 : 255);
                } else {
                    const int32_t sixteenth = (position + 2) / 4;
                    cell[2] = static_cast<uint8_t>(0xC0 | (sixteenth < 15 ? sixteenth : 15));
                }
            } else if (volume != 255) {
                cell[2] = static_cast<uint8_t>(0x10 + (volume <= 64 ? volume : 64));
            }
        }
    }
}

bool ReadPatterns(ModuleReader& r, Song* song, const S3mHeader& h) {
    if (!AllocatePatternTable(r, song, h.patternCount, true)) return false;
    const int32_t count = song->patternCount;
    const int32_t channels = song->channelCount;
    for (int32_t p = 0; p < count; ++p) {
        Pattern& pattern = song->patterns[p];
        pattern.rows = PATTERN_ROWS;
        pattern.cells = static_cast<uint8_t*>(calloc(static_cast<size_t>(PATTERN_ROWS) * channels, CELL_BYTES));
        if (!pattern.cells) return Fail(r, "out of memory");
        // A pattern whose pointer is 0 or lies outside the file is empty.
        if (p >= h.patternCount || h.patternPointers[p] == 0) continue;
        const int64_t start = Paragraph(h.patternPointers[p]);
        if (start + 2 > r.size) {
            NoteEnd(r, song, start + 2);
            continue;
        }
        uint8_t sizeField[2];
        SeekTo(r, start);
        ReadBytes(r, sizeField, 2);
        // The stored size (which counts its own two bytes) is not always right: some trackers
        // store less than the rows take, and the rows go on behind it. The rows are decoded
        // until all 64 are there, from at most what 64 full rows can take.
        const int64_t stated = Read16(sizeField) >= 2 ? Read16(sizeField) - 2 : 0;
        NoteEnd(r, song, start + 2 + stated);
        int64_t bytes = MAX_PACKED_PATTERN_BYTES;
        if (bytes > Remaining(r)) bytes = Remaining(r);
        if (bytes == 0) continue;
        uint8_t* packed = static_cast<uint8_t*>(malloc(static_cast<size_t>(bytes)));
        if (!packed) return Fail(r, "out of memory");
        ReadBytes(r, packed, static_cast<int32_t>(bytes));
        DecodePattern(packed, static_cast<int32_t>(bytes), h, channels, pattern.cells);
        free(packed);
    }
    return true;
}

// --- Samples ---

struct SampleHeader {
    uint8_t type;
    int64_t dataStart;
    uint32_t length;       // frames
    uint32_t loopStart;
    uint32_t loopEnd;
    uint8_t volume;
    uint8_t packing;
    uint8_t flags;
    uint32_t c2spd;
    bool internalSet;      // the play-time fields that Scream Tracker itself fills
};

void ParseSampleHeader(const uint8_t* b, SampleHeader* s, Sample* sample) {
    s->type = b[0];
    s->dataStart = Paragraph(static_cast<uint32_t>(b[13]) << 16 | Read16(b + 14));
    s->length = Read32(b + 16);
    s->loopStart = Read32(b + 20);
    s->loopEnd = Read32(b + 24);
    s->volume = b[28] <= 64 ? b[28] : 64;
    s->packing = b[30];
    s->flags = b[31];
    s->c2spd = Read32(b + 32);
    s->internalSet = false;
    for (int32_t k = 36; k < 48; ++k) s->internalSet |= b[k] != 0;
    ReadName(b + 48, NAME_FIELD_BYTES, sample->name);
}

// C2SPD, the rate that plays C-4, as semitones and 1/128 semitones above 8363 Hz, so that the
// notes' periods come out as the tracker's own: period = 1712 * 8363 / C2SPD at C-4.
void SetPitch(uint32_t c2spd, Sample* sample) {
    sample->middleCRate = c2spd;
    if (c2spd == 0) c2spd = DEFAULT_C2SPD;
    if (c2spd < MIN_C2SPD) c2spd = MIN_C2SPD;
    if (c2spd > MAX_C2SPD) c2spd = MAX_C2SPD;
    PitchFromMiddleCRate(c2spd, sample);
}

// Reads a PCM sample's frames: 8 or 16 bits, signed or unsigned as the header says, a stereo
// sample (its left frames, then its right ones) mixed down to one channel.
bool ReadSampleData(ModuleReader& r, const SampleHeader& h, bool isUnsigned, Sample* s, Song* song) {
    const bool wide = (h.flags & SAMPLE_FLAG_16BIT) != 0;
    const bool stereo = (h.flags & SAMPLE_FLAG_STEREO) != 0;
    const int64_t frameBytes = (wide ? 2 : 1) * (stereo ? 2 : 1);
    s->bits = 16;
    s->storedBits = wide ? 16 : 8;
    const int64_t sampleBytes = wide ? 2 : 1;
    NoteEnd(r, song, h.dataStart + static_cast<int64_t>(h.length) * frameBytes);
    // A sample cut short keeps the frames that are there; a stereo one those of which both
    // halves are there (its right frames follow all its left ones).
    const int64_t held = h.dataStart < r.size ? (r.size - h.dataStart) / sampleBytes : 0;
    int64_t frames = stereo ? held - h.length : held;
    if (frames > h.length) frames = h.length;
    s->length = static_cast<uint32_t>(frames > 0 ? frames : 0);
    ClampLoop(s);
    if (s->length == 0) return true;
    s->data = static_cast<int16_t*>(calloc(static_cast<size_t>(s->length) + SAMPLE_GUARD_FRAMES, sizeof(int16_t)));
    if (!s->data) return Fail(r, "out of memory");
    const int64_t readBytes = ((stereo ? h.length : 0) + static_cast<int64_t>(s->length)) * sampleBytes;
    uint8_t* raw = static_cast<uint8_t*>(malloc(static_cast<size_t>(readBytes)));
    if (!raw) return Fail(r, "out of memory");
    SeekTo(r, h.dataStart);
    ReadBytes(r, raw, static_cast<int32_t>(readBytes));
    const uint16_t flip = isUnsigned ? 0x8000 : 0;
    auto frame = [&](int64_t index) -> int32_t {
        if (wide) return static_cast<int16_t>(Read16(raw + 2 * index) ^ flip);
        return static_cast<int16_t>(static_cast<uint16_t>(raw[index] << 8) ^ flip);
    };
    const int64_t rightStart = h.length;
    for (int64_t k = 0; k < s->length; ++k) {
        int32_t v = frame(k);
        if (stereo) v = (v + frame(rightStart + k)) / 2;
        s->data[k] = static_cast<int16_t>(v);
    }
    free(raw);
    WriteLoopGuard(s);
    return true;
}

bool ReadInstruments(ModuleReader& r, Song* song, const S3mHeader& h, bool* samplesLookSaved) {
    const int32_t count = h.instrumentCount;
    if (count == 0) return true;
    song->instruments = static_cast<Instrument*>(calloc(static_cast<size_t>(count), sizeof(Instrument)));
    if (!song->instruments) return Fail(r, "out of memory");
    song->instrumentCount = static_cast<int16_t>(count);
    for (int32_t i = 0; i < count; ++i)
        for (const Sample*& slot : song->instruments[i].samples) slot = &SilentSample;
    const bool isUnsigned = h.sampleFormat == FORMAT_UNSIGNED;
    for (int32_t i = 0; i < count; ++i) {
        Sample* s = static_cast<Sample*>(calloc(1, sizeof(Sample)));
        if (!s) return Fail(r, "out of memory");
        SingleSampleInstrument(&song->instruments[i], s);
        s->bits = 16;
        s->loopType = LOOP_NONE;
        s->panning = PAN_CENTRE;
        const int64_t start = Paragraph(h.instrumentPointers[i]);
        if (h.instrumentPointers[i] == 0) continue;
        NoteEnd(r, song, start + INSTRUMENT_HEADER_BYTES);
        if (start >= r.size) continue;
        uint8_t b[INSTRUMENT_HEADER_BYTES];
        SeekTo(r, start);
        ReadBytes(r, b, INSTRUMENT_HEADER_BYTES);
        SampleHeader sh = {};
        ParseSampleHeader(b, &sh, s);
        std::memcpy(song->instruments[i].name, s->name, sizeof s->name);
        s->volume = sh.volume;
        SetPitch(sh.c2spd, s);
        if (sh.type != INSTRUMENT_SAMPLE) {
            if (sh.type >= 2) s->kind = SAMPLE_ADLIB;   // listed, silent
            continue;
        }
        *samplesLookSaved |= sh.internalSet;
        // Only unpacked data is defined; a packed sample stays silent. So does one whose data
        // pointer is 0.
        if (sh.packing != 0 || sh.dataStart == 0) continue;
        s->loopType = (sh.flags & SAMPLE_FLAG_LOOP) && sh.loopEnd > sh.loopStart ? LOOP_FORWARD : LOOP_NONE;
        s->loopStart = sh.loopStart;
        s->loopLength = sh.loopEnd > sh.loopStart ? sh.loopEnd - sh.loopStart : 0;
        if (!ReadSampleData(r, sh, isUnsigned, s, song)) return false;
    }
    return true;
}

}  // namespace

// --- ProbeS3m, LoadS3m ---

bool ProbeS3m(const uint8_t* head, int32_t headBytes, int64_t) {
    return headBytes >= SIGNATURE_OFFSET + 4 && head[29] == FILE_TYPE_MODULE &&
           std::memcmp(head + SIGNATURE_OFFSET, "SCRM", 4) == 0;
}

bool LoadS3m(ModuleReader& r, Song* song) {
    song->format = SongFormat::S3M;
    S3mHeader header = {};
    if (!ReadHeader(r, song, &header)) return false;
    if (!ReadPatterns(r, song, header)) return false;
    bool samplesLookSaved = false;
    if (!ReadInstruments(r, song, header, &samplesLookSaved)) return false;
    NameTracker(header, samplesLookSaved, song->trackerName);
    const bool screamTrackerVersion = (header.version >> 12) == 1;
    song->behaviour = Behaviour(header, screamTrackerVersion && std::strcmp(song->trackerName, "ModPlug Tracker") != 0,
                                screamTrackerVersion) | PLAY_ORDER_MARKERS | PLAY_CHANNELS_START_WITHOUT_INSTRUMENT;
    return true;
}
