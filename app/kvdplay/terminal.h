#pragma once
// The terminal that play reads its keys from and draws its status on, with one file per system:
// terminal_posix.cpp (termios, with job control: Ctrl-Z stops us with the terminal put back,
// fg takes it again) and terminal_win32.cpp (the console's input events and its escape
// sequences). Whatever way the program ends, the terminal is left as it was found.
#include <string>

// The keys that end or stop play on this system, as lines of its key list.
extern const char TERMINAL_STOP_KEYS[];

// Keys one at a time without Enter and without echo, when standard input is a terminal. Ctrl-C
// still stops the program.
void TerminalEnter();
void TerminalLeave();
// True when keys can be read now: the terminal is ours (entered, and play runs in the
// foreground).
bool TerminalKeysOurs();
// Waits up to timeoutMs for a key; true when bytes are there to read.
bool TerminalKeyWaiting(int timeoutMs);
// Reads up to size bytes of keys (arrows come as "ESC [ C" and the like); how many were read.
int TerminalReadKeys(unsigned char* bytes, int size);
// The size of standard output's terminal; 80 by 24 when it cannot be told.
struct Screen {
    int columns = 80;
    int rows = 24;
};
Screen TerminalSize();
// Writes text to standard output at once. On a Windows console it goes through the console's
// own call, which takes the escape sequences and every character as meant whatever the code
// page (a plain write is not always read for escape sequences, under Wine for one).
void TerminalShow(const std::string& text);
// True once after the screen was resized or play came back from a stop: it is drawn anew.
bool TerminalWantsRedraw();
// The terminal's other screen, used by the pattern view: entered or left now, and left at every
// way out and taken again after a stop.
void TerminalOtherScreen(bool on);
