/*
 * Turns one pattern cell into fixed-width text: the note name, a two-digit instrument, a hex
 * volume and an effect, with dots for empty fields.
 */
#include "app/kvdplay/pattern_text.h"

#include <cstdio>

const char* PatternNoteName(uint8_t note, char text[4]) {
    static const char NAMES[] = "C-C#D-D#E-F-F#G-G#A-A#B-";
    if (note == 0) return "...";
    if (note == 255 || note > 120) return "===";
    // Note 1 is C-0. For example, note 49 gives n 48, which picks the pair "C-" and octave 4, so
    // "C-4".
    const int n = note - 1;
    snprintf(text, 4, "%c%c%d", NAMES[(n % 12) * 2], NAMES[(n % 12) * 2 + 1], n / 12);
    return text;
}

std::string PatternCellText(const PlayerCell& c, bool narrow) {
    char note[4], text[24];
    const char* name = PatternNoteName(c.note, note);
    char instrument[4] = "..";
    // Only two digits fit, so instrument 123 shows as 23.
    if (c.instrument) snprintf(instrument, sizeof instrument, "%02d", c.instrument % 100);
    if (narrow) {
        snprintf(text, sizeof text, "%s %s", name, instrument);
        return text;
    }
    char volume[4] = "..";
    if (c.volume) snprintf(volume, sizeof volume, "%02X", c.volume);
    char effect[5] = "...";
    // Effects 0 to 9 print as digits, and 10 and up as letters from A.
    if (c.effect || c.parameter) snprintf(effect, sizeof effect, "%c%02X", c.effect < 10 ? '0' + c.effect : 'A' + (c.effect - 10) % 26, c.parameter);
    snprintf(text, sizeof text, "%s %s %s %s", name, instrument, volume, effect);
    return text;
}
