// The sequencer: walks the song's orders and rows tick by tick, decodes each row into the 32
// channel records and runs every tick of every channel: envelopes and fade-out, the effects
// stage (effects.cpp), and the hand-over of the channel's state to its mixer voice (mixer.cpp).
//
// Index: position helpers, the channel's tick, SongTick and ProcessRow, UpdateVoice, the
// background notes' tick.
#include "player/sequencer.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "player/effects.h"
#include "player/it_play.h"
#include "player/mixer.h"
#include "player/player.h"
#include "player/song.h"

namespace {

// Highest frequency a voice is given: the largest a 32-bit frequency holds. Only extreme fine
// portamento gets there; at 44100 Hz the step is then 97391 frames per output frame.
constexpr double MAX_FREQUENCY = 4294967295.0;
constexpr double MIN_FREQUENCY = 100.0;

const uint8_t EMPTY_CELL[CELL_BYTES] = {};

// The pattern of order entry order, or null when the entry or its pattern does not exist.
const Pattern* OrderPattern(const Song* song, int32_t order) {
    if (order < 0 || order >= PlayedOrderCount(song) || !song->patterns) return nullptr;
    int32_t number = song->orderTable[order];
    if (number >= song->patternCount) return nullptr;
    return &song->patterns[number];
}

const uint8_t* RowCells(const Song* song, int32_t order, int32_t row) {
    const Pattern* pattern = OrderPattern(song, order);
    if (!pattern || !pattern->cells || row < 0 || row >= pattern->rows || song->channelCount <= 0)
        return nullptr;
    return pattern->cells + static_cast<int64_t>(row) * song->channelCount * CELL_BYTES;
}

// Where the song goes on after its last order entry; a restart position outside the song is 0.
int32_t RestartOrder(const Song* song) {
    int32_t restart = song->restartPosition;
    return restart >= 0 && restart < PlayedOrderCount(song) ? restart : 0;
}

// The order entry that plays when the song comes to order: with the file's markers in the table,
// skip marks are passed over and an end mark (or the table's end) takes the song round to its
// restart, where a pattern break's row still holds; an order that an earlier subsong plays takes
// the chosen subsong back to its first. *round: the song went back to the subsong's first order,
// so it starts that order at row 0.
int32_t PlayableOrder(const Player* player, const Song* song, int32_t order, bool* round) {
    *round = false;
    if (SongPlays(song, PLAY_ORDER_MARKERS)) {
        const int32_t count = PlayedOrderCount(song);
        for (int attempt = 0; attempt < 2; ++attempt) {   // the restart is tried once
            while (order >= 0 && order < count && song->orderTable[order] == ORDER_MARKER_SKIP) ++order;
            if (order >= 0 && order < count && song->orderTable[order] != ORDER_MARKER_END) break;
            order = RestartOrder(song);
        }
    }
    if (Fenced(player->subsong, order)) {
        order = player->subsong.firstOrder;
        *round = true;
    }
    return order;
}

// --- The channel's tick ---

// Where the song keeps one parameter memory per channel (PLAY_SHARED_EFFECT_MEMORY), the
// effects that use it, Scream Tracker's arpeggio (Jxy) among them.
bool ReadsSharedMemory(uint8_t effect) {
    switch (effect) {
        case EFFECT_PORTAMENTO_UP:
        case EFFECT_PORTAMENTO_DOWN:
        case EFFECT_TONE_PORTAMENTO_VOLUME_SLIDE:
        case EFFECT_VIBRATO_VOLUME_SLIDE:
        case EFFECT_TREMOLO:
        case EFFECT_VOLUME_SLIDE:
        case EFFECT_MULTI_RETRIGGER:
        case EFFECT_ARPEGGIO_REMEMBERED:
        case EFFECT_TREMOR: return true;
        default: return false;
    }
}

// The cell as the channel plays it: with the shared memory, a parameter of 0 becomes the
// remembered one (in copy, as the song is read-only), and on the row tick any other is
// remembered.
const uint8_t* PlayedCell(const Song* song, ChannelState* channel, const uint8_t* cell, uint8_t* copy, bool rowTick) {
    if (!SongPlays(song, PLAY_SHARED_EFFECT_MEMORY)) return cell;
    const bool reads = ReadsSharedMemory(cell[3]);
    if (cell[4] != 0) {
        if (rowTick && reads) channel->sharedMemory = cell[4];
        return cell;
    }
    if (!reads) return cell;
    std::memcpy(copy, cell, CELL_BYTES);
    copy[4] = channel->sharedMemory;
    return copy;
}

// The one envelope and fade-out step of every tick. On the row tick a key-off also silences an
// instrument without volume envelope at once.
inline void EnvelopesAndFadeout(const Song* song, ChannelState* channel, const Instrument* instrument, bool rowTick) {
    if (SongPlays(song, PLAY_LOOPED_ENVELOPES)) {
        LoopedEnvelopesStep(channel, instrument);
        return;
    }
    if (instrument->volumeEnvelopeFlags & ENVELOPE_ON) {
        if (!channel->volumeEnvEnded) EnvelopeStep(channel, instrument, false);
    } else if (rowTick && channel->keyReleased) {
        channel->volumeEnvValue = 0;
    }
    if ((instrument->panningEnvelopeFlags & ENVELOPE_ON) && !channel->panningEnvEnded)
        EnvelopeStep(channel, instrument, true);
    if (channel->keyReleased) {
        channel->fadeoutVolume = channel->fadeoutVolume > instrument->fadeout
                                     ? channel->fadeoutVolume - instrument->fadeout : 0;
        channel->updateFlags |= UPDATE_VOLUME;
    }
}

// A note delay holds the row's note back; the new-note action waits for it.
bool IsNoteDelay(const uint8_t* cell) {
    return cell[3] == EFFECT_EXTENDED && (cell[4] >> 4) == EXTENDED_NOTE_DELAY && (cell[4] & 15) != 0;
}

// Tick 0 of a row: the cell's note, instrument and volume command, then the effect's row action.
void ChannelRowTick(Player* player, const Song* song, ChannelState* channel, const uint8_t* fileCell) {
    uint8_t copy[CELL_BYTES];
    const uint8_t* cell = PlayedCell(song, channel, fileCell, copy, true);
    uint8_t note = cell[0];
    uint8_t instrumentNumber = cell[1];
    uint8_t volumeCommand = cell[2];
    uint8_t effect = cell[3];
    const bool keyboard = SongPlays(song, PLAY_NOTE_KEYBOARD);
    // Notes beyond B-7 have no sample-map entry: such a note plays nothing. Keyboards reach B-9.
    if (keyboard) {
        if (note > KEYBOARD_NOTES && note != NOTE_KEY_OFF && note != NOTE_CUT && note != NOTE_FADE) note = 0;
    } else if (note > 96 && note != NOTE_KEY_OFF) {
        note = 0;
    }
    bool hasNote = note != 0 && note <= (keyboard ? KEYBOARD_NOTES : 96);
    bool portamentoRow = effect == EFFECT_TONE_PORTAMENTO || effect == EFFECT_TONE_PORTAMENTO_VOLUME_SLIDE ||
                         (SongPlays(song, PLAY_VOLUME_COLUMN_WIDE) && volumeCommand >= 194 && volumeCommand <= 203);
    // With nothing sounding, a tone portamento's note plays as any other
    // (PLAY_PORTAMENTO_STARTS_SILENT_CHANNEL).
    const bool startsSilentChannel = portamentoRow && hasNote && SongPlays(song, PLAY_PORTAMENTO_STARTS_SILENT_CHANNEL) &&
                                     (!channel->voice || !channel->voice->sample);
    if (startsSilentChannel) portamentoRow = false;
    const uint8_t previousInstrument = channel->instrumentIndex;
    const bool delayed = IsNoteDelay(cell);
    if (delayed) {
        channel->heldNoteIndex = channel->noteIndex;
        channel->heldInstrumentIndex = channel->instrumentIndex;
    }
    if (keyboard && hasNote && !portamentoRow && !delayed) {
        const Instrument* nextInstrument;
        const Sample* nextSample;
        SelectInstrumentFor(song, channel, instrumentNumber != 0 ? instrumentNumber - 1 : channel->instrumentIndex,
                            note - 1, &nextInstrument, &nextSample);
        NewNoteActions(player, song, channel, nextInstrument, nextSample, note - 1);
    }

    if (instrumentNumber != 0 && !portamentoRow) channel->instrumentIndex = instrumentNumber - 1;
    if (hasNote && !portamentoRow) channel->noteIndex = note - 1;
    // With PLAY_PORTAMENTO_INSTRUMENT_SWITCHES_SAMPLE, an instrument number whose sample for the
    // row's note (or the note playing) is not the one sounding takes over the gliding note.
    bool switchesSample = false;
    if (portamentoRow && keyboard && instrumentNumber != 0 && !delayed && channel->voice && channel->voice->sample &&
        channel->playedSample && SongPlays(song, PLAY_PORTAMENTO_INSTRUMENT_SWITCHES_SAMPLE)) {
        const uint8_t nextInstrumentIndex = instrumentNumber - 1;
        const uint8_t nextNoteIndex = hasNote ? note - 1 : channel->noteIndex;
        const Instrument* nextInstrument;
        const Sample* nextSample;
        SelectInstrumentFor(song, channel, nextInstrumentIndex, nextNoteIndex, &nextInstrument, &nextSample);
        switchesSample = nextSample != channel->playedSample && nextSample != &SilentSample;
        if (switchesSample) {
            channel->instrumentIndex = nextInstrumentIndex;
            channel->noteIndex = nextNoteIndex;
        }
    }
    const Instrument* instrument;
    const Sample* sample;
    SelectInstrument(song, channel, &instrument, &sample);

    RowEffectContext row = {cell, instrument, sample, channel->volume, channel->period, channel->panning};
    // The tremolo offset of the last tick stays in the volume when the tremolo ends, unless it
    // lasts only for the tremolo's rows (PLAY_TREMOLO_OFFSET_ENDS_WITH_ITS_ROWS).
    if (channel->lastEffect == EFFECT_TREMOLO && effect != EFFECT_TREMOLO &&
        !SongPlays(song, PLAY_TREMOLO_OFFSET_ENDS_WITH_ITS_ROWS))
        channel->volume = row.rememberedVolume + channel->volumeDelta;
    channel->lastEffect = effect;
    channel->volumeDelta = 0;
    channel->updateFlags = 0;

    if (instrumentNumber != 0) channel->finetune = sample->finetune;
    if (hasNote) {
        // The note the sample plays: the cell's, or the keyboard's for it.
        const int32_t pitchNote = keyboard ? KeyboardPitchNote(instrument, note - 1) : note - 1;
        channel->realNote = static_cast<uint8_t>(pitchNote + sample->relativeNote);
        if (!portamentoRow) channel->pitchNote = pitchNote;
        if (SongPlays(song, PLAY_PERIODS_FROM_MIDDLE_C_RATE)) {
            SetMiddleCRateNotePeriod(song, channel, pitchNote, sample->middleCRate);
        } else {
            channel->notePeriod = NotePeriod(song, channel->realNote, NoteFinetune(player, song, channel, sample));
            channel->notePeriodFraction = 0;
        }
        if (!portamentoRow) channel->period = channel->notePeriod;
        channel->updateFlags = UPDATE_TRIGGER;
        channel->retrigCounter = 0;
    }
    channel->periodDelta = 0;
    channel->updateFlags |= UPDATE_FREQUENCY | UPDATE_VOLUME;
    if (instrumentNumber != 0) {
        const int32_t fadeoutVolume = channel->fadeoutVolume;
        const uint8_t keyReleased = channel->keyReleased;
        ResetChannelForInstrument(song, channel, sample);
        // The note a tone portamento glides on keeps its envelopes, fade-out and key, or has
        // them restarted (PLAY_PORTAMENTO_INSTRUMENT_RESTARTS_ENVELOPES).
        if (keyboard && portamentoRow) {
            if (SongPlays(song, PLAY_PORTAMENTO_INSTRUMENT_RESTARTS_ENVELOPES)) {
                RestartEnvelopes(channel, instrument, true);
            } else {
                channel->fadeoutVolume = fadeoutVolume;
                channel->keyReleased = keyReleased;
            }
        } else if (keyboard && !hasNote && fadeoutVolume == 0) {
            // A note that is over (cut, faded out, its volume envelope ended at 0) stays over:
            // an instrument number alone starts nothing.
            channel->fadeoutVolume = 0;
        }
    }
    if (keyboard && hasNote && !portamentoRow && !delayed)
        StartNote(player, song, channel, instrument, sample, instrumentNumber != 0, channel->instrumentIndex == previousInstrument);
    if (SongPlays(song, PLAY_VOLUME_COLUMN_WIDE)) WideVolumeColumnRow(channel, song, volumeCommand);
    else if (volumeCommand != 0) ApplyVolumeColumn(channel, volumeCommand);
    if (keyboard && (note == NOTE_KEY_OFF || note == NOTE_CUT || note == NOTE_FADE)) {
        if (note == NOTE_CUT) CutNote(channel);
        else if (note == NOTE_FADE) FadeNote(channel);
        // Without instruments too: the sample's sustain loop lets go, and the note plays on.
        else ReleaseKey(channel, instrument);
    } else if (note == NOTE_KEY_OFF && SongPlays(song, PLAY_KEY_OFF_CUTS)) {
        channel->volume = 0;
    } else if (note == NOTE_KEY_OFF || effect == EFFECT_KEY_OFF) {
        channel->keyReleased = 1;
    }

    EnvelopesAndFadeout(song, channel, instrument, true);
    ApplyRowEffect(player, channel, row, song);
    if (startsSilentChannel) channel->updateFlags |= UPDATE_TRIGGER | UPDATE_FREQUENCY;
    if (switchesSample) {
        // The glide goes on from where it is: the period stays, the new sample starts.
        channel->playedSample = sample;
        channel->updateFlags |= UPDATE_TRIGGER | UPDATE_FREQUENCY;
    }
    if (SongPlays(song, PLAY_LOOPED_ENVELOPES)) SampleVibrato(channel, sample);
    else AutoVibrato(channel, instrument);
    UpdateVoice(player, channel, sample, song);
}

// Every later tick of the row: the effects' tick actions over the row's cell.
void ChannelLaterTick(Player* player, const Song* song, ChannelState* channel, const uint8_t* fileCell) {
    uint8_t copy[CELL_BYTES];
    const uint8_t* cell = PlayedCell(song, channel, fileCell, copy, false);
    const Instrument* instrument;
    const Sample* sample;
    SelectInstrument(song, channel, &instrument, &sample);
    channel->volumeDelta = 0;
    channel->periodDelta = 0;
    channel->updateFlags = 0;
    EnvelopesAndFadeout(song, channel, instrument, false);
    ApplyTickEffects(player, channel, cell, song, sample);
    if (SongPlays(song, PLAY_LOOPED_ENVELOPES)) SampleVibrato(channel, sample);
    else AutoVibrato(channel, instrument);
    UpdateVoice(player, channel, sample, song);
}

}  // namespace

// --- SongTick and ProcessRow ---

namespace {

// Every channel's voice takes the global volume the tick has set; the channel's flags of the
// tick stay as they were.
void HearGlobalVolume(Player* player, const Song* song) {
    const int32_t count = PlayedChannelCount(song);
    for (int32_t i = 0; i < count; i++) {
        ChannelState* channel = &player->channels[i];
        const Instrument* instrument;
        const Sample* sample;
        SelectInstrument(song, channel, &instrument, &sample);
        const uint8_t flags = channel->updateFlags;
        channel->updateFlags = UPDATE_VOLUME;
        UpdateVoice(player, channel, sample, song);
        channel->updateFlags = flags;
    }
}

}  // namespace

void SongTick(Player* player, const Song* song) {
    if (!player || !song) return;
    const int32_t globalVolume = player->play.globalVolume;
    if (player->play.tick == 0) {
        if (player->play.nextOrder >= 0) player->play.currentOrder = player->play.nextOrder;
        if (player->play.nextRow >= 0) player->play.currentRow = player->play.nextRow;
        bool round;
        player->play.currentOrder = PlayableOrder(player, song, player->play.currentOrder, &round);
        if (round) player->play.currentRow = 0;
        // A break or jump to a row that the pattern does not have plays its row 0.
        const Pattern* pattern = OrderPattern(song, player->play.currentOrder);
        if (pattern && player->play.currentRow >= pattern->rows) player->play.currentRow = 0;

        ProcessRow(player, song);
        // The row's pattern delay, at the speed the row has set (PLAY_PATTERN_DELAY_AT_ROW_SPEED).
        player->play.patternDelayTicks += player->play.patternDelayRows * player->play.speed;
        player->play.patternDelayRows = 0;

        if (player->play.ended) {
            // The row stopped the song (PLAY_SPEED_ZERO_STOPS): it plays out, then the song comes round.
            player->play.nextOrder = RestartOrder(song);
            player->play.nextRow = 0;
        }
        if (player->play.nextRow == -1) {
            player->play.nextRow = player->play.currentRow + 1;
            pattern = OrderPattern(song, player->play.currentOrder);
            if (player->play.nextRow >= (pattern ? pattern->rows : 0)) {
                player->play.nextOrder = player->play.currentOrder + 1;
                if (player->play.nextOrder >= PlayedOrderCount(song)) player->play.nextOrder = RestartOrder(song);
                player->play.nextRow = 0;
            }
        }
    } else {
        const uint8_t* cells = PlayedRowCells(player, song);
        const int32_t count = PlayedChannelCount(song);
        for (int32_t i = 0; i < count; i++)
            ChannelLaterTick(player, song, &player->channels[i], cells ? cells + i * CELL_BYTES : EMPTY_CELL);
    }
    if (player->play.globalVolume != globalVolume && SongPlays(song, PLAY_GLOBAL_VOLUME_AT_ONCE)) HearGlobalVolume(player, song);
    if (SongPlays(song, PLAY_LOOPED_ENVELOPES)) BackgroundTick(player, song);
    player->play.tick += 1;
    if (player->play.tick >= player->play.speed + player->play.patternDelayTicks) {
        player->play.patternDelayTicks = 0;
        player->play.tick = 0;
    }
}

void ProcessRow(Player* player, const Song* song) {
    if (!player || !song) return;
    player->play.nextOrder = -1;
    player->play.nextRow = -1;
    player->play.ended = false;
    SequencerState& s = player->sequencer;
    s.rowJumped = false;
    s.playedSong = song;
    s.playedOrder = player->play.currentOrder;
    s.playedRow = player->play.currentRow;
    // A song without orders, a missing pattern or a missing row plays as a row of empty cells.
    const uint8_t* cells = PlayedRowCells(player, song);
    int32_t count = PlayedChannelCount(song);
    for (int32_t i = 0; i < count; i++)
        ChannelRowTick(player, song, &player->channels[i], cells ? cells + i * CELL_BYTES : EMPTY_CELL);
}

const uint8_t* PlayedRowCells(const Player* player, const Song* song) {
    if (!player || !song || song != player->sequencer.playedSong) return nullptr;
    return RowCells(song, player->sequencer.playedOrder, player->sequencer.playedRow);
}

// --- Hand-over to the voice ---

namespace {

// Multiplies the voice's 32.32 step by factor (the pitch envelope's).
void ScaleStep(MixVoice* voice, double factor) {
    const double step = (static_cast<double>(voice->stepInt) + std::ldexp(voice->stepFrac, -32)) * factor;
    const double bounded = step < 4294967295.0 ? step : 4294967295.0;
    const double whole = std::floor(bounded);
    voice->stepInt = static_cast<uint32_t>(whole);
    voice->stepFrac = static_cast<uint32_t>(std::ldexp(bounded - whole, 32));
}

}  // namespace

void UpdateVoice(Player* player, ChannelState* channel, const Sample* sample, const Song* song) {
    if (!player || !channel || !channel->voice || !song) return;
    MixVoice* voice = channel->voice;
    int64_t fullPeriod = static_cast<int64_t>(channel->period) + channel->periodDelta;
    if (fullPeriod == 0) channel->updateFlags &= ~UPDATE_FREQUENCY;
    if (SongPlays(song, PLAY_PITCH_TOPS_AT_PERIOD_64) && fullPeriod > 0 && fullPeriod < 64) fullPeriod = 64;

    if ((channel->updateFlags & UPDATE_TRIGGER) && sample) {
        // A voice still sounding keeps its sound and fades it out with zero targets; the channel
        // moves to the partner voice (which takes over its panning, gain and offset) for the new note.
        MixVoice* voices = player->voices;
        ptrdiff_t index = voice - voices;
        if (voice->sample && index >= 0 && index < FOREGROUND_VOICES) {
            MixVoice* partner = &voices[index ^ MAX_CHANNELS];
            *partner = *voice;
            partner->number = static_cast<int32_t>(index ^ MAX_CHANNELS);
            voice->volume = 0;
            voice->leftTarget = 0;
            voice->rightTarget = 0;
            voice = partner;
            channel->voice = partner;
        }
        voice->sample = sample;
        if (voice->startOffset >= static_cast<uint64_t>(sample->loopStart) + sample->loopLength) voice->startOffset = 0;
        voice->positionInt = voice->startOffset;
        voice->positionFrac = 0;
        voice->direction = DIRECTION_FORWARD;
        voice->startOffset = 0;
        voice->leftLevel = 0;
        voice->rightLevel = 0;
        voice->rampRemaining = 0;
    }

    if (channel->updateFlags & UPDATE_VOLUME) {
        double gain = static_cast<double>(channel->volume + channel->volumeDelta) * channel->volumeEnvValue *
                      channel->fadeoutVolume * player->play.globalVolume * (255.0 / 34359738368.0);
        if (SongPlays(song, PLAY_GLOBAL_VOLUME_128)) gain *= 0.5;
        if (SongPlays(song, PLAY_LOOPED_ENVELOPES)) gain *= ExtraGain(channel, ChannelInstrument(song, channel), song);
        // Sane data stays within 0..127; the voice takes 0..255.
        if (SongPlays(song, PLAY_GAINS_ROUNDED)) {
            // Rounded from the exact gain, so that the quietest volumes of a fade still sound on
            // both sides (truncated, volume 1 of a channel panned to one side is silent).
            const double g = gain <= 0.0 ? 0.0 : (gain >= 255.0 ? 255.0 : gain);
            voice->volume = static_cast<int32_t>(std::lround(g));
            voice->leftTarget = static_cast<int32_t>(std::lround((255 - voice->panning) * g / 255.0));
            voice->rightTarget = static_cast<int32_t>(std::lround(voice->panning * g / 255.0));
        } else {
            int32_t g = gain <= 0.0 ? 0 : (gain >= 255.0 ? 255 : static_cast<int32_t>(gain));
            voice->volume = g;
            voice->leftTarget = (255 - voice->panning) * g / 255;
            voice->rightTarget = voice->panning * g / 255;
        }
    }

    if (channel->updateFlags & UPDATE_PANNING) {
        int32_t q = channel->panning;
        int64_t centreDistance = std::llabs(static_cast<int64_t>(q) - 128);
        int64_t reach = (128 - centreDistance) / 32;
        if (SongPlays(song, PLAY_LOOPED_ENVELOPES)) q += channel->panningDelta;
        int64_t moved = q + reach * (channel->panningEnvValue - 32);
        int32_t panning = static_cast<int32_t>(moved < 0 ? 0 : (moved > 255 ? 255 : moved));
        // Impulse Tracker's panning separation narrows every position towards the centre.
        if (SongPlays(song, PLAY_LOOPED_ENVELOPES) && song->panningSeparation < 128)
            panning = 128 + (panning - 128) * song->panningSeparation / 128;
        voice->panning = panning;
        if (SongPlays(song, PLAY_GAINS_ROUNDED)) {
            voice->leftTarget = ((255 - panning) * voice->volume + 127) / 255;
            voice->rightTarget = (voice->volume * panning + 127) / 255;
        } else {
            voice->leftTarget = (255 - panning) * voice->volume / 255;
            voice->rightTarget = voice->volume * panning / 255;
        }
    }

    const uint32_t outputRate = player->outputRate;
    const int64_t amigaClock = SongPlays(song, PLAY_PAL_AMIGA_CLOCK) ? PAL_AMIGA_PERIOD_CLOCK : AMIGA_PERIOD_CLOCK;
    if ((channel->updateFlags & UPDATE_FREQUENCY) && outputRate != 0) {
        double frequency;
        if (song->flags & SONG_LINEAR_FREQUENCIES) {
            double exponent = (4608.0 - channel->period + channel->periodDelta) / 768.0;
            frequency = std::trunc(8363.0 * std::exp2(exponent));
        } else {
            frequency = static_cast<double>(amigaClock / fullPeriod);
        }
        // Extreme fine portamento can leave the 32-bit range; clamp into what a voice can play.
        if (!(frequency >= MIN_FREQUENCY)) frequency = MIN_FREQUENCY;
        if (frequency > MAX_FREQUENCY) frequency = MAX_FREQUENCY;
        // The note's exact pitch holds while no slide has moved the channel from its period.
        const bool exactPitch = SongPlays(song, PLAY_NOTE_PITCH_EXACT) && channel->notePeriodFraction != 0 &&
                                channel->period == channel->notePeriod;
        const bool rateLinear = SongPlays(song, PLAY_LINEAR_PITCH_FROM_RATE) && (song->flags & SONG_LINEAR_FREQUENCIES) &&
                                sample && sample->middleCRate != 0;
        if (rateLinear) {
            // The period holds the relative note and finetune that approximate the rate: take
            // them back out and put the rate itself in.
            // (NotePeriod keeps finetune / 2, in whole 1/64 semitones.)
            const double tuned = sample->relativeNote + (SampleFinetune(player, sample) / 2) / 64.0;
            const double exponent = (4608.0 - channel->period + channel->periodDelta) / 768.0 - tuned / 12.0;
            double exact = sample->middleCRate * std::exp2(exponent);
            if (!(exact >= MIN_FREQUENCY)) exact = MIN_FREQUENCY;
            if (exact > MAX_FREQUENCY) exact = MAX_FREQUENCY;
            const double step = exact / outputRate;
            const double whole = std::floor(step);
            voice->stepInt = static_cast<uint32_t>(whole);
            voice->stepFrac = static_cast<uint32_t>(std::ldexp(step - whole, 32));
        } else if ((exactPitch || SongPlays(song, PLAY_FREQUENCY_UNROUNDED)) && fullPeriod > 0 &&
            !(song->flags & SONG_LINEAR_FREQUENCIES)) {
            // The exact pitch puts C-4 at the middle-C rate itself: period 1712 at 8363 Hz.
            const int64_t clock = exactPitch ? MIDDLE_C_PERIOD_CLOCK : amigaClock;
            const double period = static_cast<double>(fullPeriod) + (exactPitch ? channel->notePeriodFraction : 0.0);
            double exact = static_cast<double>(clock) / (period > 1.0 ? period : 1.0);
            if (exact < MIN_FREQUENCY) exact = MIN_FREQUENCY;
            if (exact > MAX_FREQUENCY) exact = MAX_FREQUENCY;
            const double step = exact / outputRate;
            const double whole = std::floor(step);
            voice->stepInt = static_cast<uint32_t>(whole);
            voice->stepFrac = static_cast<uint32_t>(std::ldexp(step - whole, 32));
        } else {
            uint64_t hz = static_cast<uint64_t>(frequency);
            voice->stepInt = static_cast<uint32_t>(hz / outputRate);
            voice->stepFrac = static_cast<uint32_t>(((hz % outputRate) << 32) / outputRate);
        }
    }

    if (SongPlays(song, PLAY_LOOPED_ENVELOPES))
        SetVoiceFilter(voice, channel, ChannelInstrument(song, channel), outputRate, channel->updateFlags & UPDATE_TRIGGER);
    if ((channel->updateFlags & UPDATE_FREQUENCY) && SongPlays(song, PLAY_LOOPED_ENVELOPES)) {
        const double factor = PitchFactor(channel, ChannelInstrument(song, channel));
        if (factor != 1.0) ScaleStep(voice, factor);
    }

    if (channel->updateFlags & UPDATE_RESET_POSITION) {
        voice->positionInt = 0;
        voice->positionFrac = 0;
        voice->startOffset = 0;
        // Frame 0 lies before any loop. A ping-pong voice that was moving backwards would go on
        // backwards from it, out of the sample and never back to its loop: it plays forwards.
        voice->direction = DIRECTION_FORWARD;
    }
}

// --- Background notes ---

void BackgroundTick(Player* player, const Song* song) {
    for (BackgroundNote& b : player->background) {
        MixVoice* voice = &player->voices[FOREGROUND_VOICES + (&b - player->background)];
        if (!b.active) {
            // A freed note's voice has ramped down: it stops, so that the mixer skips it.
            if (voice->sample && voice->leftLevel == 0 && voice->rightLevel == 0 && voice->rampRemaining == 0)
                voice->sample = nullptr;
            continue;
        }
        ChannelState* channel = &b.channel;
        if (!channel->voice->sample) {
            b.active = false;
            continue;
        }
        const Instrument* instrument;
        const Sample* sample;
        SelectInstrument(song, channel, &instrument, &sample);
        channel->updateFlags = 0;
        channel->volumeDelta = 0;
        channel->periodDelta = 0;
        LoopedEnvelopesStep(channel, instrument);
        UpdateVoice(player, channel, sample, song);
        if (channel->fadeoutVolume == 0 || channel->volume == 0) {
            // Silent for good: the voice ramps down and the place is free again.
            channel->voice->leftTarget = 0;
            channel->voice->rightTarget = 0;
            b.active = false;
        }
    }
}
