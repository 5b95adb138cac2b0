#pragma once
// The software mixer: 160 voices, each one 16-bit mono sample played at a 32.32 step with linear
// interpolation and per-run gain ramps, added into float stereo frames on the 16-bit scale.
#include <cstdint>

struct Player;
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

// Gives every voice its own index and a step of exactly 1.0, idle.
void ResetVoices(Player* player);

// Adds count frames of every sounding voice of the player into frames (interleaved left, right),
// with the widest instructions the processor has.
void MixVoices(Player* player, float* frames, int32_t count);

// FillBlock's steps: clears the block's stems (player/mix_taps.h), then mixes the run of count
// frames at frame offset of the block's frames.
void BeginTapBlock(Player* player);
void MixBlockRun(Player* player, float* block, int32_t offset, int32_t count);

// The instructions the mixer's inner loops use: plain C++, 128-bit vectors (SSE2, or the
// browser's SIMD through the same code), 256-bit AVX2. All give the same frames to the bit.
enum class MixerInstructionSet { Plain, Vector, Avx2 };
// MixVoices with the given instructions; false, and nothing mixed, when the processor lacks them.
bool MixVoicesOn(MixerInstructionSet set, Player* player, float* frames, int32_t count);
// Rounds half to even and clips 2 x count values into 16-bit PCM.
void ConvertToPcm16(int16_t* destination, const float* source, int32_t count);
