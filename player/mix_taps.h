#pragma once
// What a program asks of the mix beyond the song itself: channels left out (mute and solo), the
// interpolation kernel, and stems (one stereo track per channel or per instrument, mixed in the
// same pass). The mixer consults this record once per voice and run; with nothing asked the
// mix takes the path it always took, so the default output is unchanged to the bit.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

struct Sample;

enum class MixInterpolation : uint8_t { Linear, Nearest, Cubic, Sinc };

struct MixTaps {
    uint64_t mutedChannels = 0;    // bit c: channel c's voices (c and its partner c + 64) are not heard
    MixInterpolation interpolation = MixInterpolation::Linear;
    // Stems: each voice goes into the track of its channel, or of its sample's instrument,
    // instead of the mix. stemCount tracks of stemStride floats, the frames of one block.
    int32_t stemCount = 0;
    bool stemsByInstrument = false;
    float* stems = nullptr;
    int32_t stemStride = 0;        // floats: 2 x the player's blockFrames
    int32_t runOffset = 0;         // frame within the block where the run being mixed starts (FillBlock)
    // While a whole block is rendered for a caller that takes all of it: each stem's block goes
    // straight to the caller's frames (stemTargets[k], stemCount of them) instead of into stems.
    bool toTargets = false;
    std::vector<float*> stemTargets;
    std::vector<std::pair<const Sample*, int32_t>> sampleInstruments;   // sorted by sample: instrument index
    std::unique_ptr<float[]> storage;   // the stems, then a block of frames that muted voices go into
    float* discard = nullptr;
};

// True when anything other than the plain mix is asked for.
inline bool MixTapsActive(const MixTaps& taps) {
    return taps.mutedChannels != 0 || taps.stemCount > 0 || taps.interpolation != MixInterpolation::Linear;
}
