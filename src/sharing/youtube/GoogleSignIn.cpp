/*
 * Signs in to Google with the authorization-code flow and PKCE. signIn starts a loopback receiver
 * and opens the browser on the authorization address. received and exchangeCode turn the browser's
 * redirect into tokens, and finishSignIn answers both the browser page and the caller. The refresh
 * token is held in memory and in the secure store. accessToken hands out a cached access token,
 * refreshes it, or first restores the stored refresh token. Callbacks that outlive a call either
 * check the alive() flag, which the destructor clears, or belong to token requests the destructor
 * cancels. One shared instance lives in a static slot that installShared can replace.
 */
#include "sharing/youtube/GoogleSignIn.h"

#include <algorithm>
#include <sstream>

#include "Classes/Dependencies/VQURLUtils.h"
#include "platform/Digest.h"
#include "platform/Json.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/SecureStore.h"
#include "platform/URLOpener.h"

namespace {

// A function-local static, so the slot exists on first use; shared() fills it lazily and
// installShared swaps it.
std::unique_ptr<GoogleSignIn>& sharedSlot() {
    static std::unique_ptr<GoogleSignIn> slot;
    return slot;
}

// Seconds on the main run loop's clock, or 0 when there is no main loop; every expiry in this file
// is measured on it.
double nowSeconds() {
    return plat::RunLoop::hasMain() ? plat::RunLoop::main().now() : 0;
}

// Replaces the four characters that change meaning in HTML text or attributes, so that an error
// message shows on the browser page as plain text.
std::string escapedHTML(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// A minimal UTF-8 page with the title in both the tab and a heading. Both arguments are inserted
// as HTML without escaping, so callers escape whatever needs it.
std::string page(const std::string& title, const std::string& text) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
           "</title></head><body style=\"font-family:sans-serif;text-align:center;"
           "margin-top:4em\"><h2>" +
           title + "</h2><p>" + text + "</p></body></html>";
}

// The token endpoint's reason for a refusal ("invalid_grant" ...), and its description.
std::string tokenError(const plat::HttpResponse& r) {
    // A transport failure returns its own error. Otherwise error and error_description from the
    // JSON body are joined: {"error":"invalid_grant","error_description":"Bad"} gives
    // "invalid_grant: Bad". A body with neither gives "HTTP 400" for status 400.
    if (r.failed()) return r.error;
    auto dict = plat::parseJsonObject(r.body);
    std::string reason, text;
    if (dict) {
        if (auto it = dict->find("error"); it != dict->end()) reason = it->second.asString();
        if (auto it = dict->find("error_description"); it != dict->end())
            text = it->second.asString();
    }
    if (reason.empty()) reason = "HTTP " + std::to_string(r.status);
    return text.empty() ? reason : reason + ": " + text;
}

// Scopes arrive separated by spaces, and each whole word is compared, so a scope that merely
// begins with the wanted one does not match.
bool hasScope(const std::string& scopes, const std::string& wanted) {
    std::istringstream in(scopes);
    std::string s;
    while (in >> s)
        if (s == wanted) return true;
    return false;
}

}  // namespace

std::string formBody(const std::vector<std::pair<std::string, std::string>>& pairs) {
    // Form bodies use the same pair encoding as URL query strings.
    return VQURLUtils::createQueryStringFromPairs(pairs);
}

// Decodes the middle, base64url part of a JWT, without checking its signature, and returns its
// email, else its name, else an empty string. A token with fewer than two dots, bad base64 or JSON
// that is not an object also yields an empty string.
std::string accountNameFromIdToken(const std::string& idToken) {
    const auto a = idToken.find('.');
    const auto b = a == std::string::npos ? a : idToken.find('.', a + 1);
    if (b == std::string::npos) return {};
    auto payload = plat::base64UrlDecode(std::string_view(idToken).substr(a + 1, b - a - 1));
    if (!payload) return {};
    auto dict = plat::parseJsonObject(*payload);
    if (!dict) return {};
    for (const char* key : {"email", "name"})
        if (auto it = dict->find(key); it != dict->end() && it->second.isString())
            return it->second.asString();
    return {};
}

GoogleSignIn::GoogleSignIn(GoogleServiceSettings settings) : settings_(std::move(settings)) {}

GoogleSignIn::~GoogleSignIn() {
    *life_ = false;
    receiver_.stop();
    if (exchange_) plat::HttpClient::shared().cancel(exchange_);
    if (refreshing_) plat::HttpClient::shared().cancel(refreshing_);
}

GoogleSignIn& GoogleSignIn::shared() {
    auto& slot = sharedSlot();
    // Created on first use from the settings current at that moment; an existing instance keeps
    // the settings it was built with.
    if (!slot) slot = std::make_unique<GoogleSignIn>(SharingSettings::current().google);
    return *slot;
}

void GoogleSignIn::installShared(std::unique_ptr<GoogleSignIn> signIn) {
    sharedSlot() = std::move(signIn);
}

std::function<bool()> GoogleSignIn::alive() const {
    // Holds only a weak pointer, so the callable stays valid after destruction and answers true
    // only while this instance exists and its destructor has not started.
    return [life = std::weak_ptr<bool>(life_)] {
        auto l = life.lock();
        return l && *l;
    };
}

void GoogleSignIn::signIn(bool chooseAccount, std::function<void(Result)> done) {
    // An attempt or code exchange already under way is cancelled first; this calls its done with
    // Cancelled before the new done is stored.
    if (isSigningIn() || exchange_) cancelSignIn();
    signInDone_ = std::move(done);
    if (!settings_.isConfigured()) {
        finishSignIn({Outcome::Failed,
                      {},
                      plat::localized("YouTube uploading is not set up in this build.")});
        return;
    }
    // Fresh for each attempt: 32 random bytes make the PKCE verifier, whose SHA-256 goes in the
    // URL, and 16 make state. A query counts as this attempt's answer only when its state matches
    // the filter.
    verifier_ = plat::base64UrlEncode(plat::secureRandomBytes(32));
    state_ = plat::base64UrlEncode(plat::secureRandomBytes(16));
    const std::string expectedState = state_;
    std::string why;
    const std::string neutral =
        page(plat::localized("Yulemimic"),
             plat::localized("You can close this page and go back to Yulemimic."));
    const bool listening = receiver_.start(
        [expectedState](const plat::LoopbackReceiver::Query& q) {
            auto it = q.find("state");
            return it != q.end() && it->second == expectedState;
        },
        [this, alive = alive(), neutral](plat::LoopbackReceiver::Query q,
                                         plat::LoopbackReceiver::Reply reply) {
            // If the instance is gone by the time the browser answers, the browser still gets the
            // neutral page.
            if (alive())
                received(q, std::move(reply));
            else
                reply(200, neutral);
        },
        page(plat::localized("Not signed in"),
             plat::localized("This answer does not belong to a sign-in Yulemimic started.")),
        neutral, &why);
    // Without a listener there is nowhere to receive the code, so the attempt fails with the
    // reason start wrote into why.
    if (!listening) {
        finishSignIn({Outcome::Failed, {}, why});
        return;
    }
    // The redirect address is read from the receiver once it listens and is sent again in the code
    // exchange.
    redirectURI_ = receiver_.redirectURI();
    // offline access asks Google for a refresh token. The prompt always includes consent, and
    // select_account is added when the caller wants the account picker.
    std::vector<std::pair<std::string, std::string>> query = {
        {"client_id", settings_.clientId},
        {"redirect_uri", redirectURI_},
        {"response_type", "code"},
        {"scope", std::string("openid email ") + kUploadScope},
        {"code_challenge", plat::base64UrlEncode(plat::sha256(verifier_))},
        {"code_challenge_method", "S256"},
        {"state", state_},
        {"access_type", "offline"},
        {"prompt", chooseAccount ? "select_account consent" : "consent"},
    };
    authorizationURL_ = VQURLUtils::urlStringWithParameters(
        settings_.authorizationUrl, VQURLUtils::createQueryStringFromPairs(query));
    // If the browser cannot be opened, the listener is stopped and the attempt fails.
    if (!plat::URLOpener::shared().openURL(authorizationURL_)) {
        receiver_.stop();
        finishSignIn({Outcome::Failed,
                      {},
                      plat::localized("The web browser could not be opened for the sign-in.")});
    }
}

// Drops a running code exchange and ends the attempt as Cancelled. With no attempt running, done
// is empty, so this only stops the receiver.
void GoogleSignIn::cancelSignIn() {
    if (exchange_) plat::HttpClient::shared().cancel(exchange_);
    exchange_ = 0;
    finishSignIn({Outcome::Cancelled, {}, {}});
}

// Every attempt ends here. It wipes verifier and state, answers the browser request held since
// received with a page matching the outcome, and stops listening. It moves done out before calling
// it, so a done that starts a new sign-in keeps its new callback.
void GoogleSignIn::finishSignIn(Result result) {
    verifier_.clear();
    state_.clear();
    if (auto reply = std::move(browserReply_)) {
        browserReply_ = nullptr;
        const std::string back =
            plat::localized("You can close this page and go back to Yulemimic.");
        switch (result.outcome) {
            case Outcome::SignedIn:
                reply(200, page(plat::localized("Signed in"), back));
                break;
            case Outcome::Cancelled:
                reply(200, page(plat::localized("Not signed in"),
                                plat::localized("The sign-in was cancelled.") + " " + back));
                break;
            case Outcome::Failed:
                // The error text is escaped because it can carry Google's or the network's
                // wording.
                reply(200, page(plat::localized("Not signed in"),
                                escapedHTML(result.error) + " " + back));
                break;
        }
    }
    receiver_.stop();
    auto done = std::move(signInDone_);
    signInDone_ = nullptr;
    if (done) done(std::move(result));
}

// Handles a redirect the receiver accepted. The reply is held, so the browser waits until the
// outcome is known. access_denied counts as the user cancelling; any other error, or a missing or
// empty code, fails the attempt.
void GoogleSignIn::received(const plat::LoopbackReceiver::Query& query,
                            plat::LoopbackReceiver::Reply reply) {
    if (!receiver_.isListening() || browserReply_ || exchange_) {
        // One answer per sign-in.
        reply(200, page(plat::localized("Yulemimic"),
                        plat::localized("You can close this page and go back to Yulemimic.")));
        return;
    }
    browserReply_ = std::move(reply);  // answered by finishSignIn with the outcome
    if (auto it = query.find("error"); it != query.end()) {
        if (it->second == "access_denied")
            finishSignIn({Outcome::Cancelled, {}, {}});
        else
            finishSignIn({Outcome::Failed,
                          {},
                          plat::localized("Google refused the sign-in:") + " " + it->second});
        return;
    }
    auto code = query.find("code");
    if (code == query.end() || code->second.empty()) {
        finishSignIn(
            {Outcome::Failed, {}, plat::localized("Google's answer carried no sign-in code.")});
        return;
    }
    exchangeCode(code->second);
}

// Redeems the code at the token endpoint with this attempt's verifier and redirect address.
// finishSignIn wipes the verifier, so this must run before the attempt finishes. Redirects are not
// followed.
void GoogleSignIn::exchangeCode(const std::string& code) {
    plat::HttpRequest req;
    req.url = settings_.tokenUrl;
    req.method = "POST";
    req.timeout = 60;
    req.followRedirects = false;
    req.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                   {"Accept", "application/json"}};
    req.body = formBody({{"code", code},
                         {"client_id", settings_.clientId},
                         {"client_secret", settings_.clientSecret},
                         {"redirect_uri", redirectURI_},
                         {"grant_type", "authorization_code"},
                         {"code_verifier", verifier_}});
    exchange_ = plat::HttpClient::shared().start(std::move(req), [this](plat::HttpResponse r) {
        exchange_ = 0;
        // Only a 200 with a JSON object that has an access_token counts; anything else fails with
        // tokenError's reason.
        auto dict = r.status == 200 ? plat::parseJsonObject(r.body) : std::nullopt;
        auto str = [&](const char* key) {
            if (!dict) return std::string();
            auto it = dict->find(key);
            return it == dict->end() ? std::string() : it->second.asString();
        };
        if (!dict || str("access_token").empty()) {
            finishSignIn(
                {Outcome::Failed,
                 {},
                 plat::localized("The sign-in could not be completed:") + " " + tokenError(r)});
            return;
        }
        // When the answer lists scopes and the upload scope is missing, the sign-in fails even
        // though tokens came back. An answer without a scope field is accepted.
        if (dict->count("scope") && !hasScope(str("scope"), kUploadScope)) {
            finishSignIn({Outcome::Failed,
                          {},
                          plat::localized("Yulemimic needs your permission to upload videos to "
                                          "YouTube. Please allow it when you sign in.")});
            return;
        }
        accessToken_ = str("access_token");
        // The expiry is shortened by 60 s: a token with expires_in 3600 issued at clock time 1000
        // is treated as expired from 4540.
        accessTokenExpiry_ = nowSeconds() + (*dict)["expires_in"].asReal(3600) - 60;
        const std::string name = accountNameFromIdToken(str("id_token"));
        // A refresh token is stored only when the answer carries one. Without it, this session's
        // access token still works but nothing is kept for later.
        if (!str("refresh_token").empty()) keep(str("refresh_token"), name);
        accountName_ = name;
        finishSignIn({Outcome::SignedIn, name, {}});
    });
    // start returned 0, meaning no request was made, so the attempt fails and names the token
    // address.
    if (!exchange_) {
        finishSignIn(
            {Outcome::Failed,
             {},
             plat::localized("The sign-in could not be completed:") + " " + settings_.tokenUrl});
    }
}

// Holds the token in memory at once. storedInKeyring_ turns true only when the store reports Ok
// and no later keep has replaced the token in the meantime.
void GoogleSignIn::keep(const std::string& refreshToken, const std::string& accountName) {
    refreshToken_ = refreshToken;
    accountName_ = accountName;
    storedInKeyring_ = false;
    plat::SecureStore::shared().store(
        kRefreshTokenKey, refreshToken,
        [this, alive = alive(), refreshToken](plat::SecureStore::Status s, const std::string&) {
            if (!alive()) return;
            // Kept for this run only when the keyring did not take it.
            storedInKeyring_ = s == plat::SecureStore::Status::Ok && refreshToken_ == refreshToken;
        });
}

// A refresh token already in memory wins. Otherwise the stored one is loaded, unless a sign-in set
// one while the lookup ran. done receives whether a refresh token is now held.
void GoogleSignIn::restoreSession(std::function<void(bool)> done) {
    if (refreshToken_) {
        if (done) done(true);
        return;
    }
    plat::SecureStore::shared().lookup(
        kRefreshTokenKey, [this, alive = alive(), done](plat::SecureStore::Status s,
                                                        const std::optional<std::string>& secret,
                                                        const std::string&) {
            if (!alive()) return;
            if (s == plat::SecureStore::Status::Ok && secret && !secret->empty() &&
                !refreshToken_) {
                refreshToken_ = *secret;
                storedInKeyring_ = true;
            }
            if (done) done(refreshToken_.has_value());
        });
}

// Hands out the cached token while the clock is before its shortened expiry. Otherwise it
// refreshes with the held refresh token, or restores one first. The Token's flag is true when
// there is no usable refresh token.
void GoogleSignIn::accessToken(std::function<void(Token)> done) {
    if (accessToken_ && nowSeconds() < accessTokenExpiry_) {
        done({accessToken_, false, {}});
        return;
    }
    if (refreshToken_) {
        refresh(std::move(done));
        return;
    }
    restoreSession([this, done = std::move(done)](bool signedIn) mutable {
        if (!signedIn) {
            done({std::nullopt, true, {}});
            return;
        }
        refresh(std::move(done));
    });
}

void GoogleSignIn::invalidateAccessToken() {
    accessToken_.reset();
}

void GoogleSignIn::refresh(std::function<void(Token)> done) {
    // Queues done; only the first caller starts a request, and its answer goes to every caller
    // queued by then. The queue is moved out before the callbacks run, so a callback that asks
    // again starts a fresh queue. Callers reach this only while a refresh token is held.
    waitingForRefresh_.push_back(std::move(done));
    if (refreshing_) return;  // one refresh answers everyone waiting
    auto answer = [this](Token t) {
        auto waiting = std::move(waitingForRefresh_);
        waitingForRefresh_.clear();
        for (auto& w : waiting) w(t);
    };
    plat::HttpRequest req;
    req.url = settings_.tokenUrl;
    req.method = "POST";
    req.timeout = 60;
    req.followRedirects = false;
    req.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                   {"Accept", "application/json"}};
    req.body = formBody({{"client_id", settings_.clientId},
                         {"client_secret", settings_.clientSecret},
                         {"refresh_token", *refreshToken_},
                         {"grant_type", "refresh_token"}});
    refreshing_ =
        plat::HttpClient::shared().start(std::move(req), [this, answer](plat::HttpResponse r) {
            refreshing_ = 0;
            auto dict = r.status == 200 ? plat::parseJsonObject(r.body) : std::nullopt;
            if (dict && (*dict)["access_token"].isString()) {
                accessToken_ = (*dict)["access_token"].asString();
                accessTokenExpiry_ = nowSeconds() + (*dict)["expires_in"].asReal(3600) - 60;
                answer({accessToken_, false, {}});
                return;
            }
            // On 400 or 401, both tokens are dropped, the stored one is removed and the waiters
            // are told to sign in again, with the reason. Other failures, such as a network error
            // or 5xx, keep the refresh token for a later try.
            if (r.status == 400 || r.status == 401) {
                // The grant was revoked or expired: the user must sign in again.
                const std::string why = tokenError(r);
                refreshToken_.reset();
                accessToken_.reset();
                plat::SecureStore::shared().remove(kRefreshTokenKey, [](auto, const auto&) {});
                answer({std::nullopt, true, why});
                return;
            }
            answer({std::nullopt, false, tokenError(r)});
        });
    // A request that could not start answers all waiters at once.
    if (!refreshing_) answer({std::nullopt, false, "The token address is not usable."});
}

// Ends any sign-in attempt and clears all local state. It revokes the refresh token, or the access
// token when there is no refresh token, and only logs a failed revocation. done runs after the
// stored token is removed, without waiting for the revocation.
void GoogleSignIn::signOut(std::function<void()> done) {
    cancelSignIn();
    const auto token = refreshToken_ ? refreshToken_ : accessToken_;
    refreshToken_.reset();
    accessToken_.reset();
    accountName_.clear();
    storedInKeyring_ = false;
    if (token) {
        plat::HttpRequest req;
        req.url = settings_.revocationUrl;
        req.method = "POST";
        req.followRedirects = false;
        req.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
        req.body = formBody({{"token", *token}});
        plat::HttpClient::shared().start(std::move(req), [](plat::HttpResponse r) {
            if (r.failed() || r.status != 200)
                plat::reportProblem("Revoking the YouTube sign-in: " + tokenError(r));
        });
    }
    plat::SecureStore::shared().remove(kRefreshTokenKey, [done](auto, const auto&) {
        if (done) done();
    });
}

void GoogleSignIn::forgetStoredSession() {
    // When an instance exists in this run, its signOut does the work. Otherwise the stored token,
    // if there is one, is revoked without waiting for the answer, using the current settings. The
    // stored entry is then removed even when the lookup failed.
    if (sharedSlot()) {
        sharedSlot()->signOut();
        return;
    }
    // No sign-in was used in this run: revoke what the keyring holds, then delete it.
    const GoogleServiceSettings settings = SharingSettings::current().google;
    plat::SecureStore::shared().lookup(
        kRefreshTokenKey, [settings](plat::SecureStore::Status s,
                                     const std::optional<std::string>& secret, const std::string&) {
            if (s == plat::SecureStore::Status::Ok && secret && !secret->empty()) {
                plat::HttpRequest req;
                req.url = settings.revocationUrl;
                req.method = "POST";
                req.followRedirects = false;
                req.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
                req.body = formBody({{"token", *secret}});
                plat::HttpClient::shared().start(std::move(req), [](plat::HttpResponse) {});
            }
            plat::SecureStore::shared().remove(kRefreshTokenKey, [](auto, const auto&) {});
        });
}
