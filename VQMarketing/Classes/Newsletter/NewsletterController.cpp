/*
 * Runs the newsletter subscription flow: it decides from "letter.txt" whether to ask, shows a
 * yes/no alert, composes a mail carrying a subscription token, records each ask in "letter.txt"
 * and tells the host when the flow ends. The shared controller lives in a static slot, and the
 * destructors of hosts and delegates call forget so that the controller drops pointers to them.
 * Alert, mail and delayed-close callbacks hold alive_ weakly and do nothing once the controller is
 * gone. Calls run in this order: check, invitation alert, answer, mail, result alert or delayed
 * close, closeFlow.
 */
#include "Classes/Newsletter/NewsletterController.h"

#include "Classes/Dependencies/VQSettings.h"
#include "Classes/Dependencies/VQURLUtils.h"
#include "Classes/Dependencies/VQUtils.h"
#include "Classes/Grid/VQAppsGrid.h"
#include "VQAnalitics/VQAnalitics.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/FileSystem.h"
#include "platform/Localization.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"

namespace {

// The slot is created on first use. resetShared empties it, and the next sharedNewsletter call
// makes a fresh controller.
std::unique_ptr<NewsletterController>& sharedSlot() {
    static std::unique_ptr<NewsletterController> shared;
    return shared;
}

// Only maxFileBytes is used by name here; the whole set bounds the parser.
constexpr plat::PlistLimits kLetterLimits{100, 64 * 1024, 8, 64 * 1024};

// "letter.txt", or nothing when it is missing or cannot be read.
std::optional<plat::Dict> readLetter() {
    const auto read =
        plat::readFileBounded(NewsletterController::letterFilePath(), kLetterLimits.maxFileBytes);
    // An unreadable or oversized file counts as no letter, the same as a missing one.
    if (read.status != plat::FileRead::Status::Ok) return std::nullopt;
    const auto value = plat::parsePropertyList(read.bytes, nullptr, kLetterLimits);
    // Any top-level value that is not a dictionary also counts as no letter.
    if (!value || !value->isDict()) return std::nullopt;
    return value->asDict();
}

}  // namespace

NewsletterHost::~NewsletterHost() {
    NewsletterController::forget(this);
}

NewsletterControllerDelegate::~NewsletterControllerDelegate() {
    NewsletterController::forget(this);
}

void NewsletterController::forget(const NewsletterHost* host) {
    // Only the existing shared controller is checked, and only when it holds this very host;
    // forget never creates a controller.
    if (auto& shared = sharedSlot(); shared && shared->viewCont_ == host)
        shared->viewCont_ = nullptr;
}

void NewsletterController::forget(const NewsletterControllerDelegate* delegate) {
    if (auto& shared = sharedSlot(); shared && shared->delegate_ == delegate)
        shared->delegate_ = nullptr;
}

NewsletterController& NewsletterController::sharedNewsletter() {
    auto& slot = sharedSlot();
    if (!slot) slot = std::make_unique<NewsletterController>();
    return *slot;
}

void NewsletterController::resetShared() {
    sharedSlot().reset();
}

std::string NewsletterController::letterFilePath() {
    return VQUtils::documentsPath("letter.txt");
}

// The same salt and device identifier always give the same token: "tkn" followed by the SHA-1
// string.
std::string NewsletterController::getNewCode() {
    return "tkn" + VQURLUtils::sha1StringWithString(VQSettings::current().newsletterSalt +
                                                    plat::Device::current().uniqueIdentifier);
}

bool NewsletterController::canUserSubscribeToNewsletter() {
    VQAppsGrid* grid = VQAppsGrid::sharedAppsGrid();
    return plat::MailComposer::shared().canSendMail() && !grid->newsletterSubscriptionCode() &&
           grid->newsletterSubscribeEmail().has_value();
}

// A true answer means "do not ask". lastAskCount_ is cleared first, so every early return leaves 0
// for the dialog. Without mail, with a known code or without an address, the answer is true; with
// no letter it is false.
bool NewsletterController::hasUserSubscribedToNewsletter() {
    lastAskCount_ = 0;
    if (!plat::MailComposer::shared().canSendMail()) return true;
    VQAppsGrid* grid = VQAppsGrid::sharedAppsGrid();
    if (grid->newsletterSubscriptionCode() || !grid->newsletterSubscribeEmail()) return true;
    const auto letter = readLetter();
    if (!letter) return false;
    if (auto code = letter->find("code"); code != letter->end() && code->second.isString()) {
        // A stored code, of any value, means subscribed; "none" is also sent to the grid.
        if (code->second.asString() == "none") forceGridUpdateWithCode("none");
        return true;
    }
    const auto count = letter->find("askCount");
    if (count == letter->end() || !(count->second.isInt() || count->second.isReal())) return false;
    // A real count is truncated, e.g. 1.9 becomes 1.
    lastAskCount_ = int(count->second.isInt() ? count->second.asInt() : count->second.asReal());
    // Counts of 0 or 1 fall through to the date test: asking is due only once kAskAgainAfter
    // seconds have passed since askDate. A missing askDate is taken as 0.
    if (lastAskCount_ > 1) return true;
    double askDate = 0;
    if (auto d = letter->find("askDate"); d != letter->end() && d->second.isDate())
        askDate = d->second.asDate().secondsSinceReference;
    return plat::now() - askDate < kAskAgainAfter;
}

bool NewsletterController::checkIfUserHasSubscribedToNewsletter(NewsletterHost* host) {
    const bool subscribed = hasUserSubscribedToNewsletter();
    if (!subscribed) showNewsletterSubscribeDialog(host, lastAskCount_);
    return subscribed;
}

void NewsletterController::showNewsletterSubscribeDialog(NewsletterHost* host, int askCount) {
    didSendNewsletterMail_ = false;
    // Example: askCount 1 gives " 2"; a negative count gives " about". The suffix is appended to
    // the analytics event names.
    eventAppendAskCount_ = askCount < 0 ? " about" : " " + std::to_string(askCount + 1);
    viewCont_ = host;
    plat::Application::Alert alert;
    alert.message = plat::localized("Subscribe to Chattercrew Newsletter?");
    alert.buttons = {plat::localized("NO"), plat::localized("YES")};
    alert.tag = kInvitationTag;
    std::weak_ptr<NewsletterController*> weak = alive_;
    alert.onDismiss = [weak](int index) {
        if (auto self = weak.lock()) (*self)->invitationAnswered(index);
    };
    plat::Application::shared().showAlert(std::move(alert));
    didShowNewsletterAlert_ = true;
}

void NewsletterController::invitationAnswered(int buttonIndex) {
    // Index 1 is "YES" (the buttons are NO, YES); any other index is recorded as a refusal.
    if (buttonIndex == 1) {
        VQAnalitics::logNewsletterSubscription("subscribe" + eventAppendAskCount_);
        showNewsleterRegisterEmailView();
    } else {
        VQAnalitics::logNewsletterSubscription("no" + eventAppendAskCount_);
        userWasAskedToSubscribeToNewsletter(false, std::nullopt);
        closeFlow();
    }
}

void NewsletterController::showNewsleterRegisterEmailView() {
    didSendNewsletterMail_ = false;
    VQAppsGrid* grid = VQAppsGrid::sharedAppsGrid();
    // Without a subscription address the flow ends without an alert or a record.
    if (!grid->newsletterSubscribeEmail()) {
        closeFlow();
        return;
    }
    // The token is made before the mail check, so pendingCode_ is set even when the error alert
    // follows, although nothing is written to the letter then.
    pendingCode_ = getNewCode();
    auto& mail = plat::MailComposer::shared();
    if (!mail.canSendMail()) {
        showResultAlert("Error",
                        plat::localized("Cannot send email, your email client is not configured."));
        return;
    }
    plat::MailMessage message;
    message.to = {*grid->newsletterSubscribeEmail()};
    message.subject = grid->newsletterSubscribeSubject()
                          ? *grid->newsletterSubscribeSubject()
                          : plat::localized("I subscribe to the Chattercrew Newsletter");
    if (grid->newsletterSubscribeBody())
        message.body = *grid->newsletterSubscribeBody();
    else
        message.body =
            plat::localized("Notify me about new apps and other fun stuff from Velquin.") + "\n\n" +
            plat::localized("Subscription token:") + " ";
    // The token always ends the body; the default body ends with the token label and a space, so
    // the token follows it.
    message.body += pendingCode_;
    std::weak_ptr<NewsletterController*> weak = alive_;
    mail.compose(std::move(message), [weak](plat::MailResult result, const std::string& error) {
        if (auto self = weak.lock()) (*self)->mailFinished(result, error);
    });
}

void NewsletterController::mailFinished(plat::MailResult result, const std::string& error) {
    switch (result) {
        case plat::MailResult::Saved:
        case plat::MailResult::HandedOver:
            // Ready to send, not sent: the invitation counts as asked (not accepted), so it may
            // come again when it is due and the server has still not heard of the subscription.
            userWasAskedToSubscribeToNewsletter(false, std::nullopt);
            showResultAlert("Info", plat::MailComposer::resultMessage(result, error));
            return;
        case plat::MailResult::Sent:
            VQAnalitics::logNewsletterSubscriptionEmailSent(eventAppendAskCount_);
            didSendNewsletterMail_ = true;
            // Writing askCount 2 and the code makes later checks read the user as subscribed.
            userWasAskedToSubscribeToNewsletter(true, pendingCode_);
            showResultAlert("Info", plat::MailComposer::resultMessage(result, error));
            return;
        case plat::MailResult::Failed:
            userWasAskedToSubscribeToNewsletter(false, std::nullopt);
            showResultAlert("Error", plat::MailComposer::resultMessage(result, error));
            return;
        case plat::MailResult::Cancelled:
            userWasAskedToSubscribeToNewsletter(false, std::nullopt);
            // A cancelled mail closes without a result alert.
            closeMailScreenSoon();
            return;
    }
}

void NewsletterController::showResultAlert(const std::string& title, const std::string& message) {
    plat::Application::Alert alert;
    alert.title = plat::localized(title);
    alert.message = message;
    alert.buttons = {plat::localized("OK")};
    alert.tag = kResultTag;
    std::weak_ptr<NewsletterController*> weak = alive_;
    alert.onDismiss = [weak](int) {
        if (auto self = weak.lock()) (*self)->closeMailScreenSoon();
    };
    plat::Application::shared().showAlert(std::move(alert));
}

void NewsletterController::closeMailScreenSoon() {
    std::weak_ptr<NewsletterController*> weak = alive_;
    // The delegate hears of a sent mail only here, and it is cleared after every close, so it must
    // be set again for the next flow.
    plat::RunLoop::main().performAfterDelay(this, "closeMailScreen", kCloseDelay, [weak] {
        auto self = weak.lock();
        if (!self) return;
        NewsletterController& c = **self;
        if (c.didSendNewsletterMail_ && c.delegate_) c.delegate_->newsletterSubscriptionMailSent();
        c.didSendNewsletterMail_ = false;
        c.delegate_ = nullptr;
        c.closeFlow();
    });
}

void NewsletterController::closeFlow() {
    // viewCont_ is cleared before the host is called, so a host that starts a new flow from the
    // callback keeps its new registration.
    NewsletterHost* host = viewCont_;
    viewCont_ = nullptr;
    if (host) host->didCloseNewsletterSubscription();
}

void NewsletterController::forceGridUpdateWithCode(const std::string& code) {
    VQAppsGrid* grid = VQAppsGrid::sharedAppsGrid();
    grid->setNewsletterSubscriptionCodeToSend(code);
    // A refresh is forced only while the grid's request counter is at most 9; otherwise the code
    // is only stored for sending.
    if (grid->gridRequestsCounter() <= 9) {
        grid->setForceGridRefreshFlag(true);
        grid->updateGridItemsIfNeeded();
    }
}

void NewsletterController::userWasAskedToSubscribeToNewsletter(
    bool accepted, const std::optional<std::string>& code) {
    // Read, change, write: the letter's other keys are kept, and a missing file starts empty.
    // Example: a first refusal moves askCount 0 to 1, so the user is asked again after the wait; a
    // second refusal makes it 2, and the user is not asked again. An accepted ask always writes 2.
    plat::Dict letter = readLetter().value_or(plat::Dict{});
    std::int64_t count = 0;
    if (auto c = letter.find("askCount");
        c != letter.end() && (c->second.isInt() || c->second.isReal()))
        count = c->second.isInt() ? c->second.asInt() : std::int64_t(c->second.asReal());
    letter["askCount"] = plat::Value(accepted ? std::int64_t{2} : count + 1);
    letter["askDate"] = plat::Value(plat::Date{plat::now()});
    // Without a new code, any earlier stored code is kept.
    if (code) letter["code"] = plat::Value(*code);
    plat::writePropertyList(letterFilePath(), plat::Value(letter));
}
