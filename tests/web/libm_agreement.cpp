// Writes, as raw doubles, the results of every math-library call the scene and the player make
// (sin, cos, exp2) over the arguments they use: ten minutes of scene frames, one per millisecond,
// the point cloud's set-up, the cloud's group scales, the vibrato tables and the frequencies.
// libm_agreement.sh builds it natively (glibc) and for the page (emscripten's libc) and counts
// the results that differ, part by part.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <numbers>

namespace {

FILE* out;

void Put(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    std::fwrite(&bits, sizeof bits, 1, out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: libm_agreement OUT.bin\n");
        return 2;
    }
    out = std::fopen(argv[1], "wb");
    if (!out) return 1;
    // part 0: the frame's calls (scene/scene.cpp ComposeFrame, raster/matrix.cpp rotations).
    for (int32_t ms = 0; ms < 600000; ++ms) {
        const float t = static_cast<float>(ms * 0.001);
        Put(std::sin(2.0 * t));
        const double a = t * 0.1f;
        Put(std::sin(a));
        Put(std::cos(a));
        Put(std::sin(static_cast<double>(t)));
        for (int i = 0; i < 20; ++i) Put(std::cos(0.5 * i * t));
        const double q = t * (1.0f / 6);
        Put(std::sin(q));
        Put(std::cos(q));
        Put(std::sin(0.25 * t));
        for (double angle : {6.28 * std::sin(a), 6.28 * std::cos(a), -6.28 * std::sin(a)}) {
            Put(std::cos(angle));
            Put(std::sin(angle));
        }
    }
    // part 1: the point cloud's set-up (BuildCloud) with its rotations.
    const float k1 = 1.0f / 191, k2 = 1.0f / 181, k3 = 1.0f / 157, k4 = 1.0f / 203;
    for (int i = 0; i < 4096; ++i) {
        const float f = static_cast<float>(i);
        Put(std::sin(static_cast<double>(f * k1)));
        for (double angle : {-6.283 * std::cos(static_cast<double>(f * k2)), 6.283 * std::cos(static_cast<double>(f * k3)),
                             6.283 * std::sin(static_cast<double>(f * k4))}) {
            Put(angle);
            Put(std::cos(angle));
            Put(std::sin(angle));
        }
    }
    // part 2: the cloud's group scales, sin of whole seconds.
    for (int s = 0; s < 100000; ++s) Put(std::sin(static_cast<double>(s)));
    // part 3: the player's vibrato and tremolo tables, its period table and its frequencies
    // (8363 * 2^(k / 768), truncated, for every period the linear table can reach).
    for (int phase = 0; phase < 64; ++phase) Put(std::sin(std::numbers::pi * phase / 32.0));
    for (int q = 0; q < 256; ++q) Put(std::sin(2.0 * std::numbers::pi * q / 256.0));
    for (int m = -200; m < 400; ++m) Put(static_cast<int32_t>(13.375 * std::exp2((132 - m) / 12.0)));
    for (int k = -40000; k < 40000; ++k) Put(std::trunc(8363.0 * std::exp2(k / 768.0)));
    // part 4: what the frame makes of part 0's results: the positions and table indices it
    // truncates to whole numbers, and the rotations' sines and cosines as the floats of the matrices.
    for (int32_t ms = 0; ms < 600000; ++ms) {
        const float t = static_cast<float>(ms * 0.001);
        const double s2 = std::sin(2.0 * t);
        Put(static_cast<int32_t>(30 * s2 + 113));
        Put(static_cast<int32_t>(30 * s2 + 120));
        const double k = 6 * std::sin(static_cast<double>(t)) + 6;
        for (int32_t i = 0; i < 20; ++i) {
            Put(static_cast<int32_t>(i * std::cos(0.5 * i * t) + 30));
            Put(static_cast<int32_t>(i * k));
        }
        const double q = t * (1.0f / 6);
        const double s6 = std::sin(q);
        for (double pulse : {std::sin(0.25 * t), s2, s6}) Put(static_cast<int32_t>(50 * (pulse + 1)));
        Put(static_cast<int32_t>(220 * s6 + 240));
        Put(static_cast<int32_t>(300 * std::cos(q) + 320));
        const double a = t * 0.1f;
        for (double angle : {6.28 * std::sin(a), 6.28 * std::cos(a), -6.28 * std::sin(a)}) {
            Put(static_cast<float>(std::cos(angle)));
            Put(static_cast<float>(std::sin(angle)));
        }
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
