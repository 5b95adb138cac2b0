// The MOD loader (stub until it is written).
#include "player/formats/reader.h"

bool ProbeMod(const uint8_t*, int32_t, int64_t) { return false; }
bool LoadMod(ModuleReader& r, Song*) { return Fail(r, "MOD is not read yet"); }
