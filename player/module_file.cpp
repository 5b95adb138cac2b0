// Module file access: the registered table of five file operations that the loader reads
// through, and the memory file, which reads a whole file (or copies a buffer) when it is opened
// and serves every later read, seek and tell from that copy.
#include "player/module_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "player/formats/reader.h"
#include "player/kvdplayer.h"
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
ModuleReadStatus ReadWholeFile(const char* path, int64_t maxBytes, bool judge, ModuleBytes* out);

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
    if (ReadWholeFile(name, PLAYER_MAX_FILE_BYTES, false, &bytes) != ModuleReadStatus::Ok) return nullptr;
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

// --- Reading a whole module file ---

namespace {

// What a stream grows by when its buffer is full.
constexpr size_t READ_CHUNK_BYTES = 65536;

ModuleReadStatus Refuse(ModuleBytes* out, ModuleReadStatus status, int error) {
    free(out->data);
    out->data = nullptr;
    out->size = 0;
    out->error = error;
    return status;
}

// Reads a whole file by the one policy; judge: refuse it from its first bytes when it is no
// module (the memory file opens any file, as a file layer should).
ModuleReadStatus ReadWholeFile(const char* path, int64_t maxBytes, bool judge, ModuleBytes* out) {
    *out = {};
    if (!path) return Refuse(out, ModuleReadStatus::CannotOpen, EINVAL);
    const int64_t limit = maxBytes < INT32_MAX ? (maxBytes < 0 ? 0 : maxBytes) : INT32_MAX;
    FILE* file = fopen(path, "rb");
    if (!file) return Refuse(out, ModuleReadStatus::CannotOpen, errno);
    // A folder opens but cannot be read: the first read says so.
    errno = 0;
    const int first = fgetc(file);
    if (first == EOF && ferror(file)) {
        const int error = errno;
        fclose(file);
#ifdef EISDIR
        if (error == EISDIR) return Refuse(out, ModuleReadStatus::Folder, error);
#endif
        return Refuse(out, ModuleReadStatus::CannotRead, error);
    }
    // A regular file states its size, and one over the limit is refused unread. A stream (or a
    // device, whose stated size means nothing) is read as it comes.
    int64_t stated = -1;
    if (fseek(file, 0, SEEK_END) == 0) stated = ftell(file);
    if (stated > 0 && stated > limit) {
        fclose(file);
        out->statedSize = stated;
        return Refuse(out, ModuleReadStatus::TooLarge, 0);
    }
    if (stated > 0 && fseek(file, 0, SEEK_SET) != 0) stated = -1;
    // Room for the whole stated size and one byte more that sees the file end, once the first
    // bytes have been judged.
    size_t capacity = stated > 0 ? size_t(stated) + 1 : READ_CHUNK_BYTES;
    if (judge && capacity > size_t(MODULE_PROBE_BYTES)) capacity = size_t(MODULE_PROBE_BYTES);
    size_t have = 0;
    if (stated <= 0 && first != EOF) {
        // Not seekable, or not worth trusting: the byte already taken starts the data.
        out->data = static_cast<uint8_t*>(malloc(capacity));
        if (!out->data) {
            fclose(file);
            return Refuse(out, ModuleReadStatus::OutOfMemory, ENOMEM);
        }
        out->data[have++] = uint8_t(first);
    } else {
        out->data = static_cast<uint8_t*>(malloc(capacity));
        if (!out->data) {
            fclose(file);
            return Refuse(out, ModuleReadStatus::OutOfMemory, ENOMEM);
        }
    }
    // The first bytes are judged before the rest is read: a large file that is no module of any
    // format costs one small read, and an endless stream is refused at once.
    bool checked = !judge;
    for (;;) {
        if (have == capacity) {
            if (int64_t(capacity) > limit) break;
            size_t grown = stated > 0 && int64_t(capacity) <= stated ? size_t(stated) + 1 : capacity * 2;
            if (grown > size_t(limit) + 1) grown = size_t(limit) + 1;
            uint8_t* bigger = static_cast<uint8_t*>(realloc(out->data, grown));
            if (!bigger) {
                fclose(file);
                return Refuse(out, ModuleReadStatus::OutOfMemory, ENOMEM);
            }
            out->data = bigger;
            capacity = grown;
        }
        size_t want = capacity - have;
        if (!checked && have < size_t(MODULE_PROBE_BYTES) && want > size_t(MODULE_PROBE_BYTES) - have)
            want = size_t(MODULE_PROBE_BYTES) - have;
        const size_t got = fread(out->data + have, 1, want, file);
        have += got;
        const bool ended = got < want;
        if (!checked && (have >= size_t(MODULE_PROBE_BYTES) || ended)) {
            checked = true;
            const int32_t head = int32_t(have < size_t(MODULE_PROBE_BYTES) ? have : size_t(MODULE_PROBE_BYTES));
            if (have > 0 && !FindFormat(out->data, head, stated > 0 ? stated : -1)) {
                fclose(file);
                return Refuse(out, ModuleReadStatus::NotAModule, 0);
            }
        }
        if (ended) {
            if (ferror(file)) {
                const int error = errno;
                fclose(file);
                return Refuse(out, ModuleReadStatus::CannotRead, error);
            }
            break;
        }
        if (int64_t(have) > limit) break;
    }
    fclose(file);
    if (int64_t(have) > limit) return Refuse(out, ModuleReadStatus::TooLarge, 0);
    // A file that stated a size and then held fewer bytes changed while it was read.
    if (stated > 0 && int64_t(have) != stated) return Refuse(out, ModuleReadStatus::CannotRead, 0);
    out->size = int64_t(have);
    return ModuleReadStatus::Ok;
}

}  // namespace

ModuleReadStatus ReadModuleBytes(const char* path, int64_t maxBytes, ModuleBytes* out) {
    return ReadWholeFile(path, maxBytes, true, out);
}

const char* ModuleReadReason(ModuleReadStatus status) {
    switch (status) {
        case ModuleReadStatus::Ok: return "no error";
        case ModuleReadStatus::CannotOpen: return "the file cannot be opened";
        case ModuleReadStatus::Folder: return "it is a folder";
        case ModuleReadStatus::TooLarge: return "the file is too large to be a module";
        case ModuleReadStatus::CannotRead: return "the file cannot be read";
        case ModuleReadStatus::NotAModule: return NOT_A_MODULE;
        case ModuleReadStatus::OutOfMemory: return "out of memory";
    }
    return "the file cannot be read";
}

bool PlayerMayBeModule(const uint8_t* head, int64_t size) {
    if (!head || size < 0) return false;
    const int32_t n = int32_t(size < MODULE_PROBE_BYTES ? size : MODULE_PROBE_BYTES);
    // Until the probes have all they look at, a stream may still turn out to be a module.
    if (n < MODULE_PROBE_BYTES) return true;
    return FindFormat(head, n, -1) != nullptr;
}
