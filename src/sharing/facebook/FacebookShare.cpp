#include "sharing/facebook/FacebookShare.h"

#include "Classes/Dependencies/VQURLUtils.h"
#include "platform/Image.h"
#include "platform/Localization.h"
#include "platform/PhotoLibrary.h"
#include "platform/TextInput.h"
#include "platform/URLOpener.h"
#include "platform/UserDirs.h"

std::string facebookShareURL(const FacebookSettings& settings, const std::string& link) {
    if (settings.appId.empty())
        return VQURLUtils::urlStringWithParameters(
            settings.sharerUrl, VQURLUtils::createQueryStringFromPairs({{"u", link}}));
    std::vector<std::pair<std::string, std::string>> query = {
        {"app_id", settings.appId}, {"display", "page"}, {"href", link}};
    if (!settings.redirectUrl.empty()) query.emplace_back("redirect_uri", settings.redirectUrl);
    return VQURLUtils::urlStringWithParameters(settings.shareDialogUrl,
                                               VQURLUtils::createQueryStringFromPairs(query));
}

bool openFacebookShareDialog(const FacebookSettings& settings, const std::string& link) {
    return plat::URLOpener::shared().openURL(facebookShareURL(settings, link));
}

void shareFileOnFacebook(const FacebookSettings& settings, const std::string& path, bool isPicture,
                         const std::string& comment,
                         std::function<void(const std::string&, const std::string&)> done) {
    auto saved = [settings, comment, done](const std::string& savedPath, const std::string& error) {
        if (!error.empty()) {
            done({}, error);
            return;
        }
        if (!comment.empty()) plat::Pasteboard::setString(comment);
        openFacebookShareDialog(settings, settings.pageUrl);
        done(savedPath, {});
    };
    if (isPicture) {
        auto image = plat::Image::decodeFile(path);
        if (!image) {
            done({}, plat::localized("Cannot read converted photo!"));
            return;
        }
        plat::PhotoLibrary::shared().saveImage(image, saved);
    } else {
        plat::PhotoLibrary::shared().saveVideo(path, saved);
    }
}

std::string facebookFileSharedText(const std::string& savedPath, bool isPicture,
                                   bool commentCopied) {
    std::string text = plat::localized(isPicture ? "Your postcard was saved to %@."
                                                 : "Your video was saved to %@.");
    if (auto at = text.find("%@"); at != std::string::npos)
        text.replace(at, 2, plat::pathForDisplay(savedPath));
    text += " ";
    text += plat::localized(isPicture ? "Add it to your post on the Facebook page that opened."
                                      : "Add it to your post on the Facebook page that opened.");
    if (commentCopied)
        text += " " + plat::localized("Your comment is on the clipboard: paste it into the post.");
    return text;
}
