// Temporary directory and file calls for POSIX systems. The directory comes from mkdtemp
// (mode 0700) under $TMPDIR or /tmp; files inside it are created with O_EXCL | O_NOFOLLOW, so a
// name that already exists, or a planted link, makes the creation fail instead of being
// overwritten or followed.
#include "platform/posix/posix_files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// A file handle is the descriptor plus one, so that descriptor 0 is not mistaken for null.
void* HandleFromFd(int fd) { return reinterpret_cast<void*>(static_cast<intptr_t>(fd) + 1); }
int FdFromHandle(void* file) { return static_cast<int>(reinterpret_cast<intptr_t>(file) - 1); }

bool MakeTempDir(char* path, size_t cap) {
    const char* base = getenv("TMPDIR");
    if (!base || !*base) base = "/tmp";
    size_t baseLength = std::strlen(base);
    while (baseLength > 1 && base[baseLength - 1] == '/') baseLength--;
    int length = std::snprintf(path, cap, "%.*s/kvdintro-XXXXXX", static_cast<int>(baseLength), base);
    if (length < 0 || static_cast<size_t>(length) >= cap) {
        if (cap) path[0] = '\0';
        return false;
    }
    if (!mkdtemp(path)) {
        path[0] = '\0';
        return false;
    }
    return true;
}

bool RemoveDir(const char* path) { return rmdir(path) == 0; }

void* CreateFileExclusive(const char* path) {
    int fd;
    do {
        fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? nullptr : HandleFromFd(fd);
}

bool WriteFile(void* file, const void* bytes, uint32_t size) {
    int fd = FdFromHandle(file);
    const char* at = static_cast<const char*>(bytes);
    size_t left = size;
    while (left > 0) {
        ssize_t written = write(fd, at, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        at += written;
        left -= static_cast<size_t>(written);
    }
    return true;
}

void CloseFile(void* file) { close(FdFromHandle(file)); }

bool DeleteFile(const char* path) { return unlink(path) == 0; }

}  // namespace

void PosixAddTempFiles(Platform& p) {
    p.makeTempDir = MakeTempDir;
    p.removeDir = RemoveDir;
    p.createFileExclusive = CreateFileExclusive;
    p.writeFile = WriteFile;
    p.closeFile = CloseFile;
    p.deleteFile = DeleteFile;
}
