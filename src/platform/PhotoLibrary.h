#pragma once
// The user's photo library: pictures are saved into the desktop's Pictures folder and videos
// into its Videos folder (as xdg-user-dirs names them), each under "Yulemimic", with names made
// from the date and time of saving ("Yulemimic 2026-12-24 18.30.05.jpg", then "... 2.jpg" when
// that name is taken); nothing already there is ever replaced.
//
// Saving runs off the main thread; the completion comes on the main thread with the saved file's
// path, or with a description of what failed (the text the share screen shows).
//
// Back ends: DesktopPhotoLibrary and RecordingPhotoLibrary (records what was saved, answers what
// the test scripts). Until the shell installs the desktop back end, the recording one is in place.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Image.h"

namespace plat {

namespace backend {
class SerialWorker;
}

class PhotoLibrary {
  public:
    // `error` is empty on success.
    using Completion = std::function<void(const std::string& savedPath, const std::string& error)>;

    virtual ~PhotoLibrary() = default;
    static PhotoLibrary& shared();
    static void install(std::unique_ptr<PhotoLibrary> library);  // nullptr: back to recording

    static const char* folderName() { return "Yulemimic"; }

    // Whether the file is a video the library takes: it opens as MP4, QuickTime, AVI or Matroska
    // and has a picture stream with a codec this machine can decode.
    virtual bool isVideoCompatible(const std::string& path) = 0;
    virtual void saveImage(ImagePtr image, Completion done) = 0;           // written as JPEG
    virtual void saveVideo(const std::string& path, Completion done) = 0;  // copied
};

class DesktopPhotoLibrary : public PhotoLibrary {
  public:
    DesktopPhotoLibrary();
    ~DesktopPhotoLibrary() override;

    bool isVideoCompatible(const std::string& path) override;
    void saveImage(ImagePtr image, Completion done) override;
    void saveVideo(const std::string& path, Completion done) override;

    // Blocks until the saves given so far are done (their completions are then posted).
    void waitForPendingWork();

    // "Yulemimic 2026-12-24 18.30.05": the name of a file saved at that time (seconds since the
    // reference date), in local time.
    static std::string fileStem(double time);

  private:
    std::unique_ptr<backend::SerialWorker> worker_;
};

class RecordingPhotoLibrary : public PhotoLibrary {
  public:
    std::vector<ImagePtr> savedImages;
    std::vector<std::string> savedVideos;
    bool compatible = true;
    std::string answerError;  // empty: saves succeed

    bool isVideoCompatible(const std::string&) override { return compatible; }
    void saveImage(ImagePtr image, Completion done) override;
    void saveVideo(const std::string& path, Completion done) override;
};

}  // namespace plat
