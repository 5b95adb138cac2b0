#pragma once
// How every Linux program of ours ends on a signal: kvdplay, the capture and the intro.
//
// SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2 and SIGALRM all end a run the same way: the
// handler only notes the first one (and runs the program's own async-signal-safe step, such as
// removing a temporary file), the program finishes or drops its work in progress whole, and then
// ends by that same signal, so its parent sees 128 + the signal's number and a shell loop stops
// as it should. A signal that was ignored when the program started stays ignored: a program
// started in the background by a script must not take back the Ctrl-C its shell gave away.

#include <csignal>

constexpr int STOP_SIGNAL_COUNT = 7;
extern const int STOP_SIGNALS[STOP_SIGNAL_COUNT];

// Takes over the stop signals not ignored at start (what was ignored is noted on the first call
// and never changes after). also, when not null, runs inside the handler after the signal is
// noted; it must be async-signal-safe. restart: interrupted system calls go on (SA_RESTART);
// without it a write blocked on a pipe returns, so a loop can see the signal. Call it first
// thing in main, and again to change also or restart.
void InstallStopSignals(void (*also)(int number), bool restart);
// The first stop signal that arrived, 0 before any.
int StopSignal();
// Blocks the stop signals in the calling thread (threads it starts inherit that), or unblocks.
void BlockStopSignals(bool block);
// Whether number was ignored when the program started.
bool StopSignalIgnoredAtStart(int number);
// 128 + the signal that arrived, or code when none did.
int StopSignalExitCode(int code);
// Ends the process by number once the atexit work (temporary folders) is done: exit() runs it,
// and the last of it raises the signal with its default action (no core file for SIGQUIT).
[[noreturn]] void ExitByStopSignal(int number);
