/*
 * Handles the prompts that follow a share, and the share's analytics event. The rating state lives
 * in a property list in the documents folder: userWasAskedToRateApplication writes a count and the
 * time of asking, and hasUserRatedApplication reads them to decide whether to skip the rate
 * prompt. The fan question is tracked by one user-defaults flag that either answer sets. Both
 * prompts log the answer and open a web address on yes. Only after that, and only if the view is
 * still alive, do they close the share screen or run the given follow-up.
 */
#include "Classes/Dependencies/VQHttpProxyHelper.h"
#include "Classes/Dependencies/VQSettings.h"
#include "Classes/Dependencies/VQURLUtils.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "sharing/ShareMainView.h"
#include "sharing/ShareServices.h"
#include "sharing/ShareText.h"

// The share screen's prompts after a share: rate the application (asked until it was rated,
// "properties.plist") and become a fan of the maker's page (asked once), and the share's
// analytics event.

namespace {

constexpr const char* kPropertiesFile = "properties.plist";
constexpr const char* kRateCountKey = "didUserRateApp";
constexpr const char* kRateDateKey = "didUserRateAppDateAtDate";

std::string L(const std::string& s) {
    return plat::localized(s);
}

}  // namespace

// True when the count is above 2 (rated, or declined three times) or when the last asking was less
// than 57600 seconds ago. A missing, unreadable or non-dictionary file means not rated. Example: a
// first decline stores count 1 and the current time, so the prompt is skipped until 57600 seconds
// have passed.
bool ShareMainView::hasUserRatedApplication() {
    const std::optional<plat::Value> v =
        plat::readPropertyList(plat::Paths::documentsPath(kPropertiesFile));
    if (!v || !v->isDict() || !v->contains(kRateCountKey)) return false;
    if ((*v)[kRateCountKey].asInt() > 2) return true;
    const plat::Value& date = (*v)[kRateDateKey];
    if (date.isDate() && plat::now() < date.asDate().secondsSinceReference + 57600) return true;
    return false;
}

void ShareMainView::userWasAskedToRateApplication(bool rated) {
    const std::string path = plat::Paths::documentsPath(kPropertiesFile);
    plat::Dict d;
    if (const std::optional<plat::Value> v = plat::readPropertyList(path); v && v->isDict())
        d = v->asDict();
    // The count grows by one with each asking, and a yes jumps it to 3, which
    // hasUserRatedApplication treats as done for good; a third decline also reaches 3.
    std::int64_t count = 1;
    if (auto it = d.find(kRateCountKey); it != d.end()) count = it->second.asInt() + 1;
    if (rated) count = 3;
    d[kRateCountKey] = plat::Value(count);
    // The date is rewritten on every answer, which restarts the waiting period.
    d[kRateDateKey] = plat::Value(plat::Date{plat::now()});
    // Other keys of an existing dictionary are kept, and a failed write is only reported.
    if (!plat::writePropertyList(path, plat::Value(d))) plat::reportProblem("cannot write " + path);
}

std::string ShareMainView::rateAddress() {
    // Tablets and phones use separate store ids, and the chosen id is URL-encoded into the query
    // of the primary host's rate page.
    const std::string id = plat::Device::isTablet() ? kAppStoreIdTablet : kAppStoreIdPhone;
    return VQSettings::current().primaryHost +
           "/pages/rate?type=Purple+Software&id=" + VQURLUtils::URL_UTF8EncodedString(id);
}

std::string ShareMainView::likeAddress() {
    std::string link = ShareServices::shared().fbLikeLink();
    // Without a grid link (empty or "0") the plain page address is used; otherwise the page id
    // fills the first "%@" of the template.
    if (link.empty() || link == "0")
        return "https://www.facebook.com/" + VQURLUtils::URL_UTF8EncodedString(kFacebookPageId);
    return share::fillLinkTemplate(link, kFacebookPageId);
}

void ShareMainView::showUserApplicationRateDialog() {
    std::weak_ptr<bool> alive = alive_;
    plat::Application::shared().showAlert({L("Like This App?"),
                                           L("Please rate it in the App Store!"),
                                           {L("No thanks"), L("Rate It!")},
                                           [this, alive](int button) {
                                               // Button 1 is the second title, the one asking to
                                               // rate.
                                               const bool rate = button == 1;
                                               ShareServices::shared().logEvent(
                                                   "RateAppOnAppStore",
                                                   {{"userWillRate", rate ? "yes" : "no"}});
                                               // The answer is recorded and the page opened even
                                               // after the view is gone; only the screen work below
                                               // needs the view alive.
                                               userWasAskedToRateApplication(rate);
                                               if (rate) VQHttpProxyHelper::openUrl(rateAddress());
                                               if (alive.expired() || !*alive.lock()) return;
                                               // These types return to the share menu; every other
                                               // type keeps its result panel on screen.
                                               switch (shareType_) {
                                                   case kShareMailVideo:
                                                   case kShareLibraryVideo:
                                                   case kShareFacebookImage:
                                                   case kShareMailImage:
                                                   case kShareLibraryImage:
                                                       closeShareMainViewWithActionSheetBackOn();
                                                       break;
                                                   default:
                                                       break;  // the result panel stays
                                               }
                                           }});
}

bool ShareMainView::fanQuestionAnswered() {
    return plat::UserDefaults::standard().boolForKey(kFanAnsweredKey);
}

void ShareMainView::showLikeDialog(std::function<void()> then) {
    std::weak_ptr<bool> alive = alive_;
    plat::Application::shared().showAlert({L("Yulemimic"),
                                           L("Become a fan on Facebook?"),
                                           {L("NO"), L("YES")},
                                           [this, alive, then = std::move(then)](int button) {
                                               const bool like = button == 1;
                                               ShareServices::shared().logEvent(
                                                   "FacebookLike",
                                                   {{"userWillLike", like ? "yes" : "no"}});
                                               // Either answer stands for the fan check: the
                                               // question is not asked again.
                                               auto& defaults = plat::UserDefaults::standard();
                                               defaults.setBool(kFanAnsweredKey, true);
                                               defaults.synchronize();
                                               if (like) VQHttpProxyHelper::openUrl(likeAddress());
                                               if (alive.expired() || !*alive.lock()) return;
                                               // A follow-up takes precedence; without one, only
                                               // image shares close back to the share menu.
                                               if (then)
                                                   then();
                                               else if (isShareImageMode())
                                                   closeShareMainViewWithActionSheetBackOn();
                                           }});
}

// The event's only argument is keyed "image" or "video" by the share mode, and its value is the
// given word, such as "email".
void ShareMainView::logSharedEvent(const std::string& word) {
    ShareServices::shared().logEvent("ShareMenuCompleted",
                                     {{isShareImageMode() ? "image" : "video", word}});
}
