/*
 * Shows a demonstration page of the platform's widgets inside a navigation controller, and can
 * walk through it automatically. make() wraps a Page in a navigation controller, loads it so its
 * bar exists and adds a Close button; show() presents the result over the screen host. The Page
 * lays out labels, buttons, text fields, a paging scroll view, a table that reuses its cells,
 * alert and modal buttons, an animation and a web view, all in one scroll view. Each reaction is
 * written to a status label. tour() finds the Page again and plays a fixed list of steps one
 * second apart through injected touches, text and keys, then calls done.
 */
#include "shell/WidgetGallery.h"

#include <functional>
#include <string>

#include "platform/AlertView.h"
#include "platform/Application.h"
#include "platform/Device.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/ScrollView.h"
#include "platform/TextInput.h"
#include "platform/WebView.h"
#include "platform/Window.h"

using namespace plat;

namespace {

// This HTML is the web view sample, loaded with the bundle folder as its base. It exercises a
// link, a list, inline styles and an embed.
const char* const kGalleryHTML = R"(<html><head><title>Web view</title></head>
<body style="margin:8px;font-family:sans-serif">
<h2>Web view</h2>
<p>HTML laid out by <b>litehtml</b> and drawn with <i>cairo</i>. Links ask the screen first:
<a href="https://example.org/">a web link</a> opens in the browser.</p>
<ul><li>Lists</li><li>Styles: <span style="color:#c33">colour</span>, <u>underline</u></li></ul>
<embed src="http://www.youtube.com/v/dQw4w9WgXcQ" width="120" height="90">
</body></html>)";

// Serves as both data source and delegate of the sample table. It remembers one selected row, so a
// reused cell shows the mark again when that row scrolls back.
class Rows : public TableViewDataSource, public TableViewDelegate {
  public:
    // A fixed 40 rows, many more than the 144 px table shows at 36 px each, so cells must be
    // reused.
    int numberOfRows(TableView&) override { return 40; }
    std::unique_ptr<TableViewCell> cellForRow(TableView& t, int row) override {
        // A dequeued cell already has its label, and only a new cell gets one, so the label is
        // always subview 0 below.
        auto cell = t.dequeueReusableCell("Row");
        if (!cell) {
            cell = std::make_unique<TableViewCell>("Row");
            auto* l = cell->contentView().addSubview(std::make_unique<Label>(Rect(12, 0, 250, 36)));
            l->setFont(systemFont(14));
            l->setNumberOfLines(1);
        }
        auto* l = static_cast<Label*>(cell->contentView().subviews()[0]);
        // Rows are numbered from 1 for display: index 4 reads "Row 5", with the mark added when it
        // is the selected row.
        l->setText("Row " + std::to_string(row + 1) + (row == selected ? "  (selected)" : ""));
        return cell;
    }
    // Only a visible cell is updated here. An off-screen row picks up the mark from cellForRow
    // when it comes back into view.
    void didSelectRow(TableView& t, int row) override {
        selected = row;
        if (auto* c = t.cellForRow(row))
            static_cast<Label*>(c->contentView().subviews()[0])
                ->setText("Row " + std::to_string(row + 1) + "  (selected)");
    }
    // -1 means no row is selected yet.
    int selected = -1;
};

// The widget page. Its pointer fields are set by loadView and stay null until the view is loaded;
// tour() reaches the views through them.
class Page : public ViewController, public AlertViewDelegate, public TextFieldDelegate {
  public:
    Page() { setTitle("Widgets"); }
    TextField* field = nullptr;
    TableView* table = nullptr;
    ScrollView* pager = nullptr;
    ScrollView* scroll = nullptr;
    Button* alertButton = nullptr;
    Button* modalButton = nullptr;
    Label* status = nullptr;

    // Reports an alert by its tag, the button index and that button's title; the rating alert
    // carries tag 7.
    void alertViewClickedButtonAtIndex(AlertView& a, int i) override {
        status->setText("Alert " + std::to_string(a.tag()) + ": button " + std::to_string(i) +
                        " (" + a.buttonTitle(i) + ")");
    }
    // Return copies the field's text into the status line.
    bool textFieldShouldReturn(TextField& f) override {
        status->setText("Typed: " + f.text());
        return true;
    }

  protected:
    // Everything hangs from one scroll view that covers the screen. y runs down the column, each
    // block adds its height plus a gap, and the final y becomes the content height.
    std::unique_ptr<View> loadView() override {
        Size screen = Device::current().screenSize;
        auto root = std::make_unique<View>(Rect({0, 0}, screen));
        root->setBackgroundColor({0.95, 0.95, 0.97, 1});
        scroll = root->addSubview(std::make_unique<ScrollView>(Rect({0, 0}, screen)));
        // x and cw leave a 12 px margin on each side.
        double w = screen.width, x = 12, cw = w - 24, y = 10;
        View& c = *scroll;
        // Adds a one-line bold heading at y and moves y down 26, which is 4 px more than the
        // heading's height.
        auto heading = [&](const std::string& t) {
            auto* l = c.addSubview(std::make_unique<Label>(Rect(x, y, cw, 22)));
            l->setText(t);
            l->setFont(boldSystemFont(15));
            l->setTextColor({0.2, 0.27, 0.4, 1});
            l->setNumberOfLines(1);
            l->setAdjustsFontSizeToFitWidth(true);
            l->setMinimumFontSize(10);
            y += 26;
        };
        status = c.addSubview(std::make_unique<Label>(Rect(x, y, cw, 20)));
        status->setFont(systemFont(12));
        status->setText("Try everything below.");
        y += 26;

        heading("Labels");
        // A white label with a blurred dark shadow, drawn on a coloured band.
        auto* shadow = c.addSubview(std::make_unique<Label>(Rect(x, y, cw, 30)));
        shadow->setText("Soft shadow");
        shadow->setFont(boldSystemFont(18));
        shadow->setTextColor(Color::white());
        shadow->setShadowColor({0, 0, 0, 0.8});
        shadow->setShadowOffset({0, 1});
        shadow->setShadowBlur(3);
        shadow->setBackgroundColor({0.55, 0.7, 0.85, 1});
        y += 34;
        // A large white title with a 5 px outline in the given colour.
        auto* border = c.addSubview(std::make_unique<Label>(Rect(x, y, cw, 44)));
        border->setText("Share to:");
        border->setFont(boldSystemFont(32));
        border->setTextColor(Color::white());
        border->setTextAlignment(1);
        border->setOutline({0.568, 0.647, 0.717, 1}, 5);
        y += 48;
        // The label is only 150 px wide, so the 18 pt text has to shrink, though never below 8 pt.
        auto* shrink = c.addSubview(std::make_unique<Label>(Rect(x, y, 150, 22)));
        shrink->setText("A long title shrinks to fit");
        shrink->setFont(boldSystemFont(18));
        shrink->setNumberOfLines(1);
        shrink->setAdjustsFontSizeToFitWidth(true);
        shrink->setMinimumFontSize(8);
        shrink->setBackgroundColor(Color::white());
        y += 28;

        heading("Buttons");
        auto* b = c.addSubview(std::make_unique<Button>(Rect(x, y, 140, 40)));
        b->setTitle("Press me");
        b->setTitleColor(Color::black());
        // The highlighted state turns the title white and darkens its shadow.
        b->setTitleColor(Color::white(), ControlState::Highlighted);
        b->setTitleShadowColor(Color::white());
        b->setTitleShadowColor({0.3, 0.3, 0.3, 1}, ControlState::Highlighted);
        b->setTitleShadowOffset({0, 1});
        b->setBackgroundColor({0.85, 0.88, 0.92, 1});
        b->setCornerRadius(8);
        b->setClipsToBounds(true);
        // Three targets, one per control event, each writing its own status message.
        b->addTarget([this] { status->setText("Touch down"); }, ControlEvent::TouchDown);
        b->addTarget([this] { status->setText("Touch up inside"); });
        b->addTarget([this] { status->setText("Touch up outside"); }, ControlEvent::TouchUpOutside);
        auto* sw = c.addSubview(std::make_unique<Switch>(Point{x + 160, y + 4}));
        sw->addTarget([this, sw] { status->setText(sw->isOn() ? "Switch on" : "Switch off"); });
        auto* spin = c.addSubview(std::make_unique<View>(Rect(x + 230, y + 2, 36, 36)));
        spin->setBackgroundColor({0.9, 0.5, 0.2, 1});
        // A coloured square drawn under a rotation transform.
        spin->setTransform(AffineTransform::rotation(0.35));
        y += 50;

        heading("Text input");
        // The tour types into this field. The page is its delegate, while the password field below
        // has none.
        field = c.addSubview(std::make_unique<TextField>(Rect(x, y, cw, 32)));
        field->setPlaceholder("YouTube username");
        field->setKeyboardType(KeyboardType::EmailAddress);
        field->setBackgroundColor(Color::white());
        field->setTextInsets({0, 10, 0, 10});
        field->setDelegate(this);
        y += 38;
        auto* pw = c.addSubview(std::make_unique<TextField>(Rect(x, y, cw, 32)));
        pw->setPlaceholder("YouTube password");
        // Secure entry hides the typed characters.
        pw->setSecureTextEntry(true);
        pw->setBackgroundColor(Color::white());
        pw->setTextInsets({0, 10, 0, 10});
        y += 38;
        auto* tv = c.addSubview(std::make_unique<TextView>(Rect(x, y, cw, 60)));
        tv->setText("Merry Christmas\nfrom Santa");
        tv->setTextAlignment(1);
        tv->setBackgroundColor(Color::white());
        y += 66;

        heading("Paging scroll view (drag, flick or wheel)");
        // Four labels of width cw sit side by side. Paging settles a drag on a page boundary, and
        // the tour moves the view one frame width to show page 2.
        pager = c.addSubview(std::make_unique<ScrollView>(Rect(x, y, cw, 70)));
        pager->setPagingEnabled(true);
        pager->setContentSize({cw * 4, 70});
        const Color colours[] = {
            {0.85, 0.3, 0.3, 1}, {0.3, 0.7, 0.4, 1}, {0.3, 0.45, 0.85, 1}, {0.8, 0.6, 0.2, 1}};
        for (int i = 0; i < 4; ++i) {
            auto* p = pager->addSubview(std::make_unique<Label>(Rect(cw * i, 0, cw, 70)));
            p->setBackgroundColor(colours[i]);
            p->setText("Page " + std::to_string(i + 1));
            p->setTextAlignment(1);
            p->setTextColor(Color::white());
            p->setFont(boldSystemFont(20));
        }
        y += 76;

        heading("Table (40 rows, cells reused)");
        // 36 is the row height, so the 144 px table shows four rows at a time.
        table = c.addSubview(std::make_unique<TableView>(Rect(x, y, cw, 144), 36));
        table->setBackgroundColor(Color::white());
        // rows_ is a member of the page, so the table's data source and delegate live as long as
        // the page.
        table->setDataSource(&rows_);
        table->setTableDelegate(&rows_);
        table->reloadData();
        y += 150;

        heading("Alerts, screens, animation");
        alertButton = c.addSubview(std::make_unique<Button>(Rect(x, y, 90, 34)));
        alertButton->setTitle("Alert");
        alertButton->setBackgroundColor({0.2, 0.27, 0.4, 1});
        alertButton->setCornerRadius(6);
        // A two-button alert with the page as its delegate. The tour later taps button 1 of the
        // newest visible panel.
        alertButton->addTarget([this] {
            auto a = AlertView::create("Like This App?", "Please rate it!", this, "No thanks",
                                       {"Rate It!"});
            a->setTag(7);
            a->show();
        });
        modalButton = c.addSubview(std::make_unique<Button>(Rect(x + 100, y, 90, 34)));
        modalButton->setTitle("Sheet");
        modalButton->setBackgroundColor({0.2, 0.27, 0.4, 1});
        modalButton->setCornerRadius(6);
        // Sheet and Flip present the same sample screen and differ only in transition style.
        modalButton->addTarget([this] { presentSample(ModalTransitionStyle::CrossDissolve); });
        auto* flip = c.addSubview(std::make_unique<Button>(Rect(x + 200, y, 90, 34)));
        flip->setTitle("Flip");
        flip->setBackgroundColor({0.2, 0.27, 0.4, 1});
        flip->setCornerRadius(6);
        flip->addTarget([this] { presentSample(ModalTransitionStyle::FlipHorizontal); });
        y += 42;
        auto* push = c.addSubview(std::make_unique<Button>(Rect(x, y, 90, 34)));
        push->setTitle("Push");
        push->setBackgroundColor({0.2, 0.27, 0.4, 1});
        push->setCornerRadius(6);
        push->addTarget([this] {
            // Pushes only when the page sits in a navigation controller, as make() arranges.
            if (auto* nav = navigationController()) {
                auto next = std::make_unique<ViewController>();
                next->setTitle("Pushed screen");
                nav->pushViewController(std::move(next), true);
            }
        });
        auto* box = c.addSubview(std::make_unique<View>(Rect(x + 110, y, 34, 34)));
        box->setBackgroundColor({0.3, 0.7, 0.4, 1});
        box->setCornerRadius(17);
        auto* move = c.addSubview(std::make_unique<Button>(Rect(x + 200, y, 90, 34)));
        move->setTitle("Animate");
        move->setBackgroundColor({0.2, 0.27, 0.4, 1});
        move->setCornerRadius(6);
        move->addTarget([this, box, x] {
            // Toggles the circle between x+110 and x+160. A left edge past x+120 means it is on
            // the right, so it goes back left.
            double to = box->frame().minX() > x + 120 ? x + 110 : x + 160;
            // Animates the frame change over 0.5 s; the completion reports in the status line.
            View::animate(
                0.5, [box, to] { box->setFrame(Rect(to, box->frame().minY(), 34, 34)); },
                [this](bool) { status->setText("Animation finished"); }, AnimationCurve::EaseInOut,
                0.2);
        });
        y += 42;

        heading("Web view");
        auto* web = c.addSubview(std::make_unique<WebView>(Rect(x, y, cw, 240)));
        // Relative references in the HTML resolve against the bundle folder.
        web->loadHTMLString(kGalleryHTML, Paths::bundle());
        y += 250;
        // The content height is the final y, so scrolling reaches the end of the web view.
        scroll->setContentSize({w, y});
        return root;
    }

  private:
    // Presents a form sheet over this page. The sheet's own Close button dismisses it.
    void presentSample(ModalTransitionStyle style) {
        auto vc = std::make_unique<SampleSheet>();
        vc->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
        vc->setModalTransitionStyle(style);
        presentViewController(std::move(vc), true);
    }
    class SampleSheet : public ViewController {
      protected:
        std::unique_ptr<View> loadView() override {
            // The sheet is sized for its form sheet style, not for the whole screen.
            Size s = presentedSize(modalPresentationStyle());
            auto v = std::make_unique<View>(Rect({0, 0}, s));
            v->setBackgroundColor({0.98, 0.96, 0.9, 1});
            auto* l = v->addSubview(std::make_unique<Label>(Rect(20, 60, s.width - 40, 100)));
            l->setText("A modal screen. Close returns to the gallery.");
            l->setTextAlignment(1);
            auto* close =
                v->addSubview(std::make_unique<Button>(Rect(s.width / 2 - 50, 200, 100, 40)));
            close->setTitle("Close");
            close->setBackgroundColor({0.2, 0.27, 0.4, 1});
            close->setCornerRadius(8);
            close->addTarget([this] { dismissViewController(true); });
            return v;
        }
    };
    Rows rows_;
};

// Recovers the Page from what make() returned. It gives null if the controller is not a navigation
// controller or its root is not a Page.
Page* pageOf(ViewController& gallery) {
    auto* nav = dynamic_cast<NavigationController*>(&gallery);
    return nav ? dynamic_cast<Page*>(nav->rootViewController()) : nullptr;
}

// Taps a view's middle: its own centre is converted to a window point, then a Began and an Ended
// are sent there with touch id 42. Nothing happens without a main window or a view.
void tapCentre(View* v) {
    Window* w = Window::main();
    if (!w || !v) return;
    Point p = v->convertToWindow({v->frame().width() / 2, v->frame().height() / 2});
    w->injectTouch(TouchPhase::Began, 42, p);
    w->injectTouch(TouchPhase::Ended, 42, p);
}

}  // namespace

std::unique_ptr<ViewController> WidgetGallery::make() {
    // The Page becomes the navigation root. The Close button captures the raw controller, because
    // ownership passes to the caller on return.
    auto nav = std::make_unique<NavigationController>(std::make_unique<Page>());
    auto* raw = nav.get();
    raw->view();  // the bar exists once the view is loaded
    Button* close = raw->navigationBar().setRightButton(NavigationBar::makeButton("Close"));
    close->addTarget([raw] { raw->dismissViewController(true); });
    return nav;
}

// Returns whatever the host hands back for the presented navigation controller.
ViewController* WidgetGallery::show() {
    return ViewController::screenHost().presentViewController(make(), true);
}

void WidgetGallery::tour(ViewController& gallery, std::function<void()> done) {
    Page* page = pageOf(gallery);
    // Without a Page there is nothing to tour, so done is called at once.
    if (!page) {
        if (done) done();
        return;
    }
    using Step = std::function<void()>;
    // The steps are shared, so the timer callbacks can still reach them after tour returns.
    auto steps = std::make_shared<std::vector<Step>>();
    Window* w = Window::main();
    // Focuses the field, types an address, then presses return, so the status line shows the typed
    // text.
    steps->push_back([page] { tapCentre(page->field); });
    steps->push_back([w] {
        if (w) w->injectText("santa@example.org");
    });
    steps->push_back([w] {
        if (w) w->injectKey("return");
    });
    steps->push_back([page] {
        page->pager->setContentOffset({page->pager->frame().width(), 0}, true);
    });
    steps->push_back([page] { page->table->setContentOffset({0, 300}, true); });
    steps->push_back([page] {
        // After the table has scrolled, taps the row just below the first visible one, which marks
        // it selected.
        if (auto* c = page->table->cellForRow(page->table->visibleRows().front() + 1)) tapCentre(c);
    });
    steps->push_back([page] { page->scroll->setContentOffset({0, 420}, true); });
    steps->push_back([page] { tapCentre(page->alertButton); });
    // Taps the second button of the newest alert panel, which reports through
    // alertViewClickedButtonAtIndex.
    steps->push_back([w] {
        if (!w) return;
        auto panels = visibleAlertPanels(*w);
        if (!panels.empty() && panels.back()->buttons().size() > 1)
            tapCentre(panels.back()->buttons()[1]);
    });
    // Scrolls to the bottom, where the alert and sheet buttons and the web view are.
    steps->push_back([page] {
        page->scroll->setContentOffset({0, page->scroll->maxContentOffset().y}, true);
    });
    steps->push_back([page] { tapCentre(page->modalButton); });
    steps->push_back([page] {
        // Closes the sample sheet if it is still presented.
        if (auto* sheet = page->presentedViewController()) sheet->dismissViewController(true);
    });
    // next holds a function that captures next itself, which keeps the chain alive between timers.
    // Each call runs one step and schedules the following call one second later.
    auto next = std::make_shared<std::function<void(std::size_t)>>();
    *next = [steps, next, done](std::size_t i) {
        // Past the last step, the self-reference is cut on a later run-loop turn, because this
        // very function is still running, and done fires one second after that.
        if (i >= steps->size()) {
            RunLoop::main().post([next] { *next = nullptr; });  // ends the self-reference
            RunLoop::main().scheduleTimer(1.0, false, [done] {
                if (done) done();
            });
            return;
        }
        (*steps)[i]();
        // A cleared next stops the chain.
        RunLoop::main().scheduleTimer(1.0, false, [next, i] {
            if (*next) (*next)(i + 1);
        });
    };
    // The first step also waits a second. With the twelve steps, step 1 runs at 1 s, the last at
    // 12 s, and done at 14 s.
    RunLoop::main().scheduleTimer(1.0, false, [next] { (*next)(0); });
}
