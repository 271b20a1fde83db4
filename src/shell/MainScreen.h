#pragma once
// What the application delegate needs of the screens it shows.
#include <functional>
#include <memory>
#include <string>

#include "Classes/News/VQNews.h"
#include "platform/View.h"

class MimicorViewController;

// A full-screen screen that may present another screen modally over itself.
class Screen {
  public:
    virtual ~Screen() = default;
    virtual plat::View& view() = 0;
    // The screen shown modally over this one, or nullptr.
    virtual Screen* presentedScreen() const { return nullptr; }
};

// The main screen (the character controller). It is the news host as well.
class MainScreen : public Screen, public VQNewsDelegate {
  public:
    // Hands the screen's root view over to the window's view tree.
    virtual std::unique_ptr<plat::View> takeView() = 0;
    // The screen's view has reached the window (the last step of the launch): the screen sets
    // itself up now, once: its intro, listening, the microphone alert and pending news start
    // with the news host, the launch flags and the window in place.
    virtual void loadViewIfNeeded() {}
    virtual void setDidStartViaOpenURL(bool didStart) = 0;
    // The app grid has arrived (shows or hides the gallery button). Neutral by default.
    virtual void gridHasBeenLoaded() {}
    // The character controller behind this screen, for the script driver; nullptr if none.
    virtual MimicorViewController* characterController() { return nullptr; }

    // News host answers: the main screen never blocks a splash for a push notification, and
    // blocks it while the launch is the return from a single sign-on.
    bool didReceivePushNotification() override { return false; }
    bool isSingleSignOnStart() override;
};

// Creates the main screen from its interface description ("YulemimicViewControllerIpad" on a
// tablet, "YulemimicViewController" otherwise).
using MainScreenFactory = std::function<std::unique_ptr<MainScreen>(const std::string& nibName)>;

// The app's own main screen (see MainScreenFactory.cpp). The process entry installs it as the
// delegate's factory.
std::unique_ptr<MainScreen> makeMainScreen(const std::string& nibName);
