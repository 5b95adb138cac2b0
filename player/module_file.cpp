// Module file access: the registered table of five file operations that the loader reads
// through, and the memory file, which reads a whole file (or copies a buffer) when it is opened
// and serves every later read, seek and tell from that copy.
#include "player/module_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "player/module_bytes.h"
#include "player/player.h"

namespace {

bool Complete(const ModuleFileCallbacks& c) { return c.open && c.close && c.read && c.seek && c.tell; }

// Opens a memory file as a module file through the memory file's operations, which become the
// player's table; closes the memory file when the module file cannot be made.
ModuleFile* OpenMemoryHandle(Player* player, void* handle) {
    UseMemoryFiles(player);
    ModuleFile* file = static_cast<ModuleFile*>(calloc(1, sizeof(ModuleFile)));
    if (!file || !handle) {
        free(file);
        MemoryFileClose(handle);
        return nullptr;
    }
    file->callbacks = player->fileCallbacks;
    file->handle = handle;
    return file;
}

// Defined with the reading of whole files, below.

}  // namespace

bool ModuleFileCallbacksComplete(const Player* player) { return player && Complete(player->fileCallbacks); }

void SetModuleFileCallbacks(Player* player, void* (*open)(const char*), void (*close)(void*),
                            int32_t (*read)(void*, int32_t, void*), void (*seek)(void*, int32_t, uint8_t),
                            int32_t (*tell)(void*)) {
    if (!player) return;
    // All or nothing: a table with a hole would let the loader call through a null pointer.
    player->fileCallbacks = {open, close, read, seek, tell};
    if (!Complete(player->fileCallbacks)) player->fileCallbacks = {};
}

void UseMemoryFiles(Player* player) {
    SetModuleFileCallbacks(player, MemoryFileOpen, MemoryFileClose, MemoryFileRead, MemoryFileSeek, MemoryFileTell);
}

ModuleFile* ModuleFileOpen(Player* player, const char* name) {
    if (!ModuleFileCallbacksComplete(player)) return nullptr;
    ModuleFile* file = static_cast<ModuleFile*>(calloc(1, sizeof(ModuleFile)));
    if (!file) return nullptr;
    file->callbacks = player->fileCallbacks;
    file->handle = file->callbacks.open(name);
    if (!file->handle) {
        free(file);
        return nullptr;
    }
    return file;
}

ModuleFile* ModuleFileOpenMemory(Player* player, const void* data, int32_t size) {
    if (!player) return nullptr;
    return OpenMemoryHandle(player, MemoryFileFromBuffer(data, size));
}

ModuleFile* ModuleFileOpenOwnedMemory(Player* player, uint8_t* data, int32_t size) {
    if (!player) {
        free(data);
        return nullptr;
    }
    return OpenMemoryHandle(player, MemoryFileFromOwnedBuffer(data, size));
}

void ModuleFileClose(ModuleFile* file) {
    if (!file) return;
    if (file->callbacks.close) file->callbacks.close(file->handle);
    free(file);
}

int32_t ModuleFileRead(void* destination, int32_t count, ModuleFile* file) {
    if (!file || !file->callbacks.read) return 0;
    return file->callbacks.read(destination, count, file->handle);
}

void ModuleFileSeek(ModuleFile* file, int32_t offset, uint8_t mode) {
    if (!file || !file->callbacks.seek) return;
    file->callbacks.seek(file->handle, offset, mode);
}

int32_t ModuleFileTell(ModuleFile* file) {
    if (!file || !file->callbacks.tell) return 0;
    return file->callbacks.tell(file->handle);
}

// --- The memory file ---

void* MemoryFileOpen(const char* name) {
    ModuleBytes bytes;
    if (ReadWholeFile(name, PLAYER_MAX_FILE_BYTES, nullptr, &bytes) != ModuleReadStatus::Ok) return nullptr;
    return MemoryFileFromOwnedBuffer(bytes.data, int32_t(bytes.size));
}

void* MemoryFileFromBuffer(const void* data, int32_t size) {
    if (size < 0 || (!data && size > 0)) return nullptr;
    uint8_t* copy = static_cast<uint8_t*>(malloc(size > 0 ? static_cast<size_t>(size) : 1));
    if (!copy) return nullptr;
    if (size > 0) memcpy(copy, data, static_cast<size_t>(size));
    return MemoryFileFromOwnedBuffer(copy, size);
}

void* MemoryFileFromOwnedBuffer(uint8_t* data, int32_t size) {
    MemoryFile* file = size >= 0 && data ? static_cast<MemoryFile*>(calloc(1, sizeof(MemoryFile))) : nullptr;
    if (!file) {
        free(data);
        return nullptr;
    }
    file->size = size;
    file->data = data;
    return file;
}

void MemoryFileClose(void* handle) {
    MemoryFile* file = static_cast<MemoryFile*>(handle);
    if (!file) return;
    free(file->data);
    free(file);
}

int32_t MemoryFileRead(void* destination, int32_t count, void* handle) {
    MemoryFile* file = static_cast<MemoryFile*>(handle);
    if (!file || !destination || count <= 0) return 0;
    // 64-bit sum: position + count must not wrap for a count near INT32_MAX.
    if (static_cast<int64_t>(file->position) + count >= file->size) count = file->size - file->position;
    if (count > 0) memcpy(destination, file->data + file->position, static_cast<size_t>(count));
    file->position += count;
    return count;
}

void MemoryFileSeek(void* handle, int32_t offset, uint8_t mode) {
    MemoryFile* file = static_cast<MemoryFile*>(handle);
    if (!file) return;
    int64_t position = file->position;
    if (mode == MODULE_SEEK_START) position = offset;
    else if (mode == MODULE_SEEK_CURRENT) position += offset;
    else if (mode == MODULE_SEEK_END) position = file->size;
    if (position > file->size) position = file->size;
    if (position < 0) position = 0;
    file->position = static_cast<int32_t>(position);
}

int32_t MemoryFileTell(void* handle) {
    const MemoryFile* file = static_cast<const MemoryFile*>(handle);
    return file ? file->position : 0;
}
