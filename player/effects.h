#pragma once
// The channel effects: the volume-column commands and effects 0..35 with their memories, the
// routines they share (slides, tone portamento, vibrato, tremolo, tremor) and the instrument's
// auto-vibrato. Everything here changes ChannelState and the song's play fields only; the voices
// are reached through UpdateVoice and the update flags (sequencer.h).
#include <cstdint>

struct Song;
struct Sample;
struct Instrument;
struct ChannelState;

// What the row tick hands to an effect's row-tick action.
struct RowEffectContext {
    const uint8_t* cell;        // note, instrument, volume, effect, parameter
    Instrument* instrument;     // selected on this row
    Sample* sample;
    int32_t rememberedVolume;   // channel values before the row's note and instrument, for EDy
    int32_t rememberedPeriod;
    int32_t rememberedPanning;
};

// Every tick that is not a row tick, over the cells of the row the last row tick played.
void ProcessTickEffects(Song* song);
// Clears the row's position-jump mark; run at the start of every row tick.
void BeginRowEffects();
// The row-tick action of a non-zero volume-column command.
void ApplyVolumeColumn(ChannelState* channel, uint8_t command);
// The row-tick action of the cell's effect.
void ApplyRowEffect(ChannelState* channel, const RowEffectContext& row, Song* song);

void VolumeSlide(ChannelState* channel);
void TonePortamento(ChannelState* channel);
void Vibrato(ChannelState* channel);
void AdvanceVibrato(ChannelState* channel);
void Tremolo(ChannelState* channel);
void Tremor(ChannelState* channel);
void AutoVibrato(ChannelState* channel, const Instrument* instrument);
// Lxx: moves the volume envelope to tick position.
void SetVolumeEnvelopePosition(ChannelState* channel, const Instrument* instrument, int32_t position);
