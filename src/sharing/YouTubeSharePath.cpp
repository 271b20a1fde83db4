#include "sharing/YouTubeSharePath.h"

#include "platform/Application.h"
#include "platform/Localization.h"
#include "sharing/ShareMainView.h"

void YouTubeSharePath::showYouTubeUpload() {
    ShareMainView* share = &share_;
    plat::Application::shared().showAlert(
        {plat::localized("YouTube"),
         plat::localized("Sharing to YouTube is not available in this version yet."),
         {plat::localized("OK")},
         [share](int) { share->closeShareMainViewWithActionSheetBackOn(); }});
}

void YouTubeSharePath::justShowYouTubeFinished() {
    showYouTubeUpload();
}
