// The run's private temporary directory and the extraction of resources into it.
#include "resources/extract.h"

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {

constexpr size_t PATH_CAP = 4096;
// The files of one run: a handful of resources, each deleted by its reader soon after.
constexpr int MAX_FILES = 16;
constexpr size_t NAME_CAP = 64;

struct TempState {
    char dir[PATH_CAP] = {};               // empty until made
    char files[MAX_FILES][NAME_CAP] = {};  // names written and not yet deleted
    int fileCount = 0;
    bool exitHookSet = false;
};

TempState& State() {
    static TempState state;
    return state;
}

void CleanupAtExit() { CleanupTempDir(); }

bool EnsureDir() {
    TempState& s = State();
    if (s.dir[0]) return true;
    if (!PlatformMakeTempDir(s.dir, sizeof s.dir) || !s.dir[0]) {
        s.dir[0] = '\0';
        return false;
    }
    s.dir[sizeof s.dir - 1] = '\0';
    if (!s.exitHookSet) s.exitHookSet = std::atexit(CleanupAtExit) == 0;
    return true;
}

// Only plain names: nothing that could leave the directory or name it.
bool IsPlainName(const char* name) {
    if (!name || !*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    return std::strpbrk(name, "/\\:") == nullptr;
}

int IndexOf(const char* name) {
    TempState& s = State();
    for (int i = 0; i < s.fileCount; i++)
        if (std::strcmp(s.files[i], name) == 0) return i;
    return -1;
}

void Forget(const char* name) {
    TempState& s = State();
    int i = IndexOf(name);
    if (i < 0) return;
    std::memmove(s.files[i], s.files[i + 1], static_cast<size_t>(s.fileCount - 1 - i) * NAME_CAP);
    s.fileCount--;
}

// A file is only made when its name can be kept for the clean-up.
bool CanRemember(const char* name) {
    return std::strlen(name) < NAME_CAP && (IndexOf(name) >= 0 || State().fileCount < MAX_FILES);
}

void Remember(const char* name) {
    Forget(name);
    TempState& s = State();
    std::memcpy(s.files[s.fileCount++], name, std::strlen(name) + 1);
}

}  // namespace

void ShowUnpackError(const char* text) { PlatformMessageBox(text, UNPACK_ERROR_CAPTION); }

bool TempFilePath(const char* name, char* path, size_t cap) {
    if (!path || cap == 0) return false;
    path[0] = '\0';
    if (!IsPlainName(name) || !EnsureDir()) return false;
    const char* dir = State().dir;
    size_t length = std::strlen(dir);
    bool separated = length > 0 && (dir[length - 1] == '/' || dir[length - 1] == '\\');
    size_t slash = separated ? 0 : 1;
    size_t nameLength = std::strlen(name);
    if (length + slash + nameLength >= cap) return false;
    std::memcpy(path, dir, length);
    if (slash) path[length] = '/';
    std::memcpy(path + length + slash, name, nameLength + 1);
    return true;
}

void WriteResourceToTempFile(const char* type, const char* name, const char* findFailText) {
    const void* found = PlatformFindResource(type, name);
    if (!found) ShowUnpackError(findFailText);
    const void* loaded = PlatformLoadResource(found);
    if (!loaded) ShowUnpackError("lr");
    const void* bytes = PlatformLockResource(loaded);
    if (!bytes) ShowUnpackError("lor");
    uint32_t size = PlatformSizeofResource(found);
    if (size == 0) ShowUnpackError("sor");

    // Our own directory holds nothing but our files, so a file of that name is one of ours from
    // an earlier extraction and may go; creation itself never replaces or follows anything.
    char path[PATH_CAP];
    void* file = nullptr;
    if (TempFilePath(name, path, sizeof path) && CanRemember(name)) {
        PlatformDeleteFile(path);
        file = PlatformCreateFileExclusive(path);
    }
    if (!file) {
        ShowUnpackError("_cf_");
    } else {
        Remember(name);
    }
    // A missing resource has no bytes; with size 0 the write still succeeds and leaves an empty
    // file, and with no file it fails.
    if (!PlatformWriteFile(file, size ? bytes : "", size)) ShowUnpackError("_wf_");
    PlatformCloseFile(file);
}

void ExtractResourceToFile(const char* name) { WriteResourceToTempFile("RCDATA", name, "fr"); }

bool DeleteTempFile(const char* name) {
    char path[PATH_CAP];
    if (!IsPlainName(name) || !State().dir[0] || !TempFilePath(name, path, sizeof path)) return false;
    Forget(name);
    return PlatformDeleteFile(path);
}

void CleanupTempDir() {
    TempState& s = State();
    if (!s.dir[0]) return;
    while (s.fileCount > 0) {
        char name[NAME_CAP];
        std::memcpy(name, s.files[s.fileCount - 1], NAME_CAP);
        DeleteTempFile(name);
        Forget(name);
    }
    PlatformRemoveDir(s.dir);
    s.dir[0] = '\0';
}

const char* TempDirPath() { return State().dir; }
