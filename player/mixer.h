#pragma once
// The software mixer: 160 voices, each one 16-bit mono sample played at a 32.32 step with linear
// interpolation and per-run gain ramps, added into float stereo frames on the 16-bit scale.
#include <cstdint>

#include "player/voice.h"

struct Player;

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
