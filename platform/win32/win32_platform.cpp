// Win32 backend: clock, thread priority, message boxes, the executable's own resources, the
// private temporary directory and the GDI / DirectDraw hand-over of a finished frame. The sound
// device is in win32_sound.cpp, DirectDraw in win32_ddraw.cpp.
#include <cstdlib>
#include <cstring>

#include "platform/win32/win32.h"
#include "video/pixel_format.h"

HINSTANCE instanceHandle = nullptr;
HWND mainWindow = nullptr;
std::atomic<HDC> windowDc{nullptr};

namespace {

// --- Clock and threads ---

uint32_t TickMs() { return GetTickCount(); }

void SleepMs(uint32_t ms) { Sleep(ms); }

void RaiseThreadPriority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL); }

// --- Message box: no owner window ---

void ShowMessageBox(const char* text, const char* caption) { MessageBoxA(nullptr, text, caption, MB_OK); }

// --- Resources ---

// The core names types as words and numeric ids as "#105"; both become what FindResourceA takes.
LPCSTR ResourceType(const char* type) {
    if (!type) return nullptr;
    if (std::strcmp(type, "BITMAP") == 0) return RT_BITMAP;
    if (std::strcmp(type, "ICON") == 0) return RT_ICON;
    if (std::strcmp(type, "GROUP_ICON") == 0) return RT_GROUP_ICON;
    if (std::strcmp(type, "RCDATA") == 0) return RT_RCDATA;
    return type;
}

LPCSTR ResourceName(const char* name) {
    if (name && name[0] == '#') return MAKEINTRESOURCEA(std::atoi(name + 1));
    return name;
}

const void* FindResourceOf(const char* type, const char* name) {
    if (!type || !name) return nullptr;
    return FindResourceA(instanceHandle, ResourceName(name), ResourceType(type));
}

const void* LoadResourceOf(const void* found) {
    return found ? LoadResource(instanceHandle, static_cast<HRSRC>(const_cast<void*>(found))) : nullptr;
}

const void* LockResourceOf(const void* loaded) {
    return loaded ? LockResource(static_cast<HGLOBAL>(const_cast<void*>(loaded))) : nullptr;
}

uint32_t SizeofResourceOf(const void* found) {
    return found ? SizeofResource(instanceHandle, static_cast<HRSRC>(const_cast<void*>(found))) : 0;
}

// --- Private temporary directory ---

// A new directory under the user's temporary folder (which Windows keeps private to the user),
// named after the process and a counter; CreateDirectoryA fails on a name that already exists,
// so a directory made by someone else is never taken over.
bool MakeTempDir(char* path, size_t cap) {
    if (!path || cap == 0) return false;
    char base[MAX_PATH + 1];
    DWORD length = GetTempPathA(sizeof base, base);
    if (length == 0 || length > MAX_PATH) return false;
    for (unsigned attempt = 0; attempt < 100; attempt++) {
        // wsprintfA writes at most 1024 characters; the longest name here is about 300.
        char name[1024];
        int written = wsprintfA(name, "%skvdintro-%lu-%u", base, static_cast<unsigned long>(GetCurrentProcessId()),
                                attempt);
        if (written < 0 || static_cast<size_t>(written) >= cap) break;
        std::memcpy(path, name, static_cast<size_t>(written) + 1);
        if (CreateDirectoryA(path, nullptr)) return true;
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    path[0] = '\0';
    return false;
}

bool RemoveDir(const char* path) { return path && RemoveDirectoryA(path); }

// CREATE_NEW fails on any existing name; a reparse point (a link) is opened as itself, never
// followed. No sharing while it is being written.
void* CreateFileExclusive(const char* path) {
    if (!path) return nullptr;
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

bool WriteFileAll(void* file, const void* bytes, uint32_t size) {
    if (!file || (!bytes && size)) return false;
    DWORD written = 0;
    return WriteFile(static_cast<HANDLE>(file), bytes, size, &written, nullptr) && written == size;
}

void CloseFile(void* file) {
    if (file) CloseHandle(static_cast<HANDLE>(file));
}

bool DeleteFileAt(const char* path) { return path && DeleteFileA(path); }

intptr_t ModuleHandle() { return reinterpret_cast<intptr_t>(instanceHandle); }

// --- Frame presentation ---

bool PresentFrameWin32(const uint16_t* pixels, OutputMode mode) {
    if (mode == OutputMode::DirectDrawFullscreen) return PresentDirectDraw(pixels) != 0;
    HDC dc = windowDc.load(std::memory_order_acquire);
    if (!dc) return true;
    SetDIBitsToDevice(dc, 0, 0, FRAME_WIDTH, FRAME_HEIGHT, 0, 0, 0, FRAME_HEIGHT, pixels,
                      reinterpret_cast<const BITMAPINFO*>(&FRAME_BITMAP_INFO), DIB_RGB_COLORS);
    return true;
}

// --- Shell: the render thread's close request when its frame loop has ended ---

void PostClose() {
    if (mainWindow) PostMessageA(mainWindow, WM_CLOSE, 0, 0);
}

void ExitProcessNow(int code) { ExitProcess(static_cast<UINT>(code)); }

Platform MakePlatform() {
    Platform p = {};
    p.tickMs = TickMs;
    p.sleepMs = SleepMs;
    p.raiseThreadPriority = RaiseThreadPriority;
    p.messageBox = ShowMessageBox;
    p.findResource = FindResourceOf;
    p.loadResource = LoadResourceOf;
    p.lockResource = LockResourceOf;
    p.sizeofResource = SizeofResourceOf;
    p.moduleHandle = ModuleHandle;
    p.makeTempDir = MakeTempDir;
    p.removeDir = RemoveDir;
    p.createFileExclusive = CreateFileExclusive;
    p.writeFile = WriteFileAll;
    p.closeFile = CloseFile;
    p.deleteFile = DeleteFileAt;
    p.presentFrame = PresentFrameWin32;
    p.postClose = PostClose;
    p.exitProcess = ExitProcessNow;
    Win32AddShell(p);
    return p;
}

}  // namespace

const Platform* Win32Platform() {
    static const Platform platform = MakePlatform();
    return &platform;
}
