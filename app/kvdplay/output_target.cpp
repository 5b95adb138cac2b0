#include "app/kvdplay/output_target.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "platform/posix/stop_signals.h"

namespace {

// What the signal handler may touch: the temporary files' names, each held while its file
// exists. Signals are blocked around creating and renaming one, so the handler sees either no
// file or a whole name of one this process made. One slot per file written at once: a render
// writes one, stems one per channel or instrument.
constexpr int TEMP_SLOTS = 1 + 128;
char signalTemp[TEMP_SLOTS][PATH_MAX + 1];
volatile sig_atomic_t signalTempSet[TEMP_SLOTS] = {};

void OnSignal(int) {
    for (int k = 0; k < TEMP_SLOTS; ++k)
        if (signalTempSet[k]) {
            unlink(signalTemp[k]);
            signalTempSet[k] = 0;
        }
}

std::string Quoted(const std::string& name) { return "'" + name + "'"; }

std::string Folder(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Base(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// With the stop signals blocked. The slot taken, or -1 when all are.
int RegisterTemp(const std::string& temp) {
    for (int k = 0; k < TEMP_SLOTS; ++k)
        if (!signalTempSet[k]) {
            std::snprintf(signalTemp[k], sizeof signalTemp[k], "%s", temp.c_str());
            signalTempSet[k] = 1;
            return k;
        }
    return -1;
}

// The part of the target's name its temporary name carries: all of it when ".NAME.XXXXXX.part"
// fits in a name (NAME_MAX bytes), else its start, cut before a UTF-8 character, so that every
// legal target name has a temporary name too.
std::string TempStem(const std::string& base) {
    constexpr size_t ADDED = 13;   // "." before, ".XXXXXX.part" after
    if (base.size() + ADDED <= NAME_MAX) return base;
    size_t keep = NAME_MAX - ADDED;
    while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) keep--;
    return base.substr(0, keep);
}

// Creates "FOLDER/.NAME.XXXXXX.part" exclusively; never follows or reuses anything there.
bool CreateTemp(const std::string& path, mode_t mode, OutputTarget* out, std::string* message) {
    std::random_device seed;
    std::mt19937 pick(seed());
    const std::string folder = Folder(path);
    const std::string base = Base(path);
    if (folder.size() + base.size() + 16 > PATH_MAX) {
        *message = "cannot write " + Quoted(out->name) + ": the name is too long";
        return false;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%06x", unsigned(pick() & 0xFFFFFF));
        const std::string temp = folder + "/." + TempStem(base) + "." + suffix + ".part";
        BlockOutputSignals(true);
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        const int error = errno;
        int slot = -1;
        if (fd >= 0) {
            slot = RegisterTemp(temp);
            if (slot < 0) {
                close(fd);
                unlink(temp.c_str());
            } else {
                out->fd = fd;
                out->temp = temp;
                out->slot = slot;
            }
        }
        BlockOutputSignals(false);
        if (fd >= 0 && slot < 0) {
            *message = "cannot write " + Quoted(out->name) + ": too many files at once";
            return false;
        }
        if (fd >= 0) return true;
        if (error != EEXIST) {
            *message = "cannot write " + Quoted(out->name) + ": " + std::strerror(error);
            return false;
        }
    }
    *message = "cannot write " + Quoted(out->name) + ": no free temporary name beside it";
    return false;
}

}  // namespace

void InstallOutputSignalHandlers() {
    // Not restarted: a write blocked on a pipe returns, and the loop ends.
    InstallStopSignals(OnSignal, false);
    signal(SIGPIPE, SIG_IGN);   // a closed pipe is a write error with a message
}

int OutputInterrupted() { return StopSignal(); }

void BlockOutputSignals(bool block) { BlockStopSignals(block); }

bool OpenOutput(const char* name, uint64_t inputDevice, uint64_t inputInode, bool force, OutputTarget* out,
                std::string* message) {
    *out = {};
    out->name = name;
    if (std::strcmp(name, "-") == 0) {
        if (isatty(STDOUT_FILENO)) {
            *message = "will not write audio to a terminal: redirect standard output, or name a file with -o";
            return false;
        }
        struct stat st;
        if (fstat(STDOUT_FILENO, &st) == 0 && uint64_t(st.st_dev) == inputDevice && uint64_t(st.st_ino) == inputInode) {
            *message = "will not write over the input: standard output is the module being rendered";
            return false;
        }
        out->name = "standard output";
        out->fd = STDOUT_FILENO;
        out->inPlace = true;
        return true;
    }
    struct stat link;
    if (lstat(name, &link) != 0) {
        if (errno != ENOENT) {
            *message = "cannot write " + Quoted(name) + ": " + std::strerror(errno);
            return false;
        }
        out->path = name;
        return CreateTemp(out->path, 0666, out, message);
    }
    struct stat st;
    if (stat(name, &st) != 0) {
        *message = "cannot write " + Quoted(name) + ": it is a link to " +
                   (errno == ENOENT ? std::string("nothing") : std::string(std::strerror(errno)));
        return false;
    }
    if (uint64_t(st.st_dev) == inputDevice && uint64_t(st.st_ino) == inputInode) {
        *message = "will not write over the input: " + Quoted(name) + " is the module being rendered";
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        *message = "cannot write " + Quoted(name) + ": it is a folder";
        return false;
    }
    if (!force) {
        *message = Quoted(name) + (S_ISREG(st.st_mode) ? " exists" : " exists and is not a regular file") +
                   "; add --force to write over it";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        // Written where it is: no O_TRUNC, no O_CREAT, and never removed afterwards.
        const int fd = open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            *message = "cannot write " + Quoted(name) + ": " + std::strerror(errno);
            return false;
        }
        out->fd = fd;
        out->inPlace = true;
        return true;
    }
    // A link to a regular file: the file it points to is replaced, and the link stays.
    char resolved[PATH_MAX];
    if (!realpath(name, resolved)) {
        *message = "cannot write " + Quoted(name) + ": " + std::strerror(errno);
        return false;
    }
    out->path = resolved;
    out->replaces = true;
    return CreateTemp(out->path, st.st_mode & 07777, out, message);
}

bool CommitOutput(OutputTarget& out, std::string* message) {
    if (out.inPlace) {
        const int fd = out.fd;
        out.fd = -1;
        if (fd != STDOUT_FILENO && close(fd) != 0) {
            *message = "cannot write " + Quoted(out.name) + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }
    // A file that replaces another reaches the disk before the name moves, so a crash leaves one
    // of the two whole.
    bool ok = !out.replaces || fsync(out.fd) == 0;
    int error = errno;
    if (close(out.fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    out.fd = -1;
    if (ok) {
        BlockOutputSignals(true);
        if (!signalTempSet[out.slot]) {   // a signal came first and removed the temporary file
            ok = false;
            error = EINTR;
        } else if (rename(out.temp.c_str(), out.path.c_str()) != 0) {
            ok = false;
            error = errno;
        } else {
            signalTempSet[out.slot] = 0;
            out.temp.clear();
        }
        BlockOutputSignals(false);
    }
    if (!ok) {
        AbandonOutput(out);
        *message = "cannot write " + Quoted(out.name) + ": " + std::strerror(error);
    }
    return ok;
}

void AbandonOutput(OutputTarget& out) {
    if (out.fd >= 0 && out.fd != STDOUT_FILENO) close(out.fd);
    out.fd = -1;
    if (!out.temp.empty()) {
        BlockOutputSignals(true);
        if (signalTempSet[out.slot]) unlink(out.temp.c_str());
        signalTempSet[out.slot] = 0;
        BlockOutputSignals(false);
        out.temp.clear();
    }
}
