#pragma once
// The newsletter invitation. Subscribing sends a mail, prepared here, to the address the
// promotion server names ("subscriptionEmail"); the mail carries a token derived from the device
// ("tkn" + SHA-1 of the shared salt and the device id), by which the server recognises the
// subscription and later reports it ("subscribed"). The main screen invites at most twice, two
// days apart, and never again once the user accepted; the about screen offers it on demand.
// What the user answered is kept in "letter.txt" (a property-list dictionary: "askCount",
// "askDate", "code"). The salt is a promotion setting and is never logged. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/MailComposer.h"
#include "platform/Value.h"

// The screen the flow runs over; told when the flow has ended. A host that goes away while the
// flow runs (the about screen closed while the mail program starts) leaves it: the flow goes on
// without telling anyone.
class NewsletterHost {
  public:
    virtual ~NewsletterHost();
    virtual void didCloseNewsletterSubscription() {}
};

// Told when a subscription mail was sent; forgotten when it goes away.
class NewsletterControllerDelegate {
  public:
    virtual ~NewsletterControllerDelegate();
    virtual void newsletterSubscriptionMailSent() {}
};

class NewsletterController {
  public:
    static constexpr int kInvitationTag = 766;
    static constexpr int kResultTag = 888;
    static constexpr double kAskAgainAfter = 172800;  // two days
    static constexpr double kCloseDelay = 0.5;

    static NewsletterController& sharedNewsletter();
    // Forgets the shared controller (tests, a new data folder).
    static void resetShared();

    // Mail can be sent, the server has not reported a subscription, an address is known.
    static bool canUserSubscribeToNewsletter();
    // The due check: true means that no invitation is due now.
    bool hasUserSubscribedToNewsletter();
    // Runs the due check and, when an invitation is due, shows it over the host. Answers the due
    // check's result.
    bool checkIfUserHasSubscribedToNewsletter(NewsletterHost* host);
    // Shows the invitation; a negative count means it was opened from the about screen.
    void showNewsletterSubscribeDialog(NewsletterHost* host, int askCount);
    void forceGridUpdateWithCode(const std::string& code);
    // Records an invitation in "letter.txt": accepted sets "askCount" to 2, otherwise it counts
    // up; "askDate" is now; "code" when given.
    void userWasAskedToSubscribeToNewsletter(bool accepted, const std::optional<std::string>& code);

    // "tkn" followed by the SHA-1 text of the salt and the device's unique identifier.
    static std::string getNewCode();
    static std::string letterFilePath();

    bool didShowNewsletterAlert() const { return didShowNewsletterAlert_; }
    bool didSendNewsletterMail() const { return didSendNewsletterMail_; }
    int lastAskCount() const { return lastAskCount_; }
    const std::string& eventAppendAskCount() const { return eventAppendAskCount_; }
    NewsletterControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(NewsletterControllerDelegate* d) { delegate_ = d; }
    bool isFlowRunning() const { return viewCont_ != nullptr; }
    // A host or delegate is going away: the shared controller drops its pointer to it.
    static void forget(const NewsletterHost* host);
    static void forget(const NewsletterControllerDelegate* delegate);

  private:
    void invitationAnswered(int buttonIndex);
    void showNewsleterRegisterEmailView();
    void mailFinished(plat::MailResult result, const std::string& error);
    void showResultAlert(const std::string& title, const std::string& message);
    void closeMailScreenSoon();
    void closeFlow();

    NewsletterControllerDelegate* delegate_ = nullptr;  // not owned
    bool didSendNewsletterMail_ = false;
    bool didShowNewsletterAlert_ = false;
    int lastAskCount_ = 0;
    NewsletterHost* viewCont_ = nullptr;  // while the flow runs
    std::string eventAppendAskCount_;
    std::string pendingCode_;
    std::shared_ptr<NewsletterController*> alive_ = std::make_shared<NewsletterController*>(this);
};
