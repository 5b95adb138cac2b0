// Reading a whole module file: a regular file larger than the limit is refused unread, a stream
// is read up to one byte past it, and either is refused from its first bytes when the judge says
// that they begin no module.
#include "player/module_bytes.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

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

}  // namespace

ModuleReadStatus ReadWholeFile(const char* path, int64_t maxBytes, ModuleJudge judge, ModuleBytes* out) {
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
            if (have > 0 && !judge(out->data, head, stated > 0 ? stated : -1)) {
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
