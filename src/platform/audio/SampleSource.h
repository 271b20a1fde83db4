#pragma once
// Where a player takes its samples from: mono 16-bit samples read by position. The pitch-shifted
// speech of the voice pipeline and the sound track of a finished performance recording are
// sources; the output queue's player pulls every buffer it plays through this one interface.
#include <cstdint>

namespace plat {

class SampleSource {
  public:
    virtual ~SampleSource() = default;
    // Copies up to maxCount samples from position startIndex on into out and answers how many
    // were copied: 0 at or beyond the end. Never allocates or blocks on I/O.
    virtual int readSamples(std::int16_t* out, std::int64_t startIndex, int maxCount) const = 0;
};

}  // namespace plat
