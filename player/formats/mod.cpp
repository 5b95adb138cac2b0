// The MOD loader: ProTracker's 31-sample modules and their relatives (NoiseTracker, Startrekker,
// the multi-channel files of FastTracker and others), and the older 15-sample Soundtracker files.
// A 31-sample file names its channel count in a four-byte signature at offset 1080; a 15-sample
// file has none, so it is recognised by a header that could only be one: printable names,
// volumes and finetunes in range, a plausible order table and, where the size is known, room in
// the file for the patterns the order table plays.
//
// Like the XM loader it trusts nothing: every count is bounded before anything is allocated,
// a file that ends early loads what it holds (missingBytes says how much it lacked), and notes
// become XM note numbers whose Amiga period is the nearest to the stored one.
//
// Index: signatures; header checks; periods; patterns; samples; ProbeMod, LoadMod.
#include <cstdlib>
#include <cstring>

#include "player/channel.h"
#include "player/formats/reader.h"
#include "player/song.h"

namespace {

constexpr int32_t SONG_NAME_BYTES = 20;
constexpr int32_t SAMPLE_HEADER_BYTES = 30;
constexpr int32_t SAMPLE_NAME_BYTES = 22;
constexpr int32_t ORDER_ENTRIES = 128;
constexpr int32_t ROWS = 64;
constexpr int32_t MOD_CELL_BYTES = 4;
constexpr int32_t MAX_SAMPLE_SLOTS = 31;
// Header sizes: the name, the sample headers, song length, restart byte, order table (and the
// 31-sample file's signature).
constexpr int32_t HEADER_31 = SONG_NAME_BYTES + 31 * SAMPLE_HEADER_BYTES + 2 + ORDER_ENTRIES + 4;   // 1084
constexpr int32_t HEADER_15 = SONG_NAME_BYTES + 15 * SAMPLE_HEADER_BYTES + 2 + ORDER_ENTRIES;       // 600
constexpr int32_t SIGNATURE_OFFSET = HEADER_31 - 4;
// ProTracker's periods are a quarter of the player's Amiga periods (C-4 = 1712 there, 428 here).
constexpr int32_t PERIOD_SCALE = 4;

// --- Signatures ---

struct ModKind {
    int32_t channels;        // 0: not a known signature
    const char* tracker;
    bool pairedPatterns;     // Startrekker's 8 channels: each pattern stored as two 4-channel halves
    bool fastTrackerMade;    // plays with FastTracker's effect memories and range
};

ModKind KindOfSignature(const uint8_t* s) {
    auto is = [&](const char* text) { return memcmp(s, text, 4) == 0; };
    auto digit = [](uint8_t c) { return c >= '0' && c <= '9'; };
    if (is("M.K.") || is("M!K!")) return {4, "ProTracker", false, false};
    if (is("M&K!") || is("N.T.")) return {4, "NoiseTracker", false, false};
    if (is("FLT4")) return {4, "Startrekker", false, false};
    if (is("FLT8")) return {8, "Startrekker", true, false};
    if (is("CD81") || is("OKTA") || is("OCTA")) return {8, "Octalyser", false, false};
    // "xCHN" (1..9 channels) and "xxCH" (10..32) come from FastTracker; TakeTracker writes "TDZx".
    if (digit(s[0]) && s[0] != '0' && memcmp(s + 1, "CHN", 3) == 0) return {s[0] - '0', "FastTracker", false, true};
    if (digit(s[0]) && digit(s[1]) && s[2] == 'C' && s[3] == 'H') {
        int32_t n = (s[0] - '0') * 10 + (s[1] - '0');
        if (n >= 10 && n <= 32) return {n, "FastTracker", false, true};
    }
    if (memcmp(s, "TDZ", 3) == 0 && s[3] >= '1' && s[3] <= '3') return {s[3] - '0', "TakeTracker", false, false};
    return {0, nullptr, false, false};
}

// --- Header checks ---

// Name bytes of a real module are text (or zero padding); a few odd bytes are tolerated, since
// some trackers left high-bit characters or stray control bytes in names.
int32_t OddNameBytes(const uint8_t* field, int32_t bytes) {
    int32_t odd = 0;
    for (int32_t i = 0; i < bytes; ++i) {
        uint8_t c = field[i];
        if (c != 0 && (c < 0x20 || c == 0x7F)) ++odd;
    }
    return odd;
}

uint16_t ReadBig16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// The highest order entry among all 128 (trackers store every pattern up to it) and among the
// entries the song plays.
struct OrderFacts {
    int32_t highestStored;   // -1: none
    int32_t highestPlayed;
};

OrderFacts ScanOrders(const uint8_t* orders, int32_t songLength) {
    OrderFacts f = {-1, -1};
    for (int32_t i = 0; i < ORDER_ENTRIES; ++i) {
        if (orders[i] > f.highestStored) f.highestStored = orders[i];
        if (i < songLength && orders[i] > f.highestPlayed) f.highestPlayed = orders[i];
    }
    return f;
}

// The 15-sample header's plausibility: a Soundtracker file has no signature, so everything the
// header says must be something a tracker could have written.
bool Plausible15(const uint8_t* head, int32_t headBytes, int64_t fileSize) {
    if (headBytes < HEADER_15) return false;
    int32_t odd = OddNameBytes(head, SONG_NAME_BYTES);
    int64_t sampleBytes = 0;
    for (int32_t i = 0; i < 15; ++i) {
        const uint8_t* h = head + SONG_NAME_BYTES + i * SAMPLE_HEADER_BYTES;
        odd += OddNameBytes(h, SAMPLE_NAME_BYTES);
        if (h[24] > 0x0F) return false;   // Soundtracker had no finetune: at most the nibble
        if (h[25] > 64) return false;
        uint32_t length = ReadBig16(h + 22);
        if (length > 0x8000) return false;   // 64 KB, the Amiga's most for one sample
        sampleBytes += 2 * static_cast<int64_t>(length);
    }
    if (odd > 4) return false;
    const uint8_t* tail = head + SONG_NAME_BYTES + 15 * SAMPLE_HEADER_BYTES;
    int32_t songLength = tail[0];
    if (songLength < 1 || songLength > ORDER_ENTRIES) return false;
    for (int32_t i = 0; i < ORDER_ENTRIES; ++i)
        if (tail[2 + i] >= 128) return false;
    if (sampleBytes == 0) return false;   // a module without a single sample is no module
    if (fileSize >= 0) {
        OrderFacts f = ScanOrders(tail + 2, songLength);
        int64_t patternBytes = static_cast<int64_t>(f.highestPlayed + 1) * ROWS * 4 * MOD_CELL_BYTES;
        if (fileSize < HEADER_15 + patternBytes) return false;
        // Bytes well beyond what the header accounts for mean something else that starts with text.
        int64_t whole = HEADER_15 + static_cast<int64_t>(f.highestStored + 1) * ROWS * 4 * MOD_CELL_BYTES + sampleBytes;
        if (fileSize > whole + whole / 2 + 4096) return false;
    }
    return true;
}

// --- Periods ---

// The XM note (1..96) whose Amiga period at finetune 0 is the nearest to a ProTracker period;
// 0 for no note. Periods beyond the table take its ends.
uint8_t NoteOfPeriod(int32_t period) {
    if (period == 0) return 0;
    int32_t scaled = period * PERIOD_SCALE;
    int32_t best = 0;
    int32_t bestDistance = -1;
    for (int32_t n = 0; n < 96; ++n) {
        int32_t d = AmigaPeriod(n, 0) - scaled;
        if (d < 0) d = -d;
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = n;
        }
    }
    return static_cast<uint8_t>(best + 1);
}

// --- Patterns ---

struct ModLayout {
    int32_t sampleSlots;      // 31 or 15
    int32_t headerBytes;      // where the patterns start
    ModKind kind;
    int32_t storedPatterns;   // patterns (of all channels) the file announces
};

// One stored 4-byte cell as the song's cell: the effects 0..F and E0..EF are the engine's own codes.
void DecodeCell(const uint8_t* in, uint8_t* cell) {
    int32_t period = (in[0] & 0x0F) << 8 | in[1];
    cell[0] = NoteOfPeriod(period);
    cell[1] = static_cast<uint8_t>((in[0] & 0xF0) | in[2] >> 4);
    cell[2] = 0;
    cell[3] = in[2] & 0x0F;
    cell[4] = in[3];
    if (cell[1] > MAX_SAMPLE_SLOTS) cell[1] = 0;
}

bool ReadPatterns(ModuleReader& r, Song* song, const ModLayout& layout) {
    const int32_t channels = song->channelCount;
    if (!AllocatePatternTable(r, song, layout.storedPatterns, false)) return false;
    const int32_t count = song->patternCount;
    for (int32_t p = 0; p < count; ++p) {
        song->patterns[p].rows = ROWS;
        song->patterns[p].cells = static_cast<uint8_t*>(calloc(static_cast<size_t>(ROWS) * channels, CELL_BYTES));
        if (!song->patterns[p].cells) return Fail(r, "out of memory");
    }

    // One stored block at a time: a whole pattern, or a 4-channel half of a paired one.
    const int32_t blockChannels = layout.kind.pairedPatterns ? 4 : channels;
    const int32_t blockBytes = ROWS * blockChannels * MOD_CELL_BYTES;
    const int32_t blocksPerPattern = layout.kind.pairedPatterns ? 2 : 1;
    uint8_t* block = static_cast<uint8_t*>(malloc(static_cast<size_t>(blockBytes)));
    if (!block) return Fail(r, "out of memory");
    SeekTo(r, layout.headerBytes);
    for (int32_t p = 0; p < layout.storedPatterns; ++p) {
        for (int32_t half = 0; half < blocksPerPattern; ++half) {
            // Cells beyond the end of the file read as zeros: empty cells.
            ReadBytes(r, block, blockBytes);
            for (int32_t row = 0; row < ROWS; ++row) {
                for (int32_t c = 0; c < blockChannels; ++c) {
                    const uint8_t* in = block + (row * blockChannels + c) * MOD_CELL_BYTES;
                    int32_t channel = half * 4 + c;
                    DecodeCell(in, song->patterns[p].cells + (row * channels + channel) * CELL_BYTES);
                }
            }
        }
    }
    free(block);
    return true;
}

// --- Samples ---

void ReadSampleHeader(const uint8_t* h, Sample* s, bool loopStartInBytes) {
    ReadName(h, SAMPLE_NAME_BYTES, s->name);
    s->length = 2u * ReadBig16(h + 22);
    int32_t finetune = h[24] & 0x0F;
    if (finetune > 7) finetune -= 16;
    s->finetune = static_cast<int8_t>(16 * finetune);
    s->volume = h[25] > 64 ? 64 : h[25];
    uint32_t loopStart = ReadBig16(h + 26);
    uint32_t loopLength = 2u * ReadBig16(h + 28);
    // Soundtracker counted the loop start in bytes, ProTracker in words. A word count that puts
    // the loop beyond the sample where a byte count would not is taken as bytes too.
    if (!loopStartInBytes) {
        loopStart *= 2;
        if (loopStart + loopLength > s->length && loopStart / 2 + loopLength <= s->length) loopStart /= 2;
    }
    s->panning = 128;
    s->relativeNote = 0;
    s->bits = 8;
    s->storedBits = 8;
    s->kind = SAMPLE_PCM;
    // A loop of one word is ProTracker's "no loop".
    s->loopType = loopLength > 2 ? LOOP_FORWARD : LOOP_NONE;
    s->loopStart = loopStart;
    s->loopLength = loopLength;
    // The rate C-4 plays at with this finetune: 8287 Hz (the PAL Amiga's) moved by finetune/8 of a semitone.
    s->middleCRate = static_cast<uint32_t>(PAL_AMIGA_PERIOD_CLOCK / AmigaPeriod(48, s->finetune));
}

// Reads one sample's 8-bit signed data (cut to what the file holds) into 16-bit frames.
bool ReadSampleData(ModuleReader& r, Sample* s) {
    int64_t available = Remaining(r);
    if (s->length > available) s->length = static_cast<uint32_t>(available);
    ClampLoop(s);
    s->bits = 16;
    if (s->length == 0) return true;
    s->data = static_cast<int16_t*>(calloc(static_cast<size_t>(s->length) + SAMPLE_GUARD_FRAMES, sizeof(int16_t)));
    if (!s->data) return Fail(r, "out of memory");
    uint8_t* bytes = reinterpret_cast<uint8_t*>(s->data);
    int32_t length = static_cast<int32_t>(s->length);
    ReadBytes(r, bytes, length);
    // From the last frame down, so that the bytes not yet widened are never overwritten.
    for (int32_t k = length - 1; k >= 0; --k) s->data[k] = static_cast<int16_t>(bytes[k] << 8);
    WriteLoopGuard(s);
    return true;
}

bool ReadSamples(ModuleReader& r, Song* song, const uint8_t* head, const ModLayout& layout, int64_t samplesStart) {
    const int32_t slots = layout.sampleSlots;
    Instrument* instruments = static_cast<Instrument*>(calloc(static_cast<size_t>(slots), sizeof(Instrument)));
    if (!instruments) return Fail(r, "out of memory");
    for (int32_t i = 0; i < slots; ++i) {
        for (const Sample*& slot : instruments[i].samples) slot = &SilentSample;
    }
    song->instruments = instruments;
    song->instrumentCount = static_cast<int16_t>(slots);
    // Every slot holds a sample of its own (maybe of no frames), so instrument numbers stay right.
    Sample* made[MAX_SAMPLE_SLOTS] = {};
    for (int32_t i = 0; i < slots; ++i) {
        Sample* s = static_cast<Sample*>(calloc(1, sizeof(Sample)));
        if (!s) return Fail(r, "out of memory");
        made[i] = s;
        ReadSampleHeader(head + SONG_NAME_BYTES + i * SAMPLE_HEADER_BYTES, s, slots == 15);
        SingleSampleInstrument(&instruments[i], s);
    }
    SeekTo(r, samplesStart);
    for (int32_t i = 0; i < slots; ++i) {
        if (!ReadSampleData(r, made[i])) return false;
    }
    return true;
}

// Amiga channels 0 and 3 (of each four) sound left, 1 and 2 right.
int32_t AmigaPanning(int32_t channel) {
    int32_t k = channel & 3;
    return k == 0 || k == 3 ? 0 : 255;
}

}  // namespace

// --- ProbeMod, LoadMod ---

bool ProbeMod(const uint8_t* head, int32_t headBytes, int64_t fileSize) {
    if (!head) return false;
    if (headBytes >= HEADER_31 && KindOfSignature(head + SIGNATURE_OFFSET).channels != 0) return true;
    return Plausible15(head, headBytes, fileSize);
}

bool LoadMod(ModuleReader& r, Song* song) {
    uint8_t head[HEADER_31] = {};
    SeekTo(r, 0);
    ReadBytes(r, head, HEADER_31);
    const int32_t headBytes = static_cast<int32_t>(r.size < HEADER_31 ? r.size : HEADER_31);

    ModLayout layout = {};
    layout.kind = headBytes >= HEADER_31 ? KindOfSignature(head + SIGNATURE_OFFSET) : ModKind{0, nullptr, false, false};
    if (layout.kind.channels != 0) {
        layout.sampleSlots = 31;
        layout.headerBytes = HEADER_31;
    } else if (Plausible15(head, headBytes, r.size)) {
        layout.sampleSlots = 15;
        layout.headerBytes = HEADER_15;
        layout.kind = {4, "Soundtracker", false, false};
    } else {
        return Fail(r, "not a MOD: no known signature, and the header is no Soundtracker header");
    }

    const uint8_t* tail = head + SONG_NAME_BYTES + layout.sampleSlots * SAMPLE_HEADER_BYTES;
    int32_t songLength = tail[0];
    if (songLength < 1) songLength = 1;
    if (songLength > ORDER_ENTRIES) songLength = ORDER_ENTRIES;
    uint8_t orders[ORDER_ENTRIES];
    memcpy(orders, tail + 2, ORDER_ENTRIES);
    // Startrekker's 8-channel orders count 4-channel halves: entry 2k plays the pair k.
    if (layout.kind.pairedPatterns)
        for (uint8_t& o : orders) o = static_cast<uint8_t>(o >> 1);
    OrderFacts facts = ScanOrders(orders, songLength);

    int64_t sampleBytes = 0;
    for (int32_t i = 0; i < layout.sampleSlots; ++i)
        sampleBytes += 2 * static_cast<int64_t>(ReadBig16(head + SONG_NAME_BYTES + i * SAMPLE_HEADER_BYTES + 22));
    const int64_t patternBytes = static_cast<int64_t>(ROWS) * layout.kind.channels * MOD_CELL_BYTES;
    // Trackers store every pattern up to the highest in the whole order table. A file whose size
    // matches only the played ones (entries past the song length left as junk) is taken at that.
    int32_t stored = facts.highestStored + 1;
    int64_t whole = layout.headerBytes + stored * patternBytes + sampleBytes;
    int64_t playedWhole = layout.headerBytes + (facts.highestPlayed + 1) * patternBytes + sampleBytes;
    if (whole > r.size && playedWhole <= r.size) stored = facts.highestPlayed + 1;

    song->format = SongFormat::MOD;
    ReadName(head, SONG_NAME_BYTES, song->name);
    strncpy(song->trackerName, layout.kind.tracker, NAME_BYTES - 1);
    song->channelCount = static_cast<int16_t>(layout.kind.channels);
    song->songLength = static_cast<int16_t>(songLength);
    // ProTracker writes 127 here; NoiseTracker's restart position is kept where it lies in the song.
    song->restartPosition = static_cast<int16_t>(tail[1] < songLength && tail[1] != 127 && layout.sampleSlots == 31 ? tail[1] : 0);
    memcpy(song->orderTable, orders, ORDER_ENTRIES);
    song->defaultSpeed = 6;
    song->defaultBpm = 125;
    song->fileBpm = 125;
    song->initialGlobalVolume = 64;
    song->flags = 0;   // Amiga periods
    for (int32_t c = 0; c < MAX_CHANNELS; ++c) song->channelPanning[c] = AmigaPanning(c);
    // Samples have no panning on the Amiga: each channel keeps its side.
    // F00: the early ProTracker replayers stopped there, but MODs are heard today through players
    // that carry on at the speed before, and that is the length listeners know (a song that ends
    // on F00 and then repeats sounds the same either way). So F00 is ignored.
    // The pitch is the PAL Amiga's, which nearly all MODs were made on (and are heard at today):
    // C-2 in ProTracker's terms at 8287 Hz, 15 cents below FastTracker 2's 8363 Hz.
    song->behaviour = PLAY_SAMPLE_PANNING_FIXED | PLAY_SPEED_ZERO_IGNORED | PLAY_PAL_AMIGA_CLOCK |
                      PLAY_PATTERN_DELAY_AT_ROW_SPEED | PLAY_CHANNELS_START_WITHOUT_INSTRUMENT |
                      PLAY_TREMOLO_OFFSET_ENDS_WITH_ITS_ROWS;
    // The Amiga trackers' slides: a parameter of 0 slides by nothing (no memory), and the
    // portamentos stop at the ends of their three octaves. The multi-channel files come from
    // FastTracker, which played them with its own memories and wider range: they keep the XM way.
    // Their vibrato lowers the pitch first and leaves the row tick at the plain note, and a sample
    // offset past the end plays the loop; ED0 plays the note at once and EC0 cuts it at once; the
    // finetune is the channel's.
    if (!layout.kind.fastTrackerMade)
        song->behaviour |= PLAY_SLIDES_WITHOUT_MEMORY | PLAY_PERIODS_WITHIN_THREE_OCTAVES | PLAY_VIBRATO_LOWERS_FIRST |
                           PLAY_VIBRATO_RESTS_ON_ROW_TICK | PLAY_OFFSET_PAST_END_PLAYS_LOOP |
                           PLAY_NOTE_DELAY_ZERO_PLAYS | PLAY_FINETUNE_SIGNED_EIGHTHS | PLAY_NOTE_CUT_ZERO_AT_ONCE |
                           PLAY_FINETUNE_PER_CHANNEL;

    layout.storedPatterns = stored;
    if (!ReadPatterns(r, song, layout)) return false;
    const int64_t samplesStart = layout.headerBytes + stored * patternBytes;
    const int64_t expected = samplesStart + sampleBytes;
    song->missingBytes = expected > r.size ? expected - r.size : 0;
    return ReadSamples(r, song, head, layout, samplesStart);
}
