/*
 * FakeGoogle's handlers all take the one mutex m, record the request into seen, then read the
 * fault settings the test put there and change the token sets or the upload state. A fault setting
 * that counts down hits exactly that many requests. Codes handed out by auth are kept in codes and
 * taken once by token. Access tokens from token are what openSession and putChunk accept.
 * openSession resets the upload state, so the fake keeps one upload session at a time. A test may
 * put a CuttingProxy in front of port, points the app at base(), and drives the app's main loop
 * with browse or spinUntil while the server's threads answer.
 */
#pragma once
// A fake of Google's sign-in and YouTube upload services on 127.0.0.1, speaking the same
// protocol: the consent page (answers with a redirect carrying code and state), the token
// endpoint (authorisation code with the PKCE verifier checked against the S256 challenge, and
// refresh), revocation, and the Data API's resumable upload (308 with Range, the video resource
// at the end). Faults are switched on per test: 5xx answers, 401s, Data API errors, a half
// stored chunk, and a proxy that cuts the connection in the middle of an upload.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/Digest.h"
#include "platform/Json.h"
#include "platform/RunLoop.h"

namespace fake_google {

// param and header give an empty string for a missing key, so a test cannot tell a missing key
// from an empty one.
struct Seen {
    std::string method, path, body;
    httplib::Params params;
    httplib::Headers headers;
    std::string param(const std::string& k) const {
        auto it = params.find(k);
        return it == params.end() ? std::string() : it->second;
    }
    std::string header(const std::string& k) const {
        auto it = headers.find(k);
        return it == headers.end() ? std::string() : it->second;
    }
};

// Turns a URL-encoded form body, as token and revoke receive it, into name/value pairs.
inline httplib::Params parseForm(const std::string& body) {
    httplib::Params p;
    httplib::detail::parse_query_text(body, p);
    return p;
}

// Empty when the key is missing; with a repeated key the multimap's find may return any one of
// them.
inline std::string formValue(const httplib::Params& p, const std::string& k) {
    auto it = p.find(k);
    return it == p.end() ? std::string() : it->second;
}

class FakeGoogle {
  public:
    // The consent page and token endpoint refuse any other client id or secret; kEmail and
    // kClientId go into the id token's payload.
    static constexpr const char* kClientId = "1234-test.apps.example";
    static constexpr const char* kClientSecret = "test-secret";
    static constexpr const char* kEmail = "santa@northpole.example";

    // Returns only once the server runs, so base() can be used straight after construction.
    FakeGoogle() {
        // Eight workers, so a chunk held at the gate occupies one worker while other requests are
        // still answered.
        server.new_task_queue = [] { return new httplib::ThreadPool(8); };
        // One request per connection: each request opens a new connection, and each new connection
        // gets its own relay in CuttingProxy.
        server.set_keep_alive_max_count(1);
        server.Get("/o/oauth2/v2/auth", [this](const auto& req, auto& res) { auth(req, res); });
        server.Post("/token", [this](const auto& req, auto& res) { token(req, res); });
        server.Post("/revoke", [this](const auto& req, auto& res) { revoke(req, res); });
        server.Post("/upload/youtube/v3/videos",
                    [this](const auto& req, auto& res) { openSession(req, res); });
        // A sessionPath set by a test is routed here only while it keeps the
        // /upload/session/<digits> form.
        server.Put(R"(/upload/session/(\d+))",
                   [this](const auto& req, auto& res) { putChunk(req, res); });
        // The kernel picks a free port on loopback, so parallel fakes do not collide.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The gate is opened before stopping, so a handler waiting on cv returns instead of keeping
    // its worker busy while the server shuts down.
    ~FakeGoogle() {
        openGate();
        server.stop();
        thread.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }

    // --- what the test switches on (under the lock) ---
    std::mutex m;
    bool denyConsent = false;
    int serverErrorsOnChunk = 0;    // answer 503 to this many chunk uploads
    bool halfChunkThen503 = false;  // store half of the next chunk, then answer 503
    int unauthorizedChunks = 0;     // answer 401 to this many chunk uploads
    // Counts chunks over the fake's whole life, not per session. With 2, the second chunk is taken
    // and stored, and the third gets 401. A chunk later answered with 503 still counts.
    int expireTokenAfterChunk = 0;  // once this many chunks are taken, the next one gets 401
    // Empty means no refusal; when set, openErrorStatus is the status sent with it.
    std::string openError;          // reason: the session open is refused with it
    int openErrorStatus = 403;
    std::string privacyGiven = "private";  // what the finished video's status says
    bool holdChunks = false;               // chunk uploads wait at the gate
    int goneChunks = 0;   // answer 404 (session unknown) to this many chunk uploads
    int stallChunks = 0;  // answer 308 without taking this many chunks
    // Sent back in the Location of each session open; the host comes from the request.
    std::string sessionPath = "/upload/session/1";

    // --- what the fake saw ---
    std::vector<Seen> seen;
    // Access and refresh tokens are tracked apart, so expiring access tokens leaves refresh
    // working.
    std::set<std::string> validRefreshTokens, validAccessTokens, revoked;
    // The bytes held for the current session; a new session open clears it.
    std::string uploadedBytes;
    plat::Dict openedMetadata;
    // refreshes counts only successful refresh grants; tokenRefusals counts every 400 from the
    // token endpoint.
    int refreshes = 0, tokenRefusals = 0, chunksReceived = 0;

    // Prefix match on the path; copies are taken under the lock while server threads may still be
    // appending.
    std::vector<Seen> requests(const std::string& path) {
        std::lock_guard lock(m);
        std::vector<Seen> out;
        for (const auto& s : seen)
            if (s.path.rfind(path, 0) == 0) out.push_back(s);
        return out;
    }
    // The next session open or chunk gets 401 until the app gets a new access token; refresh
    // tokens stay valid.
    void expireAccessTokens() {
        std::lock_guard lock(m);
        validAccessTokens.clear();
    }
    // The flag is cleared under the lock and waiters are notified after, so each woken waiter sees
    // it false.
    void openGate() {
        {
            std::lock_guard lock(m);
            holdChunks = false;
        }
        cv.notify_all();
    }
    // How many chunk uploads are blocked at the gate; a test can spin until this is above zero to
    // know a chunk arrived.
    int waitingAtGate() {
        std::lock_guard lock(m);
        return waiting;
    }

    httplib::Server server;
    int port = 0;

  private:
    // What the consent page saw for one code; used makes the code good for one exchange only.
    struct Grant {
        std::string challenge, redirect;
        bool used = false;
    };
    std::map<std::string, Grant> codes;
    // Access and refresh tokens share nextToken: the first code exchange yields access-1 and
    // refresh-2.
    int nextCode = 1, nextToken = 1;
    // Taken from X-Upload-Content-Length at session open; every Content-Range total must equal it.
    std::int64_t declaredSize = 0;
    bool finished = false;
    // Guarded by m, changed only by putChunk around its wait.
    int waiting = 0;
    std::condition_variable cv;
    std::thread thread;

    // The caller already holds m.
    void record(const httplib::Request& req) {
        seen.push_back({req.method, req.path, req.body, req.params, req.headers});
    }
    // Shapes the body like a Data API error: error.code, error.message and one entry in errors
    // carrying the reason.
    static void jsonError(httplib::Response& res, int status, const std::string& reason,
                          const std::string& message) {
        res.status = status;
        res.set_content(
            plat::toJson(plat::Dict{
                {"error", plat::Dict{{"code", status},
                                     {"message", message},
                                     {"errors", plat::Array{plat::Dict{{"reason", reason},
                                                                       {"message", message}}}}}}}),
            "application/json");
    }
    // Header and payload are base64url JSON with email and aud; the third segment is a fixed
    // literal, not computed from the other two.
    static std::string idToken() {
        const std::string payload = plat::toJson(plat::Dict{{"email", kEmail}, {"aud", kClientId}});
        return plat::base64UrlEncode("{\"alg\":\"RS256\"}") + "." + plat::base64UrlEncode(payload) +
               ".c2lnbmF0dXJl";
    }

    // A request that fails any check gets a plain 400 page and no redirect. Otherwise it gets a
    // 302 to redirect_uri with a code or an error, plus state.
    void auth(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(m);
        record(req);
        const std::string redirect = req.get_param_value("redirect_uri");
        const std::string state = req.get_param_value("state");
        // The scope only has to contain youtube.upload, and the redirect must be plain http on
        // 127.0.0.1.
        if (req.get_param_value("client_id") != kClientId ||
            req.get_param_value("code_challenge_method") != "S256" ||
            req.get_param_value("response_type") != "code" ||
            req.get_param_value("scope").find("youtube.upload") == std::string::npos ||
            redirect.rfind("http://127.0.0.1:", 0) != 0) {
            res.status = 400;
            res.set_content("bad authorisation request", "text/plain");
            return;
        }
        std::string query;
        // A denied consent stores no code, so nothing can be exchanged afterwards.
        if (denyConsent) {
            query = "error=access_denied";
        } else {
            const std::string code = "code-" + std::to_string(nextCode++);
            codes[code] = {req.get_param_value("code_challenge"), redirect};
            query = "code=" + code;
        }
        res.status = 302;
        // The query is appended after '?', so a redirect_uri that already has a query would yield
        // a malformed address.
        res.set_header("Location", redirect + "?" + query +
                                       "&state=" + httplib::detail::encode_query_param(state));
    }

    void token(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(m);
        record(req);
        const auto form = parseForm(req.body);
        // Each refusal counts in tokenRefusals; handlers return refuse(...) to stop there.
        auto refuse = [&](const char* why) {
            ++tokenRefusals;
            res.status = 400;
            res.set_content(
                plat::toJson(plat::Dict{{"error", "invalid_grant"}, {"error_description", why}}),
                "application/json");
        };
        if (formValue(form, "client_id") != kClientId ||
            formValue(form, "client_secret") != kClientSecret)
            return refuse("unknown client");
        // The token number is taken before the grant is checked, so a refused grant still uses one
        // up.
        const std::string access = "access-" + std::to_string(nextToken++);
        plat::Dict answer{{"access_token", access},
                          {"expires_in", 3599},
                          {"token_type", "Bearer"},
                          {"scope",
                           "openid https://www.googleapis.com/auth/userinfo.email "
                           "https://www.googleapis.com/auth/youtube.upload"}};
        if (formValue(form, "grant_type") == "authorization_code") {
            auto it = codes.find(formValue(form, "code"));
            if (it == codes.end() || it->second.used) return refuse("unknown code");
            // The code is marked used before redirect and verifier are checked, so a code that
            // fails them is spent; a retry is refused as unknown code.
            it->second.used = true;
            if (formValue(form, "redirect_uri") != it->second.redirect)
                return refuse("redirect_uri mismatch");
            const std::string verifier = formValue(form, "code_verifier");
            // 43 characters is the PKCE minimum verifier length; the challenge must equal
            // base64url of the verifier's SHA-256, as S256 defines.
            if (verifier.size() < 43 ||
                plat::base64UrlEncode(plat::sha256(verifier)) != it->second.challenge)
                return refuse("code_verifier does not match the challenge");
            const std::string refresh = "refresh-" + std::to_string(nextToken++);
            validRefreshTokens.insert(refresh);
            answer["refresh_token"] = refresh;
            answer["id_token"] = idToken();
        } else if (formValue(form, "grant_type") == "refresh_token") {
            // A refresh does not rotate: its answer has no refresh_token or id_token, and the old
            // refresh token stays valid.
            if (!validRefreshTokens.count(formValue(form, "refresh_token")))
                return refuse("Token has been expired or revoked.");
            ++refreshes;
        } else {
            return refuse("unsupported grant");
        }
        // Only reached on success; every refused path returned before this.
        validAccessTokens.insert(access);
        res.set_content(plat::toJson(answer), "application/json");
    }

    // Answers {} for any token, known or not. Only refresh tokens are invalidated; access tokens
    // already issued keep working.
    void revoke(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(m);
        record(req);
        const std::string token = formValue(parseForm(req.body), "token");
        revoked.insert(token);
        validRefreshTokens.erase(token);
        res.set_content("{}", "application/json");
    }

    // Seven characters strip the "Bearer " prefix; the caller holds m.
    bool authorised(const httplib::Request& req) {
        const std::string auth = req.get_header_value("Authorization");
        return auth.rfind("Bearer ", 0) == 0 && validAccessTokens.count(auth.substr(7));
    }

    void openSession(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(m);
        record(req);
        // Credentials are checked before openError and the parameters, so a test's refusal is only
        // seen with a valid token.
        if (!authorised(req)) return jsonError(res, 401, "authError", "Invalid Credentials");
        if (!openError.empty())
            return jsonError(res, openErrorStatus, openError, "Refused: " + openError);
        if (req.get_param_value("uploadType") != "resumable" ||
            req.get_param_value("part") != "snippet,status")
            return jsonError(res, 400, "invalidPart", "bad parameters");
        auto meta = plat::parseJsonObject(req.body);
        if (!meta) return jsonError(res, 400, "parseError", "bad JSON");
        openedMetadata = *meta;
        declaredSize = std::stoll(req.get_header_value("X-Upload-Content-Length"));
        uploadedBytes.clear();
        finished = false;
        // The host comes from the request, so an upload opened through CuttingProxy sends its
        // chunks through the proxy too.
        res.set_header("Location", "http://" + req.get_header_value("Host") + sessionPath);
        res.set_content("", "text/plain");
    }

    // Echoes title, description and categoryId from the opened metadata; id is fixed and privacy
    // comes from privacyGiven.
    std::string resource() {
        const plat::Value meta(openedMetadata);
        return plat::toJson(plat::Dict{
            {"kind", "youtube#video"},
            {"id", "vid123"},
            {"snippet",
             plat::Dict{
                 {"title", meta["snippet"]["title"]},
                 {"description", meta["snippet"]["description"]},
                 {"categoryId", meta["snippet"]["categoryId"]},
                 {"thumbnails",
                  plat::Dict{
                      {"default", plat::Dict{{"url", "https://i.ytimg.com/vi/vid123/default.jpg"}}},
                      {"high",
                       plat::Dict{{"url", "https://i.ytimg.com/vi/vid123/hqdefault.jpg"}}}}}}},
            {"status", plat::Dict{{"uploadStatus", "uploaded"}, {"privacyStatus", privacyGiven}}}});
    }

    // Before the end, 308 with the held range: 1000 bytes held give "bytes=0-999". With nothing
    // held, no Range header is sent.
    void answerHeld(httplib::Response& res) {
        if (finished) {
            res.status = 201;
            res.set_content(resource(), "application/json");
            return;
        }
        res.status = 308;
        if (!uploadedBytes.empty())
            res.set_header("Range", "bytes=0-" + std::to_string(uploadedBytes.size() - 1));
    }

    void putChunk(const httplib::Request& req, httplib::Response& res) {
        std::unique_lock lock(m);
        record(req);
        // The wait releases m, so other handlers and the test's calls go on meanwhile; waiting
        // lets a test see the held chunk.
        if (holdChunks) {
            ++waiting;
            cv.wait(lock, [this] { return !holdChunks; });
            --waiting;
        }
        // unauthorizedChunks forces 401 even with a valid token, using up one of its count each
        // time.
        if (!authorised(req) || unauthorizedChunks > 0) {
            if (unauthorizedChunks > 0) --unauthorizedChunks;
            return jsonError(res, 401, "authError", "Invalid Credentials");
        }
        if (goneChunks > 0) {
            --goneChunks;
            return jsonError(res, 404, "notFound", "Upload session not found");
        }
        const std::string range = req.get_header_value("Content-Range");
        if (range == "bytes */" + std::to_string(declaredSize)) return answerHeld(res);
        if (stallChunks > 0) {
            --stallChunks;
            return answerHeld(res);
        }
        std::int64_t first = 0, last = 0, total = 0;
        // Refused when the total differs from the declared size, the length disagrees with the
        // range, or the chunk starts past the held end and would leave a gap. A chunk that
        // overlaps held bytes is allowed.
        if (std::sscanf(range.c_str(), "bytes %ld-%ld/%ld", &first, &last, &total) != 3 ||
            total != declaredSize ||
            last - first + 1 != static_cast<std::int64_t>(req.body.size()) ||
            first > static_cast<std::int64_t>(uploadedBytes.size()))
            return jsonError(res, 400, "badContentRange", "bad Content-Range " + range);
        ++chunksReceived;
        if (expireTokenAfterChunk > 0 && chunksReceived == expireTokenAfterChunk) {
            expireTokenAfterChunk = 0;
            unauthorizedChunks = 1;
        }
        if (serverErrorsOnChunk > 0) {
            --serverErrorsOnChunk;
            return jsonError(res, 503, "backendError", "Backend Error");
        }
        // Drops the overlap: with 1000 bytes held, a 400-byte chunk at 800 keeps its last 200
        // bytes, 1000 to 1199.
        std::string body = req.body.substr(uploadedBytes.size() - first);
        if (halfChunkThen503) {
            halfChunkThen503 = false;
            // Only half the new part is kept, such as 100 of 200 bytes, so the next status query
            // reports a partial Range.
            uploadedBytes += body.substr(0, body.size() / 2);
            return jsonError(res, 503, "backendError", "Backend Error");
        }
        uploadedBytes += body;
        // The upload finishes only when the held size equals the declared size exactly.
        if (static_cast<std::int64_t>(uploadedBytes.size()) == declaredSize) finished = true;
        answerHeld(res);
    }
};

// A TCP relay in front of the fake that can cut a connection once the client has sent a given
// number of bytes through it: a connection dropped in the middle of an upload.
class CuttingProxy {
  public:
    // Binding port 0 on loopback lets the kernel pick a port, read back with getsockname.
    explicit CuttingProxy(int targetPort) : target(targetPort) {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        ::listen(listener, 16);
        acceptor = std::thread([this] { acceptLoop(); });
    }
    // Shutting the listener wakes accept with an error, ending acceptLoop. The acceptor is joined
    // before the relays because it is the only thread that appends to relays. Relays see stopping
    // within one poll timeout.
    ~CuttingProxy() {
        stopping = true;
        ::shutdown(listener, SHUT_RDWR);
        ::close(listener);
        acceptor.join();
        for (auto& t : relays) t.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
    // The next connection whose client sends more than `bytes` is cut there.
    void cutAfter(std::int64_t bytes) { cutAt = bytes; }
    int cuts() const { return cutCount; }

    int port = 0;

  private:
    int target, listener = -1;
    std::atomic<bool> stopping{false};
    // -1 means no cut; it is atomic because the test sets it while relay threads read it. The
    // first connection that crosses it clears it.
    std::atomic<std::int64_t> cutAt{-1};
    std::atomic<int> cutCount{0};
    std::thread acceptor;
    std::vector<std::thread> relays;

    void acceptLoop() {
        while (!stopping) {
            const int client = ::accept(listener, nullptr, nullptr);
            if (client < 0) break;
            relays.emplace_back([this, client] { relay(client); });
        }
    }
    void relay(int client) {
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(target));
        if (::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(client);
            ::close(server);
            return;
        }
        // Counts client-to-server bytes on this connection only, so the cut offset is per
        // connection.
        std::int64_t sent = 0;
        char buf[16384];
        bool open = true;
        while (open && !stopping) {
            pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            // The timeout lets the loop recheck stopping even when no data flows.
            if (::poll(fds, 2, 200) <= 0) continue;
            for (int i = 0; i < 2 && open; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const int from = i == 0 ? client : server, to = i == 0 ? server : client;
                const ssize_t n = ::read(from, buf, sizeof buf);
                if (n <= 0) {
                    open = false;
                    break;
                }
                ssize_t limit = n;
                // With cutAt 1000 and 900 sent, a read of 300 forwards only 100 bytes and then
                // closes both sides.
                if (i == 0 && cutAt >= 0 && sent + n > cutAt) {
                    limit = static_cast<ssize_t>(cutAt - sent);
                    cutAt = -1;
                    ++cutCount;
                    open = false;
                }
                if (limit > 0 && ::write(to, buf, static_cast<size_t>(limit)) != limit)
                    open = false;
                if (i == 0) sent += limit;
            }
        }
        // A hard close: the client sees its connection reset.
        linger hard{1, 0};
        ::setsockopt(client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(client);
        ::close(server);
    }
};

// Plays the user's browser on a thread of its own, since the app answers its loopback page only
// once its main loop has run (after the code exchange): opens the address (on the fake at
// `base`), follows the redirects, and turns the app's loop with `turn` meanwhile.
struct BrowserPage {
    // status stays 0 when the browser got no response at all.
    int status = 0;
    std::string body;
};
// url must begin with base, since that prefix is stripped. The fake's 302 is followed on to the
// app's loopback page.
inline BrowserPage browse(const std::string& base, const std::string& url,
                          const std::function<void()>& turn) {
    auto page = std::async(std::launch::async, [base, url] {
        httplib::Client browser(base);
        browser.set_follow_location(true);
        auto res = browser.Get(url.substr(base.size()));
        BrowserPage p;
        if (res) {
            p.status = res->status;
            p.body = res->body;
        }
        return p;
    });
    while (page.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) turn();
    return page.get();
}

// Turns the main loop, stepping virtual time by `step` seconds per turn, until pred holds;
// false after maxSeconds of real time.
inline bool spinUntil(const std::function<bool()>& pred, double step = 0, double maxSeconds = 30) {
    // The deadline is real time; step moves only the loop's virtual clock. pred is checked first,
    // so one that already holds returns true without a turn.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(maxSeconds);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        plat::RunLoop::main().runOnce(0);
        if (step > 0) plat::RunLoop::main().advance(step);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace fake_google
