// kvdplay info FILE...: what each module holds, as the player loads it, as text or as JSON.
// A file that fails gives its reason and the others are still shown.
#include <cstdio>
#include <string>
#include <vector>

#include "app/kvdplay/kvdplay.h"
#include "app/kvdplay/song_facts.h"
#include "app/kvdplay/system.h"
#include "app/offline/module_input.h"
#include "player/kvdplayer.h"

namespace {

// Formats a length as minutes, seconds and milliseconds, or "unknown" for a negative one. Minutes
// do not wrap into hours, and the milliseconds are cut rather than rounded: 125.5 gives
// "2:05.500", and 3725.9996 gives "62:05.999".
std::string Length(double seconds) {
    if (seconds < 0) return "unknown";
    const int whole = int(seconds);
    char text[48];
    snprintf(text, sizeof text, "%d:%02d.%03d", whole / 60, whole % 60, int((seconds - whole) * 1000));
    return text;
}

// The note a sample's middle-C rate plays: IT numbers its octaves one higher.
const char* MiddleC(const ModuleFacts& m) { return m.format == "IT" ? "C-5" : "C-4"; }

// Builds one line for a sample: its name padded to 28 columns, then only the facts that apply. An
// AdLib sample stops at "AdLib, silent". A zero middle-C rate drops the rate. An empty sample
// stops after its frame count, before bits and loop. Text past the 160-byte buffer is cut by
// snprintf.
std::string SampleText(const ModuleFacts& m, const SampleFacts& s) {
    char text[160];
    if (s.adlib) {
        snprintf(text, sizeof text, "%-28s  AdLib, silent", s.name.c_str());
        return text;
    }
    if (s.middleCRate) snprintf(text, sizeof text, "%-28s  %7u frames, %s at %u Hz", s.name.c_str(), s.frames, MiddleC(m), s.middleCRate);
    else snprintf(text, sizeof text, "%-28s  %7u frames", s.name.c_str(), s.frames);
    std::string out = text;
    if (s.frames == 0) return out;
    snprintf(text, sizeof text, ", %u-bit", s.bits);
    out += text;
    // Any loop kind other than 'n' (none) and 'p' (ping-pong) is shown as forward. The range
    // printed ends at start plus length, so a loop from 100 of 400 frames reads "100..500".
    if (s.loop != 'n') {
        snprintf(text, sizeof text, ", %s loop %u..%u", s.loop == 'p' ? "ping-pong" : "forward", s.loopStart, s.loopStart + s.loopLength);
        out += text;
    }
    return out;
}

// Writes one line per subsong, numbered from 1, with the order it begins at and its length as
// Length formats it.
std::string SubsongsText(const std::vector<SubsongFacts>& subsongs) {
    std::string out;
    for (size_t k = 0; k < subsongs.size(); ++k) {
        char line[96];
        snprintf(line, sizeof line, "  %3zu  from order %3d  %s\n", k + 1, subsongs[k].firstOrder, Length(subsongs[k].seconds).c_str());
        out += line;
    }
    return out;
}

// The song message, each line indented.
void PrintMessage(const ModuleFacts& m) {
    if (m.message.empty()) return;
    printf("Message:\n  ");
    for (char c : m.message) {
        putchar(c);
        // After each newline the next line gets the same two-space indent as the first, so a
        // message ending in a newline leaves an indent before the final newline.
        if (c == '\n') printf("  ");
    }
    printf("\n");
}

// Prints the text report: header fields, the order list and the subsongs. Then comes either one
// sample per slot (samples mode, which returns early) or the instruments with their samples
// followed by any song samples, with the message last in both cases.
void PrintText(const char* path, const ModuleFacts& m, double seconds, const std::vector<SubsongFacts>& subsongs) {
    printf("File:           %s\n", path);
    printf("Format:         %s\n", m.format.c_str());
    printf("File size:      %llu bytes\n", (unsigned long long)m.fileSize);
    // Shown only when the file was cut short.
    if (m.missingBytes > 0)
        printf("Ends early:     at least %lld bytes missing; what the file holds plays\n", (long long)m.missingBytes);
    printf("Name:           %s\n", m.name.empty() ? "(none)" : m.name.c_str());
    printf("Tracker:        %s\n", m.tracker.empty() ? "(none)" : m.tracker.c_str());
    if (m.format == "IT") printf("Mode:           %s\n", m.instrumentsAreSamples ? "samples" : "instruments");
    printf("Channels:       %d\n", m.channels);
    printf("Patterns:       %u stored, %d played\n", m.patternsStored, m.patternsPlayed);
    // In samples mode the sample count is set against the number of slots. Otherwise instruments
    // and samples get separate lines, the samples with their total frame count.
    if (m.instrumentsAreSamples) printf("Samples:        %d of %d slots\n", m.sampleCount, m.instrumentCount);
    else printf("Instruments:    %d\n", m.instrumentCount);
    if (!m.instrumentsAreSamples)
        printf("Samples:        %d (%llu frames of 16 bits)\n", m.sampleCount, (unsigned long long)m.sampleFrames);
    printf("Song length:    %zu orders\n", m.orders.size());
    printf("Restart:        order %d\n", m.restart);
    printf("Frequencies:    %s\n", m.linearFrequencies ? "linear" : "Amiga");
    printf("Initial speed:  %d ticks per row\n", m.speed);
    // When the tempo the player uses differs from the file's value, both are printed, the file's
    // with the note that it lies outside 32..255.
    if (m.fileBpm == unsigned(m.bpm)) printf("Initial tempo:  %d BPM\n", m.bpm);
    else printf("Initial tempo:  %d BPM (the file's %u is outside 32..255)\n", m.bpm, m.fileBpm);
    // IT counts its global volume to 128.
    const int globalTop = m.format == "IT" ? 128 : 64;
    // Full global volume (64, or 128 for IT) is not printed at all.
    if (m.globalVolume != globalTop) printf("Global volume:  %d of %d\n", m.globalVolume, globalTop);
    // A negative length prints "unknown" without the "(one pass)" note.
    printf("Length:         %s%s\n", Length(seconds).c_str(), seconds < 0 ? "" : " (one pass)");
    printf("Orders:        ");
    // S3M and IT mark skips and the song's end in the order list itself, as their trackers show them.
    const bool markers = m.format == "S3M" || m.format == "IT";
    for (size_t i = 0; i < m.orders.size(); ++i) {
        // Each entry is printed as index:pattern. In S3M and IT, 254 shows as "+++" and 255 as
        // "---"; other formats print those values as plain numbers.
        if (markers && (m.orders[i] == 254 || m.orders[i] == 255)) printf(" %zu:%s", i, m.orders[i] == 254 ? "+++" : "---");
        else printf(" %zu:%d", i, m.orders[i]);
    }
    printf("\n");
    // A single subsong is the song itself, so the list appears only when there are two or more.
    if (subsongs.size() > 1) printf("Subsongs:       %zu (--subsong N plays one)\n%s", subsongs.size(), SubsongsText(subsongs).c_str());
    // Samples mode lists each slot's first sample and returns after the message, so neither the
    // instrument list nor the song samples below are printed.
    if (m.instrumentsAreSamples) {
        // One sample per slot: the slot number is the number the patterns use.
        printf("Samples:\n");
        for (size_t i = 0; i < m.instruments.size(); ++i) {
            const InstrumentFacts& slot = m.instruments[i];
            // A slot without a sample shows just its name.
            if (slot.samples.empty()) printf("  %3zu  %s\n", i + 1, slot.name.c_str());
            else printf("  %3zu  %s\n", i + 1, SampleText(m, slot.samples[0]).c_str());
        }
        PrintMessage(m);
        return;
    }
    printf("Instruments and samples:\n");
    for (size_t i = 0; i < m.instruments.size(); ++i) {
        printf("  %3zu  %s\n", i + 1, m.instruments[i].name.c_str());
        const InstrumentFacts& ins = m.instruments[i];
        // IT's instruments share the song's samples: the number in its list says which.
        for (size_t k = 0; k < ins.samples.size(); ++k) {
            // Where the instrument carries sample numbers, each sample is labelled with its number
            // in the song. Samples past the end of that list are labelled by their position in the
            // instrument, counted from 0.
            if (k < ins.sampleNumbers.size()) printf("        sample %3d  %s\n", ins.sampleNumbers[k], SampleText(m, ins.samples[k]).c_str());
            else printf("        %2zu  %s\n", k, SampleText(m, ins.samples[k]).c_str());
        }
    }
    // Printed only when songSamples holds any.
    if (!m.songSamples.empty()) {
        printf("Samples:\n");
        for (size_t i = 0; i < m.songSamples.size(); ++i) printf("  %3zu  %s\n", i + 1, SampleText(m, m.songSamples[i]).c_str());
    }
    PrintMessage(m);
}

// The length of the well-formed UTF-8 sequence at text[at] (1 to 4), or 0 when its first byte
// starts none: a stray continuation byte, an overlong form, a surrogate, past U+10FFFF or cut.
size_t Utf8Length(const std::string& text, size_t at) {
    // Reads as 0 past the end of text, which fails every continuation test, so a sequence cut off
    // by the end of the string gives 0.
    const auto byte = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    const unsigned c = byte(at);
    // ASCII, control bytes included, is one byte long.
    if (c < 0x80) return 1;
    size_t length;
    unsigned low = 0x80, high = 0xBF;   // the range of the second byte
    // 0xC0 and 0xC1 lead only overlong two-byte forms, so they fall to the final else and give 0,
    // as do 0x80..0xBF and 0xF5..0xFF.
    if (c >= 0xC2 && c <= 0xDF) length = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        // E0 80 80, for example, would spell U+0000 in three bytes; raising the second byte's
        // floor to 0xA0 rejects it.
        if (c == 0xE0) low = 0xA0;        // overlong
        if (c == 0xED) high = 0x9F;       // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) low = 0x90;        // overlong
        if (c == 0xF4) high = 0x8F;       // past U+10FFFF
    } else {
        return 0;
    }
    // Only the second byte carries the limits that depend on the lead byte; the rest need only be
    // continuation bytes, 0x80..0xBF.
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (size_t k = 2; k < length; ++k)
        if (byte(at + k) < 0x80 || byte(at + k) > 0xBF) return 0;
    return length;
}

// A JSON string of any bytes. Well-formed UTF-8 goes through as it is; each byte that is not
// part of it (a file name in another encoding, a module's name in a DOS code page) becomes
// \udcXX, XX being the byte: the lone low surrogate that Python's "surrogateescape" uses, so the
// document stays valid JSON and os.fsencode(json.loads(...)) gives the name's bytes back.
std::string Json(const std::string& text) {
    std::string out = "\"";
    for (size_t at = 0; at < text.size();) {
        const char c = text[at];
        const size_t length = Utf8Length(text, at);
        char escaped[8];
        if (length == 0) {
            snprintf(escaped, sizeof escaped, "\\udc%02x", unsigned(static_cast<unsigned char>(c)));
            out += escaped;
            at++;
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
            at++;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(static_cast<unsigned char>(c)));
            out += escaped;
            at++;
        } else {
            // Copies the whole sequence at once, 1 to 4 bytes.
            out.append(text, at, length);
            at += length;
        }
    }
    return out + "\"";
}

// Writes one sample as a JSON object whose keys appear only when they apply. These are
// middle_c_rate when nonzero, adlib for AdLib samples in place of bits, bits only for a non-empty
// sample, and the loop keys only when there is a loop. Unlike the text, the loop is given as start
// and length, not start and end.
std::string SampleJson(size_t number, const SampleFacts& s) {
    char text[160];
    snprintf(text, sizeof text, "{\"number\": %zu, \"name\": %s, \"frames\": %u", number, Json(s.name).c_str(), s.frames);
    std::string out = text;
    if (s.middleCRate) out += ", \"middle_c_rate\": " + std::to_string(s.middleCRate);
    if (s.adlib) out += ", \"adlib\": true";
    else if (s.frames) out += ", \"bits\": " + std::to_string(s.bits);
    if (s.loop != 'n') {
        out += std::string(", \"loop\": \"") + (s.loop == 'p' ? "ping-pong" : "forward") + "\", \"loop_start\": " +
               std::to_string(s.loopStart) + ", \"loop_length\": " + std::to_string(s.loopLength);
    }
    return out + "}";
}

// Writes the same facts as PrintText as one JSON object with no trailing newline; InfoCommand puts
// the separators and the array brackets around it. Unlike the text, missing_bytes, file_bpm and
// global_volume are always written, and the orders are raw numbers, 254 and 255 included.
void PrintJson(const char* path, const ModuleFacts& m, double seconds, const std::vector<SubsongFacts>& subsongs) {
    printf("{\"file\": %s, \"ok\": true, \"format\": %s, \"file_size\": %llu, \"missing_bytes\": %lld,\n",
           Json(path).c_str(), Json(m.format).c_str(), (unsigned long long)m.fileSize, (long long)m.missingBytes);
    printf("  \"name\": %s, \"tracker\": %s,\n", Json(m.name).c_str(), Json(m.tracker).c_str());
    printf("  \"channels\": %d, \"patterns_stored\": %u, \"patterns_played\": %d, \"restart\": %d,\n", m.channels,
           m.patternsStored, m.patternsPlayed, m.restart);
    printf("  \"frequencies\": \"%s\", \"speed\": %d, \"bpm\": %d, \"file_bpm\": %u, \"global_volume\": %d, ",
           m.linearFrequencies ? "linear" : "amiga", m.speed, m.bpm, m.fileBpm, m.globalVolume);
    // An unknown (negative) length is null, not a number.
    if (seconds < 0) printf("\"length_seconds\": null,\n");
    else printf("\"length_seconds\": %.3f,\n", seconds);
    printf("  \"orders\": [");
    for (size_t i = 0; i < m.orders.size(); ++i) printf("%s%d", i ? ", " : "", m.orders[i]);
    printf("],\n  \"subsongs\": [");
    for (size_t k = 0; k < subsongs.size(); ++k) {
        printf("%s{\"number\": %zu, \"first_order\": %d, \"length_seconds\": ", k ? ", " : "", k + 1, subsongs[k].firstOrder);
        if (subsongs[k].seconds < 0) printf("null}");
        else printf("%.3f}", subsongs[k].seconds);
    }
    // An empty message is null, not an empty string.
    printf("],\n  \"message\": %s,", m.message.empty() ? "null" : Json(m.message).c_str());
    printf("\n  \"sample_count\": %d, \"sample_frames\": %llu,\n", m.sampleCount, (unsigned long long)m.sampleFrames);
    // Only IT gets the mode key, and song_samples only in its instruments mode.
    if (m.format == "IT") {
        printf("  \"mode\": \"%s\",\n", m.instrumentsAreSamples ? "samples" : "instruments");
        if (!m.instrumentsAreSamples) {
            printf("  \"song_samples\": [");
            for (size_t i = 0; i < m.songSamples.size(); ++i)
                printf("%s\n    %s", i ? "," : "", SampleJson(i + 1, m.songSamples[i]).c_str());
            printf("],\n");
        }
    }
    // Samples mode closes the object here, without an instruments key.
    if (m.instrumentsAreSamples) {
        // One sample per slot, numbered as the patterns use them; empty slots are left out.
        printf("  \"samples\": [");
        bool first = true;
        for (size_t i = 0; i < m.instruments.size(); ++i) {
            if (m.instruments[i].samples.empty()) continue;
            printf("%s\n    %s", first ? "" : ",", SampleJson(i + 1, m.instruments[i].samples[0]).c_str());
            first = false;
        }
        printf("]}");
        return;
    }
    printf("  \"instruments\": [");
    for (size_t i = 0; i < m.instruments.size(); ++i) {
        printf("%s\n    {\"number\": %zu, \"name\": %s, \"samples\": [", i ? "," : "", i + 1,
               Json(m.instruments[i].name).c_str());
        const InstrumentFacts& ins = m.instruments[i];
        for (size_t k = 0; k < ins.samples.size(); ++k) {
            // Uses the sample's song number when the instrument lists one, else its position
            // counted from 0, as in the text.
            const size_t number = k < ins.sampleNumbers.size() ? size_t(ins.sampleNumbers[k]) : k;
            printf("%s%s", k ? ", " : "", SampleJson(number, ins.samples[k]).c_str());
        }
        printf("]}");
    }
    printf("]}");
}

}  // namespace

void InfoHelp() {
    printf("Usage: kvdplay info [--json] FILE...\n"
           "Shows what modules (XM, MOD, S3M, IT) hold as the player loads them: format, the\n"
           "tracker that saved the file, name, file size (and how much is missing when the\n"
           "file ends early), channels, patterns (stored in the file and played by the order\n"
           "table), the pattern of each order, instruments and samples with their names\n"
           "(where module authors write their messages; for S3M also each sample's C-4 rate,\n"
           "C2SPD, for IT each sample's C-5 rate), each sample's length, bit depth and loop,\n"
           "restart position, frequency table, initial speed and tempo, the length of one\n"
           "pass, the subsongs (parts of the order list that the start never reaches) with\n"
           "the length of each, and for IT the song message and whether the file plays\n"
           "instruments or samples alone.\n\n"
           "  --json   the same facts as one JSON document: an array with an object per file.\n"
           "           Names are UTF-8; a byte of a file name (or module text) that is not\n"
           "           part of valid UTF-8 is written \\udcXX, XX its value, as Python's\n"
           "           surrogateescape does: os.fsencode() of the string gives the bytes back\n\n"
           "A file that does not load is reported and the others are still shown; the exit\n"
           "code is then 1.\n");
}

// Loads each file in turn, reads everything it reports while the player is alive, frees the
// player, then prints. Options and files may be mixed; "--" makes every later argument a file, and
// a lone "-" counts as a file, not an option. After trying every file, returns EXIT_FAILED if any
// one failed to load.
int InfoCommand(int argc, char** argv) {
    bool json = false;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--json") json = true;
        else if (a == "--") {
            for (++i; i < argc; ++i) files.push_back(argv[i]);
        } else if (a.size() > 1 && a[0] == '-') return UnknownOption("info", argv[i]);
        else files.push_back(argv[i]);
    }
    if (files.empty()) return UsageError("info", "info needs a module file");

    int exitCode = EXIT_OK;
    if (json) printf("[");
    // A stop signal ends the list between files (main ends the process by it).
    for (size_t n = 0; n < files.size() && !StopRequested(); ++n) {
        const char* path = files[n];
        ModuleInput input;
        std::string message;
        Player* song = LoadModuleFile(path, &input, &message);
        // The separator comes before either kind of object, success or error, so the array stays
        // well formed whichever files fail.
        if (json && n) printf(",\n");
        if (!song) {
            // The reason goes to stderr in both modes; with --json it is also written into the
            // array.
            fprintf(stderr, "kvdplay: %s\n", message.c_str());
            if (json) printf("{\"file\": %s, \"ok\": false, \"error\": %s}", Json(path).c_str(), Json(message).c_str());
            exitCode = EXIT_FAILED;
            continue;
        }
        // Facts, length and subsongs are all read before FreeModule, since song is not used after
        // it.
        const ModuleFacts facts = ReadModuleFacts(input, song);
        // At 44100 Hz, whose ticks are closest to the exact 2.5 / bpm seconds; negative (unknown)
        // when the song has not come round after 30 minutes.
        const double seconds = PlayerPassSeconds(song);
        const std::vector<SubsongFacts> subsongs = ReadSubsongs(song);
        FreeModule(song);
        if (json) PrintJson(path, facts, seconds, subsongs);
        else {
            // Puts a blank line between files in the text report.
            if (n) printf("\n");
            PrintText(path, facts, seconds, subsongs);
        }
        // Flushed after every file so each report shows as soon as it is done, while later files
        // still load.
        fflush(stdout);
    }
    if (json) printf("]\n");
    return exitCode;
}
