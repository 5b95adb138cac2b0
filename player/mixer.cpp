// Software mixer: renders the 64 voices into float stereo frames and converts finished blocks to
// 16-bit PCM. The sequencer only writes voice fields; everything here runs on the thread that
// fills the output ring.
//
// Index
//   --- Positions and edge reads ---   32.32 helpers; frames outside the stored data
//   --- Run kernels ---                the inner loops: steady gains and ramps, plain and in vectors
//   --- Boundary actions ---           forward wrap, ping-pong reflection, sample end
//   --- Other interpolation kernels ---  nearest, cubic, sinc: plain loops and vector kernels
//   --- MixVoices ---                  runs cut at loop boundaries and ramp ends
//   --- Taps ---                       mute and stems: where each voice's frames go
//   --- ConvertToPcm16 ---
#include "player/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>   // a compiler header: SSE2 is part of every x86-64
#endif
#if defined(__x86_64__)
#include <immintrin.h>   // the AVX2 kernel, chosen at run time
#endif

#include "player/player.h"
#include "player/song.h"

namespace {

using Wide = __int128;   // exact room for a 32.32 position plus a whole run of steps

constexpr float INV_255 = 1.0f / 255.0f;
constexpr float INV_256 = 1.0f / 256.0f;
constexpr float FRACTION_SCALE = 1.0f / 2147483648.0f;   // 2^-31: the fraction without its lowest bit

// --- Positions and edge reads ---

uint64_t Position(const MixVoice& v) { return (uint64_t(v.positionInt) << 32) | v.positionFrac; }

void StorePosition(MixVoice& v, uint64_t position) {
    v.positionInt = uint32_t(position >> 32);
    v.positionFrac = uint32_t(position);
}

// A frame of the sample in playing order, for indices outside the stored frames (the data and
// its guard frames). The run-length estimate may act one frame early or late, and a step of more
// than 7 frames per output frame overruns the guards: there the loop's own continuation is read
// (forwards for a forward loop, mirrored for a ping-pong loop), and silence around a sample
// without a loop. Inside the stored frames this is simply the stored value.
float EdgeFrame(const Sample& s, int64_t index) {
    const int64_t stored = int64_t(s.length) + SAMPLE_GUARD_FRAMES;
    if (index >= 0 && index < stored) return s.data[index];
    const int64_t start = s.loopStart;
    const int64_t length = s.loopLength;
    if (length > 0 && s.loopType == LOOP_FORWARD) {
        int64_t k = (index - start) % length;
        if (k < 0) k += length;
        index = start + k;
    } else if (length > 0 && s.loopType == LOOP_PINGPONG) {
        int64_t k = (index - start) % (2 * length);
        if (k < 0) k += 2 * length;
        index = k < length ? start + k : start + 2 * length - 1 - k;
    } else {
        return 0.0f;
    }
    return index >= 0 && index < stored ? s.data[index] : 0.0f;
}

// The frames [from, to) of a run (frames at first, first + delta, ... for count frames, each
// read with its neighbour) whose reads stay inside the stored frames. Positions move one way
// within a run, so these frames are one stretch; only the few frames around an early or late
// boundary action fall outside it.
struct Span {
    int32_t from;
    int32_t to;
};

Wide CeilDiv(Wide a, Wide b) { return a >= 0 ? (a + b - 1) / b : -(-a / b); }   // b > 0
Wide FloorDiv(Wide a, Wide b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }  // b > 0

Span InsideSpan(const Sample& s, uint64_t first, Wide delta, int32_t count) {
    const Wide low = 0;                                                          // i >= 0
    const Wide high = (Wide(s.length) + SAMPLE_GUARD_FRAMES - 1) << 32;          // i + 1 < stored
    const Wide q = Wide(int64_t(first));
    Wide from, to;
    if (delta > 0) {
        from = q >= low ? 0 : CeilDiv(low - q, delta);
        to = q >= high ? 0 : CeilDiv(high - q, delta);
    } else if (delta < 0) {
        from = q < high ? 0 : FloorDiv(q - high, -delta) + 1;
        to = q < low ? 0 : FloorDiv(q - low, -delta) + 1;
    } else {
        from = 0;
        to = q >= low && q < high ? count : 0;
    }
    from = std::min<Wide>(std::max<Wide>(from, 0), count);
    to = std::min<Wide>(std::max<Wide>(to, from), count);
    return {int32_t(from), int32_t(to)};
}

// --- Run kernels ---
// Positions here have their lowest fraction bit clear: the mixer clears it before every advance,
// which only ever touches that bit, and the interpolation ignores it. So a run moves by a
// constant even delta, and the voice's real position is restored once at the end of the run.

// Each kernel reads through a tap: Read gives the sample's value at a 32.32 position. The
// linear tap with EDGE reads any frame (EdgeFrame); without, only frames inside the data.
template <bool EDGE>
struct LinearTap {
    static inline float Read(const Sample& s, uint64_t position) {
        const float t = float(int32_t(uint32_t(position) >> 1)) * FRACTION_SCALE;
        float a, b;
        if constexpr (EDGE) {
            const int64_t i = int64_t(position) >> 32;
            a = EdgeFrame(s, i);
            b = EdgeFrame(s, i + 1);
        } else {
            const int16_t* p = s.data + (position >> 32);
            a = p[0];
            b = p[1];
        }
        return a + t * (b - a);
    }
};

// Constant gains, two frames at a time, but for the last frame of the piece, which takes
// lastL and lastR (the level gains when it ends a run of odd length). count >= 1.
template <typename TAP>
void MixSteady(float* out, int32_t count, uint64_t position, uint64_t delta, const Sample& s,
               float gainL, float gainR, float lastL, float lastR) {
    const int32_t body = count - 1;
    for (int32_t pairs = body >> 1; pairs > 0; --pairs) {
        const float v0 = TAP::Read(s, position);
        const float v1 = TAP::Read(s, position + delta);
        position += 2 * delta;
        out[0] += v0 * gainL;
        out[1] += v0 * gainR;
        out[2] += v1 * gainL;
        out[3] += v1 * gainR;
        out += 4;
    }
    if (body & 1) {
        const float v = TAP::Read(s, position);
        position += delta;
        out[0] += v * gainL;
        out[1] += v * gainR;
        out += 2;
    }
    const float v = TAP::Read(s, position);
    out[0] += v * lastL;
    out[1] += v * lastR;
}

#if defined(__SSE2__)
// The next four frames' interpolated values, for frames inside the data: the SSE2 kernels' shared
// first half. Each frame's two neighbouring samples come in one 32-bit load; the fractions
// advance in 32-bit lanes (the low halves of the 64-bit positions). The arithmetic is Tap's,
// operation for operation, so the results are the same to the bit.
struct FourTaps {
    const int16_t* data;
    uint64_t position;
    uint64_t delta;
    __m128i fraction;
    __m128i fractionStep;

    FourTaps(const Sample& s, uint64_t start, uint64_t step) : data(s.data), position(start), delta(step) {
        const uint32_t f = uint32_t(start), df = uint32_t(step);
        fraction = _mm_setr_epi32(int32_t(f), int32_t(f + df), int32_t(f + 2 * df), int32_t(f + 3 * df));
        fractionStep = _mm_set1_epi32(int32_t(4 * df));
    }

    inline __m128 Next() {
        // S[i] in the low half of each lane, S[i+1] in the high half. Built from registers: a
        // store of four words and a load of all of them would stall on store forwarding.
        int32_t w0, w1, w2, w3;
        std::memcpy(&w0, data + (position >> 32), 4);
        std::memcpy(&w1, data + ((position + delta) >> 32), 4);
        std::memcpy(&w2, data + ((position + 2 * delta) >> 32), 4);
        std::memcpy(&w3, data + ((position + 3 * delta) >> 32), 4);
        position += 4 * delta;
        const __m128i pairs = _mm_setr_epi32(w0, w1, w2, w3);
        const __m128 a = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(pairs, 16), 16));
        const __m128 b = _mm_cvtepi32_ps(_mm_srai_epi32(pairs, 16));
        const __m128 t = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(fraction, 1)), _mm_set1_ps(FRACTION_SCALE));
        fraction = _mm_add_epi32(fraction, fractionStep);
        return _mm_add_ps(a, _mm_mul_ps(t, _mm_sub_ps(b, a)));
    }
};

// MixSteady for frames inside the data, four frames at a time.
void MixSteadyInside(float* out, int32_t count, uint64_t position, uint64_t delta, const Sample& s,
                     float gainL, float gainR, float lastL, float lastR) {
    const __m128 gains = _mm_setr_ps(gainL, gainR, gainL, gainR);
    FourTaps taps(s, position, delta);
    for (int32_t quads = (count - 1) >> 2; quads > 0; --quads) {
        const __m128 v = taps.Next();
        _mm_storeu_ps(out, _mm_add_ps(_mm_loadu_ps(out), _mm_mul_ps(_mm_unpacklo_ps(v, v), gains)));
        _mm_storeu_ps(out + 4, _mm_add_ps(_mm_loadu_ps(out + 4), _mm_mul_ps(_mm_unpackhi_ps(v, v), gains)));
        out += 8;
    }
    MixSteady<LinearTap<false>>(out, ((count - 1) & 3) + 1, taps.position, delta, s, gainL, gainR, lastL, lastR);
}
#else
void MixSteadyInside(float* out, int32_t count, uint64_t position, uint64_t delta, const Sample& s,
                     float gainL, float gainR, float lastL, float lastR) {
    MixSteady<LinearTap<false>>(out, count, position, delta, s, gainL, gainR, lastL, lastR);
}
#endif

#if defined(__x86_64__)
// MixSteadyInside eight frames at a time, for processors with AVX2: the SSE2 kernel's loop at
// twice the width. The lanes hold frames 0, 1, 4, 5, 2, 3, 6, 7, so that interleaving each
// 128-bit half with itself gives the stereo frames in order. The arithmetic is the scalar
// version's, operation for operation (no fused multiply-add), so the results are the same to
// the bit.
__attribute__((target("avx2"))) void MixSteadyInsideAvx2(float* out, int32_t count, uint64_t position,
                                                         uint64_t delta, const Sample& s, float gainL, float gainR,
                                                         float lastL, float lastR) {
    const int16_t* data = s.data;
    const __m256 gains = _mm256_setr_ps(gainL, gainR, gainL, gainR, gainL, gainR, gainL, gainR);
    const __m256 scale = _mm256_set1_ps(FRACTION_SCALE);
    const uint32_t f = uint32_t(position), df = uint32_t(delta);
    __m256i fraction = _mm256_setr_epi32(int32_t(f), int32_t(f + df), int32_t(f + 4 * df), int32_t(f + 5 * df),
                                         int32_t(f + 2 * df), int32_t(f + 3 * df), int32_t(f + 6 * df),
                                         int32_t(f + 7 * df));
    const __m256i fractionStep = _mm256_set1_epi32(int32_t(8 * df));
    for (int32_t octets = (count - 1) >> 3; octets > 0; --octets) {
        // Each word loaded straight into a vector register and the eight put together there:
        // words gathered through memory would stall on store forwarding.
        const auto word = [&](uint64_t j) { return _mm_loadu_si32(data + ((position + j * delta) >> 32)); };
        const __m128i w01 = _mm_unpacklo_epi32(word(0), word(1));
        const __m128i w23 = _mm_unpacklo_epi32(word(2), word(3));
        const __m128i w45 = _mm_unpacklo_epi32(word(4), word(5));
        const __m128i w67 = _mm_unpacklo_epi32(word(6), word(7));
        position += 8 * delta;
        const __m256i pairs = _mm256_setr_m128i(_mm_unpacklo_epi64(w01, w45), _mm_unpacklo_epi64(w23, w67));
        const __m256 a = _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(pairs, 16), 16));
        const __m256 b = _mm256_cvtepi32_ps(_mm256_srai_epi32(pairs, 16));
        const __m256 t = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(fraction, 1)), scale);
        fraction = _mm256_add_epi32(fraction, fractionStep);
        const __m256 v = _mm256_add_ps(a, _mm256_mul_ps(t, _mm256_sub_ps(b, a)));
        _mm256_storeu_ps(out, _mm256_add_ps(_mm256_loadu_ps(out), _mm256_mul_ps(_mm256_unpacklo_ps(v, v), gains)));
        _mm256_storeu_ps(out + 8, _mm256_add_ps(_mm256_loadu_ps(out + 8), _mm256_mul_ps(_mm256_unpackhi_ps(v, v), gains)));
        out += 16;
    }
    MixSteadyInside(out, ((count - 1) & 7) + 1, position, delta, s, gainL, gainR, lastL, lastR);
}

#endif

template <typename TAP>
void MixRamp(float* out, int32_t count, uint64_t position, uint64_t delta, const Sample& s,
             float& gainL, float& gainR, float stepL, float stepR) {
    for (int32_t j = 0; j < count; ++j) {
        const float v = TAP::Read(s, position);
        position += delta;
        out[0] += v * gainL;
        out[1] += v * gainR;
        gainL += stepL;
        gainR += stepR;
        out += 2;
    }
}

#if defined(__SSE2__)
// MixRamp for frames inside the data, four frames at a time. The two gains travel together in
// the low half of one vector, and their chain of additions (one per frame, as in MixRamp) stays
// in a register. Lane for lane the arithmetic is MixRamp's, so the results are the same to the
// bit.
void MixRampInside(float* out, int32_t count, uint64_t position, uint64_t delta, const Sample& s, float& gainL,
                   float& gainR, float stepL, float stepR) {
    __m128 gains = _mm_setr_ps(gainL, gainR, 0.0f, 0.0f);
    const __m128 steps = _mm_setr_ps(stepL, stepR, 0.0f, 0.0f);
    FourTaps taps(s, position, delta);
    for (int32_t quads = count >> 2; quads > 0; --quads) {
        const __m128 v = taps.Next();
        const __m128 g1 = _mm_add_ps(gains, steps);
        const __m128 g2 = _mm_add_ps(g1, steps);
        const __m128 g3 = _mm_add_ps(g2, steps);
        _mm_storeu_ps(out, _mm_add_ps(_mm_loadu_ps(out), _mm_mul_ps(_mm_unpacklo_ps(v, v), _mm_movelh_ps(gains, g1))));
        _mm_storeu_ps(out + 4, _mm_add_ps(_mm_loadu_ps(out + 4), _mm_mul_ps(_mm_unpackhi_ps(v, v), _mm_movelh_ps(g2, g3))));
        gains = _mm_add_ps(g3, steps);
        out += 8;
    }
    gainL = _mm_cvtss_f32(gains);
    gainR = _mm_cvtss_f32(_mm_shuffle_ps(gains, gains, 1));
    MixRamp<LinearTap<false>>(out, count & 3, taps.position, delta, s, gainL, gainR, stepL, stepR);
}
#else
void MixRampInside(float* out, int32_t count, uint64_t position, uint64_t delta, const Sample& s, float& gainL,
                   float& gainR, float stepL, float stepR) {
    MixRamp<LinearTap<false>>(out, count, position, delta, s, gainL, gainR, stepL, stepR);
}
#endif

// The kernels for frames inside the data, for one instruction set. The wider ones give the
// plain ones' results to the bit; MixVoicesOn lets the tests compare them.
// The edge kernels read frames anywhere, for the few frames of a run around a boundary.
struct MixKernels {
    void (*steady)(float*, int32_t, uint64_t, uint64_t, const Sample&, float, float, float, float);
    void (*ramp)(float*, int32_t, uint64_t, uint64_t, const Sample&, float&, float&, float, float);
    void (*steadyEdge)(float*, int32_t, uint64_t, uint64_t, const Sample&, float, float, float, float);
    void (*rampEdge)(float*, int32_t, uint64_t, uint64_t, const Sample&, float&, float&, float, float);
};

constexpr MixKernels PLAIN_KERNELS = {MixSteady<LinearTap<false>>, MixRamp<LinearTap<false>>,
                                      MixSteady<LinearTap<true>>, MixRamp<LinearTap<true>>};
constexpr MixKernels VECTOR_KERNELS = {MixSteadyInside, MixRampInside, MixSteady<LinearTap<true>>,
                                       MixRamp<LinearTap<true>>};
#if defined(__x86_64__)
constexpr MixKernels AVX2_KERNELS = {MixSteadyInsideAvx2, MixRampInside, MixSteady<LinearTap<true>>,
                                     MixRamp<LinearTap<true>>};
#endif

// --- Other interpolation kernels ---
// Nearest, cubic and windowed sinc read more neighbours than the linear tap, and only a few
// frames of a run would be left out of the checks: they read every frame through the same
// bounds test (straight from the data when all their frames are stored, else through
// EdgeFrame), so one plain loop serves inside and at the edges. Each has a vector kernel for
// steady voices, held to that loop bit for bit.

// N frames of the sample from first on, in playing order.
template <int N>
inline void Neighbours(const Sample& s, int64_t first, float* out) {
    const int64_t stored = int64_t(s.length) + SAMPLE_GUARD_FRAMES;
    if (first >= 0 && first + N <= stored) {
        for (int k = 0; k < N; ++k) out[k] = s.data[first + k];
    } else {
        for (int k = 0; k < N; ++k) out[k] = EdgeFrame(s, first + k);
    }
}

inline float Fraction(uint64_t position) { return float(int32_t(uint32_t(position) >> 1)) * FRACTION_SCALE; }

struct NearestTap {
    static inline float Read(const Sample& s, uint64_t position) {
        float v;
        Neighbours<1>(s, int64_t(position + (uint64_t(1) << 31)) >> 32, &v);
        return v;
    }
};

// Catmull-Rom through the two frames on either side.
struct CubicTap {
    static inline float Read(const Sample& s, uint64_t position) {
        float p[4];
        Neighbours<4>(s, (int64_t(position) >> 32) - 1, p);
        const float t = Fraction(position);
        return p[1] + 0.5f * t * (p[2] - p[0] + t * (2.0f * p[0] - 5.0f * p[1] + 4.0f * p[2] - p[3] +
                                                        t * (3.0f * (p[1] - p[2]) + p[3] - p[0])));
    }
};

// Eight-point sinc under a Blackman window, its weights tabled for 1024 fractions (the top ten
// bits of the position's fraction), each set of weights scaled to sum to 1 so that a constant
// signal passes unchanged.
constexpr int SINC_POINTS = 8;
constexpr int SINC_PHASE_BITS = 10;
struct SincTable {
    float weights[(1 << SINC_PHASE_BITS) * SINC_POINTS];
};

SincTable BuildSincTable() {
    SincTable table = {};
    const double pi = 3.14159265358979323846;
    for (int phase = 0; phase < (1 << SINC_PHASE_BITS); ++phase) {
        const double t = double(phase) / (1 << SINC_PHASE_BITS);
        double w[SINC_POINTS], sum = 0;
        for (int k = 0; k < SINC_POINTS; ++k) {
            const double x = double(k - SINC_POINTS / 2 + 1) - t;   // frames -3 .. +4 around the position
            const double sinc = x == 0 ? 1.0 : std::sin(pi * x) / (pi * x);
            const double r = x / (SINC_POINTS / 2);                  // -1 .. 1 across the window
            const double window = 0.42 + 0.5 * std::cos(pi * r) + 0.08 * std::cos(2 * pi * r);
            w[k] = sinc * window;
            sum += w[k];
        }
        for (int k = 0; k < SINC_POINTS; ++k) table.weights[phase * SINC_POINTS + k] = float(w[k] / sum);
    }
    return table;
}

// Built once, read-only after.
const SincTable& SincWeights() {
    static const SincTable table = BuildSincTable();
    return table;
}

struct SincTap {
    static inline float Read(const Sample& s, uint64_t position) {
        const SincTable& table = SincWeights();
        float p[SINC_POINTS];
        Neighbours<SINC_POINTS>(s, (int64_t(position) >> 32) - (SINC_POINTS / 2 - 1), p);
        const float* w = table.weights + (uint32_t(position) >> (32 - SINC_PHASE_BITS)) * SINC_POINTS;
        float v = 0.0f;
        for (int k = 0; k < SINC_POINTS; ++k) v += p[k] * w[k];
        return v;
    }
};

#if defined(__SSE2__)
// The steady vector kernels of the other interpolations: four frames at a time while all the
// stored frames the four read are stored frames (WIDTH of them from BEFORE frames before the
// position rounded by ROUND), their four values from four(position); the plain loop takes the
// rest, the run's last frame among them (its own gains). Each kernel's values are its tap's,
// operation for operation, so the frames are the same to the bit.
template <typename TAP, uint64_t ROUND, int64_t BEFORE, int64_t WIDTH, typename FOUR>
void MixSteadyByFours(float* out, int32_t count, uint64_t position, uint64_t delta, const Sample& s, float gainL,
                      float gainR, float lastL, float lastR, FOUR four) {
    const int64_t stored = int64_t(s.length) + SAMPLE_GUARD_FRAMES;
    const __m128 gains = _mm_setr_ps(gainL, gainR, gainL, gainR);
    int32_t left = count;
    while (left > 4) {
        const int64_t first = (int64_t(position + ROUND) >> 32) - BEFORE;
        const int64_t last = (int64_t(position + 3 * delta + ROUND) >> 32) - BEFORE;
        if (std::min(first, last) < 0 || std::max(first, last) + WIDTH > stored) break;
        const __m128 v = four(position);
        _mm_storeu_ps(out, _mm_add_ps(_mm_loadu_ps(out), _mm_mul_ps(_mm_unpacklo_ps(v, v), gains)));
        _mm_storeu_ps(out + 4, _mm_add_ps(_mm_loadu_ps(out + 4), _mm_mul_ps(_mm_unpackhi_ps(v, v), gains)));
        out += 8;
        position += 4 * delta;
        left -= 4;
    }
    MixSteady<TAP>(out, left, position, delta, s, gainL, gainR, lastL, lastR);
}

// Nearest: each frame's one stored value.
void MixSteadyNearestVector(float* out, int32_t count, uint64_t position, uint64_t delta, const Sample& s, float gainL,
                            float gainR, float lastL, float lastR) {
    constexpr uint64_t HALF = uint64_t(1) << 31;
    MixSteadyByFours<NearestTap, HALF, 0, 1>(out, count, position, delta, s, gainL, gainR, lastL, lastR, [&](uint64_t at) {
        const auto frame = [&](uint64_t k) { return int32_t(s.data[int64_t(at + k * delta + HALF) >> 32]); };
        return _mm_cvtepi32_ps(_mm_setr_epi32(frame(0), frame(1), frame(2), frame(3)));
    });
}

// Cubic (steady voices are most of the work, and the cubic kernel's arithmetic is what it spends
// its time on).
void MixSteadyCubicVector(float* out, int32_t count, uint64_t position, uint64_t delta, const Sample& s, float gainL,
                          float gainR, float lastL, float lastR) {
    const __m128 half = _mm_set1_ps(0.5f), two = _mm_set1_ps(2.0f), three = _mm_set1_ps(3.0f);
    const __m128 four = _mm_set1_ps(4.0f), five = _mm_set1_ps(5.0f), scale = _mm_set1_ps(FRACTION_SCALE);
    const uint32_t df = uint32_t(delta);
    MixSteadyByFours<CubicTap, 0, 1, 4>(out, count, position, delta, s, gainL, gainR, lastL, lastR, [&](uint64_t at) {
        // Each frame's four stored frames loaded straight into a register: put together through
        // memory they would stall on store forwarding.
        const auto word = [&](uint64_t k) {
            return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s.data + ((int64_t(at + k * delta) >> 32) - 1)));
        };
        const __m128i a = _mm_unpacklo_epi64(word(0), word(1));
        const __m128i b = _mm_unpacklo_epi64(word(2), word(3));
        // Each frame's four neighbours, sign-extended to 32 bits, then one frame per lane.
        __m128 p0 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(a, a), 16));
        __m128 p1 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(a, a), 16));
        __m128 p2 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(b, b), 16));
        __m128 p3 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(b, b), 16));
        _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
        // The fractions, from the low halves of the four positions.
        const uint32_t f = uint32_t(at);
        const __m128i fraction = _mm_setr_epi32(int32_t(f), int32_t(f + df), int32_t(f + 2 * df), int32_t(f + 3 * df));
        const __m128 t = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(fraction, 1)), scale);
        const __m128 z = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(three, _mm_sub_ps(p1, p2)), p3), p0);
        const __m128 y = _mm_add_ps(
            _mm_sub_ps(_mm_add_ps(_mm_sub_ps(_mm_mul_ps(two, p0), _mm_mul_ps(five, p1)), _mm_mul_ps(four, p2)), p3),
            _mm_mul_ps(t, z));
        const __m128 x = _mm_add_ps(_mm_sub_ps(p2, p0), _mm_mul_ps(t, y));
        return _mm_add_ps(p1, _mm_mul_ps(_mm_mul_ps(half, t), x));
    });
}

// Sinc: each lane sums its frame's eight products in SincTap's order, from zero.
void MixSteadySincVector(float* out, int32_t count, uint64_t position, uint64_t delta, const Sample& s, float gainL,
                         float gainR, float lastL, float lastR) {
    const SincTable& table = SincWeights();
    constexpr int64_t BEFORE = SINC_POINTS / 2 - 1;
    MixSteadyByFours<SincTap, 0, BEFORE, SINC_POINTS>(out, count, position, delta, s, gainL, gainR, lastL, lastR,
                                                      [&](uint64_t at) {
        __m128 p[SINC_POINTS], w[SINC_POINTS];
        for (int f = 0; f < 4; ++f) {
            const uint64_t frame = at + uint64_t(f) * delta;
            // The frame's eight neighbours, sign-extended to 32 bits, and its eight weights.
            const __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data + ((int64_t(frame) >> 32) - BEFORE)));
            p[f] = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(n, n), 16));
            p[f + 4] = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(n, n), 16));
            const float* weights = table.weights + (uint32_t(frame) >> (32 - SINC_PHASE_BITS)) * SINC_POINTS;
            w[f] = _mm_loadu_ps(weights);
            w[f + 4] = _mm_loadu_ps(weights + 4);
        }
        // One neighbour of all four frames per register.
        _MM_TRANSPOSE4_PS(p[0], p[1], p[2], p[3]);
        _MM_TRANSPOSE4_PS(p[4], p[5], p[6], p[7]);
        _MM_TRANSPOSE4_PS(w[0], w[1], w[2], w[3]);
        _MM_TRANSPOSE4_PS(w[4], w[5], w[6], w[7]);
        __m128 v = _mm_setzero_ps();
        for (int k = 0; k < SINC_POINTS; ++k) v = _mm_add_ps(v, _mm_mul_ps(p[k], w[k]));
        return v;
    });
}
#endif

template <typename TAP>
constexpr MixKernels PlainKernelsOf() {
    return {MixSteady<TAP>, MixRamp<TAP>, MixSteady<TAP>, MixRamp<TAP>};
}
constexpr MixKernels NEAREST_KERNELS = PlainKernelsOf<NearestTap>();
constexpr MixKernels CUBIC_KERNELS = PlainKernelsOf<CubicTap>();
constexpr MixKernels SINC_KERNELS = PlainKernelsOf<SincTap>();
#if defined(__SSE2__)
constexpr MixKernels NEAREST_VECTOR_KERNELS = {MixSteadyNearestVector, MixRamp<NearestTap>, MixSteadyNearestVector,
                                               MixRamp<NearestTap>};
constexpr MixKernels CUBIC_VECTOR_KERNELS = {MixSteadyCubicVector, MixRamp<CubicTap>, MixSteadyCubicVector, MixRamp<CubicTap>};
constexpr MixKernels SINC_VECTOR_KERNELS = {MixSteadySincVector, MixRamp<SincTap>, MixSteadySincVector, MixRamp<SincTap>};
#else
constexpr MixKernels SINC_VECTOR_KERNELS = SINC_KERNELS;
constexpr MixKernels NEAREST_VECTOR_KERNELS = NEAREST_KERNELS;
constexpr MixKernels CUBIC_VECTOR_KERNELS = CUBIC_KERNELS;
#endif

// The kernels of an interpolation other than linear for an instruction set; null for linear.
const MixKernels* OtherKernels(MixInterpolation interpolation, MixerInstructionSet set) {
    switch (interpolation) {
    case MixInterpolation::Nearest: return set == MixerInstructionSet::Plain ? &NEAREST_KERNELS : &NEAREST_VECTOR_KERNELS;
    case MixInterpolation::Cubic: return set == MixerInstructionSet::Plain ? &CUBIC_KERNELS : &CUBIC_VECTOR_KERNELS;
    case MixInterpolation::Sinc: return set == MixerInstructionSet::Plain ? &SINC_KERNELS : &SINC_VECTOR_KERNELS;
    default: return nullptr;
    }
}

bool Supported(MixerInstructionSet set) {
    switch (set) {
        case MixerInstructionSet::Plain: return true;
        case MixerInstructionSet::Vector: return true;
#if defined(__x86_64__)
        case MixerInstructionSet::Avx2: return __builtin_cpu_supports("avx2");
#endif
        default: return false;
    }
}

const MixKernels& Kernels(MixerInstructionSet set) {
    switch (set) {
        case MixerInstructionSet::Plain: return PLAIN_KERNELS;
#if defined(__x86_64__)
        case MixerInstructionSet::Avx2: return AVX2_KERNELS;
#endif
        default: return VECTOR_KERNELS;
    }
}

// The widest set the processor has; checked once.
MixerInstructionSet Widest() {
    return Supported(MixerInstructionSet::Avx2) ? MixerInstructionSet::Avx2 : MixerInstructionSet::Vector;
}

// --- Boundary actions ---

// Subtracts the loop length at least once and until the position is below the loop end. The
// comparison is signed, so an early wrap of a loop that starts at frame 0 leaves the position
// just below 0 (its distance to the loop end stays right in 32.32 arithmetic) instead of
// wrapping round 2^32 frames.
void WrapForward(MixVoice& v, const Sample& s) {
    const int64_t loopLength = s.loopLength;
    const int64_t loopEnd = int64_t(s.loopStart) + loopLength;
    int64_t frame = int64_t(int32_t(v.positionInt)) - loopLength;
    if (frame >= loopEnd) frame -= ((frame - loopEnd) / loopLength + 1) * loopLength;
    v.positionInt = uint32_t(frame);
}

// Reflects at the boundary the voice has reached and turns it round; further reflections while
// the position is outside the loop. Two reflections in a row move the position by exactly twice
// the loop length, so the repeated reflections reduce to one remainder: a huge step over a tiny
// loop costs no more than a small one.
void ReflectPingPong(MixVoice& v, const Sample& s) {
    const Wide begin = Wide(s.loopStart) << 32;
    const Wide span = Wide(s.loopLength) << 32;
    const Wide end = begin + span;
    Wide p = Wide(int64_t(Position(v)));
    bool forward = v.direction != DIRECTION_BACKWARD;
    p = forward ? 2 * end - 1 - p : 2 * begin - 1 - p;
    forward = !forward;
    if ((forward && p >= end) || (!forward && p < begin)) {
        // Unfolded coordinate u in [0, 2 x span): forwards at begin + u, backwards at
        // begin + 2 x span - 1 - u. Every reflection keeps u modulo 2 x span.
        Wide u = forward ? p - begin : 2 * span - 1 - (p - begin);
        u %= 2 * span;
        if (u < 0) u += 2 * span;
        forward = u < span;
        p = forward ? begin + u : begin + 2 * span - 1 - u;
    }
    StorePosition(v, uint64_t(int64_t(p)));
    v.direction = forward ? DIRECTION_FORWARD : DIRECTION_BACKWARD;
}

// --- MixVoices ---

void MixOneVoice(const MixKernels& kernels, MixVoice& v, float* out, int32_t n, int32_t rampFrames,
                 float rampReciprocal) {
    uint64_t position = Position(v);
    while (n > 0) {
        const Sample& s = *v.sample;
        const bool forward = v.direction != DIRECTION_BACKWARD;
        const uint64_t step = (uint64_t(v.stepInt) << 32) | v.stepFrac;
        const uint64_t loopStart = uint64_t(s.loopStart) << 32;
        const uint64_t loopEnd = (uint64_t(s.loopStart) + s.loopLength) << 32;

        // 1. Frames until the position reaches or passes the boundary, estimated with one
        // division on values shifted right by 8 bits.
        int32_t run = n;
        bool atBoundary = false;
        const uint64_t distance = forward ? loopEnd - position : position - loopStart;
        if ((distance >> 32) < (uint64_t(1) << 24)) {
            const uint64_t d = distance >> 8;
            const uint64_t perFrame = step >> 8;
            uint64_t frames = UINT64_MAX;   // a step below 2^-24 frame never gets there
            if (d == 0) frames = 0;
            else if (perFrame != 0) frames = (d + perFrame - 1) / perFrame;
            if (frames <= uint64_t(n)) {
                run = int32_t(frames);
                atBoundary = true;
            }
        }

        // 2. Ramp: go on with the one under way, or set one up when the targets moved.
        if (!(v.rampRemaining > 0 && v.leftTarget == v.lastLeftTarget && v.rightTarget == v.lastRightTarget)) {
            v.lastLeftTarget = v.leftTarget;
            v.lastRightTarget = v.rightTarget;
            const int32_t diffL = v.leftTarget - int32_t(uint32_t(v.leftLevel) >> 8);
            const int32_t diffR = v.rightTarget - int32_t(uint32_t(v.rightLevel) >> 8);
            v.leftRampStep = diffL ? float(diffL * (1.0 / 255.0) * rampReciprocal) : 0.0f;
            v.rightRampStep = diffR ? float(diffR * (1.0 / 255.0) * rampReciprocal) : 0.0f;
            v.rampRemaining = (diffL || diffR) ? rampFrames : 0;
        }
        const bool ramp = v.rampRemaining > 0;
        if (ramp && run > v.rampRemaining) {
            run = v.rampRemaining;
            atBoundary = false;
        }

        // 3. Render. A voice with zero targets, zero levels and no ramp adds exactly nothing,
        // so only its position moves.
        const uint64_t first = position & ~uint64_t(1);
        const uint64_t delta = forward ? step & ~uint64_t(1) : 0 - ((step + 1) & ~uint64_t(1));
        const Wide signedDelta = forward ? Wide(delta) : -Wide((step + 1) & ~uint64_t(1));
        const bool silent = !ramp && v.leftTarget == 0 && v.rightTarget == 0 && v.leftLevel == 0 && v.rightLevel == 0;
        if (ramp) {
            float gainL = float(v.leftLevel) * INV_256 * INV_255;
            float gainR = float(v.rightLevel) * INV_256 * INV_255;
            if (run > 0) {
                const Span inside = InsideSpan(s, first, signedDelta, run);
                const float stepL = v.leftRampStep, stepR = v.rightRampStep;
                kernels.rampEdge(out, inside.from, first, delta, s, gainL, gainR, stepL, stepR);
                kernels.ramp(out + 2 * inside.from, inside.to - inside.from, first + uint64_t(inside.from) * delta, delta,
                               s, gainL, gainR, stepL, stepR);
                kernels.rampEdge(out + 2 * inside.to, run - inside.to, first + uint64_t(inside.to) * delta, delta, s, gainL,
                              gainR, stepL, stepR);
            }
            // 4. The ramp's progress; it ends exactly on the targets.
            v.leftLevel = int32_t(std::llround(gainL * 255.0f * 256.0f));
            v.rightLevel = int32_t(std::llround(gainR * 255.0f * 256.0f));
            v.rampRemaining -= run;
            if (v.rampRemaining == 0) {
                v.leftRampStep = 0.0f;
                v.rightRampStep = 0.0f;
                v.leftLevel = v.leftTarget * 256;
                v.rightLevel = v.rightTarget * 256;
            }
        } else if (!silent && run > 0) {
            const float gainL = float(v.leftTarget) * INV_255;
            const float gainR = float(v.rightTarget) * INV_255;
            // Rendered two at a time: a run of odd length ends on a frame at the level gains.
            const bool odd = run & 1;
            const float lastL = odd ? float(v.leftLevel) * INV_256 * INV_255 : gainL;
            const float lastR = odd ? float(v.rightLevel) * INV_256 * INV_255 : gainR;
            const Span inside = InsideSpan(s, first, signedDelta, run);
            if (inside.from > 0) {
                const bool ends = inside.from == run;
                kernels.steadyEdge(out, inside.from, first, delta, s, gainL, gainR, ends ? lastL : gainL, ends ? lastR : gainR);
            }
            if (inside.to > inside.from) {
                const bool ends = inside.to == run;
                kernels.steady(out + 2 * inside.from, inside.to - inside.from, first + uint64_t(inside.from) * delta,
                                delta, s, gainL, gainR, ends ? lastL : gainL, ends ? lastR : gainR);
            }
            if (inside.to < run)
                kernels.steadyEdge(out + 2 * inside.to, run - inside.to, first + uint64_t(inside.to) * delta, delta, s,
                                gainL, gainR, lastL, lastR);
        }
        if (run > 0) position = first + uint64_t(run) * delta + (step & 1);
        out += 2 * run;
        n -= run;

        // 5. Boundary actions.
        if (atBoundary) {
            StorePosition(v, position);
            if (s.loopType == LOOP_FORWARD && s.loopLength > 0) {
                WrapForward(v, s);
            } else if (s.loopType == LOOP_PINGPONG && s.loopLength > 0) {
                ReflectPingPong(v, s);
            } else {
                v.sample = nullptr;
                v.positionInt = 0;
                v.positionFrac = 0;
                return;
            }
            position = Position(v);
        }
    }
    StorePosition(v, position);
}

// --- Taps: where a voice's frames go when the program asks for more than the mix ---

// The stem of a voice's sample when stems go by instrument; -1 for a sample of no instrument.
int32_t InstrumentStem(const MixTaps& taps, const Sample* sample) {
    const auto& table = taps.sampleInstruments;
    const auto it = std::lower_bound(table.begin(), table.end(), sample,
                                     [](const std::pair<const Sample*, int32_t>& e, const Sample* s) { return e.first < s; });
    return it != table.end() && it->first == sample ? it->second : -1;
}

// Where voice v adds its count frames: the mix, its stem, or (muted) frames nobody hears, which
// it still plays through so that its position, ramps and end stay as they would be.
float* VoiceDestination(const MixTaps& taps, const MixVoice& v, int32_t channel, float* mix, int32_t count) {
    if ((taps.mutedChannels >> channel) & 1) {
        std::memset(taps.discard, 0, sizeof(float) * 2 * size_t(count));
        return taps.discard;
    }
    if (taps.stemCount == 0) return mix;
    const int32_t stem = taps.stemsByInstrument ? InstrumentStem(taps, v.sample) : channel;
    if (stem < 0 || stem >= taps.stemCount) {
        std::memset(taps.discard, 0, sizeof(float) * 2 * size_t(count));
        return taps.discard;
    }
    float* block = taps.toTargets ? taps.stemTargets[size_t(stem)] : taps.stems + size_t(stem) * size_t(taps.stemStride);
    return block + 2 * size_t(taps.runOffset);
}

// A filtered voice: mixed as any other into a scratch piece, which the filter then runs over
// before it is added in. The filter is linear, so filtering each side after the panning gains is
// filtering the voice before them (but for the few frames of a gain ramp).
void MixFilteredVoice(const MixKernels& kernels, MixVoice& v, float* frames, int32_t count, int32_t rampFrames,
                      float rampReciprocal) {
    constexpr int32_t PIECE = 256;
    float scratch[2 * PIECE];
    for (int32_t done = 0; done < count && v.sample; done += PIECE) {
        const int32_t n = count - done < PIECE ? count - done : PIECE;
        std::memset(scratch, 0, sizeof(float) * 2 * size_t(n));
        MixOneVoice(kernels, v, scratch, n, rampFrames, rampReciprocal);
        float* out = frames + 2 * done;
        for (int32_t side = 0; side < 2; ++side) {
            float y1 = v.filterHistory[2 * side], y2 = v.filterHistory[2 * side + 1];
            for (int32_t k = 0; k < n; ++k) {
                const float y = v.filterA * scratch[2 * k + side] + v.filterB * y1 + v.filterC * y2;
                y2 = y1;
                y1 = y;
                out[2 * k + side] += y;
            }
            v.filterHistory[2 * side] = y1;
            v.filterHistory[2 * side + 1] = y2;
        }
    }
}

// Every voice with a sample, mixed with the given kernels.
void MixAllVoices(const MixKernels& kernels, Player* player, float* frames, int32_t count) {
    if (!player || count < 1 || !frames) return;
    const int32_t rampFrames = player->rampFrames;
    const float rampReciprocal = player->rampReciprocal;
    const MixTaps& taps = player->taps;
    // Taps need their storage (PlayerBeginRender makes it); a run longer than a block has none.
    const bool tapped = (taps.mutedChannels != 0 || taps.stemCount > 0) && taps.discard &&
                        2 * (taps.runOffset + count) <= taps.stemStride;
    // The voices of the song's channels, their partners', then the background notes', each run
    // in the order of their numbers: the frames add up in the same order whatever the song.
    const int32_t channels = player->mixedChannels;
    const int32_t runs[3][2] = {{0, channels}, {MAX_CHANNELS, MAX_CHANNELS + channels}, {FOREGROUND_VOICES, VOICE_COUNT}};
    for (const auto& run : runs) {
        for (int32_t index = run[0]; index < run[1]; ++index) {
            MixVoice& v = player->voices[index];
            if (!v.sample) continue;
            if (!v.sample->data) {   // no frames at all: the sample ends before its first frame
                v.sample = nullptr;
                v.positionInt = 0;
                v.positionFrac = 0;
                continue;
            }
            // A background note is heard as part of the channel that sent it there.
            const int32_t channel = index < FOREGROUND_VOICES ? v.number & (MAX_CHANNELS - 1)
                                                              : player->background[index - FOREGROUND_VOICES].sourceChannel;
            float* out = tapped ? VoiceDestination(taps, v, channel, frames, count) : frames;
            if (v.filtered) MixFilteredVoice(kernels, v, out, count, rampFrames, rampReciprocal);
            else MixOneVoice(kernels, v, out, count, rampFrames, rampReciprocal);
        }
    }
}

}  // namespace

bool MixVoicesOn(MixerInstructionSet set, Player* player, float* frames, int32_t count) {
    if (!Supported(set)) return false;
    const MixKernels* other = player ? OtherKernels(player->taps.interpolation, set) : nullptr;
    MixAllVoices(other ? *other : Kernels(set), player, frames, count);
    return true;
}

// Runs several times a block: the processor is asked once which kernels it can run.
void MixVoices(Player* player, float* frames, int32_t count) {
    static const MixerInstructionSet widest = Widest();
    static const MixKernels& kernels = Kernels(widest);
    const MixKernels* other = player ? OtherKernels(player->taps.interpolation, widest) : nullptr;
    MixAllVoices(other ? *other : kernels, player, frames, count);
}

void BeginTapBlock(Player* player) {
    MixTaps& taps = player->taps;
    if (taps.stemCount <= 0 || !taps.stems) return;
    if (!taps.toTargets) {
        std::memset(taps.stems, 0, sizeof(float) * size_t(taps.stemCount) * size_t(taps.stemStride));
        return;
    }
    for (float* target : taps.stemTargets) std::memset(target, 0, sizeof(float) * size_t(taps.stemStride));
}

void MixBlockRun(Player* player, float* block, int32_t offset, int32_t count) {
    player->taps.runOffset = offset;
    MixVoices(player, block + 2 * size_t(offset), count);
}

// --- ConvertToPcm16 ---

void ConvertToPcm16(int16_t* destination, const float* source, int32_t count) {
    if (count <= 0 || !destination || !source) return;
    const int32_t values = 2 * count;
    int32_t i = 0;
#if defined(__SSE2__)
    // Eight values at a time: clip, convert with the default rounding (nearest, halves to
    // even), pack. The clip comes first because the conversion of a huge value gives INT_MIN.
    const __m128 low = _mm_set1_ps(-32768.0f);
    const __m128 high = _mm_set1_ps(32767.0f);
    for (; i + 8 <= values; i += 8) {
        const __m128 a = _mm_max_ps(_mm_min_ps(_mm_loadu_ps(source + i), high), low);
        const __m128 b = _mm_max_ps(_mm_min_ps(_mm_loadu_ps(source + i + 4), high), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b)));
    }
#endif
    // Adding and taking away 1.5 x 2^23 leaves a float with no fraction bits, rounded to nearest
    // with halves to even (the default rounding mode); clipping first keeps it in that range.
    constexpr float ROUNDER = 12582912.0f;
    for (; i < values; ++i) {
        const float clipped = std::max(-32768.0f, std::min(32767.0f, source[i]));   // NaN -> 32767
        destination[i] = int16_t(int32_t((clipped + ROUNDER) - ROUNDER));
    }
}

void ResetVoices(Player* player) {
    if (!player) return;
    std::memset(static_cast<void*>(player->voices), 0, sizeof player->voices);
    for (int i = 0; i < VOICE_COUNT; ++i) {
        player->voices[i].number = i;
        player->voices[i].stepInt = 1;
    }
}
