#pragma once
// What songs in Impulse Tracker's way do beyond the other formats: notes through an instrument's
// keyboard, the looped envelopes (volume, panning, pitch or filter) and the fade-out, the wide
// volume column, the S6x/S7x/SAx commands, new-note actions with the background notes they leave
// sounding, and the voice's extra gain and pitch factors. Each is a stage the sequencer and the
// effects call where the song's switches (PLAY_NOTE_KEYBOARD, PLAY_LOOPED_ENVELOPES,
// PLAY_VOLUME_COLUMN_WIDE) say so; songs of the other formats never reach this file.
#include <cstdint>

struct Player;
struct Song;
struct Sample;
struct Instrument;
struct ChannelState;
struct MixVoice;

// The note a sample plays for a cell's note index 0..119, in the player's octaves (the file's
// C-5 is the player's C-4): the keyboard's own note.
int32_t KeyboardPitchNote(const Instrument* instrument, int32_t noteIndex);

// A new-note action (NEW_NOTE_CUT, _OFF or _FADE; any other does nothing) on a note.
void ApplyNoteAction(ChannelState* channel, const Instrument* instrument, uint8_t action);
// A new note on the channel: the note that sounds is handled by the new-note action of its
// instrument (moved to a background note unless it is cut), and background notes of the channel
// that duplicate the new one get the new instrument's duplicate action. Before the channel
// changes to the new note.
void NewNoteActions(Player* player, const Song* song, ChannelState* channel, const Instrument* newInstrument,
                    const Sample* newSample, int32_t newNoteIndex);
// A delayed note's start on its tick (SDx): the new-note actions on the note held until then,
// then StartNote.
void StartDelayedNote(Player* player, const Song* song, ChannelState* channel, const uint8_t* cell);
// The channel's new note: envelopes from their start (or, with carry and the same instrument as
// the last note, where that note's left them), fade-out off; with an instrument number in the
// cell (instrumentGiven) the instrument's and the sample's panning and random variations.
void StartNote(Player* player, const Song* song, ChannelState* channel, const Instrument* instrument,
               const Sample* sample, bool instrumentGiven, bool sameInstrument);
// The envelopes from their start (or, with carry and the same instrument, where they are), the
// fade-out off and the key down: a new note's, or a tone portamento's where the song says so.
void RestartEnvelopes(ChannelState* channel, const Instrument* instrument, bool sameInstrument);
// Note off, note cut and note fade on a channel or a background note.
void ReleaseKey(ChannelState* channel, const Instrument* instrument);
void CutNote(ChannelState* channel);
void FadeNote(ChannelState* channel);
// One tick of the looped envelopes and the fade-out.
void LoopedEnvelopesStep(ChannelState* channel, const Instrument* instrument);


// The extra gain of songs with channel, sample and instrument volumes (each 0..1) and a mixing
// volume. The mixing volume scales the whole mix: 128 (full) is twice the level at which the
// other formats play a full note, 64 the same, 0 silence.
double ExtraGain(const ChannelState* channel, const Instrument* instrument, const Song* song);
// The frequency factor of the pitch envelope (where it moves the pitch) and the sample's vibrato.
double PitchFactor(const ChannelState* channel, const Instrument* instrument);
// The sample's own vibrato: its depth builds up by the rate / 256 per tick; its value is a fine
// linear slide, whatever slides the song uses.
void SampleVibrato(ChannelState* channel, const Sample* sample);

// The voice's filter from the channel's cutoff and resonance (and the filter envelope) at the
// output rate: the same cutoff in hertz at every rate. Cutoff 127 without resonance is no filter.
void SetVoiceFilter(MixVoice* voice, const ChannelState* channel, const Instrument* instrument, uint32_t outputRate,
                    bool restart);

// Clears the background notes (the start of a song).
void ResetBackground(Player* player);
