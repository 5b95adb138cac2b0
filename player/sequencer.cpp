// The sequencer: walks the song's orders and rows tick by tick, decodes each row into the 32
// channel records, runs envelopes and fade-out, and hands every channel's state to its mixer voice.
// The effects themselves are in effects.cpp; the voices are mixed by mixer.cpp.
//
// Index: position helpers, SongTick, ProcessRow, envelopes, periods, UpdateVoice.
#include "player/sequencer.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "player/driver.h"
#include "player/effects.h"
#include "player/mixer.h"
#include "player/song.h"

ChannelState channels[32];

namespace {

constexpr int32_t CELL_BYTES = 5;
constexpr int32_t ORDER_TABLE_SIZE = 256;
// Highest frequency a voice is given: the largest a 32-bit frequency holds. Only extreme fine
// portamento gets there; at 44100 Hz the step is then 97391 frames per output frame.
constexpr double MAX_FREQUENCY = 4294967295.0;
constexpr double MIN_FREQUENCY = 100.0;

// Which row the last row tick played; the later ticks of the row read their cells from it even
// after a pattern loop has moved currentRow.
struct SequencerState {
    const Song* playedSong;
    int32_t playedOrder;
    int32_t playedRow;
};

SequencerState sequencer;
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

// --- Row tick of one channel ---

void ProcessChannelRow(Song* song, ChannelState* channel, const uint8_t* cell) {
    uint8_t note = cell[0];
    uint8_t instrumentNumber = cell[1];
    uint8_t volumeCommand = cell[2];
    uint8_t effect = cell[3];
    // Notes beyond B-7 have no sample-map entry: such a note plays nothing.
    if (note > 96 && note != NOTE_KEY_OFF) note = 0;
    bool hasNote = note != 0 && note != NOTE_KEY_OFF;
    bool portamentoRow = effect == 3 || effect == 5;

    if (instrumentNumber != 0 && !portamentoRow) channel->instrumentIndex = instrumentNumber - 1;
    if (hasNote && !portamentoRow) channel->noteIndex = note - 1;
    Instrument* instrument;
    Sample* sample;
    SelectInstrument(song, channel, &instrument, &sample);

    RowEffectContext row = {cell, instrument, sample, channel->volume, channel->period, channel->panning};
    // The tremolo offset of the last tick stays in the volume when the tremolo ends.
    if (channel->lastEffect == 7 && effect != 7) channel->volume = row.rememberedVolume + channel->volumeDelta;
    channel->lastEffect = effect;
    channel->volumeDelta = 0;
    channel->updateFlags = 0;

    if (hasNote) {
        channel->realNote = static_cast<uint8_t>(note - 1 + sample->relativeNote);
        channel->notePeriod = NotePeriod(song, channel->realNote, sample->finetune);
        if (!portamentoRow) channel->period = channel->notePeriod;
        channel->updateFlags = UPDATE_TRIGGER;
    }
    channel->periodDelta = 0;
    channel->updateFlags |= UPDATE_FREQUENCY | UPDATE_VOLUME;
    if (instrumentNumber != 0) ResetChannelForInstrument(channel, sample);
    if (volumeCommand != 0) ApplyVolumeColumn(channel, volumeCommand);
    if (note == NOTE_KEY_OFF || effect == 20) channel->keyReleased = 1;

    if (instrument->volumeEnvelopeFlags & ENVELOPE_ON) {
        if (!channel->volumeEnvEnded) EnvelopeStep(channel, instrument, false);
    } else if (channel->keyReleased) {
        channel->volumeEnvValue = 0;   // key-off cuts an instrument without volume envelope at once
    }
    if ((instrument->panningEnvelopeFlags & ENVELOPE_ON) && !channel->panningEnvEnded)
        EnvelopeStep(channel, instrument, true);
    if (channel->keyReleased) {
        channel->fadeoutVolume = channel->fadeoutVolume > instrument->fadeout
                                     ? channel->fadeoutVolume - instrument->fadeout : 0;
        channel->updateFlags |= UPDATE_VOLUME;
    }

    ApplyRowEffect(channel, row, song);
    AutoVibrato(channel, instrument);
    UpdateVoice(channel, sample, song);
}

}  // namespace

// --- Position and ticks ---

int32_t PlayedOrderCount(const Song* song) {
    if (!song || song->songLength <= 0) return 0;
    return song->songLength < ORDER_TABLE_SIZE ? song->songLength : ORDER_TABLE_SIZE;
}

int32_t PlayedChannelCount(const Song* song) {
    if (!song || song->channelCount <= 0) return 0;
    return song->channelCount < MAX_CHANNELS ? song->channelCount : MAX_CHANNELS;
}

void SongTick(Song* song) {
    if (!song) return;
    if (song->tick == 0) {
        if (song->nextOrder >= 0) song->currentOrder = song->nextOrder;
        if (song->nextRow >= 0) song->currentRow = song->nextRow;
        // A break or jump to a row that the pattern does not have plays its row 0.
        const Pattern* pattern = OrderPattern(song, song->currentOrder);
        if (pattern && song->currentRow >= pattern->rows) song->currentRow = 0;

        ProcessRow(song);

        if (song->nextRow == -1) {
            song->nextRow = song->currentRow + 1;
            pattern = OrderPattern(song, song->currentOrder);
            if (song->nextRow >= (pattern ? pattern->rows : 0)) {
                song->nextOrder = song->currentOrder + 1;
                if (song->nextOrder >= PlayedOrderCount(song)) song->nextOrder = RestartOrder(song);
                song->nextRow = 0;
            }
        }
    } else {
        ProcessTickEffects(song);
    }
    song->tick += 1;
    if (song->tick >= song->speed + song->patternDelayTicks) {
        song->patternDelayTicks = 0;
        song->tick = 0;
    }
}

void ProcessRow(Song* song) {
    if (!song) return;
    song->nextOrder = -1;
    song->nextRow = -1;
    BeginRowEffects();
    sequencer.playedSong = song;
    sequencer.playedOrder = song->currentOrder;
    sequencer.playedRow = song->currentRow;
    // A song without orders, a missing pattern or a missing row plays as a row of empty cells.
    const uint8_t* cells = PlayedRowCells(song);
    int32_t count = PlayedChannelCount(song);
    for (int32_t i = 0; i < count; i++)
        ProcessChannelRow(song, &channels[i], cells ? cells + i * CELL_BYTES : EMPTY_CELL);
}

const uint8_t* PlayedRowCells(const Song* song) {
    if (!song || song != sequencer.playedSong) return nullptr;
    return RowCells(song, sequencer.playedOrder, sequencer.playedRow);
}

void SelectInstrument(const Song* song, const ChannelState* channel, Instrument** instrument, Sample** sample) {
    *instrument = &SilentInstrument;
    *sample = &SilentSample;
    if (!song || !song->instruments || channel->instrumentIndex >= song->instrumentCount) return;
    *instrument = &song->instruments[channel->instrumentIndex];
    if (channel->noteIndex >= 96) return;
    uint8_t slot = (*instrument)->sampleMap[channel->noteIndex];
    if (slot < MAX_SAMPLES_PER_INSTRUMENT && (*instrument)->samples[slot]) *sample = (*instrument)->samples[slot];
}

void ResetChannelForInstrument(ChannelState* channel, Sample* sample) {
    if (!channel || !sample) return;
    channel->volume = sample->volume;
    channel->panning = sample->panning;
    channel->volumeEnvTick = 0;
    channel->volumeEnvPoint = 0;
    channel->volumeEnvValue = 64;
    channel->volumeEnvSlope = 0;
    channel->volumeEnvEnded = 0;
    channel->panningEnvTick = 0;
    channel->panningEnvPoint = 0;
    channel->panningEnvValue = 32;
    channel->panningEnvSlope = 0;
    channel->panningEnvEnded = 0;
    channel->fadeoutVolume = 65536;
    channel->autoVibratoPosition = 0;
    channel->autoVibratoSweepTicks = 0;
    channel->keyReleased = 0;
    channel->tremorCounter = 0;
    // Waveforms 4 and above keep their phase running from note to note.
    if ((channel->waveControl & 15) < 4) channel->vibratoPosition = 0;
    if ((channel->waveControl >> 4) < 4) channel->tremoloPosition = 0;
    channel->updateFlags |= UPDATE_VOLUME | UPDATE_PANNING;
}

// --- Envelopes ---

void EnvelopeStep(ChannelState* channel, const Instrument* instrument, bool panningEnvelope) {
    if (!channel || !instrument) return;
    int32_t& tick = panningEnvelope ? channel->panningEnvTick : channel->volumeEnvTick;
    int32_t& point = panningEnvelope ? channel->panningEnvPoint : channel->volumeEnvPoint;
    int32_t& fixed = panningEnvelope ? channel->panningEnvFixed : channel->volumeEnvFixed;
    int32_t& value = panningEnvelope ? channel->panningEnvValue : channel->volumeEnvValue;
    int32_t& slope = panningEnvelope ? channel->panningEnvSlope : channel->volumeEnvSlope;
    uint8_t& ended = panningEnvelope ? channel->panningEnvEnded : channel->volumeEnvEnded;
    const EnvelopePoint* points = panningEnvelope ? instrument->panningEnvelope : instrument->volumeEnvelope;
    int32_t count = panningEnvelope ? instrument->panningPointCount : instrument->volumePointCount;
    int32_t sustain = panningEnvelope ? instrument->panningSustainPoint : instrument->volumeSustainPoint;
    int32_t loopStart = panningEnvelope ? instrument->panningLoopStart : instrument->volumeLoopStart;
    int32_t loopEnd = panningEnvelope ? instrument->panningLoopEnd : instrument->volumeLoopEnd;
    uint8_t flags = panningEnvelope ? instrument->panningEnvelopeFlags : instrument->volumeEnvelopeFlags;
    uint8_t updateFlag = panningEnvelope ? UPDATE_PANNING : UPDATE_VOLUME;
    if (count > MAX_ENVELOPE_POINTS) count = MAX_ENVELOPE_POINTS;
    // Values are 0..64 in every sane file; larger ones would overflow the 16.16 arithmetic.
    auto y = [&](int32_t i) { return points[i].y < 64 ? static_cast<int32_t>(points[i].y) : 64; };

    if (point >= 0 && point < count) {
        if (tick == points[point].x) {
            if ((flags & ENVELOPE_LOOP) && point == loopEnd && loopStart < count) {
                point = loopStart;
                tick = points[loopStart].x;
            }
            if (point == count - 1) {
                value = y(point);
                ended = 1;
                channel->updateFlags |= updateFlag;
                return;
            }
            if ((flags & ENVELOPE_SUSTAIN) && point == sustain && !channel->keyReleased) {
                value = y(point);
                channel->updateFlags |= updateFlag;
                return;
            }
            int32_t dx = points[point + 1].x - points[point].x;
            slope = dx != 0 ? (y(point + 1) - y(point)) * 65536 / dx : 0;
            fixed = y(point) * 65536;
            point += 1;
        } else {
            // Points out of order are never reached again; keep the value within 0..64 meanwhile.
            int64_t next = static_cast<int64_t>(fixed) + slope;
            fixed = static_cast<int32_t>(next < 0 ? 0 : (next > 64 * 65536 ? 64 * 65536 : next));
        }
    }
    value = fixed >> 16;
    tick += 1;
    channel->updateFlags |= updateFlag;
}

// --- Periods ---

int32_t AmigaPeriod(int32_t note, int32_t finetune) {
    auto tablePeriod = [](int32_t m) { return static_cast<int32_t>(13.375 * std::exp2((132 - m) / 12.0)); };
    int32_t period = tablePeriod(note);
    if (finetune >= 0 || note == 0) return period + (period - tablePeriod(note + 1)) * finetune / -128;
    return period + (period - tablePeriod(note - 1)) * -finetune / -128;
}

int32_t NotePeriod(const Song* song, int32_t note, int32_t finetune) {
    if (song && (song->flags & SONG_LINEAR_FREQUENCIES)) return 7680 - 64 * note - finetune / 2;
    return AmigaPeriod(note, finetune);
}

// --- Hand-over to the voice ---

void UpdateVoice(ChannelState* channel, Sample* sample, Song* song) {
    if (!channel || !channel->voice || !song) return;
    MixVoice* voice = channel->voice;
    int64_t fullPeriod = static_cast<int64_t>(channel->period) + channel->periodDelta;
    if (fullPeriod == 0) channel->updateFlags &= ~UPDATE_FREQUENCY;

    if ((channel->updateFlags & UPDATE_TRIGGER) && sample) {
        // A voice still sounding keeps its sound and fades it out with zero targets; the channel
        // moves to the partner voice (which takes over its panning, gain and offset) for the new note.
        ptrdiff_t index = voice - voices;
        if (voice->sample && index >= 0 && index < VOICE_COUNT) {
            MixVoice* partner = &voices[index ^ 32];
            *partner = *voice;
            partner->number = static_cast<int32_t>(index ^ 32);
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
                      channel->fadeoutVolume * song->globalVolume * (255.0 / 34359738368.0);
        // Sane data stays within 0..127; the voice takes 0..255.
        int32_t g = gain <= 0.0 ? 0 : (gain >= 255.0 ? 255 : static_cast<int32_t>(gain));
        voice->volume = g;
        voice->leftTarget = (255 - voice->panning) * g / 255;
        voice->rightTarget = voice->panning * g / 255;
    }

    if (channel->updateFlags & UPDATE_PANNING) {
        int32_t q = channel->panning;
        int64_t centreDistance = std::llabs(static_cast<int64_t>(q) - 128);
        int64_t reach = (128 - centreDistance) / 32;
        int64_t moved = q + reach * (channel->panningEnvValue - 32);
        int32_t panning = static_cast<int32_t>(moved < 0 ? 0 : (moved > 255 ? 255 : moved));
        voice->panning = panning;
        voice->leftTarget = (255 - panning) * voice->volume / 255;
        voice->rightTarget = voice->volume * panning / 255;
    }

    if ((channel->updateFlags & UPDATE_FREQUENCY) && outputRate != 0) {
        double frequency;
        if (song->flags & SONG_LINEAR_FREQUENCIES) {
            double exponent = (4608.0 - channel->period + channel->periodDelta) / 768.0;
            frequency = std::trunc(8363.0 * std::exp2(exponent));
        } else {
            frequency = static_cast<double>(14317056 / fullPeriod);
        }
        // Extreme fine portamento can leave the 32-bit range; clamp into what a voice can play.
        if (!(frequency >= MIN_FREQUENCY)) frequency = MIN_FREQUENCY;
        if (frequency > MAX_FREQUENCY) frequency = MAX_FREQUENCY;
        uint64_t hz = static_cast<uint64_t>(frequency);
        voice->stepInt = static_cast<uint32_t>(hz / outputRate);
        voice->stepFrac = static_cast<uint32_t>(((hz % outputRate) << 32) / outputRate);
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
