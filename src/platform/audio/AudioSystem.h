#pragma once
// Start-up choice of the audio back ends, and test hooks.
//
//   input:  Device  the default microphone through SDL2 (capture at the queue's rate, mono)
//           File    a WAV file as microphone (--mic FILE.wav): it starts when the first input
//                   queue starts and goes on with the clock whether or not a queue listens, like
//                   a person speaking; after its end the microphone hears digital silence (or
//                   the file again, with loopMic). Paced in real time on a real clock, by
//                   RunLoop::advance on a virtual one.
//           None    no microphone: the session reports no input; an input queue can be made and
//                   started but never delivers.
//   output: Device  the default output device through SDL2
//           Capture everything played is written to a WAV file (--speaker FILE.wav), mono 16-bit
//                   at captureRate, on the clock's time line (silence between sounds) unless
//                   captureGaps is false. The file is complete and valid after every buffer, so
//                   it survives any end of the process (window closed, quit, Ctrl-C, a crash).
//           Null    sound is consumed at the pace of the clock and dropped.
//
// configure() may be called again (tests do); queues that exist keep the back end they had.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/audio/AudioTypes.h"

namespace plat {

struct AudioConfig {
    enum class Input { None, Device, File };
    enum class Output { Null, Device, Capture };
    Input input = Input::None;
    Output output = Output::Null;
    std::string micFile;      // Input::File
    bool loopMic = false;     // play the mic file again after its end instead of silence
    std::string speakerFile;  // Output::Capture
    int captureRate = 11025;
    bool captureGaps = true;
};

class AudioSystem {
  public:
    // Loads the mic file and creates the speaker file (truncating it). On failure the previous
    // configuration stays and the reason is stored in *error.
    static bool configure(const AudioConfig& config, std::string* error = nullptr);
    static const AudioConfig& config();
    // Closes the capture file (it is valid at any time anyway) and the SDL audio subsystem.
    static void shutdown();

    // Is there a microphone (Device: SDL lists a capture device; File: yes; None: no)?
    static bool inputAvailable();

    // --- Microphone file ---
    static double micDuration();  // seconds of the current file, 0 without one
    // From now on the microphone hears the WAV file once, then silence (a script's "speak").
    // With no microphone configured, the file microphone is switched on (and the session told
    // that an input appeared). Answers the file's duration; nothing when the file cannot be
    // read or the microphone is a sound device.
    static std::optional<double> speak(const std::string& path, std::string* error = nullptr);
    // Mic time line: seconds since the microphone started (negative before the first start).
    static double micTime();

    // --- Capture speaker ---
    static std::string capturePath();
    static std::uint64_t capturedFrames();  // frames in the capture file, gaps included
    // The first failure to write the capture file (reported once through reportProblem; the
    // file then holds a valid WAV of what was written before); empty while all is well.
    static std::string captureError();

    // --- The microphone going away, for tests (the file microphone; the device back end sees
    // the same through SDL) ---
    // Unplugged: running input queues lose their device (they stop and report it, see
    // AudioQueue.h), new ones fail to start with kAudioNoDevice, inputAvailable() answers false
    // and the session hears that no input is available. Plugged in again: the session hears that
    // one is, and queues start as before.
    static void setMicrophonePlugged(bool plugged);
    static bool microphonePlugged();
    // The device of every running input queue fails (a sound server restarting, one of two
    // microphones pulled out) while a microphone stays available: the queues stop and report it;
    // new ones start as before.
    static void failRunningInputQueues();

    // --- Faults, for tests: the next `times` calls of the operation fail with `status`.
    enum class Op {
        InputCreate,
        InputStart,
        InputStop,
        OutputCreate,
        OutputStart,
        OutputStop,
        OutputAllocate,
        FileOpen,
        FileZeroPacketSize,  // status ignored: the file's largest packet size reads as 0
        SessionInitialize,
        SessionCategory,
        SessionActivate,
        SessionInputAvailable,
    };
    static void injectFailure(Op op, OSStatus status, int times = 1);
    static void clearInjectedFailures();
    // Consumes one injected failure of op; kAudioOK when there is none. (Used by the services.)
    static OSStatus takeInjectedFailure(Op op);
};

}  // namespace plat
