#pragma once
// Uploading a video to the signed-in account's YouTube channel with the Data API's resumable
// upload (videos.insert, parts snippet and status).
//
// The upload session is opened with the video's metadata; the file then goes up in chunks
// (multiples of 256 KiB) with Content-Range. The server answers 308 with the bytes it holds
// ("Range: bytes=0-N") until the last chunk, which answers the video resource. A dropped
// connection or a 5xx answer waits (1, 2, 4 ... 32 s), asks the session how much arrived
// ("Content-Range: bytes */size") and goes on from the byte it confirms; so does a chunk the
// server answers 308 without taking it, with the same waits and limit. An upload session the
// server no longer knows (404, 410) is opened anew and the file sent from its start (twice at
// most). A 401 refreshes the access token, once until a request goes through again. Progress
// counts the bytes the server confirmed holding. The file goes up with the type of its
// extension. Progress, the end and failures are reported on the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Http.h"
#include "platform/Value.h"

class GoogleSignIn;

struct YouTubeVideoMetadata {
    std::string title;
    std::string description;
    std::vector<std::string> tags;
    std::string categoryId = "1";  // Film & Animation
    std::string privacyStatus = "public";
};

struct YouTubeUploadResult {
    std::string videoId;
    std::string watchUrl;       // https://www.youtube.com/watch?v=ID
    std::string embedUrl;       // https://www.youtube.com/embed/ID
    std::string thumbnailUrl;   // the answer's best thumbnail, else YouTube's usual address
    std::string privacyStatus;  // what the video got: public, unlisted or private
    std::string resourceJson;   // the video resource as YouTube returned it
};

struct YouTubeError {
    int status = 0;            // HTTP status of the refusal; 0: no answer (the network)
    std::string reason;        // the Data API's reason ("quotaExceeded" ...), may be empty
    std::string message;       // the Data API's message or the network's description
    bool needsSignIn = false;  // no valid sign-in: the user must sign in (again)
};

// What the share screen says about an error, and whether it offers "Link my account" (the
// account has no YouTube channel yet).
struct YouTubeErrorText {
    std::string message;
    bool offersLinkAccount = false;
};
YouTubeErrorText describeYouTubeError(const YouTubeError& error);
// Where "Link my account" leads: YouTube's page that creates the account's channel.
inline constexpr const char* kYouTubeCreateChannelURL = "https://www.youtube.com/create_channel";

// The result read from a video resource (the upload's final answer); nullopt when it is not
// a video resource.
std::optional<YouTubeUploadResult> youTubeResultFromResource(const std::string& json);
// The Data API's error reason and message of a refusal's body.
void youTubeErrorFromBody(const std::string& body, YouTubeError& error);

class YouTubeUploader {
  public:
    struct Callbacks {
        std::function<void(std::int64_t sent, std::int64_t total)> progress;
        std::function<void(YouTubeUploadResult)> finished;
        std::function<void(YouTubeError)> failed;
    };

    explicit YouTubeUploader(GoogleSignIn& signIn);
    ~YouTubeUploader();  // cancels
    YouTubeUploader(const YouTubeUploader&) = delete;
    YouTubeUploader& operator=(const YouTubeUploader&) = delete;

    static constexpr std::int64_t kChunkUnit = 256 * 1024;
    // Bytes per chunk, rounded down to a multiple of 256 KiB (at least 256 KiB).
    void setChunkSize(std::int64_t bytes);
    std::int64_t chunkSize() const { return chunkSize_; }
    // Waits before the n-th retry in a row (seconds): 1, 2, 4 ... capped at 32.
    static double backoffDelay(int retry);
    static constexpr int kMaxRetries = 6;      // retries in a row without progress
    static constexpr int kMaxNewSessions = 2;  // sessions opened again after a 404 or 410
    // The type the file goes up as: "video/mp4", "video/x-msvideo" ... by its extension.
    static std::string contentTypeFor(const std::string& path);

    // Starts the upload of the file; false (and no callback) when one is running already.
    bool start(const std::string& videoPath, YouTubeVideoMetadata metadata, Callbacks callbacks);
    // Stops everything: no callback follows, no exchange or timer is left.
    void cancel();
    bool isRunning() const { return running_; }

    // What happened so far (read by tests and the share screen's diagnostics).
    int retries() const { return retriesTotal_; }
    int tokenRefreshes() const { return refreshes_; }
    int sessionsReopened() const { return newSessions_; }
    std::int64_t confirmedBytes() const { return offset_; }
    const std::string& sessionURL() const { return sessionURL_; }

  private:
    enum class Step { Open, Send, Ask };
    void withToken(Step step);
    void run(Step step);
    void openSession();
    void sendChunk();
    void askStatus();
    void answered(Step step, const plat::HttpResponse& r);
    void retryLater(Step step, const YouTubeError& why);
    void fail(YouTubeError error);
    void succeed(const std::string& body);
    bool takeRange(const plat::HttpResponse& r);
    plat::HttpRequest authorised(std::string url, std::string method) const;

    GoogleSignIn& signIn_;
    std::int64_t chunkSize_ = 4 * kChunkUnit;
    bool running_ = false;
    std::string path_;
    std::int64_t size_ = 0;
    YouTubeVideoMetadata metadata_;
    Callbacks callbacks_;
    std::string token_;
    std::string sessionURL_;
    std::int64_t offset_ = 0;
    std::int64_t chunkEnd_ = 0;
    int retriesInRow_ = 0, retriesTotal_ = 0, refreshes_ = 0, newSessions_ = 0;
    bool refreshedOnce_ = false;
    plat::HttpClient::Handle exchange_ = 0;
    std::shared_ptr<int> generation_ = std::make_shared<int>(0);
};
