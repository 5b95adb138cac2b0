#pragma once
// Extraction of resources to temporary files. Every run gets one private, owner-only
// directory (made through the platform on first use); each resource is written there under its
// own name, read back by its user and deleted. Nothing is ever written to the current directory.
// CleanupTempDir removes whatever is left together with the directory; it also runs at exit.
// Main thread only.
#include <cstddef>
#include <cstdint>

// Caption of every extraction failure message.
constexpr const char UNPACK_ERROR_CAPTION[] = "ressourceunpackerror with error id:";

// A message box with `text` under UNPACK_ERROR_CAPTION.
void ShowUnpackError(const char* text);

// Writes resource `name` of `type` ("RCDATA", "BITMAP"...) to its temporary file. Each failed
// step shows its message and the later steps still run with what it left: `findFailText` when
// the resource is missing, then "lr", "lor", "sor"; "_cf_" when the file cannot be created,
// "_wf_" when it cannot be written. So a missing resource leaves an empty file. Up to 16 files
// with names of up to 63 characters are kept at a time; beyond that the file is not made ("_cf_").
void WriteResourceToTempFile(const char* type, const char* name, const char* findFailText);

// Writes the RCDATA resource `name` to its temporary file ("fr" when it is missing). The scene
// hands TempFilePath(name) to the player and calls DeleteTempFile(name) once the song is loaded.
void ExtractResourceToFile(const char* name);

// The path of the temporary file for `name`, making the run's directory if there is none yet.
// False (and an empty `path`) when the directory cannot be made, the path does not fit, or the
// name is not a plain file name.
bool TempFilePath(const char* name, char* path, size_t cap);

// Deletes the temporary file for `name`; false when there was none to delete.
bool DeleteTempFile(const char* name);

// Deletes every temporary file still there and the directory itself. Safe to call at any time
// and more than once; the next extraction makes a fresh directory.
void CleanupTempDir();

// The current directory's path, or empty when none has been made (for tests).
const char* TempDirPath();
