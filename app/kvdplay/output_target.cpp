#include "app/kvdplay/output_target.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "app/kvdplay/system.h"

namespace {

constexpr int STDOUT = 1;

// What the signal handler may touch: the temporary files' names, each held while its file
// exists. Signals are blocked around creating and renaming one, so the handler sees either no
// file or a whole name of one this process made. One slot per file written at once: a render
// writes one, stems one per channel or instrument.
constexpr int TEMP_SLOTS = 1 + 128;
constexpr size_t TEMP_PATH_MAX = 4096;
char signalTemp[TEMP_SLOTS][TEMP_PATH_MAX + 1];
volatile sig_atomic_t signalTempSet[TEMP_SLOTS] = {};

void OnSignal(int) {
    for (int k = 0; k < TEMP_SLOTS; ++k)
        if (signalTempSet[k]) {
            RemoveFile(signalTemp[k]);
            signalTempSet[k] = 0;
        }
}

std::string Quoted(const std::string& name) { return "'" + name + "'"; }

// The folder part keeps its separator ("dir/", "/", "C:\\"): the temporary name goes right after.
std::string Folder(const std::string& path) {
    const size_t slash = path.find_last_of(PATH_SEPARATORS);
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string Base(const std::string& path) {
    const size_t slash = path.find_last_of(PATH_SEPARATORS);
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
// fits in a name (FILE_NAME_MAX bytes), else its start, cut before a UTF-8 character, so that every
// legal target name has a temporary name too.
std::string TempStem(const std::string& base) {
    constexpr size_t ADDED = 13;   // "." before, ".XXXXXX.part" after
    if (base.size() + ADDED <= FILE_NAME_MAX) return base;
    size_t keep = FILE_NAME_MAX - ADDED;
    while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) keep--;
    return base.substr(0, keep);
}

// Creates "FOLDER/.NAME.XXXXXX.part" exclusively; never follows or reuses anything there.
bool CreateTemp(const std::string& path, unsigned mode, OutputTarget* out, std::string* message) {
    std::random_device seed;
    std::mt19937 pick(seed());
    const std::string folder = Folder(path);
    const std::string base = Base(path);
    if (folder.size() + base.size() + 16 > TEMP_PATH_MAX) {
        *message = "cannot write " + Quoted(out->name) + ": the name is too long";
        return false;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%06x", unsigned(pick() & 0xFFFFFF));
        const std::string temp = folder + "." + TempStem(base) + "." + suffix + ".part";
        BlockOutputSignals(true);
        const int fd = CreateNewFile(temp.c_str(), mode);
        const int error = errno;
        int slot = -1;
        if (fd >= 0) {
            slot = RegisterTemp(temp);
            if (slot < 0) {
                CloseFile(fd);
                RemoveFile(temp.c_str());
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
    InstallStop(OnSignal, false);
    IgnoreBrokenPipe();
}

int OutputInterrupted() { return StopRequested(); }

void BlockOutputSignals(bool block) { BlockStop(block); }

bool OpenOutput(const char* name, const FileId& input, bool force, OutputTarget* out, std::string* message) {
    *out = {};
    out->name = name;
    if (std::strcmp(name, "-") == 0) {
        if (IsTerminal(STDOUT)) {
            *message = "will not write audio to a terminal: redirect standard output, or name a file with -o";
            return false;
        }
        FileId id;
        if (DescriptorId(STDOUT, &id) && id == input) {
            *message = "will not write over the input: standard output is the module being rendered";
            return false;
        }
        out->name = "standard output";
        out->fd = STDOUT;
        out->inPlace = true;
        return true;
    }
    PathFacts link;
    if (!PathFactsOf(name, false, &link)) {
        *message = "cannot write " + Quoted(name) + ": " + std::strerror(errno);
        return false;
    }
    if (link.kind == PathKind::Missing) {
        out->path = name;
        return CreateTemp(out->path, 0666, out, message);
    }
    PathFacts st;
    const bool known = PathFactsOf(name, true, &st);
    if (!known || st.kind == PathKind::Missing) {
        *message = "cannot write " + Quoted(name) + ": it is a link to " +
                   (known ? std::string("nothing") : std::string(std::strerror(errno)));
        return false;
    }
    if (st.id == input) {
        *message = "will not write over the input: " + Quoted(name) + " is the module being rendered";
        return false;
    }
    if (st.kind == PathKind::Folder) {
        *message = "cannot write " + Quoted(name) + ": it is a folder";
        return false;
    }
    if (!force) {
        *message = Quoted(name) + (st.kind == PathKind::Regular ? " exists" : " exists and is not a regular file") +
                   "; add --force to write over it";
        return false;
    }
    if (st.kind != PathKind::Regular) {
        // Written where it is, and never removed afterwards.
        const int fd = OpenInPlace(name);
        if (fd < 0) {
            *message = "cannot write " + Quoted(name) + ": " + std::strerror(errno);
            return false;
        }
        out->fd = fd;
        out->inPlace = true;
        return true;
    }
    // A link to a regular file: the file it points to is replaced, and the link stays.
    if (!ResolvePath(name, &out->path)) {
        *message = "cannot write " + Quoted(name) + ": " + std::strerror(errno);
        return false;
    }
    out->replaces = true;
    return CreateTemp(out->path, st.mode, out, message);
}

bool CommitOutput(OutputTarget& out, std::string* message) {
    if (out.inPlace) {
        const int fd = out.fd;
        out.fd = -1;
        if (fd != STDOUT && !CloseFile(fd)) {
            *message = "cannot write " + Quoted(out.name) + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }
    // A file that replaces another reaches the disk before the name moves, so a crash leaves one
    // of the two whole.
    bool ok = !out.replaces || SyncFile(out.fd);
    int error = errno;
    if (!CloseFile(out.fd) && ok) {
        ok = false;
        error = errno;
    }
    out.fd = -1;
    if (ok) {
        BlockOutputSignals(true);
        if (!signalTempSet[out.slot]) {   // a signal came first and removed the temporary file
            ok = false;
            error = EINTR;
        } else if (!MoveIntoPlace(out.temp.c_str(), out.path.c_str(), out.replaces)) {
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
    if (out.fd >= 0 && out.fd != STDOUT) CloseFile(out.fd);
    out.fd = -1;
    if (!out.temp.empty()) {
        BlockOutputSignals(true);
        if (signalTempSet[out.slot]) RemoveFile(out.temp.c_str());
        signalTempSet[out.slot] = 0;
        BlockOutputSignals(false);
        out.temp.clear();
    }
}
