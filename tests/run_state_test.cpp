// The run clock over the headless tick counter.
#include <gtest/gtest.h>

#include "app/run_state.h"
#include "platform/headless/headless.h"

TEST(RunState, ElapsedMsCountsAcrossTheTickWrap) {
    const Platform* saved = &CurrentPlatform();
    // startTick is global state shared with other tests. It is saved here and restored at the end.
    const uint32_t savedStart = startTick;
    InstallPlatform(HeadlessPlatform());
    struct Case { uint32_t start, now; int32_t elapsed; };
    // Each case expects now - start modulo 2^32. For example, 0x00000100 - 0xFFFFFF00 wraps to
    // 0x200, which is 512.
    const Case cases[] = {
        {1000, 1000, 0},
        {1000, 1500, 500},
        {0xFFFFFF00u, 0xFFFFFFFFu, 255},
        {0xFFFFFF00u, 0x00000000u, 256},      // the counter wrapped
        {0xFFFFFF00u, 0x00000100u, 512},
        {0x80000000u, 0x80000000u + 86400000u, 86400000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " -> " << c.now);
        startTick = c.start;
        HeadlessSetTickMs(c.now);
        EXPECT_EQ(ElapsedMs(), c.elapsed);
    }
    // EXPECT failures are not fatal, so this restore still runs when a case fails.
    startTick = savedStart;
    InstallPlatform(saved);
}
