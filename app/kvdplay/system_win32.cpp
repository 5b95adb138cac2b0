// kvdplay's system calls on Windows (system.h): wide-character calls behind UTF-8 names, C
// library descriptors over Win32 handles, and the console's control events as the stops.
#include "app/kvdplay/system.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

const char PATH_SEPARATORS[] = "/\\";

namespace {

std::wstring Wide(const char* text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (n <= 0) return L"";
    std::wstring wide(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), n);
    wide.resize(size_t(n - 1));
    return wide;
}

std::string Utf8(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return "";
    std::string narrow(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), n, nullptr, nullptr);
    narrow.resize(size_t(n - 1));
    return narrow;
}

// errno for the last Win32 error, so that messages read as the C library's.
void SetErrnoFromWin32() {
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH: errno = ENOENT; break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: errno = EEXIST; break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT: errno = EACCES; break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
    case ERROR_DIRECTORY: errno = ENOTDIR; break;
    case ERROR_DIR_NOT_EMPTY: errno = ENOTEMPTY; break;
    case ERROR_FILENAME_EXCED_RANGE: errno = ENAMETOOLONG; break;
    case ERROR_INVALID_NAME: errno = EINVAL; break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: errno = ENOMEM; break;
    default: errno = EIO; break;
    }
}

// A descriptor over a handle; -1 (and the handle closed) when none is left.
int Descriptor(HANDLE handle) {
    if (handle == INVALID_HANDLE_VALUE) {
        SetErrnoFromWin32();
        return -1;
    }
    const int fd = _open_osfhandle(intptr_t(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        errno = EMFILE;
    }
    return fd;
}

FileId IdOf(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!GetFileInformationByHandle(handle, &info)) return {};
    return {info.dwVolumeSerialNumber, (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// --- Stops: the console's control events ---
// Windows calls the handler on a thread of its own, so BlockStop is a lock that the handler
// takes too, rather than a mask.

struct StopState {
    CRITICAL_SECTION lock;
    std::atomic<int> caught{0};
    void (*also)(int) = nullptr;
};

StopState stopState;

constexpr int CLOSED = 1;   // the console window closed, or the user logs off: as SIGHUP

BOOL WINAPI OnControl(DWORD event) {
    const int number = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? SIGINT : CLOSED;
    EnterCriticalSection(&stopState.lock);
    int none = 0;
    stopState.caught.compare_exchange_strong(none, number);
    if (void (*also)(int) = stopState.also) also(number);
    LeaveCriticalSection(&stopState.lock);
    // A closing console ends the process as soon as this returns: it ends here, with its
    // temporary file already gone. Ctrl-C lets the program end its work and exit by itself.
    if (number == CLOSED) ExitProcess(128 + CLOSED);
    return TRUE;
}

// The console as it was found, put back at exit.
struct ConsoleState {
    UINT outputCodePage = 0;
    HANDLE handles[2] = {};
    DWORD modes[2] = {};
};

ConsoleState consoleState;

void RestoreConsole() {
    for (int k = 0; k < 2; ++k)
        if (consoleState.handles[k]) SetConsoleMode(consoleState.handles[k], consoleState.modes[k]);
    if (consoleState.outputCodePage) SetConsoleOutputCP(consoleState.outputCodePage);
}

// UTF-8 text and the escape sequences of the status line and progress bar on the console.
void PrepareConsole() {
    const DWORD streams[2] = {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int k = 0; k < 2; ++k) {
        HANDLE h = GetStdHandle(streams[k]);
        DWORD mode = 0;
        if (h == INVALID_HANDLE_VALUE || !h || !GetConsoleMode(h, &mode)) continue;
        consoleState.handles[k] = h;
        consoleState.modes[k] = mode;
        SetConsoleMode(h, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
    if (consoleState.handles[0] || consoleState.handles[1]) {
        consoleState.outputCodePage = GetConsoleOutputCP();
        SetConsoleOutputCP(CP_UTF8);
    }
    std::atexit(RestoreConsole);
}

}  // namespace

void SystemStart(int* argc, char*** argv) {
    // The arguments as UTF-8, kept for the whole run.
    static std::vector<std::string> texts;
    static std::vector<char*> pointers;
    int count = 0;
    if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i) texts.push_back(Utf8(wide[i]));
        LocalFree(wide);
        for (std::string& t : texts) pointers.push_back(t.data());
        pointers.push_back(nullptr);
        *argc = count;
        *argv = pointers.data();
    }
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    PrepareConsole();
    InitializeCriticalSection(&stopState.lock);
    SetConsoleCtrlHandler(OnControl, TRUE);
}

void InstallStop(void (*also)(int number), bool) {
    EnterCriticalSection(&stopState.lock);
    stopState.also = also;
    LeaveCriticalSection(&stopState.lock);
}

int StopRequested() { return stopState.caught.load(); }

void BlockStop(bool block) {
    if (block) EnterCriticalSection(&stopState.lock);
    else LeaveCriticalSection(&stopState.lock);
}

void ExitByStop(int number) {
    std::fflush(nullptr);
    std::exit(128 + number);
}

void IgnoreBrokenPipe() {}   // a write to a closed pipe fails with an error here anyway

bool PathFactsOf(const char* path, bool follow, PathFacts* facts) {
    *facts = {};
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE h = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        SetErrnoFromWin32();
        return errno == ENOENT;
    }
    if (GetFileType(h) == FILE_TYPE_DISK) {
        BY_HANDLE_FILE_INFORMATION info = {};
        const bool folder = GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
        facts->kind = folder ? PathKind::Folder : PathKind::Regular;
        facts->id = IdOf(h);
    } else {
        facts->kind = PathKind::Other;   // NUL, CON, a pipe
    }
    CloseHandle(h);
    return true;
}

bool DescriptorId(int fd, FileId* id) {
    HANDLE h = HANDLE(_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_DISK) return false;
    *id = IdOf(h);
    return true;
}

bool IsTerminal(int fd) {
    DWORD mode;
    HANDLE h = HANDLE(_get_osfhandle(fd));
    return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);   // NUL is a character device, not a console
}

bool ResolvePath(const char* path, std::string* resolved) {
    wchar_t full[32768];
    const DWORD n = GetFullPathNameW(Wide(path).c_str(), 32768, full, nullptr);
    if (n == 0 || n >= 32768) {
        SetErrnoFromWin32();
        return false;
    }
    *resolved = Utf8(full);
    return true;
}

int CreateNewFile(const char* path, unsigned) {
    // Shared for deletion: a stop removes the file while it is still open here.
    return Descriptor(CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
}

int OpenInPlace(const char* path) {
    return Descriptor(CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool SparseFilesPay() { return false; }

bool SyncFile(int fd) {
    if (FlushFileBuffers(HANDLE(_get_osfhandle(fd)))) return true;
    SetErrnoFromWin32();
    return false;
}

bool CloseFile(int fd) { return _close(fd) == 0; }

bool MoveIntoPlace(const char* from, const char* to, bool replace) {
    if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0)))
        return true;
    SetErrnoFromWin32();
    return false;
}

bool RemoveFile(const char* path) { return DeleteFileW(Wide(path).c_str()); }

bool MakeFolder(const char* path) {
    if (CreateDirectoryW(Wide(path).c_str(), nullptr)) return true;
    SetErrnoFromWin32();
    return false;
}

bool RemoveFolder(const char* path) { return RemoveDirectoryW(Wide(path).c_str()); }

bool ListFolder(const char* path, std::vector<std::string>* names) {
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((Wide(path) + L"\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) {
        SetErrnoFromWin32();
        return GetLastError() == ERROR_FILE_NOT_FOUND;   // an empty folder (on some file systems)
    }
    do {
        const std::string name = Utf8(found.cFileName);
        if (name != "." && name != "..") names->push_back(name);
    } while (FindNextFileW(h, &found));
    FindClose(h);
    return true;
}
