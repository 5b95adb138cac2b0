#pragma once
// The pattern view's cells as text, one model for every place that shows them: kvdplay play's
// terminal view and the web page's player view.
#include <string>

#include "player/kvdplayer.h"

// "C-4", "..." for no note, "===" for a key off; text holds the three characters and the end.
const char* PatternNoteName(uint8_t note, char text[4]);
// One cell: "C-4 01 40 A0F", or "C-4 01" when narrow.
std::string PatternCellText(const PlayerCell& c, bool narrow);
