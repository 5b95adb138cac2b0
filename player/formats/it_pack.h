#pragma once
// Impulse Tracker's sample compression (version 2.14, and the 2.15 variant that stores the
// differences of differences): blocks of a 16-bit byte count and a bit stream of deltas whose
// width changes in-band. Decoding trusts nothing: it reads only the bytes it is given.
#include <cstdint>

// Decodes frames frames of one channel from input (inputBytes bytes) into output as 16-bit
// values (8-bit samples take the high byte). wide: 16-bit deltas; doubleDelta: the 2.15 form.
// Returns the bytes the blocks took; where the input ends early or a block's stream is damaged,
// the frames not decoded are left as they were (the caller zeroes them) and decoding stops.
int64_t DecompressItSample(const uint8_t* input, int64_t inputBytes, int16_t* output, int64_t frames, bool wide,
                           bool doubleDelta);
