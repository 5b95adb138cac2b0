#include "app/kvdplay/song_facts.h"

#include "app/offline/module_input.h"
#include "player/song.h"

namespace {

// The XM header's fields by offset; the loader's checks stand behind any layout read here.
constexpr size_t NAME_OFFSET = 17;
constexpr size_t TRACKER_OFFSET = 38;
constexpr size_t NAME_BYTES = 20;
constexpr size_t HEADER_SIZE_OFFSET = 60;
constexpr size_t PATTERN_COUNT_OFFSET = 70;
constexpr size_t INSTRUMENT_COUNT_OFFSET = 72;
constexpr size_t BPM_OFFSET = 78;
constexpr size_t INSTRUMENT_NAME_BYTES = 22;
constexpr size_t SAMPLE_NAME_OFFSET = 18;

struct Bytes {
    const std::vector<uint8_t>& b;
    bool Has(uint64_t at, uint64_t n) const { return at <= b.size() && n <= b.size() - at; }
    unsigned Word(uint64_t at) const { return Has(at, 2) ? b[at] | b[at + 1] << 8 : 0; }
    uint64_t Long(uint64_t at) const {
        return Has(at, 4) ? uint64_t(b[at]) | uint64_t(b[at + 1]) << 8 | uint64_t(b[at + 2]) << 16 | uint64_t(b[at + 3]) << 24 : 0;
    }
    // Printable ASCII kept, anything else shown as '?', the padding after the text dropped.
    std::string Text(uint64_t at, size_t n) const {
        std::string text;
        for (size_t i = 0; i < n && Has(at + i, 1) && b[at + i] != 0; ++i)
            text += (b[at + i] >= 0x20 && b[at + i] < 0x7F) ? char(b[at + i]) : '?';
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }
};

// Walks past the patterns to the instrument headers and reads their names and their samples'.
// Stops quietly at the first header the file does not hold whole.
void ReadNames(const Bytes& f, unsigned instrumentCount, std::vector<InstrumentFacts>* out) {
    uint64_t at = HEADER_SIZE_OFFSET + f.Long(HEADER_SIZE_OFFSET);
    for (unsigned p = 0, n = f.Word(PATTERN_COUNT_OFFSET); p < n; ++p) {
        if (!f.Has(at, 9)) return;
        at += f.Long(at) + f.Word(at + 7);
    }
    for (unsigned i = 0; i < instrumentCount; ++i) {
        if (!f.Has(at, 29)) return;
        const uint64_t headerSize = f.Long(at);
        InstrumentFacts ins;
        ins.name = f.Text(at + 4, INSTRUMENT_NAME_BYTES);
        const unsigned samples = f.Word(at + 27);
        const uint64_t sampleHeaderSize = samples ? f.Long(at + 29) : 0;
        at += headerSize;
        uint64_t dataBytes = 0;
        for (unsigned s = 0; s < samples && s < MAX_SAMPLES_PER_INSTRUMENT; ++s) {
            const uint64_t h = at + s * sampleHeaderSize;
            if (!f.Has(h, SAMPLE_NAME_OFFSET + INSTRUMENT_NAME_BYTES)) break;
            dataBytes += f.Long(h);
            ins.samples.push_back(f.Text(h + SAMPLE_NAME_OFFSET, INSTRUMENT_NAME_BYTES));
        }
        out->push_back(ins);
        at += uint64_t(samples) * sampleHeaderSize + dataBytes;
    }
}

}  // namespace

int PatternAtOrder(const Song* song, int order) {
    return song && order >= 0 && order < 256 ? song->orderTable[order] : 0;
}

int SongLength(const Song* song) { return song ? song->songLength : 0; }

ModuleFacts ReadModuleFacts(const ModuleInput& input, const Song* song) {
    const Bytes f{input.bytes};
    ModuleFacts m;
    m.name = f.Text(NAME_OFFSET, NAME_BYTES);
    m.tracker = f.Text(TRACKER_OFFSET, NAME_BYTES);
    m.fileSize = input.fileSize;
    m.patternsStored = f.Word(PATTERN_COUNT_OFFSET);
    m.fileBpm = f.Word(BPM_OFFSET);
    if (!song) return m;
    m.channels = song->channelCount;
    m.patternsPlayed = song->usedPatternCount;
    m.instrumentCount = song->instrumentCount;
    for (int i = 0; i < song->instrumentCount; ++i) {
        m.sampleCount += song->instruments[i].sampleCount;
        for (int k = 0; k < song->instruments[i].sampleCount; ++k) m.sampleFrames += song->instruments[i].samples[k]->length;
    }
    for (int i = 0; i < song->songLength && i < 256; ++i) m.orders.push_back(song->orderTable[i]);
    m.restart = song->restartPosition;
    m.linearFrequencies = (song->flags & SONG_LINEAR_FREQUENCIES) != 0;
    m.speed = song->defaultSpeed;
    m.bpm = song->defaultBpm;
    ReadNames(f, f.Word(INSTRUMENT_COUNT_OFFSET) < unsigned(song->instrumentCount) ? f.Word(INSTRUMENT_COUNT_OFFSET)
                                                                                   : unsigned(song->instrumentCount),
              &m.instruments);
    return m;
}
