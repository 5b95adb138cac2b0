// Impulse Tracker's sample decompression. Each block starts with its byte count and holds at
// most 32768 bytes of output (32768 8-bit or 16384 16-bit frames); the delta sums start from
// zero in every block. In the stream, a value of the current width is either a delta or, in
// three ways that depend on the width, a change of width:
//   widths 1..6:   the lowest negative value, then 3 (8-bit) or 4 (16-bit) bits of the new width;
//   widths 7..8 (7..16): a value among the 8 (16) around the top of the positive range;
//   width 9 (17):  the top bit set, and the low byte names the new width.
#include "player/formats/it_pack.h"

namespace {

constexpr int64_t BLOCK_OUTPUT_BYTES = 32768;

// Bits from one block, lowest bit first; past the block's end it reads zeros and notes it.
struct BitReader {
    const uint8_t* data;
    int64_t bytes;
    int64_t bitPosition;
    bool overrun;
};

uint32_t ReadBits(BitReader& b, int32_t count) {
    uint32_t value = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int64_t byte = b.bitPosition >> 3;
        if (byte >= b.bytes) {
            b.overrun = true;
            return value;
        }
        value |= static_cast<uint32_t>((b.data[byte] >> (b.bitPosition & 7)) & 1) << i;
        ++b.bitPosition;
    }
    return value;
}

// The widths of one sample size: the full width (9 or 17), the bits that name a new width after
// the escape of the small widths, and half the escape range of the middle widths.
struct Widths {
    int32_t full;
    int32_t smallEscapeBits;
    int32_t middleEscapes;
    int32_t sampleBits;
};

constexpr Widths NARROW = {9, 3, 4, 8};
constexpr Widths WIDE = {17, 4, 8, 16};

// Decodes one block's frames; false when its stream is damaged or cut short.
bool DecodeBlock(BitReader& b, const Widths& w, int16_t* output, int64_t frames, bool doubleDelta) {
    int32_t width = w.full;
    // Only the sums' low 8 or 16 bits matter: they wrap as unsigned numbers do.
    uint32_t sum = 0;
    uint32_t sumOfSums = 0;
    int64_t done = 0;
    while (done < frames) {
        if (width < 1 || width > w.full) return false;
        uint32_t value = ReadBits(b, width);
        if (b.overrun) return false;
        if (width < 7) {
            if (value == 1u << (width - 1)) {
                const int32_t named = static_cast<int32_t>(ReadBits(b, w.smallEscapeBits)) + 1;
                width = named < width ? named : named + 1;
                continue;
            }
        } else if (width < w.full) {
            const uint32_t border = ((w.full == 9 ? 0xFFu : 0xFFFFu) >> (w.full - width)) - w.middleEscapes;
            if (value > border && value <= border + 2 * w.middleEscapes) {
                const int32_t named = static_cast<int32_t>(value - border);
                width = named < width ? named : named + 1;
                continue;
            }
        } else if (value & (1u << (w.full - 1))) {
            width = static_cast<int32_t>((value + 1) & 0xFF);
            continue;
        }
        // A delta: the value's low bits as a signed number of the width (at most the sample's bits).
        const int32_t bits = width < w.sampleBits ? width : w.sampleBits;
        const int32_t shift = 32 - bits;
        const int32_t delta = static_cast<int32_t>(value << shift) >> shift;
        sum += static_cast<uint32_t>(delta);
        sumOfSums += sum;
        const uint32_t level = doubleDelta ? sumOfSums : sum;
        if (w.sampleBits == 8) output[done] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint8_t>(level)) << 8);
        else output[done] = static_cast<int16_t>(static_cast<uint16_t>(level));
        ++done;
    }
    return true;
}

}  // namespace

int64_t DecompressItSample(const uint8_t* input, int64_t inputBytes, int16_t* output, int64_t frames, bool wide,
                           bool doubleDelta) {
    const Widths& w = wide ? WIDE : NARROW;
    const int64_t blockFrames = BLOCK_OUTPUT_BYTES / (wide ? 2 : 1);
    int64_t at = 0;
    int64_t done = 0;
    while (done < frames) {
        if (inputBytes - at < 2) break;
        const int64_t blockBytes = input[at] | input[at + 1] << 8;
        at += 2;
        const int64_t available = blockBytes < inputBytes - at ? blockBytes : inputBytes - at;
        BitReader b = {input + at, available, 0, false};
        const int64_t count = frames - done < blockFrames ? frames - done : blockFrames;
        const bool whole = DecodeBlock(b, w, output + done, count, doubleDelta);
        at += available;
        if (!whole) break;
        done += count;
    }
    return at;
}
