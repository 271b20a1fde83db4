#include <vector>

#include "Classes/Utils/VQNamedControls.h"
#include "character/MimicorViewController.h"
#include "character/YulemimicViewController.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "platform/TextInput.h"
#include "platform/View.h"
#include "platform/ViewController.h"
#include "platform/Window.h"
#include "shell/AppScriptDriver.h"
#include "shell/ScriptText.h"

// The script's screens: the buttons of the main screen and of the screens shown over it, the
// focused text (type, key) and snapshots of what is shown.

const std::vector<AppScriptDriver::Command>& AppScriptDriver::screenCommands() {
    static const std::vector<Command> family = {
        {"button", ScriptCommand::Kind::Button, 0, true, "button NAME",
         &AppScriptDriver::runButton},
        {"snapshot", ScriptCommand::Kind::Snapshot, 0, true, "snapshot NAME",
         &AppScriptDriver::runSnapshot},
        {"type", ScriptCommand::Kind::Type, 0, true, "type TEXT", &AppScriptDriver::runType},
        {"key", ScriptCommand::Kind::Key, 0, true, "key NAME", &AppScriptDriver::runKey},
    };
    return family;
}

const std::vector<std::string>& AppScriptDriver::buttonNames() {
    static const std::vector<std::string> names = {
        "snowball", "photo", "gift", "bottom", "milk", "record", "grid", "about", "gallery",
        // Controls of the screen shown over the main screen (news splash, grid, about).
        "close", "next", "back", "action", "picture", "facebook", "twitter", "newsletter"};
    return names;
}

bool AppScriptDriver::isOverlayControl(const std::string& name) {
    for (const char* n :
         {"close", "next", "back", "action", "picture", "facebook", "twitter", "newsletter"})
        if (name == n) return true;
    return false;
}

plat::Button* AppScriptDriver::buttonNamed(MimicorViewController& screen, const std::string& name) {
    // The screen on top answers first: it covers the main screen's buttons.
    std::vector<plat::ViewController*> shown;
    for (plat::ViewController* c = plat::ViewController::screenHost().presentedViewController(); c;
         c = c->presentedViewController())
        shown.push_back(c);
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        if (auto* named = dynamic_cast<VQNamedControls*>(*it)) {
            if (plat::Button* b = named->controlNamed(name)) return b;
            break;
        }
    }
    if (name == "record") return screen.recordVideoButton();
    if (name == "grid") return screen.btnGrid();
    if (name == "about") return screen.aboutButton();
    if (name == "gallery") return screen.btnMedia();
    if (auto* santa = dynamic_cast<YulemimicViewController*>(&screen))
        return santa->characterButton(name);
    return nullptr;
}

std::optional<double> AppScriptDriver::runButton(const ScriptCommand& c) {
    plat::Button* button = buttonNamed(screen_, c.argument);
    if (!button && isOverlayControl(c.argument)) {
        // The screen that has it is not shown (no news today, no grid): go on.
        if (log_)
            *log_ << options_.sourceName << ":" << c.line << ": warning: no screen with a '"
                  << c.argument << "' button is shown; not pressed\n";
        return 0.0;
    }
    if (!button) {
        fail(c, "this screen has no '" + c.argument + "' button");
        return std::nullopt;
    }
    bool visible = true;
    for (const plat::View* v = button; v; v = v->superview()) visible = visible && !v->isHidden();
    if (!visible) {
        if (log_)
            *log_ << options_.sourceName << ":" << c.line << ": warning: the '" << c.argument
                  << "' button is hidden; not pressed\n";
        return 0.0;
    }
    // A real tap at the button's centre, through the window's hit-testing: whatever lies over
    // the button takes the touch, as it would take a finger's.
    tapButton(button);
    return options_.tapDuration;
}

std::optional<double> AppScriptDriver::runSnapshot(const ScriptCommand& c) {
    if (options_.snapshotDir.empty()) {
        fail(c, "snapshot needs a snapshot folder (--snapshot DIR)");
        return std::nullopt;
    }
    plat::createDirectories(options_.snapshotDir);
    const std::string path = plat::joinPath(options_.snapshotDir, c.argument + ".png");
    std::string why;
    if (!window_.snapshot(path, &why)) {
        fail(c, "could not write " + path + " (" + why + ")");
        return std::nullopt;
    }
    return 0.0;
}

std::optional<double> AppScriptDriver::runType(const ScriptCommand& c) {
    if (!plat::TextInputView::firstResponder()) {
        fail(c, "no text has the focus to type into");
        return std::nullopt;
    }
    window_.injectText(c.argument);
    return 0.0;
}

std::optional<double> AppScriptDriver::runKey(const ScriptCommand& c) {
    const std::optional<script_text::KeyPress> key = script_text::parseKey(c.argument);
    if (!plat::TextInputView::firstResponder()) {
        fail(c, "no text has the focus for the key");
        return std::nullopt;
    }
    window_.injectKey(key->name, key->shift, key->ctrl);
    return 0.0;
}
