#pragma once
// A mixer voice: one sample played at a 32.32 step, its gains, ramp and filter, as the sequencer
// sets them and the mixer (player/mixer.h) plays them.
#include <cstdint>

struct Sample;

// Voices 0..127 are the channels' (channel c's is voice c) and their partners' (c + 64); the rest
// play the background notes that new-note actions leave sounding (player/it_play.h).
constexpr int FOREGROUND_VOICES = 128;
constexpr int BACKGROUND_NOTES = 32;
constexpr int VOICE_COUNT = FOREGROUND_VOICES + BACKGROUND_NOTES;
constexpr int32_t DIRECTION_FORWARD = 1;
constexpr int32_t DIRECTION_BACKWARD = 2;

struct MixVoice {
    int32_t number;          // own index 0..127; partner is number ^ 64
    int32_t volume;          // 0..255
    int32_t panning;         // 0..255
    uint32_t startOffset;    // frame at which the next note start begins
    const Sample* sample;    // null: idle
    int32_t leftTarget;      // 0..255
    int32_t rightTarget;     // 0..255
    uint32_t positionInt;    // 32.32 position, integer part (frame index)
    uint32_t positionFrac;   // fraction, units of 2^-32 frame
    uint32_t stepInt;        // 32.32 step per output frame
    uint32_t stepFrac;
    int32_t direction;       // DIRECTION_FORWARD or DIRECTION_BACKWARD
    int32_t lastLeftTarget;  // targets the current ramp was set up for
    int32_t lastRightTarget;
    int32_t leftLevel;       // 8.8 gain on the 0..255 scale
    int32_t rightLevel;
    float leftRampStep;      // gain change per frame during a ramp, 1.0 = full gain
    float rightRampStep;
    int32_t rampRemaining;   // frames left in the ramp; 0 when none
    // The resonant low-pass filter of Impulse Tracker's instruments (off for every other voice):
    // y = a x + b y1 + c y2 on each side, its history per side.
    bool filtered;
    float filterA, filterB, filterC;
    float filterHistory[4];  // left y1, y2, right y1, y2
};

// The voice stops at once: no sample, no level, no ramp (a new note starts it from silence).
inline void StopVoice(MixVoice* voice) {
    voice->sample = nullptr;
    voice->leftLevel = 0;
    voice->rightLevel = 0;
    voice->rampRemaining = 0;
}
