#include "app/offline/wav_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>   // a compiler header: SSE2 is part of every x86-64
#endif

namespace {

void Put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

constexpr uint16_t FORMAT_PCM = 1;
constexpr uint16_t FORMAT_FLOAT = 3;

uint32_t BytesPerSample(WavSample s) { return s == WavSample::S16 ? 2 : s == WavSample::S24 ? 3 : 4; }

// One output sample from a float in 16-bit units (32767 is full scale).
uint8_t* PutSample(uint8_t* p, float v, WavSample s) {
    switch (s) {
    case WavSample::S16: {
        const float c = std::clamp(std::nearbyint(v), -32768.0f, 32767.0f);
        Put16(p, uint32_t(int32_t(c)));
        return p + 2;
    }
    case WavSample::S24: {
        const float c = std::clamp(std::nearbyint(v * 256.0f), -8388608.0f, 8388607.0f);
        const uint32_t u = uint32_t(int32_t(c));
        p[0] = uint8_t(u);
        p[1] = uint8_t(u >> 8);
        p[2] = uint8_t(u >> 16);
        return p + 3;
    }
    case WavSample::F32: {
        const float f = v / 32768.0f;
        uint32_t u;
        std::memcpy(&u, &f, 4);
        Put32(p, u);
        return p + 4;
    }
    }
    return p;
}

// T: int16_t (the player's PCM) or float (its frames before rounding, on the same scale).
template <typename T>
void Convert(WavWriter& w, const T* stereo, uint64_t frames) {
    const uint32_t bytes = WavBytesPerFrame(w.format);
    w.converted.resize(size_t(frames) * bytes);
    uint8_t* p = w.converted.data();
    for (uint64_t i = 0; i < frames; ++i) {
        float out[2];
        const int n = WavMixFrame(w.mix, w.format.channels, float(stereo[2 * i]), float(stereo[2 * i + 1]), out);
        for (int c = 0; c < n; ++c) p = PutSample(p, out[c], w.format.sample);
    }
}

}  // namespace

int WavMixFrame(const WavMix& mix, uint16_t channels, float left, float right, float out[2]) {
    const float l = left * mix.gain;
    const float r = right * mix.gain;
    const float mid = (l + r) * 0.5f;
    if (channels == 1) {
        out[0] = mid;
        return 1;
    }
    const float side = (l - r) * 0.5f * mix.separation;
    out[0] = mid + side;
    out[1] = mid - side;
    return 2;
}

uint32_t WavBytesPerFrame(const WavFormat& format) { return BytesPerSample(format.sample) * format.channels; }

uint64_t WavMaxFrames(const WavFormat& format) {
    return (0xFFFFFFFFull - (WAV_HEADER_BYTES - 8)) / WavBytesPerFrame(format);
}

void WavHeader(const WavFormat& format, uint64_t frames, uint8_t h[WAV_HEADER_BYTES]) {
    const uint32_t frameBytes = WavBytesPerFrame(format);
    const uint32_t dataBytes = uint32_t(std::min(frames, WavMaxFrames(format)) * frameBytes);
    std::memcpy(h, "RIFF", 4);
    Put32(h + 4, WAV_HEADER_BYTES - 8 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 16);
    Put16(h + 20, format.sample == WavSample::F32 ? FORMAT_FLOAT : FORMAT_PCM);
    Put16(h + 22, format.channels);
    Put32(h + 24, format.rate);
    Put32(h + 28, format.rate * frameBytes);
    Put16(h + 32, frameBytes);
    Put16(h + 34, BytesPerSample(format.sample) * 8);
    std::memcpy(h + 36, "data", 4);
    Put32(h + 40, dataBytes);
}

bool ParseWavSample(const char* text, WavSample* sample) {
    if (std::strcmp(text, "s16") == 0) *sample = WavSample::S16;
    else if (std::strcmp(text, "s24") == 0) *sample = WavSample::S24;
    else if (std::strcmp(text, "f32") == 0) *sample = WavSample::F32;
    else return false;
    return true;
}

bool WavMixIsIdentity(const WavFormat& format, const WavMix& mix) {
    return format.sample == WavSample::S16 && format.channels == 2 && mix.gain == 1.0f && mix.separation == 1.0f;
}

bool WriteAll(int fd, const void* bytes, size_t size, bool (*stop)()) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR && !(stop && stop())) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

namespace {

constexpr uint64_t SPARSE_BLOCK = 4096;   // the file system's block on every system we write to

bool AllZero(const uint8_t* p, size_t n) { return n == 0 || (p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0); }

// Appends bytes at the file's end: in a sparse writer a block that the bytes fill with zeros
// from its start to its end is passed over, the others written in as few calls as they make.
bool Append(WavWriter& w, const void* bytes, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    if (!w.sparse) {
        w.offset += size;
        return WriteAll(w.fd, p, size, w.stop);
    }
    while (size > 0) {
        // Zero blocks first, then the run of bytes up to the next zero block (or the end).
        size_t run = 0;
        while (run < size) {
            const size_t piece = std::min<uint64_t>(size - run, SPARSE_BLOCK - (w.offset + run) % SPARSE_BLOCK);
            if (piece == SPARSE_BLOCK && AllZero(p + run, piece)) {
                if (run > 0) break;
                w.hole += piece;
                w.offset += piece;
                p += piece;
                size -= piece;
                continue;
            }
            run += piece;
        }
        if (run == 0) continue;
        if (w.hole > 0) {
            if (lseek(w.fd, off_t(w.hole), SEEK_CUR) < 0) return false;
            w.hole = 0;
        }
        if (!WriteAll(w.fd, p, run, w.stop)) return false;
        w.offset += run;
        p += run;
        size -= run;
    }
    return true;
}

}  // namespace

bool WavBegin(WavWriter& w, int fd, const WavFormat& format, const WavMix& mix, uint64_t frames) {
    w.fd = fd;
    w.offset = 0;
    w.hole = 0;
    w.format = format;
    w.mix = mix;
    w.writtenFrames = 0;
    w.error = 0;
    // Only a regular file is rewound: lseek also succeeds on /dev/null and on some devices.
    struct stat st;
    w.seekable = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    w.declaredFrames = frames;
    if (frames == WAV_UNKNOWN_FRAMES && !w.seekable) {
        w.error = EINVAL;
        return false;
    }
    if (frames != WAV_UNKNOWN_FRAMES && frames > WavMaxFrames(format)) {
        w.error = EFBIG;
        return false;
    }
    uint8_t header[WAV_HEADER_BYTES];
    WavHeader(format, frames == WAV_UNKNOWN_FRAMES ? 0 : frames, header);
    if (!Append(w, header, sizeof header)) w.error = errno;
    return w.error == 0;
}

namespace {

// False, with the error, when frames more would pass what the header declared or can count.
bool RoomFor(WavWriter& w, uint64_t frames) {
    if (w.error) return false;
    const uint64_t limit = w.declaredFrames == WAV_UNKNOWN_FRAMES ? WavMaxFrames(w.format) : w.declaredFrames;
    if (frames > limit - w.writtenFrames) {
        w.error = w.declaredFrames == WAV_UNKNOWN_FRAMES ? EFBIG : EIO;
        return false;
    }
    return true;
}

bool Written(WavWriter& w, bool ok, uint64_t frames) {
    if (!ok) {
        w.error = errno;
        return false;
    }
    w.writtenFrames += frames;
    return true;
}

}  // namespace

bool WavWriteFrames(WavWriter& w, const int16_t* stereo, uint64_t frames) {
    if (!RoomFor(w, frames)) return false;
    bool ok;
    if (WavMixIsIdentity(w.format, w.mix)) {
        ok = Append(w, stereo, size_t(frames) * 4);
    } else {
        Convert(w, stereo, frames);
        ok = Append(w, w.converted.data(), w.converted.size());
    }
    return Written(w, ok, frames);
}

namespace {

// Float frames with no gain and no fold-down, in 16-bit or float samples: plain loops, vectors
// where they pay, for the many tracks of stems. Same rounding and clipping as PutSample (the
// rounder trick gives nearest with halves to even, as nearbyint does in the default mode).
bool ConvertPlain(WavWriter& w, const float* stereo, uint64_t frames) {
    const size_t values = size_t(frames) * 2;
    if (w.format.sample == WavSample::S16) {
        w.converted.resize(values * 2);
        int16_t* out = reinterpret_cast<int16_t*>(w.converted.data());
        constexpr float ROUNDER = 12582912.0f;   // 1.5 x 2^23
        size_t i = 0;
#if defined(__SSE2__)
        // Eight at a time: clip, convert (nearest, halves to even), pack.
        const __m128 low = _mm_set1_ps(-32768.0f), high = _mm_set1_ps(32767.0f);
        for (; i + 8 <= values; i += 8) {
            const __m128 a = _mm_max_ps(_mm_min_ps(_mm_loadu_ps(stereo + i), high), low);
            const __m128 b = _mm_max_ps(_mm_min_ps(_mm_loadu_ps(stereo + i + 4), high), low);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b)));
        }
#endif
        for (; i < values; ++i) {
            const float clipped = std::min(32767.0f, std::max(-32768.0f, stereo[i]));
            out[i] = int16_t(int32_t((clipped + ROUNDER) - ROUNDER));
        }
        return true;
    }
    if (w.format.sample == WavSample::F32) {
        w.converted.resize(values * 4);
        float* out = reinterpret_cast<float*>(w.converted.data());
        // Times 2^-15, which is exactly the division by 32768 that PutSample does.
        constexpr float SCALE = 1.0f / 32768.0f;
        size_t i = 0;
#if defined(__SSE2__)
        for (; i + 4 <= values; i += 4) _mm_storeu_ps(out + i, _mm_mul_ps(_mm_loadu_ps(stereo + i), _mm_set1_ps(SCALE)));
#endif
        for (; i < values; ++i) out[i] = stereo[i] * SCALE;
        return true;
    }
    return false;
}

}  // namespace

bool WavWriteFloatFrames(WavWriter& w, const float* stereo, uint64_t frames) {
    if (!RoomFor(w, frames)) return false;
    // The plain loops hold for a little-endian machine, which every target of ours is.
    const bool plain = w.format.channels == 2 && w.mix.gain == 1.0f && w.mix.separation == 1.0f &&
                       __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
    if (!plain || !ConvertPlain(w, stereo, frames)) Convert(w, stereo, frames);
    return Written(w, Append(w, w.converted.data(), w.converted.size()), frames);
}

bool WavFinish(WavWriter& w) {
    if (w.error) return false;
    // Zeros passed over at the end are made part of the file.
    if (w.hole > 0 && ftruncate(w.fd, off_t(w.offset)) != 0) w.error = errno ? errno : EIO;
    if (w.error) return false;
    w.hole = 0;
    if (w.declaredFrames != WAV_UNKNOWN_FRAMES) {
        if (w.writtenFrames != w.declaredFrames) w.error = EIO;
        return w.error == 0;
    }
    uint8_t header[WAV_HEADER_BYTES];
    WavHeader(w.format, w.writtenFrames, header);
    errno = 0;
    if (lseek(w.fd, 0, SEEK_SET) != 0 || !WriteAll(w.fd, header, sizeof header, w.stop)) w.error = errno ? errno : EIO;
    return w.error == 0;
}
