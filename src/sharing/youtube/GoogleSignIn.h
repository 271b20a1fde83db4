#pragma once
// Signing in to a Google account for YouTube uploads: OAuth 2.0 for installed applications.
//
// The consent page opens in the user's browser (URLOpener); Google sends the browser back to a
// loopback receiver on 127.0.0.1 with the authorisation code and our state, which must match.
// The code is exchanged at the token endpoint together with the PKCE verifier (S256 challenge).
// The scopes are YouTube upload plus the account's e-mail address, which is the account name
// the share form shows. The refresh token goes to the desktop keyring (SecureStore); when no
// keyring answers it is kept for this run only. Access tokens live in memory and are refreshed
// when they run out or when an upload is refused with 401. Signing out revokes the token at
// Google and deletes it from the keyring.
//
// The browser's loopback page is answered only when the outcome is known (after the code
// exchange), so it never says "Signed in" for a cancelled or failed sign-in. The token,
// refresh and revocation requests never follow redirects: their bodies carry the client
// secret, the PKCE verifier or the refresh token.
//
// Everything runs and answers on the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Http.h"
#include "platform/LoopbackReceiver.h"
#include "sharing/SharingSettings.h"

class GoogleSignIn {
  public:
    static constexpr const char* kRefreshTokenKey = "youtube-refreshToken";
    static constexpr const char* kUploadScope = "https://www.googleapis.com/auth/youtube.upload";

    enum class Outcome { SignedIn, Cancelled, Failed };
    struct Result {
        Outcome outcome = Outcome::Failed;
        std::string accountName;  // SignedIn: the account's e-mail address (may be empty)
        std::string error;        // Failed: what the user is told
    };
    // token is set on success; otherwise needsSignIn tells "ask the user to sign in" apart from
    // a failure described by error (the network, the token endpoint).
    struct Token {
        std::optional<std::string> accessToken;
        bool needsSignIn = false;
        std::string error;
    };

    explicit GoogleSignIn(GoogleServiceSettings settings);
    ~GoogleSignIn();
    GoogleSignIn(const GoogleSignIn&) = delete;
    GoogleSignIn& operator=(const GoogleSignIn&) = delete;

    // The process's instance, made from SharingSettings::current() on first use.
    static GoogleSignIn& shared();
    static void installShared(std::unique_ptr<GoogleSignIn> signIn);  // nullptr: made afresh

    const GoogleServiceSettings& settings() const { return settings_; }

    // Opens the consent page in the browser; `done` runs once, when the answer came back and
    // the code was exchanged, or when the sign-in failed or was cancelled. chooseAccount asks
    // Google to offer the account chooser ("Switch account"). A sign-in in progress is
    // cancelled first.
    void signIn(bool chooseAccount, std::function<void(Result)> done);
    void cancelSignIn();  // done runs with Cancelled
    // From opening the consent page until the code was exchanged (or the sign-in ended).
    bool isSigningIn() const { return receiver_.isListening() || exchange_ != 0; }
    // The consent page's address of the running (or last) sign-in.
    const std::string& authorizationURL() const { return authorizationURL_; }

    // A valid access token, refreshed with the refresh token (from memory or the keyring)
    // when needed.
    void accessToken(std::function<void(Token)> done);
    // The last access token was refused: the next accessToken() refreshes.
    void invalidateAccessToken();

    // Loads the refresh token and account name from the keyring, if any; done(signedIn).
    void restoreSession(std::function<void(bool signedIn)> done);
    bool hasSession() const { return refreshToken_.has_value(); }
    const std::string& accountName() const { return accountName_; }
    void setAccountName(std::string name) { accountName_ = std::move(name); }
    // Whether the refresh token reached the keyring (false: kept for this run only).
    bool sessionIsStored() const { return storedInKeyring_; }

    // Revokes the token at Google (nothing waits for the answer) and forgets it here and in
    // the keyring.
    void signOut(std::function<void()> done = {});
    // The same without an instance: what the shell's "forget all logins" does.
    static void forgetStoredSession();

  private:
    void finishSignIn(Result result);
    void received(const plat::LoopbackReceiver::Query& query, plat::LoopbackReceiver::Reply reply);
    void exchangeCode(const std::string& code);
    void refresh(std::function<void(Token)> done);
    void keep(const std::string& refreshToken, const std::string& accountName);
    std::function<bool()> alive() const;

    GoogleServiceSettings settings_;
    plat::LoopbackReceiver receiver_;
    std::function<void(Result)> signInDone_;
    // The browser waiting on the loopback answer: it is told the outcome once it is known.
    plat::LoopbackReceiver::Reply browserReply_;
    std::string verifier_, state_, redirectURI_, authorizationURL_;
    plat::HttpClient::Handle exchange_ = 0, refreshing_ = 0;
    std::vector<std::function<void(Token)>> waitingForRefresh_;

    std::optional<std::string> refreshToken_;
    std::string accountName_;
    std::optional<std::string> accessToken_;
    double accessTokenExpiry_ = 0;  // plat::now() seconds
    bool storedInKeyring_ = false;
    std::shared_ptr<bool> life_ = std::make_shared<bool>(true);
};

// The account name of an OpenID id token (its "email", else its "name"): the payload is read
// without checking the signature, which is safe only for a token received straight from the
// token endpoint over TLS.
std::string accountNameFromIdToken(const std::string& idToken);
// "application/x-www-form-urlencoded" body of the pairs.
std::string formBody(const std::vector<std::pair<std::string, std::string>>& pairs);
