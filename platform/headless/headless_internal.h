#pragma once
// Wiring between the headless backend's files: each fills its own members of the record.
#include <atomic>

#include "platform/platform.h"

void HeadlessAddResources(Platform& p);   // headless_resources.cpp
