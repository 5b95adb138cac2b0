#pragma once
// The song: the in-memory form of a module, whatever format it came from. A loader under
// player/formats/ builds it; from then on it is read-only: where a song is, what effects have
// set and what a channel does live in the Player that plays it, so one song can play in two
// players at once. The few places where formats play differently read the song's behaviour
// switches (SongBehaviour), named after what they do.
#include <cstdint>

struct ModuleFile;
struct Player;

// Format constants shared by the loaders, the sequencer and the player's facts.
constexpr int32_t MAX_ORDERS = 256;      // entries of the order table
constexpr int32_t CELL_BYTES = 5;        // a pattern cell: note, instrument, volume, effect, parameter

constexpr uint8_t NOTE_KEY_OFF = 255;
// Impulse Tracker's two other ends of a note (PLAY_NOTE_KEYBOARD songs only): a cut silences the
// note at once, a fade starts its fade-out with the key still held.
constexpr uint8_t NOTE_CUT = 254;
constexpr uint8_t NOTE_FADE = 253;
// Notes of a song that plays by keyboard tables: 1..120, C-0 to B-9.
constexpr uint8_t KEYBOARD_NOTES = 120;
// Channels a song plays: Impulse Tracker's 64; the other formats stop at 32.
constexpr int MAX_CHANNELS = 64;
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
// A looped envelope's own flags (LoopedEnvelope): its sustain is a loop of its own, the pitch
// envelope moves the filter's cutoff instead of the pitch, a new note goes on from where the
// last one's envelope was.
constexpr uint8_t ENVELOPE_SUSTAIN_LOOP = 8;
constexpr uint8_t ENVELOPE_FILTER = 16;
constexpr uint8_t ENVELOPE_CARRY = 32;

constexpr uint8_t SAMPLE_PCM = 0;
constexpr uint8_t SAMPLE_ADLIB = 1;

constexpr uint8_t LOOP_NONE = 1;
constexpr uint8_t LOOP_FORWARD = 2;
constexpr uint8_t LOOP_PINGPONG = 4;

struct Pattern {
    int32_t rows;
    uint8_t* cells;   // rows x channelCount cells of CELL_BYTES: note, instrument, volume, effect, parameter
};

struct EnvelopePoint {
    uint16_t x;   // tick of the point
    uint16_t y;   // volume 0..64, or panning 0..64 with 32 the centre
};

// Envelopes of up to 25 points with a loop and a sustain loop (PLAY_LOOPED_ENVELOPES).
constexpr int MAX_LOOPED_ENVELOPE_POINTS = 25;
struct LoopedEnvelope {
    EnvelopePoint points[MAX_LOOPED_ENVELOPE_POINTS];   // y 0..64; panning and pitch have 32 at the centre
    uint8_t count;
    uint8_t loopStart;
    uint8_t loopEnd;
    uint8_t sustainStart;
    uint8_t sustainEnd;
    uint8_t flags;   // ENVELOPE_ON, ENVELOPE_LOOP, ENVELOPE_SUSTAIN_LOOP, ENVELOPE_FILTER, ENVELOPE_CARRY
};
constexpr int ENVELOPE_VOLUME = 0;
constexpr int ENVELOPE_PANNING = 1;
constexpr int ENVELOPE_PITCH = 2;

// What a new note does to the note that sounds on its channel (newNoteAction), and what a
// duplicate check looks at (duplicateCheck).
constexpr uint8_t NEW_NOTE_CUT = 0;
constexpr uint8_t NEW_NOTE_CONTINUE = 1;
constexpr uint8_t NEW_NOTE_OFF = 2;
constexpr uint8_t NEW_NOTE_FADE = 3;
constexpr uint8_t DUPLICATE_OFF = 0;
constexpr uint8_t DUPLICATE_NOTE = 1;
constexpr uint8_t DUPLICATE_SAMPLE = 2;
constexpr uint8_t DUPLICATE_INSTRUMENT = 3;

constexpr int32_t NAME_BYTES = 29;   // a name of up to 28 characters (S3M's longest) and its end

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
    uint8_t storedBits;   // 8 or 16: the frames as the file stores them
    uint8_t loopType;     // LOOP_NONE, LOOP_FORWARD or LOOP_PINGPONG
    int8_t relativeNote;  // semitones
    uint32_t middleCRate; // Hz at C-4 as the file states it (S3M's C2SPD, a MOD's finetune as a rate);
                          // 0 where the format states pitch as relativeNote and finetune (XM)
    uint8_t kind;         // SAMPLE_PCM, or SAMPLE_ADLIB: an FM instrument, listed but kept silent
    // Impulse Tracker's samples (zero elsewhere):
    uint8_t globalVolume;     // 0..64; 0 where the format has none (full)
    const Sample* released;   // the same frames with the loop that plays once the key is released,
                              // where this sample's loop is a sustain loop; null: none
    uint8_t vibratoType;      // the sample's own auto-vibrato (PLAY_LOOPED_ENVELOPES)
    uint8_t vibratoSweep;
    uint8_t vibratoDepth;
    uint8_t vibratoRate;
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
    // Impulse Tracker's instruments (PLAY_NOTE_KEYBOARD, PLAY_LOOPED_ENVELOPES; zero elsewhere):
    const Sample* keyboardSamples[KEYBOARD_NOTES];   // per note the sample it plays (null: none)
    uint8_t keyboardNotes[KEYBOARD_NOTES];            // per note the note that sample plays, 0..119
    LoopedEnvelope envelopes[3];                      // ENVELOPE_VOLUME, _PANNING, _PITCH
    uint8_t newNoteAction;         // NEW_NOTE_*
    uint8_t duplicateCheck;        // DUPLICATE_*
    uint8_t duplicateAction;       // what a duplicate gets: NEW_NOTE_CUT, _OFF or _FADE
    uint8_t globalVolume;          // 0..128
    int16_t defaultPanning;        // 0..255, -1: none
    uint8_t randomVolume;          // 0..100 % of variation
    uint8_t randomPanning;         // 0..64
    int8_t pitchPanSeparation;     // -32..32
    uint8_t pitchPanCentre;        // note 0..119
    int16_t filterCutoff;          // 0..127, -1: not set
    int16_t filterResonance;       // 0..127, -1: not set
};

// Where formats play differently, the song says which way. Zero is the XM way throughout.
constexpr uint32_t PLAY_SAMPLE_PANNING_FIXED = 1u << 0;   // a new instrument keeps the channel's panning
constexpr uint32_t PLAY_SPEED_ZERO_STOPS = 1u << 1;       // speed 0 ends the song (ProTracker F00)
// Bits 2..11: the ways of the Amiga trackers (MOD).
constexpr uint32_t PLAY_SPEED_ZERO_IGNORED = 1u << 2;     // speed 0 changes nothing: the song plays on
constexpr uint32_t PLAY_SLIDES_WITHOUT_MEMORY = 1u << 3;  // 1xx 2xx Axy 5xy 6xy E1x E2x EAx EBx: 0 slides by 0
constexpr uint32_t PLAY_PERIODS_WITHIN_THREE_OCTAVES = 1u << 4;   // portamentos stop at B-3 and C-1 (4 x 113, 4 x 856)
constexpr uint32_t PLAY_PAL_AMIGA_CLOCK = 1u << 5;        // Amiga periods at the PAL Amiga's clock: C-4 at 8287 Hz
constexpr uint32_t PLAY_VIBRATO_LOWERS_FIRST = 1u << 6;   // the vibrato's wave turned over: its first half-wave lowers the pitch under Amiga periods, raises it under linear ones
constexpr uint32_t PLAY_VIBRATO_RESTS_ON_ROW_TICK = 1u << 7;   // 4xy and 6xy sound the plain note on the row tick
constexpr uint32_t PLAY_OFFSET_PAST_END_PLAYS_LOOP = 1u << 8;  // 9xx past the end: the note starts at the loop (or is silent)
constexpr uint32_t PLAY_NOTE_DELAY_ZERO_PLAYS = 1u << 9;  // ED0 delays nothing: the row's note plays on the row tick

// The clocks that turn an Amiga period (four times the Amiga's own) into a frequency: FastTracker
// 2's, which puts C-4 (1712) at 8363 Hz, and the PAL Amiga's 3546895 Hz, which puts it at 8287 Hz.
constexpr int64_t AMIGA_PERIOD_CLOCK = 14317056;
constexpr int64_t PAL_AMIGA_PERIOD_CLOCK = 4 * 3546895;
// The clock at which period 1712 sounds at 8363 Hz exactly (PLAY_NOTE_PITCH_EXACT).
constexpr int64_t MIDDLE_C_PERIOD_CLOCK = 1712LL * 8363;

// Bits 12 and up:
// One parameter memory per channel: the volume slides, portamentos up and down, tremor,
// arpeggio, multi-retrigger and tremolo take a parameter of 0 from the last non-zero parameter
// that any of them had on the channel.
constexpr uint32_t PLAY_SHARED_EFFECT_MEMORY = 1u << 12;
// A volume slide xF (x non-zero) or Fy (y non-zero) is a fine slide by x up or y down, once on
// the row tick.
constexpr uint32_t PLAY_VOLUME_SLIDE_FINE_NIBBLES = 1u << 13;
// Volume slides also step on the row tick.
constexpr uint32_t PLAY_VOLUME_SLIDES_ON_ROW_TICK = 1u << 14;
// Portamento up and down: parameters Fx are fine slides by 4x and Ex extra fine slides by x,
// once on the row tick; the rest slide on the later ticks.
constexpr uint32_t PLAY_PORTAMENTO_FINE_NIBBLES = 1u << 15;
// Portamento up and down remember one parameter between them.
constexpr uint32_t PLAY_PORTAMENTO_ONE_MEMORY = 1u << 16;
// A key-off cuts the note at once (its volume becomes 0) instead of releasing the key.
constexpr uint32_t PLAY_KEY_OFF_CUTS = 1u << 17;
// Note periods come from the sample's middle-C rate by the 12-entry period table of octave 0,
// halved per octave: period = 8363 * (table >> octave) / rate, in whole numbers as the trackers
// that work so compute them (instead of from relativeNote and finetune).
constexpr uint32_t PLAY_PERIODS_FROM_MIDDLE_C_RATE = 1u << 18;
// Multi-retrigger counts ticks across rows: every tick that the effect is on (a row tick without
// a note too) counts, a note starts the count again, and the note retriggers when the count
// reaches the interval (instead of on the ticks of the row that the interval divides).
constexpr uint32_t PLAY_RETRIGGER_COUNTS_ACROSS_ROWS = 1u << 19;
// Scream Tracker's "Amiga limits": every note's period and every portamento up or down (the fine
// ones too) stays within C-3 and B-5 at the middle-C rate of 8363 Hz (4 x 856 and 4 x 113, the
// Amiga's three octaves).
constexpr uint32_t PLAY_PERIODS_WITHIN_AMIGA_LIMITS = 1u << 20;
// A volume slide xy with both nibbles non-zero (and not a fine slide) slides down by y; zero's
// way slides up by x.
constexpr uint32_t PLAY_VOLUME_SLIDE_DOWN_FIRST = 1u << 21;
// A voice's gains are rounded from the channel's volume rather than cut down to whole steps.
constexpr uint32_t PLAY_GAINS_ROUNDED = 1u << 22;
// With PLAY_PERIODS_FROM_MIDDLE_C_RATE: the periods are the equal-tempered ones, rounded, in place
// of the table's.
constexpr uint32_t PLAY_PERIODS_EQUAL_TEMPERED = 1u << 23;
// The voice's frequency is the clock over the period exactly, not cut down to whole hertz.
constexpr uint32_t PLAY_FREQUENCY_UNROUNDED = 1u << 24;
// Tempo slides (EFFECT_TEMPO_SLIDE) play; without the switch the effect does nothing.
constexpr uint32_t PLAY_TEMPO_SLIDES = 1u << 25;
// Impulse Tracker's S3M files: a volume-column value of 128..192 places the channel at 0..64 of
// its panning range (the way that tracker keeps its own panning column in the format), and an
// instrument number beyond the 99 the format names is an empty instrument, whose note is silent.
// The loader reads the cells so when the switch is set.
constexpr uint32_t PLAY_VOLUME_COLUMN_PANNING = 1u << 26;
// With PLAY_PERIODS_EQUAL_TEMPERED: a note sounds at its exact equal-tempered frequency (the
// sample's middle-C rate times the semitones' twelfth roots of two), not at the whole period's,
// until a slide moves its period; vibrato swings around the exact pitch. Impulse Tracker plays its
// S3M files so.
constexpr uint32_t PLAY_NOTE_PITCH_EXACT = 1u << 27;
// Instruments map each of 120 notes to a sample of the song and the note it plays there
// (Instrument::keyboardSamples, keyboardNotes); cells hold notes 1..120, NOTE_CUT and NOTE_FADE.
constexpr uint32_t PLAY_NOTE_KEYBOARD = 1u << 28;
// Envelopes of 25 points with loops and sustain loops (Instrument::envelopes) instead of the
// 12-point ones; a pitch envelope; channel volume; sample and instrument global volume; new-note
// actions with background voices.
constexpr uint32_t PLAY_LOOPED_ENVELOPES = 1u << 29;
// Global volume and its effects on a scale of 0..128 (twice the usual 0..64).
constexpr uint32_t PLAY_GLOBAL_VOLUME_128 = 1u << 30;
// The cells' volume column holds Impulse Tracker's 0..212 plus one (0: empty): volume, fine and
// normal volume slides, pitch slides, panning 0..64, tone portamento and vibrato depth.
constexpr uint32_t PLAY_VOLUME_COLUMN_WIDE = 1u << 31;
// Tremor's on and off times are x and y ticks (without the switch: x + 1 and y + 1, as Scream
// Tracker and Impulse Tracker's "old effects" count them).
constexpr uint64_t PLAY_TREMOR_EXACT_TIMES = 1ull << 32;
// Tone portamento shares its parameter memory with portamento up and down ("compatible Gxx" off).
constexpr uint64_t PLAY_PORTAMENTO_SHARES_MEMORY = 1ull << 33;
// Vibrato (and fine vibrato) at half the depth, moving on every tick, the row tick included:
// Impulse Tracker's own effects (its "old effects" play vibrato the Scream Tracker way).
constexpr uint64_t PLAY_VIBRATO_FINE_EVERY_TICK = 1ull << 34;
// A sample offset past the sample's end is ignored: the note plays from its start.
constexpr uint64_t PLAY_OFFSET_PAST_END_IGNORED = 1ull << 35;
// A volume slide with both nibbles set (and neither a fine slide's F) does nothing.
constexpr uint64_t PLAY_VOLUME_SLIDE_BOTH_NIBBLES_IGNORED = 1ull << 36;
// Linear frequencies from the sample's middle-C rate itself, unrounded: the note's period moved
// by the slides gives the power of two that multiplies the rate (instead of 8363 Hz moved by the
// sample's relative note and finetune, which hold the rate to 1/128 semitone, in whole hertz).
constexpr uint64_t PLAY_LINEAR_PITCH_FROM_RATE = 1ull << 37;
// An instrument number on a tone portamento row restarts the gliding note's envelopes and ends
// its fade-out and key-off ("compatible Gxx"); without it the note goes on as it was.
constexpr uint64_t PLAY_PORTAMENTO_INSTRUMENT_RESTARTS_ENVELOPES = 1ull << 38;
// A pattern break's parameter is the row itself, whichever row the next pattern has (without
// the switch: two decimal digits, and a row past 63 is row 0).
constexpr uint64_t PLAY_BREAK_ROW_WHOLE = 1ull << 39;
// A pattern loop that has come round for the last time moves the channel's loop start to the row
// after it: a later loop end on the channel without a start of its own repeats from there.
constexpr uint64_t PLAY_LOOP_START_MOVES_ON = 1ull << 40;
// A pattern delay repeats its row at the speed that the whole row sets, a speed change in a later
// channel too (without the switch: at the speed when the delay comes).
constexpr uint64_t PLAY_PATTERN_DELAY_AT_ROW_SPEED = 1ull << 41;
// With PLAY_PATTERN_DELAY_AT_ROW_SPEED: of several pattern delays on one row, the first
// (leftmost) one counts; without the switch the last one does.
constexpr uint64_t PLAY_FIRST_PATTERN_DELAY_COUNTS = 1ull << 42;
// The vibrato's and tremolo's ramp falls from its top through the whole cycle, and their square
// is the top for the first half and nothing for the second (Impulse Tracker's waves); without it
// the ramp rises from the middle and the square swings to both sides.
constexpr uint64_t PLAY_WAVES_FROM_TOP = 1ull << 43;
// Tremor with nothing remembered plays one tick on and one off, as its parameter 00 does.
constexpr uint64_t PLAY_TREMOR_FIRST_ONE_ONE = 1ull << 44;
// A portamento up that takes the period to 0 or below stops the note (the channel keeps its volume
// for the next); short of that the period goes on up, not held at the top (Amiga periods of
// Scream Tracker and Impulse Tracker).
constexpr uint64_t PLAY_PORTAMENTO_PAST_TOP_CUTS = 1ull << 45;
// No period sounds higher than period 64 does (Scream Tracker's top pitch).
constexpr uint64_t PLAY_PITCH_TOPS_AT_PERIOD_64 = 1ull << 46;
// A note cut or delay of 0 ticks acts on tick 1, as one of 1 does (Impulse Tracker's SC0, SD0).
constexpr uint64_t PLAY_CUT_AND_DELAY_ZERO_ARE_ONE = 1ull << 47;
// E5x sets ProTracker's finetune: x as a signed nibble in eighths of a semitone (8 is -8), and
// the row's own note takes it too, not only the notes after it.
constexpr uint64_t PLAY_FINETUNE_SIGNED_EIGHTHS = 1ull << 48;
// An instrument number on a tone portamento row hands the gliding note to the sample that the
// instrument gives the row's note (or the note playing), started from its beginning at the pitch
// the glide has reached ("compatible Gxx" off). Without the switch the note keeps its sample.
constexpr uint64_t PLAY_PORTAMENTO_INSTRUMENT_SWITCHES_SAMPLE = 1ull << 49;
// The order table holds the file's markers: ORDER_MARKER_SKIP entries are passed over and an
// ORDER_MARKER_END entry takes the song round to its restart, so that a jump's order number and
// the orders past an end mark (the file's other subsongs) are those the file holds.
constexpr uint64_t PLAY_ORDER_MARKERS = 1ull << 50;
// A note cut of 0 ticks (EC0) silences the note on the row tick itself, as the Amiga trackers
// run their E commands on every tick; without the switch it cuts nothing.
constexpr uint64_t PLAY_NOTE_CUT_ZERO_AT_ONCE = 1ull << 51;
// Channels start with no instrument: a note before any instrument number plays nothing, and an
// instrument number alone later does not make it heard. Without the switch a channel starts on
// the first instrument, silent until an instrument number sets its volume.
constexpr uint64_t PLAY_CHANNELS_START_WITHOUT_INSTRUMENT = 1ull << 52;
// The finetune is the channel's, as the Amiga trackers keep it: an instrument number brings the
// sample's, and E5y changes it for the channel's notes until the next instrument number. Without
// the switch E5y tunes the sample wherever it plays from then on.
constexpr uint64_t PLAY_FINETUNE_PER_CHANNEL = 1ull << 53;
// The tremolo's offset lasts for the rows that have the tremolo: the row after it plays at the
// volume the tremolo moved around. Without the switch the last tick's offset stays in the volume.
constexpr uint64_t PLAY_TREMOLO_OFFSET_ENDS_WITH_ITS_ROWS = 1ull << 54;
// A global volume set on a tick is heard on that tick in every channel, those that played before
// the channel that set it too. Without the switch each channel takes it at its next volume change.
constexpr uint64_t PLAY_GLOBAL_VOLUME_AT_ONCE = 1ull << 55;
// Each channel remembers its own global volume slide parameter (without the switch the song
// keeps one for all channels).
constexpr uint64_t PLAY_GLOBAL_VOLUME_SLIDE_MEMORY_PER_CHANNEL = 1ull << 56;
// A tone portamento to a note on a channel where nothing sounds (no note yet, or its sample has
// ended) plays that note as a row without the portamento would. Without the switch it waits for
// a note to glide from.
constexpr uint64_t PLAY_PORTAMENTO_STARTS_SILENT_CHANNEL = 1ull << 57;
// The tremor counts down the ticks of its on or off phase and switches phase at 0, on from note
// to note: new times take effect at the next switch. Without it the tremor counts its ticks up
// through the on and then the off time, from 0 at each note.
constexpr uint64_t PLAY_TREMOR_PHASES_COUNT_DOWN = 1ull << 58;
constexpr uint8_t ORDER_MARKER_SKIP = 254;   // "+++"
constexpr uint8_t ORDER_MARKER_END = 255;    // "---"

// The file format a loader read.
enum class SongFormat : uint8_t { XM, MOD, S3M, IT };

struct Song {
    char name[NAME_BYTES];         // the module's name (20 characters in XM and MOD, 28 in S3M)
    char trackerName[NAME_BYTES];  // the program that saved it, from the header or the signature
    Pattern* patterns;
    Instrument* instruments;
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
    uint8_t orderTable[MAX_ORDERS];
    uint8_t initialGlobalVolume;   // 0..64
    SongFormat format;
    uint64_t behaviour;            // PLAY_* switches
    int32_t channelPanning[MAX_CHANNELS];   // 0..255, where a new instrument keeps the channel's panning
    int64_t missingBytes;          // how much the file lacked where it ended early (0: complete)
    // Where the song's samples are a list of their own that instruments share (Impulse Tracker):
    // sampleCount records, and as many again for the released forms of sustain loops; null elsewhere.
    Sample* samples;
    int32_t sampleCount;
    bool instrumentMode;           // instruments of their own, not one per sample
    char* message;                 // the song message from malloc, lines ended by '\n'; null: none
    uint8_t channelVolume[MAX_CHANNELS];   // 0..64 at the start (PLAY_LOOPED_ENVELOPES)
    uint8_t mixingVolume;          // 0..128 (Impulse Tracker's): scales the whole mix, 128 full, 0 silent
    uint8_t panningSeparation;     // 0..128
};

// Shared all-zero records: no envelopes, no samples, silent.
extern const Instrument SilentInstrument;
extern const Sample SilentSample;

// Order entries played (the song length within the 256-entry table) and channels played (at most 64).
inline int32_t PlayedOrderCount(const Song* song) {
    if (!song || song->songLength <= 0) return 0;
    return song->songLength < MAX_ORDERS ? song->songLength : MAX_ORDERS;
}
inline int32_t PlayedChannelCount(const Song* song) {
    if (!song || song->channelCount <= 0) return 0;
    return song->channelCount < MAX_CHANNELS ? song->channelCount : MAX_CHANNELS;
}
inline bool SongPlays(const Song* song, uint64_t behaviour) { return (song->behaviour & behaviour) != 0; }
// True when the file's order list holds nothing but markers: the song has no row to play, and
// each of its passes is empty.
inline bool SongPlaysNoRow(const Song* song) {
    if (!song || !SongPlays(song, PLAY_ORDER_MARKERS)) return false;
    const int32_t count = PlayedOrderCount(song);
    for (int32_t order = 0; order < count; ++order)
        if (song->orderTable[order] != ORDER_MARKER_SKIP && song->orderTable[order] != ORDER_MARKER_END) return false;
    return true;
}

// Frees everything a song holds, whatever stage its loading reached, and the song itself.
// The caller makes sure that no player plays it any more. Null: nothing.
void ReleaseSong(Song* song);
