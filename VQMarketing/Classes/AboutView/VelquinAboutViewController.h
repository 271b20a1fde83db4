#pragma once
// The about screen: the maker's page ("about.html" among the application's resources, with its
// pictures beside it) in a web view, and up to three icons under it for the maker's Facebook
// page, its Twitter page and the newsletter, each shown only when the promotion server supplied
// what it needs. Links in the page open outside the application (web and mail links only).
#include <string>
#include <vector>

#include "Classes/Newsletter/NewsletterController.h"
#include "Classes/Utils/VQNamedControls.h"
#include "platform/ViewController.h"
#include "platform/WebView.h"

class VelquinAboutViewControllerDelegate {
  public:
    virtual ~VelquinAboutViewControllerDelegate() = default;
    virtual void closeVelquinAbout() = 0;
};

class VelquinAboutViewController : public plat::ViewController,
                                   public plat::WebViewDelegate,
                                   public NewsletterHost,
                                   public VQNamedControls {
  public:
    // The identifier that fills the Facebook link's placeholder.
    static constexpr const char* kFacebookPageId = "Velquin";

    VelquinAboutViewController();
    void setDelegate(VelquinAboutViewControllerDelegate* d) { delegate_ = d; }
    bool landscape() const { return false; }

    void touchFacebook();
    void touchTwitter();
    void touchNewsletter();
    void closeView();
    static void logTouchEvent(const std::string& clicked);
    void didCloseNewsletterSubscription() override {}

    // Tapped links are refused here and handed to the desktop (web and mail links only);
    // everything else loads.
    bool webViewShouldStartLoad(plat::WebView& view, const std::string& url,
                                plat::NavigationType type) override;
    // The link the Facebook icon opens ("%@" filled by plain substitution).
    static std::string facebookURL();

    plat::WebView* webView() const { return webView_; }
    // The icons shown, left to right ("facebook", "twitter", "newsletter").
    const std::vector<std::pair<std::string, plat::Button*>>& icons() const { return icons_; }
    plat::Button* closeButton() const { return closeButton_; }
    // "close", "facebook", "twitter", "newsletter".
    plat::Button* controlNamed(const std::string& name) override;

  protected:
    std::unique_ptr<plat::View> loadView() override;

  private:
    VelquinAboutViewControllerDelegate* delegate_ = nullptr;
    bool isIpad_ = false;
    plat::WebView* webView_ = nullptr;
    plat::Button* closeButton_ = nullptr;
    std::vector<std::pair<std::string, plat::Button*>> icons_;
};
