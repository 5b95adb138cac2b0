// The XM loader: reads a FastTracker 2 module into a Song. It takes what playback needs and the
// names (as printable text). It trusts nothing: counts that the
// player's tables cannot hold refuse the load before anything is allocated, indices and loop
// bounds are clamped, and sample memory is bounded by the bytes the file really holds. The most
// a small file can make the loader allocate is about 40 MB: 256 empty patterns at the row limit.
//
// Index: header; patterns; instruments and samples; ProbeXm, LoadXm.
#include <cstdlib>
#include <cstring>

#include "player/formats/reader.h"
#include "player/song.h"

namespace {

constexpr char XM_SIGNATURE[] = "Extended Module: ";
constexpr int32_t XM_SIGNATURE_BYTES = 17;
constexpr int32_t MODULE_NAME_BYTES = 20;
constexpr int32_t ITEM_NAME_BYTES = 22;       // instrument and sample names
constexpr int32_t HEADER_OFFSET = 60;         // the header size counts from here
constexpr int32_t HEADER_BYTES = 20 + 256;    // the fields the loader reads, order table included
constexpr int32_t PATTERN_HEADER_BYTES = 9;
constexpr int32_t INSTRUMENT_HEAD_BYTES = 29;     // up to and including the number of samples
constexpr int32_t INSTRUMENT_BODY_BYTES = 241 - 29;
constexpr int32_t SAMPLE_HEADER_BYTES = 40;
constexpr int32_t MAX_PACKED_CELL_BYTES = 6;  // a mask byte and all five fields
constexpr int32_t MISSING_PATTERN_ROWS = 64;
constexpr int32_t MAX_XM_CHANNELS = 32;      // FastTracker 2's limit
constexpr int32_t MAX_PATTERNS = 256;
constexpr int32_t MAX_INSTRUMENTS = 128;
// The driver needs a tempo of at least 1 with at least one frame per tick; the tempo command
// gives 32..255, so a header tempo outside that range is brought into it.
constexpr int16_t MIN_BPM = 32;
constexpr int16_t MAX_BPM = 255;

// --- Header ---

struct XmHeader {
    int64_t patternsStart;     // 60 + header size
    int32_t storedPatterns;    // patterns held in the file
};

bool ReadHeader(ModuleReader& r, Song* song, XmHeader* header) {
    uint8_t h[HEADER_BYTES];
    SeekTo(r, HEADER_OFFSET);
    ReadBytes(r, h, HEADER_BYTES);
    uint32_t headerSize = Read32(h);
    uint16_t songLength = Read16(h + 4);
    uint16_t restart = Read16(h + 6);
    uint16_t channels = Read16(h + 8);
    uint16_t patterns = Read16(h + 10);
    uint16_t instruments = Read16(h + 12);

    // Refusals come before anything is stored or allocated.
    if (HEADER_OFFSET + static_cast<int64_t>(headerSize) > r.size) return Fail(r, "the header size points beyond the end of the file");
    if (channels < 1 || channels > MAX_XM_CHANNELS) return Fail(r, "the channel count is not between 1 and 32");
    if (songLength > MAX_ORDERS) return Fail(r, "the song is longer than 256 orders");
    if (patterns > MAX_PATTERNS) return Fail(r, "there are more than 256 patterns");
    if (instruments > MAX_INSTRUMENTS) return Fail(r, "there are more than 128 instruments");

    song->songLength = static_cast<int16_t>(songLength);
    // Past the end of the order table there is nothing to restart at.
    song->restartPosition = static_cast<int16_t>(restart < songLength ? restart : 0);
    song->channelCount = static_cast<int16_t>(channels);
    song->instrumentCount = static_cast<int16_t>(instruments);
    song->flags = Read16(h + 14);
    song->defaultSpeed = static_cast<int16_t>(Read16(h + 16));
    int16_t bpm = static_cast<int16_t>(Read16(h + 18));
    song->defaultBpm = bpm < MIN_BPM ? MIN_BPM : bpm > MAX_BPM ? MAX_BPM : bpm;
    song->fileBpm = Read16(h + 18);
    memcpy(song->orderTable, h + 20, sizeof song->orderTable);

    uint8_t names[MODULE_NAME_BYTES + 1 + MODULE_NAME_BYTES];   // module name, 0x1A, tracker name
    SeekTo(r, XM_SIGNATURE_BYTES);
    ReadBytes(r, names, sizeof names);
    ReadName(names, MODULE_NAME_BYTES, song->name);
    ReadName(names + MODULE_NAME_BYTES + 1, MODULE_NAME_BYTES, song->trackerName);

    header->patternsStart = HEADER_OFFSET + static_cast<int64_t>(headerSize);
    header->storedPatterns = patterns;
    return true;
}

// --- Patterns ---

// Decodes count cells from the file into cells. Reads at most what the file still holds in one
// piece and afterwards leaves the file just behind the bytes the cells took; cells that lie
// beyond the end of the file stay empty.
bool DecodeCells(ModuleReader& r, uint8_t* cells, int32_t count) {
    int64_t start = Position(r);
    int64_t want = static_cast<int64_t>(count) * MAX_PACKED_CELL_BYTES;
    int64_t left = Remaining(r);
    int32_t held = static_cast<int32_t>(want < left ? want : left);
    uint8_t* packed = static_cast<uint8_t*>(malloc(held > 0 ? static_cast<size_t>(held) : 1));
    if (!packed) return Fail(r, "out of memory");
    ReadBytes(r, packed, held);

    int32_t at = 0;
    auto next = [&]() -> uint8_t { return at < held ? packed[at++] : 0; };
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* cell = cells + i * CELL_BYTES;
        uint8_t b = next();
        if (b & 0x80) {
            for (int field = 0; field < CELL_BYTES; ++field) {
                if (b & (1 << field)) cell[field] = next();
            }
        } else {
            cell[0] = b;
            for (int field = 1; field < CELL_BYTES; ++field) cell[field] = next();
        }
        // 97 is the key-off; 98..254 are no notes at all (the sample map has 96 entries).
        if (cell[0] == 97) cell[0] = NOTE_KEY_OFF;
        else if (cell[0] > 97 && cell[0] != NOTE_KEY_OFF) cell[0] = 0;
        if (cell[1] > 128) cell[1] = 0;
        if (at >= held) {
            // The file has ended: the remaining cells are empty, as they were allocated.
            break;
        }
    }
    free(packed);
    SeekTo(r, start + at);
    return true;
}

bool AllocatePattern(ModuleReader& r, Pattern* pattern, int32_t rows, int32_t channels) {
    pattern->rows = rows;
    pattern->cells = static_cast<uint8_t*>(calloc(static_cast<size_t>(rows) * channels, CELL_BYTES));
    return pattern->cells != nullptr || Fail(r, "out of memory");
}

bool ReadPatterns(ModuleReader& r, Song* song, const XmHeader& header) {
    if (!AllocatePatternTable(r, song, header.storedPatterns, false)) return false;
    int32_t channels = song->channelCount;
    SeekTo(r, header.patternsStart);
    for (int32_t p = 0; p < header.storedPatterns; ++p) {
        uint8_t h[PATTERN_HEADER_BYTES];
        NoteWanted(r, PATTERN_HEADER_BYTES);
        ReadBytes(r, h, PATTERN_HEADER_BYTES);
        int32_t fileRows = Read16(h + 5);
        uint16_t packedSize = Read16(h + 7);
        if (fileRows > MAX_PATTERN_ROWS) return Fail(r, "a pattern has more than 1024 rows");
        // A pattern of 0 rows plays as one empty row, so that every pattern has a row to play.
        if (!AllocatePattern(r, &song->patterns[p], fileRows > 0 ? fileRows : 1, channels)) return false;
        NoteWanted(r, packedSize);
        if (packedSize != 0 && !DecodeCells(r, song->patterns[p].cells, fileRows * channels)) return false;
    }
    // Patterns that the order table plays but the file lacks are empty, of 64 rows.
    for (int32_t p = header.storedPatterns; p < song->usedPatternCount; ++p) {
        if (!AllocatePattern(r, &song->patterns[p], MISSING_PATTERN_ROWS, channels)) return false;
    }
    return true;
}

// --- Instruments and samples ---

void ReadEnvelope(const uint8_t* p, EnvelopePoint* points) {
    for (int i = 0; i < MAX_ENVELOPE_POINTS; ++i) {
        points[i].x = Read16(p + 4 * i);
        points[i].y = Read16(p + 4 * i + 2);
    }
}

// The envelope engine indexes the points by these numbers, so they must stay within the points
// in use: a count above 12 is cut to 12, and a sustain or loop point outside the points in use
// switches that feature off. Fewer than 2 points make no envelope.
void ClampEnvelope(uint8_t* count, uint8_t sustain, uint8_t loopStart, uint8_t loopEnd, uint8_t* flags) {
    if (*count > MAX_ENVELOPE_POINTS) *count = MAX_ENVELOPE_POINTS;
    if (*count < 2) {
        *flags = 0;
        return;
    }
    if (sustain >= *count) *flags &= static_cast<uint8_t>(~ENVELOPE_SUSTAIN);
    if (loopStart >= *count || loopEnd >= *count) *flags &= static_cast<uint8_t>(~ENVELOPE_LOOP);
}

void ReadInstrumentBody(const uint8_t* b, Instrument* ins) {
    // b holds the instrument header from offset 29 on.
    memcpy(ins->sampleMap, b + 4, sizeof ins->sampleMap);
    ReadEnvelope(b + 100, ins->volumeEnvelope);
    ReadEnvelope(b + 148, ins->panningEnvelope);
    ins->volumePointCount = b[196];
    ins->panningPointCount = b[197];
    ins->volumeSustainPoint = b[198];
    ins->volumeLoopStart = b[199];
    ins->volumeLoopEnd = b[200];
    ins->panningSustainPoint = b[201];
    ins->panningLoopStart = b[202];
    ins->panningLoopEnd = b[203];
    ins->volumeEnvelopeFlags = b[204];
    ins->panningEnvelopeFlags = b[205];
    ins->vibratoType = b[206];
    ins->vibratoSweep = b[207];
    ins->vibratoDepth = b[208];
    ins->vibratoRate = b[209];
    ins->fadeout = static_cast<uint16_t>(Read16(b + 210) * 2);   // 16-bit: 32768 and above wrap
    ClampEnvelope(&ins->volumePointCount, ins->volumeSustainPoint, ins->volumeLoopStart, ins->volumeLoopEnd,
                  &ins->volumeEnvelopeFlags);
    ClampEnvelope(&ins->panningPointCount, ins->panningSustainPoint, ins->panningLoopStart, ins->panningLoopEnd,
                  &ins->panningEnvelopeFlags);
}

void ReadSampleHeader(const uint8_t* h, Sample* s) {
    ReadName(h + 18, ITEM_NAME_BYTES, s->name);
    s->length = Read32(h);
    s->loopStart = Read32(h + 4);
    s->loopLength = Read32(h + 8);
    s->volume = h[12];
    s->finetune = static_cast<int8_t>(h[13]);
    s->panning = h[15];
    s->relativeNote = static_cast<int8_t>(h[16]);
    uint8_t type = h[14];
    s->loopType = LOOP_NONE;
    if (type & 1) s->loopType = LOOP_FORWARD;
    if (type & 2) s->loopType = LOOP_PINGPONG;
    s->bits = (type & 16) ? 16 : 8;
    s->storedBits = s->bits;
    if (s->loopType == LOOP_NONE) {
        s->loopStart = 0;
        s->loopLength = s->length;
    }
    if (s->bits == 16) {
        s->length /= 2;
        s->loopStart /= 2;
        s->loopLength /= 2;
    }
    if (s->loopLength == 0) {
        s->loopStart = 0;
        s->loopLength = s->length;
        s->loopType = LOOP_NONE;
    }
}

// Reads one sample's data, converts it to 16-bit frames, undoes the delta coding and writes the
// loop guard frame. The frame count is first cut to what the file still holds.
bool ReadSampleData(ModuleReader& r, Sample* s) {
    int64_t frameBytes = s->bits / 8;
    NoteWanted(r, int64_t(s->length) * frameBytes);
    int64_t available = Remaining(r) / frameBytes;
    if (s->length > available) s->length = static_cast<uint32_t>(available);
    ClampLoop(s);
    bool wide = s->bits == 16;
    s->bits = 16;
    if (s->length == 0) return true;

    size_t frames = static_cast<size_t>(s->length) + SAMPLE_GUARD_FRAMES;
    s->data = static_cast<int16_t*>(calloc(frames, sizeof(int16_t)));
    if (!s->data) return Fail(r, "out of memory");
    uint8_t* bytes = reinterpret_cast<uint8_t*>(s->data);
    int32_t length = static_cast<int32_t>(s->length);
    ReadBytes(r, bytes, static_cast<int32_t>(length * frameBytes));

    // Widen (8-bit: the byte becomes the high half) from the last frame down, so that the bytes
    // not yet widened are never overwritten; then undo the delta coding with a wrapping sum.
    uint16_t sum = 0;
    if (wide) {
        for (int32_t k = 0; k < length; ++k) {
            sum = static_cast<uint16_t>(sum + Read16(bytes + 2 * k));
            s->data[k] = static_cast<int16_t>(sum);
        }
    } else {
        for (int32_t k = length - 1; k >= 0; --k) s->data[k] = static_cast<int16_t>(bytes[k] << 8);
        for (int32_t k = 0; k < length; ++k) {
            sum = static_cast<uint16_t>(sum + static_cast<uint16_t>(s->data[k]));
            s->data[k] = static_cast<int16_t>(sum);
        }
    }

    WriteLoopGuard(s);
    return true;
}

bool ReadInstrument(ModuleReader& r, Instrument* ins) {
    int64_t start = Position(r);
    uint8_t head[INSTRUMENT_HEAD_BYTES];
    NoteWanted(r, INSTRUMENT_HEAD_BYTES);
    ReadBytes(r, head, INSTRUMENT_HEAD_BYTES);
    uint32_t headerSize = Read32(head);
    uint16_t sampleCount = Read16(head + 27);
    ReadName(head + 4, ITEM_NAME_BYTES, ins->name);
    if (sampleCount > MAX_SAMPLES_PER_INSTRUMENT) return Fail(r, "an instrument has more than 16 samples");
    if (sampleCount != 0) {
        uint8_t body[INSTRUMENT_BODY_BYTES];
        ReadBytes(r, body, INSTRUMENT_BODY_BYTES);
        ReadInstrumentBody(body, ins);
    }
    SeekTo(r, start + headerSize);
    if (sampleCount == 0) return true;

    // The loader's own pointers write the samples; the song shows them read-only.
    Sample* made[MAX_SAMPLES_PER_INSTRUMENT] = {};
    for (int k = 0; k < sampleCount; ++k) {
        Sample* s = static_cast<Sample*>(calloc(1, sizeof(Sample)));
        if (!s) return Fail(r, "out of memory");
        made[k] = s;
        ins->samples[k] = s;
        ins->sampleCount = k + 1;
        uint8_t h[SAMPLE_HEADER_BYTES];
        NoteWanted(r, SAMPLE_HEADER_BYTES);
        ReadBytes(r, h, SAMPLE_HEADER_BYTES);
        ReadSampleHeader(h, s);
    }
    for (int k = 0; k < sampleCount; ++k) {
        if (!ReadSampleData(r, made[k])) return false;
    }
    return true;
}

bool ReadInstruments(ModuleReader& r, Song* song) {
    int32_t count = song->instrumentCount;
    if (count == 0) return true;
    Instrument* instruments = static_cast<Instrument*>(calloc(static_cast<size_t>(count), sizeof(Instrument)));
    if (!instruments) {
        song->instrumentCount = 0;
        return Fail(r, "out of memory");
    }
    for (int32_t i = 0; i < count; ++i) {
        for (const Sample*& slot : instruments[i].samples) slot = &SilentSample;
    }
    song->instruments = instruments;
    for (int32_t i = 0; i < count; ++i) {
        if (!ReadInstrument(r, &instruments[i])) return false;
    }
    return true;
}

}  // namespace

// --- ProbeXm, LoadXm ---

bool ProbeXm(const uint8_t* head, int32_t headBytes, int64_t) {
    return headBytes >= XM_SIGNATURE_BYTES && memcmp(head, XM_SIGNATURE, XM_SIGNATURE_BYTES) == 0;
}

bool LoadXm(ModuleReader& r, Song* song) {
    song->format = SongFormat::XM;
    song->initialGlobalVolume = 64;
    XmHeader header = {};
    if (!ReadHeader(r, song, &header)) return false;
    if (!ReadPatterns(r, song, header)) return false;
    // The file position after the last sample is not checked: trailing bytes are ignored.
    const bool read = ReadInstruments(r, song);
    song->missingBytes = r.missing;
    return read;
}
