// kvdplay's system calls on POSIX systems (system.h). Stops are the stop signals of every Linux
// program of ours (platform/posix/stop_signals.h).
#include "app/kvdplay/system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/posix/stop_signals.h"

const char PATH_SEPARATORS[] = "/";

void SystemStart(int*, char***) { InstallStopSignals(nullptr, true); }

void InstallStop(void (*also)(int number), bool restart) { InstallStopSignals(also, restart); }

int StopRequested() { return StopSignal(); }

void BlockStop(bool block) { BlockStopSignals(block); }

void ExitByStop(int number) { ExitByStopSignal(number); }

void IgnoreBrokenPipe() { signal(SIGPIPE, SIG_IGN); }

bool PathFactsOf(const char* path, bool follow, PathFacts* facts) {
    *facts = {};
    struct stat st;
    if ((follow ? stat(path, &st) : lstat(path, &st)) != 0) return errno == ENOENT;
    facts->kind = S_ISREG(st.st_mode) ? PathKind::Regular : S_ISDIR(st.st_mode) ? PathKind::Folder : PathKind::Other;
    facts->id = {uint64_t(st.st_dev), uint64_t(st.st_ino)};
    facts->mode = st.st_mode & 07777;
    return true;
}

bool DescriptorId(int fd, FileId* id) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    *id = {uint64_t(st.st_dev), uint64_t(st.st_ino)};
    return true;
}

bool IsTerminal(int fd) { return isatty(fd); }

bool ResolvePath(const char* path, std::string* resolved) {
    char full[PATH_MAX];
    if (!realpath(path, full)) return false;
    *resolved = full;
    return true;
}

int CreateNewFile(const char* path, unsigned mode) {
    return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(mode));
}

// No O_TRUNC, no O_CREAT: what is there is written into, never made or emptied.
int OpenInPlace(const char* path) { return open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC); }

bool SparseFilesPay() { return true; }

bool SyncFile(int fd) { return fsync(fd) == 0; }

bool CloseFile(int fd) { return close(fd) == 0; }

// rename(2) alone, whichever is asked: it replaces in one step, and a file made under the name
// since the output was checked is then replaced too (a hard link, which would refuse it, is not
// there on every file system).
bool MoveIntoPlace(const char* from, const char* to, bool) { return rename(from, to) == 0; }

bool RemoveFile(const char* path) { return unlink(path) == 0; }

bool MakeFolder(const char* path) { return mkdir(path, 0777) == 0; }

bool RemoveFolder(const char* path) { return rmdir(path) == 0; }

bool ListFolder(const char* path, std::vector<std::string>* names) {
    DIR* dir = opendir(path);
    if (!dir) return false;
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names->push_back(name);
    }
    closedir(dir);
    return true;
}
