// play's terminal on POSIX systems (terminal.h): termios raw mode, with job control.
//
// The settings found at start are put back exactly at every way out: a key, the end of the
// list, a stop signal (platform/posix/stop_signals.h), and Ctrl-Z, which stops us only once the
// shell has its terminal back as it was. When we go on (fg, or SIGCONT from elsewhere) in the
// foreground, raw mode is taken again and the status line drawn anew.
#include "app/kvdplay/terminal.h"

#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

const char TERMINAL_STOP_KEYS[] =
    "  Ctrl-C        end with status 130 (a shell loop over files stops too)\n"
    "  Ctrl-Z        stop, the terminal as it was; fg goes on\n";

namespace {

struct Terminal {
    bool raw = false;          // raw mode is ours (taken at start, or again after a stop)
    termios saved = {};
    termios rawMode = {};
};

Terminal terminal;
Terminal* volatile signalTerminal = nullptr;   // what the SIGTSTP and SIGCONT handlers touch
volatile std::sig_atomic_t redraw = 0;         // SIGCONT or SIGWINCH came
// The pattern view draws on the terminal's other screen (and hides the cursor); the shell gets
// its own screen back at every way out, a stop included, and the view takes it again on fg.
volatile std::sig_atomic_t inOtherScreen = 0;
constexpr char ENTER_OTHER_SCREEN[] = "\033[?1049h\033[?25l";
constexpr char LEAVE_OTHER_SCREEN[] = "\033[?25h\033[?1049l";

void WriteRaw(const char* text) {
    // From a signal handler too: write(2) is safe there, stdio is not.
    size_t left = strlen(text);
    while (left > 0) {
        const ssize_t n = write(STDOUT_FILENO, text, left);
        if (n <= 0) return;
        text += n;
        left -= size_t(n);
    }
}

void OnResize(int) { redraw = 1; }

bool InForeground() { return tcgetpgrp(STDIN_FILENO) == getpgrp(); }

void OnContinue(int) {
    const int error = errno;
    Terminal* t = signalTerminal;
    if (t && t->raw && InForeground()) {
        tcsetattr(STDIN_FILENO, TCSANOW, &t->rawMode);
        if (inOtherScreen) WriteRaw(ENTER_OTHER_SCREEN);
    }
    redraw = 1;
    errno = error;
}

void OnTerminalStop(int) {
    const int error = errno;
    Terminal* t = signalTerminal;
    if (inOtherScreen) WriteRaw(LEAVE_OTHER_SCREEN);
    if (t && t->raw) tcsetattr(STDIN_FILENO, TCSANOW, &t->saved);
    // Stop as the signal's own action would, here, until SIGCONT; then take the signal again.
    struct sigaction stop = {}, ours = {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, &ours);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGTSTP);
    sigaction(SIGTSTP, &ours, nullptr);
    errno = error;
}

}  // namespace

void TerminalEnter() {
    Terminal& t = terminal;
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &t.saved) != 0) return;
    t.rawMode = t.saved;
    t.rawMode.c_lflag &= ~tcflag_t(ICANON | ECHO);
    t.rawMode.c_cc[VMIN] = 0;
    t.rawMode.c_cc[VTIME] = 0;
    signalTerminal = &t;
    struct sigaction current = {};
    sigaction(SIGTSTP, nullptr, &current);
    if (current.sa_handler == SIG_DFL) {   // a job-control shell's; one that ignores it keeps it so
        struct sigaction action = {};
        action.sa_handler = OnTerminalStop;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGTSTP, &action, nullptr);
    }
    struct sigaction action = {};
    action.sa_handler = OnContinue;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGCONT, &action, nullptr);
    action.sa_handler = OnResize;
    sigaction(SIGWINCH, &action, nullptr);
    // Both handlers read t.raw: it is set with them blocked, so neither sees it half done.
    sigset_t set, old;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigaddset(&set, SIGCONT);
    pthread_sigmask(SIG_BLOCK, &set, &old);
    t.raw = tcsetattr(STDIN_FILENO, TCSANOW, &t.rawMode) == 0;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void TerminalLeave() {
    Terminal& t = terminal;
    sigset_t set, old;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigaddset(&set, SIGCONT);
    pthread_sigmask(SIG_BLOCK, &set, &old);
    if (t.raw) tcsetattr(STDIN_FILENO, TCSANOW, &t.saved);
    t.raw = false;
    signalTerminal = nullptr;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// In the background (after bg) the terminal is not ours to read: we would only be stopped.
bool TerminalKeysOurs() { return terminal.raw && InForeground(); }

bool TerminalKeyWaiting(int timeoutMs) {
    pollfd p = {STDIN_FILENO, POLLIN, 0};
    return poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLIN);
}

int TerminalReadKeys(unsigned char* bytes, int size) {
    const ssize_t n = read(STDIN_FILENO, bytes, size_t(size));
    return n > 0 ? int(n) : 0;
}

Screen TerminalSize() {
    winsize w = {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_col > 0 && w.ws_row > 0) return {w.ws_col, w.ws_row};
    return {};
}

void TerminalShow(const std::string& text) {
    fputs(text.c_str(), stdout);
    fflush(stdout);
}

bool TerminalWantsRedraw() {
    if (!redraw) return false;
    redraw = 0;
    return true;
}

void TerminalOtherScreen(bool on) {
    inOtherScreen = on ? 1 : 0;
    if (!terminal.raw || InForeground()) WriteRaw(on ? ENTER_OTHER_SCREEN : LEAVE_OTHER_SCREEN);
}
