#include "platform/posix/stop_signals.h"

#include <pthread.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

const int STOP_SIGNALS[STOP_SIGNAL_COUNT] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};

namespace {

struct StopSignalState {
    bool started = false;                      // the dispositions at start are known
    bool ignored[STOP_SIGNAL_COUNT] = {};      // ignored when the program started
    void (*volatile also)(int) = nullptr;
    volatile sig_atomic_t caught = 0;
    volatile sig_atomic_t exitSignal = 0;      // the signal the process ends by, after exit's work
};

StopSignalState stopState;

void OnStopSignal(int number) {
    if (!stopState.caught) stopState.caught = number;
    if (void (*also)(int) = stopState.also) also(number);
}

// The last atexit step: the process ends by the signal itself, as if it had never been caught.
void RaiseAtExit() {
    const int number = stopState.exitSignal;
    if (!number) return;
    if (number == SIGQUIT) {
        // Its default action would write a core file: nothing is to be left behind.
        struct rlimit none = {0, 0};
        setrlimit(RLIMIT_CORE, &none);
    }
    signal(number, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, number);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(number);
}

}  // namespace

void InstallStopSignals(void (*also)(int number), bool restart) {
    StopSignalState& s = stopState;
    if (!s.started) {
        for (int i = 0; i < STOP_SIGNAL_COUNT; ++i) {
            struct sigaction old = {};
            s.ignored[i] = sigaction(STOP_SIGNALS[i], nullptr, &old) == 0 && old.sa_handler == SIG_IGN &&
                           !(old.sa_flags & SA_SIGINFO);
        }
        // Registered before anything else can register atexit work, so it runs last.
        std::atexit(RaiseAtExit);
        s.started = true;
    }
    s.also = also;
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    action.sa_flags = restart ? SA_RESTART : 0;
    sigemptyset(&action.sa_mask);
    // One stop signal at a time: the program's own step never runs twice at once.
    for (int i = 0; i < STOP_SIGNAL_COUNT; ++i)
        if (!s.ignored[i]) sigaddset(&action.sa_mask, STOP_SIGNALS[i]);
    for (int i = 0; i < STOP_SIGNAL_COUNT; ++i)
        if (!s.ignored[i]) sigaction(STOP_SIGNALS[i], &action, nullptr);
}

int StopSignal() { return stopState.caught; }

void BlockStopSignals(bool block) {
    sigset_t set;
    sigemptyset(&set);
    for (int number : STOP_SIGNALS) sigaddset(&set, number);
    pthread_sigmask(block ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

bool StopSignalIgnoredAtStart(int number) {
    for (int i = 0; i < STOP_SIGNAL_COUNT; ++i)
        if (STOP_SIGNALS[i] == number) return stopState.ignored[i];
    return false;
}

int StopSignalExitCode(int code) {
    const int number = StopSignal();
    return number ? 128 + number : code;
}

void ExitByStopSignal(int number) {
    stopState.exitSignal = number;
    std::fflush(nullptr);
    std::exit(128 + number);
}
