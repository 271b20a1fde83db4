/*
 * Builds the settings page: a scrolling column with one row per entry of items(). Each row has a
 * title, a measured detail text and a switch bound to the user default of the same key. A switch
 * writes its default as soon as it flips. Done synchronizes the defaults, dismisses the page and
 * then calls onClose. A file-wide pointer to the page that show() presented lets show() refuse a
 * second copy. The close callback installed by show() clears it, and so does the destructor.
 */
#include "shell/SettingsViewController.h"

#include "platform/Localization.h"
#include "platform/ScrollView.h"
#include "platform/UserDefaults.h"

namespace {

// Holds the page that show() presented, or null when none is open; isShown reads it.
SettingsViewController* g_shown = nullptr;

}  // namespace

// The last field is absentMeans: the slap and gallery switches start on until a default is
// written, and the others start off.
const std::vector<SettingsViewController::Item>& SettingsViewController::items() {
    static const std::vector<Item> list = {
        {"longer_silence_listen", "Wait longer before repeating",
         "Santa waits about 3 seconds of silence instead of half a second before he repeats "
         "what you said. Takes effect at the next start.",
         false},
        {"violence_enabled", "Slaps and kicks",
         "Drags across Santa's head slap him, and three slaps make him kick the present away.",
         true},
        {"user_recorded_videos", "Video gallery button",
         "Shows the button that opens the gallery of recorded videos. Takes effect at the next "
         "start.",
         true},
        {"clear_login_data", "Forget sharing logins",
         "At the next start, YouTube and Facebook logins are forgotten (then this switches "
         "itself off).",
         false},
        {kAnalyticsConsentKey, "Send usage statistics",
         "Anonymous reports of which screens and buttons are used help the maker improve the "
         "app.",
         false},
    };
    return list;
}

bool SettingsViewController::currentValue(const Item& item) {
    auto& d = plat::UserDefaults::standard();
    // A stored false wins over absentMeans; only a missing key falls back to it.
    return d.hasKey(item.key) ? d.boolForKey(item.key) : item.absentMeans;
}

SettingsViewController::SettingsViewController() {
    setTitle(plat::localized("Settings"));
    setModalPresentationStyle(plat::ModalPresentationStyle::FormSheet);
    setModalTransitionStyle(plat::ModalTransitionStyle::CoverVertical);
}

SettingsViewController::~SettingsViewController() {
    // The pointer is cleared only while it still names this page, so destroying some other
    // instance leaves the shown page registered.
    if (g_shown == this) g_shown = nullptr;
}

// Searches the rows that loadView built, in order. It returns null before the view is loaded or
// for an unknown key.
plat::Switch* SettingsViewController::switchFor(const std::string& key) const {
    for (auto& [k, s] : switches_)
        if (k == key) return s;
    return nullptr;
}

std::unique_ptr<plat::View> SettingsViewController::loadView() {
    using namespace plat;
    Size size = presentedSize(modalPresentationStyle());
    auto v = std::make_unique<View>(Rect({0, 0}, size));
    v->setBackgroundColor({0.94, 0.94, 0.96, 1});
    auto* bar = v->addSubview(std::make_unique<NavigationBar>(Rect(0, 0, size.width, 44)));
    bar->setTitle(title());
    Button* done = bar->setRightButton(NavigationBar::makeButton(localized("Done")));
    done->addTarget([this] {
        UserDefaults::standard().synchronize();
        // onClose is copied before dismissing, so the completion calls its own copy instead of
        // reading the member.
        auto close = onClose;
        dismissViewController(true, [close] {
            if (close) close();
        });
    });
    // The rows scroll under the bar (on a phone they are taller than the screen).
    auto* list =
        v->addSubview(std::make_unique<ScrollView>(Rect(0, 44, size.width, size.height - 44)));
    double y = 16, margin = 12, width = size.width - 2 * margin;
    for (const Item& item : items()) {
        // The text column is the row width less 12 px of padding on each side, the 51 px switch
        // and a 12 px gap before the switch.
        double textWidth = width - 2 * 12 - 51 - 12;
        TextStyle detailStyle;
        detailStyle.font = systemFont(12);
        std::string detailText = localized(item.detail);
        double detailHeight = Canvas::measureText(detailText, detailStyle, textWidth).height;
        // The row height is 12 top padding, a 22 px title, a 4 px gap, the measured detail and 12
        // bottom padding; a 30 px detail gives an 80 px row.
        double rowHeight = 12 + 22 + 4 + detailHeight + 12;
        auto* row = list->addSubview(std::make_unique<View>(Rect(margin, y, width, rowHeight)));
        row->setBackgroundColor(Color::white());
        row->setCornerRadius(8);
        auto* title = row->addSubview(std::make_unique<Label>(Rect(12, 12, textWidth, 22)));
        title->setText(localized(item.title));
        title->setFont(boldSystemFont(15));
        title->setNumberOfLines(1);
        title->setAdjustsFontSizeToFitWidth(true);
        title->setMinimumFontSize(10);
        auto* detail =
            row->addSubview(std::make_unique<Label>(Rect(12, 38, textWidth, detailHeight)));
        detail->setText(detailText);
        detail->setFont(systemFont(12));
        detail->setTextColor({0.4, 0.4, 0.43, 1});
        auto* sw =
            row->addSubview(std::make_unique<Switch>(Point{width - 12 - 51, (rowHeight - 31) / 2}));
        sw->setOn(currentValue(item));
        std::string key = item.key;
        // Each flip writes the default without synchronizing; Done synchronizes later.
        sw->addTarget([sw, key] { UserDefaults::standard().setBool(key, sw->isOn()); });
        switches_.emplace_back(key, sw);
        y += rowHeight + 10;
    }
    // The content ends 6 px below the last row's trailing 10 px gap, so the last row scrolls fully
    // into view.
    list->setContentSize({size.width, y + 6});
    return v;
}

SettingsViewController* SettingsViewController::show(std::function<void()> onClose) {
    // While a page is shown, a second open is refused with null.
    if (g_shown) return nullptr;
    auto page = std::make_unique<SettingsViewController>();
    // The caller's callback is wrapped so g_shown is cleared first, which lets the callback open
    // the page again.
    page->onClose = [onClose] {
        g_shown = nullptr;
        if (onClose) onClose();
    };
    g_shown = static_cast<SettingsViewController*>(
        plat::ViewController::screenHost().presentViewController(std::move(page), true));
    return g_shown;
}

bool SettingsViewController::isShown() {
    return g_shown != nullptr;
}
