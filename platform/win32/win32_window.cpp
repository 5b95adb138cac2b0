// The Win32 shell: the settings dialog (the resource template, run by the program's dialog logic),
// the application window and its events, DirectDraw's fullscreen start and stop, and the render
// thread. The program's spine (RunIntro) calls these through the Platform record.
#include <new>

#include "platform/win32/win32.h"
#include "platform/win32/win32_platform.h"

namespace {

struct ShellState {
    int showCommand = SW_SHOWDEFAULT;   // WinMain's show command
    int width = 0, height = 0;          // the window's client size, for DirectDraw's mode
    const DialogDescription* dialog = nullptr;   // while the settings dialog is up
    // Window events waiting for waitEvent; main thread only.
    PlatformEvent events[64] = {};
    unsigned first = 0, count = 0;
};

ShellState shell;

void Push(PlatformEvent event) {
    if (shell.count == sizeof shell.events / sizeof shell.events[0]) return;  // a flood of keys: drop
    shell.events[(shell.first + shell.count++) % (sizeof shell.events / sizeof shell.events[0])] = event;
}

// --- Settings dialog ---

bool Checkable(const DialogControl& c) {
    return c.kind == ControlKind::AutoRadioButton || c.kind == ControlKind::AutoCheckBox;
}

INT_PTR CALLBACK SettingsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    const DialogDescription* d = shell.dialog;
    switch (message) {
    case WM_INITDIALOG: {
        SetWindowTextA(dialog, d->title);
        SetClassLongPtrA(dialog, GCLP_HICON,
                         reinterpret_cast<LONG_PTR>(LoadIconA(instanceHandle, MAKEINTRESOURCEA(d->iconId))));
        DialogModel model = {};
        d->init(model);
        for (int i = 0; i < d->controlCount; i++)
            if (Checkable(d->controls[i]))
                CheckDlgButton(dialog, d->controls[i].id, model.checked[i] ? BST_CHECKED : BST_UNCHECKED);
        return FALSE;
    }
    case WM_COMMAND: {
        // The whole wParam goes to the program: only a click (notification 0) or the default
        // button's command selects an action.
        DialogModel model = {};
        model.focus = -1;
        for (int i = 0; i < d->controlCount; i++)
            if (Checkable(d->controls[i]))
                model.checked[i] = IsDlgButtonChecked(dialog, d->controls[i].id) == BST_CHECKED;
        switch (d->command(static_cast<uintptr_t>(wParam), model)) {
        case DialogAction::Start: EndDialog(dialog, 0); break;
        case DialogAction::Exit: ExitProcess(0);
        case DialogAction::None: break;
        }
        return FALSE;
    }
    case WM_CLOSE: ExitProcess(0);
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, RGB(0, 0, 0));
        SetBkColor(dc, RGB(255, 255, 255));
        return reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));
    }
    case WM_CTLCOLORDLG: return reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));
    case WM_LBUTTONDOWN:
        // A grab of the dialog's own surface moves it, as a title bar would.
        PostMessageA(dialog, WM_NCLBUTTONDOWN, HTCAPTION, lParam);
        return FALSE;
    default: return FALSE;
    }
}

bool SettingsDialog(const DialogDescription* dialog) {
    if (!dialog || dialog->controlCount > DIALOG_MAX_CONTROLS) return false;
    shell.dialog = dialog;
    INT_PTR result = DialogBoxParamA(instanceHandle, MAKEINTRESOURCEA(dialog->templateId), nullptr,
                                     SettingsDialogProc, 0);
    shell.dialog = nullptr;
    return result == 0;
}

// --- Threads ---

struct Thread {
    HANDLE handle;
    void (*body)(void*);
    void* arg;
};

DWORD WINAPI ThreadEntry(LPVOID thread) {
    Thread* t = static_cast<Thread*>(thread);
    t->body(t->arg);
    return 0;
}

void* StartThread(void (*body)(void*), void* arg) {
    Thread* t = new (std::nothrow) Thread{nullptr, body, arg};
    if (!t) return nullptr;
    t->handle = CreateThread(nullptr, 4096, ThreadEntry, t, 0, nullptr);
    if (!t->handle) {
        delete t;
        return nullptr;
    }
    return t;
}

// Waits for the thread while still answering messages sent to this thread, so that a system
// call on the render thread that talks to the window cannot deadlock the two.
void JoinThread(void* thread) {
    Thread* t = static_cast<Thread*>(thread);
    for (;;) {
        DWORD woken = MsgWaitForMultipleObjects(1, &t->handle, FALSE, INFINITE, QS_SENDMESSAGE);
        if (woken != WAIT_OBJECT_0 + 1) break;
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    CloseHandle(t->handle);
    delete t;
}

// --- Application window ---

// Keys become events for the spine's key state; a close (the system menu, Alt+F4, or the
// render thread's request) becomes a Close event, and the window stays until the spine has
// stopped the render thread and destroys it.
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_KEYDOWN: Push({PlatformEventKind::KeyDown, static_cast<int32_t>(wParam)}); break;
    case WM_KEYUP: Push({PlatformEventKind::KeyUp, static_cast<int32_t>(wParam)}); break;
    case WM_CLOSE: Push({PlatformEventKind::Close, 0}); return 0;
    default: break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

bool CreateMainWindow(const char* title, int width, int height) {
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = 0;
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.hInstance = instanceHandle;
    windowClass.hIcon = LoadIconA(instanceHandle, MAKEINTRESOURCEA(101));
    windowClass.hCursor = nullptr;
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszClassName = "KVDIntro";
    const int outerHeight = height - GetSystemMetrics(SM_CYBORDER) + GetSystemMetrics(SM_CYCAPTION);
    if (!RegisterClassExA(&windowClass)) {
        MessageBoxA(nullptr, "Registering Class failed!", "ERROR", MB_OK);
        return false;
    }
    mainWindow = CreateWindowExA(0, "KVDIntro", title, WS_SYSMENU, CW_USEDEFAULT, CW_USEDEFAULT, width, outerHeight,
                                 nullptr, nullptr, instanceHandle, nullptr);
    if (!mainWindow) return false;
    shell.width = width;
    shell.height = height;
    ShowWindow(mainWindow, shell.showCommand);
    windowDc.store(GetDC(mainWindow));
    return true;
}

// The render thread has ended by now: the device context and the window go.
void DestroyMainWindow() {
    HDC dc = windowDc.exchange(nullptr);
    if (dc) ReleaseDC(mainWindow, dc);
    if (mainWindow) DestroyWindow(mainWindow);
    mainWindow = nullptr;
}

void ShowTheCursor(bool visible) { ShowCursor(visible ? TRUE : FALSE); }

bool StartFullscreen() { return mainWindow && InitDirectDraw(mainWindow, shell.width, shell.height); }

void StopFullscreen() { ShutdownDirectDraw(); }

bool WaitEvent(PlatformEvent* event) {
    if (shell.count == 0) {
        MSG message;
        if (GetMessageA(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        } else {
            Push({PlatformEventKind::Close, 0});   // WM_QUIT, or no window left to wait on
        }
    }
    if (shell.count == 0) return false;
    *event = shell.events[shell.first];
    shell.first = (shell.first + 1) % (sizeof shell.events / sizeof shell.events[0]);
    shell.count--;
    return true;
}

}  // namespace

void Win32Start(void* instance, int showCommand) {
    instanceHandle = static_cast<HINSTANCE>(instance);
    shell.showCommand = showCommand;
}

void Win32AddShell(Platform& p) {
    p.startThread = StartThread;
    p.joinThread = JoinThread;
    p.settingsDialog = SettingsDialog;
    p.createWindow = CreateMainWindow;
    p.destroyWindow = DestroyMainWindow;
    p.showCursor = ShowTheCursor;
    p.startFullscreen = StartFullscreen;
    p.stopFullscreen = StopFullscreen;
    p.waitEvent = WaitEvent;
}
