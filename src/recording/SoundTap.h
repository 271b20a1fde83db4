#pragma once
// What the loudspeaker side hands to the performance recorder: every buffer it plays, as mono
// 16-bit samples at 11025 Hz. The recorder owns this interface and calls nothing back.
#include <cstdint>

class SoundTap {
  public:
    virtual ~SoundTap() = default;
    // Called for every buffer played; answers the number of samples taken.
    virtual int addAudio(const std::int16_t* samples, int numOfFrames) = 0;
    // A new sound starts playing now: what follows is written at the recording's present moment
    // (the unplayed rest of a sound cut short becomes silence).
    virtual void soundWillStart() = 0;

    // The shared recorder's tap: it follows AnimRecording::setSharedRecording.
    static SoundTap& shared();
};
