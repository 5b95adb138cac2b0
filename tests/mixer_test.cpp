// The mixer: gain ramps, the partner fade, loop boundaries, interpolation, edge reads, silent
// voices and the conversion to 16-bit PCM. Samples are built in code; every test mixes the
// voices of a fresh player.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "player/driver.h"
#include "player/kvdplayer.h"
#include "player/mixer.h"
#include "player/player.h"
#include "player/song.h"

namespace {

// A sample whose storage is laid out as the loader leaves it: the frames, then 8 guard frames
// that are zero but for the loop guard frame at the loop end.
struct TestSample {
    std::vector<int16_t> storage;
    Sample sample = {};

    TestSample(const std::vector<int16_t>& frames, uint8_t loopType, uint32_t loopStart = 0, uint32_t loopLength = 0) {
        storage = frames;
        storage.resize(frames.size() + SAMPLE_GUARD_FRAMES, 0);
        sample.data = storage.data();
        sample.length = uint32_t(frames.size());
        sample.loopType = loopType;
        sample.bits = 16;
        sample.loopStart = loopType == LOOP_NONE ? 0 : loopStart;
        sample.loopLength = loopType == LOOP_NONE ? uint32_t(frames.size()) : loopLength;
        const uint32_t end = sample.loopStart + sample.loopLength;
        if (loopType == LOOP_FORWARD) storage[end] = storage[sample.loopStart];
        if (loopType == LOOP_PINGPONG) storage[end] = storage[end - 1];
    }
};

uint64_t PositionOf(const MixVoice& v) { return (uint64_t(v.positionInt) << 32) | v.positionFrac; }

void SetPosition(MixVoice& v, uint64_t p) {
    v.positionInt = uint32_t(p >> 32);
    v.positionFrac = uint32_t(p);
}

void SetStep(MixVoice& v, uint64_t s) {
    v.stepInt = uint32_t(s >> 32);
    v.stepFrac = uint32_t(s);
}

constexpr uint64_t ONE = uint64_t(1) << 32;

class Mixer : public testing::Test {
public:   // the helpers below share the fixture
    void SetUp() override { Fresh(); }
    void TearDown() override { DestroyPlayer(player); }

    // A new player for the next case of a table.
    void Fresh() {
        DestroyPlayer(player);
        player = CreatePlayer(nullptr);   // the ramps of 44100 Hz: 128 frames
        voices = player->voices;
    }

    void Mix(float* frames, int32_t count) { MixVoices(player, frames, count); }

    Player* player = nullptr;
    MixVoice* voices = nullptr;

    // A voice at a note start: levels and ramp at 0, forward, step 1.0 unless given.
    MixVoice& Start(int number, Sample& s, int32_t left, int32_t right, uint64_t step = ONE) {
        MixVoice& v = voices[number];
        v.sample = &s;
        v.leftTarget = left;
        v.rightTarget = right;
        v.direction = DIRECTION_FORWARD;
        SetStep(v, step);
        return v;
    }

    // A voice that has finished its ramp: levels on the targets.
    MixVoice& Steady(int number, Sample& s, int32_t left, int32_t right, uint64_t step = ONE) {
        MixVoice& v = Start(number, s, left, right, step);
        v.leftLevel = left * 256;
        v.rightLevel = right * 256;
        v.lastLeftTarget = left;
        v.lastRightTarget = right;
        return v;
    }
};

TEST_F(Mixer, NoteStartRampsUpOverRampFramesThenHoldsTheTargetExactly) {
    // The loop cuts the runs every 50 frames, so the ramp also crosses runs.
    TestSample s(std::vector<int16_t>(50, 16384), LOOP_FORWARD, 0, 50);
    MixVoice& v = Start(0, s.sample, 200, 0);
    std::vector<float> out(2 * 300, 0.0f);
    Mix(out.data(), 300);

    const double slope = (200.0 / 255.0) / 128.0;
    for (int k = 0; k < 128; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(out[2 * k], 16384.0 * slope * k, 0.05);
        EXPECT_EQ(out[2 * k + 1], 0.0f);
    }
    const float held = 16384.0f * (200.0f * (1.0f / 255.0f));
    for (int k = 128; k < 300; ++k) EXPECT_EQ(out[2 * k], held) << k;
    EXPECT_EQ(v.rampRemaining, 0);
    EXPECT_EQ(v.leftLevel, 200 * 256);
    EXPECT_EQ(v.rightLevel, 0);
}

TEST_F(Mixer, RampLengthFollowsTheDriverAndRestartsOnATargetChange) {
    ASSERT_TRUE(SetOutputRate(player, 11500));   // ramps of 33 frames
    TestSample s(std::vector<int16_t>(1000, 10000), LOOP_NONE);
    MixVoice& v = Start(0, s.sample, 255, 255);
    std::vector<float> out(2 * 40, 0.0f);
    Mix(out.data(), 20);   // 20 frames into the ramp
    EXPECT_EQ(v.rampRemaining, 13);
    const int32_t level = v.leftLevel;
    EXPECT_NEAR(level, 255.0 * 256.0 * 20.0 / 33.0, 2.0);

    // A new target mid-ramp starts a fresh ramp of full length from the current level.
    v.leftTarget = 0;
    Mix(out.data() + 40, 20);
    EXPECT_EQ(v.rampRemaining, 13);
    EXPECT_NEAR(out[40], 10000.0 * level / 65280.0, 0.5);
    const double fall = 10000.0 * (0 - (level >> 8)) / 255.0 / 33.0;
    EXPECT_NEAR(out[42] - out[40], fall, 0.5);
    // The right side's ramp restarts too, still heading for 255.
    EXPECT_GT(out[41 + 2 * 19], out[41]);
}

TEST_F(Mixer, PartnerFadesOutWhileTheNewNoteRampsUp) {
    TestSample a(std::vector<int16_t>(4000, 1000), LOOP_NONE);
    TestSample b(std::vector<int16_t>(4000, 1000), LOOP_FORWARD, 0, 4000);
    MixVoice& old = Steady(3, a.sample, 255, 255);
    std::vector<float> out(2 * 10, 0.0f);
    Mix(out.data(), 10);

    // What the sequencer does on a note start while voice 3 sounds.
    voices[35] = old;
    voices[35].number = 35;
    old.volume = 0;
    old.leftTarget = 0;
    old.rightTarget = 0;
    MixVoice& fresh = voices[35];
    fresh.sample = &b.sample;
    SetPosition(fresh, 0);
    fresh.leftLevel = 0;
    fresh.rightLevel = 0;
    fresh.rampRemaining = 0;

    std::vector<float> both(2 * 200, 0.0f);
    Mix(both.data(), 200);
    for (int k = 0; k < 200; ++k) EXPECT_NEAR(both[2 * k], 1000.0, 0.05) << k;   // one falls as the other rises
    EXPECT_EQ(old.leftLevel, 0);
    EXPECT_EQ(old.rampRemaining, 0);
    ASSERT_NE(old.sample, nullptr);   // still playing, silently
    EXPECT_EQ(old.positionInt, 210u);

    // Alone, the old voice falls linearly to silence over the ramp.
    fresh.sample = nullptr;
    old.leftTarget = 255;
    old.lastLeftTarget = 255;
    old.leftLevel = 255 * 256;
    old.rightLevel = 255 * 256;
    old.rightTarget = 255;
    old.lastRightTarget = 255;
    Mix(both.data(), 1);   // settle: no ramp
    old.leftTarget = 0;
    old.rightTarget = 0;
    std::vector<float> fade(2 * 140, 0.0f);
    Mix(fade.data(), 140);
    for (int k = 0; k < 128; ++k) EXPECT_NEAR(fade[2 * k], 1000.0 * (1.0 - k / 128.0), 0.05) << k;
    for (int k = 128; k < 140; ++k) EXPECT_EQ(fade[2 * k], 0.0f) << k;
}

// Frame-by-frame model of a voice: acts exactly when the position reaches the boundary. For the
// steps used here the mixer's one-division estimate is exact, so the two must agree bit for bit.
std::vector<float> ModelVoice(const Sample& s, uint64_t position, uint64_t step, int32_t direction, int frames, float gain) {
    std::vector<float> out;
    const uint64_t loopStart = uint64_t(s.loopStart) << 32;
    const uint64_t loopEnd = uint64_t(s.loopStart + s.loopLength) << 32;
    for (int k = 0; k < frames; ++k) {
        const uint32_t i = uint32_t(position >> 32);
        const float t = float(int32_t(uint32_t(position) >> 1)) * (1.0f / 2147483648.0f);
        const float a = s.data[i], b = s.data[i + 1];
        out.push_back((a + t * (b - a)) * gain);
        position &= ~uint64_t(1);
        position = direction == DIRECTION_FORWARD ? position + step : position - step;
        for (;;) {
            if (direction == DIRECTION_FORWARD && position >= loopEnd) {
                if (s.loopType == LOOP_FORWARD) position -= uint64_t(s.loopLength) << 32;
                else if (s.loopType == LOOP_PINGPONG) position = 2 * loopEnd - 1 - position, direction = DIRECTION_BACKWARD;
                else return out;
            } else if (direction == DIRECTION_BACKWARD && position < loopStart) {
                position = 2 * loopStart - 1 - position;
                direction = DIRECTION_FORWARD;
            } else {
                break;
            }
        }
    }
    return out;
}

TEST_F(Mixer, ForwardAndPingPongLoopsContinueAtTheRightFrame) {
    std::vector<int16_t> ramp(16);
    for (int i = 0; i < 16; ++i) ramp[i] = int16_t(100 * i + 50);
    TestSample forward(ramp, LOOP_FORWARD, 4, 8);
    TestSample pingpong(ramp, LOOP_PINGPONG, 4, 8);
    TestSample none(ramp, LOOP_NONE);
    struct Case { const char* name; Sample* s; uint64_t start; uint64_t step; int32_t direction; };
    const Case cases[] = {
        {"forward 1.0", &forward.sample, 10 * ONE, ONE, DIRECTION_FORWARD},
        {"forward 1.5", &forward.sample, 10 * ONE, ONE + ONE / 2, DIRECTION_FORWARD},
        {"forward 0.75", &forward.sample, 9 * ONE + ONE / 4, ONE / 2 + ONE / 4, DIRECTION_FORWARD},
        {"forward 3.0", &forward.sample, 5 * ONE, 3 * ONE, DIRECTION_FORWARD},
        {"pingpong 1.0", &pingpong.sample, 10 * ONE, ONE, DIRECTION_FORWARD},
        {"pingpong 1.5", &pingpong.sample, 10 * ONE, ONE + ONE / 2, DIRECTION_FORWARD},
        {"pingpong 0.75 back", &pingpong.sample, 6 * ONE, ONE / 2 + ONE / 4, DIRECTION_BACKWARD},
        {"pingpong 2.5", &pingpong.sample, 4 * ONE, 2 * ONE + ONE / 2, DIRECTION_FORWARD},
        {"none 1.25", &none.sample, 12 * ONE, ONE + ONE / 4, DIRECTION_FORWARD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        MixVoice& v = Steady(0, *c.s, 255, 255, c.step);
        SetPosition(v, c.start);
        v.direction = c.direction;
        std::vector<float> out(2 * 40, 0.0f);
        Mix(out.data(), 40);
        const std::vector<float> expected = ModelVoice(*c.s, c.start, c.step, c.direction, 40, 255 * (1.0f / 255.0f));
        for (int k = 0; k < 40; ++k) {
            const float e = k < int(expected.size()) ? expected[k] : 0.0f;
            ASSERT_EQ(out[2 * k], e) << "frame " << k;
            ASSERT_EQ(out[2 * k + 1], e) << "frame " << k;
        }
    }
}

TEST_F(Mixer, BoundaryActionsLandWhereTheLoopSays) {
    std::vector<int16_t> ramp(16, 0);
    TestSample forward(ramp, LOOP_FORWARD, 4, 8);
    TestSample pingpong(ramp, LOOP_PINGPONG, 4, 8);
    TestSample none(ramp, LOOP_NONE);
    struct Case {
        const char* name; Sample* s; uint64_t start; uint64_t step; int32_t direction; int frames;
        uint64_t position; int32_t endDirection; bool idle;
    };
    const Case cases[] = {
        // Passing loopEnd (12) by 1 continues at loopStart + 1.
        {"forward", &forward.sample, 10 * ONE, ONE + ONE / 2, DIRECTION_FORWARD, 2, 5 * ONE, DIRECTION_FORWARD, false},
        // Passing loopEnd by 1 continues backwards at loopEnd - 1 - 2^-32.
        {"pingpong end", &pingpong.sample, 10 * ONE, ONE + ONE / 2, DIRECTION_FORWARD, 2, 11 * ONE - 1, DIRECTION_BACKWARD, false},
        // Passing loopStart (4) backwards by 0.5 continues forwards at loopStart + 0.5 - 2^-32.
        {"pingpong start", &pingpong.sample, 5 * ONE, ONE + ONE / 2, DIRECTION_BACKWARD, 1, 4 * ONE + ONE / 2 - 1, DIRECTION_FORWARD, false},
        {"end of sample", &none.sample, 14 * ONE, ONE, DIRECTION_FORWARD, 2, 0, DIRECTION_FORWARD, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        MixVoice& v = Steady(0, *c.s, 255, 255, c.step);
        SetPosition(v, c.start);
        v.direction = c.direction;
        std::vector<float> out(2 * c.frames, 0.0f);
        Mix(out.data(), c.frames);
        EXPECT_EQ(PositionOf(v), c.position);
        EXPECT_EQ(v.direction, c.endDirection);
        EXPECT_EQ(v.sample == nullptr, c.idle);
    }
}

TEST_F(Mixer, InterpolatesWithoutTheLowestFractionBit) {
    TestSample s({0, 1000, 1000, 1000}, LOOP_NONE);
    const float gain = 255 * (1.0f / 255.0f);
    struct Case { uint32_t fraction; float value; };
    const Case cases[] = {
        {0x80000000u, 500.0f},
        {1, 0.0f},
        {2, 1000.0f * (1.0f / 2147483648.0f)},
        {3, 1000.0f * (1.0f / 2147483648.0f)},
        {0x40000000u, 250.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fraction);
        Fresh();
        MixVoice& v = Steady(0, s.sample, 255, 255);
        SetPosition(v, c.fraction);
        float out[2] = {0.0f, 0.0f};
        Mix(out, 1);
        EXPECT_EQ(out[0], c.value * gain);
    }

    // A step of exactly 1.0 from a whole position takes the frames one after another.
    TestSample r({10, 20, 30, 40, 50}, LOOP_NONE);
    Fresh();
    Steady(0, r.sample, 255, 255);
    float out[2 * 5] = {};
    Mix(out, 5);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(out[2 * k], float(10 * (k + 1)) * gain);
}

TEST_F(Mixer, ReadsStayInsideTheSampleAtEarlyActions) {
    // A step of 1.0 with the position 100 units short of the loop end: the one-division estimate
    // counts one frame too few, so the forward wrap comes early and leaves the position just
    // below loopStart = 0. The next frame then reads the frame before the first (ASan would see
    // it); it must read the loop's last frame instead, continuing the loop seamlessly.
    TestSample s({1000, 2000, 3000}, LOOP_FORWARD, 0, 3);
    MixVoice& v = Steady(0, s.sample, 255, 255);
    SetPosition(v, ONE - 100);
    float out[2 * 5] = {};
    Mix(out, 5);
    const float expected[] = {2000, 3000, 1000, 2000, 3000};
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(out[2 * k], expected[k], 0.01) << k;

    // A ping-pong reflection that lands exactly on loopStart - 2^-32 with loopStart = 0.
    TestSample p({1000, 2000, 3000}, LOOP_PINGPONG, 0, 3);
    MixVoice& w = Steady(1, p.sample, 255, 255);
    v.sample = nullptr;
    SetPosition(w, ONE);
    w.direction = DIRECTION_BACKWARD;
    float back[2 * 4] = {};
    Mix(back, 4);
    const float bounce[] = {2000, 1000, 2000, 3000};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(back[2 * k], bounce[k], 0.01) << k;

    // Steps far beyond 7 frames per output frame over a tiny loop, and a huge step: reads and
    // reflections stay bounded.
    const uint64_t steps[] = {9 * ONE + 255, 300 * ONE + 12345, 600000 * ONE + 7};
    for (uint64_t step : steps) {
        for (Sample* smp : {&s.sample, &p.sample}) {
            Fresh();
            MixVoice& x = Steady(0, *smp, 255, 255, step);
            std::vector<float> many(2 * 500, 0.0f);
            Mix(many.data(), 500);
            EXPECT_NE(x.sample, nullptr);
            for (float f : many) EXPECT_LE(std::fabs(f), 3000.5f);
        }
    }
}

TEST_F(Mixer, SilentVoiceAddsNothingButKeepsItsPlace) {
    // Two voices with the same odd step: one audible, one with zero targets and levels. Their
    // positions must stay equal through loop wraps; the silent one adds nothing.
    std::vector<int16_t> frames(777);
    for (int i = 0; i < 777; ++i) frames[i] = int16_t(i * 37 % 2000 - 1000);
    TestSample looped(frames, LOOP_FORWARD, 100, 600);
    TestSample pingpong(frames, LOOP_PINGPONG, 100, 600);
    TestSample once(frames, LOOP_NONE);
    for (Sample* smp : {&looped.sample, &pingpong.sample, &once.sample}) {
        Fresh();
        const uint64_t step = ONE + ONE / 3 + 1;
        MixVoice& loud = Steady(0, *smp, 255, 128, step);
        MixVoice& quiet = Steady(32, *smp, 0, 0, step);
        float reference[2 * 1000] = {};
        std::vector<float> out(2 * 1000, 0.0f);
        for (int call : {1, 7, 300, 251, 441}) {
            Mix(out.data(), call);
            EXPECT_EQ(loud.positionInt, quiet.positionInt);
            EXPECT_EQ(loud.positionFrac, quiet.positionFrac);
            EXPECT_EQ(loud.direction, quiet.direction);
            EXPECT_EQ(loud.sample, quiet.sample);
        }
        // Muting the loud voice leaves the buffer untouched.
        loud.sample = nullptr;
        std::vector<float> untouched(2 * 1000, 0.0f);
        Mix(untouched.data(), 1000);
        EXPECT_EQ(0, std::memcmp(untouched.data(), reference, sizeof reference));
    }
}

TEST_F(Mixer, CountBelowOneChangesNothing) {
    TestSample s({100, 100, 100}, LOOP_NONE);
    MixVoice& v = Steady(0, s.sample, 255, 255);
    float out[2] = {7.0f, 8.0f};
    Mix(out, 0);
    Mix(out, -5);
    Mix(nullptr, 10);
    EXPECT_EQ(out[0], 7.0f);
    EXPECT_EQ(out[1], 8.0f);
    EXPECT_EQ(PositionOf(v), 0u);
}

// The vector kernels must give the plain loops' frames exactly, and leave the voices in the
// same state: steps below and above one frame, both directions, forward and ping-pong loops
// and no loop, ramps starting in the middle of a call, and calls of lengths that leave every
// remainder of the 4- and 8-frame loops. For each interpolation kernel.
void ExpectSameFramesOnEveryInstructionSet(Mixer& m, MixInterpolation interpolation) {
    auto& player = m.player;
    auto& voices = m.voices;
    const auto Fresh = [&] {
        m.Fresh();
        player->taps.interpolation = interpolation;
    };
    const auto Start = [&](int n, Sample& s, int32_t l, int32_t r, uint64_t step) -> MixVoice& { return m.Start(n, s, l, r, step); };
    const auto Steady = [&](int n, Sample& s, int32_t l, int32_t r, uint64_t step) -> MixVoice& { return m.Steady(n, s, l, r, step); };
    std::vector<int16_t> frames(5000);
    uint32_t noise = 12345;
    for (int16_t& f : frames) f = int16_t((noise = noise * 1103515245u + 12345u) >> 16);
    TestSample looped(frames, LOOP_FORWARD, 1000, 3000);
    TestSample pingpong(frames, LOOP_PINGPONG, 200, 4799);
    TestSample once(frames, LOOP_NONE);
    Sample* samples[] = {&looped.sample, &pingpong.sample, &once.sample};
    const uint64_t steps[] = {ONE / 7 + 12345, ONE - 1, ONE, ONE + ONE / 3 + 1, 3 * ONE + 99, 17 * ONE / 2 + 1};
    const int32_t calls[] = {1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 100, 127, 128, 129, 884, 333};

    // Mixes the same voices with one instruction set; false when the processor lacks it.
    const auto render = [&](MixerInstructionSet set, std::vector<float>& out, std::vector<MixVoice>& after) {
        Fresh();
        for (int i = 0; i < 36; ++i) {
            const uint64_t step = steps[i % 6];
            MixVoice& v = i % 4 == 0 ? Start(i, *samples[i % 3], 40 + i, 255 - i, step)
                                     : Steady(i, *samples[i % 3], 40 + i, 200 - i, step);
            SetPosition(v, uint64_t(300 + 97 * i) << 32 | uint32_t(0x9E3779B9u * uint32_t(i)));
            if (i % 5 == 1) v.direction = DIRECTION_BACKWARD;
        }
        out.assign(2 * 4000, 0.0f);
        float* at = out.data();
        for (int32_t k = 0; k < int32_t(std::size(calls)); ++k) {
            if (k == 6)
                for (int i = 1; i < 36; i += 3) voices[i].leftTarget = 255 - voices[i].leftTarget;   // new ramps
            if (!MixVoicesOn(set, player, at, calls[k])) return false;
            at += 2 * calls[k];
        }
        after.assign(voices, voices + VOICE_COUNT);
        return true;
    };
    std::vector<float> plain, wide;
    std::vector<MixVoice> plainVoices, wideVoices;
    ASSERT_TRUE(render(MixerInstructionSet::Plain, plain, plainVoices));
    for (MixerInstructionSet set : {MixerInstructionSet::Vector, MixerInstructionSet::Avx2}) {
        SCOPED_TRACE(int(set));
        if (!render(set, wide, wideVoices)) continue;   // not on this processor
        EXPECT_EQ(0, std::memcmp(plain.data(), wide.data(), plain.size() * sizeof(float)));
        for (int i = 0; i < VOICE_COUNT; ++i) {
            EXPECT_EQ(PositionOf(plainVoices[i]), PositionOf(wideVoices[i])) << i;
            EXPECT_EQ(plainVoices[i].direction, wideVoices[i].direction) << i;
            EXPECT_EQ(plainVoices[i].sample, wideVoices[i].sample) << i;
            EXPECT_EQ(plainVoices[i].leftLevel, wideVoices[i].leftLevel) << i;
            EXPECT_EQ(plainVoices[i].rightLevel, wideVoices[i].rightLevel) << i;
        }
    }
    // Sounding frames were mixed at all.
    EXPECT_NE(0.0f, plain[2 * 1500]);
}

TEST_F(Mixer, EveryInstructionSetGivesTheSameFramesToTheBit) {
    ExpectSameFramesOnEveryInstructionSet(*this, MixInterpolation::Linear);
}

TEST_F(Mixer, EveryInstructionSetGivesTheSameFramesToTheBitWithEachOtherKernel) {
    for (MixInterpolation k : {MixInterpolation::Nearest, MixInterpolation::Cubic, MixInterpolation::Sinc}) {
        SCOPED_TRACE(int(k));
        ExpectSameFramesOnEveryInstructionSet(*this, k);
    }
}

TEST_F(Mixer, EachKernelPassesThroughTheFramesAndKeepsAConstant) {
    // At whole positions every kernel reads the stored frames (full gain 255 on the left); on a
    // constant sample every kernel gives the constant at any fraction (sinc within the rounding
    // of its weights); nearest takes the nearer frame.
    const std::vector<int16_t> ramp = {0, 1000, -3000, 5000, 7000, -2000, 300, 9000, -8000, 4000, 100, 0};
    struct Case {
        MixInterpolation kernel;
        float constantTolerance;
    } cases[] = {{MixInterpolation::Nearest, 0.0f}, {MixInterpolation::Linear, 0.0f},
                 {MixInterpolation::Cubic, 0.0f}, {MixInterpolation::Sinc, 0.02f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kernel));
        Fresh();
        player->taps.interpolation = c.kernel;
        TestSample s(ramp, LOOP_NONE);
        Steady(0, s.sample, 255, 0);
        std::vector<float> out(2 * 8, 0.0f);
        Mix(out.data(), 8);
        for (int k = 0; k < 8; ++k) EXPECT_NEAR(out[2 * k], float(ramp[size_t(k)]), 0.01f) << k;

        Fresh();
        player->taps.interpolation = c.kernel;
        TestSample flat(std::vector<int16_t>(64, 12000), LOOP_FORWARD, 0, 64);
        MixVoice& v = Steady(0, flat.sample, 255, 0, ONE / 3 + 77);
        SetPosition(v, (uint64_t(20) << 32) | 0x12345678u);
        std::vector<float> still(2 * 30, 0.0f);
        Mix(still.data(), 30);
        for (int k = 0; k < 30; ++k) EXPECT_NEAR(still[2 * k], 12000.0f, 12000.0f * c.constantTolerance + 0.01f) << k;
    }
    // Nearest: a quarter of the way on reads this frame, three quarters the next.
    Fresh();
    player->taps.interpolation = MixInterpolation::Nearest;
    TestSample s(ramp, LOOP_NONE);
    MixVoice& v = Steady(0, s.sample, 255, 0, ONE / 2);
    SetPosition(v, (uint64_t(2) << 32) | 0x40000000u);   // 2.25, then 2.75, 3.25, 3.75
    std::vector<float> out(2 * 4, 0.0f);
    Mix(out.data(), 4);
    const float expected[] = {-3000, 5000, 5000, 7000};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(out[2 * k], expected[k]) << k;
}

TEST_F(Mixer, MutedChannelsAndStemsTakeTheirVoicesOutOfTheMix) {
    // Channel 0 (voice 0 and its partner, fading) and channel 1 (voice 1). Muted, a channel
    // adds nothing, yet moves on as if heard; as stems, each channel's voices go to its own
    // track, and those add up to the mix.
    std::vector<int16_t> frames(400);
    for (size_t i = 0; i < frames.size(); ++i) frames[i] = int16_t((i * 7919) % 20000 - 10000);
    TestSample a(frames, LOOP_FORWARD, 100, 300), b(frames, LOOP_NONE);
    const auto setUp = [&] {
        Fresh();
        Steady(0, a.sample, 200, 100, ONE + ONE / 5);
        Start(MAX_CHANNELS, b.sample, 80, 80, ONE / 2);
        Steady(1, b.sample, 50, 250, 2 * ONE + 3);
    };
    constexpr int32_t N = 300;
    setUp();
    std::vector<float> mix(2 * N, 0.0f);
    Mix(mix.data(), N);
    const uint64_t heardPosition = PositionOf(voices[0]);

    // Channel 1 alone, as a fresh player mixes it.
    Fresh();
    Steady(1, b.sample, 50, 250, 2 * ONE + 3);
    std::vector<float> alone(2 * N, 0.0f);
    Mix(alone.data(), N);

    setUp();
    std::vector<float> discard(2 * N), muted(2 * N, 0.0f);
    player->taps.mutedChannels = 1;
    player->taps.discard = discard.data();
    player->taps.stemStride = 2 * N;
    Mix(muted.data(), N);
    EXPECT_EQ(0, std::memcmp(muted.data(), alone.data(), muted.size() * sizeof(float)));
    EXPECT_EQ(PositionOf(voices[0]), heardPosition);

    setUp();
    std::vector<float> stems(2 * 2 * N, 0.0f), rest(2 * N, 0.0f);
    player->taps.discard = discard.data();
    player->taps.stems = stems.data();
    player->taps.stemCount = 2;
    player->taps.stemStride = 2 * N;
    Mix(rest.data(), N);
    EXPECT_EQ(0, std::memcmp(stems.data() + 2 * N, alone.data(), alone.size() * sizeof(float)));
    for (int32_t k = 0; k < 2 * N; ++k) {
        EXPECT_EQ(rest[size_t(k)], 0.0f) << k;
        EXPECT_NEAR(stems[size_t(k)] + stems[size_t(2 * N + k)], mix[size_t(k)], 0.01f) << k;
    }
    EXPECT_NE(0.0f, stems[2 * 10]);
}

TEST(ConvertToPcm16, RoundsHalfToEvenAndClips) {
    // Eight values at a time where the machine can, the rest one by one: extremes in both parts.
    const float in[] = {32767.5f, -32768.5f, 1e30f, 1.5f, 2.5f, -0.5f, -1.5f, 40000.0f,
                        -40000.0f, 0.5f, -1e30f, 123.49f};
    const int16_t expected[] = {32767, -32768, 32767, 2, 2, 0, -2, 32767, -32768, 0, -32768, 123};
    int16_t out[12] = {};
    ConvertToPcm16(out, in, 6);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(out[i], expected[i]) << in[i];

    int16_t keep[2] = {5, 6};
    ConvertToPcm16(keep, in, 0);
    ConvertToPcm16(keep, nullptr, 1);
    ConvertToPcm16(nullptr, in, 1);
    EXPECT_EQ(keep[0], 5);
    EXPECT_EQ(keep[1], 6);
}

}  // namespace
