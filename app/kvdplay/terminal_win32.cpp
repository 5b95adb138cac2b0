// play's terminal on Windows (terminal.h): the console's input without line editing or echo,
// read as input events; arrows become the same escape sequences a POSIX terminal sends, so
// one reader serves both. The screen is drawn with the escape sequences the console takes once
// virtual-terminal processing is on (SystemStart turns it on).
#include "app/kvdplay/terminal.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstring>

const char TERMINAL_STOP_KEYS[] = "  Ctrl-C        end with status 130\n";

namespace {

struct Console {
    HANDLE input = nullptr;
    DWORD savedMode = 0;
    bool raw = false;          // the input mode is ours
    bool resized = false;      // a resize event came
    unsigned char keys[64];    // bytes of keys read and not yet taken
    int keyCount = 0;
};

Console console;

constexpr char ENTER_OTHER_SCREEN[] = "\033[?1049h\033[?25l";
constexpr char LEAVE_OTHER_SCREEN[] = "\033[?25h\033[?1049l";

void AddKeys(const char* bytes) {
    const int n = int(std::strlen(bytes));
    if (console.keyCount + n > int(sizeof console.keys)) return;   // typed far ahead: dropped
    std::memcpy(console.keys + console.keyCount, bytes, size_t(n));
    console.keyCount += n;
}

// Takes the input events waiting now: key presses become bytes, a resize a redraw.
void TakeEvents() {
    DWORD waiting = 0;
    while (GetNumberOfConsoleInputEvents(console.input, &waiting) && waiting > 0) {
        INPUT_RECORD records[16];
        DWORD read = 0;
        if (!ReadConsoleInputW(console.input, records, 16, &read) || read == 0) return;
        for (DWORD i = 0; i < read; ++i) {
            const INPUT_RECORD& r = records[i];
            if (r.EventType == WINDOW_BUFFER_SIZE_EVENT) console.resized = true;
            if (r.EventType != KEY_EVENT || !r.Event.KeyEvent.bKeyDown) continue;
            switch (r.Event.KeyEvent.wVirtualKeyCode) {
            case VK_LEFT: AddKeys("\033[D"); continue;
            case VK_RIGHT: AddKeys("\033[C"); continue;
            case VK_UP: AddKeys("\033[A"); continue;
            case VK_DOWN: AddKeys("\033[B"); continue;
            default: break;
            }
            const wchar_t c = r.Event.KeyEvent.uChar.UnicodeChar;
            if (c > 0 && c < 128) {
                const char key[2] = {char(c), 0};
                AddKeys(key);
            }
        }
    }
}

}  // namespace

void TerminalEnter() {
    console.input = GetStdHandle(STD_INPUT_HANDLE);
    if (!console.input || console.input == INVALID_HANDLE_VALUE || !GetConsoleMode(console.input, &console.savedMode))
        return;
    // Ctrl-C stays a control event (processed input); keys come one by one, unechoed.
    const DWORD mode = (console.savedMode & ~DWORD(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_MOUSE_INPUT)) |
                       ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT;
    console.raw = SetConsoleMode(console.input, mode);
    console.keyCount = 0;
}

void TerminalLeave() {
    if (console.raw) SetConsoleMode(console.input, console.savedMode);
    console.raw = false;
}

bool TerminalKeysOurs() { return console.raw; }

bool TerminalKeyWaiting(int timeoutMs) {
    const ULONGLONG until = GetTickCount64() + ULONGLONG(timeoutMs);
    while (true) {
        TakeEvents();
        if (console.keyCount > 0) return true;
        const ULONGLONG now = GetTickCount64();
        if (now >= until) return false;
        WaitForSingleObject(console.input, DWORD(until - now));
    }
}

int TerminalReadKeys(unsigned char* bytes, int size) {
    TakeEvents();
    const int n = console.keyCount < size ? console.keyCount : size;
    std::memcpy(bytes, console.keys, size_t(n));
    std::memmove(console.keys, console.keys + n, size_t(console.keyCount - n));
    console.keyCount -= n;
    return n;
}

Screen TerminalSize() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return {};
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    if (columns <= 0 || rows <= 0) return {};
    return {columns, rows};
}

bool TerminalWantsRedraw() {
    if (console.raw) TakeEvents();
    const bool wanted = console.resized;
    console.resized = false;
    return wanted;
}

void TerminalShow(const std::string& text) {
    std::fflush(stdout);   // what was printed before comes first
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode;
    if (!GetConsoleMode(out, &mode)) {
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
        return;
    }
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), n);
    for (size_t at = 0; at < wide.size();) {
        DWORD written = 0;
        if (!WriteConsoleW(out, wide.data() + at, DWORD(wide.size() - at), &written, nullptr) || written == 0) return;
        at += written;
    }
}

void TerminalOtherScreen(bool on) { TerminalShow(on ? ENTER_OTHER_SCREEN : LEAVE_OTHER_SCREEN); }
