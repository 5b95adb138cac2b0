// Impulse Tracker's ways of playing a note: keyboards, looped envelopes and fade-out, new-note
// actions and the background notes they leave behind, gain, pitch and filter. Its effects (the
// wide volume column, S6x/S7x/SAx) sit with the others in effects.cpp and the background notes'
// tick in sequencer.cpp, which both call in here; nothing here calls back into them.
//
// Index: envelopes; a place for a background note; keyboard and note start; gain and pitch;
// clearing the background notes.
#include "player/it_play.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "player/channel.h"
#include "player/mixer.h"
#include "player/player.h"
#include "player/song.h"

namespace {

constexpr int32_t FULL_FADE = 65536;

int32_t Clamp(int32_t value, int32_t low, int32_t high) {
    return value < low ? low : (value > high ? high : value);
}

// A fixed-seed generator, so that the random variations of a render are the same every time.
uint32_t NextRandom(Player* player) {
    player->randomState = player->randomState * 1103515245u + 12345u;
    return player->randomState >> 16;
}

// --- Envelopes ---

// The envelope's value 0..64 at tick, between its points, in units of 1/unit: 1 for the
// envelopes' own steps, 65536 (16.16) for the pitch envelope, which glides in finer steps than its
// half semitones.
int32_t EnvelopeAt(const LoopedEnvelope& e, int32_t tick, int32_t unit = 1) {
    if (e.count == 0) return 32 * unit;
    if (tick <= e.points[0].x) return e.points[0].y * unit;
    for (int32_t i = 1; i < e.count; ++i) {
        const EnvelopePoint& b = e.points[i];
        if (tick > b.x) continue;
        const EnvelopePoint& a = e.points[i - 1];
        const int32_t dx = b.x - a.x;
        if (dx <= 0) return b.y * unit;
        return a.y * unit + static_cast<int32_t>((static_cast<int64_t>(b.y) - a.y) * unit * (tick - a.x) / dx);
    }
    return e.points[e.count - 1].y * unit;
}

// Moves the envelope on by a tick: around the sustain loop while the key is held, around the
// loop, or to its last point where it stays. True when it has run past its last point.
bool AdvanceEnvelope(const LoopedEnvelope& e, int32_t* tick, bool keyHeld) {
    int32_t t = *tick + 1;
    bool ended = false;
    if ((e.flags & ENVELOPE_SUSTAIN_LOOP) && keyHeld) {
        if (t > e.points[e.sustainEnd].x) t = e.points[e.sustainStart].x;
    } else if (e.flags & ENVELOPE_LOOP) {
        if (t > e.points[e.loopEnd].x) t = e.points[e.loopStart].x;
    } else if (t > e.points[e.count - 1].x) {
        t = e.points[e.count - 1].x;
        ended = true;
    }
    *tick = t;
    return ended;
}

// --- Background notes ---

// The place a note going to the background takes: a free one, else the quietest.
BackgroundNote* FreeBackgroundNote(Player* player) {
    BackgroundNote* quietest = nullptr;
    for (BackgroundNote& b : player->background) {
        if (!b.active) return &b;
        if (!quietest || b.channel.voice->volume < quietest->channel.voice->volume) quietest = &b;
    }
    return quietest;
}

}  // namespace

void ApplyNoteAction(ChannelState* channel, const Instrument* instrument, uint8_t action) {
    switch (action) {
        case NEW_NOTE_OFF: ReleaseKey(channel, instrument); break;
        case NEW_NOTE_FADE: FadeNote(channel); break;
        case NEW_NOTE_CUT: CutNote(channel); break;
        default: break;
    }
}

// --- Keyboard and note start ---

int32_t KeyboardPitchNote(const Instrument* instrument, int32_t noteIndex) {
    if (noteIndex < 0 || noteIndex >= KEYBOARD_NOTES) return 0;
    return instrument->keyboardNotes[noteIndex] - 12;
}

void NewNoteActions(Player* player, const Song* song, ChannelState* channel, const Instrument* newInstrument,
                    const Sample* newSample, int32_t newNoteIndex) {
    const int32_t source = static_cast<int32_t>(channel - player->channels);
    MixVoice* voice = channel->voice;
    // A silent note (cut, faded out, at volume 0) has nothing left to play in the background.
    if (voice && voice->sample && channel->newNoteAction != NEW_NOTE_CUT && voice->volume != 0) {
        BackgroundNote* b = FreeBackgroundNote(player);
        MixVoice* target = &player->voices[FOREGROUND_VOICES + (b - player->background)];
        const int32_t number = target->number;
        *target = *voice;
        target->number = number;
        b->active = true;
        b->sourceChannel = static_cast<uint8_t>(source);
        b->channel = *channel;
        b->channel.voice = target;
        // The channel's voice starts the new note from silence; the old sound goes on in the background.
        StopVoice(voice);
        ApplyNoteAction(&b->channel, ChannelInstrument(song, &b->channel), channel->newNoteAction);
    }
    // Then the duplicates among the channel's background notes, the one just sent there included.
    if (newInstrument->duplicateCheck == DUPLICATE_OFF) return;
    for (BackgroundNote& b : player->background) {
        if (!b.active || b.sourceChannel != source) continue;
        const Instrument* instrument = ChannelInstrument(song, &b.channel);
        if (instrument != newInstrument) continue;
        bool duplicate = newInstrument->duplicateCheck == DUPLICATE_INSTRUMENT;
        if (newInstrument->duplicateCheck == DUPLICATE_NOTE) duplicate = b.channel.noteIndex == newNoteIndex;
        if (newInstrument->duplicateCheck == DUPLICATE_SAMPLE) duplicate = b.channel.playedSample == newSample;
        if (duplicate) ApplyNoteAction(&b.channel, instrument, newInstrument->duplicateAction);
    }
}

void StartDelayedNote(Player* player, const Song* song, ChannelState* channel, const uint8_t* cell) {
    const Instrument* instrument;
    const Sample* sample;
    SelectInstrument(song, channel, &instrument, &sample);
    // The note that sounded until now is the one the channel held back.
    const uint8_t note = channel->noteIndex;
    const uint8_t number = channel->instrumentIndex;
    channel->noteIndex = channel->heldNoteIndex;
    channel->instrumentIndex = channel->heldInstrumentIndex;
    NewNoteActions(player, song, channel, instrument, sample, note);
    channel->noteIndex = note;
    channel->instrumentIndex = number;
    StartNote(player, song, channel, instrument, sample, cell[1] != 0, channel->heldInstrumentIndex == number);
}

void RestartEnvelopes(ChannelState* channel, const Instrument* instrument, bool sameInstrument) {
    for (int32_t k = 0; k < 3; ++k) {
        const LoopedEnvelope& e = instrument->envelopes[k];
        channel->envelopeOn[k] = (e.flags & ENVELOPE_ON) != 0;
        if (!(e.flags & ENVELOPE_CARRY) || !sameInstrument) channel->envelopeTicks[k] = 0;
    }
    channel->volumeEnvValue = 64;
    channel->panningEnvValue = 32;
    channel->pitchEnvValue = 32;
    channel->pitchEnvFixed = 32 << 16;
    channel->fadeoutVolume = FULL_FADE;
    channel->fading = 0;
    channel->keyReleased = 0;
}

void StartNote(Player* player, const Song* song, ChannelState* channel, const Instrument* instrument,
               const Sample* sample, bool instrumentGiven, bool sameInstrument) {
    RestartEnvelopes(channel, instrument, sameInstrument);
    channel->autoVibratoPosition = 0;
    channel->autoVibratoSweepTicks = 0;
    channel->newNoteAction = instrument->newNoteAction;
    channel->playedSample = sample;
    // The instrument's filter where it sets one; else the channel's (Zxx) stays.
    if (instrument->filterCutoff >= 0) channel->filterCutoff = instrument->filterCutoff;
    if (instrument->filterResonance >= 0) channel->filterResonance = instrument->filterResonance;
    if (!instrumentGiven) return;
    // Panning: the instrument's, then the sample's, then the pitch-pan separation around its
    // centre note, then the random variation.
    int32_t pan = channel->panning;
    if (instrument->defaultPanning >= 0) pan = instrument->defaultPanning;
    if (sample->panning >= 0 && sample->panning <= 255 && song->samples) pan = sample->panning;
    if (instrument->pitchPanSeparation != 0)
        pan += (channel->noteIndex - instrument->pitchPanCentre) * instrument->pitchPanSeparation / 2;
    if (instrument->randomPanning != 0)
        pan += static_cast<int32_t>(NextRandom(player) % (2u * instrument->randomPanning + 1)) * 4 - instrument->randomPanning * 4;
    channel->panning = Clamp(pan, 0, 255);
    channel->noteVolumeScale = 256;
    if (instrument->randomVolume != 0) {
        const int32_t spread = instrument->randomVolume * 256 / 100;
        channel->noteVolumeScale = Clamp(256 - static_cast<int32_t>(NextRandom(player) % (static_cast<uint32_t>(spread) + 1)), 0, 256);
    }
    channel->updateFlags |= UPDATE_VOLUME | UPDATE_PANNING;
}

void ReleaseKey(ChannelState* channel, const Instrument* instrument) {
    channel->keyReleased = 1;
    const LoopedEnvelope& v = instrument->envelopes[ENVELOPE_VOLUME];
    // Without a volume envelope, or with one that loops, nothing else would end the note.
    if (!channel->envelopeOn[ENVELOPE_VOLUME] || (v.flags & ENVELOPE_LOOP)) channel->fading = 1;
    // The sustain loop of the sample gives way to its normal loop.
    MixVoice* voice = channel->voice;
    if (voice && channel->playedSample && channel->playedSample->released && voice->sample == channel->playedSample) {
        voice->sample = channel->playedSample->released;
        voice->direction = DIRECTION_FORWARD;
        channel->playedSample = channel->playedSample->released;
    }
}

void CutNote(ChannelState* channel) {
    channel->volume = 0;
    channel->fadeoutVolume = 0;
    channel->updateFlags |= UPDATE_VOLUME;
}

void FadeNote(ChannelState* channel) { channel->fading = 1; }

void LoopedEnvelopesStep(ChannelState* channel, const Instrument* instrument) {
    const bool keyHeld = !channel->keyReleased;
    for (int32_t k = 0; k < 3; ++k) {
        const LoopedEnvelope& e = instrument->envelopes[k];
        if (!channel->envelopeOn[k] || e.count == 0) continue;
        const int32_t value = EnvelopeAt(e, channel->envelopeTicks[k]);
        if (k == ENVELOPE_VOLUME) channel->volumeEnvValue = value;
        else if (k == ENVELOPE_PANNING) channel->panningEnvValue = value;
        else {
            channel->pitchEnvValue = value;
            channel->pitchEnvFixed = EnvelopeAt(e, channel->envelopeTicks[k], 65536);
        }
        const bool ended = AdvanceEnvelope(e, &channel->envelopeTicks[k], keyHeld);
        // A volume envelope run to its end starts the fade-out; ended at zero, the note is over.
        if (k == ENVELOPE_VOLUME && ended) {
            channel->fading = 1;
            if (value == 0) channel->fadeoutVolume = 0;
        }
    }
    if (channel->fading) channel->fadeoutVolume = channel->fadeoutVolume > instrument->fadeout
                                                      ? channel->fadeoutVolume - instrument->fadeout : 0;
    channel->updateFlags |= UPDATE_VOLUME | UPDATE_PANNING;
    if (channel->envelopeOn[ENVELOPE_PITCH]) channel->updateFlags |= UPDATE_FREQUENCY;
}

// --- Gain and pitch ---

double ExtraGain(const ChannelState* channel, const Instrument* instrument, const Song* song) {
    const Sample* s = channel->playedSample;
    const double sampleVolume = s && s->globalVolume ? s->globalVolume / 64.0 : 1.0;
    const double instrumentVolume = song->instrumentMode ? instrument->globalVolume / 128.0 : 1.0;
    const double mixingVolume = song->mixingVolume / 64.0;
    return channel->channelVolume / 64.0 * sampleVolume * instrumentVolume * channel->noteVolumeScale / 256.0 * mixingVolume;
}

double PitchFactor(const ChannelState* channel, const Instrument* instrument) {
    double semitones = channel->sampleVibrato / 64.0;
    // Each step of the pitch envelope is half a semitone.
    if (!(instrument->envelopes[ENVELOPE_PITCH].flags & ENVELOPE_FILTER))
        semitones += (channel->pitchEnvFixed / 65536.0 - 32.0) / 2.0;
    return semitones == 0.0 ? 1.0 : std::exp2(semitones / 12.0);
}

namespace {

// The sample vibrato's sine over its 256 positions, each computed once by the expression it
// stands for (the same library call, so the same values as computing it on every tick).
struct SampleVibratoSine {
    int32_t wave[256];
};

SampleVibratoSine BuildSampleVibratoSine() {
    SampleVibratoSine s = {};
    for (int32_t q = 0; q < 256; ++q)
        s.wave[q] = static_cast<int32_t>(std::lround(64.0 * std::sin(2.0 * 3.141592653589793 * q / 256.0)));
    return s;
}

const SampleVibratoSine SAMPLE_VIBRATO_SINE = BuildSampleVibratoSine();

}  // namespace

void SampleVibrato(ChannelState* channel, const Sample* sample) {
    channel->sampleVibrato = 0;
    if (!sample || sample->vibratoDepth == 0) return;
    const int32_t top = sample->vibratoDepth * 256;
    channel->autoVibratoSweepTicks = channel->autoVibratoSweepTicks + sample->vibratoSweep < top
                                         ? channel->autoVibratoSweepTicks + sample->vibratoSweep : top;
    const int32_t depth = channel->autoVibratoSweepTicks >> 8;
    const int32_t q = channel->autoVibratoPosition & 255;
    int32_t wave;
    switch (sample->vibratoType) {
        case 1: wave = 64 - (q + 1) / 2; break;   // ramp down
        case 2: wave = q < 128 ? 64 : 0; break;    // square
        case 3: wave = static_cast<int32_t>((q * 113u + 37u) % 129u) - 64; break;   // a fixed pseudo-random walk
        default: wave = SAMPLE_VIBRATO_SINE.wave[q]; break;   // q is 0..255
    }
    channel->sampleVibrato = wave * depth / 64;
    channel->autoVibratoPosition = (channel->autoVibratoPosition + sample->vibratoRate) & 255;
    channel->updateFlags |= UPDATE_FREQUENCY;
}

void SetVoiceFilter(MixVoice* voice, const ChannelState* channel, const Instrument* instrument, uint32_t outputRate,
                    bool restart) {
    int32_t cutoff = channel->filterCutoff;
    const bool envelope = channel->envelopeOn[ENVELOPE_PITCH] && (instrument->envelopes[ENVELOPE_PITCH].flags & ENVELOPE_FILTER);
    if (cutoff < 0 && !envelope) {
        voice->filtered = false;
        return;
    }
    if (cutoff < 0) cutoff = 127;
    // The filter envelope scales the cutoff: its 0..64 (the file's -32..32) as 0..1 of it.
    if (envelope) cutoff = cutoff * channel->pitchEnvValue / 64;
    const int32_t resonance = channel->filterResonance;
    if (cutoff >= 127 && resonance == 0) {
        voice->filtered = false;
        return;
    }
    // Cutoff 0..127 spans 110 Hz * 2^0.25 up by 127/24 octaves; resonance 0..127 lowers the
    // damping k by up to 24 dB, lifting the response at the cutoff to about 1 / k. The tracker's
    // own recursion is that of 1 / (1 + k s / w + (s / w)^2) by backward differences at its
    // mixing rate, so the response moves with the rate. The differences damp a resonance the more
    // the higher the cutoff; the damping term k (p + 1) - 1 (with p = rate / w, instead of k p)
    // takes back what they add where k is small, so a resonance keeps its height at every
    // cutoff, while the plain filter (k = 1) keeps the differences' softer knee. Built at 44100
    // Hz, as it is heard there, its poles mapped through z = e^(s / rate) give that response
    // (below the highest frequencies) at every output rate.
    constexpr double PI = 3.141592653589793;
    constexpr double DESIGN_RATE = 44100.0;
    double frequency = 110.0 * std::exp2(0.25 + cutoff / 24.0);
    if (frequency > 0.45 * DESIGN_RATE) frequency = 0.45 * DESIGN_RATE;
    const double k = std::pow(10.0, -(24.0 / 128.0) * resonance / 20.0);
    const double p = DESIGN_RATE / (2.0 * PI * frequency);
    // y = (x + (d + 2 p^2) y1 - p^2 y2) / (1 + d + p^2) with the damping term d: complex poles
    // (for every cutoff and resonance) of radius and angle, as powers of e^(s / DESIGN_RATE).
    const double d = k * (p + 1.0) - 1.0;
    const double designRadius = std::sqrt(p * p / (1.0 + d + p * p));
    const double designAngle = std::acos(std::min(1.0, (d + 2.0 * p * p) / (1.0 + d + p * p) / (2.0 * designRadius)));
    const double radius = std::pow(designRadius, DESIGN_RATE / outputRate);
    const double angle = std::min(designAngle * DESIGN_RATE / outputRate, 0.9 * PI);
    const double b = 2.0 * radius * std::cos(angle);
    const double c = -radius * radius;
    voice->filterA = static_cast<float>(1.0 - b - c);   // a gain of 1 for what does not change
    voice->filterB = static_cast<float>(b);
    voice->filterC = static_cast<float>(c);
    if (restart || !voice->filtered) std::memset(voice->filterHistory, 0, sizeof voice->filterHistory);
    voice->filtered = true;
}

// --- Background notes ---

void ResetBackground(Player* player) {
    for (BackgroundNote& b : player->background) b = {};
    player->randomState = 1;
}
