/*
 * Saves pictures and videos into per-user media folders through a swappable process-wide back end.
 * The desktop back end fixes the file name and target folder on the calling thread, then encodes
 * or copies on a serial worker, so saves finish in the order they were asked for. Every result,
 * success or failure, is posted to the main run loop through answer(). The recording back end
 * keeps what it was given and answers through the same posting, with fixed paths or a scripted
 * error.
 */
#include "platform/PhotoLibrary.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cctype>
#include <cstdio>
#include <ctime>

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Localization.h"
#include "platform/RunLoop.h"
#include "platform/UserDirs.h"
#include "platform/backend/SerialWorker.h"

namespace plat {

namespace {

std::unique_ptr<PhotoLibrary>& installed() {
    // install() replaces the object this static owns, so references taken from shared() before an
    // install no longer point at a live library.
    static std::unique_ptr<PhotoLibrary> library = std::make_unique<RecordingPhotoLibrary>();
    return library;
}

void answer(const PhotoLibrary::Completion& done, std::string path, std::string error) {
    // The completion always arrives on the main thread, later than the call, even when the answer
    // is known at once.
    RunLoop::main().post([done, path = std::move(path), error = std::move(error)] {
        if (done) done(path, error);
    });
}

std::string lowerExtension(const std::string& path) {
    std::string ext = pathExtension(path);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

}  // namespace

PhotoLibrary& PhotoLibrary::shared() {
    return *installed();
}

void PhotoLibrary::install(std::unique_ptr<PhotoLibrary> library) {
    installed() = library ? std::move(library) : std::make_unique<RecordingPhotoLibrary>();
}

// --- Desktop -------------------------------------------------------------------------------

DesktopPhotoLibrary::DesktopPhotoLibrary() : worker_(std::make_unique<backend::SerialWorker>()) {}
DesktopPhotoLibrary::~DesktopPhotoLibrary() = default;

void DesktopPhotoLibrary::waitForPendingWork() {
    worker_->waitUntilIdle();
}

std::string DesktopPhotoLibrary::fileStem(double time) {
    // time counts from the reference date, so the offset turns it into Unix seconds; the cast
    // drops the fraction.
    const std::time_t t = static_cast<std::time_t>(time + kReferenceDateUnixOffset);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H.%M.%S", &tm);
    return std::string(folderName()) + " " + buf;
}

bool DesktopPhotoLibrary::isVideoCompatible(const std::string& path) {
    if (!fileExists(path)) return false;
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) != 0) return false;
    bool ok = false;
    const std::string format = ctx->iformat && ctx->iformat->name ? ctx->iformat->name : "";
    // FFmpeg demuxer names can list several formats separated by commas, hence the substring
    // matches.
    const bool knownContainer = format.find("mp4") != std::string::npos ||
                                format.find("mov") != std::string::npos || format == "avi" ||
                                format.find("matroska") != std::string::npos;
    if (knownContainer && avformat_find_stream_info(ctx, nullptr) >= 0) {
        for (unsigned i = 0; i < ctx->nb_streams; ++i) {
            const AVCodecParameters* par = ctx->streams[i]->codecpar;
            if (par->codec_type != AVMEDIA_TYPE_VIDEO) continue;
            // A stream counts only when it has a known size and a decoder exists in this FFmpeg
            // build; the first such stream ends the search.
            if (par->width > 0 && par->height > 0 && avcodec_find_decoder(par->codec_id)) {
                ok = true;
                break;
            }
        }
    }
    // The context is closed on every path after a successful open, whatever the result.
    avformat_close_input(&ctx);
    return ok;
}

void DesktopPhotoLibrary::saveImage(ImagePtr image, Completion done) {
    // The stem and folder are fixed here, at the time of the request, not when the worker reaches
    // the job.
    const std::string stem = fileStem(plat::now());
    const std::string dir = joinPath(UserDirs::pictures(), folderName());
    worker_->run([image = std::move(image), done = std::move(done), stem, dir] {
        if (!image || image->pixelWidth() <= 0 || image->pixelHeight() <= 0) {
            answer(done, {}, localized("There is no picture to save."));
            return;
        }
        // The image is encoded on the worker with quality 0.92; an empty result is taken as
        // failure.
        const std::string jpeg = image->jpegData(0.92);
        if (jpeg.empty()) {
            answer(done, {}, localized("The picture could not be encoded."));
            return;
        }
        std::string error;
        // An empty path means nothing was written, and error then holds the reason shown to the
        // user.
        std::string path = addUniqueFile(dir, stem, "jpg", jpeg, {}, &error);
        answer(done, path, path.empty() ? error : std::string());
    });
}

void DesktopPhotoLibrary::saveVideo(const std::string& source, Completion done) {
    const std::string stem = fileStem(plat::now());
    const std::string dir = joinPath(UserDirs::videos(), folderName());
    worker_->run([source, done = std::move(done), stem, dir] {
        // The source's extension, lower-cased, is kept for the copy; a source without one is saved
        // as .mp4.
        std::string ext = lowerExtension(source);
        if (ext.empty()) ext = "mp4";
        if (!fileExists(source)) {
            answer(done, {},
                   localizedFormat("The video %@ does not exist.", {pathForDisplay(source)}));
            return;
        }
        std::string error;
        std::string path = addUniqueFile(dir, stem, ext, {}, source, &error);
        answer(done, path, path.empty() ? error : std::string());
    });
}

// --- Recording -----------------------------------------------------------------------------

void RecordingPhotoLibrary::saveImage(ImagePtr image, Completion done) {
    savedImages.push_back(std::move(image));
    // A scripted error makes the path empty, as a failed desktop save does.
    answer(done, answerError.empty() ? "Pictures/Yulemimic/image.jpg" : "", answerError);
}

void RecordingPhotoLibrary::saveVideo(const std::string& path, Completion done) {
    savedVideos.push_back(path);
    answer(done, answerError.empty() ? "Videos/Yulemimic/" + lastPathComponent(path) : "",
           answerError);
}

}  // namespace plat
