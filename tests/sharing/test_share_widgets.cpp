// The share panels' widgets: the picture progress bar's sliding window, the message panel that
// waits for its close button, and the menu buttons' geometry, on both device kinds.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/Image.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/Window.h"
#include "recording/AnimRecording.h"
#include "sharing/Preshare.h"
#include "sharing/ShareWidgets.h"

namespace {

// The constructor installs a run loop on a virtual clock, sets the device class, points image
// lookups at the bundle and opens a headless window. The destructor undoes this in reverse,
// dropping the window before the run loop goes.
struct WidgetWorld {
    explicit WidgetWorld(const char* device) {
        plat::RunLoop::install(
            std::make_unique<plat::RunLoop>(std::make_unique<plat::VirtualClock>()));
        plat::Device::configureClass(device);
        // YM_BUNDLE_DIR comes from the build. Setting the bundle here lets Image::named below find
        // the bar, panel and button pictures.
        plat::Paths::setBundle(YM_BUNDLE_DIR);
        window = std::make_unique<plat::Window>(plat::WindowBackend::Headless, "widgets");
    }
    ~WidgetWorld() {
        window.reset();
        plat::RunLoop::uninstall();
    }
    std::unique_ptr<plat::Window> window;
};

// The parameter is the device class string; the instantiation at the end runs every test for
// "phone", "phone-hd" and "tablet".
class DeviceKinds : public ::testing::TestWithParam<const char*> {};

TEST_P(DeviceKinds, ProgressBarSlidesAWindowAcrossTheFillPicture) {
    WidgetWorld w(GetParam());
    const bool tablet = plat::Device::isTablet();
    auto bar =
        std::make_unique<VQProgressBar>(plat::Rect(0, 0, tablet ? 390 : 195, tablet ? 81 : 41));
    plat::ImagePtr mask = plat::Image::named(tablet ? "pb-maskIpad.png" : "pb-mask.png");
    plat::ImagePtr fill = plat::Image::named(tablet ? "pb-layer2Ipad.png" : "pb-layer2.png");
    ASSERT_TRUE(mask && fill) << "the bar's pictures are generated with the bundle";
    // k converts the mask's point width into the fill picture's pixel units. With a picture scale
    // of 2 or more, the cut position is counted in twice as many units.
    const int k = fill->scale() >= 2 ? 2 : 1;
    const int mw = static_cast<int>(mask->size().width);

    bar->setProgress(0);
    // The fill picture holds a full left half and an empty right half, and the cut slides between
    // them. With a mask 100 wide and k = 1, progress 0 cuts at 100 and progress 1 cuts at 0.
    EXPECT_EQ(bar->lastCutX(), k * mw);  // the empty right half
    // This is where the visible window sits inside the bar: 13 by 12 on a phone and twice that on
    // a tablet.
    const plat::Point at = tablet ? plat::Point{26, 24} : plat::Point{13, 12};
    EXPECT_EQ(bar->layerProgress()->frame().origin.x, at.x);
    EXPECT_EQ(bar->layerProgress()->frame().origin.y, at.y);
    EXPECT_EQ(bar->layerProgress()->frame().size.width, mask->size().width);
    // The cut image keeps the fill's scale, so its size in points stays the mask's size on every
    // device.
    EXPECT_EQ(bar->layerProgress()->image()->scale(), fill->scale());

    bar->setProgress(0.25f);
    // The fraction of the width is truncated before it is subtracted. With mw = 170 and k = 1, 170
    // × 0.25 = 42.5 becomes 42, so the cut lands at 128.
    EXPECT_EQ(bar->lastCutX(), k * (mw - static_cast<int>(mw * 0.25)));
    bar->setProgress(1);
    EXPECT_EQ(bar->lastCutX(), 0);  // the full left half
    // The window shows the fill where the mask is black: its middle is the fill's colour, its
    // corner (white in the mask) is cut away.
    const plat::ImagePtr shown = bar->layerProgress()->image();
    // The middle and the corner are sampled on the cut image, so the check covers the mask and the
    // fill together rather than either picture alone.
    const plat::Color middle = shown->pixel(shown->pixelWidth() / 2, shown->pixelHeight() / 2);
    EXPECT_GT(middle.a, 0.9);
    EXPECT_LT(shown->pixel(0, 0).a, 0.2);

    // Out of range: nothing changes.
    bar->setProgress(1.5f);
    EXPECT_EQ(bar->lastCutX(), 0);
    EXPECT_FLOAT_EQ(bar->progress(), 1.0f);
    bar->setProgress(-0.1f);
    // -0.1 is dropped rather than clamped to 0; clamping would have moved the cut back to k * mw.
    EXPECT_EQ(bar->lastCutX(), 0);
    EXPECT_FLOAT_EQ(bar->progress(), 1.0f);
}

// The panel is 320 by 480 on a phone and 540 by 620 on a tablet. It closes only through its close
// button, which the test presses with a real touch sequence.
TEST_P(DeviceKinds, MessagePanelStaysUntilItsCloseButtonIsPressed) {
    WidgetWorld w(GetParam());
    const bool tablet = plat::Device::isTablet();
    auto panel = std::make_unique<ShareMessage>();
    int closed = 0;
    panel->loadViewsWithText("Your video was saved to Photos.",
                             tablet ? "PhotoProgressIconIpad.png" : "PhotoProgressIcon.png",
                             [&] { ++closed; });
    EXPECT_EQ(panel->frame().size.width, tablet ? 540 : 320);
    EXPECT_EQ(panel->frame().size.height, tablet ? 620 : 480);
    ASSERT_NE(panel->iconView(), nullptr);
    EXPECT_EQ(panel->iconView()->frame().origin.y, tablet ? 30 : 28);
    EXPECT_EQ(panel->label()->text(), "Your video was saved to Photos.");
    // The text below the icon, so that a long one never runs over it.
    const double top = panel->iconView()->frame().maxY() + 10;
    // The label keeps 25 points from the left, right and bottom edges and starts 10 points under
    // the icon. On a phone, an icon at y 28 with height h puts the label's top at 38 + h.
    EXPECT_EQ(panel->label()->frame(), plat::Rect(25, top, panel->frame().size.width - 50,
                                                  panel->frame().size.height - 25 - top));
    // Ownership moves to the root view, and the returned raw pointer stays usable only while the
    // panel is still attached.
    ShareMessage* raw = w.window->rootView().addSubview(std::move(panel));
    // Thirty seconds of virtual time pass without the panel going away, so no timer closes it.
    plat::RunLoop::main().advance(30);
    EXPECT_EQ(raw->superview(), &w.window->rootView());
    EXPECT_EQ(closed, 0);

    // A real tap on the close button through the window.
    plat::Button* close = raw->closeButton();
    const plat::Rect b = close->bounds();
    // The close button's centre is converted into window coordinates, because injectTouch takes
    // points in the window's space.
    const plat::Point p = close->convertToWindow({b.midX(), b.midY()});
    // The touch begins and ends with the same id 7 at the same point, which the window counts as
    // one tap on the button.
    w.window->injectTouch(plat::TouchPhase::Began, 7, p);
    w.window->injectTouch(plat::TouchPhase::Ended, 7, p);
    EXPECT_EQ(closed, 1);
    // Closing removes the panel from the root view, so `raw` must not be used after this.
    EXPECT_TRUE(w.window->rootView().subviews().empty());
    // Advancing the loop after the close lets any work the close queued run while the world still
    // exists.
    plat::RunLoop::main().advance(0.1);
}

// A share button takes the size of its background picture at the origin it is given. Its icon sits
// 10 points from the left and is centred vertically. The title is inset by the icon's width plus
// 10 on both sides, so it stays centred in the remaining space.
TEST_P(DeviceKinds, ShareButtonsAndCloseButtonsFollowTheirPictures) {
    WidgetWorld w(GetParam());
    const bool tablet = plat::Device::isTablet();
    auto b =
        ShareButton::buttonWithText("Mail", tablet ? "mailIconIpad.png" : "mailIcon.png", {10, 20});
    plat::ImagePtr back = plat::Image::named(tablet ? "shareButtonIpad.png" : "shareButton.png");
    ASSERT_TRUE(back);
    EXPECT_EQ(b->frame(), plat::Rect(10, 20, back->size().width, back->size().height));
    ASSERT_NE(b->iconView(), nullptr);
    const plat::Size icon = b->iconView()->frame().size;
    EXPECT_EQ(b->iconView()->frame().origin.x, 10);
    EXPECT_EQ(b->iconView()->frame().origin.y, (back->size().height - icon.height) / 2);
    EXPECT_EQ(b->titleEdgeInsets().left, icon.width + 10);
    EXPECT_EQ(b->titleEdgeInsets().right, icon.width + 10);
    EXPECT_EQ(plat::fontSize(b->titleFont()), tablet ? 24 : 18);
    EXPECT_EQ(b->titleColor(), plat::Color::black());

    const plat::Rect parent(0, 0, tablet ? 540 : 320, tablet ? 620 : 480);
    auto close = ShareCloseButton::buttonWithParentFrame(parent);
    plat::ImagePtr closePicture =
        plat::Image::named(tablet ? "mediaCloseIpad.png" : "mediaClose.png");
    ASSERT_TRUE(closePicture);
    const double cw = closePicture->size().width;
    // The close button's right edge sits 4 points inside the parent on a phone and 6 on a tablet,
    // and its top uses the same inset.
    EXPECT_EQ(close->frame().origin.x, parent.width() - cw - (tablet ? 6 : 4));
    EXPECT_EQ(close->frame().origin.y, tablet ? 6 : 4);
    // The picture carries the mark: a white x in the middle of a red disc.
    const plat::Color middle =
        closePicture->pixel(closePicture->pixelWidth() / 2, closePicture->pixelHeight() / 2);
    // A sum of red, green and blue above 2.4 needs every channel close to 1, which means the
    // centre pixel is near white.
    EXPECT_GT(middle.r + middle.g + middle.b, 2.4) << "a white mark in the middle";
    // Going a quarter of the height up from the centre lands on the disc around the mark, where
    // red should be high and green low.
    const plat::Color ring =
        closePicture->pixel(closePicture->pixelWidth() / 2,
                            closePicture->pixelHeight() / 2 - closePicture->pixelHeight() / 4);
    EXPECT_GT(ring.r, 0.6);
    EXPECT_LT(ring.g, 0.4);

    // These lines pin the default styles: a 5-point outline and 32-point font for the border
    // label, and a blur of 3 with black at 0.8 alpha for the share label's shadow.
    VQBorderLabel title(plat::Rect(0, 0, 320, 50));
    EXPECT_EQ(title.outlineColor(), VQBorderLabel::outlineColour());
    EXPECT_EQ(title.outlineWidth(), 5);
    EXPECT_EQ(plat::fontSize(title.font()), 32);
    ShareLabel label;
    EXPECT_EQ(label.shadowBlur(), 3);
    EXPECT_EQ(label.shadowColor(), (plat::Color{0, 0, 0, 0.8}));
}

// The `image` flag is what the menu reads to pick image mode, and `chosen` records the tags of
// tapped buttons in tap order.
struct MenuChoices : PreshareDelegate {
    bool image = false;
    std::vector<int> chosen;
    bool actionSheetImageMode() const override { return image; }
    void preshareSelectedButton(int tag) override { chosen.push_back(tag); }
};

// Which buttons the menu shows and where, for video and image mode, MP4 and AVI recorders.
TEST_P(DeviceKinds, TheShareMenuLaysOutItsButtonsByModeAndVideoKind) {
    WidgetWorld w(GetParam());
    const bool tablet = plat::Device::isTablet();
    // `width` is the panel's width, W the button width and S the step from one row to the next. x
    // centres the buttons: (320 - 244) / 2 = 38 on a phone and (540 - 332) / 2 = 104 on a tablet.
    const double width = tablet ? 540 : 320, W = tablet ? 332 : 244, S = tablet ? 84 : 64;
    const double x = (width - W) / 2;
    // Each row gives the mode, the recorder kind, which optional buttons exist, the y of the first
    // share row, and the top of the plate under the buttons. Video mode shows Play and YouTube;
    // Photos appears only for MP4; image mode starts 30 points higher.
    struct Case {
        bool image, mp4;
        bool play, photos, youtube;
        double firstRow, plateTop;
    } cases[] = {
        {false, true, true, true, true, tablet ? 250.0 : 200.0, tablet ? 205.0 : 170.0},
        {false, false, true, false, true, tablet ? 250.0 : 200.0, tablet ? 205.0 : 170.0},
        {true, true, false, true, false, tablet ? 220.0 : 170.0, tablet ? 175.0 : 140.0},
        {true, false, false, false, false, tablet ? 220.0 : 170.0, tablet ? 175.0 : 140.0},
    };
    // A fresh shared recording keeps earlier tests' recorder state out, and the one installed
    // after the loop keeps this test's MP4 flag out of later tests.
    AnimRecording::setSharedRecording(std::make_unique<AnimRecording>());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.image ? "image" : "video") + (c.mp4 ? " mp4" : " avi"));
        AnimRecording::sharedRecording().setFFmpegVideo(c.mp4);
        MenuChoices choices;
        choices.image = c.image;
        Preshare menu(&choices);
        // The call is made for its effect of building the menu's view; its result is dropped.
        menu.view();
        EXPECT_EQ(menu.btnPlay() != nullptr, c.play);
        EXPECT_EQ(menu.btnSharePhotos() != nullptr, c.photos);
        EXPECT_EQ(menu.btnShareYoutube() != nullptr, c.youtube);
        ASSERT_NE(menu.btnShareMail(), nullptr);
        ASSERT_NE(menu.btnShareFacebook(), nullptr);
        if (c.play) {
            EXPECT_EQ(menu.btnPlay()->frame().origin, (plat::Point{x, 80}));
        }
        // The rows are stacked from the first row down, and Photos, when present, pushes Mail down
        // by one step. On a phone in video mode with MP4, that gives Photos at 200, Mail at 264,
        // Facebook at 328 and YouTube at 392.
        double row = c.firstRow;
        if (c.photos) {
            EXPECT_EQ(menu.btnSharePhotos()->frame().origin, (plat::Point{x, row}));
            row += S;
        }
        EXPECT_EQ(menu.btnShareMail()->frame().origin, (plat::Point{x, row}));
        EXPECT_EQ(menu.btnShareFacebook()->frame().origin, (plat::Point{x, row + S}));
        if (c.youtube) {
            EXPECT_EQ(menu.btnShareYoutube()->frame().origin, (plat::Point{x, row + 2 * S}));
        }
        // The title label spans the view's full width, is 50 high, and sits 55 points above the
        // first row on a phone and 70 on a tablet.
        EXPECT_EQ(menu.label()->frame(), plat::Rect(0, c.firstRow - (tablet ? 70 : 55),
                                                    menu.view().frame().size.width, 50));
        // The close button in the top right corner; every button passes its tag on.
        const plat::Rect close = menu.btnClose()->frame();
        EXPECT_EQ(close.origin.x + close.size.width, menu.view().frame().size.width);
        EXPECT_EQ(close.origin.y, 0);
        // Tags 0 to 5 are tapped in order, and tags with no button are skipped. The expected list
        // follows the same order: close 0, Play 1, Photos 2, Mail 3, Facebook 4 and YouTube 5.
        for (int tag = 0; tag <= 5; ++tag)
            if (plat::Button* b = menu.buttonWithTag(tag)) b->simulateTap();
        std::vector<int> expected = {0};
        if (c.play) expected.push_back(1);
        if (c.photos) expected.push_back(2);
        expected.push_back(3);
        expected.push_back(4);
        if (c.youtube) expected.push_back(5);
        EXPECT_EQ(choices.chosen, expected);
        // The plate under the buttons holds the last of them and stays inside the panel.
        plat::ImageView* plate = nullptr;
        // The plate is the image view at the expected top that has an image. If several match, the
        // last one found wins.
        for (plat::View* v : menu.view().subviews())
            if (auto* iv = dynamic_cast<plat::ImageView*>(v))
                if (iv->frame().origin.y == c.plateTop && iv->image()) plate = iv;
        ASSERT_NE(plate, nullptr);
        const plat::Button* last = c.youtube ? menu.btnShareYoutube() : menu.btnShareFacebook();
        EXPECT_GE(plate->frame().maxY(), last->frame().maxY());
        ASSERT_NE(menu.background(), nullptr);
        // (inside the panel picture's inner border, 6.6 % of its width in from its edge)
        const plat::Rect panel = menu.background()->frame();
        // The inner border is 6.6 % of the panel's width in from its bottom, about 21.1 points for
        // a 320-wide panel; 0.001 absorbs floating-point rounding.
        EXPECT_LE(plate->frame().maxY(), panel.maxY() - panel.width() * 0.066 + 0.001);
    }
    AnimRecording::setSharedRecording(std::make_unique<AnimRecording>());
}

INSTANTIATE_TEST_SUITE_P(Share, DeviceKinds, ::testing::Values("phone", "phone-hd", "tablet"));

}  // namespace
