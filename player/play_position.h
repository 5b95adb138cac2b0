#pragma once
// The device's play position, counted on past the wrap of its 32-bit reading.
#include <cstdint>

// The device reports its play position as 32 bits of bytes, which wrap after 2^32 bytes (6.8
// hours at 44100 Hz). Successive readings extend it to 64 bits, so the block computed from it
// moves on smoothly across the wrap. Fill thread only.
struct PlayPosition {
    uint32_t lastBytes;    // the latest 32-bit reading
    uint64_t totalBytes;   // bytes played since the device started on the ring
};
uint64_t AdvancePlayPosition(PlayPosition& position, uint32_t bytes);
