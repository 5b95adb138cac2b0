#pragma once
// One channel's state and what both the sequencer and the effects do to it: the reset for a
// new instrument, the envelopes, note periods and the channel's finetune. The sequencer owns the
// tick and calls the effects as one of its stages; both build on this file, which includes
// neither of them.
#include <cstdint>

struct Song;
struct Sample;
struct Instrument;
struct MixVoice;

constexpr uint8_t UPDATE_FREQUENCY = 1;
constexpr uint8_t UPDATE_VOLUME = 2;
constexpr uint8_t UPDATE_PANNING = 4;
constexpr uint8_t UPDATE_TRIGGER = 8;
constexpr uint8_t UPDATE_RESET_POSITION = 32;

// A channel's instrument before any instrument number (past every song's instruments).
constexpr uint8_t NO_INSTRUMENT = 255;

struct ChannelState {
    uint8_t noteIndex;
    uint8_t updateFlags;
    MixVoice* voice;
    int32_t period;
    int32_t volume;
    int32_t panning;
    int32_t volumeDelta;
    int32_t periodDelta;
    int32_t volumeEnvTick;
    int32_t volumeEnvPoint;
    int32_t volumeEnvFixed;    // 16.16
    int32_t volumeEnvValue;    // 0..64
    int32_t volumeEnvSlope;    // 16.16 per tick
    uint8_t volumeEnvEnded;
    int32_t panningEnvTick;
    int32_t panningEnvPoint;
    int32_t panningEnvFixed;
    int32_t panningEnvValue;   // 0..64, 32 the centre
    int32_t panningEnvSlope;
    uint8_t panningEnvEnded;
    int32_t fadeoutVolume;     // 65536 full
    int32_t autoVibratoPosition;
    int32_t autoVibratoSweepTicks;
    uint8_t keyReleased;
    uint8_t instrumentIndex;
    int8_t finetune;           // 1/128 semitone: the channel's own (PLAY_FINETUNE_PER_CHANNEL)
    uint8_t globalVolumeSlideMemory;   // PLAY_GLOBAL_VOLUME_SLIDE_MEMORY_PER_CHANNEL
    uint8_t realNote;
    int32_t pitchNote;         // the note the sample sounds for noteIndex (the keyboard's, 0 = C-0)
    int32_t notePeriod;
    double notePeriodFraction; // the exact period less notePeriod (PLAY_NOTE_PITCH_EXACT), -0.5..0.5
    uint8_t lastEffect;
    int32_t sampleOffsetMemory;
    uint8_t portaDownMemory;
    uint8_t portaUpMemory;
    uint8_t extraFinePortaDownMemory;
    uint8_t extraFinePortaUpMemory;
    uint8_t volumeSlideMemory;
    uint8_t panningSlideMemory;
    uint8_t retrigVolumeChange;
    uint8_t retrigInterval;
    uint8_t arpeggioMemory;    // EFFECT_ARPEGGIO_REMEMBERED's last non-zero parameter
    uint8_t retrigCounter;     // ticks since the last retrigger or note (PLAY_RETRIGGER_COUNTS_ACROSS_ROWS)
    int32_t portaTarget;
    uint8_t portaSpeed;
    int8_t vibratoPosition;    // -32..31
    uint8_t vibratoSpeed;
    uint8_t vibratoDepth;
    int8_t tremoloPosition;    // -32..31
    uint8_t tremoloSpeed;
    uint8_t tremoloDepth;
    uint8_t tremorCounter;
    uint8_t tremorOnTicks;
    uint8_t tremorOffTicks;
    uint8_t tremorOn;          // PLAY_TREMOR_PHASES_COUNT_DOWN: in the on phase (tremorCounter: its ticks left)
    int32_t patternLoopRow;
    int32_t patternLoopCount;
    uint8_t waveControl;       // low nibble vibrato waveform, high nibble tremolo waveform
    uint8_t fineVolumeSlideMemory;
    uint8_t finePortaUpMemory;
    uint8_t finePortaDownMemory;
    uint8_t sharedMemory;      // the one parameter memory where the song keeps one (PLAY_SHARED_EFFECT_MEMORY)
    // Impulse Tracker's songs (PLAY_LOOPED_ENVELOPES; zero and unused elsewhere):
    int32_t envelopeTicks[3];  // positions of the instrument's looped envelopes (ENVELOPE_VOLUME ...)
    uint8_t envelopeOn[3];     // each envelope runs (the instrument's flag, or S77..S7C)
    int32_t pitchEnvValue;     // 0..64, 32 the centre; the filter's 0..64 where the envelope moves the filter
    int32_t pitchEnvFixed;     // the pitch envelope's value in 16.16, for the pitch (32 << 16 the centre)
    uint8_t fading;            // the fade-out runs (note fade, a key-off without sustain, an envelope's end)
    int32_t channelVolume;     // 0..64
    uint8_t channelVolumeSlideMemory;
    uint8_t channelPanningSlideMemory;
    uint8_t specialMemory;     // Sxy's last non-zero parameter
    uint8_t newNoteAction;     // of the note playing: NEW_NOTE_*, from the instrument or S73..S76
    uint8_t sampleOffsetHigh;  // SAx: 65536-frame steps
    uint8_t volumeColumnMemory;
    int8_t panbrelloPosition;
    uint8_t panbrelloSpeed;
    uint8_t panbrelloDepth;
    int32_t panningDelta;      // panbrello's offset for this tick
    int32_t noteVolumeScale;   // 0..256: the instrument's random volume variation of this note
    int16_t filterCutoff;      // 0..127, -1 none
    int16_t filterResonance;   // 0..127
    int32_t sampleVibrato;     // the sample's vibrato of this tick, 1/768 octave
    uint8_t heldNoteIndex;     // while a delayed note waits: the note that still sounds
    uint8_t heldInstrumentIndex;
    const Sample* playedSample;   // the sample of the note that sounds (its released form after a key-off)
};

// The channel as a new instrument (or a delayed note) sets it up: the sample's volume and panning
// (its panning only where the song does not keep the channel's: PLAY_SAMPLE_PANNING_FIXED), the
// envelopes from their start.
void ResetChannelForInstrument(const Song* song, ChannelState* channel, const Sample* sample);
// The channel's instrument and sample: SilentInstrument and SilentSample where the song has none.
void SelectInstrument(const Song* song, const ChannelState* channel, const Instrument** instrument,
                      const Sample** sample);
// The same for another instrument index and note index on the channel (a cell before it plays).
void SelectInstrumentFor(const Song* song, const ChannelState* channel, uint8_t instrumentIndex, uint8_t noteIndex,
                         const Instrument** instrument, const Sample** sample);

// The channel's instrument alone (SelectInstrument's first result).
const Instrument* ChannelInstrument(const Song* song, const ChannelState* channel);

// Advances the channel's volume envelope (or, with panningEnvelope, its panning envelope) by one
// tick and sets UPDATE_VOLUME (UPDATE_PANNING).
void EnvelopeStep(ChannelState* channel, const Instrument* instrument, bool panningEnvelope);
// Lxx: moves the volume envelope to tick position.
void SetVolumeEnvelopePosition(ChannelState* channel, const Instrument* instrument, int32_t position);

int32_t AmigaPeriod(int32_t note, int32_t finetune);
// Period of note 0..95 (0 = C-0) of a sample with the given middle-C rate (0: 8363 Hz), by the
// octave-0 table halved per octave or, equalTempered, from C-0's 27392 at 8363 Hz rounded
// (PLAY_PERIODS_FROM_MIDDLE_C_RATE, PLAY_PERIODS_EQUAL_TEMPERED).
int32_t MiddleCRatePeriod(int32_t note, uint32_t middleCRate, bool equalTempered);
// The equal-tempered period of MiddleCRatePeriod before its rounding.
double ExactMiddleCRatePeriod(int32_t note, uint32_t middleCRate);
// Period of note 0..255 (0 = C-0) with a finetune in 1/128 semitone, linear or Amiga by the song.
int32_t NotePeriod(const Song* song, int32_t note, int32_t finetune);
