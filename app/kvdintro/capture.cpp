// Headless capture of the intro to PNG frames and a WAV file, or to an MP4 through ffmpeg.
//
// Index: the virtual platform / frame and sound files / ffmpeg / the run.
#include "app/kvdintro/capture.h"

#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "app/intro.h"
#include "app/run_config.h"
#include "app/run_state.h"
#include "platform/headless/headless.h"
#include "player/kvdplayer.h"
#include "resources/extract.h"
#include "scene/scene.h"

namespace {

struct CaptureState {
    CaptureOptions options;
    int64_t frameCount = 0;
    bool mp4 = false;
    std::string frameDir;       // where the PNG frames go
    FILE* encoder = nullptr;    // ffmpeg's stdin, for an .mp4
    pid_t encoderPid = -1;
    std::atomic<uint32_t> tick{0};
    std::atomic<int64_t> presented{0};
    uint32_t firstFrameTick = 0;
    bool failed = false;
    bool progress = false;
    std::vector<unsigned char> rgb;  // one frame as 8-bit RGB
    std::vector<int16_t> sound;      // what the virtual device has played, interleaved stereo
    int64_t soundFrames = 0;         // sample frames played so far
    std::string workDir;             // private temporary folder for an .mp4's parts
    std::mutex lock;
    std::condition_variable wake;
    bool closePosted = false;
    Platform platform{};
    Player* music = nullptr;         // plays on the headless sound device
};

CaptureState& State() {
    static CaptureState state;
    return state;
}

// --- The virtual platform ---

uint32_t TickMs() { return State().tick.load(std::memory_order_relaxed); }

// Until the first frame is presented, sleeping passes virtual time (the render thread's start
// delay); afterwards only presented frames move the clock, and other threads' polling sleeps
// are short real ones so they cannot disturb the frame times.
void SleepMs(uint32_t ms) {
    CaptureState& s = State();
    if (s.presented.load(std::memory_order_relaxed) == 0 && !running.load(std::memory_order_relaxed)) {
        s.tick.fetch_add(ms, std::memory_order_relaxed);
        return;
    }
    usleep(ms > 0 ? 1000 : 0);
}

void MessageBox(const char* text, const char* caption) { std::fprintf(stderr, "kvdintro: [%s] %s\n", caption, text); }

bool CreateWindow(const char*, int, int) { return true; }

bool WaitEvent(PlatformEvent* event) {
    CaptureState& s = State();
    std::unique_lock<std::mutex> guard(s.lock);
    s.wake.wait(guard, [&] { return s.closePosted; });
    *event = {PlatformEventKind::Close, 0};
    return true;
}

void PostClose() {
    CaptureState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.closePosted = true;
    s.wake.notify_all();
}

// --- Frame and sound files ---

void ToRgb(const uint16_t* pixels, unsigned char* rgb) {
    for (int i = 0; i < 640 * 480; i++) {
        uint32_t p = pixels[i];
        uint32_t r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
        rgb[i * 3 + 0] = static_cast<unsigned char>((r << 3) | (r >> 2));
        rgb[i * 3 + 1] = static_cast<unsigned char>((g << 2) | (g >> 4));
        rgb[i * 3 + 2] = static_cast<unsigned char>((b << 3) | (b >> 2));
    }
}

bool WritePng(const char* path, const unsigned char* rgb) {
    FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    if (png && info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_compression_level(png, 3);
        png_set_IHDR(png, info, 640, 480, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < 480; y++) png_write_row(png, const_cast<unsigned char*>(rgb + y * 640 * 3));
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    if (std::fclose(file) != 0) ok = false;
    return ok;
}

void ShowProgress(int64_t done, int64_t total) {
    const int width = 40;
    int filled = static_cast<int>(done * width / total);
    char bar[width + 1];
    for (int i = 0; i < width; i++) bar[i] = i < filled ? '#' : '.';
    bar[width] = 0;
    std::fprintf(stderr, "\rcapturing [%s] %3d%% %lld/%lld frames", bar, static_cast<int>(done * 100 / total),
                 static_cast<long long>(done), static_cast<long long>(total));
    if (done == total) std::fputc('\n', stderr);
}

// Render thread: lets the virtual sound device play on to the end of the picture just shown
// (frame k ends at (k + 1) / fps s), keeping what it plays. The device only moves over blocks the
// driver has rendered; the fill thread renders the next ones as the device passes the old ones.
bool PlaySoundUntil(CaptureState& s, int64_t framesDone) {
    const int16_t* ring = HeadlessSoundRing();
    uint32_t ringFrames = HeadlessSoundRingBytes() / 4;
    if (!ring || ringFrames == 0) return true;  // no music plays
    const int64_t target = framesDone * s.options.sampleRate / s.options.fps;
    int idle = 0;
    while (s.soundFrames < target) {
        int64_t rendered = static_cast<int64_t>(PlayerRenderedBlocks(s.music)) * PlayerBlockFrames(s.music);
        int64_t end = rendered < target ? rendered : target;
        if (end <= s.soundFrames) {
            if (++idle > 40000) {  // about 10 s without a rendered block
                std::fprintf(stderr, "\nkvdintro: the player stopped rendering sound\n");
                return false;
            }
            usleep(250);
            continue;
        }
        idle = 0;
        uint32_t at = static_cast<uint32_t>(s.soundFrames % ringFrames);
        int64_t count = end - s.soundFrames;
        if (count > ringFrames - at) count = ringFrames - at;
        s.sound.insert(s.sound.end(), ring + at * 2, ring + (at + count) * 2);
        s.soundFrames += count;
        HeadlessSoundAdvanceBytes(static_cast<uint32_t>(count * 4));
    }
    return true;
}

bool WriteWav(const std::string& path, const std::vector<int16_t>& samples, int rate) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    unsigned char header[44];
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; i++) header[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    auto put16 = [&](int at, uint32_t v) {
        header[at] = static_cast<unsigned char>(v);
        header[at + 1] = static_cast<unsigned char>(v >> 8);
    };
    std::memcpy(header, "RIFF", 4);
    put32(4, 36 + dataBytes);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);  // PCM
    put16(22, 2);
    put32(24, static_cast<uint32_t>(rate));
    put32(28, static_cast<uint32_t>(rate) * 4);
    put16(32, 4);
    put16(34, 16);
    std::memcpy(header + 36, "data", 4);
    put32(40, dataBytes);
    bool ok = std::fwrite(header, 1, 44, file) == 44 &&
              std::fwrite(samples.data(), 2, samples.size(), file) == samples.size();
    return std::fclose(file) == 0 && ok;
}

// Render thread: each presented picture is written out; the clock then moves to the next
// frame's time, and after the last frame the loop is told to end.
bool PresentFrame(const uint16_t* pixels, OutputMode) {
    CaptureState& s = State();
    int64_t index = s.presented.load(std::memory_order_relaxed);
    if (index >= s.frameCount || s.failed) {
        running.store(0, std::memory_order_relaxed);
        return true;
    }
    if (index == 0) s.firstFrameTick = s.tick.load(std::memory_order_relaxed);
    bool ok;
    if (s.mp4) {
        ok = std::fwrite(pixels, 2, 640 * 480, s.encoder) == 640 * 480;
        if (!ok) std::fprintf(stderr, "\nkvdintro: ffmpeg stopped taking frames\n");
    } else {
        ToRgb(pixels, s.rgb.data());
        char path[4096];
        std::snprintf(path, sizeof path, "%s/frame_%05lld.png", s.frameDir.c_str(), static_cast<long long>(index));
        ok = WritePng(path, s.rgb.data());
        if (!ok) std::fprintf(stderr, "\nkvdintro: cannot write %s: %s\n", path, std::strerror(errno));
    }
    if (ok) ok = PlaySoundUntil(s, index + 1);
    if (!ok) s.failed = true;
    s.presented.store(index + 1, std::memory_order_relaxed);
    // Frame times are rounded from the start, so they never drift: frame k is shown at k*1000/fps.
    uint32_t next = s.firstFrameTick + static_cast<uint32_t>(((index + 1) * 1000 + s.options.fps / 2) / s.options.fps);
    s.tick.store(next, std::memory_order_relaxed);
    if (s.progress) ShowProgress(index + 1, s.frameCount);
    if (index + 1 >= s.frameCount || s.failed) running.store(0, std::memory_order_relaxed);
    return true;
}

// --- ffmpeg ---

bool FindProgram(const char* name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string dirs = path;
    size_t at = 0;
    while (at <= dirs.size()) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = (end > at ? dirs.substr(at, end - at) : std::string(".")) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        at = end + 1;
    }
    return false;
}

// Starts ffmpeg reading raw RGB565 frames from a pipe; its own output stays quiet but errors.
bool StartEncoder(CaptureState& s, const std::string& target) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    char fps[16];
    std::snprintf(fps, sizeof fps, "%d", s.options.fps);
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        dup2(fds[0], 0);
        close(fds[0]);
        close(fds[1]);
        execlp("ffmpeg", "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo", "-pixel_format",
               "rgb565le", "-video_size", "640x480", "-framerate", fps, "-i", "-", "-c:v", "libx264", "-preset",
               "veryfast", "-crf", "16", "-pix_fmt", "yuv420p", target.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[0]);
    s.encoder = fdopen(fds[1], "wb");
    s.encoderPid = pid;
    if (!s.encoder) close(fds[1]);  // ffmpeg then sees the end of its input; FinishEncoder waits for it
    return s.encoder != nullptr;
}

// Puts the encoded pictures and the sound (if any) together into the .mp4 the user asked for.
bool MuxMp4(const CaptureState& s, const std::string& video, const std::string& audio) {
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        if (audio.empty())
            execlp("ffmpeg", "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", video.c_str(), "-c:v", "copy",
                   "-movflags", "+faststart", s.options.out.c_str(), static_cast<char*>(nullptr));
        else
            execlp("ffmpeg", "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", video.c_str(), "-i",
                   audio.c_str(), "-c:v", "copy", "-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart",
                   s.options.out.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool FinishEncoder(CaptureState& s) {
    bool ok = true;
    if (s.encoder && std::fclose(s.encoder) != 0) ok = false;
    s.encoder = nullptr;
    int status = 0;
    if (s.encoderPid > 0 && (waitpid(s.encoderPid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0))
        ok = false;
    s.encoderPid = -1;
    return ok;
}

bool EndsWith(const std::string& text, const char* tail) {
    size_t n = std::strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

bool MakeDirectory(const std::string& path) {
    if (mkdir(path.c_str(), 0777) == 0) return true;
    struct stat st;
    return errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// --- The run ---

int RunCapture(const CaptureOptions& options) {
    CaptureState& s = State();
    s.options = options;
    s.frameCount = std::llround(options.seconds * options.fps);
    if (s.frameCount < 1) s.frameCount = 1;
    s.mp4 = EndsWith(options.out, ".mp4");
    s.progress = isatty(2) != 0;
    s.rgb.resize(640 * 480 * 3);

    if (s.mp4) {
        if (!FindProgram("ffmpeg")) {
            std::fprintf(stderr, "kvdintro: ffmpeg is not installed; it is needed to write %s "
                                 "(install it with: apt-get install ffmpeg), or capture into a folder instead\n",
                         options.out.c_str());
            return 1;
        }
        std::signal(SIGPIPE, SIG_IGN);
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/kvdintro-capture-XXXXXX";
        std::vector<char> dir(pattern.begin(), pattern.end());
        dir.push_back(0);
        if (!mkdtemp(dir.data())) {
            std::fprintf(stderr, "kvdintro: cannot make a temporary folder: %s\n", std::strerror(errno));
            return 1;
        }
        s.workDir = dir.data();
        if (!StartEncoder(s, s.workDir + "/video.mp4")) {
            std::fprintf(stderr, "kvdintro: cannot start ffmpeg\n");
            FinishEncoder(s);
            std::remove((s.workDir + "/video.mp4").c_str());
            rmdir(s.workDir.c_str());
            return 1;
        }
    } else {
        s.frameDir = options.out;
        if (!MakeDirectory(s.frameDir)) {
            std::fprintf(stderr, "kvdintro: cannot make the folder %s: %s\n", s.frameDir.c_str(), std::strerror(errno));
            return 1;
        }
    }

    s.platform = *HeadlessPlatform();
    s.platform.tickMs = TickMs;
    s.platform.sleepMs = SleepMs;
    s.platform.messageBox = MessageBox;
    s.platform.presentFrame = PresentFrame;
    s.platform.createWindow = CreateWindow;
    s.platform.waitEvent = WaitEvent;
    s.platform.postClose = PostClose;
    InstallPlatform(&s.platform);

    runConfig = {options.sampleRate, options.mute ? 0 : 1, OutputMode::GdiWindowed};
    SeedFlames(CAPTURE_FLAME_SEED);
    const SoundDevice device = HeadlessSoundDevice();
    s.music = CreatePlayer(&device);
    SetMusicPlayer(s.music);
    RunIntro({SceneSetup, RunScene, CleanupTempDir}, false);
    SetMusicPlayer(nullptr);
    DestroyPlayer(s.music);
    s.music = nullptr;

    bool ok = !s.failed && s.presented.load() == s.frameCount;
    std::string audio;
    if (ok && !s.sound.empty()) {
        audio = (s.mp4 ? s.workDir : s.frameDir) + "/audio.wav";
        if (!WriteWav(audio, s.sound, options.sampleRate)) {
            std::fprintf(stderr, "kvdintro: cannot write %s: %s\n", audio.c_str(), std::strerror(errno));
            ok = false;
        }
    }
    if (s.mp4) {
        std::string video = s.workDir + "/video.mp4";
        if (!FinishEncoder(s) || (ok && !MuxMp4(s, video, audio))) {
            std::fprintf(stderr, "kvdintro: ffmpeg could not encode %s\n", options.out.c_str());
            ok = false;
        }
        std::remove(video.c_str());
        if (!audio.empty()) std::remove(audio.c_str());
        rmdir(s.workDir.c_str());
    }
    if (!ok) return 1;
    std::fprintf(stderr, "kvdintro: %lld frames at %d fps written to %s\n", static_cast<long long>(s.frameCount),
                 options.fps, options.out.c_str());
    return 0;
}
