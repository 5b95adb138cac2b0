#pragma once
// Where kvdplay render writes, chosen so that nothing is lost that the user did not ask to lose:
//   - a regular file (new, or existing with --force) is written under a temporary name in the
//     same folder, created exclusively, and renamed over the target only when complete; on any
//     failure or signal the temporary file goes and the old file stays as it was;
//   - an existing output that is not a regular file (a device, a FIFO, a link to one,
//     /dev/stdout) is written in place, front to back, never rewound, never removed;
//   - "-" is standard output, written the same way;
//   - the input itself (the same device and inode, whatever the names) is never an output.
#include <cstdint>
#include <string>

#include "app/kvdplay/system.h"

struct OutputTarget {
    std::string name;        // as the user gave it
    std::string path;        // where the finished file goes (links resolved)
    std::string temp;        // the temporary file, when written under one
    int fd = -1;
    int slot = -1;           // the temporary file's place among those a signal removes
    bool inPlace = false;    // written front to back where it is
    bool replaces = false;   // an existing regular file is replaced (with --force)
};

// Installs the stop handling (system.h) that also removes the temporary file.
void InstallOutputSignalHandlers();
// The signal that arrived (0 for none); the handler only notes it.
int OutputInterrupted();
// Blocks the stop signals in the calling thread (so threads it starts inherit that) or
// unblocks them.
void BlockOutputSignals(bool block);

// Opens name for output; false with a message. input: the file rendered, after links.
bool OpenOutput(const char* name, const FileId& input, bool force, OutputTarget* out, std::string* message);
// Closes the output; a temporary file is renamed over the target. False with a message.
bool CommitOutput(OutputTarget& out, std::string* message);
// Closes the output after a failure: a temporary file is removed, nothing else is touched.
void AbandonOutput(OutputTarget& out);
