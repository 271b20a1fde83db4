#pragma once
// Sharing on Facebook as Facebook allows it today: apps no longer post to a person's timeline,
// so links go through Facebook's Share dialog in the browser (no login, no token), and a video
// or a picture is saved where the user can pick it on Facebook's own page, with the comment on
// the clipboard.
#include <functional>
#include <string>

#include "sharing/SharingSettings.h"

// The Share dialog's address for a link: the dialog with the app id and our return address
// when an app id is set, else Facebook's plain sharer page. Every value is percent-encoded.
std::string facebookShareURL(const FacebookSettings& settings, const std::string& link);

// Opens the Share dialog for the link in the browser; false when it could not be opened.
bool openFacebookShareDialog(const FacebookSettings& settings, const std::string& link);

// What shareFileOnFacebook did: the saved file (or what failed) and whether the browser opened.
struct FacebookFileShared {
    std::string savedPath;
    std::string error;  // empty on success
    bool pageOpened = false;
};

// Saves a video (or a picture) into the user's Videos (Pictures) folder, puts the comment on
// the clipboard (when there is one) and opens the Share dialog with the maker's page. `done`
// runs on the main thread with the saved file's path, or with what failed.
//
// `stillWanted` is asked when the save has finished: when it answers false (the user cancelled,
// the screen is gone) the copy just saved is deleted again, the clipboard and the browser are
// left alone and `done` does not run.
void shareFileOnFacebook(const FacebookSettings& settings, const std::string& path, bool isPicture,
                         const std::string& comment, std::function<bool()> stillWanted,
                         std::function<void(const FacebookFileShared&)> done);
void shareFileOnFacebook(
    const FacebookSettings& settings, const std::string& path, bool isPicture,
    const std::string& comment,
    std::function<void(const std::string& savedPath, const std::string& error)> done);

// What the Facebook result panel says after shareFileOnFacebook: where the file is, that the
// comment is on the clipboard, and where to add the file (the page that opened, or Facebook
// opened by hand when the browser could not be started).
std::string facebookFileSharedText(const std::string& savedPath, bool isPicture, bool commentCopied,
                                   bool pageOpened = true);
