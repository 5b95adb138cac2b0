// The flame pass and its random source. Each pixel of the flame area draws one random number
// and takes it modulo 6 to pick where it copies from; in case 1 it draws a second one, modulo 5,
// for how far right below it looks. The draws come from our own xorshift generators, one per
// vector lane, so that 32 pixels are decided at once; the pass gives the same picture for the
// same seed on every machine, whichever instruction set runs it. Every pixel draws, but one whose
// neighbourhood is all FLAME_EMPTY stays empty whatever it draws, and most of the layer is empty
// (the cloud covers a corner): such pixels are only drawn, not copied.
//
// Index
//   --- The pass over vectors ---       FlameRows: the pass once, for every vector width
//   --- The browser's pass ---          FlameRowsWasm: the same draws in WebAssembly SIMD
//   --- Instruction sets and seed ---   the versions per width, SeedFlames, FlamePass(On)
//   --- Merge ---                       MergeFlames: the layer into the frame
#include <cstring>
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>   // a compiler header, as the SSE ones
#endif

#include "scene/scene.h"
#include "video/pixel_format.h"

namespace {

constexpr int32_t TOP_ROW = 11, BOTTOM_ROW = 470;   // rows written, bottom to top
constexpr int32_t LEFT = 10, WIDTH = 620;           // columns 10 .. 629
constexpr int32_t LANES = FLAME_LANES;              // pixels decided together

using U16x8 = uint16_t __attribute__((vector_size(16)));
using I16x8 = int16_t __attribute__((vector_size(16)));
using U32x4 = uint32_t __attribute__((vector_size(16)));
using U16x16 = uint16_t __attribute__((vector_size(32)));
using I16x16 = int16_t __attribute__((vector_size(32)));
using U32x8 = uint32_t __attribute__((vector_size(32)));
using U16x32 = uint16_t __attribute__((vector_size(64)));
using I16x32 = int16_t __attribute__((vector_size(64)));
using U32x16 = uint32_t __attribute__((vector_size(64)));

// --- The pass over vectors ---

// Whether every lane holds FLAME_EMPTY (all bits set).
template <typename U16>
inline __attribute__((always_inline)) bool AllEmpty(const U16& v) {
    static_assert(FLAME_EMPTY == 0xFFFF);
    uint64_t words[sizeof(U16) / 8];
    std::memcpy(words, &v, sizeof v);
    uint64_t all = ~uint64_t{0};
    for (uint64_t w : words) all &= w;
    return all == ~uint64_t{0};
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
                kind %= 6;   // the compiler turns the remainders into multiplications

                // x ^= x << 13; x ^= x >> 17; x ^= x << 5 on 32-bit x = h:l, in 16-bit pieces.
                const I16 takes = reinterpret_cast<I16&>(kind) == 1;
                U16 nextHi = h ^ ((h << 13) | (l >> 3));
                U16 nextLo = l ^ (l << 13);
                nextLo ^= nextHi >> 1;
                nextHi ^= (nextHi << 5) | (nextLo >> 11);
                nextLo ^= nextLo << 5;
                l = takes ? nextLo : l;
                h = takes ? nextHi : h;
                if (c >= WIDTH) continue;   // wholly past column 629: only drawn

                // Pixels whose neighbourhood is all empty stay empty, whatever was drawn.
                U16 belowLeft, b4, here, up;
                std::memcpy(&belowLeft, below + c - 1, sizeof belowLeft);
                std::memcpy(&b4, below + c + 4, sizeof b4);
                std::memcpy(&here, self + c, sizeof here);
                std::memcpy(&up, above + c, sizeof up);
                const U16 all = (belowLeft & b4) & (here & up);
                if (AllEmpty(all)) continue;
                const U16 m = l % 5;
                U16 b0, b1, b2, b3;
                std::memcpy(&b0, below + c, sizeof b0);
                std::memcpy(&b1, below + c + 1, sizeof b1);
                std::memcpy(&b2, below + c + 2, sizeof b2);
                std::memcpy(&b3, below + c + 3, sizeof b3);

                U16 drifted = m == 1 ? b1 : b0;
                drifted = m == 2 ? b2 : drifted;
                drifted = m == 3 ? b3 : drifted;
                drifted = m == 4 ? b4 : drifted;
                U16 out = kind == 3 ? here : up;   // 4 and 5 copy from above
                out = kind == 2 ? b0 : out;
                out = kind == 1 ? drifted : out;
                out = kind == 0 ? belowLeft : out;
                // The last piece reaches past column 629 (into the border and the start of the
                // row below): those lanes write back the value they read, unchanged.
                if (c + PIECE > WIDTH) out = laneIndex < static_cast<uint16_t>(WIDTH - c) ? out : here;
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

// --- The browser's pass ---

#if defined(__wasm_simd128__)
// WebAssembly has no 16-bit multiply-high and no unsigned 16-bit compare, and the browser turns
// each lane select into three instructions: there the pass has a version of its own, the same
// arithmetic spelled with the operations the browser does in one instruction each.
//
// The case needs no remainder, only which of three classes y = x >> 1 falls in modulo 3, and
// the low bit of x (x % 6 = 2 * (y % 3) + (x & 1)). 0xAAAB is the inverse of 3 modulo 65536, so
// t = y * 0xAAAB (16 bits) is y / 3 for multiples of 3, and for 15-bit y the three classes land
// in three ranges: 0 in [0, 10922], 1 at or above 32768 and 2 in [21846, 32767].
//
// The drift's x % 5 comes from i32x4.dot_i16x8_s, a signed 16 x 16 -> 32-bit multiply of the
// even and of the odd lanes: it is z % 5 of z = (x & 0x7FFF) - 2 * (x >> 15) in [-2, 32767], as
// 32768 is -2 modulo 5. Both are checked at compile time for every 16-bit x, so the picture
// stays the same.
constexpr int32_t THIRD_INVERSE = 0xAAAB, THIRD_ZERO_LAST = 10922;
constexpr int32_t FIFTH_MAGIC = 26215, FIFTH_SHIFT = 17;
constexpr bool WasmQuotientsExact() {
    for (int32_t x = 0; x < 65536; ++x) {
        const int32_t t = static_cast<int16_t>(static_cast<uint16_t>((x >> 1) * THIRD_INVERSE));
        const int32_t third = t < 0 ? 1 : t > THIRD_ZERO_LAST ? 2 : 0;
        if (2 * third + (x & 1) != x % 6) return false;
        const int32_t z = (x & 0x7FFF) - 2 * (x >> 15);
        const int64_t product = static_cast<int64_t>(z) * FIFTH_MAGIC;   // floor division below
        const int32_t q = static_cast<int32_t>(product >= 0 ? product >> FIFTH_SHIFT
                                                            : -((-product + (1 << FIFTH_SHIFT) - 1) >> FIFTH_SHIFT));
        if (z - 5 * q != x % 5) return false;
    }
    return true;
}
static_assert(WasmQuotientsExact());

// The even 16-bit lanes of a, the odd ones of b.
inline v128_t EvenOdd(v128_t a, v128_t b) { return wasm_i16x8_shuffle(a, b, 0, 9, 2, 11, 4, 13, 6, 15); }

// The loop's constant vectors, made once before it from a zero the compiler cannot see through,
// so that it does not fold them back into the loop body, where the browser may build each one
// anew at every use; made once, the browser keeps them in registers or reloads them with one
// instruction. (Measured: a few per cent of the pass.) Read only: not state.
struct WasmConstants {
    v128_t thirdInverse, thirdZeroLast, one, notSign, fifth, five, pairBytes, laneBytes, sixteen;
};

volatile int32_t opaqueZero = 0;

WasmConstants MakeWasmConstants() {
    const v128_t zero = wasm_i32x4_splat(opaqueZero);
    const auto keep = [&](v128_t v) { return wasm_v128_or(v, zero); };
    WasmConstants k;
    k.thirdInverse = keep(wasm_i16x8_splat(static_cast<int16_t>(THIRD_INVERSE)));
    k.thirdZeroLast = keep(wasm_i16x8_splat(THIRD_ZERO_LAST));
    k.one = keep(wasm_i16x8_splat(1));
    k.notSign = keep(wasm_i16x8_splat(32766));
    k.fifth = keep(wasm_i32x4_splat(FIFTH_MAGIC));
    k.five = keep(wasm_i16x8_splat(5));
    k.pairBytes = keep(wasm_i16x8_splat(0x0202));
    // Bytes 2w and 2w + 1 of a 16-value window, for the pixel in lane i reading window value
    // w = i + offset: offset * 0x0202 plus these.
    k.laneBytes = keep(wasm_i16x8_make(0x0100, 0x0302, 0x0504, 0x0706, 0x0908, 0x0B0A, 0x0D0C, 0x0F0E));
    k.sixteen = keep(wasm_i8x16_splat(16));
    return k;
}

inline __attribute__((always_inline)) v128_t RemainderOf5(v128_t x, const WasmConstants& k) {
    const v128_t z = wasm_i16x8_add(x, wasm_v128_and(wasm_i16x8_shr(x, 15), k.notSign));
    const v128_t even = wasm_i32x4_dot_i16x8(z, k.fifth);
    const v128_t odd = wasm_i32x4_dot_i16x8(wasm_i32x4_shr(z, 16), k.fifth);
    const v128_t q = EvenOdd(wasm_i32x4_shr(even, FIFTH_SHIFT), wasm_i32x4_shr(odd, FIFTH_SHIFT - 16));
    return wasm_i16x8_sub(z, wasm_i16x8_mul(q, k.five));
}

// One group's draws: the case of each of 8 pixels as masks, the drift generators stepped where
// the case is 1. g, l and h are the piece's generators.
struct FlameDraw {
    v128_t thirdOne, thirdTwo, odd, takes;
};

inline __attribute__((always_inline)) FlameDraw Draw(v128_t& g, v128_t& l, v128_t& h, const WasmConstants& k) {
    FlameDraw d;
    g = wasm_v128_xor(g, wasm_i32x4_shl(g, 13));
    g = wasm_v128_xor(g, wasm_u32x4_shr(g, 17));
    g = wasm_v128_xor(g, wasm_i32x4_shl(g, 5));
    const v128_t t = wasm_i16x8_mul(wasm_u16x8_shr(g, 1), k.thirdInverse);
    d.thirdOne = wasm_i16x8_shr(t, 15);
    d.thirdTwo = wasm_i16x8_gt(t, k.thirdZeroLast);
    d.odd = wasm_i16x8_eq(wasm_v128_and(g, k.one), k.one);
    d.takes = wasm_v128_andnot(d.odd, wasm_v128_or(d.thirdOne, d.thirdTwo));   // case 1

    // The halves' pieces never overlap, so they are joined with xor: an or of the two shifts is
    // taken for a funnel shift, which the compiler spells with an extra shift.
    v128_t nextHi = wasm_v128_xor(wasm_v128_xor(h, wasm_i16x8_shl(h, 13)), wasm_u16x8_shr(l, 3));
    v128_t nextLo = wasm_v128_xor(l, wasm_i16x8_shl(l, 13));
    nextLo = wasm_v128_xor(nextLo, wasm_u16x8_shr(nextHi, 1));
    nextHi = wasm_v128_xor(wasm_v128_xor(nextHi, wasm_i16x8_shl(nextHi, 5)), wasm_u16x8_shr(nextLo, 11));
    nextLo = wasm_v128_xor(nextLo, wasm_i16x8_shl(nextLo, 5));
    l = wasm_v128_bitselect(nextLo, l, d.takes);
    h = wasm_v128_bitselect(nextHi, h, d.takes);
    return d;
}

// The 8 pixels at self as drawn. Cases 0, 1 and 2 read the row below, at column - 1, + m and
// + 0: one window of 16 values from column - 1, each lane picking its own by byte shuffles.
// Case 0 is window value 0, case 2 value 1 (subtracting an all-ones mask adds 1), case 1 value
// m + 1.
inline __attribute__((always_inline)) v128_t Chosen(const FlameDraw& d, v128_t l, v128_t window0, v128_t window1,
                                                    v128_t here, v128_t up, const WasmConstants& k) {
    const v128_t offset = wasm_i16x8_sub(wasm_v128_and(RemainderOf5(l, k), d.takes), wasm_v128_or(d.odd, d.thirdOne));
    const v128_t bytes = wasm_i16x8_add(wasm_i16x8_mul(offset, k.pairBytes), k.laneBytes);
    const v128_t fromBelow = wasm_v128_or(wasm_i8x16_swizzle(window0, bytes),
                                          wasm_i8x16_swizzle(window1, wasm_i8x16_sub(bytes, k.sixteen)));
    const v128_t out = wasm_v128_bitselect(up, fromBelow, d.thirdTwo);    // cases 4 and 5
    return wasm_v128_bitselect(here, out, wasm_v128_and(d.odd, d.thirdOne));   // case 3
}

void FlameRowsWasm(uint16_t* layer, FlameState& state) {
    constexpr int PIECE = 8;
    constexpr int PIECES = LANES / PIECE;
    constexpr int32_t GROUPS = (WIDTH + LANES - 1) / LANES;   // the last reaches past the area
    static_assert(WIDTH % PIECE == 4);
    v128_t caseGen[PIECES], lo[PIECES], hi[PIECES];
    std::memcpy(caseGen, state.caseState, sizeof caseGen);
    std::memcpy(lo, state.driftLowState, sizeof lo);
    std::memcpy(hi, state.driftHighState, sizeof hi);
    const WasmConstants k = MakeWasmConstants();

    // The same draws in the same order as FlameRows, the four pieces of a group side by side
    // (their generators are independent, and one piece's chain of steps alone would leave the
    // processor waiting).
    for (int32_t row = BOTTOM_ROW; row >= TOP_ROW; --row) {
        uint16_t* self = layer + row * FRAME_WIDTH + LEFT;
        for (int32_t group = 0; group < GROUPS; ++group)
            for (int p = 0; p < PIECES; ++p) {
                const FlameDraw d = Draw(caseGen[p], lo[p], hi[p], k);
                const int32_t c = group * LANES + p * PIECE;
                if (c >= WIDTH) continue;   // wholly past column 629
                uint16_t* at = self + c;
                const v128_t window0 = wasm_v128_load(at + FRAME_WIDTH - 1);
                const v128_t window1 = wasm_v128_load(at + FRAME_WIDTH + 7);
                const v128_t here = wasm_v128_load(at);
                const v128_t up = wasm_v128_load(at - FRAME_WIDTH);
                const v128_t all = wasm_v128_and(wasm_v128_and(window0, window1), wasm_v128_and(here, up));
                static_assert(FLAME_EMPTY == 0xFFFF);   // + 1 makes it 0
                if (!wasm_v128_any_true(wasm_i16x8_add(all, k.one))) continue;
                const v128_t out = Chosen(d, lo[p], window0, window1, here, up, k);
                if (c + PIECE <= WIDTH) wasm_v128_store(at, out);
                else wasm_v128_store64_lane(at, out, 0);   // the last 4 pixels of the row
            }
    }
    std::memcpy(state.caseState, caseGen, sizeof caseGen);
    std::memcpy(state.driftLowState, lo, sizeof lo);
    std::memcpy(state.driftHighState, hi, sizeof hi);
}

void FlameRowsBaseline(uint16_t* layer, FlameState& state) { FlameRowsWasm(layer, state); }
#else
void FlameRowsBaseline(uint16_t* layer, FlameState& state) { FlameRows<U16x8, I16x8, U32x4>(layer, state); }
#endif

// --- Instruction sets and seed ---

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

bool FlamesSeeded(const FlameState& flames) { return flames.seeded; }

void SeedFlames(FlameState& flames, uint32_t seed) {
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

bool FlamePassOn(FlameInstructionSet set, FlameState& flames, uint16_t* layer) {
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

void FlamePass(FlameState& flames, uint16_t* layer) {
    static const FlameInstructionSet widest = Widest();
    FlamePassOn(widest, flames, layer);
}

// --- Merge ---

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

#if defined(__wasm_simd128__)
// The browser has no unsigned 16-bit compare and makes one of several instructions; a
// saturating subtraction is 0 exactly where layer < FLAME_MERGE_LIMIT, and one instruction.
void MergeBaseline(uint16_t* frame, const uint16_t* layer) {
    static_assert(FRAME_PIXELS % 8 == 0);
    const v128_t highest = wasm_i16x8_splat(static_cast<int16_t>(FLAME_MERGE_LIMIT - 1));
    for (int32_t i = 0; i < FRAME_PIXELS; i += 8) {
        const v128_t l = wasm_v128_load(layer + i);
        const v128_t f = wasm_v128_load(frame + i);
        const v128_t below = wasm_i16x8_eq(wasm_u16x8_sub_sat(l, highest), wasm_i16x8_splat(0));
        wasm_v128_store(frame + i, wasm_v128_bitselect(l, f, below));
    }
}
#else
void MergeBaseline(uint16_t* frame, const uint16_t* layer) { MergeRows<U16x8>(frame, layer); }
#endif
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
