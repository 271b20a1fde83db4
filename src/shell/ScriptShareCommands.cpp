/*
 * Implements the video, share and press script commands against the share menu (Preshare), the
 * share screen, the postcard editor and video making. Controls are found by name and tapped as a
 * finger would tap them. Instead of returning a delay, share and video later call runNext
 * themselves. share polls until no video conversion has run for two seconds, and video waits for
 * the conversion's callback. Both callbacks first check finished_, so one arriving after the run
 * has ended does nothing.
 */
#include <chrono>
#include <iostream>
#include <thread>

#include "character/MimicorViewController.h"
#include "platform/View.h"
#include "platform/ViewController.h"
#include "sharing/MakeVideoController.h"
#include "sharing/PostcardEdit.h"
#include "sharing/Preshare.h"
#include "sharing/ShareMainView.h"
#include "sharing/ShareWidgets.h"
#include "shell/AppScriptDriver.h"

// The script's sharing: the share menu (share), the controls of the share screens and the
// postcard (press), and a video of the stopped recording (video).

const std::vector<AppScriptDriver::Command>& AppScriptDriver::shareCommands() {
    // Each entry gives the word, the kind, how many numbers it takes, whether it takes a
    // rest-of-line argument, its usage and its handler.
    static const std::vector<Command> family = {
        {"video", ScriptCommand::Kind::Video, 0, false, "video", &AppScriptDriver::runVideo},
        {"share", ScriptCommand::Kind::Share, 0, true, "share NAME", &AppScriptDriver::runShare},
        {"press", ScriptCommand::Kind::Press, 0, true, "press NAME", &AppScriptDriver::runPress},
    };
    return family;
}

// The order is the tag order: shareMenuButtonNamed asks the menu for the button whose tag is the
// name's index, so close is tag 0 and youtube tag 5.
const std::vector<std::string>& AppScriptDriver::shareNames() {
    static const std::vector<std::string> names = {"close", "play",     "photos",
                                                   "mail",  "facebook", "youtube"};
    return names;
}

plat::Button* AppScriptDriver::shareMenuButtonNamed(MimicorViewController& screen,
                                                    const std::string& name) {
    // Without a share menu there is no button to find.
    Preshare* menu = screen.preshare();
    if (!menu) return nullptr;
    const auto& names = shareNames();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return menu->buttonWithTag(static_cast<int>(i));
    return nullptr;
}

plat::Button* AppScriptDriver::controlNamed(MimicorViewController& screen,
                                            const std::string& name) {
    // Walks to the deepest presented screen; only that screen is searched.
    plat::ViewController* top = nullptr;
    for (plat::ViewController* p = plat::ViewController::screenHost().presentedViewController(); p;
         p = p->presentedViewController())
        top = p;
    // On the postcard editor, "done" and "cancel" are the navigation bar's right and left buttons.
    if (auto* card = dynamic_cast<PostcardEdit*>(top)) {
        plat::NavigationBar* bar = card->navigationBar();
        if (name == "done") return bar ? bar->rightButton() : nullptr;
        if (name == "cancel") return bar ? bar->leftButton() : nullptr;
        return nullptr;
    }
    // On the share screen only "close" exists, and only while its message is present.
    if (auto* share = dynamic_cast<ShareMainView*>(top)) {
        if (name == "close" && share->shareMessage()) return share->shareMessage()->closeButton();
        return nullptr;
    }
    if (dynamic_cast<Preshare*>(top)) return shareMenuButtonNamed(screen, name);
    return nullptr;
}

std::optional<double> AppScriptDriver::runVideo(const ScriptCommand& c) {
    // The run goes on when the video is made (the conversion runs on its own thread).
    const int line = c.line;
    // makeVideo reports whether a stopped recording exists. On failure the callback builds a
    // command carrying only the line number, so the error points at the video line.
    const bool started = screen_.makeVideo([this, line](bool ok, const std::string& path) {
        if (finished_) return;
        if (!ok) {
            ScriptCommand failed;
            failed.line = line;
            fail(failed, "making the video failed");
            return;
        }
        videoPaths_.push_back(path);
        // Chatter, not a problem: it goes where standard error goes (nowhere unless verbose).
        std::cerr << "Video: " << path << "\n";
        // The run resumes on a later turn through after(0) rather than directly inside the
        // callback.
        after(0, [this] { runNext(); });
    });
    if (!started) {
        fail(c, "there is no stopped recording to make a video of");
        return std::nullopt;
    }
    // The video was started, so the callback continues the run from here.
    return std::nullopt;
}

std::optional<double> AppScriptDriver::runShare(const ScriptCommand& c) {
    plat::Button* button = shareMenuButtonNamed(screen_, c.argument);
    if (!button) {
        // Tells "menu not shown" apart from "menu lacks this button".
        fail(c, screen_.preshare() ? "the share menu has no '" + c.argument + "' button"
                                   : "the share menu is not shown");
        return std::nullopt;
    }
    tapButton(button);
    // After the tap's duration, waiting for the share to settle starts from that moment.
    after(options_.tapDuration, [this] { waitForShareToRest(plat::RunLoop::main().now()); });
    return kContinuesItself;
}

std::optional<double> AppScriptDriver::runPress(const ScriptCommand& c) {
    plat::Button* button = controlNamed(screen_, c.argument);
    // A missing control counts as not visible, and unlike the button command, a hidden control is
    // a failure here.
    bool visible = button != nullptr;
    for (const plat::View* v = button; v; v = v->superview()) visible = visible && !v->isHidden();
    if (!visible) {
        fail(c, "no '" + c.argument + "' control is shown now");
        return std::nullopt;
    }
    tapButton(button);
    return options_.tapDuration;
}

void AppScriptDriver::waitForShareToRest(double quietSince) {
    if (finished_) return;
    plat::RunLoop& loop = plat::RunLoop::main();
    // While any conversion runs, quietSince is reset to now, so the quiet period starts only after
    // the last conversion ends.
    const bool converting = MakeVideoController::runningCount() > 0;
    if (converting) {
        quietSince = loop.now();
        // The conversion runs in real time on its own thread; app time waits for it.
        if (loop.isVirtual()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Two seconds without a conversion: the step that follows (message, mail, menu) is up.
    if (!converting && loop.now() - quietSince >= 2.0) {
        // If a conversion ends at t=10, the run continues on the first poll at t=12 or later.
        runNext();
        return;
    }
    // Polls again at once while converting and every 0.05 seconds while quiet.
    after(converting ? 0.0 : 0.05, [this, quietSince] { waitForShareToRest(quietSince); });
}
