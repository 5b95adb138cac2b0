#pragma once
// The file formats kvdplay render writes, behind one small interface: WAV through the offline
// WAV writer (app/offline/wav_writer.h, which the intro's capture uses on every platform, so it
// stays the one WAV writer: its bytes are what the tests and digests pin), and FLAC, Ogg
// Vorbis, Opus and MP3 through libsndfile, where the build and the library have them.
//
// Frames come in twice, as the player hands them out: 16-bit PCM (exactly what a device gets)
// and the same frames in float before rounding. The plain s16 WAV writes the PCM; everything
// else starts from the float frames, so --gain acts before anything is clipped.
#include <cstdint>
#include <string>
#include <vector>

#include "app/offline/wav_writer.h"

enum class AudioContainer { Wav, Flac, Ogg, Opus, Mp3 };

struct AudioFormat {
    AudioContainer container = AudioContainer::Wav;
    WavFormat wav;                  // rate, channels; the sample type for WAV and FLAC
};

struct AudioTags {
    std::string title;
    std::string tracker;
};

// The container an output name's extension names (.wav, .flac, .ogg/.oga, .opus, .mp3, any
// case); none: false with *hasExtension telling whether the name had an extension at all.
bool ContainerOfName(const char* name, AudioContainer* container, bool* hasExtension);
// Parses a --format word: a container (wav, flac, ogg, opus, mp3) or a sample type (s16, s24,
// f32). Returns 1 for a container, 2 for a sample type, 0 for neither.
int ParseFormatWord(const char* word, AudioContainer* container, WavSample* sample);
const char* ContainerName(AudioContainer container);        // "WAV", "FLAC", ...
const char* ContainerExtension(AudioContainer container);   // ".wav", ".flac", ...
// The formats this build writes, for messages: "wav, flac, ogg, opus, mp3".
std::string WritableFormats();
// The same for the help texts, known without asking libsndfile: the summary of render ("WAV,
// FLAC, Ogg, Opus or MP3") and the sentence on the formats its --help starts with.
extern const char RENDER_FORMATS[];
extern const char RENDER_FORMATS_HELP[];
// Empty when the format can be written (libsndfile is asked); else why not, for the user.
std::string CheckAudioFormat(const AudioFormat& format);
// The most frames a file of the format can hold (a RIFF file's 32-bit sizes; others unbounded).
uint64_t AudioMaxFrames(const AudioFormat& format);
// Whether a stream (-o -) of the format needs its length up front (WAV's header does).
bool AudioNeedsLength(const AudioFormat& format);

struct AudioOut {
    AudioFormat format;
    WavMix mix;
    WavWriter wav;
    void* sndfile = nullptr;        // SNDFILE*, for the formats libsndfile writes
    std::vector<float> floats;      // one batch for libsndfile
    std::vector<int32_t> ints;
    uint64_t writtenFrames = 0;
    std::string error;              // what went wrong, for the user
};

// Starts writing to fd (the caller's; not closed here). frames: as WavBegin takes it.
bool AudioBegin(AudioOut& out, int fd, const AudioFormat& format, const WavMix& mix, uint64_t frames,
                const AudioTags& tags, bool (*stop)());
// Appends frames; pcm may be null (stems have none): the float frames then serve, rounded
// and clipped as the player rounds and clips.
bool AudioWrite(AudioOut& out, const int16_t* pcm, const float* mix, uint64_t frames);
// True when the output writes the 16-bit frames as they are (the plain s16 stereo WAV).
bool AudioWantsPcm(const AudioOut& out);
// Completes the file (headers, the encoder's last frames). Does not close fd.
bool AudioFinish(AudioOut& out);
// Lets go of an output that failed; fd stays open.
void AudioAbandon(AudioOut& out);
