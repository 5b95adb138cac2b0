#include "app/offline/module_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "player/kvdplayer.h"

namespace {

// The loader's own test, made on the first bytes of something that is not a regular file so
// that an endless source (/dev/zero) is refused at once rather than after the limit.
constexpr char XM_SIGNATURE[] = "Extended Module: ";
constexpr size_t XM_SIGNATURE_BYTES = sizeof XM_SIGNATURE - 1;
// What something that is not a regular file grows by when it is full.
constexpr size_t READ_CHUNK_BYTES = 65536;

std::string Quoted(const char* path) { return std::string("'") + path + "'"; }

std::string SizeText(uint64_t bytes) {
    char text[64];
    if (bytes >= (uint64_t{1} << 20)) std::snprintf(text, sizeof text, "%.1f MiB", double(bytes) / double(1 << 20));
    else std::snprintf(text, sizeof text, "%llu bytes", (unsigned long long)bytes);
    return text;
}

std::string TooLarge(const char* path, uint64_t limit, bool exact, uint64_t size) {
    return Quoted(path) + " is " + (exact ? SizeText(size) : "more than " + SizeText(limit)) +
           ", larger than any XM module (at most " + SizeText(limit) + ")";
}

}  // namespace

bool ReadModuleInput(const char* path, uint64_t limit, ModuleInput* input, std::string* message) {
    input->bytes.clear();
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *message = "cannot read " + Quoted(path) + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        *message = "cannot read " + Quoted(path) + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    input->device = uint64_t(st.st_dev);
    input->inode = uint64_t(st.st_ino);
    if (S_ISDIR(st.st_mode)) {
        *message = "cannot read " + Quoted(path) + ": it is a folder";
        close(fd);
        return false;
    }
    const bool regular = S_ISREG(st.st_mode);
    if (regular && uint64_t(st.st_size) > limit) {
        *message = TooLarge(path, limit, true, uint64_t(st.st_size));
        close(fd);
        return false;
    }
    // A regular file is read in one go at its size, into room for one byte more that sees it
    // end; anything else grows in chunks. Each read lands straight in the vector's tail.
    input->bytes.reserve(regular ? size_t(st.st_size) + 1 : READ_CHUNK_BYTES);
    bool ok = true;
    while (input->bytes.size() <= limit) {
        const size_t have = input->bytes.size();
        const size_t room = input->bytes.capacity() - have;
        const size_t want = size_t(std::min<uint64_t>(room ? room : READ_CHUNK_BYTES, limit + 1 - have));
        input->bytes.resize(have + want);
        const ssize_t got = read(fd, input->bytes.data() + have, want);
        const int error = errno;
        input->bytes.resize(have + (got > 0 ? size_t(got) : 0));
        if (got < 0 && error == EINTR) continue;
        if (got < 0) {
            *message = "cannot read " + Quoted(path) + ": " + std::strerror(error);
            ok = false;
            break;
        }
        if (got == 0) break;
        if (!regular && input->bytes.size() >= XM_SIGNATURE_BYTES &&
            std::memcmp(input->bytes.data(), XM_SIGNATURE, XM_SIGNATURE_BYTES) != 0) {
            *message = Quoted(path) + " does not load: not an XM module (no \"Extended Module: \" signature)";
            ok = false;
            break;
        }
    }
    close(fd);
    if (ok && input->bytes.size() > limit) {
        *message = TooLarge(path, limit, false, 0);
        ok = false;
    }
    if (!ok) {
        input->bytes.clear();
        input->bytes.shrink_to_fit();
        return false;
    }
    input->fileSize = input->bytes.size();
    return true;
}

Player* LoadModuleFile(const char* path, ModuleInput* input, std::string* message) {
    if (!ReadModuleInput(path, uint64_t(PLAYER_MAX_FILE_BYTES), input, message)) return nullptr;
    Player* player = CreatePlayer(nullptr);
    const bool loaded = player && PlayerLoadMemory(player, input->bytes.data(), int64_t(input->bytes.size()));
    // The player holds its own copy now: the file's bytes (up to the size limit) are not kept
    // while the song plays.
    input->bytes.clear();
    input->bytes.shrink_to_fit();
    if (!player) {
        *message = Quoted(path) + " does not load: out of memory";
        return nullptr;
    }
    if (!loaded) {
        *message = Quoted(path) + " does not load: " + PlayerLoadError(player);
        DestroyPlayer(player);
        return nullptr;
    }
    return player;
}

void FreeModule(Player* player) { DestroyPlayer(player); }
