#pragma once
// A web view for local pages: HTML laid out by litehtml and drawn with cairo and pango. It loads
// an HTML string or a file with a base URL (pictures and style sheets next to the page are
// found), shows text, links and pictures, scrolls long pages, reports a finished load, and asks
// its delegate before following a link. Local links (files) load in the view; other links are
// handed to the desktop (browser, mail program). Media it cannot play (embedded videos) shows a
// poster with a play mark; a click on it opens the video's page outside.
#include <memory>
#include <string>
#include <vector>

#include "platform/ScrollView.h"

namespace plat {

class WebView;

enum class NavigationType { LinkClicked, Other };

class WebViewDelegate {
  public:
    virtual ~WebViewDelegate() = default;
    // Asked before every load; false refuses it (the page stays as it is).
    virtual bool webViewShouldStartLoad(WebView&, const std::string& url, NavigationType type) {
        (void)url;
        (void)type;
        return true;
    }
    virtual void webViewDidStartLoad(WebView&) {}
    virtual void webViewDidFinishLoad(WebView&) {}
    virtual void webViewDidFailLoad(WebView&, const std::string& error) { (void)error; }
};

class WebView : public ScrollView {
  public:
    explicit WebView(Rect frame = {});
    ~WebView() override;

    void setWebDelegate(WebViewDelegate* d) { webDelegate_ = d; }
    // Loads the page; the load finishes on a later turn of the run loop (webViewDidFinishLoad).
    // baseURL is a folder or file path, or a file:// or http(s) URL; relative links, pictures
    // and style sheets are resolved against it.
    void loadHTMLString(const std::string& html, const std::string& baseURL);
    // A local file (path or file:// URL); a missing file fails the load (webViewDidFailLoad).
    void loadFile(const std::string& pathOrFileURL);
    void stopLoading();
    bool isLoading() const { return loading_; }
    const std::string& title() const { return title_; }
    const std::string& baseURL() const { return base_; }
    // The URL a link on the page resolves to.
    std::string resolveURL(const std::string& href) const;

    // Layout facts for tests and screens: the page's height at the view's width, and where the
    // first element matching a CSS selector lies in page coordinates (empty when none).
    double documentHeight();
    Rect elementRect(const std::string& selector);
    // The text of the page, as laid out (tests).
    std::string documentText();
    // Buttons over the media the view cannot play (in page order).
    std::vector<Button*> mediaButtons() const;
    // The page address a media source is shown at (YouTube player URLs become watch pages).
    static std::string mediaPageURL(const std::string& src);

    void touchesBegan(const TouchList& t) override;
    void touchesMoved(const TouchList& t) override;
    void touchesEnded(const TouchList& t) override;
    void draw(Canvas& c) const override;

    struct Impl;

  private:
    void ensureLayout();
    void linkClicked(const std::string& href);
    void follow(const std::string& url);
    void finishLoad(std::uint64_t generation);

    WebViewDelegate* webDelegate_ = nullptr;
    std::unique_ptr<Impl> impl_;
    std::string title_, base_;
    bool loading_ = false;
    std::uint64_t generation_ = 0;
    std::vector<Button*> media_;
};

}  // namespace plat
