// The IT loader: reads an Impulse Tracker module (format versions 1.00 to 2.15, and the files
// later trackers save in the format) into a Song. Everything past the header is reached through
// 32-bit file offsets, each checked against the file's real size before it is followed; counts
// are bounded before anything is allocated, and a file that ends early keeps what it holds and
// notes how many bytes it lacks. The edit history and the extension blocks that some trackers
// add lie between the parts the offsets name, so following the offsets skips them.
//
// Index: constants; header and channels; tracker names; patterns and effects; envelopes and
// instruments; samples; message; ProbeIt, LoadIt.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "player/effects.h"
#include "player/formats/it_pack.h"
#include "player/formats/reader.h"
#include "player/song.h"

namespace {

constexpr int32_t HEADER_BYTES = 192;            // up to the order list
constexpr int32_t NAME_FIELD_BYTES = 26;
constexpr int32_t FILE_CHANNELS = 64;
constexpr int32_t MAX_IT_INSTRUMENTS = 255;      // what a cell's instrument byte can name
constexpr int32_t MAX_IT_SAMPLES = 255;
constexpr int32_t MAX_IT_PATTERNS = 240;         // order entries 240..253 are not patterns
constexpr int32_t INSTRUMENT_BYTES = 554;
constexpr int32_t SAMPLE_HEADER_BYTES = 80;
constexpr int32_t PATTERN_HEADER_BYTES = 8;
constexpr int32_t DEFAULT_ROWS = 64;
constexpr uint16_t FLAG_STEREO = 1;
constexpr uint16_t FLAG_INSTRUMENTS = 4;
constexpr uint16_t FLAG_LINEAR_SLIDES = 8;
constexpr uint16_t FLAG_OLD_EFFECTS = 16;
constexpr uint16_t FLAG_COMPATIBLE_PORTAMENTO = 32;
constexpr uint16_t SPECIAL_MESSAGE = 1;
constexpr uint16_t FIRST_NEW_INSTRUMENT_VERSION = 0x200;
constexpr uint8_t CHANNEL_DISABLED = 128;
constexpr uint8_t CHANNEL_SURROUND = 100;
constexpr uint8_t SAMPLE_HAS_DATA = 1;
constexpr uint8_t SAMPLE_16BIT = 2;
constexpr uint8_t SAMPLE_STEREO = 4;
constexpr uint8_t SAMPLE_COMPRESSED = 8;
constexpr uint8_t SAMPLE_LOOP = 16;
constexpr uint8_t SAMPLE_SUSTAIN_LOOP = 32;
constexpr uint8_t SAMPLE_PINGPONG = 64;
constexpr uint8_t SAMPLE_SUSTAIN_PINGPONG = 128;
constexpr uint8_t CONVERT_SIGNED = 1;
constexpr uint8_t CONVERT_BIG_ENDIAN = 2;
constexpr uint8_t CONVERT_DELTA = 4;             // with compression: the 2.15 form
constexpr uint32_t MAX_SAMPLE_FRAMES = 1u << 26;  // 128 MiB of 16-bit frames: beyond any real sample
constexpr uint32_t DEFAULT_C5_SPEED = 8363;
constexpr uint32_t MAX_C5_SPEED = 9999999;
constexpr int16_t MIN_BPM = 32;
constexpr int16_t MAX_BPM = 255;
constexpr int32_t MAX_MESSAGE_BYTES = 65535;

// Reads count bytes at an absolute offset (zeros past the file's end) and notes what is missing.
void ReadAt(ModuleReader& r, Song* song, int64_t offset, void* destination, int32_t count) {
    NoteEnd(r, song, offset + count);
    SeekTo(r, offset);
    if (offset >= r.size) {
        std::memset(destination, 0, static_cast<size_t>(count));
        return;
    }
    ReadBytes(r, destination, count);
}

// --- Header and channels ---

struct ItHeader {
    uint16_t orderCount;
    uint16_t instrumentCount;
    uint16_t sampleCount;
    uint16_t patternCount;
    uint16_t createdWith;
    uint16_t compatibleWith;
    uint16_t flags;
    uint16_t special;
    uint16_t messageLength;
    uint32_t messageOffset;
    uint8_t channelPan[FILE_CHANNELS];
    uint8_t channelVolume[FILE_CHANNELS];
    int8_t channelMap[FILE_CHANNELS];    // file channel -> song channel, -1 when not played
    bool channelMuted[FILE_CHANNELS];    // switched off: its notes are dropped, its effects play
    uint32_t instrumentOffsets[MAX_IT_INSTRUMENTS];
    uint32_t sampleOffsets[MAX_IT_SAMPLES];
    uint32_t patternOffsets[MAX_IT_PATTERNS];
};

bool ReadHeader(ModuleReader& r, Song* song, ItHeader* h) {
    uint8_t b[HEADER_BYTES];
    SeekTo(r, 0);
    ReadBytes(r, b, HEADER_BYTES);
    if (r.size < HEADER_BYTES) return Fail(r, "the IT header is cut short");
    h->orderCount = Read16(b + 0x20);
    h->instrumentCount = Read16(b + 0x22);
    h->sampleCount = Read16(b + 0x24);
    h->patternCount = Read16(b + 0x26);
    h->createdWith = Read16(b + 0x28);
    h->compatibleWith = Read16(b + 0x2A);
    h->flags = Read16(b + 0x2C);
    h->special = Read16(b + 0x2E);
    h->messageLength = Read16(b + 0x36);
    h->messageOffset = Read32(b + 0x38);
    std::memcpy(h->channelPan, b + 0x40, FILE_CHANNELS);
    std::memcpy(h->channelVolume, b + 0x80, FILE_CHANNELS);
    // Refusals come before anything is allocated.
    if (h->instrumentCount > MAX_IT_INSTRUMENTS) return Fail(r, "there are more than 255 instruments");
    if (h->sampleCount > MAX_IT_SAMPLES) return Fail(r, "there are more than 255 samples");
    if (h->patternCount > MAX_IT_PATTERNS) h->patternCount = MAX_IT_PATTERNS;   // the rest cannot be played

    ReadName(b + 4, NAME_FIELD_BYTES, song->name);
    song->defaultSpeed = b[0x32] != 0 ? b[0x32] : 6;
    song->fileBpm = b[0x33];
    song->defaultBpm = b[0x33] < MIN_BPM ? MIN_BPM : b[0x33];
    if (song->defaultBpm > MAX_BPM) song->defaultBpm = MAX_BPM;
    song->initialGlobalVolume = b[0x30] <= 128 ? b[0x30] : 128;
    song->mixingVolume = b[0x31] <= 128 ? b[0x31] : 128;
    song->panningSeparation = b[0x34] <= 128 ? b[0x34] : 128;
    song->flags = (h->flags & FLAG_LINEAR_SLIDES) ? SONG_LINEAR_FREQUENCIES : 0;
    song->instrumentMode = (h->flags & FLAG_INSTRUMENTS) != 0;

    const int32_t listed = h->orderCount;
    const int64_t tableBytes = listed + 4 * (static_cast<int64_t>(h->instrumentCount) + h->sampleCount + Read16(b + 0x26));
    NoteEnd(r, song, HEADER_BYTES + tableBytes);
    SeekTo(r, HEADER_BYTES);
    // As the file has them, markers included (PLAY_ORDER_MARKERS); an entry of a pattern number
    // that no IT file can hold is passed over as a skip mark is. Past the table's 256 entries
    // (a file may list more), none is reached.
    int16_t length = 0;
    for (int32_t i = 0; i < listed; ++i) {
        uint8_t order = 0;
        ReadBytes(r, &order, 1);
        if (length >= MAX_ORDERS) continue;
        song->orderTable[length++] = order >= MAX_IT_PATTERNS && order != ORDER_MARKER_END ? ORDER_MARKER_SKIP : order;
    }
    song->songLength = length;
    uint8_t word[4];
    for (int32_t i = 0; i < h->instrumentCount; ++i) {
        ReadBytes(r, word, 4);
        h->instrumentOffsets[i] = Read32(word);
    }
    for (int32_t i = 0; i < h->sampleCount; ++i) {
        ReadBytes(r, word, 4);
        h->sampleOffsets[i] = Read32(word);
    }
    for (int32_t i = 0; i < h->patternCount; ++i) {
        ReadBytes(r, word, 4);
        h->patternOffsets[i] = Read32(word);
    }
    return true;
}

// --- Tracker names ---

void NameTracker(const ItHeader& h, char* name) {
    const uint16_t v = h.createdWith;
    switch (v >> 12) {
        case 0:
            // ModPlug Tracker claims 2.14 or 2.17 with the compatibility of 2.00 (which Impulse
            // Tracker's own 2.14 files never state); the patched 2.14s count up to 2.17.
            if ((v == 0x214 || v == 0x217) && h.compatibleWith == 0x200) std::snprintf(name, NAME_BYTES, "ModPlug Tracker");
            else if (v >= 0x215 && v <= 0x217) std::snprintf(name, NAME_BYTES, "Impulse Tracker 2.14p%d", v - 0x214);
            else std::snprintf(name, NAME_BYTES, "Impulse Tracker %d.%02x", (v >> 8) & 15, v & 0xFF);
            break;
        case 1: std::snprintf(name, NAME_BYTES, "Schism Tracker"); break;
        case 5: std::snprintf(name, NAME_BYTES, "OpenMPT %d.%02x", (v >> 8) & 15, v & 0xFF); break;
        default: std::snprintf(name, NAME_BYTES, "unknown tracker %04x", v); break;
    }
}

// --- Patterns and effects ---

// Effect letters A..Z as the file numbers them (1..26).
enum ItEffect : uint8_t {
    IT_A = 1, IT_B, IT_C, IT_D, IT_E, IT_F, IT_G, IT_H, IT_I, IT_J, IT_K, IT_L, IT_M,
    IT_N, IT_O, IT_P, IT_Q, IT_R, IT_S, IT_T, IT_U, IT_V, IT_W, IT_X, IT_Y, IT_Z
};

// Writes an IT effect into the cell as the player's effect code.
void TranslateEffect(uint8_t letter, uint8_t parameter, uint8_t* cell) {
    uint8_t effect = 0;
    uint8_t p = parameter;
    const uint8_t x = parameter >> 4;
    switch (letter) {
        case IT_A: effect = EFFECT_SET_SPEED; break;
        case IT_B:
            effect = EFFECT_POSITION_JUMP;
            break;
        case IT_C: effect = EFFECT_PATTERN_BREAK; break;   // the row itself (PLAY_BREAK_ROW_WHOLE)
        case IT_D: effect = EFFECT_VOLUME_SLIDE; break;
        case IT_E: effect = EFFECT_PORTAMENTO_DOWN; break;
        case IT_F: effect = EFFECT_PORTAMENTO_UP; break;
        case IT_G: effect = EFFECT_TONE_PORTAMENTO; break;
        case IT_H: effect = EFFECT_VIBRATO; break;
        case IT_I: effect = EFFECT_TREMOR; break;
        case IT_J: effect = EFFECT_ARPEGGIO_REMEMBERED; break;
        case IT_K: effect = EFFECT_VIBRATO_VOLUME_SLIDE; break;
        case IT_L: effect = EFFECT_TONE_PORTAMENTO_VOLUME_SLIDE; break;
        case IT_M: effect = EFFECT_SET_CHANNEL_VOLUME; break;
        case IT_N: effect = EFFECT_CHANNEL_VOLUME_SLIDE; break;
        case IT_O: effect = EFFECT_SAMPLE_OFFSET; break;
        case IT_P: effect = EFFECT_CHANNEL_PANNING_SLIDE; break;
        case IT_Q: effect = EFFECT_MULTI_RETRIGGER; break;
        case IT_R: effect = EFFECT_TREMOLO; break;
        case IT_S: {
            const uint8_t e = SpecialToExtended(x);
            if (e != 0) {
                effect = EFFECT_EXTENDED;
                p = static_cast<uint8_t>(e << 4 | (parameter & 15));
            } else if (x == 0x6 || x == 0x7 || x == 0xA) {
                effect = EFFECT_SPECIAL;
            }
            break;
        }
        case IT_T:
            if (parameter >= 0x20) effect = EFFECT_SET_SPEED_OR_TEMPO;
            else if ((x == 0 || x == 1) && (parameter & 15) != 0) effect = EFFECT_TEMPO_SLIDE;
            break;
        case IT_U: effect = EFFECT_FINE_VIBRATO; break;
        case IT_V: effect = EFFECT_SET_GLOBAL_VOLUME; break;
        case IT_W: effect = EFFECT_GLOBAL_VOLUME_SLIDE; break;
        case IT_X: effect = EFFECT_SET_PANNING; break;
        case IT_Y: effect = EFFECT_PANBRELLO; break;
        case IT_Z: effect = EFFECT_MIDI_MACRO; break;
        default: return;
    }
    cell[3] = effect;
    cell[4] = p;
}

// The volume column as the file's value plus one (PLAY_VOLUME_COLUMN_WIDE); the unused values
// 125..127 and above 212 are empty.
uint8_t TranslateVolumeColumn(uint8_t v) {
    if ((v >= 125 && v <= 127) || v > 212) return 0;
    return static_cast<uint8_t>(v + 1);
}

struct PackedState {
    uint8_t mask[FILE_CHANNELS];
    uint8_t note[FILE_CHANNELS];
    uint8_t instrument[FILE_CHANNELS];
    uint8_t volume[FILE_CHANNELS];
    uint8_t letter[FILE_CHANNELS];
    uint8_t parameter[FILE_CHANNELS];
};

constexpr uint8_t MASK_NOTE = 1;
constexpr uint8_t MASK_INSTRUMENT = 2;
constexpr uint8_t MASK_VOLUME = 4;
constexpr uint8_t MASK_EFFECT = 8;
constexpr uint8_t MASK_LAST_NOTE = 16;
constexpr uint8_t MASK_LAST_INSTRUMENT = 32;
constexpr uint8_t MASK_LAST_VOLUME = 64;
constexpr uint8_t MASK_LAST_EFFECT = 128;

// Walks one pattern's packed rows. With cells null it only notes which file channels hold
// anything (used); otherwise it writes the cells of the song's channels.
void WalkPattern(const uint8_t* packed, int32_t bytes, int32_t rows, const ItHeader& h, int32_t channels,
                 uint8_t* cells, bool* used) {
    PackedState s = {};
    int32_t at = 0;
    for (int32_t row = 0; row < rows && at < bytes; ++row) {
        while (at < bytes) {
            const uint8_t what = packed[at++];
            if (what == 0) break;
            const int32_t c = (what - 1) & 63;
            if (what & 128) {
                if (at >= bytes) return;
                s.mask[c] = packed[at++];
            }
            const uint8_t mask = s.mask[c];
            const int32_t need = (mask & MASK_NOTE ? 1 : 0) + (mask & MASK_INSTRUMENT ? 1 : 0) +
                                 (mask & MASK_VOLUME ? 1 : 0) + (mask & MASK_EFFECT ? 2 : 0);
            if (at + need > bytes) return;
            if (mask & MASK_NOTE) s.note[c] = packed[at++];
            if (mask & MASK_INSTRUMENT) s.instrument[c] = packed[at++];
            if (mask & MASK_VOLUME) s.volume[c] = packed[at++];
            if (mask & MASK_EFFECT) {
                s.letter[c] = packed[at++];
                s.parameter[c] = packed[at++];
            }
            if (used) {
                used[c] = true;
                continue;
            }
            const int8_t channel = h.channelMap[c];
            if (channel < 0 || channel >= channels) continue;
            uint8_t* cell = cells + (static_cast<int64_t>(row) * channels + channel) * CELL_BYTES;
            if (h.channelMuted[c]) {
                // A channel switched off plays no notes; its effects (tempo, jumps, global
                // volume) still act.
                if (mask & (MASK_EFFECT | MASK_LAST_EFFECT)) TranslateEffect(s.letter[c], s.parameter[c], cell);
                continue;
            }
            if (mask & (MASK_NOTE | MASK_LAST_NOTE)) {
                const uint8_t n = s.note[c];
                if (n < KEYBOARD_NOTES) cell[0] = static_cast<uint8_t>(n + 1);
                else if (n == 255) cell[0] = NOTE_KEY_OFF;
                else if (n == 254) cell[0] = NOTE_CUT;
                else cell[0] = NOTE_FADE;
            }
            if (mask & (MASK_INSTRUMENT | MASK_LAST_INSTRUMENT)) cell[1] = s.instrument[c];
            if (mask & (MASK_VOLUME | MASK_LAST_VOLUME)) cell[2] = TranslateVolumeColumn(s.volume[c]);
            if (mask & (MASK_EFFECT | MASK_LAST_EFFECT)) TranslateEffect(s.letter[c], s.parameter[c], cell);
        }
    }
}

// The packed data of pattern p (null and 0 bytes for an empty one), from malloc.
uint8_t* ReadPackedPattern(ModuleReader& r, Song* song, const ItHeader& h, int32_t p, int32_t* bytes, int32_t* rows) {
    *bytes = 0;
    *rows = DEFAULT_ROWS;
    if (p >= h.patternCount || h.patternOffsets[p] == 0) return nullptr;
    const int64_t start = h.patternOffsets[p];
    uint8_t head[PATTERN_HEADER_BYTES];
    ReadAt(r, song, start, head, PATTERN_HEADER_BYTES);
    const int32_t length = Read16(head);
    const int32_t stated = Read16(head + 2);
    *rows = stated >= 1 && stated <= MAX_PATTERN_ROWS ? stated : DEFAULT_ROWS;
    NoteEnd(r, song, start + PATTERN_HEADER_BYTES + length);
    const int64_t there = r.size - (start + PATTERN_HEADER_BYTES);
    const int32_t held = there <= 0 ? 0 : (there < length ? static_cast<int32_t>(there) : length);
    if (held == 0) return nullptr;
    uint8_t* packed = static_cast<uint8_t*>(malloc(static_cast<size_t>(held)));
    if (!packed) return nullptr;
    SeekTo(r, start + PATTERN_HEADER_BYTES);
    ReadBytes(r, packed, held);
    *bytes = held;
    return packed;
}

// The song plays the channels that any pattern uses, in their order, at most MAX_CHANNELS of them
// (those the header switches off for their effects alone).
bool MapChannels(ModuleReader& r, Song* song, ItHeader* h) {
    bool used[FILE_CHANNELS] = {};
    for (int32_t p = 0; p < h->patternCount; ++p) {
        int32_t bytes, rows;
        uint8_t* packed = ReadPackedPattern(r, song, *h, p, &bytes, &rows);
        if (packed) WalkPattern(packed, bytes, rows, *h, 0, nullptr, used);
        free(packed);
    }
    int8_t next = 0;
    for (int32_t c = 0; c < FILE_CHANNELS; ++c) {
        h->channelMap[c] = -1;
        if (!used[c] || next >= MAX_CHANNELS) continue;
        h->channelMap[c] = next;
        h->channelMuted[c] = (h->channelPan[c] & CHANNEL_DISABLED) != 0;
        const uint8_t pan = h->channelPan[c] & static_cast<uint8_t>(~CHANNEL_DISABLED);
        // 0..64 over 0..255; surround plays in the centre.
        song->channelPanning[next] = pan == CHANNEL_SURROUND || pan > 64 ? 128 : (pan * 4 < 255 ? pan * 4 : 255);
        if (!(h->flags & FLAG_STEREO)) song->channelPanning[next] = 128;
        song->channelVolume[next] = h->channelVolume[c] <= 64 ? h->channelVolume[c] : 64;
        ++next;
    }
    // A song whose patterns hold nothing still has one channel to play its silence on.
    song->channelCount = next > 0 ? next : 1;
    if (next == 0) song->channelVolume[0] = 64;
    return true;
}

bool ReadPatterns(ModuleReader& r, Song* song, const ItHeader& h) {
    if (!AllocatePatternTable(r, song, h.patternCount, true)) return false;
    const int32_t count = song->patternCount;
    const int32_t channels = song->channelCount;
    for (int32_t p = 0; p < count; ++p) {
        int32_t bytes, rows;
        uint8_t* packed = ReadPackedPattern(r, song, h, p, &bytes, &rows);
        Pattern& pattern = song->patterns[p];
        pattern.rows = rows;
        pattern.cells = static_cast<uint8_t*>(calloc(static_cast<size_t>(rows) * channels, CELL_BYTES));
        if (!pattern.cells) {
            free(packed);
            return Fail(r, "out of memory");
        }
        if (packed) WalkPattern(packed, bytes, rows, h, channels, pattern.cells, nullptr);
        free(packed);
    }
    return true;
}

// --- Envelopes and instruments ---

// The file's value of a point as the envelope's 0..64: volume as it is, panning and pitch
// (-32..32) moved up by 32.
uint16_t EnvelopeValue(int32_t value, bool centred) {
    int32_t v = centred ? value + 32 : value;
    return static_cast<uint16_t>(v < 0 ? 0 : (v > 64 ? 64 : v));
}

// Keeps a loop's points inside the envelope and in order; a loop that cannot be is dropped.
void CheckEnvelope(LoopedEnvelope* e) {
    if (e->count > MAX_LOOPED_ENVELOPE_POINTS) e->count = MAX_LOOPED_ENVELOPE_POINTS;
    if (e->count == 0) e->flags &= static_cast<uint8_t>(~ENVELOPE_ON);
    if (e->loopStart > e->loopEnd || e->loopEnd >= e->count) e->flags &= static_cast<uint8_t>(~ENVELOPE_LOOP);
    if (e->sustainStart > e->sustainEnd || e->sustainEnd >= e->count)
        e->flags &= static_cast<uint8_t>(~ENVELOPE_SUSTAIN_LOOP);
    // Points out of order end the envelope where their order breaks.
    for (int32_t i = 1; i < e->count; ++i) {
        if (e->points[i].x < e->points[i - 1].x) {
            e->count = static_cast<uint8_t>(i);
            CheckEnvelope(e);
            return;
        }
    }
}

// An envelope of the 2.00 instrument format: flags, count, loop and sustain loop, 25 points of a
// value and a 16-bit tick.
void ReadEnvelope(const uint8_t* b, bool centred, LoopedEnvelope* e) {
    e->flags = 0;
    if (b[0] & 1) e->flags |= ENVELOPE_ON;
    if (b[0] & 2) e->flags |= ENVELOPE_LOOP;
    if (b[0] & 4) e->flags |= ENVELOPE_SUSTAIN_LOOP;
    if (b[0] & 8) e->flags |= ENVELOPE_CARRY;
    if (b[0] & 128) e->flags |= ENVELOPE_FILTER;
    e->count = b[1];
    e->loopStart = b[2];
    e->loopEnd = b[3];
    e->sustainStart = b[4];
    e->sustainEnd = b[5];
    for (int32_t i = 0; i < MAX_LOOPED_ENVELOPE_POINTS; ++i) {
        const uint8_t* p = b + 6 + 3 * i;
        e->points[i].y = EnvelopeValue(static_cast<int8_t>(p[0]), centred);
        e->points[i].x = Read16(p + 1);
    }
    CheckEnvelope(e);
}

// The keyboard table: per note the note played and the sample (1-based, 0 none).
void ReadKeyboard(const uint8_t* b, const Song* song, Instrument* ins) {
    for (int32_t n = 0; n < KEYBOARD_NOTES; ++n) {
        const uint8_t note = b[2 * n];
        const uint8_t sample = b[2 * n + 1];
        ins->keyboardNotes[n] = note < KEYBOARD_NOTES ? note : static_cast<uint8_t>(n);
        ins->keyboardSamples[n] = sample >= 1 && sample <= song->sampleCount ? &song->samples[sample - 1] : nullptr;
    }
}

void ReadNewInstrument(const uint8_t* b, const Song* song, Instrument* ins) {
    ins->newNoteAction = b[0x11] <= NEW_NOTE_FADE ? b[0x11] : NEW_NOTE_CUT;
    ins->duplicateCheck = b[0x12] <= DUPLICATE_INSTRUMENT ? b[0x12] : DUPLICATE_OFF;
    ins->duplicateAction = b[0x13] == 1 ? NEW_NOTE_OFF : (b[0x13] == 2 ? NEW_NOTE_FADE : NEW_NOTE_CUT);
    const uint32_t fade = Read16(b + 0x14);
    // 1/1024 of the full volume per tick; the channel counts in 1/65536.
    ins->fadeout = static_cast<uint16_t>((fade <= 1024 ? fade : 1024) * 64 > 65535 ? 65535 : (fade <= 1024 ? fade : 1024) * 64);
    ins->pitchPanSeparation = static_cast<int8_t>(b[0x16]);
    if (ins->pitchPanSeparation < -32 || ins->pitchPanSeparation > 32) ins->pitchPanSeparation = 0;
    ins->pitchPanCentre = b[0x17] < KEYBOARD_NOTES ? b[0x17] : 60;
    ins->globalVolume = b[0x18] <= 128 ? b[0x18] : 128;
    ins->defaultPanning = (b[0x19] & 128) ? -1 : static_cast<int16_t>((b[0x19] & 127) <= 64 ? (b[0x19] & 127) * 4 : 255);
    if (ins->defaultPanning > 255) ins->defaultPanning = 255;
    ins->randomVolume = b[0x1A] <= 100 ? b[0x1A] : 100;
    ins->randomPanning = b[0x1B] <= 64 ? b[0x1B] : 64;
    ReadName(b + 0x20, NAME_FIELD_BYTES, ins->name);
    ins->filterCutoff = (b[0x3A] & 128) ? static_cast<int16_t>(b[0x3A] & 127) : -1;
    ins->filterResonance = (b[0x3B] & 128) ? static_cast<int16_t>(b[0x3B] & 127) : -1;
    ReadKeyboard(b + 0x40, song, ins);
    ReadEnvelope(b + 0x130, false, &ins->envelopes[ENVELOPE_VOLUME]);
    ReadEnvelope(b + 0x182, true, &ins->envelopes[ENVELOPE_PANNING]);
    ReadEnvelope(b + 0x1D4, true, &ins->envelopes[ENVELOPE_PITCH]);
}

// The format before 2.00: a volume envelope only, of node points (tick, value) ended by a tick of
// 255, with one loop and one sustain loop; no panning, pitch or filter.
void ReadOldInstrument(const uint8_t* b, const Song* song, Instrument* ins) {
    LoopedEnvelope& e = ins->envelopes[ENVELOPE_VOLUME];
    e.flags = 0;
    if (b[0x11] & 1) e.flags |= ENVELOPE_ON;
    if (b[0x11] & 2) e.flags |= ENVELOPE_LOOP;
    if (b[0x11] & 4) e.flags |= ENVELOPE_SUSTAIN_LOOP;
    e.loopStart = b[0x12];
    e.loopEnd = b[0x13];
    e.sustainStart = b[0x14];
    e.sustainEnd = b[0x15];
    const uint32_t fade = Read16(b + 0x18);
    // 1/512 of the full volume per tick.
    ins->fadeout = static_cast<uint16_t>((fade <= 512 ? fade : 512) * 128 > 65535 ? 65535 : (fade <= 512 ? fade : 512) * 128);
    ins->newNoteAction = b[0x1A] <= NEW_NOTE_FADE ? b[0x1A] : NEW_NOTE_CUT;
    ins->duplicateCheck = b[0x1B] ? DUPLICATE_NOTE : DUPLICATE_OFF;
    ins->duplicateAction = NEW_NOTE_CUT;
    ins->globalVolume = 128;
    ins->defaultPanning = -1;
    ins->pitchPanCentre = 60;
    ins->filterCutoff = -1;
    ins->filterResonance = -1;
    ReadName(b + 0x20, NAME_FIELD_BYTES, ins->name);
    ReadKeyboard(b + 0x40, song, ins);
    int32_t count = 0;
    for (; count < MAX_LOOPED_ENVELOPE_POINTS; ++count) {
        const uint8_t* p = b + 0x1F8 + 2 * count;
        if (p[0] == 255) break;
        e.points[count].x = p[0];
        e.points[count].y = EnvelopeValue(p[1], false);
    }
    e.count = static_cast<uint8_t>(count);
    CheckEnvelope(&e);
    for (int32_t k = ENVELOPE_PANNING; k <= ENVELOPE_PITCH; ++k) ins->envelopes[k].flags = 0;
}

// In sample mode each sample is an instrument of its own that every note plays unchanged.
void SampleInstrument(const Song* song, int32_t i, Instrument* ins) {
    std::memcpy(ins->name, song->samples[i].name, sizeof ins->name);
    for (int32_t n = 0; n < KEYBOARD_NOTES; ++n) {
        ins->keyboardNotes[n] = static_cast<uint8_t>(n);
        ins->keyboardSamples[n] = &song->samples[i];
    }
    ins->globalVolume = 128;
    ins->defaultPanning = -1;
    ins->pitchPanCentre = 60;
    ins->filterCutoff = -1;
    ins->filterResonance = -1;
}

bool ReadInstruments(ModuleReader& r, Song* song, const ItHeader& h) {
    const int32_t count = song->instrumentMode ? h.instrumentCount : h.sampleCount;
    if (count == 0) return true;
    song->instruments = static_cast<Instrument*>(calloc(static_cast<size_t>(count), sizeof(Instrument)));
    if (!song->instruments) return Fail(r, "out of memory");
    song->instrumentCount = static_cast<int16_t>(count);
    for (int32_t i = 0; i < count; ++i) {
        Instrument* ins = &song->instruments[i];
        // Instruments here own no samples (the song's list does): sampleCount stays 0.
        for (const Sample*& slot : ins->samples) slot = &SilentSample;
        if (!song->instrumentMode) {
            SampleInstrument(song, i, ins);
            continue;
        }
        uint8_t b[INSTRUMENT_BYTES];
        if (h.instrumentOffsets[i] == 0) {
            std::memset(b, 0, sizeof b);
            b[0x18] = 128;
            b[0x19] = 128;
        } else {
            ReadAt(r, song, h.instrumentOffsets[i], b, INSTRUMENT_BYTES);
        }
        if (h.compatibleWith < FIRST_NEW_INSTRUMENT_VERSION) ReadOldInstrument(b, song, ins);
        else ReadNewInstrument(b, song, ins);
    }
    return true;
}

// --- Samples ---

struct SampleHeader {
    uint8_t flags;
    uint8_t convert;
    uint32_t length;
    uint32_t loopStart;
    uint32_t loopEnd;
    uint32_t sustainStart;
    uint32_t sustainEnd;
    uint32_t c5Speed;
    uint32_t dataOffset;
};

void ParseSampleHeader(const uint8_t* b, SampleHeader* h, Sample* s) {
    h->flags = b[0x12];
    h->convert = b[0x2E];
    h->length = Read32(b + 0x30);
    h->loopStart = Read32(b + 0x34);
    h->loopEnd = Read32(b + 0x38);
    h->c5Speed = Read32(b + 0x3C);
    h->sustainStart = Read32(b + 0x40);
    h->sustainEnd = Read32(b + 0x44);
    h->dataOffset = Read32(b + 0x48);
    ReadName(b + 0x14, NAME_FIELD_BYTES, s->name);
    s->globalVolume = b[0x11] <= 64 ? b[0x11] : 64;
    s->volume = b[0x13] <= 64 ? b[0x13] : 64;
    // Bit 7 of the default panning says that the sample sets the channel's panning.
    s->panning = (b[0x2F] & 128) ? ((b[0x2F] & 127) <= 64 ? (b[0x2F] & 127) * 4 : 255) : -1;
    if (s->panning > 255) s->panning = 255;
    // The sample's vibrato: speed (its position's step), depth, and the rate at which the depth
    // builds up (kept as the sweep).
    s->vibratoRate = b[0x4C] <= 64 ? b[0x4C] : 64;
    s->vibratoDepth = b[0x4D] <= 64 ? b[0x4D] : 64;
    s->vibratoSweep = b[0x4E];
    s->vibratoType = b[0x4F] <= 3 ? b[0x4F] : 0;
    s->bits = 16;
}

// The middle-C rate as the pitch fields of the linear-slide arithmetic (as S3M's C2SPD): C-5 of
// the file is C-4 of the player.
void SetPitch(uint32_t c5Speed, Sample* sample) {
    if (c5Speed == 0) c5Speed = DEFAULT_C5_SPEED;
    if (c5Speed > MAX_C5_SPEED) c5Speed = MAX_C5_SPEED;
    sample->middleCRate = c5Speed;
    PitchFromMiddleCRate(c5Speed, sample);
}

// Uncompressed frames of one channel: 8 or 16 bits, signed or not, either byte order, plain or
// as deltas.
void ConvertFrames(const uint8_t* raw, int64_t frames, const SampleHeader& h, int16_t* out) {
    const bool wide = (h.flags & SAMPLE_16BIT) != 0;
    const uint16_t flip = (h.convert & CONVERT_SIGNED) ? 0 : 0x8000;
    const bool bigEndian = (h.convert & CONVERT_BIG_ENDIAN) != 0;
    uint16_t sum = 0;   // deltas add up modulo 2^16, as the tracker's 16-bit (or 8-bit) sums wrap
    for (int64_t k = 0; k < frames; ++k) {
        uint16_t v;
        if (wide) v = bigEndian ? static_cast<uint16_t>(raw[2 * k] << 8 | raw[2 * k + 1]) : Read16(raw + 2 * k);
        else v = static_cast<uint16_t>(raw[k] << 8);
        if (h.convert & CONVERT_DELTA) {
            sum = static_cast<uint16_t>(sum + v);
            v = sum;
        }
        out[k] = static_cast<int16_t>(v ^ flip);
    }
}

// The frames of a sample: each channel read (or decompressed) into its own half of the data, a
// stereo sample's two channels then averaged, as the trackers that play stereo samples mix them
// for a mono voice. A sample cut short keeps the frames there are.
bool ReadSampleData(ModuleReader& r, Song* song, const SampleHeader& h, Sample* s, int64_t* frameBudget) {
    const bool stereo = (h.flags & SAMPLE_STEREO) != 0;
    const bool wide = (h.flags & SAMPLE_16BIT) != 0;
    const bool compressed = (h.flags & SAMPLE_COMPRESSED) != 0;
    const int32_t channels = stereo ? 2 : 1;
    const int64_t sampleBytes = wide ? 2 : 1;
    const int64_t start = h.dataOffset;
    const int64_t there = start < r.size ? r.size - start : 0;
    if (!compressed) NoteEnd(r, song, start + static_cast<int64_t>(h.length) * channels * sampleBytes);
    // No more frames than the file can hold: a stored frame takes a byte at least, a compressed
    // one a bit at least. So a damaged length costs no more memory than the file's size says.
    int64_t frames = h.length;
    const int64_t most = compressed ? 8 * there : there / sampleBytes;
    if (frames > most) frames = most;
    // The same holds for all samples together, where damaged offsets make them share bytes.
    if (frames * channels > *frameBudget) frames = *frameBudget / channels;
    if (frames <= 0) return true;
    *frameBudget -= frames * channels;
    int16_t* data = static_cast<int16_t*>(calloc(static_cast<size_t>(frames) * channels + SAMPLE_GUARD_FRAMES, sizeof(int16_t)));
    if (!data) return Fail(r, "out of memory");
    const int64_t half = frames;   // where the right channel's frames start in data
    if (compressed) {
        uint8_t* input = static_cast<uint8_t*>(malloc(static_cast<size_t>(there)));
        if (!input) {
            free(data);
            return Fail(r, "out of memory");
        }
        SeekTo(r, start);
        ReadBytes(r, input, static_cast<int32_t>(there));
        int64_t at = 0;
        for (int32_t c = 0; c < channels; ++c)
            at += DecompressItSample(input + at, there - at, data + c * half, frames, wide, (h.convert & CONVERT_DELTA) != 0);
        free(input);
    } else {
        // A stereo sample's right channel follows all of its left one; it keeps the frames of
        // which both halves are there.
        int64_t kept = stereo ? there / sampleBytes - h.length : frames;
        if (kept > frames) kept = frames;
        if (kept < 0) kept = 0;
        uint8_t* raw = static_cast<uint8_t*>(malloc(static_cast<size_t>(kept * sampleBytes + 1)));
        if (!raw) {
            free(data);
            return Fail(r, "out of memory");
        }
        for (int32_t c = 0; c < channels; ++c) {
            SeekTo(r, start + c * static_cast<int64_t>(h.length) * sampleBytes);
            ReadBytes(r, raw, static_cast<int32_t>(kept * sampleBytes));
            ConvertFrames(raw, kept, h, data + c * half);
        }
        free(raw);
        frames = kept;
    }
    if (stereo) {
        for (int64_t k = 0; k < frames; ++k) data[k] = static_cast<int16_t>((data[k] + data[half + k]) / 2);
        for (int64_t k = frames; k < frames + SAMPLE_GUARD_FRAMES; ++k) data[k] = 0;
    }
    if (frames == 0) {   // nothing of it is in the file
        free(data);
        return true;
    }
    s->data = data;
    s->length = static_cast<uint32_t>(frames);
    return true;
}

// Sets a loop on the sample (and its guard frame); ping-pong or forward.
void SetLoop(Sample* s, uint32_t start, uint32_t end, bool pingPong) {
    s->loopType = end > start ? (pingPong ? LOOP_PINGPONG : LOOP_FORWARD) : LOOP_NONE;
    s->loopStart = start;
    s->loopLength = end > start ? end - start : 0;
    ClampLoop(s);
    WriteLoopGuard(s);
}

// A sample with a sustain loop plays that loop while the key is held; its released form (a copy
// of the frames with the normal loop, or none) plays once the key is let go.
bool ReadSample(ModuleReader& r, Song* song, const ItHeader& h, int32_t i, int64_t* frameBudget) {
    Sample* s = &song->samples[i];
    s->bits = 16;
    s->loopType = LOOP_NONE;
    s->panning = -1;
    s->globalVolume = 64;
    SetPitch(DEFAULT_C5_SPEED, s);
    if (h.sampleOffsets[i] == 0) return true;
    uint8_t b[SAMPLE_HEADER_BYTES];
    ReadAt(r, song, h.sampleOffsets[i], b, SAMPLE_HEADER_BYTES);
    SampleHeader sh = {};
    ParseSampleHeader(b, &sh, s);
    SetPitch(sh.c5Speed, s);
    if (!(sh.flags & SAMPLE_HAS_DATA) || sh.length == 0 || sh.dataOffset == 0) return true;
    if (sh.length > MAX_SAMPLE_FRAMES) sh.length = MAX_SAMPLE_FRAMES;
    s->storedBits = (sh.flags & SAMPLE_16BIT) ? 16 : 8;
    if (!ReadSampleData(r, song, sh, s, frameBudget)) return false;
    const bool loop = (sh.flags & SAMPLE_LOOP) != 0;
    if (!(sh.flags & SAMPLE_SUSTAIN_LOOP) || sh.sustainEnd <= sh.sustainStart || sh.sustainStart >= s->length) {
        if (loop) SetLoop(s, sh.loopStart, sh.loopEnd, (sh.flags & SAMPLE_PINGPONG) != 0);
        else SetLoop(s, 0, 0, false);
        return true;
    }
    Sample* released = &song->samples[song->sampleCount + i];
    *released = *s;
    released->data = static_cast<int16_t*>(malloc((static_cast<size_t>(s->length) + SAMPLE_GUARD_FRAMES) * sizeof(int16_t)));
    if (!released->data) return Fail(r, "out of memory");
    std::memcpy(released->data, s->data, (static_cast<size_t>(s->length) + SAMPLE_GUARD_FRAMES) * sizeof(int16_t));
    if (loop) SetLoop(released, sh.loopStart, sh.loopEnd, (sh.flags & SAMPLE_PINGPONG) != 0);
    else SetLoop(released, 0, 0, false);
    SetLoop(s, sh.sustainStart, sh.sustainEnd, (sh.flags & SAMPLE_SUSTAIN_PINGPONG) != 0);
    s->released = released;
    return true;
}

bool ReadSamples(ModuleReader& r, Song* song, const ItHeader& h) {
    if (h.sampleCount == 0) return true;
    song->samples = static_cast<Sample*>(calloc(2 * static_cast<size_t>(h.sampleCount), sizeof(Sample)));
    if (!song->samples) return Fail(r, "out of memory");
    song->sampleCount = h.sampleCount;
    int64_t frameBudget = 8 * r.size;   // every frame of every sample takes a bit of the file at least
    for (int32_t i = 0; i < h.sampleCount; ++i)
        if (!ReadSample(r, song, h, i, &frameBudget)) return false;
    return true;
}

// --- Message ---

// The song message: carriage returns end its lines; anything unprintable shows as '?'.
bool ReadMessage(ModuleReader& r, Song* song, const ItHeader& h) {
    if (!(h.special & SPECIAL_MESSAGE) || h.messageLength == 0 || h.messageOffset == 0) return true;
    const int32_t length = h.messageLength < MAX_MESSAGE_BYTES ? h.messageLength : MAX_MESSAGE_BYTES;
    uint8_t* raw = static_cast<uint8_t*>(malloc(static_cast<size_t>(length)));
    song->message = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
    if (!raw || !song->message) {
        free(raw);
        return Fail(r, "out of memory");
    }
    ReadAt(r, song, h.messageOffset, raw, length);
    int32_t n = 0;
    for (int32_t k = 0; k < length && raw[k] != 0; ++k) {
        const uint8_t c = raw[k];
        if (c == '\r') song->message[n++] = '\n';
        else if (c == '\n') {
            if (k == 0 || raw[k - 1] != '\r') song->message[n++] = '\n';
        } else song->message[n++] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    while (n > 0 && (song->message[n - 1] == '\n' || song->message[n - 1] == ' ')) --n;
    song->message[n] = 0;
    free(raw);
    if (n == 0) {
        free(song->message);
        song->message = nullptr;
    }
    return true;
}

// How the song's effects play: Impulse Tracker's own memories and slides.
uint64_t Behaviour(const ItHeader& h) {
    uint64_t b = PLAY_TREMOLO_OFFSET_ENDS_WITH_ITS_ROWS | PLAY_GLOBAL_VOLUME_AT_ONCE | PLAY_GLOBAL_VOLUME_SLIDE_MEMORY_PER_CHANNEL |
                 PLAY_PORTAMENTO_STARTS_SILENT_CHANNEL | PLAY_TREMOR_PHASES_COUNT_DOWN | PLAY_VOLUME_SLIDE_FINE_NIBBLES | PLAY_PORTAMENTO_FINE_NIBBLES | PLAY_RETRIGGER_COUNTS_ACROSS_ROWS |
                 PLAY_VOLUME_SLIDE_DOWN_FIRST | PLAY_GAINS_ROUNDED | PLAY_TEMPO_SLIDES |
                 PLAY_NOTE_KEYBOARD | PLAY_LOOPED_ENVELOPES | PLAY_GLOBAL_VOLUME_128 | PLAY_PORTAMENTO_ONE_MEMORY |
                 PLAY_VOLUME_COLUMN_WIDE | PLAY_SAMPLE_PANNING_FIXED | PLAY_VOLUME_SLIDE_BOTH_NIBBLES_IGNORED |
                 PLAY_BREAK_ROW_WHOLE | PLAY_LOOP_START_MOVES_ON |
                 PLAY_PATTERN_DELAY_AT_ROW_SPEED | PLAY_FIRST_PATTERN_DELAY_COUNTS |
                 PLAY_WAVES_FROM_TOP | PLAY_TREMOR_FIRST_ONE_ONE | PLAY_CUT_AND_DELAY_ZERO_ARE_ONE;
    if (!(h.flags & FLAG_LINEAR_SLIDES))
        b |= PLAY_PERIODS_FROM_MIDDLE_C_RATE | PLAY_PERIODS_EQUAL_TEMPERED | PLAY_NOTE_PITCH_EXACT |
             PLAY_PORTAMENTO_PAST_TOP_CUTS;
    else
        b |= PLAY_LINEAR_PITCH_FROM_RATE;
    // The vibratos raise the pitch first under either slides, and lower it first under old
    // effects. A period offset counts upwards in pitch under linear slides and in period under
    // Amiga slides, so the wave is turned over where exactly one of the two holds.
    if (((h.flags & FLAG_LINEAR_SLIDES) != 0) != ((h.flags & FLAG_OLD_EFFECTS) != 0)) b |= PLAY_VIBRATO_LOWERS_FIRST;
    // Old effects: vibrato, tremor and sample offsets as Scream Tracker plays them.
    if (h.flags & FLAG_OLD_EFFECTS) b |= PLAY_OFFSET_PAST_END_PLAYS_LOOP;
    else b |= PLAY_VIBRATO_FINE_EVERY_TICK | PLAY_TREMOR_EXACT_TIMES | PLAY_OFFSET_PAST_END_IGNORED;
    // Compatible Gxx keeps the tone portamento's memory apart from E and F (the tracker's own
    // way links them) and restarts a gliding note's envelopes on an instrument number; the
    // tracker's own way hands the gliding note to the instrument's sample instead.
    if (h.flags & FLAG_COMPATIBLE_PORTAMENTO) b |= PLAY_PORTAMENTO_INSTRUMENT_RESTARTS_ENVELOPES;
    else b |= PLAY_PORTAMENTO_SHARES_MEMORY | PLAY_PORTAMENTO_INSTRUMENT_SWITCHES_SAMPLE;
    return b;
}

}  // namespace

// --- ProbeIt, LoadIt ---

bool ProbeIt(const uint8_t* head, int32_t headBytes, int64_t) {
    return headBytes >= 4 && std::memcmp(head, "IMPM", 4) == 0;
}

bool LoadIt(ModuleReader& r, Song* song) {
    song->format = SongFormat::IT;
    ItHeader* header = static_cast<ItHeader*>(calloc(1, sizeof(ItHeader)));
    if (!header) return Fail(r, "out of memory");
    const bool loaded = ReadHeader(r, song, header) && MapChannels(r, song, header) && ReadPatterns(r, song, *header) &&
                        ReadSamples(r, song, *header) && ReadInstruments(r, song, *header) &&
                        ReadMessage(r, song, *header);
    if (loaded) {
        NameTracker(*header, song->trackerName);
        song->behaviour = Behaviour(*header) | PLAY_ORDER_MARKERS;
    }
    free(header);
    return loaded;
}
