#pragma once
// The error record of the platform audio calls: the text of the operation that failed (at most
// 255 characters) and its status. Raised by the app's wrappers around failing calls and caught at
// their entry points, which write report() to the standard error stream.
#include <cstdio>
#include <exception>
#include <string>

#include "platform/audio/AudioTypes.h"

namespace plat {

class AudioError : public std::exception {
  public:
    static constexpr std::size_t kMaxOperationLength = 255;

    AudioError(const char* operation, OSStatus status);
    AudioError(const std::string& operation, OSStatus status)
        : AudioError(operation.c_str(), status) {}

    const char* what() const noexcept override { return operation_.c_str(); }
    const std::string& operation() const { return operation_; }
    OSStatus status() const { return status_; }

    // The status as four characters in single quotes when all four bytes are printable,
    // otherwise in decimal when strictly between -200000 and 200000, otherwise as "0x%x".
    static std::string formatStatus(OSStatus status);
    // "Error: <operation> (<status>)\n"
    std::string report() const;
    // Writes report() to `out` (the standard error stream by default).
    void print(std::FILE* out = stderr) const;

  private:
    std::string operation_;
    OSStatus status_;
};

// Raises an AudioError with the text and status when status is not kAudioOK.
inline void throwIfError(OSStatus status, const char* operation) {
    if (status != kAudioOK) throw AudioError(operation, status);
}

}  // namespace plat
