// The channel effects: what each volume-column command and effect does on the row tick and on
// the later ticks of its row, with the remembered parameters, and the shared slide and wave
// routines. The tick itself (rows, the channel loop, envelopes, the voice hand-over) belongs to
// sequencer.cpp, which calls in here; nothing here calls back into it.
//
// Index: shared routines, volume column, row-tick effects, later-tick effects, Impulse
// Tracker's volume column and special effects.
#include "player/effects.h"

#include <cmath>
#include <numbers>

#include "player/channel.h"
#include "player/it_play.h"
#include "player/mixer.h"
#include "player/player.h"
#include "player/song.h"

namespace {

// Fine and down portamentos are not limited; keep the period where its arithmetic cannot
// overflow. Any period this far out is already clamped to 100 Hz or the top frequency.
constexpr int32_t PERIOD_LIMIT = 1 << 30;
// ProTracker's three octaves, in the player's periods (four times ProTracker's): its portamentos
// stop at B-3 (113) and C-1 (856).
constexpr int32_t THREE_OCTAVES_HIGHEST = 4 * 113;
constexpr int32_t THREE_OCTAVES_LOWEST = 4 * 856;

// Waveforms of vibrato and tremolo (E4x, E7x; 4 and above also keep their phase across notes).
constexpr uint8_t WAVE_SINE = 0;
constexpr uint8_t WAVE_RAMP = 1;   // 2 and up: the square
// The instrument's auto-vibrato shapes.
constexpr uint8_t AUTO_VIBRATO_SINE = 0;
constexpr uint8_t AUTO_VIBRATO_SQUARE = 1;
constexpr uint8_t AUTO_VIBRATO_RAMP_DOWN = 2;   // the amplitude falls through the cycle
constexpr uint8_t AUTO_VIBRATO_RAMP_UP = 3;

int32_t Clamp(int32_t value, int32_t low, int32_t high) {
    return value < low ? low : (value > high ? high : value);
}

void MovePeriod(ChannelState* channel, int32_t delta) {
    int64_t period = static_cast<int64_t>(channel->period) + delta;
    channel->period = static_cast<int32_t>(period < -PERIOD_LIMIT ? -PERIOD_LIMIT
                                                                 : (period > PERIOD_LIMIT ? PERIOD_LIMIT : period));
}

// The slide parameter an effect goes on with. FastTracker 2 remembers the last non-zero one; the
// Amiga trackers have no such memory for slides (PLAY_SLIDES_WITHOUT_MEMORY): 0 slides by 0.
uint8_t SlideParameter(const Song* song, uint8_t remembered, uint8_t parameter) {
    return parameter != 0 || SongPlays(song, PLAY_SLIDES_WITHOUT_MEMORY) ? parameter : remembered;
}

// A portamento up or down, ending at ProTracker's octave limits where the song keeps to them.
void SlidePeriod(const Song* song, ChannelState* channel, int32_t delta) {
    MovePeriod(channel, delta);
    if (!SongPlays(song, PLAY_PERIODS_WITHIN_THREE_OCTAVES)) return;
    if (delta < 0 && channel->period < THREE_OCTAVES_HIGHEST) channel->period = THREE_OCTAVES_HIGHEST;
    if (delta > 0 && channel->period > THREE_OCTAVES_LOWEST) channel->period = THREE_OCTAVES_LOWEST;
}

// The vibrato of 4xy, 6xy and the volume column. FastTracker 2 raises the pitch in the wave's
// first half; ProTracker and Scream Tracker add the wave to the period, so they lower the pitch first
// (PLAY_VIBRATO_LOWERS_FIRST).
void VibratoOffset(ChannelState* channel, int32_t shift, int32_t mask, bool wavesFromTop = false);

void SongVibrato(const Song* song, ChannelState* channel) {
    const bool fromTop = SongPlays(song, PLAY_WAVES_FROM_TOP);
    if (SongPlays(song, PLAY_VIBRATO_FINE_EVERY_TICK)) VibratoOffset(channel, 6, ~0, fromTop);
    else VibratoOffset(channel, 5, ~3, fromTop);
    if (SongPlays(song, PLAY_VIBRATO_LOWERS_FIRST)) channel->periodDelta = -channel->periodDelta;
}

// The sine waves' values over the positions they run through, each computed once by the
// expression it stands for (the same library call, so the same values): the vibratos and the
// tremolo read them every tick of every channel.
int32_t HalfSine(int32_t phase) {
    return static_cast<int32_t>(std::fabs(std::sin(std::numbers::pi * phase / 32.0)) * 256.0);
}
int32_t AutoSine(int32_t position) {
    return static_cast<int32_t>(std::sin(2.0 * std::numbers::pi * position / 256.0) * 64.0);
}

struct SineTables {
    int32_t half[64];      // HalfSine of a phase -32..31
    int32_t autoWave[256]; // AutoSine of a position 0..255
};

SineTables BuildSineTables() {
    SineTables t = {};
    for (int32_t phase = -32; phase < 32; ++phase) t.half[phase + 32] = HalfSine(phase);
    for (int32_t position = 0; position < 256; ++position) t.autoWave[position] = AutoSine(position);
    return t;
}

const SineTables SINES = BuildSineTables();

// |sin| of a phase of half a turn (-32..31 as the waves run), 0..256.
int32_t SineAmplitude(int32_t phase) { return phase >= -32 && phase < 32 ? SINES.half[phase + 32] : HalfSine(phase); }

int32_t RampAmplitude(int32_t phase) {
    return phase >= 0 ? 8 * phase : -1 - 8 * phase;
}

// A wave's value at a phase, -256..256, positive the way its first half goes. Waves 3 and up
// play as the square.
int32_t WaveValue(uint8_t wave, int32_t phase, bool fromTop) {
    const int32_t side = phase < 0 ? -1 : 1;
    if (fromTop) {
        // The cycle's step 0..63 from the phase's start (PLAY_WAVES_FROM_TOP).
        const int32_t step = phase < 0 ? phase + 64 : phase;
        switch (wave) {
            case WAVE_SINE: return side * SineAmplitude(phase);
            case WAVE_RAMP: return 256 - 8 * step;
            default: return step < 32 ? 256 : 0;
        }
    }
    switch (wave) {
        case WAVE_SINE: return side * SineAmplitude(phase);
        case WAVE_RAMP: return side * RampAmplitude(phase);
        default: return side * 255;
    }
}

// The vibrato's period offset at the channel's phase: the wave's amplitude times the depth,
// shifted down by shift and masked (the full vibrato keeps whole steps of 4).
void VibratoOffset(ChannelState* channel, int32_t shift, int32_t mask, bool wavesFromTop) {
    const int32_t value = WaveValue(channel->waveControl & 3, channel->vibratoPosition, wavesFromTop);
    const int32_t d = (((value < 0 ? -value : value) * channel->vibratoDepth) >> shift) & mask;
    channel->periodDelta = value < 0 ? d : -d;
    channel->updateFlags |= UPDATE_FREQUENCY;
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

// Scream Tracker's (and Impulse Tracker's) Qxy keeps one count of ticks per channel that runs
// on across rows while the effect goes on, a row tick without a note included: the note
// retriggers when the count reaches y, wherever in the row that falls. A note starts the count
// again (ChannelRowTick). Both trackers, tried with crafted files, play it so
// (PLAY_RETRIGGER_COUNTS_ACROSS_ROWS).
void CountedRetrigger(ChannelState* channel) {
    if (channel->retrigInterval == 0) return;
    channel->retrigCounter = static_cast<uint8_t>(channel->retrigCounter + 1);
    if (channel->retrigCounter < channel->retrigInterval) return;
    channel->retrigCounter = 0;
    if (RetriggerVolume(channel)) channel->updateFlags |= UPDATE_VOLUME;
    channel->updateFlags |= UPDATE_TRIGGER;
}

// Arpeggio: the period offset that raises the note by the given semitones.
int32_t ArpeggioOffset(const Player* player, const Song* song, const ChannelState* channel, const Sample* sample,
                       int32_t semitones) {
    if (semitones == 0) return 0;
    if (song->flags & SONG_LINEAR_FREQUENCIES) return 64 * semitones;
    if (SongPlays(song, PLAY_PERIODS_FROM_MIDDLE_C_RATE)) {
        // The note the sample sounds: an instrument's keyboard may give another than the cell's
        // (Impulse Tracker's C-5 sounds as C-4 of the periods).
        const int32_t note = channel->pitchNote;
        const bool tempered = SongPlays(song, PLAY_PERIODS_EQUAL_TEMPERED);
        return MiddleCRatePeriod(note + semitones, sample->middleCRate, tempered) -
               MiddleCRatePeriod(note, sample->middleCRate, tempered);
    }
    const int32_t finetune = NoteFinetune(player, song, channel, sample);
    return AmigaPeriod(channel->realNote + semitones, finetune) - AmigaPeriod(channel->realNote, finetune);
}

// The global volume slide's memory: the song's, or the channel's where each has its own.
uint8_t& GlobalVolumeSlideMemory(Player* player, const Song* song, ChannelState* channel) {
    if (SongPlays(song, PLAY_GLOBAL_VOLUME_SLIDE_MEMORY_PER_CHANNEL)) return channel->globalVolumeSlideMemory;
    return player->play.globalVolumeSlideMemory;
}

// The memory of portamento up (or down): one for both where the song says so.
uint8_t& PortamentoMemory(ChannelState* channel, const Song* song, bool up) {
    if (up || SongPlays(song, PLAY_PORTAMENTO_ONE_MEMORY)) return channel->portaUpMemory;
    return channel->portaDownMemory;
}

// Portamento whose parameters Fx and Ex are fine and extra fine slides (PLAY_PORTAMENTO_FINE_NIBBLES):
// the row tick remembers the parameter and does the fine slides, the later ticks the others.
void FineNibblePortamentoRow(ChannelState* channel, const Song* song, uint8_t parameter, bool up) {
    uint8_t& memory = PortamentoMemory(channel, song, up);
    if (parameter) memory = parameter;
    const int32_t sign = up ? -1 : 1;
    if (memory >= 0xF0) MovePeriod(channel, sign * 4 * (memory & 15));
    else if (memory >= 0xE0) MovePeriod(channel, sign * (memory & 15));
    channel->period = LimitedPeriod(song, channel->period);
}

void FineNibblePortamentoTick(ChannelState* channel, const Song* song, bool up) {
    const uint8_t memory = PortamentoMemory(channel, song, up);
    if (memory >= 0xE0) return;
    MovePeriod(channel, (up ? -4 : 4) * memory);
    if (up && SongPlays(song, PLAY_PORTAMENTO_PAST_TOP_CUTS)) {
        // The note stops there; the channel keeps its volume for the next note.
        if (channel->period <= 0 && channel->voice) StopVoice(channel->voice);
    } else if (up && channel->period < 56) {
        channel->period = 56;
    }
    channel->period = LimitedPeriod(song, channel->period);
    channel->updateFlags |= UPDATE_FREQUENCY;
}

// A volume slide xF or Fy (PLAY_VOLUME_SLIDE_FINE_NIBBLES): a fine slide, once on the row tick.
bool IsFineVolumeSlide(const Song* song, uint8_t m) {
    if (!SongPlays(song, PLAY_VOLUME_SLIDE_FINE_NIBBLES)) return false;
    return ((m & 15) == 15 && (m >> 4) != 0) || ((m >> 4) == 15 && (m & 15) != 0);
}

// A volume slide 0F or F0 where xF and Fy are fine slides: it slides by 15 on every tick, the row
// tick included. Crafted files play so in Scream Tracker's and Impulse Tracker's way alike.
bool IsFullVolumeSlide(const Song* song, uint8_t m) {
    return SongPlays(song, PLAY_VOLUME_SLIDE_FINE_NIBBLES) && (m == 0x0F || m == 0xF0);
}

// A normal volume slide's step. Scream Tracker reads the down nibble first: Dxy with both
// nibbles set slides down by y (PLAY_VOLUME_SLIDE_DOWN_FIRST), as crafted files play in both
// Scream Tracker's and Impulse Tracker's way.
void SongVolumeSlide(ChannelState* channel, const Song* song) {
    const uint8_t m = channel->volumeSlideMemory;
    if (SongPlays(song, PLAY_VOLUME_SLIDE_BOTH_NIBBLES_IGNORED) && (m >> 4) != 0 && (m & 15) != 0) return;
    if (SongPlays(song, PLAY_VOLUME_SLIDE_DOWN_FIRST) && (m & 15) != 0) {
        channel->volume = Clamp(channel->volume - (m & 15), 0, 64);
        channel->updateFlags |= UPDATE_VOLUME;
        return;
    }
    VolumeSlide(channel);
}

// The row tick's step of a volume slide: the fine slides, and the others where the song slides
// on every tick (PLAY_VOLUME_SLIDES_ON_ROW_TICK).
void RowVolumeSlide(ChannelState* channel, const Song* song) {
    const uint8_t m = channel->volumeSlideMemory;
    if (IsFineVolumeSlide(song, m)) {
        if ((m & 15) == 15) channel->volume = Clamp(channel->volume + (m >> 4), 0, 64);
        else channel->volume = Clamp(channel->volume - (m & 15), 0, 64);
        channel->updateFlags |= UPDATE_VOLUME;
    } else if (SongPlays(song, PLAY_VOLUME_SLIDES_ON_ROW_TICK) || IsFullVolumeSlide(song, m)) {
        SongVolumeSlide(channel, song);
    }
}

void LaterTickVolumeSlide(ChannelState* channel, const Song* song) {
    if (!IsFineVolumeSlide(song, channel->volumeSlideMemory)) SongVolumeSlide(channel, song);
}

// Vibrato of a quarter the depth.
void SongFineVibrato(const Song* song, ChannelState* channel) {
    const bool fromTop = SongPlays(song, PLAY_WAVES_FROM_TOP);
    if (SongPlays(song, PLAY_VIBRATO_FINE_EVERY_TICK)) VibratoOffset(channel, 8, ~0, fromTop);
    else VibratoOffset(channel, 7, ~0, fromTop);
    if (SongPlays(song, PLAY_VIBRATO_LOWERS_FIRST)) channel->periodDelta = -channel->periodDelta;
}

// The global volume's top: 128 where the song counts so (PLAY_GLOBAL_VOLUME_128), else 64.
int32_t GlobalVolumeTop(const Song* song) { return SongPlays(song, PLAY_GLOBAL_VOLUME_128) ? 128 : 64; }

// A slide of value within 0..top by a parameter of Impulse Tracker's volume-slide form: x0 up
// and 0y down on the later ticks, xF up and Fy down once on the row tick. scale turns the
// parameter's steps into the value's.
void NibbleSlide(int32_t* value, uint8_t m, bool rowTick, int32_t top, int32_t scale) {
    const int32_t x = m >> 4, y = m & 15;
    int32_t delta = 0;
    if (y == 15 && x != 0) delta = rowTick ? x : 0;
    else if (x == 15 && y != 0) delta = rowTick ? -y : 0;
    else if (y == 0) delta = rowTick ? 0 : x;
    else if (x == 0) delta = rowTick ? 0 : -y;
    *value = Clamp(*value + delta * scale, 0, top);
}

// Impulse Tracker's panning slide counts x as left and y as right: the volume slide's form with
// the nibbles the other way round.
uint8_t SwapNibbles(uint8_t m) { return static_cast<uint8_t>(m << 4 | m >> 4); }

// Panbrello: the panning swings around its place by the sine, ramp or square wave.
void Panbrello(ChannelState* channel) {
    const int32_t phase = channel->panbrelloPosition;
    const int32_t amplitude = SineAmplitude(phase) * (phase < 0 ? -1 : 1);
    channel->panningDelta = amplitude * channel->panbrelloDepth / 64;
    int32_t next = phase + channel->panbrelloSpeed;
    if (next > 31) next -= 64;
    channel->panbrelloPosition = static_cast<int8_t>(next);
    channel->updateFlags |= UPDATE_PANNING;
}

// The row-tick and later-tick actions of the effects that only Impulse Tracker's songs have.
void ImpulseRowEffect(Player* player, ChannelState* channel, const RowEffectContext& row, const Song* song) {
    const uint8_t parameter = row.cell[4];
    switch (row.cell[3]) {
        case EFFECT_SET_CHANNEL_VOLUME:
            channel->channelVolume = parameter <= 64 ? parameter : 64;
            channel->updateFlags |= UPDATE_VOLUME;
            break;
        case EFFECT_CHANNEL_VOLUME_SLIDE:
            if (parameter) channel->channelVolumeSlideMemory = parameter;
            NibbleSlide(&channel->channelVolume, channel->channelVolumeSlideMemory, true, 64, 1);
            channel->updateFlags |= UPDATE_VOLUME;
            break;
        case EFFECT_CHANNEL_PANNING_SLIDE:
            if (parameter) channel->channelPanningSlideMemory = parameter;
            NibbleSlide(&channel->panning, SwapNibbles(channel->channelPanningSlideMemory), true, 255, 4);
            channel->updateFlags |= UPDATE_PANNING;
            break;
        case EFFECT_SPECIAL: SpecialRowEffect(player, song, channel, row.instrument, parameter); break;
        case EFFECT_NOTE_FINETUNE: {
            // Scream Tracker's S2x: the row's note sounds at the finetune's middle-C rate in
            // place of its sample's; a later note plays at the sample's own again.
            static constexpr uint32_t FINETUNE_RATES[16] = {7895, 7941, 7985, 8046, 8107, 8169, 8232, 8280,
                                                            8363, 8413, 8463, 8529, 8581, 8651, 8723, 8757};
            if (row.cell[0] == 0 || row.cell[0] > 96 || row.sample == &SilentSample) break;
            SetMiddleCRateNotePeriod(song, channel, channel->pitchNote, FINETUNE_RATES[parameter & 15]);
            channel->period = channel->notePeriod;
            channel->updateFlags |= UPDATE_FREQUENCY;
            break;
        }
        case EFFECT_PANBRELLO:
            if (parameter >> 4) channel->panbrelloSpeed = parameter >> 4;
            if (parameter & 15) channel->panbrelloDepth = parameter & 15;
            break;
        case EFFECT_MIDI_MACRO:
            // The default macros: Z00..Z7F set the filter's cutoff, Z80..Z8F its resonance.
            if (parameter < 0x80) channel->filterCutoff = parameter;
            else if (parameter < 0x90) channel->filterResonance = static_cast<int16_t>((parameter & 15) * 8);
            break;
        default: break;
    }
}

void ImpulseTickEffect(ChannelState* channel, uint8_t effect) {
    switch (effect) {
        case EFFECT_CHANNEL_VOLUME_SLIDE:
            NibbleSlide(&channel->channelVolume, channel->channelVolumeSlideMemory, false, 64, 1);
            channel->updateFlags |= UPDATE_VOLUME;
            break;
        case EFFECT_CHANNEL_PANNING_SLIDE:
            NibbleSlide(&channel->panning, SwapNibbles(channel->channelPanningSlideMemory), false, 255, 4);
            channel->updateFlags |= UPDATE_PANNING;
            break;
        case EFFECT_PANBRELLO: Panbrello(channel); break;
        default: break;
    }
}

// --- Row-tick actions ---

void ExtendedRowEffect(Player* player, ChannelState* channel, const RowEffectContext& row, const Song* song,
                       uint8_t x, uint8_t y) {
    switch (x) {
        case EXTENDED_FINE_PORTAMENTO_UP:
            channel->finePortaUpMemory = SlideParameter(song, channel->finePortaUpMemory, y);
            SlidePeriod(song, channel, -4 * channel->finePortaUpMemory);
            break;
        case EXTENDED_FINE_PORTAMENTO_DOWN:
            channel->finePortaDownMemory = SlideParameter(song, channel->finePortaDownMemory, y);
            SlidePeriod(song, channel, 4 * channel->finePortaDownMemory);
            break;
        case EXTENDED_VIBRATO_WAVEFORM:
            channel->waveControl = static_cast<uint8_t>((channel->waveControl & 0xF0) | y);
            break;
        case EXTENDED_SET_FINETUNE:
            // From now on wherever the sample plays; the song itself stays as loaded. The shared
            // silent sample keeps none. FastTracker's way: this row's note period is already set.
            if (row.sample == &SilentSample) break;
            if (!SongPlays(song, PLAY_FINETUNE_SIGNED_EIGHTHS)) {
                SetSampleFinetune(player, row.sample, static_cast<int8_t>(y));
                break;
            }
            // In 1/128 semitones, the channel's or the sample's. ProTracker sets the finetune
            // before it looks up the row's note.
            {
                const int8_t finetune = static_cast<int8_t>(16 * (y > 7 ? y - 16 : y));
                if (SongPlays(song, PLAY_FINETUNE_PER_CHANNEL)) channel->finetune = finetune;
                else SetSampleFinetune(player, row.sample, finetune);
            }
            if (row.cell[0] != 0) {
                channel->notePeriod = NotePeriod(song, channel->realNote, NoteFinetune(player, song, channel, row.sample));
                channel->period = channel->notePeriod;
                channel->updateFlags |= UPDATE_FREQUENCY;
            }
            break;
        case EXTENDED_PATTERN_LOOP:
            if (y == 0) {
                channel->patternLoopRow = player->play.currentRow;
            } else {
                channel->patternLoopCount = channel->patternLoopCount == 0 ? y : channel->patternLoopCount - 1;
                if (channel->patternLoopCount != 0) player->play.currentRow = channel->patternLoopRow - 1;
                else if (SongPlays(song, PLAY_LOOP_START_MOVES_ON)) channel->patternLoopRow = player->play.currentRow + 1;
            }
            break;
        case EXTENDED_TREMOLO_WAVEFORM:
            channel->waveControl = static_cast<uint8_t>((channel->waveControl & 0x0F) | (y << 4));
            break;
        case EXTENDED_SET_PANNING:
            channel->panning = y * 16;
            channel->updateFlags |= UPDATE_PANNING;
            break;
        case EXTENDED_FINE_VOLUME_UP:
            channel->fineVolumeSlideMemory = SlideParameter(song, channel->fineVolumeSlideMemory, y);
            channel->volume = Clamp(channel->volume + channel->fineVolumeSlideMemory, 0, 64);
            channel->updateFlags |= UPDATE_VOLUME;
            break;
        case EXTENDED_FINE_VOLUME_DOWN:
            channel->fineVolumeSlideMemory = SlideParameter(song, channel->fineVolumeSlideMemory, y);
            channel->volume = Clamp(channel->volume - channel->fineVolumeSlideMemory, 0, 64);
            channel->updateFlags |= UPDATE_VOLUME;
            break;
        case EXTENDED_NOTE_DELAY:
            // ProTracker's ED0 is a delay of nothing: the note plays at once. FastTracker 2 holds
            // the note back for good (the delay's tick never comes).
            if (y == 0 && SongPlays(song, PLAY_NOTE_DELAY_ZERO_PLAYS)) break;
            // Note delay: the channel sounds on as before until the delay's tick.
            channel->volume = row.rememberedVolume;
            channel->period = row.rememberedPeriod;
            channel->panning = row.rememberedPanning;
            channel->updateFlags &= ~(UPDATE_TRIGGER | UPDATE_FREQUENCY | UPDATE_VOLUME | UPDATE_PANNING);
            break;
        case EXTENDED_NOTE_CUT:
            if (y == 0 && SongPlays(song, PLAY_NOTE_CUT_ZERO_AT_ONCE)) {
                channel->volume = 0;
                channel->updateFlags |= UPDATE_VOLUME;
            }
            break;
        case EXTENDED_PATTERN_DELAY:
            if (!SongPlays(song, PLAY_PATTERN_DELAY_AT_ROW_SPEED)) player->play.patternDelayTicks = y * player->play.speed;
            else if (!SongPlays(song, PLAY_FIRST_PATTERN_DELAY_COUNTS) || player->play.patternDelayRows == 0)
                player->play.patternDelayRows = y;
            break;
        default: break;
    }
}

// --- Later-tick actions ---

void VolumeColumnTick(ChannelState* channel, uint8_t command) {
    switch (command >> 4) {
        case VOLUME_SLIDE_DOWN:   // the volume and panning slides repeat their row-tick step on every tick
        case VOLUME_SLIDE_UP:
        case VOLUME_PANNING_SLIDE_LEFT:
        case VOLUME_PANNING_SLIDE_RIGHT: ApplyVolumeColumn(channel, command); break;
        case VOLUME_VIBRATO:
            channel->vibratoDepth = static_cast<uint8_t>(command & 15);
            Vibrato(channel);
            AdvanceVibrato(channel);
            break;
        case VOLUME_TONE_PORTAMENTO: TonePortamento(channel); break;
        default: break;
    }
}

void ExtendedTickEffect(Player* player, ChannelState* channel, const uint8_t* cell, const Song* song,
                        const Sample* sample, uint8_t x, uint8_t y) {
    if (y == 0 && (x == EXTENDED_NOTE_CUT || x == EXTENDED_NOTE_DELAY) && SongPlays(song, PLAY_CUT_AND_DELAY_ZERO_ARE_ONE))
        y = 1;
    switch (x) {
        case EXTENDED_RETRIGGER:
            if (y != 0 && player->play.tick % y == 0) channel->updateFlags |= UPDATE_TRIGGER | UPDATE_FREQUENCY | UPDATE_VOLUME;
            break;
        case EXTENDED_NOTE_CUT:
            if (player->play.tick == y) {
                channel->volume = 0;
                channel->updateFlags |= UPDATE_VOLUME;
            }
            break;
        case EXTENDED_NOTE_DELAY:
            if (y == 0 && SongPlays(song, PLAY_NOTE_DELAY_ZERO_PLAYS)) break;
            if (player->play.tick == y) {
                const bool keyboardNote = SongPlays(song, PLAY_NOTE_KEYBOARD) && cell[0] >= 1 && cell[0] <= KEYBOARD_NOTES;
                if (keyboardNote) StartDelayedNote(player, song, channel, cell);
                ResetChannelForInstrument(song, channel, sample);
                channel->period = channel->notePeriod;
                channel->updateFlags |= UPDATE_FREQUENCY;
                if (SongPlays(song, PLAY_VOLUME_COLUMN_WIDE)) WideVolumeColumnRow(channel, song, cell[2]);
                else if (cell[2] != 0) ApplyVolumeColumn(channel, cell[2]);
                channel->updateFlags |= UPDATE_TRIGGER;
            } else {
                channel->updateFlags &= ~(UPDATE_TRIGGER | UPDATE_FREQUENCY | UPDATE_VOLUME | UPDATE_PANNING);
            }
            break;
        default: break;
    }
}

void TickEffect(Player* player, ChannelState* channel, const uint8_t* cell, const Song* song, const Sample* sample) {
    uint8_t parameter = cell[4];
    uint8_t x = parameter >> 4;
    uint8_t y = parameter & 15;
    switch (cell[3]) {
        case EFFECT_ARPEGGIO_REMEMBERED:
            // Scream Tracker's J00 plays the channel's shared memory (PlayedCell gives it);
            // the later trackers remember the arpeggio's own last parameter.
            if (parameter == 0) parameter = channel->arpeggioMemory;
            x = parameter >> 4;
            y = parameter & 15;
            [[fallthrough]];
        case EFFECT_ARPEGGIO:
            if (parameter != 0) {
                int32_t step = player->play.tick % 3;
                channel->periodDelta = step == 0 ? 0 : ArpeggioOffset(player, song, channel, sample, step == 1 ? x : y);
                channel->updateFlags |= UPDATE_FREQUENCY;
            }
            break;
        case EFFECT_PORTAMENTO_UP:
            if (SongPlays(song, PLAY_PORTAMENTO_FINE_NIBBLES)) {
                FineNibblePortamentoTick(channel, song, true);
                break;
            }
            SlidePeriod(song, channel, -4 * channel->portaUpMemory);
            if (channel->period < 56) channel->period = 56;
            channel->updateFlags |= UPDATE_FREQUENCY;
            break;
        case EFFECT_PORTAMENTO_DOWN:
            if (SongPlays(song, PLAY_PORTAMENTO_FINE_NIBBLES)) {
                FineNibblePortamentoTick(channel, song, false);
                break;
            }
            SlidePeriod(song, channel, 4 * channel->portaDownMemory);
            channel->updateFlags |= UPDATE_FREQUENCY;
            break;
        case EFFECT_TONE_PORTAMENTO: TonePortamento(channel); break;
        case EFFECT_VIBRATO:
            SongVibrato(song, channel);
            AdvanceVibrato(channel);
            break;
        case EFFECT_TONE_PORTAMENTO_VOLUME_SLIDE:
            TonePortamento(channel);
            LaterTickVolumeSlide(channel, song);
            break;
        case EFFECT_VIBRATO_VOLUME_SLIDE:
            SongVibrato(song, channel);
            AdvanceVibrato(channel);
            LaterTickVolumeSlide(channel, song);
            break;
        case EFFECT_TREMOLO: Tremolo(channel, SongPlays(song, PLAY_WAVES_FROM_TOP)); break;
        case EFFECT_VOLUME_SLIDE: LaterTickVolumeSlide(channel, song); break;
        case EFFECT_FINE_VIBRATO:
            SongFineVibrato(song, channel);
            AdvanceVibrato(channel);
            break;
        case EFFECT_EXTENDED: ExtendedTickEffect(player, channel, cell, song, sample, x, y); break;
        case EFFECT_GLOBAL_VOLUME_SLIDE: {
            const uint8_t m = GlobalVolumeSlideMemory(player, song, channel);
            const int32_t top = GlobalVolumeTop(song);
            // Impulse Tracker's global slide has the fine forms of its volume slide.
            if (SongPlays(song, PLAY_GLOBAL_VOLUME_128)) {
                NibbleSlide(&player->play.globalVolume, m, false, top, 1);
                break;
            }
            if (m >> 4) player->play.globalVolume = Clamp(player->play.globalVolume + (m >> 4), 0, top);
            else if (m & 15) player->play.globalVolume = Clamp(player->play.globalVolume - (m & 15), 0, top);
            break;
        }
        case EFFECT_PANNING_SLIDE: {
            uint8_t m = channel->panningSlideMemory;
            if (m >> 4) channel->panning = Clamp(channel->panning + (m >> 4), 0, 255);
            else if (m & 15) channel->panning = Clamp(channel->panning - (m & 15), 0, 255);
            channel->updateFlags |= UPDATE_PANNING;
            break;
        }
        case EFFECT_MULTI_RETRIGGER:
            if (SongPlays(song, PLAY_RETRIGGER_COUNTS_ACROSS_ROWS)) {
                CountedRetrigger(channel);
                break;
            }
            if (channel->retrigInterval != 0 && player->play.tick % channel->retrigInterval == 0) {
                if (RetriggerVolume(channel)) channel->updateFlags |= UPDATE_VOLUME;
                channel->updateFlags |= UPDATE_TRIGGER;
            }
            break;
        case EFFECT_TREMOR: Tremor(channel, song); break;
        case EFFECT_TEMPO_SLIDE:
            if (SongPlays(song, PLAY_TEMPO_SLIDES))
                player->play.bpm = Clamp(player->play.bpm + (x == 1 ? y : -y), 32, 255);
            break;
        default: ImpulseTickEffect(channel, cell[3]); break;
    }
}

}  // namespace

// --- Shared routines ---

void SetMiddleCRateNotePeriod(const Song* song, ChannelState* channel, int32_t pitchNote, uint32_t middleCRate) {
    channel->notePeriod =
        LimitedPeriod(song, MiddleCRatePeriod(pitchNote, middleCRate, SongPlays(song, PLAY_PERIODS_EQUAL_TEMPERED)));
    channel->notePeriodFraction = 0;
    if (SongPlays(song, PLAY_NOTE_PITCH_EXACT)) {
        const double exact = ExactMiddleCRatePeriod(pitchNote, middleCRate);
        // A period the limits moved keeps no fraction of the one it replaced.
        if (std::fabs(exact - channel->notePeriod) < 1.0) channel->notePeriodFraction = exact - channel->notePeriod;
    }
}

int32_t LimitedPeriod(const Song* song, int32_t period) {
    if (!SongPlays(song, PLAY_PERIODS_WITHIN_AMIGA_LIMITS)) return period;
    return Clamp(period, THREE_OCTAVES_HIGHEST, THREE_OCTAVES_LOWEST);
}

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

void Vibrato(ChannelState* channel) { VibratoOffset(channel, 5, ~3); }

void AdvanceVibrato(ChannelState* channel) {
    int32_t phase = channel->vibratoPosition + channel->vibratoSpeed;
    if (phase > 31) phase -= 64;
    channel->vibratoPosition = static_cast<int8_t>(phase);
}

void Tremolo(ChannelState* channel, bool wavesFromTop) {
    int32_t phase = channel->tremoloPosition;
    // The tremolo's wave 3 is its sine.
    const uint8_t wave = (channel->waveControl >> 4) & 3;
    const int32_t value = WaveValue(wave == 3 ? WAVE_SINE : wave, phase, wavesFromTop);
    int32_t d = ((value < 0 ? -value : value) * channel->tremoloDepth) >> 6;
    if (value >= 0) channel->volumeDelta = channel->volume + d > 64 ? 64 - channel->volume : d;
    else channel->volumeDelta = d > channel->volume ? -channel->volume : -d;
    phase += channel->tremoloSpeed;
    if (phase > 31) phase -= 64;
    channel->tremoloPosition = static_cast<int8_t>(phase);
    channel->updateFlags |= UPDATE_VOLUME;
}

void Tremor(ChannelState* channel, const Song* song) {
    channel->updateFlags |= UPDATE_VOLUME;
    if (SongPlays(song, PLAY_TREMOR_PHASES_COUNT_DOWN)) {
        if (channel->tremorCounter == 0) {
            channel->tremorOn = !channel->tremorOn;
            channel->tremorCounter = channel->tremorOn ? channel->tremorOnTicks : channel->tremorOffTicks;
        }
        if (!channel->tremorOn) channel->volumeDelta = -channel->volume;
        if (channel->tremorCounter > 0) --channel->tremorCounter;
        return;
    }
    if (channel->tremorCounter >= channel->tremorOnTicks) channel->volumeDelta = -channel->volume;
    int32_t counter = channel->tremorCounter + 1;
    if (counter >= channel->tremorOnTicks + channel->tremorOffTicks) counter = 0;
    channel->tremorCounter = static_cast<uint8_t>(counter);
}

void AutoVibrato(ChannelState* channel, const Instrument* instrument) {
    if (!channel || !instrument) return;
    int32_t q = channel->autoVibratoPosition;
    int32_t amplitude;
    switch (instrument->vibratoType) {
        case AUTO_VIBRATO_SINE:
            amplitude = q >= 0 && q < 256 ? SINES.autoWave[q] : AutoSine(q);
            break;
        case AUTO_VIBRATO_SQUARE: amplitude = q < 128 ? 64 : -64; break;
        case AUTO_VIBRATO_RAMP_DOWN: amplitude = (128 - ((q + 128) % 256)) >> 1; break;
        case AUTO_VIBRATO_RAMP_UP: amplitude = (128 - ((384 - q) % 256)) >> 1; break;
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

// --- Volume column and row-tick effects ---

void ApplyVolumeColumn(ChannelState* channel, uint8_t command) {
    if (!channel) return;
    int32_t y = command & 15;
    if (command >= 0x10 && command <= 0x50) {
        channel->volume = command - 16;
        channel->updateFlags |= UPDATE_VOLUME;
        return;
    }
    switch (command >> 4) {
        case VOLUME_SLIDE_DOWN:
        case VOLUME_FINE_SLIDE_DOWN:
            channel->volume = Clamp(channel->volume - y, 0, 64);
            channel->updateFlags |= UPDATE_VOLUME;
            break;
        case VOLUME_SLIDE_UP:
        case VOLUME_FINE_SLIDE_UP:
            channel->volume = Clamp(channel->volume + y, 0, 64);
            channel->updateFlags |= UPDATE_VOLUME;
            break;
        case VOLUME_VIBRATO_SPEED: channel->vibratoSpeed = static_cast<uint8_t>(y); break;
        case VOLUME_VIBRATO: channel->vibratoDepth = static_cast<uint8_t>(y); break;
        case VOLUME_SET_PANNING:
            channel->panning = y * 16;
            channel->updateFlags |= UPDATE_PANNING;
            break;
        case VOLUME_PANNING_SLIDE_LEFT:
            channel->panning -= y;
            channel->updateFlags |= UPDATE_PANNING;
            break;
        case VOLUME_PANNING_SLIDE_RIGHT:
            channel->panning += y;
            channel->updateFlags |= UPDATE_PANNING;
            break;
        case VOLUME_TONE_PORTAMENTO:
            if (y) channel->portaSpeed = static_cast<uint8_t>(y * 16);
            channel->portaTarget = channel->notePeriod;
            channel->updateFlags &= ~UPDATE_TRIGGER;
            break;
        default: break;
    }
}

void ApplyRowEffect(Player* player, ChannelState* channel, const RowEffectContext& row, const Song* song) {
    if (!player || !channel || !song || !row.cell) return;
    uint8_t parameter = row.cell[4];
    uint8_t x = parameter >> 4;
    uint8_t y = parameter & 15;
    switch (row.cell[3]) {
        case EFFECT_PORTAMENTO_UP:
            if (SongPlays(song, PLAY_PORTAMENTO_FINE_NIBBLES)) FineNibblePortamentoRow(channel, song, parameter, true);
            else channel->portaUpMemory = SlideParameter(song, channel->portaUpMemory, parameter);
            break;
        case EFFECT_PORTAMENTO_DOWN:
            if (SongPlays(song, PLAY_PORTAMENTO_FINE_NIBBLES)) FineNibblePortamentoRow(channel, song, parameter, false);
            else channel->portaDownMemory = SlideParameter(song, channel->portaDownMemory, parameter);
            break;
        case EFFECT_TONE_PORTAMENTO:
            if (parameter) channel->portaSpeed = parameter;
            // Sharing the memory of portamento up and down, the speed is the last of all three.
            if (SongPlays(song, PLAY_PORTAMENTO_SHARES_MEMORY)) {
                if (parameter) channel->portaUpMemory = parameter;
                channel->portaSpeed = channel->portaUpMemory;
            }
            channel->portaTarget = channel->notePeriod;
            channel->updateFlags &= ~(UPDATE_TRIGGER | UPDATE_FREQUENCY);
            break;
        case EFFECT_VIBRATO:
            if (x) channel->vibratoSpeed = x;
            if (y) channel->vibratoDepth = y;
            // ProTracker plays the row tick at the plain note's period: its vibrato acts only
            // on the later ticks (PLAY_VIBRATO_RESTS_ON_ROW_TICK). FastTracker 2 holds the
            // vibrato's offset through the row tick.
            if (!SongPlays(song, PLAY_VIBRATO_RESTS_ON_ROW_TICK)) SongVibrato(song, channel);
            if (SongPlays(song, PLAY_VIBRATO_FINE_EVERY_TICK)) AdvanceVibrato(channel);
            break;
        case EFFECT_TONE_PORTAMENTO_VOLUME_SLIDE:
            channel->portaTarget = channel->notePeriod;
            channel->volumeSlideMemory = SlideParameter(song, channel->volumeSlideMemory, parameter);
            channel->updateFlags &= ~(UPDATE_TRIGGER | UPDATE_FREQUENCY);
            RowVolumeSlide(channel, song);
            break;
        case EFFECT_VIBRATO_VOLUME_SLIDE:
            channel->volumeSlideMemory = SlideParameter(song, channel->volumeSlideMemory, parameter);
            if (!SongPlays(song, PLAY_VIBRATO_RESTS_ON_ROW_TICK)) SongVibrato(song, channel);
            if (SongPlays(song, PLAY_VIBRATO_FINE_EVERY_TICK)) AdvanceVibrato(channel);
            RowVolumeSlide(channel, song);
            break;
        case EFFECT_FINE_VIBRATO:
            if (x) channel->vibratoSpeed = x;
            if (y) channel->vibratoDepth = y;
            SongFineVibrato(song, channel);
            if (SongPlays(song, PLAY_VIBRATO_FINE_EVERY_TICK)) AdvanceVibrato(channel);
            break;
        case EFFECT_SET_SPEED:
            if (parameter) player->play.speed = parameter;
            break;
        case EFFECT_ARPEGGIO_REMEMBERED:
            if (parameter) channel->arpeggioMemory = parameter;
            break;
        case EFFECT_TREMOLO:
            if (x) channel->tremoloSpeed = x;
            if (y) channel->tremoloDepth = y;
            break;
        case EFFECT_SET_PANNING:
            channel->panning = parameter;
            channel->updateFlags |= UPDATE_PANNING;
            break;
        case EFFECT_SAMPLE_OFFSET: {
            if (parameter) channel->sampleOffsetMemory = parameter;
            uint64_t offset = static_cast<uint64_t>(channel->sampleOffsetMemory) * 256 +
                              (static_cast<uint64_t>(channel->sampleOffsetHigh) << 16);
            if (offset < static_cast<uint64_t>(row.sample->loopStart) + row.sample->loopLength) {
                if (channel->voice) channel->voice->startOffset = static_cast<uint32_t>(offset);
            } else if (SongPlays(song, PLAY_OFFSET_PAST_END_PLAYS_LOOP)) {
                // ProTracker moves the start past the end and the Amiga goes straight on to the
                // loop: a looped sample plays its loop, one without a loop plays its last frame
                // only, nothing to hear. FastTracker 2 (below) stops the note instead.
                const Sample* s = row.sample;
                const uint32_t start = s->loopType != LOOP_NONE ? s->loopStart : (s->length > 0 ? s->length - 1 : 0);
                if (channel->voice) channel->voice->startOffset = start;
            } else if (SongPlays(song, PLAY_OFFSET_PAST_END_IGNORED)) {
                if (channel->voice) channel->voice->startOffset = 0;
            } else {
                channel->updateFlags &= ~UPDATE_TRIGGER;
                channel->updateFlags |= UPDATE_RESET_POSITION;
            }
            break;
        }
        case EFFECT_VOLUME_SLIDE:
            channel->volumeSlideMemory = SlideParameter(song, channel->volumeSlideMemory, parameter);
            RowVolumeSlide(channel, song);
            break;
        case EFFECT_POSITION_JUMP:
            player->play.nextRow = 0;
            player->play.nextOrder = parameter < PlayedOrderCount(song) ? parameter : 0;
            player->sequencer.rowJumped = true;
            break;
        case EFFECT_SET_VOLUME:
            channel->volume = parameter < 64 ? parameter : 64;
            channel->updateFlags |= UPDATE_VOLUME;
            break;
        case EFFECT_PATTERN_BREAK:
            if (SongPlays(song, PLAY_BREAK_ROW_WHOLE)) {
                player->play.nextRow = parameter;
            } else {
                player->play.nextRow = 10 * x + y;
                if (player->play.nextRow > 63) player->play.nextRow = 0;
            }
            if (!player->sequencer.rowJumped) player->play.nextOrder = player->play.currentOrder + 1;
            if (player->play.nextOrder >= PlayedOrderCount(song)) player->play.nextOrder = 0;
            break;
        case EFFECT_EXTENDED: ExtendedRowEffect(player, channel, row, song, x, y); break;
        case EFFECT_SET_SPEED_OR_TEMPO:
            // ProTracker's F00 stops the song; the sequencer takes the song round to its restart
            // position, so that a pass ends here and live playback goes on as after the last order.
            if (parameter == 0 && SongPlays(song, PLAY_SPEED_ZERO_STOPS)) player->play.ended = true;
            else if (parameter == 0 && SongPlays(song, PLAY_SPEED_ZERO_IGNORED)) break;
            else if (parameter >= 32) player->play.bpm = parameter;
            else player->play.speed = parameter;
            break;
        case EFFECT_SET_GLOBAL_VOLUME:
            player->play.globalVolume = parameter < GlobalVolumeTop(song) ? parameter : GlobalVolumeTop(song);
            channel->updateFlags |= UPDATE_VOLUME;
            break;
        case EFFECT_GLOBAL_VOLUME_SLIDE:
            if (parameter) GlobalVolumeSlideMemory(player, song, channel) = parameter;
            if (SongPlays(song, PLAY_GLOBAL_VOLUME_128))
                NibbleSlide(&player->play.globalVolume, GlobalVolumeSlideMemory(player, song, channel), true,
                            GlobalVolumeTop(song), 1);
            break;
        case EFFECT_SET_ENVELOPE_POSITION:
            if (row.instrument->volumeEnvelopeFlags & ENVELOPE_ON)
                SetVolumeEnvelopePosition(channel, row.instrument, parameter);
            break;
        case EFFECT_PANNING_SLIDE:
            if (parameter) {
                channel->panningSlideMemory = parameter;
                channel->updateFlags |= UPDATE_PANNING;
            }
            break;
        case EFFECT_MULTI_RETRIGGER:
            if (parameter) {
                channel->retrigVolumeChange = x;
                channel->retrigInterval = y;
            }
            // The row tick counts too, unless a note starts there (the note is the trigger).
            if (SongPlays(song, PLAY_RETRIGGER_COUNTS_ACROSS_ROWS) && !(channel->updateFlags & UPDATE_TRIGGER))
                CountedRetrigger(channel);
            break;
        case EFFECT_TREMOR:
            if (parameter) {
                if (!SongPlays(song, PLAY_TREMOR_EXACT_TIMES)) {
                    channel->tremorOnTicks = static_cast<uint8_t>(x + 1);
                    channel->tremorOffTicks = static_cast<uint8_t>(y + 1);
                } else {   // a time of 0 is one tick
                    channel->tremorOnTicks = static_cast<uint8_t>(x ? x : 1);
                    channel->tremorOffTicks = static_cast<uint8_t>(y ? y : 1);
                }
            } else if (channel->tremorOnTicks == 0 && SongPlays(song, PLAY_TREMOR_FIRST_ONE_ONE)) {
                channel->tremorOnTicks = 1;
                channel->tremorOffTicks = 1;
            }
            Tremor(channel, song);
            break;
        case EFFECT_EXTRA_FINE_PORTAMENTO:
            if (x == 1) {   // up
                if (y) channel->extraFinePortaUpMemory = y;
                MovePeriod(channel, -channel->extraFinePortaUpMemory);
            } else if (x == 2) {
                if (y) channel->extraFinePortaDownMemory = y;
                MovePeriod(channel, channel->extraFinePortaDownMemory);
            }
            break;
        default: ImpulseRowEffect(player, channel, row, song); break;   // arpeggio and key off act elsewhere
    }
}

// --- Later ticks ---

void ApplyTickEffects(Player* player, ChannelState* channel, const uint8_t* cell, const Song* song, const Sample* sample) {
    if (SongPlays(song, PLAY_VOLUME_COLUMN_WIDE)) WideVolumeColumnTick(channel, song, cell[2]);
    else VolumeColumnTick(channel, cell[2]);
    TickEffect(player, channel, cell, song, sample);
}

// --- Impulse Tracker's volume column and special effects ---

void WideVolumeColumnRow(ChannelState* channel, const Song* song, uint8_t command) {
    if (command == 0) return;
    const int32_t v = command - 1;
    if (v <= 64) {
        ApplyVolumeColumn(channel, static_cast<uint8_t>(0x10 + v));
        return;
    }
    if (v >= 128 && v <= 192) {
        channel->panning = Clamp((v - 128) * 4, 0, 255);
        channel->updateFlags |= UPDATE_PANNING;
        return;
    }
    // The slides' parameter 0 repeats the column's last one.
    int32_t x = v < 125 ? (v - 65) % 10 : (v - 193) % 10;
    if (x == 0) x = channel->volumeColumnMemory;
    else if (v < 125) channel->volumeColumnMemory = static_cast<uint8_t>(x);
    if (v < 75) ApplyVolumeColumn(channel, static_cast<uint8_t>(0x90 | x));        // fine up, once
    else if (v < 85) ApplyVolumeColumn(channel, static_cast<uint8_t>(0x80 | x));   // fine down, once
    else if (v >= 193 && v < 203) {
        // Tone portamento at the column's speeds.
        static constexpr uint8_t SPEEDS[10] = {0, 1, 4, 8, 16, 32, 64, 96, 128, 255};
        const int32_t k = v - 193;
        if (k != 0) channel->portaSpeed = SPEEDS[k];
        channel->portaTarget = channel->notePeriod;
        channel->updateFlags &= ~(UPDATE_TRIGGER | UPDATE_FREQUENCY);
    } else if (v >= 203) {
        // Vibrato as H0x: the depth x in H's steps, the speed H's.
        if (v - 203 != 0) channel->vibratoDepth = static_cast<uint8_t>(v - 203);
        if (!SongPlays(song, PLAY_VIBRATO_RESTS_ON_ROW_TICK)) SongVibrato(song, channel);
        if (SongPlays(song, PLAY_VIBRATO_FINE_EVERY_TICK)) AdvanceVibrato(channel);
    }
}

void WideVolumeColumnTick(ChannelState* channel, const Song* song, uint8_t command) {
    if (command == 0) return;
    const int32_t v = command - 1;
    const int32_t x = channel->volumeColumnMemory;
    if (v >= 85 && v < 95) ApplyVolumeColumn(channel, static_cast<uint8_t>(0x70 | x));
    else if (v >= 95 && v < 105) ApplyVolumeColumn(channel, static_cast<uint8_t>(0x60 | x));
    else if (v >= 105 && v < 115) {
        channel->period += 16 * x;   // pitch down, as Exx with 4x
        channel->updateFlags |= UPDATE_FREQUENCY;
    } else if (v >= 115 && v < 125) {
        channel->period = channel->period - 16 * x > 56 ? channel->period - 16 * x : 56;
        channel->updateFlags |= UPDATE_FREQUENCY;
    } else if (v >= 193 && v < 203) {
        TonePortamento(channel);
    } else if (v >= 203 && v <= 212) {
        SongVibrato(song, channel);
        AdvanceVibrato(channel);
    }
}

void SpecialRowEffect(Player* player, const Song* song, ChannelState* channel, const Instrument* instrument,
                      uint8_t parameter) {
    if (parameter) channel->specialMemory = parameter;
    const uint8_t x = channel->specialMemory >> 4;
    const uint8_t y = channel->specialMemory & 15;
    const int32_t source = static_cast<int32_t>(channel - player->channels);
    switch (x) {
        case 0x6: player->play.patternDelayTicks += y; break;   // extra ticks for this row
        case 0x7:
            if (y <= 2) {
                // Past-note actions: on the channel's background notes.
                for (BackgroundNote& b : player->background) {
                    if (!b.active || b.sourceChannel != source) continue;
                    ApplyNoteAction(&b.channel, ChannelInstrument(song, &b.channel),
                                y == 0 ? NEW_NOTE_CUT : (y == 1 ? NEW_NOTE_OFF : NEW_NOTE_FADE));
                }
            } else if (y <= 6) {
                channel->newNoteAction = static_cast<uint8_t>(y - 3);
            } else if (y <= 0xC) {
                const int32_t k = (y - 7) / 2;
                channel->envelopeOn[k] = (y - 7) % 2 == 1 && instrument->envelopes[k].count > 0;
            }
            break;
        case 0xA: channel->sampleOffsetHigh = y; break;
        default: break;
    }
}
