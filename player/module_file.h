#pragma once
// The loader reads modules only through a table of five file operations, registered in the
// player by the host; the intro registers the memory file, which reads the whole file at open.
#include <cstdint>

#include "player/file_ops.h"

struct Player;


// The player's table is complete (all five) or empty (none); a registration with a null member
// empties it.
bool ModuleFileCallbacksComplete(const Player* player);

// An open file keeps the table it was opened with.
struct ModuleFile {
    void* handle;
    ModuleFileCallbacks callbacks;
};

void SetModuleFileCallbacks(Player* player, void* (*open)(const char*), void (*close)(void*),
                            int32_t (*read)(void*, int32_t, void*), void (*seek)(void*, int32_t, uint8_t),
                            int32_t (*tell)(void*));
// Registers the memory file's operations (below) as the player's table.
void UseMemoryFiles(Player* player);
ModuleFile* ModuleFileOpen(Player* player, const char* name);
// Opens a copy of a byte buffer as a module file (tests, the fuzzer, embedded data). It registers
// the memory file's operations as the player's table first, as the intro's music start does.
ModuleFile* ModuleFileOpenMemory(Player* player, const void* data, int32_t size);
// The same for a buffer from malloc that the file takes over, so it is not copied; the file frees
// it, and it is freed at once when the file cannot be opened.
ModuleFile* ModuleFileOpenOwnedMemory(Player* player, uint8_t* data, int32_t size);
void ModuleFileClose(ModuleFile* file);
int32_t ModuleFileRead(void* destination, int32_t count, ModuleFile* file);
void ModuleFileSeek(ModuleFile* file, int32_t offset, uint8_t mode);
int32_t ModuleFileTell(ModuleFile* file);

// --- The memory file ---
struct MemoryFile {
    int32_t size;
    int32_t position;   // 0..size
    uint8_t* data;
};

// Reads the whole named file into memory; null when it cannot be opened or is 2 GiB or larger.
void* MemoryFileOpen(const char* name);
// A memory file holding a copy of size bytes from data; null on a negative size.
void* MemoryFileFromBuffer(const void* data, int32_t size);
// A memory file holding the size bytes at data, from malloc, which it takes over and frees when
// closed; null (data freed) on a negative size or a null data.
void* MemoryFileFromOwnedBuffer(uint8_t* data, int32_t size);
void MemoryFileClose(void* file);
int32_t MemoryFileRead(void* destination, int32_t count, void* file);
void MemoryFileSeek(void* file, int32_t offset, uint8_t mode);
int32_t MemoryFileTell(void* file);
