// Headless capture of the intro to PNG frames and a WAV file, or to a video through ffmpeg.
//
// Index: the virtual platform / frame and sound files / ffmpeg / the output / the run.
#include "app/kvdintro/capture.h"

#include <dirent.h>
#include <fcntl.h>
#include <png.h>
#include <sys/prctl.h>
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
#include "app/offline/device_follower.h"
#include "app/offline/progress.h"
#include "app/offline/wav_writer.h"
#include "app/run_state.h"
#include "platform/headless/headless.h"
#include "platform/posix/stop_signals.h"
#include "player/kvdplayer.h"
#include "resources/extract.h"
#include "scene/scene.h"
#include "video/pixel_format.h"

namespace {

// What ffmpeg makes of each encoded kind of output: the pictures are encoded first, into the
// work folder; then they and the sound are put together into OUT.
struct EncodedFormat {
    const char* extension;
    const char* const* videoArgs;  // after the raw input, before the file
    const char* const* audioArgs;  // for the sound when it is put together; null: no sound
};

const char* const H264[] = {"-c:v", "libx264", "-preset", "veryfast", "-crf", "16", "-pix_fmt", "yuv420p", nullptr};
const char* const AAC[] = {"-c:a", "aac", "-b:a", "192k", nullptr};
const char* const VP9[] = {"-c:v", "libvpx-vp9", "-crf", "24", "-b:v", "0", "-deadline", "realtime", "-cpu-used", "8",
                           "-row-mt", "1", "-pix_fmt", "yuv420p", nullptr};
const char* const OPUS[] = {"-c:a", "libopus", "-b:a", "160k", nullptr};
const char* const GIF[] = {"-vf", "split[a][b];[a]palettegen[p];[b][p]paletteuse", nullptr};

const EncodedFormat FORMATS[] = {
    {".mp4", H264, AAC},
    {".mkv", H264, AAC},
    {".webm", VP9, OPUS},
    {".gif", GIF, nullptr},
};

struct CaptureState {
    CaptureOptions options;
    int64_t frameCount = 0;
    const EncodedFormat* format = nullptr;  // null: a folder of PNG frames and audio.wav
    std::string frameDir;       // where the PNG frames go
    FILE* encoder = nullptr;    // ffmpeg's stdin, for an encoded OUT
    pid_t encoderPid = -1;
    std::atomic<uint32_t> tick{0};
    std::atomic<int64_t> presented{0};
    uint32_t firstFrameTick = 0;
    bool failed = false;
    ProgressBar progress;
    DeviceFollower follower;         // the virtual sound device, moved on behind the frames kept
    bool following = false;
    bool messageShown = false;       // a message box: the intro could not be made as it is
    std::vector<unsigned char> rgb;  // one frame as 8-bit RGB
    std::string audioPath;           // where the sound goes
    int audioFd = -1;                // audio.wav, written as the device plays; opened with the first sound
    WavWriter wav;
    uint64_t wavWholeFrames = 0;     // sound frames of the pictures written whole, as the header counts them
    std::string workDir;             // private temporary folder for an encoded OUT's parts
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

// Where temporary folders go: $TMPDIR, or /tmp when it is unset or empty.
const char* TempBase() {
    const char* base = std::getenv("TMPDIR");
    return base && *base ? base : "/tmp";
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

// A capture shows the intro as it is or not at all: any message (a resource that cannot be
// unpacked, a sound device that cannot be opened) ends it before its first frame.
void MessageBox(const char* text, const char* caption) {
    std::fprintf(stderr, "kvdintro: [%s] %s\n", caption, text);
    CaptureState& s = State();
    if (!s.messageShown && std::strcmp(caption, UNPACK_ERROR_CAPTION) == 0) {
        std::fprintf(stderr, "kvdintro: the intro's resources cannot be unpacked into a temporary folder in %s "
                             "(is it full?)\n", TempBase());
    }
    s.messageShown = true;
}

// A stop signal (platform/posix/stop_signals.h, installed by main) ends a capture after the
// frame being written: system calls are restarted, so a frame is never cut short; the rest is
// cleaned up then.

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
        const Rgb888 c = UnpackRgb565(pixels[i]);
        rgb[i * 3 + 0] = static_cast<unsigned char>(c.r);
        rgb[i * 3 + 1] = static_cast<unsigned char>(c.g);
        rgb[i * 3 + 2] = static_cast<unsigned char>(c.b);
    }
}

// Files of a capture are new files: never one that is there already, never through a link.
FILE* CreateExclusive(const char* path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, "wb");
    if (!file) close(fd);
    return file;
}

bool WritePng(const char* path, const unsigned char* rgb) {
    FILE* file = CreateExclusive(path);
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
    if (!ok) {
        // A frame is whole or absent: what a full disk let through is removed, the reason kept.
        const int error = errno;
        unlink(path);
        errno = error;
    }
    return ok;
}

void ShowProgress(CaptureState& s, int64_t done) {
    const std::string detail = std::to_string(done) + "/" + std::to_string(s.frameCount) + " frames";
    ProgressUpdate(s.progress, uint64_t(done), detail.c_str());
    if (done == s.frameCount) ProgressEnd(s.progress);
}

// audio.wav is written as the sound is played, so a capture's memory does not grow with its
// length; its header is written first with no length and given the real one as frames are done.
bool AppendSound(CaptureState& s, const int16_t* frames, uint64_t count) {
    if (s.audioFd < 0) {
        s.audioFd = open(s.audioPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        WavFormat format;
        format.rate = static_cast<uint32_t>(s.options.sampleRate);
        if (s.audioFd < 0 || !WavBegin(s.wav, s.audioFd, format, WavMix{}, WAV_UNKNOWN_FRAMES)) {
            if (s.audioFd >= 0) errno = s.wav.error;
            std::fprintf(stderr, "\nkvdintro: cannot write %s: %s\n", s.audioPath.c_str(), std::strerror(errno));
            return false;
        }
    }
    if (!WavWriteFrames(s.wav, frames, count)) {
        std::fprintf(stderr, "\nkvdintro: cannot write %s: %s\n", s.audioPath.c_str(), std::strerror(s.wav.error));
        return false;
    }
    return true;
}

// Brings the header's lengths up to the sound written so far, without moving the file's
// position. Done after every frame, so even a capture killed outright leaves a WAV file that
// holds the sound of its frames.
bool UpdateWavLengths(CaptureState& s) {
    if (s.audioFd < 0) return true;
    uint8_t header[WAV_HEADER_BYTES];
    WavHeader(s.wav.format, s.wav.writtenFrames, header);
    bool ok = pwrite(s.audioFd, header + 4, 4, 4) == 4 && pwrite(s.audioFd, header + 40, 4, 40) == 4;
    if (!ok) std::fprintf(stderr, "\nkvdintro: cannot write %s: %s\n", s.audioPath.c_str(), std::strerror(errno));
    else s.wavWholeFrames = s.wav.writtenFrames;
    return ok;
}

// A write that failed partway through a picture's sound (a full disk) leaves part of it in
// audio.wav: the file is cut back to the sound of the pictures written whole, which its header
// already counts. Shrinking a file needs no free space.
void CutWavToWholeFrames(CaptureState& s) {
    if (s.audioFd < 0) return;   // the failed write's bytes are in the file, whatever the count says
    const uint64_t bytes = WAV_HEADER_BYTES + s.wavWholeFrames * WavBytesPerFrame(s.wav.format);
    if (ftruncate(s.audioFd, off_t(bytes)) == 0) s.wav.writtenFrames = s.wavWholeFrames;
}

bool FinishWav(CaptureState& s) {
    if (s.audioFd < 0) return true;
    bool ok = WavFinish(s.wav);
    if (!ok) errno = s.wav.error;
    if (close(s.audioFd) != 0) ok = false;
    s.audioFd = -1;
    if (!ok) std::fprintf(stderr, "kvdintro: cannot write %s: %s\n", s.audioPath.c_str(), std::strerror(errno));
    return ok;
}

// Render thread: lets the virtual sound device play on to the end of the picture just shown
// (frame k ends at (k + 1) / fps s), keeping what it plays. The device only moves over blocks the
// driver has rendered; the fill thread renders the next ones as the device passes the old ones.
bool PlaySoundUntil(CaptureState& s, int64_t framesDone) {
    if (!HeadlessSoundRing() || HeadlessSoundRingBytes() == 0) return true;  // no music plays
    if (!s.following) {
        FollowerStart(s.follower, s.music);
        s.following = true;
    }
    const int64_t target = framesDone * s.options.sampleRate / s.options.fps;
    while (int64_t(s.follower.taken) < target) {
        const int16_t* frames = nullptr;
        uint64_t count = 0;
        if (!FollowerPeek(s.follower, uint64_t(target) - s.follower.taken, 10000, &frames, &count)) {
            std::fprintf(stderr, "\nkvdintro: the player stopped rendering sound\n");
            return false;
        }
        if (!AppendSound(s, frames, count)) return false;
        FollowerTake(s.follower, count);
    }
    return true;
}

std::string FramePath(const CaptureState& s, int64_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%05lld.png", static_cast<long long>(index));
    return s.frameDir + name;
}

// Render thread: each presented picture is written out; the clock then moves to the next
// frame's time, and after the last frame the loop is told to end.
bool PresentFrame(const uint16_t* pixels, OutputMode) {
    CaptureState& s = State();
    int64_t index = s.presented.load(std::memory_order_relaxed);
    if (index == 0 && s.messageShown) s.failed = true;
    if (index >= s.frameCount || s.failed || StopSignal()) {
        running.store(0, std::memory_order_relaxed);
        return true;
    }
    if (index == 0) s.firstFrameTick = s.tick.load(std::memory_order_relaxed);
    bool ok;
    if (s.format) {
        ok = std::fwrite(pixels, 2, 640 * 480, s.encoder) == 640 * 480;
        if (!ok) std::fprintf(stderr, "\nkvdintro: ffmpeg stopped taking frames\n");
    } else {
        ToRgb(pixels, s.rgb.data());
        const std::string path = FramePath(s, index);
        ok = WritePng(path.c_str(), s.rgb.data());
        if (!ok) std::fprintf(stderr, "\nkvdintro: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    }
    if (ok && !(PlaySoundUntil(s, index + 1) && UpdateWavLengths(s))) {
        // The picture is whole but its sound is not: neither stays, so the pictures and the
        // sound in the folder end together.
        CutWavToWholeFrames(s);
        if (!s.format) unlink(FramePath(s, index).c_str());
        ok = false;
    }
    if (!ok) s.failed = true;
    s.presented.store(index + 1, std::memory_order_relaxed);
    // Frame times are rounded from the start, so they never drift: frame k is shown at k*1000/fps.
    uint32_t next = s.firstFrameTick + static_cast<uint32_t>(((index + 1) * 1000 + s.options.fps / 2) / s.options.fps);
    s.tick.store(next, std::memory_order_relaxed);
    ShowProgress(s, index + 1);
    if (index + 1 >= s.frameCount || s.failed || StopSignal()) running.store(0, std::memory_order_relaxed);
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

// Runs ffmpeg with `args` (stdin from `input` when it is not -1). It is kept out of the
// terminal's process group, so a Ctrl+C reaches only us and we end it in order, and it dies with
// us should we be killed.
pid_t StartFfmpeg(const std::vector<std::string>& args, int input) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid != 0) return pid;
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    signal(SIGPIPE, SIG_DFL);   // the stop signals' handlers went with exec
    if (input >= 0) {
        dup2(input, 0);
        close(input);
    }
    execvp("ffmpeg", argv.data());
    _exit(127);
}

bool WaitFfmpeg(pid_t pid) {
    int status = 0;
    pid_t got;
    do got = waitpid(pid, &status, 0);
    while (got < 0 && errno == EINTR);
    return got == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void AddArgs(std::vector<std::string>& args, const char* const* more) {
    for (; more && *more; more++) args.push_back(*more);
}

// Starts ffmpeg reading raw RGB565 frames from a pipe; its own output stays quiet but errors.
bool StartEncoder(CaptureState& s, const std::string& target) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo",
                                     "-pixel_format", "rgb565le", "-video_size", "640x480", "-framerate",
                                     std::to_string(s.options.fps), "-i", "-"};
    AddArgs(args, s.format->videoArgs);
    args.push_back(target);
    pid_t pid = StartFfmpeg(args, fds[0]);
    close(fds[0]);
    if (pid < 0) {
        close(fds[1]);
        return false;
    }
    s.encoder = fdopen(fds[1], "wb");
    s.encoderPid = pid;
    if (!s.encoder) close(fds[1]);  // ffmpeg then sees the end of its input; FinishEncoder waits for it
    return s.encoder != nullptr;
}

// Puts the encoded pictures and the sound (if any) together into the file the user asked for.
bool Mux(const CaptureState& s, const std::string& video, const std::string& audio) {
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", video};
    bool withSound = !audio.empty() && s.format->audioArgs;
    if (withSound) {
        args.push_back("-i");
        args.push_back(audio);
    }
    args.push_back("-c:v");
    args.push_back("copy");
    if (withSound) AddArgs(args, s.format->audioArgs);
    if (std::strcmp(s.format->extension, ".mp4") == 0) {
        args.push_back("-movflags");
        args.push_back("+faststart");
    }
    args.push_back(s.options.out);
    pid_t pid = StartFfmpeg(args, -1);
    return pid > 0 && WaitFfmpeg(pid);
}

bool FinishEncoder(CaptureState& s) {
    bool ok = true;
    if (s.encoder && std::fclose(s.encoder) != 0) ok = false;
    s.encoder = nullptr;
    if (s.encoderPid > 0 && !WaitFfmpeg(s.encoderPid)) ok = false;
    s.encoderPid = -1;
    return ok;
}

// --- The output ---

// The extension of OUT's last part (".avi"), or empty when it has none.
std::string Extension(const std::string& out) {
    size_t slash = out.find_last_of('/');
    std::string name = slash == std::string::npos ? out : out.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
    return name.substr(dot);
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// What OUT asks for: a folder (an existing one, a name with a trailing slash or without an
// extension) or one of the encoded formats. False, said on stderr, for anything else.
bool ChooseFormat(CaptureState& s) {
    const std::string& out = s.options.out;
    if (IsDirectory(out) || out.back() == '/') return true;
    std::string extension = Extension(out);
    if (extension.empty()) return true;
    for (const EncodedFormat& format : FORMATS)
        if (strcasecmp(extension.c_str(), format.extension) == 0) {
            s.format = &format;
            return true;
        }
    std::fprintf(stderr, "kvdintro: cannot capture to %s: OUT is a folder (PNG frames and audio.wav) or a file "
                         "ending in .mp4, .webm, .mkv or .gif\n", out.c_str());
    return false;
}

// The names a capture writes, and so the only ones --force removes: audio.wav and
// frame_NNNNN.png, five or more digits (a user's frame_cover.png or frame_1.png stays).
bool IsCaptureFile(const char* name) {
    if (std::strcmp(name, "audio.wav") == 0) return true;
    if (std::strncmp(name, "frame_", 6) != 0) return false;
    const char* at = name + 6;
    size_t digits = 0;
    while (at[digits] >= '0' && at[digits] <= '9') digits++;
    return digits >= 5 && std::strcmp(at + digits, ".png") == 0;
}

// A capture writes into an empty folder, made if need be. A folder that holds something is
// used only with --force, and then only an earlier capture's frames and audio.wav are removed
// from it first; whatever else is there stays.
bool PrepareFolder(CaptureState& s, bool& made) {
    const std::string& dir = s.frameDir;
    made = false;
    if (mkdir(dir.c_str(), 0777) == 0) {
        made = true;
        return true;
    }
    if (errno != EEXIST || !IsDirectory(dir)) {
        std::fprintf(stderr, "kvdintro: cannot make the folder %s: %s\n", dir.c_str(),
                     std::strerror(errno == EEXIST ? ENOTDIR : errno));
        return false;
    }
    DIR* folder = opendir(dir.c_str());
    if (!folder) {
        std::fprintf(stderr, "kvdintro: cannot read the folder %s: %s\n", dir.c_str(), std::strerror(errno));
        return false;
    }
    std::vector<std::string> ours;
    bool others = false;
    while (dirent* entry = readdir(folder)) {
        if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
        if (IsCaptureFile(entry->d_name)) ours.push_back(entry->d_name);
        else others = true;
    }
    closedir(folder);
    if ((others || !ours.empty()) && !s.options.force) {
        std::fprintf(stderr, "kvdintro: the folder %s is not empty; --force captures into it, removing the "
                             "frame_NNNNN.png and audio.wav of an earlier capture first\n", dir.c_str());
        return false;
    }
    for (const std::string& name : ours) {
        std::string path = dir + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            std::fprintf(stderr, "kvdintro: %s is a folder, not a file of an earlier capture\n", path.c_str());
            return false;
        }
        if (unlink(path.c_str()) != 0) {
            std::fprintf(stderr, "kvdintro: cannot remove %s: %s\n", path.c_str(), std::strerror(errno));
            return false;
        }
    }
    if (access(dir.c_str(), W_OK | X_OK) != 0) {
        std::fprintf(stderr, "kvdintro: cannot write into the folder %s: %s\n", dir.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

// An encoded OUT is checked before anything is rendered: its folder must take a new file, and
// a file already there is replaced only with --force.
bool CheckEncodedTarget(const CaptureState& s) {
    const std::string& out = s.options.out;
    size_t slash = out.find_last_of('/');
    std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : out.substr(0, slash);
    struct stat st;
    if (lstat(out.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            std::fprintf(stderr, "kvdintro: %s is a folder\n", out.c_str());
            return false;
        }
        if (!s.options.force) {
            std::fprintf(stderr, "kvdintro: %s exists; --force replaces it\n", out.c_str());
            return false;
        }
    }
    if (!IsDirectory(parent)) {
        std::fprintf(stderr, "kvdintro: cannot write %s: the folder %s does not exist\n", out.c_str(), parent.c_str());
        return false;
    }
    if (access(parent.c_str(), W_OK | X_OK) != 0) {
        std::fprintf(stderr, "kvdintro: cannot write %s: %s\n", out.c_str(), std::strerror(errno));
        return false;
    }
    if (!FindProgram("ffmpeg")) {
        std::fprintf(stderr, "kvdintro: ffmpeg is not installed; it is needed to write %s "
                             "(install it with: apt-get install ffmpeg), or capture into a folder instead\n",
                     out.c_str());
        return false;
    }
    return true;
}

// The intro's resources go through a private temporary folder: one that cannot be made (a
// missing or read-only TMPDIR) is said plainly before anything is rendered.
bool CheckTempFolder() {
    char path[4096];
    errno = 0;
    bool ok = TempFilePath("probe", path, sizeof path);
    int error = errno;
    CleanupTempDir();
    if (ok) return true;
    std::fprintf(stderr, "kvdintro: cannot make a private temporary folder in %s for the intro's resources: %s\n",
                 TempBase(), std::strerror(error ? error : EIO));
    return false;
}

// Removes the work folder of an encoded OUT with whatever is in it.
void RemoveWorkDir(CaptureState& s) {
    if (s.workDir.empty()) return;
    for (const char* name : {"video", "audio.wav"}) {
        std::string path = s.workDir + "/" + name;
        if (std::strcmp(name, "video") == 0) path += s.format->extension;
        unlink(path.c_str());
    }
    rmdir(s.workDir.c_str());
    s.workDir.clear();
}

}  // namespace

// --- The run ---

namespace {

// The capture's own platform: the headless backend with the capture's clock, presentation,
// window and event loop.
void InstallCapturePlatform(CaptureState& s) {
    s.platform = *HeadlessPlatform();
    s.platform.tickMs = TickMs;
    s.platform.sleepMs = SleepMs;
    s.platform.messageBox = MessageBox;
    s.platform.presentFrame = PresentFrame;
    s.platform.createWindow = CreateWindow;
    s.platform.waitEvent = WaitEvent;
    s.platform.postClose = PostClose;
    InstallPlatform(&s.platform);
}

// Where the frames and the sound go: an encoder fed from a private work folder, or the folder
// named (made when missing: madeFolder). False, with the reason said, when neither can be had.
bool PrepareOutput(CaptureState& s, bool& madeFolder) {
    if (!s.format) {
        s.frameDir = s.options.out;
        while (s.frameDir.size() > 1 && s.frameDir.back() == '/') s.frameDir.pop_back();
        s.audioPath = s.frameDir + "/audio.wav";
        return PrepareFolder(s, madeFolder);
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::string pattern = std::string(TempBase()) + "/kvdintro-capture-XXXXXX";
    std::vector<char> dir(pattern.begin(), pattern.end());
    dir.push_back(0);
    if (!mkdtemp(dir.data())) {
        std::fprintf(stderr, "kvdintro: cannot make a temporary folder: %s\n", std::strerror(errno));
        return false;
    }
    s.workDir = dir.data();
    s.audioPath = s.workDir + "/audio.wav";
    if (!StartEncoder(s, s.workDir + "/video" + s.format->extension)) {
        std::fprintf(stderr, "kvdintro: cannot start ffmpeg\n");
        FinishEncoder(s);
        RemoveWorkDir(s);
        return false;
    }
    return true;
}

// The intro itself, on a scene of its own with the capture's flame seed and a player on the
// headless sound device.
void CaptureIntro(CaptureState& s) {
    runConfig = {s.options.sampleRate, s.options.mute ? 0 : 1, OutputMode::GdiWindowed};
    SceneState* scene = CreateScene();
    if (!scene) {
        std::fprintf(stderr, "kvdintro: not enough memory for the scene\n");
        s.failed = true;
        return;
    }
    SeedFlames(scene->flames, CAPTURE_FLAME_SEED);
    const SoundDevice device = HeadlessSoundDevice();
    s.music = CreatePlayer(&device);
    SetMusicPlayer(*scene, s.music);
    RunIntro(IntroSceneSteps(), scene, false);
    DestroyScene(scene);
    DestroyPlayer(s.music);
    s.music = nullptr;
}

// The sound, and the encoded file or the folder's end; false when the capture is not made.
bool FinishOutput(CaptureState& s, bool madeFolder, int64_t written, bool interrupted) {
    bool ok = !s.failed && (written == s.frameCount || interrupted);
    // The sound of the frames written, also when a signal cut the capture short.
    if (!FinishWav(s)) ok = false;
    if (s.format) {
        const std::string& out = s.options.out;
        std::string video = s.workDir + "/video" + s.format->extension;
        bool encoded = FinishEncoder(s);
        if (ok && !interrupted) {
            if (!encoded || !Mux(s, video, s.wav.writtenFrames ? s.audioPath : std::string())) {
                std::fprintf(stderr, "kvdintro: ffmpeg could not encode %s\n", out.c_str());
                ok = false;
                unlink(out.c_str());
            } else if (StopSignal()) {
                unlink(out.c_str());  // a signal while it was being put together
            }
        }
        RemoveWorkDir(s);
    } else if (madeFolder && written == 0) {
        rmdir(s.frameDir.c_str());
    }
    return ok;
}

// A stop signal ends the process by that signal, after saying what was kept.
void EndByStopSignal(CaptureState& s, int64_t written) {
    const CaptureOptions& options = s.options;
    ProgressEnd(s.progress);
    if (s.format)
        std::fprintf(stderr, "kvdintro: interrupted; %s was not written\n", options.out.c_str());
    else
        std::fprintf(stderr, "kvdintro: interrupted; %lld frames at %d fps and their sound written to %s\n",
                     static_cast<long long>(written), options.fps, options.out.c_str());
    ExitByStopSignal(StopSignal());
}

}  // namespace

int RunCapture(const CaptureOptions& options) {
    CaptureState& s = State();
    s.options = options;
    s.frameCount = std::llround(options.seconds * options.fps);
    if (s.frameCount < 1) s.frameCount = 1;
    s.rgb.resize(640 * 480 * 3);
    InstallCapturePlatform(s);

    if (!ChooseFormat(s)) return 1;
    if (s.format && !CheckEncodedTarget(s)) return 1;
    if (!CheckTempFolder()) return 1;
    bool madeFolder = false;
    if (!PrepareOutput(s, madeFolder)) return 1;

    ProgressStart(s.progress, "capturing", uint64_t(s.frameCount), true);
    CaptureIntro(s);

    const int64_t written = s.presented.load();
    const bool interrupted = StopSignal() != 0 && !s.failed;
    if (s.messageShown) std::fprintf(stderr, "kvdintro: the capture is not made: it would not show the intro as it is\n");
    const bool ok = FinishOutput(s, madeFolder, written, interrupted);
    if (StopSignal()) EndByStopSignal(s, written);
    if (!ok) return 1;
    std::fprintf(stderr, "kvdintro: %lld frames at %d fps written to %s\n", static_cast<long long>(s.frameCount),
                 options.fps, options.out.c_str());
    return 0;
}
