#pragma once
// The news splash: the news picture, its title and text, an action button that opens the news
// link and a close button. The news object presents it and handles its buttons as the splash's
// delegate; the splash knows nothing else of the news object.
#include "Classes/News/VQNewsItem.h"
#include "Classes/Utils/VQNamedControls.h"
#include "platform/ViewController.h"

// Receives the splash's buttons (each at most once per splash): the news object.
class VQNewsViewControllerDelegate {
  public:
    virtual ~VQNewsViewControllerDelegate() = default;
    virtual void didClickOnNewsActionButton(const VQNewsItem& /*item*/) {}
    virtual void didClickOnNewsImageButton(const VQNewsItem& /*item*/) {}
    virtual void didClickOnNewsCloseButton(const VQNewsItem& /*item*/) {}
};

class VQNewsViewController : public plat::ViewController, public VQNamedControls {
  public:
    VQNewsViewController(VQNewsItem item, VQNewsViewControllerDelegate& delegate);
    ~VQNewsViewController() override;

    // The news picture's area: 194 by 194 points.
    static plat::Rect getBtnImageSmallRect();
    // Where the parts go, in points, for a tablet, a phone in portrait or in landscape.
    struct Layout {
        plat::Size view;
        const char* background;
        const char* overlay;
        plat::Rect overlayFrame;
        plat::Rect picture;
        plat::Rect title;
        double titleFontSize;
        plat::Rect description;
        double actionTop;    // the action button's top; centred across the view
        double actionLeft;   // or, when not negative, its left edge
        double actionWidth;  // 0: the picture's width
        double closeMargin;  // from the top and right edges
        const char* actionPicture;
        const char* closePicture;
    };
    static Layout layoutFor(bool tablet, bool landscape);
    // The card of the phone's portrait picture ("wealth-splash-background.png", drawn in the
    // middle of its 480 points); layoutFor's phone rectangles are from the card's top.
    static constexpr double kPhoneCardHeight = 420;

    const VQNewsItem& newsItem() const { return item_; }
    double newsDisplayTime() const { return newsDisplayTime_; }
    void setNewsDisplayTime(double t) { newsDisplayTime_ = t; }
    bool hidStatusBar() const { return hidStatusBar_; }

    void clickActionButton();
    void clickIconButton();
    void clickCloseButton();

    plat::Button* actionButton() const { return actionButton_; }
    plat::Button* iconButton() const { return iconButton_; }
    plat::Button* closeButton() const { return closeButton_; }
    plat::Label* titleLabel() const { return titleLabel_; }
    plat::Label* descriptionLabel() const { return descriptionLabel_; }
    // "close", "action" and "picture".
    plat::Button* controlNamed(const std::string& name) override;

  protected:
    std::unique_ptr<plat::View> loadView() override;

  private:
    VQNewsItem item_;
    VQNewsViewControllerDelegate& delegate_;
    bool isIpad_ = false;
    bool landscape_ = false;
    bool hidStatusBar_ = false;
    bool closing_ = false;
    double closeTop_ = 0;  // where the card starts (the close button sits on it)
    double newsDisplayTime_ = 0;
    plat::Button* actionButton_ = nullptr;
    plat::Button* iconButton_ = nullptr;
    plat::Button* closeButton_ = nullptr;
    plat::Label* titleLabel_ = nullptr;
    plat::Label* descriptionLabel_ = nullptr;
};
