// The XM loader: what it reads, what it derives, and what it does with damaged files.
#include <gtest/gtest.h>

#include "player/song.h"
#include "tests/xm_builder.h"

TEST(XmLoader, LoadsABuiltModule) {
    XmModule m;
    m.patterns[0].cells = XmEmptyCells(m);
    XmCellAt(m, 0, 0, 1) = {49, 1, 0, 0, 0};
    m.instruments.push_back(XmOneSampleInstrument(DeltaEncode8({0, 64, 127, 64, 0, -64})));
    Song* song = LoadXmBytes(BuildXm(m));
    ASSERT_NE(song, nullptr) << LastLoadError();
    EXPECT_EQ(song->channelCount, 4);
    ASSERT_EQ(song->patternCount, 1);
    EXPECT_EQ(song->patterns[0].cells[5 + 0], 49);
    EXPECT_EQ(song->patterns[0].cells[5 + 1], 1);
    ASSERT_EQ(song->instrumentCount, 1);
    ASSERT_EQ(song->instruments[0].sampleCount, 1);
    const Sample* s = song->instruments[0].samples[0];
    ASSERT_EQ(s->length, 6u);
    EXPECT_EQ(s->data[2], 127 * 256);
    EXPECT_EQ(s->data[5], -64 * 256);
    EXPECT_TRUE(FreeSong(song));
}
