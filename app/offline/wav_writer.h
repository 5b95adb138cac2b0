#pragma once
// The WAV writer for offline output (kvdplay render, kvdintro --capture): a 44-byte RIFF header
// and the frames behind it, written front to back through a file descriptor.
//
// A stream (a pipe, a terminal, a device) cannot be rewound, so its header must carry the real
// size up front: WavBegin takes the frame count when it is known and the writer then checks
// that exactly that many frames came. A seekable file may begin with the count unknown; the
// header is then written with no data and fixed up by WavFinish.
//
// The frames come in as the player makes them, 16-bit stereo. The default output, 16-bit
// stereo with no gain and full separation, is those bytes unchanged; anything else goes
// through float: gain, stereo separation, a mono fold-down, then 16-bit, 24-bit or float.
#include <cstddef>
#include <cstdint>
#include <vector>

enum class WavSample { S16, S24, F32 };

struct WavFormat {
    uint32_t rate = 44100;
    uint16_t channels = 2;           // 1 or 2
    WavSample sample = WavSample::S16;
};

// What happens to the player's frames on the way out.
struct WavMix {
    float gain = 1.0f;               // linear
    float separation = 1.0f;         // 1 = as mixed, 0 = both sides alike, up to 2 = wider
};

// One stereo frame (16-bit scale) through the mix: gain, separation, and for channels 1 the
// fold-down; out gets that many values, which it returns. Other writers share it.
int WavMixFrame(const WavMix& mix, uint16_t channels, float left, float right, float out[2]);

constexpr uint32_t WAV_HEADER_BYTES = 44;
constexpr uint64_t WAV_UNKNOWN_FRAMES = UINT64_MAX;

uint32_t WavBytesPerFrame(const WavFormat& format);
// The most frames a RIFF file can count (its sizes are 32-bit).
uint64_t WavMaxFrames(const WavFormat& format);
// The header for a file of frames frames (clamped to WavMaxFrames).
void WavHeader(const WavFormat& format, uint64_t frames, uint8_t header[WAV_HEADER_BYTES]);
// Parses "s16", "s24" or "f32".
bool ParseWavSample(const char* text, WavSample* sample);

struct WavWriter {
    int fd = -1;
    WavFormat format;
    WavMix mix;
    bool seekable = false;           // the header can be fixed up at the end
    uint64_t declaredFrames = 0;     // in the header as written first; WAV_UNKNOWN_FRAMES when not known
    uint64_t writtenFrames = 0;
    int error = 0;                   // errno of the first failed write, or EIO / EFBIG of our own
    std::vector<uint8_t> converted;  // one batch in the output format
    bool (*stop)() = nullptr;        // true when a write interrupted by a signal should give up
    // Set before WavBegin for a new regular file of the caller's, empty: whole blocks of zeros
    // are then passed over with a seek and left as holes, which read back as zeros (the silent
    // stretches of stems cost no writing and no disk).
    bool sparse = false;
    uint64_t offset = 0;             // bytes from the file's start to its end as written
    uint64_t hole = 0;               // zeros passed over at the end, not yet in the file
};

// Writes the header. frames is WAV_UNKNOWN_FRAMES when not known yet, which only a regular file
// the caller created itself may take (the header is then rewritten at offset 0 by WavFinish);
// anything else fails with EINVAL. The descriptor stays the caller's.
bool WavBegin(WavWriter& w, int fd, const WavFormat& format, const WavMix& mix, uint64_t frames);
// Appends frames of 16-bit interleaved stereo, converted. False once a write has failed or the
// frames would pass what the header declared or what a RIFF file can count.
bool WavWriteFrames(WavWriter& w, const int16_t* stereo, uint64_t frames);
// The same from float frames on the 16-bit scale (32767 full), before any rounding or clipping:
// the gain and the fold-down then work on the full resolution, and s16 is rounded (halves to
// even) and clipped once, as the player does.
bool WavWriteFloatFrames(WavWriter& w, const float* stereo, uint64_t frames);
// Seekable with an unknown count: writes the real header. A stream: checks that the declared
// count was met (error EIO when not). Does not close the descriptor.
bool WavFinish(WavWriter& w);
// True when the mix leaves the frames as they are (gain 1, separation 1, stereo s16).
bool WavMixIsIdentity(const WavFormat& format, const WavMix& mix);
// Writes all of size bytes, through EINTR, unless stop() becomes true. False with errno set.
bool WriteAll(int fd, const void* bytes, size_t size, bool (*stop)() = nullptr);
