// The channel effects: what each volume-column command and effect does on the row tick and on
// the later ticks of its row, with the remembered parameters, and the shared slide and wave
// routines. Rows, envelopes and the voice hand-over belong to sequencer.cpp.
//
// Index: shared routines, volume column, row-tick effects, later-tick effects, ProcessTickEffects.
#include "player/effects.h"

#include <cmath>
#include <numbers>

#include "player/driver.h"
#include "player/mixer.h"
#include "player/sequencer.h"
#include "player/song.h"

namespace {

// Fine and down portamentos are not limited; keep the period where its arithmetic cannot
// overflow. Any period this far out is already clamped to 100 Hz or the top frequency.
constexpr int32_t PERIOD_LIMIT = 1 << 30;
const uint8_t EMPTY_CELL[5] = {};

struct EffectsState {
    bool rowJumped;   // a position jump on this row: a later pattern break keeps its order
};

EffectsState effects;

int32_t Clamp(int32_t value, int32_t low, int32_t high) {
    return value < low ? low : (value > high ? high : value);
}

void MovePeriod(ChannelState* channel, int32_t delta) {
    int64_t period = static_cast<int64_t>(channel->period) + delta;
    channel->period = static_cast<int32_t>(period < -PERIOD_LIMIT ? -PERIOD_LIMIT
                                                                 : (period > PERIOD_LIMIT ? PERIOD_LIMIT : period));
}

// |sin| of a phase -32..31 of half a turn, 0..256.
int32_t SineAmplitude(int32_t phase) {
    return static_cast<int32_t>(std::fabs(std::sin(std::numbers::pi * phase / 32.0)) * 256.0);
}

int32_t RampAmplitude(int32_t phase) {
    return phase >= 0 ? 8 * phase : -1 - 8 * phase;
}

// Multi-retrigger volume change by its 4-bit code; true when the code changes the volume.
bool RetriggerVolume(ChannelState* channel) {
    int32_t v = channel->volume;
    switch (channel->retrigVolumeChange) {
        case 0: return false;
        case 1: v -= 1; break;
        case 2: v -= 2; break;
        case 3: v -= 4; break;
        case 4: v -= 8; break;
        case 5: v -= 16; break;
        case 6: v = v * 2 / 3; break;
        case 7: v >>= 1; break;
        case 8: break;
        case 9: v += 1; break;
        case 10: v += 2; break;
        case 11: v += 4; break;
        case 12: v += 8; break;
        case 13: v += 16; break;
        case 14: v = v * 3 / 2; break;
        case 15: v *= 2; break;
        default: return false;
    }
    channel->volume = Clamp(v, 0, 64);
    return true;
}

// Arpeggio: the period offset that raises the note by the given semitones.
int32_t ArpeggioOffset(const Song* song, const ChannelState* channel, const Sample* sample, int32_t semitones) {
    if (semitones == 0) return 0;
    if (song->flags & SONG_LINEAR_FREQUENCIES) return 64 * semitones;
    return AmigaPeriod(channel->realNote + semitones, sample->finetune) -
           AmigaPeriod(channel->realNote, sample->finetune);
}

// --- Row-tick actions ---

void ExtendedRowEffect(ChannelState* channel, const RowEffectContext& row, Song* song, uint8_t x, uint8_t y) {
    switch (x) {
        case 1:
            if (y) channel->finePortaUpMemory = y;
            MovePeriod(channel, -4 * channel->finePortaUpMemory);
            break;
        case 2:
            if (y) channel->finePortaDownMemory = y;
            MovePeriod(channel, 4 * channel->finePortaDownMemory);
            break;
        case 4: channel->waveControl = static_cast<uint8_t>((channel->waveControl & 0xF0) | y); break;
        case 5:
            // The shared silent sample stays all zero.
            if (row.sample != &SilentSample) row.sample->finetune = static_cast<int8_t>(y);
            break;
        case 6:
            if (y == 0) {
                channel->patternLoopRow = song->currentRow;
            } else {
                channel->patternLoopCount = channel->patternLoopCount == 0 ? y : channel->patternLoopCount - 1;
                if (channel->patternLoopCount != 0) song->currentRow = channel->patternLoopRow - 1;
            }
            break;
        case 7: channel->waveControl = static_cast<uint8_t>((channel->waveControl & 0x0F) | (y << 4)); break;
        case 8:
            channel->panning = y * 16;
            channel->updateFlags |= UPDATE_PANNING;
            break;
        case 10:
            if (y) channel->fineVolumeSlideMemory = y;
            channel->volume = Clamp(channel->volume + channel->fineVolumeSlideMemory, 0, 64);
            channel->updateFlags |= UPDATE_VOLUME;
            break;
        case 11:
            if (y) channel->fineVolumeSlideMemory = y;
            channel->volume = Clamp(channel->volume - channel->fineVolumeSlideMemory, 0, 64);
            channel->updateFlags |= UPDATE_VOLUME;
            break;
        case 13:
            // Note delay: the channel sounds on as before until the delay's tick.
            channel->volume = row.rememberedVolume;
            channel->period = row.rememberedPeriod;
            channel->panning = row.rememberedPanning;
            channel->updateFlags &= ~(UPDATE_TRIGGER | UPDATE_FREQUENCY | UPDATE_VOLUME | UPDATE_PANNING);
            break;
        case 14: song->patternDelayTicks = y * song->speed; break;
        default: break;
    }
}

// --- Later-tick actions ---

void VolumeColumnTick(ChannelState* channel, uint8_t command) {
    switch (command >> 4) {
        case 6:    // the volume and panning slides repeat their row-tick step on every tick
        case 7:
        case 13:
        case 14: ApplyVolumeColumn(channel, command); break;
        case 11:
            channel->vibratoDepth = static_cast<uint8_t>(command & 15);
            Vibrato(channel);
            AdvanceVibrato(channel);
            break;
        case 15: TonePortamento(channel); break;
        default: break;
    }
}

void ExtendedTickEffect(ChannelState* channel, const uint8_t* cell, Song* song, Sample* sample, uint8_t x,
                        uint8_t y) {
    switch (x) {
        case 9:
            if (y != 0 && song->tick % y == 0) channel->updateFlags |= UPDATE_TRIGGER | UPDATE_FREQUENCY | UPDATE_VOLUME;
            break;
        case 12:
            if (song->tick == y) {
                channel->volume = 0;
                channel->updateFlags |= UPDATE_VOLUME;
            }
            break;
        case 13:
            if (song->tick == y) {
                ResetChannelForInstrument(channel, sample);
                channel->period = channel->notePeriod;
                channel->updateFlags |= UPDATE_FREQUENCY;
                if (cell[2] != 0) ApplyVolumeColumn(channel, cell[2]);
                channel->updateFlags |= UPDATE_TRIGGER;
            } else {
                channel->updateFlags &= ~(UPDATE_TRIGGER | UPDATE_FREQUENCY | UPDATE_VOLUME | UPDATE_PANNING);
            }
            break;
        default: break;
    }
}

void TickEffect(ChannelState* channel, const uint8_t* cell, Song* song, Sample* sample) {
    uint8_t parameter = cell[4];
    uint8_t x = parameter >> 4;
    uint8_t y = parameter & 15;
    switch (cell[3]) {
        case 0:
            if (parameter != 0) {
                int32_t step = song->tick % 3;
                channel->periodDelta = step == 0 ? 0 : ArpeggioOffset(song, channel, sample, step == 1 ? x : y);
                channel->updateFlags |= UPDATE_FREQUENCY;
            }
            break;
        case 1:
            MovePeriod(channel, -4 * channel->portaUpMemory);
            if (channel->period < 56) channel->period = 56;
            channel->updateFlags |= UPDATE_FREQUENCY;
            break;
        case 2:
            MovePeriod(channel, 4 * channel->portaDownMemory);
            channel->updateFlags |= UPDATE_FREQUENCY;
            break;
        case 3: TonePortamento(channel); break;
        case 4:
            Vibrato(channel);
            AdvanceVibrato(channel);
            break;
        case 5:
            TonePortamento(channel);
            VolumeSlide(channel);
            break;
        case 6:
            Vibrato(channel);
            AdvanceVibrato(channel);
            VolumeSlide(channel);
            break;
        case 7: Tremolo(channel); break;
        case 10: VolumeSlide(channel); break;
        case 14: ExtendedTickEffect(channel, cell, song, sample, x, y); break;
        case 17: {
            uint8_t m = song->globalVolumeSlideMemory;
            if (m >> 4) song->globalVolume = Clamp(song->globalVolume + (m >> 4), 0, 64);
            else if (m & 15) song->globalVolume = Clamp(song->globalVolume - (m & 15), 0, 64);
            break;
        }
        case 25: {
            uint8_t m = channel->panningSlideMemory;
            if (m >> 4) channel->panning = Clamp(channel->panning + (m >> 4), 0, 255);
            else if (m & 15) channel->panning = Clamp(channel->panning - (m & 15), 0, 255);
            channel->updateFlags |= UPDATE_PANNING;
            break;
        }
        case 27:
            if (channel->retrigInterval != 0 && song->tick % channel->retrigInterval == 0) {
                if (RetriggerVolume(channel)) channel->updateFlags |= UPDATE_VOLUME;
                channel->updateFlags |= UPDATE_TRIGGER;
            }
            break;
        case 29: Tremor(channel); break;
        default: break;
    }
}

}  // namespace

// --- Shared routines ---

void VolumeSlide(ChannelState* channel) {
    uint8_t m = channel->volumeSlideMemory;
    if (m >> 4) channel->volume = Clamp(channel->volume + (m >> 4), 0, 64);
    else if (m & 15) channel->volume = Clamp(channel->volume - (m & 15), 0, 64);
    channel->updateFlags |= UPDATE_VOLUME;
}

void TonePortamento(ChannelState* channel) {
    int32_t speed = 4 * channel->portaSpeed;
    if (channel->period < channel->portaTarget) {
        channel->period = channel->portaTarget - channel->period > speed ? channel->period + speed : channel->portaTarget;
    } else if (channel->period > channel->portaTarget) {
        channel->period = channel->period - channel->portaTarget > speed ? channel->period - speed : channel->portaTarget;
    }
    channel->updateFlags |= UPDATE_FREQUENCY;
}

void Vibrato(ChannelState* channel) {
    int32_t phase = channel->vibratoPosition;
    int32_t amplitude;
    switch (channel->waveControl & 3) {
        case 0: amplitude = SineAmplitude(phase); break;
        case 1: amplitude = RampAmplitude(phase); break;
        default: amplitude = 255; break;
    }
    int32_t d = ((amplitude * channel->vibratoDepth) >> 5) & ~3;
    channel->periodDelta = phase < 0 ? d : -d;
    channel->updateFlags |= UPDATE_FREQUENCY;
}

void AdvanceVibrato(ChannelState* channel) {
    int32_t phase = channel->vibratoPosition + channel->vibratoSpeed;
    if (phase > 31) phase -= 64;
    channel->vibratoPosition = static_cast<int8_t>(phase);
}

void Tremolo(ChannelState* channel) {
    int32_t phase = channel->tremoloPosition;
    int32_t amplitude;
    switch ((channel->waveControl >> 4) & 3) {
        case 1: amplitude = RampAmplitude(phase); break;
        case 2: amplitude = 255; break;
        default: amplitude = SineAmplitude(phase); break;
    }
    int32_t d = (amplitude * channel->tremoloDepth) >> 6;
    if (phase >= 0) channel->volumeDelta = channel->volume + d > 64 ? 64 - channel->volume : d;
    else channel->volumeDelta = d > channel->volume ? -channel->volume : -d;
    phase += channel->tremoloSpeed;
    if (phase > 31) phase -= 64;
    channel->tremoloPosition = static_cast<int8_t>(phase);
    channel->updateFlags |= UPDATE_VOLUME;
}

void Tremor(ChannelState* channel) {
    if (channel->tremorCounter >= channel->tremorOnTicks) channel->volumeDelta = -channel->volume;
    int32_t counter = channel->tremorCounter + 1;
    if (counter >= channel->tremorOnTicks + channel->tremorOffTicks) counter = 0;
    channel->tremorCounter = static_cast<uint8_t>(counter);
    channel->updateFlags |= UPDATE_VOLUME;
}

void AutoVibrato(ChannelState* channel, const Instrument* instrument) {
    if (!channel || !instrument) return;
    int32_t q = channel->autoVibratoPosition;
    int32_t amplitude;
    switch (instrument->vibratoType) {
        case 0: amplitude = static_cast<int32_t>(std::sin(2.0 * std::numbers::pi * q / 256.0) * 64.0); break;
        case 1: amplitude = q < 128 ? 64 : -64; break;
        case 2: amplitude = (128 - ((q + 128) % 256)) >> 1; break;
        case 3: amplitude = (128 - ((384 - q) % 256)) >> 1; break;
        default: amplitude = 0; break;   // no defined shape: adds nothing
    }
    int32_t d = instrument->vibratoDepth * amplitude;
    if (instrument->vibratoSweep != 0) d = channel->autoVibratoSweepTicks * d / instrument->vibratoSweep;
    channel->periodDelta += d >> 6;
    if (channel->autoVibratoSweepTicks < instrument->vibratoSweep) channel->autoVibratoSweepTicks += 1;
    channel->autoVibratoPosition += instrument->vibratoRate;
    if (channel->autoVibratoPosition > 255) channel->autoVibratoPosition -= 256;
    channel->updateFlags |= UPDATE_FREQUENCY;
}

void SetVolumeEnvelopePosition(ChannelState* channel, const Instrument* instrument, int32_t position) {
    int32_t count = instrument->volumePointCount < MAX_ENVELOPE_POINTS ? instrument->volumePointCount
                                                                       : MAX_ENVELOPE_POINTS;
    if (count == 0) return;
    const EnvelopePoint* points = instrument->volumeEnvelope;
    auto y = [&](int32_t i) { return points[i].y < 64 ? static_cast<int32_t>(points[i].y) : 64; };
    int32_t j = 0;
    while (j <= count - 2 && position > points[j + 1].x) j++;
    if (j > count - 2) {
        channel->volumeEnvValue = y(count - 1);
        channel->volumeEnvEnded = 1;
        return;
    }
    int32_t dx = points[j + 1].x - points[j].x;
    channel->volumeEnvEnded = 0;
    channel->volumeEnvTick = position;
    channel->volumeEnvSlope = dx != 0 ? (y(j + 1) - y(j)) * 65536 / dx : 0;
    channel->volumeEnvPoint = j + 1;
    int64_t fixed = static_cast<int64_t>(y(j)) * 65536 +
                    static_cast<int64_t>(position - points[j].x) * channel->volumeEnvSlope;
    channel->volumeEnvFixed = static_cast<int32_t>(fixed < 0 ? 0 : (fixed > 64 * 65536 ? 64 * 65536 : fixed));
    channel->volumeEnvValue = channel->volumeEnvFixed >> 16;
}

// --- Volume column and row-tick effects ---

void BeginRowEffects() {
    effects.rowJumped = false;
}

void ApplyVolumeColumn(ChannelState* channel, uint8_t command) {
    if (!channel) return;
    int32_t y = command & 15;
    if (command >= 0x10 && command <= 0x50) {
        channel->volume = command - 16;
        channel->updateFlags |= UPDATE_VOLUME;
        return;
    }
    switch (command >> 4) {
        case 6:
        case 8:
            channel->volume = Clamp(channel->volume - y, 0, 64);
            channel->updateFlags |= UPDATE_VOLUME;
            break;
        case 7:
        case 9:
            channel->volume = Clamp(channel->volume + y, 0, 64);
            channel->updateFlags |= UPDATE_VOLUME;
            break;
        case 10: channel->vibratoSpeed = static_cast<uint8_t>(y); break;
        case 11: channel->vibratoDepth = static_cast<uint8_t>(y); break;
        case 12:
            channel->panning = y * 16;
            channel->updateFlags |= UPDATE_PANNING;
            break;
        case 13:
            channel->panning -= y;
            channel->updateFlags |= UPDATE_PANNING;
            break;
        case 14:
            channel->panning += y;
            channel->updateFlags |= UPDATE_PANNING;
            break;
        case 15:
            if (y) channel->portaSpeed = static_cast<uint8_t>(y * 16);
            channel->portaTarget = channel->notePeriod;
            channel->updateFlags &= ~UPDATE_TRIGGER;
            break;
        default: break;
    }
}

void ApplyRowEffect(ChannelState* channel, const RowEffectContext& row, Song* song) {
    if (!channel || !song || !row.cell) return;
    uint8_t parameter = row.cell[4];
    uint8_t x = parameter >> 4;
    uint8_t y = parameter & 15;
    switch (row.cell[3]) {
        case 1:
            if (parameter) channel->portaUpMemory = parameter;
            break;
        case 2:
            if (parameter) channel->portaDownMemory = parameter;
            break;
        case 3:
            if (parameter) channel->portaSpeed = parameter;
            channel->portaTarget = channel->notePeriod;
            channel->updateFlags &= ~(UPDATE_TRIGGER | UPDATE_FREQUENCY);
            break;
        case 4:
            if (x) channel->vibratoSpeed = x;
            if (y) channel->vibratoDepth = y;
            Vibrato(channel);
            break;
        case 5:
            channel->portaTarget = channel->notePeriod;
            if (parameter) channel->volumeSlideMemory = parameter;
            channel->updateFlags &= ~(UPDATE_TRIGGER | UPDATE_FREQUENCY);
            break;
        case 6:
            if (parameter) channel->volumeSlideMemory = parameter;
            Vibrato(channel);
            break;
        case 7:
            if (x) channel->tremoloSpeed = x;
            if (y) channel->tremoloDepth = y;
            break;
        case 8:
            channel->panning = parameter;
            channel->updateFlags |= UPDATE_PANNING;
            break;
        case 9: {
            if (parameter) channel->sampleOffsetMemory = parameter;
            uint64_t offset = static_cast<uint64_t>(channel->sampleOffsetMemory) * 256;
            if (offset < static_cast<uint64_t>(row.sample->loopStart) + row.sample->loopLength) {
                if (channel->voice) channel->voice->startOffset = static_cast<uint32_t>(offset);
            } else {
                channel->updateFlags &= ~UPDATE_TRIGGER;
                channel->updateFlags |= UPDATE_RESET_POSITION;
            }
            break;
        }
        case 10:
            if (parameter) channel->volumeSlideMemory = parameter;
            break;
        case 11:
            song->nextRow = 0;
            song->nextOrder = parameter < PlayedOrderCount(song) ? parameter : 0;
            effects.rowJumped = true;
            break;
        case 12:
            channel->volume = parameter < 64 ? parameter : 64;
            channel->updateFlags |= UPDATE_VOLUME;
            break;
        case 13:
            song->nextRow = 10 * x + y;
            if (song->nextRow > 63) song->nextRow = 0;
            if (!effects.rowJumped) song->nextOrder = song->currentOrder + 1;
            if (song->nextOrder >= PlayedOrderCount(song)) song->nextOrder = 0;
            break;
        case 14: ExtendedRowEffect(channel, row, song, x, y); break;
        case 15:
            if (parameter >= 32) SetBpm(song, parameter);
            else song->speed = parameter;
            break;
        case 16:
            song->globalVolume = parameter < 64 ? parameter : 64;
            channel->updateFlags |= UPDATE_VOLUME;
            break;
        case 17:
            if (parameter) song->globalVolumeSlideMemory = parameter;
            break;
        case 21:
            if (row.instrument->volumeEnvelopeFlags & ENVELOPE_ON)
                SetVolumeEnvelopePosition(channel, row.instrument, parameter);
            break;
        case 25:
            if (parameter) {
                channel->panningSlideMemory = parameter;
                channel->updateFlags |= UPDATE_PANNING;
            }
            break;
        case 27:
            if (parameter) {
                channel->retrigVolumeChange = x;
                channel->retrigInterval = y;
            }
            break;
        case 29:
            if (parameter) {
                channel->tremorOnTicks = static_cast<uint8_t>(x + 1);
                channel->tremorOffTicks = static_cast<uint8_t>(y + 1);
            }
            Tremor(channel);
            break;
        case 33:
            if (x == 1) {
                if (y) channel->extraFinePortaUpMemory = y;
                MovePeriod(channel, -channel->extraFinePortaUpMemory);
            } else if (x == 2) {
                if (y) channel->extraFinePortaDownMemory = y;
                MovePeriod(channel, channel->extraFinePortaDownMemory);
            }
            break;
        default: break;   // 0 (arpeggio) and 20 (key off) act elsewhere; the rest do nothing
    }
}

// --- Later ticks ---

void ProcessTickEffects(Song* song) {
    if (!song) return;
    const uint8_t* cells = PlayedRowCells(song);
    int32_t count = PlayedChannelCount(song);
    for (int32_t i = 0; i < count; i++) {
        ChannelState* channel = &channels[i];
        const uint8_t* cell = cells ? cells + i * 5 : EMPTY_CELL;
        Instrument* instrument;
        Sample* sample;
        SelectInstrument(song, channel, &instrument, &sample);
        channel->volumeDelta = 0;
        channel->periodDelta = 0;
        channel->updateFlags = 0;
        if ((instrument->volumeEnvelopeFlags & ENVELOPE_ON) && !channel->volumeEnvEnded)
            EnvelopeStep(channel, instrument, false);
        if ((instrument->panningEnvelopeFlags & ENVELOPE_ON) && !channel->panningEnvEnded)
            EnvelopeStep(channel, instrument, true);
        if (channel->keyReleased) {
            channel->fadeoutVolume =
                channel->fadeoutVolume > instrument->fadeout ? channel->fadeoutVolume - instrument->fadeout : 0;
            channel->updateFlags |= UPDATE_VOLUME;
        }
        VolumeColumnTick(channel, cell[2]);
        TickEffect(channel, cell, song, sample);
        AutoVibrato(channel, instrument);
        UpdateVoice(channel, sample, song);
    }
}
