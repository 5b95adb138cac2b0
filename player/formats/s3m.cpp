// The S3M loader (stub until it is written).
#include "player/formats/reader.h"

bool ProbeS3m(ModuleReader&) { return false; }
bool LoadS3m(ModuleReader& r, Song*) { return Fail(r, "S3M is not read yet"); }
