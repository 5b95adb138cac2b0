#pragma once
// Reading a module file into memory, the one policy of every program that reads modules.
#include <cstdint>

// The largest file taken as a module, refused unread when larger. An XM module (the largest of
// the formats read) holds at most 256 patterns whose packed size is counted in 16 bits (16 MiB
// all told), 128 instruments of up to 16 sample headers (under 1 MiB), and its sample data. 128 MiB leaves over 100 MiB of sample
// data: more than ten minutes of 16-bit mono at 44.1 kHz in samples alone, several times the
// largest modules that trackers are known to have written. Anything larger is not a module
// anyone made, and reading it whole would cost time and memory for nothing.
constexpr int64_t PLAYER_MAX_FILE_BYTES = int64_t{128} << 20;

// Reading a module file, the one policy of every program that reads modules: a regular file larger than the limit is refused before it is read; anything else (a pipe, a
// device) is read up to one byte past the limit, and refused as soon as its first bytes show
// that it is no module of any format the player reads. A folder and a short read are errors.
enum class ModuleReadStatus { Ok, CannotOpen, Folder, TooLarge, CannotRead, NotAModule, OutOfMemory };
struct ModuleBytes {
    uint8_t* data = nullptr;   // from malloc, size bytes; free it, or hand it to PlayerLoadBytes
    int64_t size = 0;
    int64_t statedSize = -1;   // TooLarge: the file's own size, or -1 for a stream that went past the limit
    int error = 0;             // errno of a failed open or read
};

// The first bytes that every format's probe needs to tell its files apart: up to and including
// a MOD's signature.
constexpr int32_t MODULE_PROBE_BYTES = 1084;
constexpr char NOT_A_MODULE[] = "not a module of a known format (tried XM, S3M, IT and MOD)";

// Whether a file's first headBytes bytes (MODULE_PROBE_BYTES, or the whole of a shorter file)
// may begin a module; statedSize is the file's size, or -1 for a stream.
using ModuleJudge = bool (*)(const uint8_t* head, int32_t headBytes, int64_t statedSize);
// Reads a whole file by the policy; with a judge, refuses it from its first bytes when the judge
// says it is no module (the memory file opens any file, as a file layer should, and has none).
ModuleReadStatus ReadWholeFile(const char* path, int64_t maxBytes, ModuleJudge judge, ModuleBytes* out);
// The status in words ("the file cannot be opened", ...).
const char* ModuleReadReason(ModuleReadStatus status);
