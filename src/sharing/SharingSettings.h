#pragma once
// Where the YouTube and Facebook paths of the share screen send the user and their uploads, and
// with which application identities. Nothing here has a built-in identity: without a Google
// client id the YouTube choice explains that uploading is not set up in this build.
//
// Order of precedence: the environment, then the JSON file "sharing-settings.json" in the
// preferences folder (or the file named by YM_SHARING_SETTINGS), then the defaults below.
//
// | Setting                    | Environment               | File key                  |
// |----------------------------|---------------------------|---------------------------|
// | Google OAuth client id     | YM_YOUTUBE_CLIENT_ID      | googleClientId            |
// | Google OAuth client secret | YM_YOUTUBE_CLIENT_SECRET  | googleClientSecret        |
// | authorisation page         | YM_GOOGLE_AUTH_URL        | googleAuthorizationUrl    |
// | token endpoint             | YM_GOOGLE_TOKEN_URL       | googleTokenUrl            |
// | revocation endpoint        | YM_GOOGLE_REVOKE_URL      | googleRevocationUrl       |
// | YouTube upload endpoint    | YM_YOUTUBE_UPLOAD_URL     | youtubeUploadUrl          |
// | privacy asked for          | YM_YOUTUBE_PRIVACY        | youtubePrivacyStatus      |
// | Facebook app id            | YM_FACEBOOK_APP_ID        | facebookAppId             |
// | Facebook share dialog      | YM_FACEBOOK_DIALOG_URL    | facebookShareDialogUrl    |
// | Facebook dialog's return   | YM_FACEBOOK_REDIRECT_URL  | facebookRedirectUrl       |
// | the maker's Facebook page  | YM_FACEBOOK_PAGE_URL      | facebookPageUrl           |
#include <string>

struct GoogleServiceSettings {
    std::string clientId;
    std::string clientSecret;
    std::string authorizationUrl = "https://accounts.google.com/o/oauth2/v2/auth";
    std::string tokenUrl = "https://oauth2.googleapis.com/token";
    std::string revocationUrl = "https://oauth2.googleapis.com/revoke";
    std::string uploadUrl = "https://www.googleapis.com/upload/youtube/v3/videos";
    // What the upload asks for; the answer says what the video really got (videos uploaded
    // through an API project Google has not audited stay private).
    std::string privacyStatus = "public";

    bool isConfigured() const { return !clientId.empty(); }
};

struct FacebookSettings {
    std::string appId;  // empty: the plain sharer page, which needs no app
    std::string shareDialogUrl = "https://www.facebook.com/dialog/share";
    std::string sharerUrl = "https://www.facebook.com/sharer/sharer.php";
    std::string redirectUrl;  // where the dialog returns the browser; empty: Facebook's default
    std::string pageUrl = "https://www.facebook.com/yulemimic";
};

struct SharingSettings {
    GoogleServiceSettings google;
    FacebookSettings facebook;

    // Read once from the environment and the settings file; setCurrent replaces it (tests).
    static const SharingSettings& current();
    static void setCurrent(SharingSettings settings);
    static SharingSettings load();
    // Where the settings file is looked for.
    static std::string settingsFilePath();
};
