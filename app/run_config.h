#pragma once
// The run configuration chosen in the settings dialog; written before any other thread exists
// and read-only afterwards.
#include <cstdint>

#include "platform/platform.h"

struct RunConfig {
    int32_t sampleRate;     // 11500, 22500 or 44100
    int32_t musicEnabled;   // 0 or 1
    OutputMode outputMode;
};

extern RunConfig runConfig;
