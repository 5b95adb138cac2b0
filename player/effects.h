#pragma once
// The channel effects: the volume-column commands and effects 0..35 with their memories, the
// routines they share (slides, tone portamento, vibrato, tremolo, tremor) and the instrument's
// auto-vibrato. They are a stage of the sequencer's tick: they change the channel, the player's
// play state and row state only, and reach the voice through the update flags; the song is
// read-only.
#include <cstdint>

struct Player;
struct Song;
struct Sample;
struct Instrument;
struct ChannelState;

// Effect codes (the cell's fourth byte; letters from 10 on as trackers show them).
constexpr uint8_t EFFECT_ARPEGGIO = 0;                        // 0xy
constexpr uint8_t EFFECT_PORTAMENTO_UP = 1;                   // 1xx
constexpr uint8_t EFFECT_PORTAMENTO_DOWN = 2;                 // 2xx
constexpr uint8_t EFFECT_TONE_PORTAMENTO = 3;                 // 3xx
constexpr uint8_t EFFECT_VIBRATO = 4;                         // 4xy
constexpr uint8_t EFFECT_TONE_PORTAMENTO_VOLUME_SLIDE = 5;    // 5xy
constexpr uint8_t EFFECT_VIBRATO_VOLUME_SLIDE = 6;            // 6xy
constexpr uint8_t EFFECT_TREMOLO = 7;                         // 7xy
constexpr uint8_t EFFECT_SET_PANNING = 8;                     // 8xx
constexpr uint8_t EFFECT_SAMPLE_OFFSET = 9;                   // 9xx
constexpr uint8_t EFFECT_VOLUME_SLIDE = 10;                   // Axy
constexpr uint8_t EFFECT_POSITION_JUMP = 11;                  // Bxx
constexpr uint8_t EFFECT_SET_VOLUME = 12;                     // Cxx
constexpr uint8_t EFFECT_PATTERN_BREAK = 13;                  // Dxy
constexpr uint8_t EFFECT_EXTENDED = 14;                       // Exy, x below
constexpr uint8_t EFFECT_SET_SPEED_OR_TEMPO = 15;             // Fxx
constexpr uint8_t EFFECT_SET_GLOBAL_VOLUME = 16;              // Gxx
constexpr uint8_t EFFECT_GLOBAL_VOLUME_SLIDE = 17;            // Hxy
constexpr uint8_t EFFECT_KEY_OFF = 20;                        // Kxx
constexpr uint8_t EFFECT_SET_ENVELOPE_POSITION = 21;          // Lxx
constexpr uint8_t EFFECT_PANNING_SLIDE = 25;                  // Pxy
constexpr uint8_t EFFECT_MULTI_RETRIGGER = 27;                // Rxy
constexpr uint8_t EFFECT_TREMOR = 29;                         // Txy
constexpr uint8_t EFFECT_EXTRA_FINE_PORTAMENTO = 33;          // X1y up, X2y down
// Codes from 36 on: commands of other formats that no XM effect does.
constexpr uint8_t EFFECT_SET_SPEED = 36;                      // xx ticks per row, any value but 0 (S3M Axx)
constexpr uint8_t EFFECT_FINE_VIBRATO = 37;                   // vibrato of a quarter the depth (S3M Uxy)
constexpr uint8_t EFFECT_ARPEGGIO_REMEMBERED = 39;            // arpeggio whose 00 plays the last one (S3M Jxy)
constexpr uint8_t EFFECT_TEMPO_SLIDE = 38;                    // 0x down, 1x up by x BPM per later tick (S3M T0x T1x)
constexpr uint8_t EFFECT_SET_CHANNEL_VOLUME = 40;             // 0..64 (IT Mxx)
constexpr uint8_t EFFECT_CHANNEL_VOLUME_SLIDE = 41;           // as a volume slide, on the channel volume (IT Nxy)
constexpr uint8_t EFFECT_CHANNEL_PANNING_SLIDE = 42;          // x0 left, 0x right, xF and Fy fine (IT Pxy)
constexpr uint8_t EFFECT_SPECIAL = 43;                        // IT's S6x, S7x and SAx (the rest become Exy)
constexpr uint8_t EFFECT_PANBRELLO = 44;                      // IT Yxy
constexpr uint8_t EFFECT_MIDI_MACRO = 45;                     // IT Zxx under the default macros: filter
constexpr uint8_t EFFECT_NOTE_FINETUNE = 46;                  // the row's note at Scream Tracker's finetune x (S3M S2x)

// The x of an extended effect Exy.
constexpr uint8_t EXTENDED_FINE_PORTAMENTO_UP = 1;
constexpr uint8_t EXTENDED_FINE_PORTAMENTO_DOWN = 2;
constexpr uint8_t EXTENDED_VIBRATO_WAVEFORM = 4;
constexpr uint8_t EXTENDED_SET_FINETUNE = 5;
constexpr uint8_t EXTENDED_PATTERN_LOOP = 6;
constexpr uint8_t EXTENDED_TREMOLO_WAVEFORM = 7;
constexpr uint8_t EXTENDED_SET_PANNING = 8;
constexpr uint8_t EXTENDED_RETRIGGER = 9;
constexpr uint8_t EXTENDED_FINE_VOLUME_UP = 10;
constexpr uint8_t EXTENDED_FINE_VOLUME_DOWN = 11;
constexpr uint8_t EXTENDED_NOTE_CUT = 12;
constexpr uint8_t EXTENDED_NOTE_DELAY = 13;
constexpr uint8_t EXTENDED_PATTERN_DELAY = 14;

// Volume-column commands by their high nibble (0x10..0x50 set the volume).
constexpr uint8_t VOLUME_SLIDE_DOWN = 6;
constexpr uint8_t VOLUME_SLIDE_UP = 7;
constexpr uint8_t VOLUME_FINE_SLIDE_DOWN = 8;
constexpr uint8_t VOLUME_FINE_SLIDE_UP = 9;
constexpr uint8_t VOLUME_VIBRATO_SPEED = 10;
constexpr uint8_t VOLUME_VIBRATO = 11;
constexpr uint8_t VOLUME_SET_PANNING = 12;
constexpr uint8_t VOLUME_PANNING_SLIDE_LEFT = 13;
constexpr uint8_t VOLUME_PANNING_SLIDE_RIGHT = 14;
constexpr uint8_t VOLUME_TONE_PORTAMENTO = 15;

// What the row tick hands to an effect's row-tick action.
struct RowEffectContext {
    const uint8_t* cell;           // note, instrument, volume, effect, parameter
    const Instrument* instrument;  // selected on this row
    const Sample* sample;
    int32_t rememberedVolume;      // channel values before the row's note and instrument, for EDy
    int32_t rememberedPeriod;
    int32_t rememberedPanning;
};

// The row-tick action of a non-zero volume-column command.
void ApplyVolumeColumn(ChannelState* channel, uint8_t command);
// The row-tick action of the cell's effect.
void ApplyRowEffect(Player* player, ChannelState* channel, const RowEffectContext& row, const Song* song);
// The actions of the cell's volume command and effect on a tick after the row tick. Called for
// every channel on every later tick, so it takes its arguments as given: none may be null.
void ApplyTickEffects(Player* player, ChannelState* channel, const uint8_t* cell, const Song* song, const Sample* sample);

// A period kept within the Amiga limits where the song keeps to them (PLAY_PERIODS_WITHIN_AMIGA_LIMITS).
int32_t LimitedPeriod(const Song* song, int32_t period);
// A note's period at a middle-C rate as the song computes it (PLAY_PERIODS_FROM_MIDDLE_C_RATE):
// the channel's notePeriod and, where the song sounds the exact pitch, notePeriodFraction.
void SetMiddleCRateNotePeriod(const Song* song, ChannelState* channel, int32_t pitchNote, uint32_t middleCRate);
void VolumeSlide(ChannelState* channel);
void TonePortamento(ChannelState* channel);
void Vibrato(ChannelState* channel);
void AdvanceVibrato(ChannelState* channel);
// The tremolo with the song's waves (PLAY_WAVES_FROM_TOP where wavesFromTop).
void Tremolo(ChannelState* channel, bool wavesFromTop);
void Tremor(ChannelState* channel, const Song* song);
void AutoVibrato(ChannelState* channel, const Instrument* instrument);

// Impulse Tracker's wide volume column and special effects (PLAY_VOLUME_COLUMN_WIDE).
// The wide volume column: its row-tick action and its later-tick action.
void WideVolumeColumnRow(ChannelState* channel, const Song* song, uint8_t command);
void WideVolumeColumnTick(ChannelState* channel, const Song* song, uint8_t command);
// S6x, S7x and SAx on the row tick.
void SpecialRowEffect(Player* player, const Song* song, ChannelState* channel, const Instrument* instrument,
                      uint8_t parameter);
