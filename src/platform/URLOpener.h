#pragma once
// Opening URLs outside the app (browser, mail program) and showing folders in the file manager.
//
// Only http, https and mailto URLs, and URLs of the app's own schemes, are ever opened; canOpenURL
// answers from the same rule, so "is this application installed?" questions about other apps'
// schemes answer no. A URL of one of the app's own schemes is handed back to the app through
// ownURLHandler when one is set.
//
// Back ends: DesktopURLOpener (xdg-open, started with an argument vector, never a shell) and
// RecordingURLOpener (records what would have been opened). Until the shell installs the desktop
// back end at start-up, the recording one is in place, so nothing leaves the process in tests.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat {

class URLOpener {
  public:
    virtual ~URLOpener() = default;

    static URLOpener& shared();
    static void install(std::unique_ptr<URLOpener> opener);  // nullptr: back to recording

    // The scheme of the URL in lower case, or empty when it has none (or an invalid one).
    static std::string schemeOf(const std::string& url);

    // Schemes that belong to this app ("yulemimic"); stored in lower case.
    void addOwnScheme(const std::string& scheme);
    const std::vector<std::string>& ownSchemes() const { return ownSchemes_; }
    std::function<bool(const std::string& url)> ownURLHandler;

    bool canOpenURL(const std::string& url) const;
    // False when the URL is refused by the rule, contains spaces or control characters, or the
    // opener could not be started.
    bool openURL(const std::string& url);
    // Shows a local folder in the user's file manager.
    bool showFolder(const std::string& path);

  protected:
    virtual bool launchURL(const std::string& url) = 0;
    virtual bool launchFolder(const std::string& path) = 0;

  private:
    std::vector<std::string> ownSchemes_;
};

class DesktopURLOpener : public URLOpener {
  protected:
    bool launchURL(const std::string& url) override;
    bool launchFolder(const std::string& path) override;
};

class RecordingURLOpener : public URLOpener {
  public:
    std::vector<std::string> openedURLs;
    std::vector<std::string> shownFolders;
    bool answer = true;  // what a launch answers

  protected:
    bool launchURL(const std::string& url) override;
    bool launchFolder(const std::string& path) override;
};

}  // namespace plat
