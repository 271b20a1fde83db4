/*
 * Serves the promotion HTTP API (the app grid, vote and report events, upload registrations,
 * analytics batches, pictures) and a few HTML pages built from the catalogue. The constructor
 * opens the request log and the store, loads a seed file when it changed, and reads the catalogue
 * and vote totals into memory. It also refuses an exposed listener without a public URL or with
 * default secrets, then builds the HTTP server and its routes. bind() must come before run(),
 * since it fixes the public base that the grid answer is built on; run() blocks until stop(). The
 * in-memory totals are shared under countsMutex_, and countsVersion_ goes up on each change so
 * cached grid answers keyed by it are not reused. Handlers reject input by throwing BadRequest,
 * which the route guard turns into a JSON error.
 */
#include "PromoServer.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "GridVisits.h"
#include "HttpServer.h"
#include "Sha1.h"

namespace promo {

using nlohmann::json;

namespace {

// The HTTP layer's own body limit; the smaller per-route caps below are checked by each handler
// against req.body and answered with 413 there.
constexpr std::size_t kMaxBody = 1 << 20;  // any request
// A body over kMaxBody but under this is read and dropped, so its sender hears the 413 and the
// connection stays usable; a larger one is refused unread and the connection closed.
constexpr std::size_t kMaxDrainedBody = 4 << 20;
// More header fields than this is answered 431 by the head check, before any body is read.
constexpr std::size_t kMaxHeaders = 62;
// A body between a route's cap and kMaxBody is still read in full by the HTTP layer, then refused
// by the handler.
constexpr std::size_t kMaxEntryBody = 256 * 1024;      // upload registration
constexpr std::size_t kMaxReportBody = 256 * 1024;     // vote and report events
constexpr std::size_t kMaxAnalyticsBody = 256 * 1024;  // analytics batch
// Length limit of the "eventReports" array; a longer one is a 400, not a truncation.
constexpr std::size_t kMaxReportRows = 1000;
constexpr std::size_t kMaxAnalyticsEvents = 100;
constexpr std::size_t kMaxAnalyticsArgs = 16;
// Number of non-empty ids a grid request's "ia=" body may list.
constexpr std::size_t kMaxInstalledIds = 500;
// Prefix of every img src the HTML pages build; it must match the picture route registered in
// routes().
const char* const kPicturePath = "/rest/Chattercrew/v1/pictures/";
// With its charset the HTTP layer leaves the grid answer alone; it is compressed here.
const char* const kGridContentType = "application/json; charset=utf-8";

// Wall-clock Unix seconds, stored with visits, votes and registrations and scaled by 1000 for the
// report window check.
std::int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// An input fault: answered with `status` and the message as JSON.
struct BadRequest : std::runtime_error {
    // The HTTP status the guard in routes() answers with.
    int status;
    int retryAfter;  // seconds, for 429
    // A retry of 0 means no Retry-After header is added.
    BadRequest(int s, const std::string& m, int retry = 0)
        : std::runtime_error(m), status(s), retryAfter(retry) {}
};

// The status is set before the content, and the body is the compact dump of `body`.
void sendJson(Response& res, int status, const json& body) {
    res.status = status;
    res.setContent(body.dump(), "application/json");
}

// Error answers repeat the status inside the JSON, e.g. {"error":"bad signature","status":403}.
void sendError(Response& res, int status, const std::string& message) {
    sendJson(res, status, {{"error", message}, {"status", status}});
}

// Bytes from 0x80 up pass, so UTF-8 text is accepted. An empty string is printable, because all_of
// over nothing is true.
bool printable(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u != 0x7f;
    });
}

// An empty string passes as well; callers that need a non-empty id check that themselves.
bool idChars(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
    });
}

// A query value: absent gives `fallback` unless required; present must be printable text of at
// most `maxLength` bytes, given once.
std::string param(const Params& q, const char* name, std::size_t maxLength, bool required,
                  const std::string& fallback = "") {
    // equal_range yields every value given under the name, so a repeated name can be told apart
    // from a single one.
    auto [lo, hi] = q.equal_range(name);
    if (lo == hi) {
        if (required) throw BadRequest(400, std::string("\"") + name + "\" is missing");
        return fallback;
    }
    // A repeated name is refused rather than one of its values being picked.
    if (std::next(lo) != hi)
        throw BadRequest(400, std::string("\"") + name + "\" is given more than once");
    const std::string& v = lo->second;
    // The length is in bytes and is checked before the character test.
    if (v.size() > maxLength) throw BadRequest(400, std::string("\"") + name + "\" is too long");
    if (!printable(v))
        throw BadRequest(400, std::string("\"") + name + "\" has control characters");
    return v;
}

// With required false (ping), an absent or empty did is accepted, but a did with a space is
// refused either way.
std::string deviceId(const Params& q, bool required = true) {
    std::string did = param(q, "did", 128, required);
    if (required && did.empty()) throw BadRequest(400, "\"did\" is empty");
    if (did.find(' ') != std::string::npos) throw BadRequest(400, "\"did\" has spaces");
    return did;
}

// For example, "com.example.app" passes, while "my app" (space) or a 65-byte name is refused.
std::string appName(const std::string& v) {
    if (v.empty() || v.size() > 64 || !idChars(v))
        throw BadRequest(400, "\"appname\" is not an application id");
    return v;
}

// The whole string must be consumed. "12x" stops at 'x' and fails, "+5" fails because from_chars
// takes no plus sign, and an out-of-range value fails through ec. "-5" parses, so callers check
// the sign.
bool parseInt64(const std::string& s, std::int64_t& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size() && !s.empty();
}

// Exactly 40 lowercase hex digits, the length of a SHA-1 hex digest; uppercase digits are refused.
bool isSignature(const std::string& s) {
    return s.size() == 40 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Replaces the five characters that could end an element's text or a quoted attribute value. All
// other bytes, UTF-8 included, are copied unchanged.
std::string htmlEscape(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The title is escaped here, in both the title element and the h1. bodyHtml goes in as given, so
// callers pass already-escaped text.
std::string htmlPage(const std::string& title, const std::string& bodyHtml) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
           "content=\"width=device-width, initial-scale=1\"><title>" +
           htmlEscape(title) +
           "</title><style>body{font-family:sans-serif;background:#0e2a47;color:#fff;margin:2em}"
           "img{border-radius:12px}a{color:#ffd86b}</style></head><body><h1>" +
           htmlEscape(title) + "</h1>" + bodyHtml + "</body></html>\n";
}

// Paragraphs of escaped text.
std::string paragraphs(const std::string& text) {
    std::string out;
    std::istringstream in(text);
    std::string line;
    // Splits on '\n' only and drops empty lines, so "a\n\nb" gives two paragraphs and no empty
    // one.
    while (std::getline(in, line))
        if (!line.empty()) out += "<p>" + htmlEscape(line) + "</p>";
    return out;
}

// A 0/1 flag of a report row (booleans accepted).
bool rowFlag(const json& row, const char* key) {
    // An absent key counts as 0. true/false and the integers 0 and 1 are accepted; 2, "1" or 1.0
    // (a float) are a 400.
    auto it = row.find(key);
    if (it == row.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number_integer()) {
        auto v = it->get<long long>();
        if (v == 0 || v == 1) return v == 1;
    }
    throw BadRequest(400, std::string("\"") + key + "\" must be 0 or 1");
}

// Gives UTC as YYYY-MM-DDTHH:MM:SS.mmmZ, the prefix of every log line.
std::string utcTimestamp() {
    auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
    const std::time_t t = static_cast<std::time_t>(ms.count() / 1000);
    // The date and time of a second are worked out once per thread and second.
    thread_local std::time_t second = -1;
    thread_local char head[64];
    // Only when the second changes is gmtime_r called again. The cache is per thread, so no lock
    // is needed.
    if (t != second) {
        std::tm tm{};
        gmtime_r(&t, &tm);
        std::snprintf(head, sizeof head, "%04d-%02d-%02dT%02d:%02d:%02d.", tm.tm_year + 1900,
                      tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
        second = t;
    }
    // The milliseconds are always three digits: 7 gives '0' (7/100), '0' (7/10%10), '7' (7%10), so
    // ".007".
    const int milli = static_cast<int>(ms.count() % 1000);
    std::string out(head);
    out += static_cast<char>('0' + milli / 100);
    out += static_cast<char>('0' + milli / 10 % 10);
    out += static_cast<char>('0' + milli % 10);
    out += 'Z';
    return out;
}

}  // namespace

// One line per request: time, peer, method, path (no query: it carries device ids), status,
// body bytes and handling time. Also carries the server's own messages, written at once; the
// request lines are gathered and written every fraction of a second (flush()), so a busy
// server does not make a write of its own for each request.
class RequestLog {
  public:
    // An empty path or "-" keeps stderr and does not own it. Any other path is opened for
    // appending, and failure to open stops construction.
    explicit RequestLog(const std::string& path) {
        if (!path.empty() && path != "-") {
            file_ = std::fopen(path.c_str(), "a");
            if (!file_) throw std::runtime_error("cannot open the log file " + path);
            own_ = true;
        }
    }
    // Writes out buffered request lines first, and closes only a file it opened, never stderr.
    ~RequestLog() {
        flush();
        if (own_) std::fclose(file_);
    }
    // Server messages are flushed at once, taking any buffered request lines with them.
    void line(const std::string& text) {
        std::lock_guard lock(mutex_);
        std::fputs(text.c_str(), file_);
        std::fputc('\n', file_);
        std::fflush(file_);
    }
    // Not flushed here: these lines wait in the stdio buffer until flush() (the HTTP tick) or the
    // next line().
    void request(const std::string& text) {
        std::lock_guard lock(mutex_);
        std::fwrite(text.data(), 1, text.size(), file_);
        std::fputc('\n', file_);
    }
    void flush() {
        std::lock_guard lock(mutex_);
        std::fflush(file_);
    }

  private:
    // Serialises writes from the worker threads so two lines never interleave.
    std::mutex mutex_;
    FILE* file_ = stderr;
    bool own_ = false;
};

PromoServer::PromoServer(ServerOptions options)
    : options_(std::move(options)),
      addressLimiter_(options_.addressRate, options_.addressBurst),
      deviceLimiter_(options_.deviceRate, options_.deviceBurst) {
    // The log comes first so the database line and later errors have somewhere to go.
    log_ = std::make_unique<RequestLog>(options_.logPath);
    store_ = openStore(options_.databasePath, options_.databaseConnections);
    log_->line(utcTimestamp() + " database " + store_->name());
    // The seed is read whole as bytes. importSeedIfChanged reports whether it loaded anything, and
    // only then is the load logged.
    if (!options_.seedPath.empty()) {
        std::ifstream in(options_.seedPath, std::ios::binary);
        if (!in) throw std::runtime_error("cannot read the seed " + options_.seedPath);
        std::stringstream ss;
        ss << in.rdbuf();
        if (store_->importSeedIfChanged(ss.str()))
            log_->line(utcTimestamp() + " catalogue loaded from " + options_.seedPath);
    }
    // Read after the possible import, so a new seed's catalogue is the one served. An empty
    // catalogue stops startup.
    catalogue_ = store_->loadCatalogue();
    if (catalogue_.groups.empty())
        throw std::runtime_error("the database holds no catalogue; start once with --seed FILE");
    // The totals held in memory, changed afterwards by reportEvent and, on a shared store, by
    // refreshCounts.
    counts_ = store_->loadCounts();
    GridVisits::Limits visitLimits;
    // Seconds to milliseconds rounded to nearest: 0.25 gives 250.5, truncated to 250; 1.9996 gives
    // 2000.1, so 2000.
    visitLimits.interval = std::chrono::milliseconds(
        static_cast<std::int64_t>(options_.visitsFlushSeconds * 1000 + 0.5));
    // Grid visits go through GridVisits, which writes them to the store and reports failures
    // through this callback into the log.
    visits_ = std::make_unique<GridVisits>(*store_, visitLimits, [this](const std::string& e) {
        log_->line(utcTimestamp() + " error: " + e);
    });
    // Pictures are made once from the catalogue; picture() serves them from this map by name.
    pictures_ = drawPictures(catalogue_);
    // Answers carry absolute URLs; off loopback only the operator knows the name clients reach
    // the server by (a request's Host header is the client's word, not ours).
    if (options_.publicUrl.empty() && !isLoopbackHost(options_.host))
        throw std::runtime_error("listening on " + options_.host +
                                 " (beyond loopback) needs --public-url, the base of the URLs "
                                 "clients are given, e.g. https://promo.example.com");
    // The defaults are public (they ship in every copy of the app's sources): anyone could sign
    // reports and registrations, or send analytics, for a server reachable from outside.
    if (!isLoopbackHost(options_.host)) {
        // Names of the secrets still equal to their defaults, joined as "a, b" in the message.
        auto names = defaultSecretNames(options_.secrets);
        if (!names.empty()) {
            std::string list;
            for (auto& n : names) list += (list.empty() ? "" : ", ") + n;
            throw std::runtime_error("listening on " + options_.host +
                                     " (beyond loopback) with shared secrets still at their "
                                     "public defaults (" +
                                     list + "); set them in --settings FILE or YM_PROMO_*");
        }
    }

    // Per-connection and per-address caps, trusted proxies and worker count all come from the
    // options.
    HttpLimits limits;
    limits.bodyBytes = kMaxBody;
    limits.drainedBodyBytes = kMaxDrainedBody;
    limits.maxConnections = options_.maxConnections;
    limits.maxPerAddress = options_.maxConnectionsPerAddress;
    limits.proxies = options_.trustedProxies;
    limits.headerSeconds = options_.requestTimeout;
    // Reading the body may take twice the header time.
    limits.bodySeconds = 2 * options_.requestTimeout;
    // The idle time keeps HttpLimits' own default unless requestTimeout is shorter.
    limits.idleSeconds = std::min(limits.idleSeconds, options_.requestTimeout);
    limits.workers = options_.threads;
    // Reads the whole PEM file; an unreadable or empty file stops startup with the path named.
    auto readPem = [](const std::string& path, const char* what) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        if (!in || ss.str().empty())
            throw std::runtime_error(std::string("cannot read the TLS ") + what + " " + path);
        return ss.str();
    };
    // TLS is used only when a certificate is given, and then its key file must be readable too.
    if (!options_.certificateFile.empty()) {
        std::string certificate = readPem(options_.certificateFile, "certificate");
        std::string key = readPem(options_.privateKeyFile, "key");
        // Wraps the HTTP server's error with both file names so the operator knows which pair
        // failed.
        try {
            http_ = std::make_unique<HttpServer>(limits, std::move(certificate), std::move(key));
        } catch (const std::exception& e) {
            throw std::runtime_error("cannot load the TLS certificate " + options_.certificateFile +
                                     " or its key " + options_.privateKeyFile + " (" + e.what() +
                                     ")");
        }
    } else {
        http_ = std::make_unique<HttpServer>(limits);
    }
    // Routes are registered only after http_ exists, since routes() dereferences it.
    routes();
}

// HTTP serving and the refresher are stopped first, and then visits_ writes what it still holds.
PromoServer::~PromoServer() {
    stop();
    if (visits_) visits_->stop();
}

bool PromoServer::secure() const {
    return !options_.certificateFile.empty();
}

// Returns the port actually bound, which the fallback public base uses.
int PromoServer::bind() {
    port_ = http_->bind(options_.host, options_.port);
    if (!options_.publicUrl.empty()) {
        publicBase_ = options_.publicUrl;
    } else {
        const bool v6 = options_.host.find(':') != std::string::npos;
        publicBase_ = std::string(secure() ? "https://" : "http://") + (v6 ? "[" : "") +
                      options_.host + (v6 ? "]" : "") + ":" + std::to_string(port_);
    }
    // Built here, not in the constructor, because its URLs need publicBase_, so grid requests rely
    // on bind() having run. Counts are read through counts(), under the shared lock.
    gridAnswer_ = std::make_unique<GridAnswer>(
        catalogue_, publicBase_, [this](const std::string& id) { return counts(id); });
    return port_;
}

void PromoServer::run() {
    log_->line(utcTimestamp() + " listening on " + (secure() ? "https://" : "http://") +
               options_.host + ":" + std::to_string(port_));
    std::thread refresher;
    // Only a shared store gets periodic re-reads. A store of this process alone is kept current by
    // reportEvent itself.
    if (store_->shared() && options_.countsRefreshSeconds > 0)
        refresher = std::thread([this] { refreshCounts(); });
    http_->run();
    // Served: the grid visits still queued are written before run() returns.
    visits_->stop();
    {
        // stopping_ is set under refreshMutex_ so the refresher's wait predicate cannot miss it.
        std::lock_guard lock(refreshMutex_);
        stopping_ = true;
    }
    refreshWake_.notify_all();
    if (refresher.joinable()) refresher.join();
}

// wait_for returns true only once stopping_ is set, which ends the loop; otherwise it times out
// after each interval and reloads.
void PromoServer::refreshCounts() {
    const auto interval = std::chrono::duration<double>(options_.countsRefreshSeconds);
    std::unique_lock wait(refreshMutex_);
    while (!refreshWake_.wait_for(wait, interval, [this] { return stopping_; })) {
        // The lock is dropped during the database read so stop() does not wait on it.
        wait.unlock();
        try {
            auto fresh = store_->loadCounts();
            std::unique_lock lock(countsMutex_);
            // An unchanged result is not stored and the version stays put, so cached gzip answers
            // stay valid.
            if (fresh != counts_) {
                counts_ = std::move(fresh);
                ++countsVersion_;
            }
        } catch (const std::exception& e) {
            // On failure the previous totals stay in use until the next interval.
            log_->line(utcTimestamp() + " error: the vote totals were not read again: " + e.what());
        }
        wait.lock();
    }
}

// Usable before or after run(): it stops the listener if one exists and wakes the refresher.
void PromoServer::stop() {
    if (http_) http_->stop();
    {
        std::lock_guard lock(refreshMutex_);
        stopping_ = true;
    }
    refreshWake_.notify_all();
}

// Polls every millisecond until the HTTP server reports it is running.
void PromoServer::waitUntilReady() {
    while (!http_->running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// take() returns the seconds to wait; any positive wait becomes a 429 with that Retry-After.
void PromoServer::limitDevice(const std::string& did) {
    if (int wait = deviceLimiter_.take(did); wait > 0)
        throw BadRequest(429, "too many requests from this device", wait);
}

// A video with no row reads as value-initialised counts. A copy is returned, so the lock is
// released before use.
VideoCounts PromoServer::counts(const std::string& videoId) const {
    std::shared_lock lock(countsMutex_);
    auto it = counts_.find(videoId);
    return it == counts_.end() ? VideoCounts{} : it->second;
}

void PromoServer::routes() {
    auto& s = *http_;
    // Wraps a member handler. On BadRequest the response is reset, dropping headers already set
    // (such as grid's Content-Encoding), before the error is written. Other exceptions pass
    // through to the HTTP server.
    auto guard = [this](void (PromoServer::*handler)(const Request&, Response&)) {
        return [this, handler](const Request& req, Response& res) {
            try {
                (this->*handler)(req, res);
            } catch (const BadRequest& e) {
                res = Response{};
                sendError(res, e.status, e.what());
                if (e.retryAfter > 0) res.setHeader("Retry-After", std::to_string(e.retryAfter));
            }
        };
    };
    // The routes that wait for the database run on the worker threads. A grid visit on a
    // store of this process is answered from memory or a quick local read; on a shared
    // database it is a round trip to it.
    const bool gridWaits = store_->shared();
    // Matches /v2/iPhone, /v2/iPad-devel/ and the like: device, optional -devel suffix, optional
    // slash.
    const std::string grid = R"(/rest/Chattercrew/v2/(iPhone|iPad)(-devel)?/?)";
    s.route("GET", grid, guard(&PromoServer::grid), gridWaits);
    s.route("POST", grid, guard(&PromoServer::grid), gridWaits);
    // matches[1] is "ping" or "testPing"; ping() reports which as "test".
    s.route("GET", R"(/rest/Chattercrew/v1/(ping|testPing)/?)", guard(&PromoServer::ping));
    // The three captures are provider, device and application name, checked in registerUpload().
    s.route("POST", R"(/rest/Chattercrew/v1/video/register-upload/([^/]+)/([^/]+)/([^/]+)/?)",
            guard(&PromoServer::registerUpload), true);
    s.route("POST", R"(/rest/Chattercrew/v1/video/report-event/([^/]+)/?)",
            guard(&PromoServer::reportEvent), true);
    s.route("POST", R"(/rest/Chattercrew/v1/analytics/events/?)", guard(&PromoServer::analytics),
            true);
    // No optional slash here; the capture is the picture name looked up in pictures_.
    s.route("GET", R"(/rest/Chattercrew/v1/pictures/([^/]+))", guard(&PromoServer::picture));
    s.route("GET", R"(/store/gift/?)", guard(&PromoServer::giftPage));
    s.route("GET", R"(/store/([a-z]+)/?)", guard(&PromoServer::storePage));
    s.route("GET", R"(/pages/([a-z]+)/?)", guard(&PromoServer::page));
    s.route("GET", R"(/player/([A-Za-z0-9_-]+)/?)", guard(&PromoServer::player));
    s.route("GET", "/", [](const Request&, Response& res) {
        sendJson(res, 200, {{"service", "yulemimic-promo-server"}, {"status", "ok"}});
    });

    // Refused on the head, before any of the body is read; what is left of it on the
    // connection is not read either: the connection closes after the answer.
    s.setHeadCheck([this](const Request& req, Response& res) {
        auto refuse = [&](int status, const std::string& message) {
            sendError(res, status, message);
            return true;
        };
        if (req.headers.size() > kMaxHeaders) return refuse(431, "too many header fields");
        const std::string client = clientAddress(req);
        // Loopback clients skip the address limiter unless rateLimitLoopback is set.
        if (options_.rateLimitLoopback || !isLoopbackHost(client)) {
            if (int wait = addressLimiter_.take(client); wait > 0) {
                res.setHeader("Retry-After", std::to_string(wait));
                return refuse(429, "too many requests from this address");
            }
        }
        // Only a body of a stated length is read, and never decompressed: a chunked or
        // compressed body could grow past every limit while it is read or unpacked.
        if (req.hasHeader("Transfer-Encoding"))
            return refuse(411, "a request body needs a Content-Length, not a transfer encoding");
        // "identity" is the one encoding accepted, since it means the body is not encoded.
        if (req.hasHeader("Content-Encoding") && req.header("Content-Encoding") != "identity")
            return refuse(415, "compressed request bodies are not accepted");
        // For these methods a body without a length is refused below.
        const bool mayHaveBody = req.method != "GET" && req.method != "HEAD" &&
                                 req.method != "OPTIONS" && req.method != "DELETE";
        // A body without a length would be read until the client closes or the connection
        // times out.
        if (mayHaveBody && !req.hasHeader("Content-Length"))
            return refuse(411, "a request body needs a Content-Length");
        if (req.hasHeader("Content-Length")) {
            std::int64_t length = -1;
            // Exactly one Content-Length whose whole text is a non-negative integer. Two headers
            // are refused even if equal, and "-1" parses but fails the sign check.
            if (req.headerCount("Content-Length") != 1 ||
                !parseInt64(req.header("Content-Length"), length) || length < 0)
                return refuse(400, "the Content-Length is not a length");
            // A length over kMaxBody but within kMaxDrainedBody passes here and is read and
            // dropped by the HTTP layer.
            if (static_cast<std::uint64_t>(length) > kMaxDrainedBody)
                return refuse(413, "request body too large");
        }
        return false;
    });
    // The periodic tick writes out request lines gathered since the last flush.
    s.setTick([this] { log_->flush(); });
    s.setErrorLog(
        [this](const std::string& what) { log_->line(utcTimestamp() + " error: " + what); });
    s.setLogger([this](const Request& req, const Response& res, double ms) {
        // One string, appended to in place: a line per request.
        std::string line = utcTimestamp();
        // 96 bytes for the address, method and numbers, plus up to 203 for a path of 200 bytes and
        // "...".
        line.reserve(line.size() + 96 + std::min<std::size_t>(req.path.size(), 203));
        line += ' ';
        line += clientAddress(req);
        line += ' ';
        line += req.method;
        line += ' ';
        // Marks where the path starts so only path bytes are rewritten below.
        const std::size_t pathAt = line.size();
        if (req.path.size() > 200)
            line.append(req.path, 0, 200).append("...");
        else
            line += req.path;
        // Control bytes in the path become '?', so a path cannot split or forge a log line.
        for (std::size_t i = pathAt; i < line.size(); ++i)
            if (static_cast<unsigned char>(line[i]) < 0x20 || line[i] == 0x7f) line[i] = '?';
        // One buffer reused for status, body size and time; to_chars returns the end to append up
        // to.
        char number[48];
        line += ' ';
        line.append(number, std::to_chars(number, number + sizeof number, res.status).ptr);
        line += ' ';
        line.append(number, std::to_chars(number, number + sizeof number, res.body.size()).ptr);
        line += "B ";
        // Time in milliseconds with two decimals: 3.14159 becomes "3.14".
        line.append(
            number,
            std::to_chars(number, number + sizeof number, ms, std::chars_format::fixed, 2).ptr);
        line += "ms";
        log_->request(line);
    });
}

// Without trusted proxies the socket peer is the client. Otherwise trustedProxies picks the
// address from the forwarding headers, and rate limits, logs and grid answers all use that result.
std::string PromoServer::clientAddress(const Request& req) const {
    if (options_.trustedProxies.empty()) return req.remoteAddr;
    auto values = [&](const char* name) {
        std::vector<std::string> out;
        const std::size_t n = req.headerCount(name);
        for (std::size_t i = 0; i < n; ++i) out.push_back(req.header(name, i));
        return out;
    };
    return options_.trustedProxies.clientAddress(req.remoteAddr, values("X-Forwarded-For"),
                                                 values("X-Real-IP"));
}

// Every parameter is checked before the rate limiter is charged, so a malformed request is refused
// without using the device's allowance.
void PromoServer::grid(const Request& req, Response& res) {
    const Params& q = req.query;
    DeviceVisit visit;
    visit.did = deviceId(q);
    visit.appname = appName(param(q, "appname", 64, true));
    visit.version = param(q, "v", 64, false);
    visit.model = param(q, "model", 64, false);
    visit.os = param(q, "os", 64, false);
    visit.lc = param(q, "lc", 64, false);
    param(q, "cc", 8, false);
    param(q, "last_update", 32, false);
    // Usage seconds must be 0 to 10,000,000 when given.
    if (std::string ut = param(q, "ut", 20, false); !ut.empty()) {
        if (!parseInt64(ut, visit.usageSeconds) || visit.usageSeconds < 0 ||
            visit.usageSeconds > 10'000'000)
            throw BadRequest(400, "\"ut\" must be a number of seconds");
    }
    std::string vsg = param(q, "vsg", 8, false, "false");
    if (vsg != "true" && vsg != "false") throw BadRequest(400, "\"vsg\" must be true or false");
    // The presence of newsTs alone asks for news. Reading it as required still refuses repeats and
    // non-numbers.
    bool withNews = q.count("newsTs") > 0;
    std::int64_t newsTs = 0;
    if (withNews && (!parseInt64(param(q, "newsTs", 20, true), newsTs) || newsTs < 0))
        throw BadRequest(400, "\"newsTs\" must be a timestamp");

    // A body over 64 KiB is refused before it is split into ids.
    if (req.body.size() > 64 * 1024) throw BadRequest(413, "the installed list is too long");
    if (!req.body.empty()) {
        // The body is "ia=" and a comma list: "ia=a,,b," gives installed {a, b}, since empty ids
        // are skipped.
        if (!req.body.starts_with("ia=")) throw BadRequest(400, "the body must be ia=<ids>");
        std::string list = req.body.substr(3);
        std::size_t start = 0;
        while (start < list.size()) {
            auto comma = list.find(',', start);
            if (comma == std::string::npos) comma = list.size();
            std::string id = list.substr(start, comma - start);
            if (!id.empty()) {
                if (id.size() > 64 || !idChars(id))
                    throw BadRequest(400, "an installed app id is not valid");
                visit.installed.push_back(std::move(id));
            }
            start = comma + 1;
        }
        // The count is checked after the whole list is parsed.
        if (visit.installed.size() > kMaxInstalledIds)
            throw BadRequest(400, "too many installed apps");
    }
    limitDevice(visit.did);
    visit.now = nowSeconds();
    // The same did always gives the same token: "tkn" plus the SHA-1 hex of the newsletter salt
    // and the did.
    std::string token = "tkn" + sha1Hex(options_.secrets.newsletterSalt + visit.did);
    // A visit the store could not keep is logged, but the grid is still answered from the returned
    // state.
    DeviceState device = visits_->visit(visit, token);
    if (!device.notStored.empty())
        log_->line(utcTimestamp() + " error: a grid visit was not stored: " + device.notStored);

    GridAnswerRequest answer;
    answer.ip = clientAddress(req);
    // Points at device.installed, which lives until this handler returns after the answer is
    // built.
    answer.installed = &device.installed;
    answer.firstInstall = device.firstVisit;
    answer.subscribed = device.subscribed;
    answer.withNews = withNews;
    answer.newsTimestamp = newsTs;
    answer.withVideos = vsg == "true";
    // Read once so the cache key and the built text refer to the same totals.
    const std::uint64_t version = countsVersion_.load();
    // Compressed here rather than by the HTTP layer, so devices that receive the same text
    // share one compression (and the text is not even assembled again).
    res.setHeader("Vary", "Accept-Encoding");
    std::string text;
    // Any "gzip" in Accept-Encoding selects the cached compressed text, keyed by the answer's key
    // and the counts version.
    if (req.header("Accept-Encoding").find("gzip") != std::string::npos) {
        res.setHeader("Content-Encoding", "gzip");
        text = gzipCache_.compress(gridAnswer_->key(answer, version),
                                   [&] { return gridAnswer_->build(answer, version); });
    } else {
        text = gridAnswer_->build(answer, version);
    }
    res.status = 200;
    res.setContent(std::move(text), kGridContentType);
}

// Optional parameters are only validated; a valid ping answers 200 with whether the test path was
// used.
void PromoServer::ping(const Request& req, Response& res) {
    const Params& q = req.query;
    if (q.count("appname")) appName(param(q, "appname", 64, true));
    param(q, "v", 64, false);
    std::string dm = param(q, "dm", 1, false, "0");
    if (dm != "0" && dm != "1") throw BadRequest(400, "\"dm\" must be 0 or 1");
    deviceId(q, false);
    sendJson(res, 200, {{"status", "ok"}, {"test", req.matches[1] == "testPing"}});
}

// The signature is the SHA-1 hex of provider, device, appname, videoUrl, did, lc, v, model, addOns
// and the registration constant, in that order. An absent optional field adds nothing.
void PromoServer::registerUpload(const Request& req, Response& res) {
    const Params& q = req.query;
    const std::string provider = req.matches[1], device = req.matches[2];
    if (provider != "YouTube") throw BadRequest(404, "unknown video provider");
    if (device != "iPhone" && device != "iPad")
        throw BadRequest(400, "the device must be iPhone or iPad");
    UploadRegistration u;
    u.appname = appName(req.matches[3]);
    u.device = device;
    u.videoUrl = param(q, "videoUrl", 2048, true);
    if (!u.videoUrl.starts_with("http://") && !u.videoUrl.starts_with("https://"))
        throw BadRequest(400, "\"videoUrl\" must be an http(s) URL");
    u.did = deviceId(q);
    u.lc = param(q, "lc", 64, false);
    u.version = param(q, "v", 64, false);
    u.model = param(q, "model", 64, false);
    std::string addOns = param(q, "addOns", 256, false);
    std::string sig = param(q, "sig", 40, true);
    if (!isSignature(sig)) throw BadRequest(400, "\"sig\" must be 40 hex digits");
    // The size is checked before hashing, so an oversized entry is a 413 even with a valid
    // signature.
    if (req.body.size() > kMaxEntryBody) throw BadRequest(413, "the video entry is too large");
    std::string expected =
        sha1Hex("YouTube" + device + u.appname + u.videoUrl + u.did + u.lc + u.version + u.model +
                addOns + options_.secrets.registrationSigningConstant);
    // Compared in constant time, so how long the comparison takes does not show where the
    // signatures first differ.
    if (!equalsConstantTime(sig, expected)) throw BadRequest(403, "bad signature");
    limitDevice(u.did);
    u.entry = req.body;
    u.now = nowSeconds();
    auto outcome = store_->registerUpload(u);
    // A device over its limit is a 403. Registered and already-registered both answer 200 with
    // different status text.
    if (outcome == Store::Registration::DeviceFull)
        throw BadRequest(403, "this device has registered too many videos");
    sendJson(res, 200,
             {{"status",
               outcome == Store::Registration::Registered ? "registered" : "already registered"}});
}

// The signature covers the timestamp text exactly as sent and the raw body, so any reformatting of
// either breaks it.
void PromoServer::reportEvent(const Request& req, Response& res) {
    const Params& q = req.query;
    if (req.matches[1] != "YouTube") throw BadRequest(404, "unknown video provider");
    std::string timestamp = param(q, "timestamp", 20, true);
    std::int64_t ts = 0;
    if (!parseInt64(timestamp, ts) || ts <= 0)
        throw BadRequest(400, "\"timestamp\" must be milliseconds");
    std::string did = deviceId(q);
    std::string sig = param(q, "sig", 40, true);
    if (!isSignature(sig)) throw BadRequest(400, "\"sig\" must be 40 hex digits");
    if (req.body.size() > kMaxReportBody) throw BadRequest(413, "too many reports");
    std::string expected =
        sha1Hex("YouTube" + did + timestamp + req.body + options_.secrets.reportSigningConstant);
    if (!equalsConstantTime(sig, expected)) throw BadRequest(403, "bad signature");
    // Timestamps are milliseconds against seconds times 1000. With a 300 s window, ts must lie
    // within ±300000 of now.
    if (options_.reportWindowSeconds > 0) {
        const std::int64_t window = 1000LL * options_.reportWindowSeconds;
        const std::int64_t now = 1000 * nowSeconds();
        if (ts < now - window || ts > now + window)
            throw BadRequest(403, "the report's timestamp is too far from the server's time");
    }
    limitDevice(did);

    // Parsed without exceptions: invalid JSON yields a discarded value, which fails the object
    // test.
    json body = json::parse(req.body, nullptr, false);
    if (!body.is_object()) throw BadRequest(400, "the body must be a JSON object");
    auto reports = body.find("eventReports");
    if (reports == body.end() || !reports->is_array())
        throw BadRequest(400, "\"eventReports\" must be a list");
    if (reports->size() > kMaxReportRows) throw BadRequest(400, "too many reports");
    std::vector<VoteRow> rows;
    int ignored = 0;
    for (auto& r : *reports) {
        if (!r.is_object()) throw BadRequest(400, "a report must be an object");
        auto id = r.find("videoId");
        if (id == r.end() || !id->is_string() || !isValidVideoId(id->get<std::string>()))
            throw BadRequest(400, "a report needs a valid \"videoId\"");
        bool up = rowFlag(r, "up"), down = rowFlag(r, "down"), flag = rowFlag(r, "flag");
        if (up && down) throw BadRequest(400, "a vote is up or down, not both");
        // Rows are fully validated first. Videos not in the catalogue are then counted as ignored
        // rather than refused.
        if (!catalogue_.findVideo(id->get<std::string>())) {
            ++ignored;
            continue;
        }
        // The vote becomes +1, -1 or 0 (flag only), kept with the flag.
        rows.push_back({id->get<std::string>(), up ? 1 : down ? -1 : 0, flag});
    }
    // One process alone on its database publishes the totals in the order they were counted.
    // On a shared database the transactions of this process run side by side like those of
    // the other servers, and what is published is read again every --counts-refresh seconds.
    std::unique_lock votes(votesMutex_, std::defer_lock);
    // Only a store of this process alone serialises apply-and-publish; on a shared store,
    // transactions run concurrently.
    if (!store_->shared()) votes.lock();
    auto changed = store_->applyVotes(did, rows, nowSeconds());
    // Only videos whose totals changed are merged, and the version is bumped so grid caches move
    // on.
    if (!changed.empty()) {
        std::unique_lock lock(countsMutex_);
        for (auto& [id, c] : changed) counts_[id] = c;
        ++countsVersion_;
    }
    sendJson(res, 200, {{"accepted", rows.size()}, {"ignored", ignored}});
}

// The analytics key is compared last, after the whole batch has been validated.
void PromoServer::analytics(const Request& req, Response& res) {
    if (req.body.size() > kMaxAnalyticsBody) throw BadRequest(413, "the batch is too large");
    json body = json::parse(req.body, nullptr, false);
    if (!body.is_object()) throw BadRequest(400, "the batch must be a JSON object");
    // Reads a string member: absent gives "" unless required, a non-string is a 400, and length is
    // in bytes.
    auto text = [&](const json& o, const char* key, std::size_t maxLength, bool required) {
        auto it = o.find(key);
        if (it == o.end()) {
            if (required) throw BadRequest(400, std::string("\"") + key + "\" is missing");
            return std::string();
        }
        if (!it->is_string())
            throw BadRequest(400, std::string("\"") + key + "\" must be a string");
        auto s = it->get<std::string>();
        if (s.size() > maxLength) throw BadRequest(400, std::string("\"") + key + "\" is too long");
        return s;
    };
    AnalyticsBatch batch;
    batch.key = text(body, "key", 64, true);
    batch.appname = text(body, "appname", 64, true);
    batch.version = text(body, "v", 64, false);
    batch.did = text(body, "did", 128, true);
    // did must be non-empty and printable; unlike query dids, spaces are allowed here.
    if (batch.did.empty() || !printable(batch.did))
        throw BadRequest(400, "\"did\" is not a device id");
    auto events = body.find("events");
    if (events == body.end() || !events->is_array())
        throw BadRequest(400, "\"events\" must be a list");
    if (events->size() > kMaxAnalyticsEvents) throw BadRequest(400, "too many events in one batch");
    for (auto& e : *events) {
        if (!e.is_object()) throw BadRequest(400, "an event must be an object");
        AnalyticsEvent ev;
        auto id = e.find("id"), ts = e.find("ts");
        if (id == e.end() || !id->is_number_integer())
            throw BadRequest(400, "an event needs an integer \"id\"");
        if (ts == e.end() || !ts->is_number_integer())
            throw BadRequest(400, "an event needs an integer \"ts\"");
        ev.id = id->get<std::int64_t>();
        ev.ts = ts->get<std::int64_t>();
        ev.name = text(e, "name", 64, true);
        if (ev.name.empty()) throw BadRequest(400, "an event needs a name");
        json args = json::object();
        if (auto a = e.find("args"); a != e.end()) {
            if (!a->is_object()) throw BadRequest(400, "\"args\" must be an object");
            if (a->size() > kMaxAnalyticsArgs) throw BadRequest(400, "too many event arguments");
            // Each argument name and string value is at most 256 bytes, and non-string values are
            // refused.
            for (auto& [k, v] : a->items()) {
                if (k.size() > 256 || !v.is_string() || v.get<std::string>().size() > 256)
                    throw BadRequest(400, "event arguments are strings of at most 256 characters");
            }
            args = *a;
        }
        // Stored as JSON text; absent args are stored as "{}".
        ev.argsJson = args.dump();
        batch.events.push_back(std::move(ev));
    }
    // Either the phone or the tablet key is accepted; any other is a 401.
    if (batch.key != options_.secrets.analyticsKeyPhone &&
        batch.key != options_.secrets.analyticsKeyTablet)
        throw BadRequest(401, "unknown analytics key");
    limitDevice(batch.did);
    batch.now = nowSeconds();
    int stored = store_->storeAnalytics(batch);
    sendJson(res, 200, {{"accepted", stored}});
}

// Pictures are fixed for the life of the process, so clients may cache them for a day.
void PromoServer::picture(const Request& req, Response& res) {
    auto it = pictures_.find(req.matches[1]);
    if (it == pictures_.end()) throw BadRequest(404, "no such picture");
    res.setHeader("Cache-Control", "public, max-age=86400");
    res.setContent(it->second, "image/png");
}

void PromoServer::storePage(const Request& req, Response& res) {
    const std::string id = req.matches[1];
    for (auto& g : catalogue_.groups)
        for (auto& a : g.apps)
            if (a.friendId == id) {
                // A price within 1e-5 of zero shows "Free". Otherwise "$" plus the JSON number
                // text, e.g. 0.99 gives "$0.99".
                std::string price = a.price < 0.00001 && a.price > -0.00001
                                        ? std::string("Free")
                                        : "$" + json(a.price).dump();
                std::string body =
                    "<img src=\"" + std::string(kPicturePath) + iconName(a.friendId, 114) +
                    "\" width=\"114\" height=\"114\" alt=\"\">" + paragraphs(a.description) +
                    "<p><b>" + htmlEscape(price) + "</b></p>";
                res.setContent(htmlPage(a.title, body), "text/html; charset=utf-8");
                return;
            }
    throw BadRequest(404, "no such app");
}

// Matches the numeric-looking storeId, not friendId. The title is escaped in the body, and
// htmlPage escapes it in the heading.
void PromoServer::giftPage(const Request& req, Response& res) {
    const Params& q = req.query;
    std::string id = param(q, "id", 20, true);
    for (auto& g : catalogue_.groups)
        for (auto& a : g.apps)
            if (a.storeId == id) {
                res.setContent(htmlPage("Give " + a.title + " as a gift",
                                        "<p>Send " + htmlEscape(a.title) + " to a friend.</p>"),
                               "text/html; charset=utf-8");
                return;
            }
    throw BadRequest(404, "no such app");
}

// Pages are looked up by the lowercase name the route captured.
void PromoServer::page(const Request& req, Response& res) {
    auto it = catalogue_.pages.find(req.matches[1]);
    if (it == catalogue_.pages.end()) throw BadRequest(404, "no such page");
    res.setContent(htmlPage(it->second.title, paragraphs(it->second.text)),
                   "text/html; charset=utf-8");
}

// The id comes from the route's letters, digits, '_' and '-', and is found in the catalogue's
// videos.
void PromoServer::player(const Request& req, Response& res) {
    const CatalogueVideo* v = catalogue_.findVideo(req.matches[1]);
    if (!v) throw BadRequest(404, "no such video");
    std::string body = "<img src=\"" + std::string(kPicturePath) + thumbnailName(v->videoId) +
                       "\" width=\"320\" height=\"240\" alt=\"\">" + paragraphs(v->description) +
                       "<p>" + htmlEscape(v->author) + "</p>";
    res.setContent(htmlPage(v->title, body), "text/html; charset=utf-8");
}

}  // namespace promo
