// The S3M loader (stub until it is written).
#include "player/formats/reader.h"

bool ProbeS3m(const uint8_t*, int32_t, int64_t) { return false; }
bool LoadS3m(ModuleReader& r, Song*) { return Fail(r, "S3M is not read yet"); }
