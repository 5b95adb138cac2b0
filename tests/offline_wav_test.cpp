// The offline WAV writer: the header of each format, and a stream's declared size held to.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "app/offline/wav_writer.h"

namespace {

uint32_t Field(const uint8_t* h, int at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | h[at + i];
    return v;
}

TEST(OfflineWav, HeaderOfEachFormat) {
    struct Case {
        WavSample sample;
        uint16_t channels;
        uint32_t tag, frameBytes, bits;
    };
    const Case cases[] = {
        {WavSample::S16, 2, 1, 4, 16}, {WavSample::S16, 1, 1, 2, 16}, {WavSample::S24, 2, 1, 6, 24},
        {WavSample::S24, 1, 1, 3, 24}, {WavSample::F32, 2, 3, 8, 32}, {WavSample::F32, 1, 3, 4, 32},
    };
    for (const Case& c : cases) {
        WavFormat f;
        f.rate = 22500;
        f.channels = c.channels;
        f.sample = c.sample;
        uint8_t h[WAV_HEADER_BYTES];
        WavHeader(f, 1000, h);
        EXPECT_EQ(0, std::memcmp(h, "RIFF", 4));
        EXPECT_EQ(36 + 1000 * c.frameBytes, Field(h, 4, 4));
        EXPECT_EQ(c.tag, Field(h, 20, 2));
        EXPECT_EQ(c.channels, Field(h, 22, 2));
        EXPECT_EQ(22500u, Field(h, 24, 4));
        EXPECT_EQ(22500 * c.frameBytes, Field(h, 28, 4));
        EXPECT_EQ(c.frameBytes, Field(h, 32, 2));
        EXPECT_EQ(c.bits, Field(h, 34, 2));
        EXPECT_EQ(1000 * c.frameBytes, Field(h, 40, 4));
        // The sizes are 32-bit: the most frames a file can count still fit.
        WavHeader(f, WavMaxFrames(f) + 5, h);
        EXPECT_LE(uint64_t(Field(h, 40, 4)) + 36, 0xFFFFFFFFull);
    }
}

// A pipe cannot be rewound: its size must be known up front, and exactly that many frames come.
TEST(OfflineWav, StreamHoldsToItsDeclaredSize) {
    const std::vector<int16_t> frames(64, 7);
    struct Case {
        uint64_t declared;
        uint64_t written;   // in two writes of half each
        bool begins, writes, finishes;
    };
    const Case cases[] = {
        {WAV_UNKNOWN_FRAMES, 0, false, false, false},   // no size: refused before a byte goes out
        {32, 32, true, true, true},
        {32, 16, true, true, false},                    // short: the header would lie
        {16, 32, true, false, false},                   // long: the frames past it are refused
    };
    for (const Case& c : cases) {
        int fds[2];
        ASSERT_EQ(0, pipe(fds));
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        WavWriter w;
        const bool began = WavBegin(w, fds[1], WavFormat{}, WavMix{}, c.declared);
        EXPECT_EQ(c.begins, began);
        if (began) {
            const bool wrote = WavWriteFrames(w, frames.data(), c.written / 2) &&
                               WavWriteFrames(w, frames.data(), c.written / 2);
            EXPECT_EQ(c.writes, wrote);
            EXPECT_EQ(c.finishes, wrote && WavFinish(w));
        }
        close(fds[1]);
        close(fds[0]);
    }
}

// The default output is the player's bytes unchanged; f32 keeps every 16-bit value exactly.
TEST(OfflineWav, ConversionsOfTheSameFrames) {
    char path[] = "/tmp/kvd-wav-test-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    unlink(path);
    const int16_t frames[] = {0, -1, 32767, -32768, 1234, -4321};
    WavFormat f;
    f.sample = WavSample::F32;
    WavWriter w;
    ASSERT_TRUE(WavBegin(w, fd, f, WavMix{}, WAV_UNKNOWN_FRAMES));
    ASSERT_TRUE(WavWriteFrames(w, frames, 3));
    ASSERT_TRUE(WavFinish(w));
    uint8_t file[WAV_HEADER_BYTES + 24];
    ASSERT_EQ(ssize_t(sizeof file), pread(fd, file, sizeof file, 0));
    EXPECT_EQ(24u, Field(file, 40, 4));   // fixed up at the end
    for (int i = 0; i < 6; ++i) {
        float v;
        std::memcpy(&v, file + WAV_HEADER_BYTES + 4 * i, 4);
        EXPECT_EQ(float(frames[i]) / 32768.0f, v);
    }
    close(fd);
    EXPECT_TRUE(WavMixIsIdentity(WavFormat{}, WavMix{}));
    EXPECT_FALSE(WavMixIsIdentity(f, WavMix{}));
}

}  // namespace

namespace {

std::vector<uint8_t> FileBytes(int fd) {
    std::vector<uint8_t> bytes(size_t(lseek(fd, 0, SEEK_END)));
    EXPECT_EQ(ssize_t(bytes.size()), pread(fd, bytes.data(), bytes.size(), 0));
    return bytes;
}

}  // namespace

// A sparse writer leaves runs of zeros as holes: the file must read back byte for byte as the
// one written out in full, whether the zeros come first, between sounds or last (where only
// the file's length holds them), and in batches that do not line up with the blocks.
TEST(OfflineWav, SparseFileReadsBackAsWritten) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int16_t>> runs;   // frames, value
        uint64_t declared;                           // or WAV_UNKNOWN_FRAMES
    };
    const Case cases[] = {
        {"all silent", {{20000, 0}}, 20000},
        {"silent at the end", {{300, 5}, {9000, 0}}, WAV_UNKNOWN_FRAMES},
        {"silent to the last block's end", {{300, 5}, {3785, 0}}, WAV_UNKNOWN_FRAMES},   // 16384 bytes
        {"silent to the last block's end, size known", {{300, 5}, {3785, 0}}, 4085},
        {"silent at the start", {{9000, 0}, {10, -3}}, 9010},
        {"sound between silences", {{5000, 0}, {1, 1}, {5000, 0}, {1025, -1}, {4000, 0}}, WAV_UNKNOWN_FRAMES},
        {"no silence", {{3000, 9}}, 3000},
    };
    char pattern[] = "/tmp/kvd-sparse-XXXXXX";
    const int dir = mkdtemp(pattern) ? 0 : -1;
    ASSERT_EQ(0, dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int16_t> frames;
        for (const auto& [count, value] : c.runs) frames.insert(frames.end(), size_t(count) * 2, value);
        std::vector<uint8_t> files[2];
        for (int sparse = 0; sparse < 2; ++sparse) {
            const std::string name = std::string(pattern) + "/" + std::to_string(sparse);
            const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
            ASSERT_GE(fd, 0);
            WavWriter w;
            w.sparse = sparse == 1;
            WavFormat f;
            ASSERT_TRUE(WavBegin(w, fd, f, WavMix{}, c.declared));
            // In batches of 2049 frames (each holds a whole block or two, never lined up with them),
            // as floats for half of them and as 16-bit for the rest.
            std::vector<float> floats;
            for (size_t at = 0; at < frames.size() / 2; at += 2049) {
                const size_t n = std::min<size_t>(2049, frames.size() / 2 - at);
                if ((at / 2049) % 2) {
                    floats.assign(frames.begin() + long(at * 2), frames.begin() + long((at + n) * 2));
                    ASSERT_TRUE(WavWriteFloatFrames(w, floats.data(), n));
                } else {
                    ASSERT_TRUE(WavWriteFrames(w, frames.data() + at * 2, n));
                }
            }
            ASSERT_TRUE(WavFinish(w));
            files[sparse] = FileBytes(fd);
            close(fd);
            unlink(name.c_str());
        }
        EXPECT_EQ(WAV_HEADER_BYTES + frames.size() * 2, files[0].size());
        EXPECT_TRUE(files[0] == files[1]);
    }
    rmdir(pattern);
}
