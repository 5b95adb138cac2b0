#pragma once
// Private temporary files on POSIX systems, shared by the headless and SDL backends: an
// owner-only directory from mkdtemp, files created exclusively without following links.
#include "platform/platform.h"

// Fills makeTempDir, removeDir, createFileExclusive, writeFile, closeFile and deleteFile.
void PosixAddTempFiles(Platform& p);
