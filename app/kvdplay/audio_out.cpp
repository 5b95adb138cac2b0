/*
 * Writes rendered audio in one of five containers and maps each container to its --format word,
 * extension and display name. WAV goes through the offline WAV writer; FLAC, Ogg Vorbis, Opus and
 * MP3 go through libsndfile, which is loaded with dlopen on first need and kept in one
 * process-wide table of function pointers. A render calls AudioBegin, then AudioWrite for each
 * batch, then AudioFinish, or AudioAbandon after a failure. Any failure is kept in
 * AudioOut::error, and every later write or finish sees it and refuses.
 */
#include "app/kvdplay/audio_out.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "kvd_version.h"
#if KVD_HAVE_SNDFILE
#include <dlfcn.h>
#include <sndfile.h>
#endif

namespace {

#if KVD_HAVE_SNDFILE
// libsndfile, opened with dlopen when a format other than WAV is first asked for: it brings its
// encoders' libraries with it, and loading them all at start-up would cost every render and
// info (a few milliseconds, most of a short render) what only these formats need. Only its
// header is used at build time.
struct Sndfile {
    // Set on the first call to Library so a failed load is not retried; after that, a null library
    // means libsndfile is unusable for the rest of the process.
    bool tried = false;
    void* library = nullptr;
    decltype(&sf_open_fd) openFd = nullptr;
    decltype(&sf_strerror) strError = nullptr;
    decltype(&sf_set_string) setString = nullptr;
    decltype(&sf_writef_int) writeInt = nullptr;
    decltype(&sf_writef_float) writeFloat = nullptr;
    decltype(&sf_write_sync) writeSync = nullptr;
    decltype(&sf_error) error = nullptr;
    decltype(&sf_error_number) errorNumber = nullptr;
    decltype(&sf_close) close = nullptr;
    decltype(&sf_format_check) formatCheck = nullptr;
    decltype(&sf_command) command = nullptr;
};

// Casts the dlsym result to the exact signature taken from libsndfile's header; false when the
// symbol is absent.
template <typename F>
bool Resolve(void* library, const char* name, F* function) {
    *function = reinterpret_cast<F>(dlsym(library, name));
    return *function != nullptr;
}

// The library, or null when it cannot be loaded.
const Sndfile* Library() {
    static Sndfile s;   // one per process, as the library itself is
    // Later calls return the cached outcome, so the load and symbol lookups happen at most once
    // per process.
    if (s.tried) return s.library ? &s : nullptr;
    s.tried = true;
    // RTLD_NOW resolves every symbol at load time, so a broken library fails here and not in the
    // middle of a write; RTLD_LOCAL keeps its symbols out of the global namespace.
    s.library = dlopen("libsndfile.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!s.library) return nullptr;
    // All eleven functions must resolve; one missing symbol makes the whole library unavailable.
    if (!Resolve(s.library, "sf_open_fd", &s.openFd) || !Resolve(s.library, "sf_strerror", &s.strError) ||
        !Resolve(s.library, "sf_set_string", &s.setString) || !Resolve(s.library, "sf_writef_int", &s.writeInt) ||
        !Resolve(s.library, "sf_writef_float", &s.writeFloat) || !Resolve(s.library, "sf_write_sync", &s.writeSync) ||
        !Resolve(s.library, "sf_error", &s.error) || !Resolve(s.library, "sf_error_number", &s.errorNumber) ||
        !Resolve(s.library, "sf_close", &s.close) || !Resolve(s.library, "sf_format_check", &s.formatCheck) ||
        !Resolve(s.library, "sf_command", &s.command)) {
        s.library = nullptr;   // left loaded: harmless, and never used
        return nullptr;
    }
    return &s;
}
#endif

struct ContainerEntry {
    AudioContainer container;
    const char* word;        // for --format
    const char* extension;
    const char* name;
};

// The table's order sets the order of WritableFormats' list, and its first entry (WAV) is Entry's
// fallback.
const ContainerEntry CONTAINERS[] = {
    {AudioContainer::Wav, "wav", ".wav", "WAV"},    {AudioContainer::Flac, "flac", ".flac", "FLAC"},
    {AudioContainer::Ogg, "ogg", ".ogg", "Ogg Vorbis"}, {AudioContainer::Opus, "opus", ".opus", "Opus"},
    {AudioContainer::Mp3, "mp3", ".mp3", "MP3"},
};

const ContainerEntry& Entry(AudioContainer c) {
    for (const ContainerEntry& e : CONTAINERS)
        if (e.container == c) return e;
    // A container value missing from the table reads as WAV.
    return CONTAINERS[0];
}

#if KVD_HAVE_SNDFILE
int SndfileFormat(const AudioFormat& f) {
    switch (f.container) {
    // Anything but S24 becomes 16-bit; F32 never gets here because CheckAudioFormat rejects it for
    // FLAC.
    case AudioContainer::Flac: return SF_FORMAT_FLAC | (f.wav.sample == WavSample::S24 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16);
    case AudioContainer::Ogg: return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    case AudioContainer::Opus: return SF_FORMAT_OGG | SF_FORMAT_OPUS;
    case AudioContainer::Mp3: return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    // WAV maps to 0 because it never goes through libsndfile.
    default: return 0;
    }
}

SNDFILE* File(const AudioOut& out) { return static_cast<SNDFILE*>(out.sndfile); }

bool Lossy(AudioContainer c) { return c == AudioContainer::Ogg || c == AudioContainer::Opus || c == AudioContainer::Mp3; }
#endif

}  // namespace

bool ContainerOfName(const char* name, AudioContainer* container, bool* hasExtension) {
    const char* slash = strrchr(name, '/');
    const char* base = slash ? slash + 1 : name;
    const char* dot = strrchr(base, '.');
    *hasExtension = dot && dot != base;
    if (!*hasExtension) return false;
    // ".oga" is checked first because the table has no entry for it.
    if (strcasecmp(dot, ".oga") == 0) {
        *container = AudioContainer::Ogg;
        return true;
    }
    for (const ContainerEntry& e : CONTAINERS)
        if (strcasecmp(dot, e.extension) == 0) {
            *container = e.container;
            return true;
        }
    return false;
}

// Container words are matched before sample types, case-sensitively, unlike extensions.
int ParseFormatWord(const char* word, AudioContainer* container, WavSample* sample) {
    for (const ContainerEntry& e : CONTAINERS)
        if (strcmp(word, e.word) == 0) {
            *container = e.container;
            return 1;
        }
    return ParseWavSample(word, sample) ? 2 : 0;
}

#if KVD_HAVE_SNDFILE
const char RENDER_FORMATS[] = "WAV, FLAC, Ogg, Opus or MP3";
const char RENDER_FORMATS_HELP[] = "The output's extension picks the format: .wav, .flac, .ogg, .opus, .mp3.";
#else
const char RENDER_FORMATS[] = "WAV";
const char RENDER_FORMATS_HELP[] =
    "This build writes WAV only (.wav): FLAC, Ogg, Opus and MP3 are refused with an\n"
    "error, and nothing is written.";
#endif

const char* ContainerName(AudioContainer container) { return Entry(container).name; }
const char* ContainerExtension(AudioContainer container) { return Entry(container).extension; }

std::string WritableFormats() {
    std::string list;
    for (const ContainerEntry& e : CONTAINERS) {
        // Each container is probed with a default AudioFormat at a rate it takes; Opus refuses
        // 44100, so it is probed at 48000.
        AudioFormat f;
        f.container = e.container;
        f.wav.rate = e.container == AudioContainer::Opus ? 48000 : 44100;
        if (!CheckAudioFormat(f).empty()) continue;
        // The list holds the extensions with their dots, separated by ", ".
        list += (list.empty() ? "" : ", ") + std::string(e.extension);
    }
    return list;
}

// The cheap rules come before Library(), so a bad sample type or Opus rate is reported without
// loading libsndfile.
std::string CheckAudioFormat(const AudioFormat& format) {
    const AudioContainer c = format.container;
    if (c == AudioContainer::Wav) return "";
    if (c == AudioContainer::Flac && format.wav.sample == WavSample::F32)
        return "FLAC holds s16 or s24 samples, not f32";
#if KVD_HAVE_SNDFILE
    if (Lossy(c) && format.wav.sample != WavSample::S16)
        return std::string(ContainerName(c)) + " is encoded from the full-resolution frames; it takes no s24 or f32";
    const uint32_t r = format.wav.rate;
    if (c == AudioContainer::Opus && r != 8000 && r != 12000 && r != 16000 && r != 24000 && r != 48000)
        return "Opus takes the rates 8000, 12000, 16000, 24000 and 48000 Hz";
    const Sndfile* sf = Library();
    if (!sf) return std::string("cannot load libsndfile (libsndfile1), which writes ") + ContainerName(c);
    SF_INFO info = {};
    info.samplerate = int(format.wav.rate);
    info.channels = format.wav.channels;
    info.format = SndfileFormat(format);
    // A nonzero result means libsndfile takes this rate, channel count and format together.
    if (sf->formatCheck(&info)) return "";
    return std::string("this libsndfile does not write ") + ContainerName(c) + " at " + std::to_string(format.wav.rate) + " Hz";
#else
    return std::string("this build writes WAV only, not ") + ContainerName(c);
#endif
}

uint64_t AudioMaxFrames(const AudioFormat& format) {
    // Non-WAV formats get a bound no render reaches.
    return format.container == AudioContainer::Wav ? WavMaxFrames(format.wav) : UINT64_MAX / 2;
}

bool AudioNeedsLength(const AudioFormat& format) { return format.container == AudioContainer::Wav; }

bool AudioWantsPcm(const AudioOut& out) {
    // Lossy containers always take the float frames; WAV and FLAC take the PCM only when the mix
    // leaves it unchanged.
    return out.format.container == AudioContainer::Wav ? WavMixIsIdentity(out.format.wav, out.mix)
                                                      : out.format.container == AudioContainer::Flac &&
                                                            WavMixIsIdentity(out.format.wav, out.mix);
}

bool AudioBegin(AudioOut& out, int fd, const AudioFormat& format, const WavMix& mix, uint64_t frames,
                const AudioTags& tags, bool (*stop)()) {
    out.format = format;
    out.mix = mix;
    // Resetting the count and the error lets one AudioOut be used for another file.
    out.writtenFrames = 0;
    out.error.clear();
    if (format.container == AudioContainer::Wav) {
        out.wav.stop = stop;
        if (WavBegin(out.wav, fd, format.wav, mix, frames)) return true;
        // Falls back to EIO when the WAV writer recorded no errno.
        out.error = strerror(out.wav.error ? out.wav.error : EIO);
        return false;
    }
#if KVD_HAVE_SNDFILE
    const Sndfile* sf = Library();
    if (!sf) {
        out.error = CheckAudioFormat(format);
        return false;
    }
    SF_INFO info = {};
    info.samplerate = int(format.wav.rate);
    info.channels = format.wav.channels;
    info.format = SndfileFormat(format);
    // The last argument 0 tells libsndfile not to close fd in sf_close, so fd stays the caller's.
    SNDFILE* file = sf->openFd(fd, SFM_WRITE, &info, 0);
    if (!file) {
        out.error = sf->strError(nullptr);
        return false;
    }
    out.sndfile = file;
    // Tags go in before the first frame: Ogg and Opus write their comments with the headers.
    if (!tags.title.empty()) sf->setString(file, SF_STR_TITLE, tags.title.c_str());
    if (!tags.tracker.empty()) sf->setString(file, SF_STR_COMMENT, ("tracker: " + tags.tracker).c_str());
    sf->setString(file, SF_STR_SOFTWARE, "kvdplay " KVD_VERSION);
    return true;
#else
    (void)fd;
    (void)frames;
    (void)tags;
    (void)stop;
    out.error = CheckAudioFormat(format);
    return false;
#endif
}

bool AudioWrite(AudioOut& out, const int16_t* pcm, const float* mix, uint64_t frames) {
    if (!out.error.empty()) return false;
    if (out.format.container == AudioContainer::Wav) {
        // The PCM is used only when it is present and the mix is the identity; otherwise the float
        // frames pass through the mix.
        const bool ok = pcm && AudioWantsPcm(out) ? WavWriteFrames(out.wav, pcm, frames) : WavWriteFloatFrames(out.wav, mix, frames);
        if (!ok) out.error = strerror(out.wav.error ? out.wav.error : EIO);
        // Only frames that were written are counted; AudioFinish uses this count to spot an empty
        // song.
        out.writtenFrames += ok ? frames : 0;
        return ok;
    }
#if KVD_HAVE_SNDFILE
    const int channels = out.format.wav.channels;
    const size_t values = size_t(frames) * size_t(channels);
    sf_count_t written = 0;
    if (out.format.container == AudioContainer::Flac) {
        // Integers at the top of 32 bits, rounded (halves to even) and clipped here as in the
        // WAV writer, so FLAC holds the same samples as the WAV of the same options.
        out.ints.resize(values);
        const bool s24 = out.format.wav.sample == WavSample::S24;
        if (pcm && AudioWantsPcm(out)) {
            // The cast through uint32_t shifts negative samples without undefined behaviour: pcm
            // -1 becomes 0xFFFF0000, that is -65536, with the sample in the top 16 bits.
            for (size_t i = 0; i < values; ++i) out.ints[i] = int32_t(uint32_t(int32_t(pcm[i])) << 16);
        } else {
            for (uint64_t i = 0; i < frames; ++i) {
                float v[2];
                // The float frames always come as stereo pairs; WavMixFrame returns n values, one
                // for each output channel.
                const int n = WavMixFrame(out.mix, uint16_t(channels), mix[2 * i], mix[2 * i + 1], v);
                for (int c = 0; c < n; ++c) {
                    // For s24 the value is scaled by 256 and rounded: 32767.0 becomes 8388352,
                    // which is in range, and the shift by 8 puts its 24 bits at the top.
                    const float x = s24 ? std::clamp(std::nearbyint(v[c] * 256.0f), -8388608.0f, 8388607.0f)
                                        : std::clamp(std::nearbyint(v[c]), -32768.0f, 32767.0f);
                    out.ints[size_t(i) * size_t(channels) + size_t(c)] = int32_t(uint32_t(int32_t(x)) << (s24 ? 8 : 16));
                }
            }
        }
        // The count is in frames, not values; libsndfile multiplies by the channel count itself.
        written = Library()->writeInt(File(out), out.ints.data(), sf_count_t(frames));
    } else {
        // The encoders take float: the full resolution, on their scale of 1.0.
        out.floats.resize(values);
        for (uint64_t i = 0; i < frames; ++i) {
            float v[2];
            const int n = WavMixFrame(out.mix, uint16_t(channels), mix[2 * i], mix[2 * i + 1], v);
            // Divides by 32768 so full scale maps to 1.0 (16384 becomes 0.5); nothing is clipped
            // here.
            for (int c = 0; c < n; ++c) out.floats[size_t(i) * size_t(channels) + size_t(c)] = v[c] / 32768.0f;
        }
        written = Library()->writeFloat(File(out), out.floats.data(), sf_count_t(frames));
    }
    // A short write counts as failure, and the error text comes from this file's handle.
    if (written != sf_count_t(frames)) {
        out.error = Library()->strError(File(out));
        return false;
    }
    out.writtenFrames += frames;
    return true;
#else
    (void)pcm;
    (void)mix;
    (void)frames;
    return false;
#endif
}

bool AudioFinish(AudioOut& out) {
    if (!out.error.empty()) {
        // A write that failed earlier leads to closing the handle, not to completing the file.
        AudioAbandon(out);
        return false;
    }
    if (out.format.container == AudioContainer::Wav) {
        if (WavFinish(out.wav)) return true;
        out.error = strerror(out.wav.error ? out.wav.error : EIO);
        return false;
    }
#if KVD_HAVE_SNDFILE
    const Sndfile* sf = Library();
    SNDFILE* file = File(out);
    // The pointer is cleared before close so that a later AudioAbandon cannot close the same
    // handle twice.
    out.sndfile = nullptr;
    // The encoders start their streams with the first frames: a song of none still gets a file
    // that players open. FLAC and Vorbis hold an empty stream; the Opus and MP3 encoders write
    // no whole stream without frames, so these get one frame of silence.
    if (out.writtenFrames == 0 && out.format.container == AudioContainer::Flac)
        sf->command(file, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    if (out.writtenFrames == 0 && (out.format.container == AudioContainer::Opus || out.format.container == AudioContainer::Mp3)) {
        // Enough values for one frame of up to two channels.
        const float silence[2] = {0.0f, 0.0f};
        sf->writeFloat(file, silence, 1);
    }
    sf->writeSync(file);
    const int error = sf->error(file);
    // The stream's own error is read before closing; a failed close is reported only when there is
    // no earlier error.
    if (error) out.error = sf->errorNumber(error);
    if (sf->close(file) != 0 && out.error.empty()) out.error = "cannot complete the file";
    return out.error.empty();
#else
    return false;
#endif
}

void AudioAbandon(AudioOut& out) {
#if KVD_HAVE_SNDFILE
    // Only the libsndfile handle is closed; the WAV writer's state and fd are left as they are.
    if (out.sndfile) Library()->close(File(out));
#endif
    out.sndfile = nullptr;
}
