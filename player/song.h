#pragma once
// The song: the in-memory form of an XM module, plus the playback fields that the sequencer and
// the output driver keep in the same record. The loader (xm_loader.cpp) builds it; nothing
// changes the module data while it plays (what an effect changes lives in the channel). A song
// plays in one player at a time.
#include <cstdint>

struct ModuleFile;
struct Player;

constexpr uint8_t NOTE_KEY_OFF = 255;
constexpr int MAX_CHANNELS = 32;
constexpr int MAX_SAMPLES_PER_INSTRUMENT = 16;
constexpr int MAX_ENVELOPE_POINTS = 12;
// FastTracker 2 writes at most 256 rows; other trackers write up to 1024. Beyond that a row count
// is damage, and refusing it keeps the cells of all patterns within about 40 MB.
constexpr int32_t MAX_PATTERN_ROWS = 1024;
constexpr int SAMPLE_GUARD_FRAMES = 8;   // zero frames kept behind every sample's data

constexpr uint16_t SONG_LINEAR_FREQUENCIES = 1;

constexpr uint8_t ENVELOPE_ON = 1;
constexpr uint8_t ENVELOPE_SUSTAIN = 2;
constexpr uint8_t ENVELOPE_LOOP = 4;

constexpr uint8_t LOOP_NONE = 1;
constexpr uint8_t LOOP_FORWARD = 2;
constexpr uint8_t LOOP_PINGPONG = 4;

struct Song;
using TickHandler = void (*)(Player* player, Song* song);

struct Pattern {
    int32_t rows;
    uint8_t* cells;   // rows x channelCount cells of 5 bytes: note, instrument, volume, effect, parameter
};

struct EnvelopePoint {
    uint16_t x;   // tick of the point
    uint16_t y;   // volume 0..64, or panning 0..64 with 32 the centre
};

constexpr int32_t NAME_BYTES = 23;   // a name of up to 22 characters and its end

struct Sample {
    char name[NAME_BYTES];  // printable ASCII, trailing spaces removed
    int16_t* data;        // length frames, then SAMPLE_GUARD_FRAMES frames (zero but for the loop guard)
    uint32_t length;      // frames
    uint32_t loopStart;   // frames
    uint32_t loopLength;  // frames; the loop end is loopStart + loopLength
    uint8_t volume;       // 0..64
    int8_t finetune;      // 1/128 semitone
    int32_t panning;      // 0..255
    uint8_t bits;         // 16 once loaded
    uint8_t loopType;     // LOOP_NONE, LOOP_FORWARD or LOOP_PINGPONG
    int8_t relativeNote;  // semitones
};

struct Instrument {
    char name[NAME_BYTES];
    int32_t sampleCount;                             // 0..16
    const Sample* samples[MAX_SAMPLES_PER_INSTRUMENT];   // slots from sampleCount on point to SilentSample
    uint8_t sampleMap[96];                           // slot per note index; 16 or more selects SilentSample
    EnvelopePoint volumeEnvelope[MAX_ENVELOPE_POINTS];
    EnvelopePoint panningEnvelope[MAX_ENVELOPE_POINTS];
    uint8_t volumePointCount;
    uint8_t panningPointCount;
    uint8_t volumeSustainPoint;
    uint8_t volumeLoopStart;
    uint8_t volumeLoopEnd;
    uint8_t panningSustainPoint;
    uint8_t panningLoopStart;
    uint8_t panningLoopEnd;
    uint8_t volumeEnvelopeFlags;   // ENVELOPE_ON | ENVELOPE_SUSTAIN | ENVELOPE_LOOP
    uint8_t panningEnvelopeFlags;
    uint8_t vibratoType;
    uint8_t vibratoSweep;
    uint8_t vibratoDepth;
    uint8_t vibratoRate;
    uint16_t fadeout;              // taken from the 65536-scale fade-out volume per tick: twice the file's value
};

struct Song {
    char name[NAME_BYTES];         // the module's name (20 characters at most)
    char trackerName[NAME_BYTES];  // the program that saved it (20 characters at most)
    Pattern* patterns;
    Instrument* instruments;
    int32_t samplesLeftInTick;     // output frames still to mix before the next tick (driver)
    int32_t samplesPerTick;        // output frames per tick (driver, from the tempo)
    int16_t songLength;
    int16_t restartPosition;
    int16_t channelCount;
    int32_t usedPatternCount;      // 1 + the highest pattern number among the played orders
    int32_t patternCount;          // max(patterns in the file, usedPatternCount)
    int32_t storedPatternCount;    // patterns in the file
    int16_t instrumentCount;
    uint16_t flags;                // SONG_LINEAR_FREQUENCIES
    int16_t defaultSpeed;
    int16_t defaultBpm;            // the file's tempo brought into 32..255
    uint16_t fileBpm;              // the file's own tempo
    uint8_t orderTable[256];
    uint8_t initialGlobalVolume;
    // --- Playback state (driver and sequencer) ---
    int32_t globalVolume;          // 0..64
    uint8_t globalVolumeSlideMemory;
    int32_t tick;                  // 0 is the row tick
    int32_t speed;                 // ticks per row
    int32_t bpm;
    int32_t currentRow;
    int32_t currentOrder;
    int32_t patternDelayTicks;
    int32_t nextRow;               // -1 none
    int32_t nextOrder;             // -1 none
    TickHandler tickHandler;       // SongTick once loaded
};

// Shared all-zero records: no envelopes, no samples, silent.
extern const Instrument SilentInstrument;
extern const Sample SilentSample;

// Order entries played (the song length within the 256-entry table) and channels played (at most 32).
inline int32_t PlayedOrderCount(const Song* song) {
    if (!song || song->songLength <= 0) return 0;
    return song->songLength < 256 ? song->songLength : 256;
}
inline int32_t PlayedChannelCount(const Song* song) {
    if (!song || song->channelCount <= 0) return 0;
    return song->channelCount < MAX_CHANNELS ? song->channelCount : MAX_CHANNELS;
}

// Opens the module through the player's file operations and loads it; null on any failure,
// with nothing left allocated.
Song* CreateSong(Player* player, const char* name);
// The same for a module held in memory: the bytes are copied into a memory file, whose
// operations become the player's table (as the intro's music start registers them).
Song* CreateSongFromMemory(Player* player, const void* data, int32_t size);
// The same for size bytes from malloc that the loading takes over (and frees), without a copy.
Song* CreateSongFromOwnedMemory(Player* player, uint8_t* data, int32_t size);
// Why the player's last CreateSong, CreateSongFromMemory or LoadXm failed, in words for the user.
const char* LastLoadError(const Player* player);
// Reads an open module into a zero-filled song. False on a refused file; what was built stays
// in the song for FreeSong.
bool LoadXm(Player* player, Song* song, ModuleFile* file);
// Frees everything the song holds. When the player is playing this song, it first waits for
// the fill thread's block and stops playback; any other player is left alone. False for null.
bool FreeSong(Player* player, Song* song);
