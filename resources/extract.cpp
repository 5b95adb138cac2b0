// The run's private temporary directory and the extraction of resources into it.
#include "resources/extract.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

constexpr size_t PATH_CAP = 4096;

struct TempState {
    char dir[PATH_CAP] = {};          // empty until made
    std::vector<std::string> files;   // names written and not yet deleted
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

void Forget(const char* name) {
    std::vector<std::string>& files = State().files;
    for (size_t i = 0; i < files.size(); i++) {
        if (files[i] == name) {
            files.erase(files.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

void Remember(const char* name) {
    Forget(name);
    State().files.emplace_back(name);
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
    int written = std::snprintf(path, cap, "%s%s%s", dir, separated ? "" : "/", name);
    if (written < 0 || static_cast<size_t>(written) >= cap) {
        path[0] = '\0';
        return false;
    }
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
    if (TempFilePath(name, path, sizeof path)) {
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
    while (!s.files.empty()) {
        std::string name = s.files.back();
        DeleteTempFile(name.c_str());
        Forget(name.c_str());
    }
    PlatformRemoveDir(s.dir);
    s.dir[0] = '\0';
}

const char* TempDirPath() { return State().dir; }
