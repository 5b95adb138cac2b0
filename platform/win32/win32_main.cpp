// kvdintro.exe: the settings dialog, the application window, the render thread and the order in
// which a run starts and ends, on the Win32 user interface. The scene, the player and the
// presentation logic are the portable core's; this file only connects them to Windows.
#include "app/intro.h"
#include "app/run_config.h"
#include "app/run_state.h"
#include "app/settings_dialog.h"
#include "player/kvdplayer.h"
#include "resources/extract.h"
#include "scene/scene.h"
#include "video/pixel_format.h"

#include "platform/win32/win32.h"

namespace {

struct ShellState {
    HANDLE renderThread = nullptr;  // main thread only
};

ShellState shell;

// --- Settings dialog ---

INT_PTR CALLBACK SettingsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        SetWindowTextA(dialog, SETTINGS_DIALOG_TITLE);
        SetClassLongPtrA(dialog, GCLP_HICON,
                         reinterpret_cast<LONG_PTR>(LoadIconA(instanceHandle, MAKEINTRESOURCEA(SETTINGS_ICON_ID))));
        SettingsDialogInit();
        CheckRadioButton(dialog, IDC_RATE_11K, IDC_RATE_44K, IDC_RATE_44K);
        CheckDlgButton(dialog, IDC_MUSIC_ON, BST_CHECKED);
        CheckRadioButton(dialog, IDC_DIRECTDRAW, IDC_GDI_WINDOWED, IDC_DIRECTDRAW);
        return FALSE;
    case WM_COMMAND:
        // The whole wParam is compared: only a click (notification 0) or the default button's
        // command selects an action. The check box is read only for "start".
        switch (SettingsDialogCommand(static_cast<uintptr_t>(wParam),
                                      wParam == IDC_START && IsDlgButtonChecked(dialog, IDC_MUSIC_ON) == BST_CHECKED)) {
        case DialogAction::Start: EndDialog(dialog, 0); break;
        case DialogAction::Exit: ExitProcess(0);
        case DialogAction::None: break;
        }
        return FALSE;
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

// --- Render thread ---

// The core's render thread body: the start delay, running = 1 (unless the window has already
// been closed), the start tick, RunScene (which closes the sound device on its way out),
// running = 0 and WM_CLOSE to the window (postClose).
DWORD WINAPI RenderThreadEntry(LPVOID) {
    RenderThreadMain(RunScene);
    return 0;
}

// Waits for the render thread while still answering messages sent to this thread, so that a
// system call on the render thread that talks to the window cannot deadlock the two.
void JoinRenderThread() {
    if (!shell.renderThread) return;
    for (;;) {
        DWORD woken = MsgWaitForMultipleObjects(1, &shell.renderThread, FALSE, INFINITE, QS_SENDMESSAGE);
        if (woken != WAIT_OBJECT_0 + 1) break;
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    CloseHandle(shell.renderThread);
    shell.renderThread = nullptr;
}

// --- Application window ---

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_KEYDOWN: keyState[wParam & 0xFF].store(1, std::memory_order_relaxed); break;
    case WM_KEYUP: keyState[wParam & 0xFF].store(0, std::memory_order_relaxed); break;
    case WM_DESTROY: {
        // The render thread finishes its frame, closes the sound device and ends before the
        // device context (and, after the loop, DirectDraw) is given back.
        RequestIntroStop();
        JoinRenderThread();
        HDC dc = windowDc.exchange(nullptr);
        if (dc) ReleaseDC(mainWindow, dc);
        PostQuitMessage(0);
        break;
    }
    default: break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int CreateMainWindow(int showCommand, HINSTANCE instance) {
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = 0;
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(SETTINGS_ICON_ID));
    windowClass.hCursor = nullptr;
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszClassName = "KVDIntro";
    const int outerHeight = FRAME_HEIGHT - GetSystemMetrics(SM_CYBORDER) + GetSystemMetrics(SM_CYCAPTION);
    if (!RegisterClassExA(&windowClass)) {
        MessageBoxA(nullptr, "Registering Class failed!", "ERROR", MB_OK);
        return 0;
    }
    mainWindow = CreateWindowExA(0, "KVDIntro", "korvalda invitro by morbelix", WS_SYSMENU, CW_USEDEFAULT,
                                 CW_USEDEFAULT, FRAME_WIDTH, outerHeight, nullptr, nullptr, instance, nullptr);
    if (!mainWindow) return 0;
    ShowWindow(mainWindow, showCommand);
    windowDc.store(GetDC(mainWindow));
    return 1;
}

}  // namespace

// The command line and the show command's origin are not used: the dialog is the only source
// of settings.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    instanceHandle = instance;
    InstallPlatform(Win32Platform());
    // The tune's player lives until the process ends, as everything built at start-up does.
    const SoundDevice device = Win32SoundDevice();
    SetMusicPlayer(CreatePlayer(&device));

    DialogBoxParamA(instance, MAKEINTRESOURCEA(SETTINGS_DIALOG_ID), nullptr, SettingsDialogProc, 0);
    if (!InitFrameFormat()) return 0;
    if (!CreateMainWindow(showCommand, instanceHandle)) {
        MessageBoxA(nullptr, "Creating Window failed!!", "ERROR", MB_OK);
        return 0;
    }
    SceneSetup();
    const bool fullscreen = runConfig.outputMode == OutputMode::DirectDrawFullscreen;
    if (fullscreen) {
        ShowCursor(FALSE);
        if (!InitDirectDraw(mainWindow, FRAME_WIDTH, FRAME_HEIGHT)) {
            ShutdownDirectDraw();
            CleanupTempDir();
            return 0;
        }
    }
    shell.renderThread = CreateThread(nullptr, 4096, RenderThreadEntry, nullptr, 0, nullptr);

    MSG message = {};
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    // Normally WM_DESTROY has joined the render thread. A window closed while a message box of
    // the set-up was open was destroyed before the thread existed: the thread then finds the stop
    // request, runs no frame, and is waited for here before anything it uses goes away.
    JoinRenderThread();
    if (fullscreen) ShutdownDirectDraw();
    // Normally nothing is left by now; whatever an extraction left behind goes with its folder.
    CleanupTempDir();
    return static_cast<int>(message.wParam);
}
