#include "sharing/FacebookSharePath.h"

#include "platform/Application.h"
#include "platform/Localization.h"
#include "platform/UserDefaults.h"
#include "sharing/ShareMainView.h"

void FacebookSharePath::showFacebookUpload() {
    ShareMainView* share = &share_;
    plat::Application::shared().showAlert(
        {plat::localized("Facebook"),
         plat::localized("Sharing to Facebook is not available in this version yet."),
         {plat::localized("OK")},
         [share](int) { share->closeShareMainViewWithActionSheetBackOn(); }});
}

void FacebookSharePath::facebookStreamPublish() {
    showFacebookUpload();
}

void FacebookSharePath::facebookLogin() {
    showFacebookUpload();
}

void FacebookSharePath::logout() {
    auto& defaults = plat::UserDefaults::standard();
    defaults.removeObject("facebook-accessToken");
    defaults.removeObject("facebook-expirationDate");
    defaults.synchronize();
}
