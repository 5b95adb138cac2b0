// kvdintro: the invitation intro. Without options it shows the settings dialog first; any of
// --rate, --mute, --window, --scale or --fullscreen chooses instead. --capture renders without a
// display.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/intro.h"
#include "app/intro_options.h"
#include "app/kvdintro/capture.h"
#include "app/run_config.h"
#include "kvd_version.h"
#include "platform/posix/stop_signals.h"
#include "player/kvdplayer.h"
#include "resources/extract.h"
#include "scene/scene.h"
#if KVD_HAVE_SDL
#include "platform/sdl/sdl_platform.h"
#include "platform/sdl/sdl_sound.h"
#endif

namespace {

// Printed to stdout for --help and to stderr, after a one-line problem, when the command line is
// refused.
const char USAGE[] =
    "usage: kvdintro [--rate 11500|22500|44100] [--mute] [--window [--scale N] | --fullscreen]\n"
    "       kvdintro --capture OUT --seconds S --fps F [--rate R] [--mute] [--force]\n"
    "\n"
    "Without options the settings dialog comes first; any of these options skips it:\n"
    "  --rate R        music mixing rate in Hz: 11500, 22500 or 44100 (default 44100)\n"
    "  --mute          no music\n"
    "  --window        show the intro in a 640x480 window\n"
    "  --scale N       show the window N times as large, 1 to 8, pixels kept sharp (implies --window)\n"
    "  --fullscreen    show the intro fullscreen, scaled with its aspect kept (default);\n"
    "                  where fullscreen cannot be had, in a window\n"
    "Escape or F4 ends the intro.\n"
    "\n"
    "Capture, without a display and faster than real time:\n"
    "  --capture OUT   a folder OUT: write OUT/frame_00000.png ... and OUT/audio.wav;\n"
    "                  an OUT ending in .mp4, .webm, .mkv or .gif is encoded with ffmpeg\n"
    "  --seconds S     length in seconds\n"
    "  --fps F         frames per second, 1 to 240\n"
    "  --force         capture into a folder that is not empty, first removing the\n"
    "                  frame_NNNNN.png and audio.wav of an earlier capture there (and\n"
    "                  nothing else), or replace an existing OUT file\n"
    "Ctrl+C (SIGINT), SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2 or SIGALRM ends a capture\n"
    "after its current frame, with exit status 128 + the signal: a folder keeps the frames\n"
    "written and their sound; an encoded OUT is not written.\n"
    "\n"
    "  --help          show this help\n"
    "  --version       show the version\n";

// Exit status 2 marks a refused command line, apart from the 1 of a run that fails; a null problem
// prints the help text alone.
int Usage(const char* problem) {
    if (problem) std::fprintf(stderr, "kvdintro: %s\n", problem);
    std::fputs(USAGE, stderr);
    return 2;
}

#if KVD_HAVE_SDL
// The SDL device's own open, saved by main before it puts SoundOpenOrSay in its place; while it is
// still null, SoundOpenOrSay reports failure.
bool (*sdlSoundOpen)(void* user, uint32_t rate) = nullptr;

// The message box that follows names no way out; the terminal gets one.
bool SoundOpenOrSay(void* user, uint32_t rate) {
    if (sdlSoundOpen && sdlSoundOpen(user, rate)) return true;
    std::fprintf(stderr, "kvdintro: cannot open a sound device (%s); use --mute to run without music\n", SdlLastError());
    return false;
}

// The boxes about resources that cannot be unpacked name no folder; the terminal gets one line
// that does, before the first of them.
Platform sdlPlatform;
// Set on the first unpack-error box so the TMPDIR line reaches the terminal once, however many
// such boxes follow.
bool unpackSaid = false;

void MessageBoxAndSay(const char* text, const char* caption) {
    if (!unpackSaid && std::strcmp(caption, UNPACK_ERROR_CAPTION) == 0) {
        unpackSaid = true;
        // An unset or empty TMPDIR is reported as /tmp.
        const char* base = std::getenv("TMPDIR");
        std::fprintf(stderr, "kvdintro: the intro's resources cannot be unpacked into a temporary folder in %s "
                             "(missing, read-only or full?); set TMPDIR to a folder that can take them\n",
                     base && *base ? base : "/tmp");
    }
    // Goes to the SDL platform's own messageBox, not to sdlPlatform, whose messageBox is this
    // function and would call itself.
    SdlPlatform()->messageBox(text, caption);
}
#endif

}  // namespace

int main(int argc, char** argv) {
    // Before anything else, SDL included: every stop signal from here on ends the run in order.
    InstallStopSignals(nullptr, true);
    IntroOptions o;
    std::string problem;
    if (!ParseIntroOptions(argc, argv, OptionSource::CommandLine, o, problem)) return Usage(problem.c_str());
    if (o.help) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (o.version) {
        std::printf("kvdintro %s\n", KVD_VERSION);
        return 0;
    }
    // A --scale given alone implies the window, since a scale of 0 counts as not given.
    const bool windowed = o.window || o.scale;
    // Built before the option conflicts are checked; a capture takes only its sample rate, and
    // mute becomes 0 in the second field.
    const RunConfig config = {o.rate, o.mute ? 0 : 1, windowed ? OutputMode::GdiWindowed : OutputMode::DirectDrawFullscreen};

    if (o.window && o.fullscreen) return Usage("--window and --fullscreen exclude each other");
    if (o.scale && o.fullscreen) return Usage("--scale is for the window; it does not go with --fullscreen");
    if (o.capture) {
        // A negative --seconds or --fps means the option was not given, as the check after the
        // capture branch also assumes.
        if (o.seconds < 0 || o.fps < 0) return Usage("--capture needs --seconds and --fps");
        if (o.window || o.fullscreen || o.scale) return Usage("--window, --scale and --fullscreen do not go with --capture");
        CaptureOptions options;
        options.out = o.captureOut;
        options.force = o.force;
        options.seconds = o.seconds;
        options.fps = o.fps;
        options.sampleRate = config.sampleRate;
        options.mute = o.mute;
        const int code = RunCapture(options);
        // A stop signal that ended the capture decides the exit status, 128 + the signal, in place
        // of RunCapture's 0 or 1.
        if (const int number = StopSignal()) ExitByStopSignal(number);
        return code;
    }
    // Reached only without --capture, so these options have nothing to act on.
    if (o.seconds >= 0 || o.fps >= 0) return Usage("--seconds and --fps go with --capture");
    if (o.force) return Usage("--force goes with --capture");

#if KVD_HAVE_SDL
    if (!SdlStart()) return 1;
    SdlSetWindowScale(o.scale);
    // A copy of the SDL table, so messageBox can be swapped without changing what SdlPlatform()
    // returns, which MessageBoxAndSay still calls.
    sdlPlatform = *SdlPlatform();
    sdlPlatform.messageBox = MessageBoxAndSay;
    InstallPlatform(&sdlPlatform);
    SoundDevice device = SdlSoundDevice();
    // Must be saved before the next line overwrites device.open, or SoundOpenOrSay would have no
    // real open to call.
    sdlSoundOpen = device.open;
    device.open = SoundOpenOrSay;
    // The player is made with the wrapped device, so a failed open also prints the --mute hint.
    Player* music = CreatePlayer(&device);
    SceneState* scene = CreateScene();
    int code = 1;
    if (scene) {
        SetMusicPlayer(*scene, music);
        // Options on the command line fix the settings here, and the last argument of RunIntro is
        // false then, so the settings dialog is skipped.
        if (o.chosen) runConfig = config;
        code = RunIntro(IntroSceneSteps(), scene, !o.chosen);
        DestroyScene(scene);
    } else {
        // With no scene the exit code stays 1, and the player and SDL are still torn down below.
        std::fprintf(stderr, "kvdintro: not enough memory for the scene\n");
    }
    DestroyPlayer(music);
    SdlStop();
    // Checked after SDL is stopped, so a stop signal ends the run only once everything is closed.
    if (const int number = StopSignal()) ExitByStopSignal(number);
    return code;
#else
    (void)config;
    std::fprintf(stderr, "kvdintro: built without SDL2; only --capture works\n");
    return 1;
#endif
}
