/*
 * Builds addresses for the Facebook Share dialog and carries out the file-sharing flow. The
 * converted file is saved through the platform photo library. Once the save succeeds, the comment
 * goes to the clipboard and the dialog opens on the configured page address. The save runs
 * asynchronously and reports through a callback, and facebookFileSharedText turns that callback's
 * result into the sentence shown on the result panel.
 */
#include "sharing/facebook/FacebookShare.h"

#include "Classes/Dependencies/VQURLUtils.h"
#include "platform/FileSystem.h"
#include "platform/Image.h"
#include "platform/Localization.h"
#include "platform/PhotoLibrary.h"
#include "platform/TextInput.h"
#include "platform/URLOpener.h"
#include "platform/UserDirs.h"

// With no app id, the plain sharer page gets only the link, as u. Otherwise the dialog gets
// app_id, display=page and href, plus redirect_uri only when one is configured.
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
    // Returns whatever the platform opener reports, so false means the address was not handed to a
    // browser.
    return plat::URLOpener::shared().openURL(facebookShareURL(settings, link));
}

void shareFileOnFacebook(const FacebookSettings& settings, const std::string& path, bool isPicture,
                         const std::string& comment, std::function<bool()> stillWanted,
                         std::function<void(const FacebookFileShared&)> done) {
    // The save callback. It first asks stillWanted, when one was given; on a no, it deletes a copy
    // that was written successfully and returns without calling done. A save error is passed on
    // with the clipboard and the browser left untouched. On success, the comment (if any) goes on
    // the clipboard and the dialog opens on settings.pageUrl, not on the file.
    auto saved = [settings, comment, stillWanted, done](const std::string& savedPath,
                                                        const std::string& error) {
        if (stillWanted && !stillWanted()) {
            // Cancelled while the copy was being written: it is not left behind.
            if (error.empty() && !savedPath.empty()) plat::removeItem(savedPath);
            return;
        }
        FacebookFileShared result;
        if (!error.empty()) {
            result.error = error;
            done(result);
            return;
        }
        if (!comment.empty()) plat::Pasteboard::setString(comment);
        result.savedPath = savedPath;
        result.pageOpened = openFacebookShareDialog(settings, settings.pageUrl);
        done(result);
    };
    // A picture is decoded first, so an unreadable file fails at once with a localized message
    // before the library is asked to save anything. A video is handed over by path.
    if (isPicture) {
        auto image = plat::Image::decodeFile(path);
        if (!image) {
            FacebookFileShared result;
            result.error = plat::localized("Cannot read converted photo!");
            done(result);
            return;
        }
        plat::PhotoLibrary::shared().saveImage(image, saved);
    } else {
        plat::PhotoLibrary::shared().saveVideo(path, saved);
    }
}

void shareFileOnFacebook(const FacebookSettings& settings, const std::string& path, bool isPicture,
                         const std::string& comment,
                         std::function<void(const std::string&, const std::string&)> done) {
    // An empty stillWanted means the result is never discarded; pageOpened is dropped from what
    // done sees.
    shareFileOnFacebook(settings, path, isPicture, comment, {},
                        [done](const FacebookFileShared& r) { done(r.savedPath, r.error); });
}

std::string facebookFileSharedText(const std::string& savedPath, bool isPicture, bool commentCopied,
                                   bool pageOpened) {
    // The first %@ in the localized sentence becomes the display form of the saved path; a
    // translation without %@ is kept as is. The browser sentence, and when commentCopied the
    // clipboard sentence, are appended, each after a space.
    std::string text = plat::localized(isPicture ? "Your postcard was saved to %@."
                                                 : "Your video was saved to %@.");
    if (auto at = text.find("%@"); at != std::string::npos)
        text.replace(at, 2, plat::pathForDisplay(savedPath));
    text += " ";
    text += pageOpened ? plat::localized("Add it to your post on the Facebook page that opened.")
                       : plat::localized(
                             "The web browser could not be opened: open Facebook "
                             "yourself and add it to your post there.");
    if (commentCopied)
        text += " " + plat::localized("Your comment is on the clipboard: paste it into the post.");
    return text;
}
