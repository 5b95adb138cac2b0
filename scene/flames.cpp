// The flame pass and its random source. Each pixel of the flame area draws one random number
// and takes it modulo 6 to pick where it copies from; in case 1 it draws a second one, modulo 5,
// for how far right below it looks. The draws come from our own xorshift generators, one per
// vector lane, so that 32 pixels are decided at once; the pass gives the same picture for the
// same seed on every machine, whichever instruction set runs it.
#include <cstring>
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>   // a compiler header, as the SSE ones
#endif

#include "scene/scene.h"
#include "video/pixel_format.h"

namespace {

constexpr int32_t TOP_ROW = 11, BOTTOM_ROW = 470;   // rows written, bottom to top
constexpr int32_t LEFT = 10, WIDTH = 620;           // columns 10 .. 629
constexpr int32_t LANES = 32;                       // pixels decided together

struct FlameState {
    // First draws: 32-bit generators, each step giving two 16-bit numbers, one per pixel.
    uint32_t caseState[LANES / 2];
    // Second draws: one 32-bit generator per lane, stepped only for the pixels that take case 1,
    // kept as low and high 16-bit halves so that every lane operation stays 16 bits wide.
    uint16_t driftLowState[LANES];
    uint16_t driftHighState[LANES];
    bool seeded;
};

FlameState flames;

using U16x8 = uint16_t __attribute__((vector_size(16)));
using I16x8 = int16_t __attribute__((vector_size(16)));
using U32x4 = uint32_t __attribute__((vector_size(16)));
using U16x16 = uint16_t __attribute__((vector_size(32)));
using I16x16 = int16_t __attribute__((vector_size(32)));
using U32x8 = uint32_t __attribute__((vector_size(32)));
using U16x32 = uint16_t __attribute__((vector_size(64)));
using I16x32 = int16_t __attribute__((vector_size(64)));
using U32x16 = uint32_t __attribute__((vector_size(64)));

// x % d for every lane. WebAssembly SIMD has no vector division, and the compiler would take the
// lanes apart one at a time; there the quotient comes from a multiplication instead, which is
// exact for every 16-bit x (checked below at compile time), so the picture is the same.
constexpr uint32_t QUOTIENT_SHIFT = 18;
constexpr uint32_t QuotientMagic(uint32_t d) { return ((1u << QUOTIENT_SHIFT) + d - 1) / d; }
constexpr bool QuotientExact(uint32_t d) {
    for (uint32_t x = 0; x < 65536; ++x)
        if (((x * QuotientMagic(d)) >> QUOTIENT_SHIFT) != x / d) return false;
    return true;
}
static_assert(QuotientExact(6) && QuotientExact(5));

// In place, as vectors wider than the baseline's may not pass by value.
template <uint32_t D, typename U16>
inline __attribute__((always_inline)) void TakeRemainder(U16& x) {
#if defined(__wasm_simd128__)
    static_assert(sizeof(U16) == sizeof(v128_t), "WebAssembly has the baseline width only");
    v128_t v;
    std::memcpy(&v, &x, sizeof v);
    const v128_t magic = wasm_i16x8_splat(static_cast<int16_t>(QuotientMagic(D)));
    const v128_t low = wasm_u32x4_shr(wasm_u32x4_extmul_low_u16x8(v, magic), QUOTIENT_SHIFT);
    const v128_t high = wasm_u32x4_shr(wasm_u32x4_extmul_high_u16x8(v, magic), QUOTIENT_SHIFT);
    v = wasm_i16x8_sub(v, wasm_i16x8_mul(wasm_u16x8_narrow_i32x4(low, high), wasm_i16x8_splat(D)));
    std::memcpy(&x, &v, sizeof v);
#else
    x %= static_cast<uint16_t>(D);
#endif
}

// The pass, written once over vectors of one width: a group of 32 pixels is one 64-byte vector
// with AVX-512, two 32-byte pieces with AVX2 and four 16-byte pieces with the baseline
// instruction set. Lane for lane the arithmetic is the same, so all give the same picture.
template <typename U16, typename I16, typename U32>
inline __attribute__((always_inline)) void FlameRows(uint16_t* layer, FlameState& state) {
    constexpr int PIECE = sizeof(U16) / 2;    // pixels per vector
    constexpr int PIECES = LANES / PIECE;

    U32 caseGen[PIECES];
    U16 lo[PIECES], hi[PIECES];   // the drift generators' halves
    std::memcpy(caseGen, state.caseState, sizeof caseGen);
    std::memcpy(lo, state.driftLowState, sizeof lo);
    std::memcpy(hi, state.driftHighState, sizeof hi);
    U16 laneIndex;
    for (int i = 0; i < PIECE; ++i) laneIndex[i] = static_cast<uint16_t>(i);

    // Bottom to top, so that row + 1 already holds this pass's values and row - 1 the previous
    // ones. A pixel copies from another row or from itself, never from a neighbour in its own
    // row, so the pixels of a row can be decided together, and in any order. Each piece's
    // generators serve only that piece's pixels: a row is gone through piece by piece, which
    // keeps one piece's generators in registers across the row.
    for (int32_t row = BOTTOM_ROW; row >= TOP_ROW; --row) {
        uint16_t* self = layer + row * FRAME_WIDTH + LEFT;
        const uint16_t* below = self + FRAME_WIDTH;
        const uint16_t* above = self - FRAME_WIDTH;
        for (int p = 0; p < PIECES; ++p) {
            U32 g = caseGen[p];
            U16 l = lo[p], h = hi[p];
            for (int32_t group = 0; group < WIDTH; group += LANES) {
                const int32_t c = group + p * PIECE;
                g ^= g << 13;
                g ^= g >> 17;
                g ^= g << 5;
                U16 kind;
                std::memcpy(&kind, &g, sizeof kind);
                TakeRemainder<6>(kind);

                // x ^= x << 13; x ^= x >> 17; x ^= x << 5 on 32-bit x = h:l, in 16-bit pieces.
                const I16 takes = reinterpret_cast<I16&>(kind) == 1;
                U16 nextHi = h ^ ((h << 13) | (l >> 3));
                U16 nextLo = l ^ (l << 13);
                nextLo ^= nextHi >> 1;
                nextHi ^= (nextHi << 5) | (nextLo >> 11);
                nextLo ^= nextLo << 5;
                l = takes ? nextLo : l;
                h = takes ? nextHi : h;
                U16 m = l;
                TakeRemainder<5>(m);

                U16 belowLeft, b0, b1, b2, b3, b4, here, up;
                std::memcpy(&belowLeft, below + c - 1, sizeof belowLeft);
                std::memcpy(&b0, below + c, sizeof b0);
                std::memcpy(&b1, below + c + 1, sizeof b1);
                std::memcpy(&b2, below + c + 2, sizeof b2);
                std::memcpy(&b3, below + c + 3, sizeof b3);
                std::memcpy(&b4, below + c + 4, sizeof b4);
                std::memcpy(&here, self + c, sizeof here);
                std::memcpy(&up, above + c, sizeof up);

                U16 drifted = m == 1 ? b1 : b0;
                drifted = m == 2 ? b2 : drifted;
                drifted = m == 3 ? b3 : drifted;
                drifted = m == 4 ? b4 : drifted;
                U16 out = kind == 3 ? here : up;   // 4 and 5 copy from above
                out = kind == 2 ? b0 : out;
                out = kind == 1 ? drifted : out;
                out = kind == 0 ? belowLeft : out;
                // The last group reaches past column 629 (into the border and the start of the
                // row below): those lanes write back the value they read, unchanged.
                if (c + PIECE > WIDTH) {
                    const int32_t valid = WIDTH - c > 0 ? WIDTH - c : 0;
                    out = laneIndex < static_cast<uint16_t>(valid) ? out : here;
                }
                std::memcpy(self + c, &out, sizeof out);
            }
            caseGen[p] = g;
            lo[p] = l;
            hi[p] = h;
        }
    }
    std::memcpy(state.caseState, caseGen, sizeof caseGen);
    std::memcpy(state.driftLowState, lo, sizeof lo);
    std::memcpy(state.driftHighState, hi, sizeof hi);
}

void FlameRowsBaseline(uint16_t* layer, FlameState& state) { FlameRows<U16x8, I16x8, U32x4>(layer, state); }

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void FlameRowsAvx2(uint16_t* layer, FlameState& state) {
    FlameRows<U16x16, I16x16, U32x8>(layer, state);
}
__attribute__((target("avx512bw"))) void FlameRowsAvx512(uint16_t* layer, FlameState& state) {
    FlameRows<U16x32, I16x32, U32x16>(layer, state);
}
#endif

uint32_t Mix(uint32_t z) {
    z = (z ^ (z >> 16)) * 0x85EBCA6Bu;
    z = (z ^ (z >> 13)) * 0xC2B2AE35u;
    return z ^ (z >> 16);
}

}  // namespace

bool FlamesSeeded() { return flames.seeded; }

void SeedFlames(uint32_t seed) {
    flames.seeded = true;
    // xorshift must never hold 0.
    uint32_t z = seed;
    for (uint32_t& s : flames.caseState) s = Mix(z += 0x9E3779B9u) | 1u;
    for (int i = 0; i < LANES; ++i) {
        const uint32_t s = Mix(z += 0x9E3779B9u) | 1u;
        flames.driftLowState[i] = static_cast<uint16_t>(s);
        flames.driftHighState[i] = static_cast<uint16_t>(s >> 16);
    }
}

namespace {

// The processor's widest instruction set that the pass has a version for; checked once.
FlameInstructionSet Widest() {
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("avx512bw")) return FlameInstructionSet::Avx512;
    if (__builtin_cpu_supports("avx2")) return FlameInstructionSet::Avx2;
#endif
    return FlameInstructionSet::Baseline;
}

}  // namespace

bool FlamePassOn(FlameInstructionSet set, uint16_t* layer) {
    static const FlameInstructionSet widest = Widest();
    if (static_cast<int>(set) > static_cast<int>(widest)) return false;
    switch (set) {
#if defined(__x86_64__) || defined(__i386__)
        case FlameInstructionSet::Avx512: FlameRowsAvx512(layer, flames); return true;
        case FlameInstructionSet::Avx2: FlameRowsAvx2(layer, flames); return true;
#endif
        default: FlameRowsBaseline(layer, flames); return true;
    }
}

void FlamePass(uint16_t* layer) {
    static const FlameInstructionSet widest = Widest();
    FlamePassOn(widest, layer);
}

namespace {

// frame = layer wherever layer < FLAME_MERGE_LIMIT, one vector of pixels at a time.
template <typename U16>
inline __attribute__((always_inline)) void MergeRows(uint16_t* frame, const uint16_t* layer) {
    constexpr int PIECE = sizeof(U16) / 2;
    static_assert(FRAME_PIXELS % PIECE == 0);
    const U16 limit = U16{} + FLAME_MERGE_LIMIT;
    for (int32_t i = 0; i < FRAME_PIXELS; i += PIECE) {
        U16 f, l;
        std::memcpy(&f, frame + i, sizeof f);
        std::memcpy(&l, layer + i, sizeof l);
        f = l < limit ? l : f;
        std::memcpy(frame + i, &f, sizeof f);
    }
}

void MergeBaseline(uint16_t* frame, const uint16_t* layer) { MergeRows<U16x8>(frame, layer); }
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void MergeAvx2(uint16_t* frame, const uint16_t* layer) {
    MergeRows<U16x16>(frame, layer);
}
__attribute__((target("avx512bw"))) void MergeAvx512(uint16_t* frame, const uint16_t* layer) {
    MergeRows<U16x32>(frame, layer);
}
#endif

}  // namespace

void MergeFlames(uint16_t* frame, const uint16_t* layer) {
    // The widest vectors the processor has (the plain loop stays scalar at our optimisation
    // level); a per-pixel choice, so every width gives the same picture.
    static const FlameInstructionSet widest = Widest();
    switch (widest) {
#if defined(__x86_64__) || defined(__i386__)
        case FlameInstructionSet::Avx512: MergeAvx512(frame, layer); return;
        case FlameInstructionSet::Avx2: MergeAvx2(frame, layer); return;
#endif
        default: MergeBaseline(frame, layer); return;
    }
}
