#pragma once
// What kvdplay asks of the operating system, as a handful of plain functions with one file per
// system: system_posix.cpp (Linux) and system_win32.cpp (Windows). The rest of kvdplay calls only
// these and the C and C++ libraries. Paths are UTF-8 on both; a file is a C library descriptor,
// which the WAV writer writes through. Functions that fail set errno, so messages come from
// strerror as they do for the C library's own calls.
#include <cstdint>
#include <string>
#include <vector>

// The characters that end a folder's part of a path ("/", and on Windows "\" too).
extern const char PATH_SEPARATORS[];
// The longest name of one file in a folder, in bytes.
constexpr size_t FILE_NAME_MAX = 255;

// First thing in main: argv in UTF-8 (on Windows from the wide command line, whatever the code
// page), standard output and error written byte for byte (no newline translation), and the
// stop handling (Ctrl-C and the like) installed as by InstallStop(nullptr, true).
void SystemStart(int* argc, char*** argv);

// --- Stopping: Ctrl-C, a terminal closing, a polite kill ---
// The first stop request is noted (as a signal number: SIGINT for Ctrl-C on every system) and
// also, when not null, runs at once: on POSIX inside the signal handler, on Windows on the
// console's own thread; it must be async-signal-safe. restart: an interrupted call goes on
// (POSIX SA_RESTART); without it a write blocked on a pipe returns, so a loop can see the stop.
void InstallStop(void (*also)(int number), bool restart);
int StopRequested();   // the stop's signal number, 0 before any
// Holds back also (and the stop's notice) around work it must not see half done; not nested.
void BlockStop(bool block);
// Ends the process after a stop: exit code 128 + number, after the atexit work.
[[noreturn]] void ExitByStop(int number);
// A closed pipe on output is a write error with a message, not a silent end.
void IgnoreBrokenPipe();

// --- Files ---
// Which file a name or a descriptor is, whatever its names (device and inode on POSIX, volume
// and file index on Windows). id: 0 and 0 for none.
struct FileId {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileId&) const = default;
};
enum class PathKind { Missing, Regular, Folder, Other };
struct PathFacts {
    PathKind kind = PathKind::Missing;
    FileId id;
    unsigned mode = 0666;   // the permission bits (POSIX)
};
// What path is, after links (follow) or itself; false with errno when it cannot be told
// (Missing is no failure: ENOENT comes back as kind Missing and true).
bool PathFactsOf(const char* path, bool follow, PathFacts* facts);
// The file behind an open descriptor.
bool DescriptorId(int fd, FileId* id);
bool IsTerminal(int fd);
// The full path of an existing file, links resolved.
bool ResolvePath(const char* path, std::string* resolved);
// Creates a file that does not exist yet (never following or reusing anything there; EEXIST
// when the name is taken), for writing; -1 with errno on failure.
int CreateNewFile(const char* path, unsigned mode);
// Opens an existing file that is not a regular one (a device, a FIFO) for writing in place.
int OpenInPlace(const char* path);
// Whether a new file's runs of zeros may be left as holes (skipped with a seek, read back as
// zeros, taking no disk): so on POSIX file systems. Windows fills the gap with written zeros,
// and counts a seek in 32 bits here, so a file there is written out whole.
bool SparseFilesPay();
// Flushes fd's data to the disk.
bool SyncFile(int fd);
bool CloseFile(int fd);
// Renames from to to. replace: an existing to may be replaced. Without it Windows refuses a taken
// name (EEXIST); POSIX's rename replaces in one step either way.
bool MoveIntoPlace(const char* from, const char* to, bool replace);
// Removes a file; safe inside also.
bool RemoveFile(const char* path);
bool MakeFolder(const char* path);
bool RemoveFolder(const char* path);
// The names in a folder (not "." and ".."), in no particular order.
bool ListFolder(const char* path, std::vector<std::string>* names);
