// The MOD loader (stub until it is written).
#include "player/formats/reader.h"

bool ProbeMod(ModuleReader&) { return false; }
bool LoadMod(ModuleReader& r, Song*) { return Fail(r, "MOD is not read yet"); }
