/*
 * Uploads a video file to YouTube through a resumable upload session. start() gets an access token
 * from GoogleSignIn, then openSession() posts the metadata and keeps the session address from
 * Location. sendChunk() puts the file piece by piece, and each 308 answer's Range moves offset_
 * forward; once every byte is held, askStatus() gets the final 200/201, whose body becomes the
 * result. Every HTTP answer goes to answered(), which picks the next step: a retry with backoff, a
 * token refresh, a new session or failure. Each start() or cancel() bumps generation_, so token
 * callbacks from an older run do nothing.
 */
#include "sharing/youtube/YouTubeUploader.h"

#include <algorithm>
#include <cctype>
#include <fstream>

#include "platform/Json.h"
#include "platform/Localization.h"
#include "platform/RunLoop.h"
#include "sharing/youtube/GoogleSignIn.h"

namespace {

// Names every delayed call this uploader schedules; cancel() drops them by target.
constexpr const char* kRetrySelector = "youTubeUploadRetry";

// Status 0 stands for a request that failed without an HTTP answer. Together with timeouts, rate
// limiting and the listed server errors, these are worth trying again.
bool isRetryable(int status) {
    return status == 0 || status == 500 || status == 502 || status == 503 || status == 504 ||
           status == 408 || status == 429;
}

// Reads exactly count bytes starting at from. A short read, or a file that cannot be opened, gives
// nullopt, which sendChunk reports as an unreadable file.
std::optional<std::string> readRange(const std::string& path, std::int64_t from,
                                     std::int64_t count) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    in.seekg(from);
    std::string bytes(static_cast<std::size_t>(count), '\0');
    in.read(bytes.data(), count);
    if (in.gcount() != count) return std::nullopt;
    return bytes;
}

// Takes the size from the end position; gives -1 when the file cannot be opened, which start()
// treats like an empty file.
std::int64_t fileSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return -1;
    return static_cast<std::int64_t>(in.tellg());
}

}  // namespace

// Order matters: the signup case is checked before needsSignIn and is the only one that sets the
// second member to true. Anything unrecognised gets the generic text. With no HTTP answer, only
// the transport message is added; otherwise the reason or the status is added. For example, status
// 403 with no reason and message "x" gives "Error while uploading to YouTube (HTTP 403: x)".
YouTubeErrorText describeYouTubeError(const YouTubeError& e) {
    if (e.reason == "youtubeSignupRequired")
        return {plat::localized("Cannot upload because your Google account is not connected with "
                                "a YouTube account."),
                true};
    if (e.needsSignIn)
        return {plat::localized("Your Google sign-in has expired. Please sign in again."), false};
    if (e.reason == "invalidTitle")
        return {plat::localized("YouTube did not accept the title. Please change it and try "
                                "again."),
                false};
    if (e.reason == "invalidDescription")
        return {plat::localized("YouTube did not accept the description. Please change it and "
                                "try again."),
                false};
    if (e.reason == "rateLimitExceeded" || e.reason == "userRateLimitExceeded")
        return {plat::localized("Cannot upload at the moment. Try again in 10 sec."), false};
    const std::string failure = plat::localized("Error while uploading to YouTube");
    if (e.status == 0) return {e.message.empty() ? failure : failure + ": " + e.message, false};
    std::string detail = e.reason.empty() ? "HTTP " + std::to_string(e.status) : e.reason;
    if (!e.message.empty()) detail += ": " + e.message;
    return {failure + " (" + detail + ")", false};
}

// Fills reason and message from an error body, and leaves error untouched when the body is not a
// JSON object. The token endpoint sends "error" as a string. API errors give an object whose first
// errors entry supplies the reason; failing that, the last non-empty reason in details is used.
void youTubeErrorFromBody(const std::string& body, YouTubeError& error) {
    auto dict = plat::parseJsonObject(body);
    if (!dict) return;
    const plat::Value& err = (*dict)["error"];
    if (err.isString()) {  // token endpoint style
        error.reason = err.asString();
        return;
    }
    error.message = err["message"].asString();
    const auto& errors = err["errors"].asArray();
    if (!errors.empty()) error.reason = errors.front()["reason"].asString();
    if (error.reason.empty()) {
        for (const auto& d : err["details"].asArray())
            if (!d["reason"].asString().empty()) error.reason = d["reason"].asString();
    }
}

// Builds the result from the video resource; without an id there is nothing to link to, so it
// gives nullopt. The thumbnail is the first of high, medium and default that has a URL, else the
// hqdefault address for the id. The raw JSON is kept as well.
std::optional<YouTubeUploadResult> youTubeResultFromResource(const std::string& json) {
    auto dict = plat::parseJsonObject(json);
    if (!dict) return std::nullopt;
    const plat::Value v(*dict);
    YouTubeUploadResult r;
    r.videoId = v["id"].asString();
    if (r.videoId.empty()) return std::nullopt;
    r.watchUrl = "https://www.youtube.com/watch?v=" + r.videoId;
    r.embedUrl = "https://www.youtube.com/embed/" + r.videoId;
    const plat::Value& thumbs = v["snippet"]["thumbnails"];
    for (const char* size : {"high", "medium", "default"}) {
        const std::string url = thumbs[size]["url"].asString();
        if (!url.empty()) {
            r.thumbnailUrl = url;
            break;
        }
    }
    if (r.thumbnailUrl.empty())
        r.thumbnailUrl = "https://i.ytimg.com/vi/" + r.videoId + "/hqdefault.jpg";
    r.privacyStatus = v["status"]["privacyStatus"].asString();
    r.resourceJson = json;
    return r;
}

YouTubeUploader::YouTubeUploader(GoogleSignIn& signIn) : signIn_(signIn) {}

// Chooses by the text after the last dot, lowercased: "clip.MOV" gives video/quicktime, while no
// dot or an unknown extension gives application/octet-stream.
std::string YouTubeUploader::contentTypeFor(const std::string& path) {
    const auto dot = path.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "mp4" || ext == "m4v") return "video/mp4";
    if (ext == "avi") return "video/x-msvideo";
    if (ext == "mov") return "video/quicktime";
    if (ext == "mkv") return "video/x-matroska";
    if (ext == "webm") return "video/webm";
    return "application/octet-stream";
}

// Cancelling stops the HTTP exchange and the pending retries, whose callbacks hold this pointer.
YouTubeUploader::~YouTubeUploader() {
    cancel();
}

// Rounds down to a multiple of kChunkUnit, but never below one unit: 2.5 units become 2, and half
// a unit becomes 1.
void YouTubeUploader::setChunkSize(std::int64_t bytes) {
    chunkSize_ = std::max<std::int64_t>(kChunkUnit, bytes / kChunkUnit * kChunkUnit);
}

// Doubles per retry from 1 second, capped at 32. Retries 1, 2 and 3 wait 1, 2 and 4 seconds; retry
// 6 and later wait 32; values below 1 also give 1.
double YouTubeUploader::backoffDelay(int retry) {
    return std::min(32.0, static_cast<double>(1 << std::clamp(retry - 1, 0, 5)));
}

// Returns false only while another upload runs. Otherwise every outcome, even an unreadable or
// empty file, arrives through the callbacks. All per-upload counters and the session address are
// reset here.
bool YouTubeUploader::start(const std::string& videoPath, YouTubeVideoMetadata metadata,
                            Callbacks callbacks) {
    if (running_) return false;
    running_ = true;
    ++*generation_;
    path_ = videoPath;
    metadata_ = std::move(metadata);
    callbacks_ = std::move(callbacks);
    sessionURL_.clear();
    offset_ = 0;
    retriesInRow_ = retriesTotal_ = refreshes_ = newSessions_ = 0;
    refreshedOnce_ = false;
    size_ = fileSize(path_);
    if (size_ <= 0) {
        // Reported on the next turn, like every other outcome.
        plat::RunLoop::main().performAfterDelay(this, kRetrySelector, 0, [this] {
            fail({0, {}, plat::localized("The video file cannot be read."), false});
        });
        return true;
    }
    withToken(Step::Open);
    return true;
}

// Bumping the generation makes pending token callbacks return, and running_ = false makes a late
// HTTP answer return early. Delayed retries are removed only when a main run loop exists, so the
// destructor can run without one.
void YouTubeUploader::cancel() {
    ++*generation_;
    running_ = false;
    if (plat::RunLoop::hasMain()) plat::RunLoop::main().cancelPreviousPerformRequests(this);
    if (exchange_) plat::HttpClient::shared().cancel(exchange_);
    exchange_ = 0;
}

// The token may arrive after cancel() or after this uploader is gone: the weak pointer fails to
// lock in the second case, and the generation differs in the first. No token with needsSignIn
// fails as a 401 that needs sign-in; any other missing token is retried later with the same step.
void YouTubeUploader::withToken(Step step) {
    signIn_.accessToken([this, step, gen = *generation_,
                         life = std::weak_ptr<int>(generation_)](GoogleSignIn::Token t) {
        auto g = life.lock();
        if (!g || *g != gen) return;  // cancelled meanwhile
        if (!t.accessToken) {
            if (t.needsSignIn) {
                fail({401, {}, t.error, true});
                return;
            }
            retryLater(step, {0, {}, t.error, false});
            return;
        }
        token_ = *t.accessToken;
        run(step);
    });
}

void YouTubeUploader::run(Step step) {
    switch (step) {
        case Step::Open:
            openSession();
            break;
        case Step::Send:
            sendChunk();
            break;
        case Step::Ask:
            askStatus();
            break;
    }
}

// Every request carries the current bearer token and does not follow redirects. The long overall
// timeout suits chunk PUTs; openSession and askStatus lower it.
plat::HttpRequest YouTubeUploader::authorised(std::string url, std::string method) const {
    plat::HttpRequest req;
    req.url = std::move(url);
    req.method = std::move(method);
    req.followRedirects = false;
    req.timeout = 3600;
    req.stallTimeout = 60;
    req.headers.emplace_back("Authorization", "Bearer " + token_);
    return req;
}

// Posts the title, description, tags, category and privacy as JSON, and gives the file's type and
// size in the X-Upload headers. The query is appended with "?" or "&", depending on whether
// uploadUrl already has one. A zero handle means the request was refused outright, which is
// reported as an unusable address.
void YouTubeUploader::openSession() {
    plat::Array tags;
    for (const auto& t : metadata_.tags) tags.emplace_back(t);
    plat::Dict snippet{{"title", metadata_.title},
                       {"description", metadata_.description},
                       {"tags", tags},
                       {"categoryId", metadata_.categoryId}};
    plat::Dict status{{"privacyStatus", metadata_.privacyStatus},
                      {"selfDeclaredMadeForKids", false}};
    const std::string separator =
        signIn_.settings().uploadUrl.find('?') == std::string::npos ? "?" : "&";
    auto req = authorised(
        signIn_.settings().uploadUrl + separator + "uploadType=resumable&part=snippet,status",
        "POST");
    req.headers.emplace_back("Content-Type", "application/json; charset=UTF-8");
    req.headers.emplace_back("X-Upload-Content-Type", contentTypeFor(path_));
    req.headers.emplace_back("X-Upload-Content-Length", std::to_string(size_));
    req.body = plat::toJson(plat::Dict{{"snippet", snippet}, {"status", status}});
    req.timeout = 120;
    exchange_ = plat::HttpClient::shared().start(
        std::move(req), [this](plat::HttpResponse r) { answered(Step::Open, r); });
    if (!exchange_) fail({0, {}, plat::localized("The upload address is not usable."), false});
}

// The chunk runs from offset_ for at most chunkSize_ bytes, stopping at the file's end: size 10,
// offset 8 and chunk 4 give chunkEnd_ 10 and "bytes 8-9/10".
void YouTubeUploader::sendChunk() {
    chunkEnd_ = std::min(size_, offset_ + chunkSize_);
    auto bytes = readRange(path_, offset_, chunkEnd_ - offset_);
    if (!bytes) {
        fail({0, {}, plat::localized("The video file cannot be read."), false});
        return;
    }
    auto req = authorised(sessionURL_, "PUT");
    req.headers.emplace_back("Content-Type", contentTypeFor(path_));
    req.headers.emplace_back("Content-Range", "bytes " + std::to_string(offset_) + "-" +
                                                  std::to_string(chunkEnd_ - 1) + "/" +
                                                  std::to_string(size_));
    req.body = std::move(*bytes);
    // Progress is what the server confirms (its 308 answers), not what went into the socket.
    exchange_ = plat::HttpClient::shared().start(
        std::move(req), [this](plat::HttpResponse r) { answered(Step::Send, r); });
}

void YouTubeUploader::askStatus() {
    auto req = authorised(sessionURL_, "PUT");
    req.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size_));
    req.body = std::string();
    req.timeout = 60;
    exchange_ = plat::HttpClient::shared().start(
        std::move(req), [this](plat::HttpResponse r) { answered(Step::Ask, r); });
}

// Sets offset_ to what the server holds and reports whether that is more than before.
// "bytes=0-524287" gives 524288, while a missing or unparsable Range gives 0. The value is clamped
// to the file size, so offset_ can also move backwards.
bool YouTubeUploader::takeRange(const plat::HttpResponse& r) {
    // "bytes=0-N": the server holds N + 1 bytes; no Range: it holds none.
    const std::string range = r.header("Range");
    std::int64_t held = 0;
    if (const auto dash = range.rfind('-'); dash != std::string::npos) {
        try {
            held = std::stoll(range.substr(dash + 1)) + 1;
        } catch (...) {
            held = 0;
        }
    }
    held = std::clamp<std::int64_t>(held, 0, size_);
    const bool progressed = held > offset_;
    offset_ = held;
    return progressed;
}

// exchange_ is cleared first because the request is over; an answer arriving after cancel() is
// ignored.
void YouTubeUploader::answered(Step step, const plat::HttpResponse& r) {
    exchange_ = 0;
    if (!running_) return;
    // A request that went through: a later 401 may refresh the token again.
    if (!r.failed() && (r.status == 200 || r.status == 201 || r.status == 308))
        refreshedOnce_ = false;
    // A 200/201 to the POST opens the session; to a PUT, it completes the upload.
    if (!r.failed() && (r.status == 200 || r.status == 201)) {
        if (step == Step::Open) {
            sessionURL_ = r.header("Location");
            if (sessionURL_.empty()) {
                fail({r.status,
                      {},
                      plat::localized("YouTube did not open an upload session."),
                      false});
                return;
            }
            // Opening a session counts as progress, so the retry count starts afresh.
            retriesInRow_ = 0;
            run(Step::Send);
            return;
        }
        succeed(r.body);
        return;
    }
    // A 308 to the POST is not expected and falls through to the error handling.
    if (!r.failed() && r.status == 308 && step != Step::Open) {
        const bool progressed = takeRange(r);
        if (progressed) retriesInRow_ = 0;
        if (callbacks_.progress) callbacks_.progress(offset_, size_);
        if (offset_ >= size_) {
            run(Step::Ask);  // everything arrived: the session's answer carries the video
            return;
        }
        if (step == Step::Send && !progressed) {
            // The chunk was not taken: wait as after a server error, and give up in the end.
            retryLater(Step::Send,
                       {308, {}, plat::localized("YouTube does not take the video."), false});
            return;
        }
        // After a status query, or after a chunk that moved offset_, the next chunk starts from
        // the server's offset, which may resend part of the last chunk.
        run(Step::Send);
        return;
    }
    // Anything else is an error. A failed request gives status 0 and the transport message;
    // otherwise the error holds the status plus what the body says.
    YouTubeError error;
    error.status = r.failed() ? 0 : r.status;
    error.message = r.failed() ? r.error : std::string();
    if (!r.failed()) youTubeErrorFromBody(r.body, error);
    // A first 401 drops the access token and repeats the step with a new one; this happens once
    // until a request succeeds again. An interrupted chunk becomes a status query so that offset_
    // matches the server. A second 401 in a row asks the user to sign in, and a 401 with the
    // youtubeSignupRequired reason is never refreshed.
    if (error.status == 401 && error.reason != "youtubeSignupRequired") {
        if (!refreshedOnce_) {
            refreshedOnce_ = true;
            ++refreshes_;
            signIn_.invalidateAccessToken();
            withToken(step == Step::Send ? Step::Ask : step);
            return;
        }
        error.needsSignIn = true;
        fail(error);
        return;
    }
    // After a chunk or a status query, the retry starts with a status query, since part of the
    // chunk may have arrived.
    if (isRetryable(error.status)) {
        retryLater(step == Step::Open ? Step::Open : Step::Ask, error);
        return;
    }
    // A vanished session (404/410) is replaced up to kMaxNewSessions times, restarting the file
    // and the progress at 0. Beyond that, the error says the session expired.
    if ((error.status == 404 || error.status == 410) && step != Step::Open) {
        if (newSessions_ < kMaxNewSessions) {
            // The session expired: a new one, and the file from its start.
            ++newSessions_;
            sessionURL_.clear();
            offset_ = 0;
            if (callbacks_.progress) callbacks_.progress(0, size_);
            run(Step::Open);
            return;
        }
        error.message = plat::localized("The upload session has expired.");
    }
    fail(error);
}

// retriesInRow_ counts retries since the last progress or opened session; at kMaxRetries the last
// error is reported. Each retry waits backoffDelay of the new count and fetches a token before
// running the step.
void YouTubeUploader::retryLater(Step step, const YouTubeError& why) {
    if (retriesInRow_ >= kMaxRetries) {
        fail(why);
        return;
    }
    ++retriesInRow_;
    ++retriesTotal_;
    plat::RunLoop::main().performAfterDelay(this, kRetrySelector, backoffDelay(retriesInRow_),
                                            [this, step] { withToken(step); });
}

// Calls cancel() first, so nothing else from this run fires once the receiver hears of the
// failure.
void YouTubeUploader::fail(YouTubeError error) {
    cancel();
    // A copy: the receiver may destroy this uploader from its callback.
    auto failed = callbacks_.failed;
    if (failed) failed(std::move(error));
}

// The result is parsed before cancel(); an answer that cannot be parsed fails with status 200. On
// success, progress is reported as complete before finished runs.
void YouTubeUploader::succeed(const std::string& body) {
    auto result = youTubeResultFromResource(body);
    cancel();
    auto callbacks = callbacks_;  // the receiver may destroy this uploader
    if (!result) {
        if (callbacks.failed)
            callbacks.failed(
                {200, {}, plat::localized("YouTube's answer was not understood."), false});
        return;
    }
    if (callbacks.progress) callbacks.progress(size_, size_);
    if (callbacks.finished) callbacks.finished(std::move(*result));
}
