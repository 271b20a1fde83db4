// The layout check's rules on small trees, labels' line-break modes, a one-line field longer
// than its frame (its start shown, scrolled with the caret while edited) and paths shown with
// the home folder as "~".
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/Device.h"
#include "platform/Image.h"
#include "platform/LayoutCheck.h"
#include "platform/RunLoop.h"
#include "platform/TextInput.h"
#include "platform/UserDirs.h"
#include "platform/View.h"
#include "platform/Window.h"

using namespace plat;

namespace {

bool mentions(const std::vector<LayoutFault>& faults, const std::string& pathPart,
              const std::string& problemPart) {
    for (const LayoutFault& f : faults)
        if (f.path.find(pathPart) != std::string::npos &&
            f.problem.find(problemPart) != std::string::npos)
            return true;
    return false;
}

TEST(LayoutCheck, ControlsOutsideTheirContainerOrTheWindowAndTextsThatDoNotFit) {
    View root(Rect(0, 0, 320, 480));
    auto* panel = root.addSubview(std::make_unique<View>(Rect(10, 10, 300, 200)));
    panel->addSubview(std::make_unique<Button>(Rect(280, 0, 40, 40)));  // 20 points out
    panel->addSubview(std::make_unique<Button>(Rect(10, 10, 40, 40)));  // fine
    auto* edge = root.addSubview(std::make_unique<Button>(Rect(300, -2, 40, 40)));
    edge->setTitle("x");
    auto* oneLine = root.addSubview(std::make_unique<Label>(Rect(10, 300, 60, 20)));
    oneLine->setNumberOfLines(1);
    oneLine->setText("Your video was uploaded to YouTube.");
    auto* wraps = root.addSubview(std::make_unique<Label>(Rect(10, 330, 80, 20)));
    wraps->setText("A text that must be read in full but has no room");
    auto* hidden = root.addSubview(std::make_unique<Button>(Rect(400, 400, 40, 40)));
    hidden->setHidden(true);

    const auto faults = checkLayout(root);
    EXPECT_TRUE(mentions(faults, "View#0/Button#0", "leaves its container"))
        << describeFaults(faults);
    EXPECT_FALSE(mentions(faults, "View#0/Button#1", ""));
    EXPECT_TRUE(mentions(faults, "Button#1 'x'", "leaves the window"));
    EXPECT_TRUE(mentions(faults, "Label#2", "one-line label"));
    EXPECT_TRUE(mentions(faults, "Label#3", "high in a label"));
    EXPECT_FALSE(mentions(faults, "Button#4", ""));  // hidden views are not looked at

    // A label that may end in an ellipsis, or that shrinks until it fits, passes.
    oneLine->setLineBreakMode(LineBreakMode::TruncateTail);
    wraps->setAdjustsFontSizeToFitWidth(true);
    wraps->setMinimumFontSize(4);
    const auto after = checkLayout(root);
    EXPECT_FALSE(mentions(after, "Label#2", "")) << describeFaults(after);
    EXPECT_FALSE(mentions(after, "Label#3", "")) << describeFaults(after);
}

TEST(LayoutCheck, AButtonStickingOutOfItsPlateAndATextOverABadge) {
    View root(Rect(0, 0, 320, 480));
    auto plate = std::make_shared<Image>(280, 200);
    {
        Canvas c(*plate);
        c.fillRect(Rect(0, 0, 280, 200), Color::white());
    }
    root.addSubview(std::make_unique<ImageView>(Rect(20, 100, 280, 200), plate));
    auto* inside = root.addSubview(std::make_unique<Button>(Rect(40, 120, 240, 50)));
    auto* across = root.addSubview(std::make_unique<Button>(Rect(40, 270, 240, 50)));
    auto badge = std::make_shared<Image>(100, 60);
    {
        Canvas c(*badge);
        c.fillRect(Rect(0, 0, 100, 40), Color::black());  // the lower third is transparent
    }
    root.addSubview(std::make_unique<ImageView>(Rect(110, 10, 100, 60), badge));
    auto* text = root.addSubview(std::make_unique<Label>(Rect(20, 20, 280, 40)));
    text->setText("A message long enough to run over the badge above it");
    text->setNumberOfLines(1);
    text->setLineBreakMode(LineBreakMode::TruncateTail);
    (void)inside;
    (void)across;

    auto faults = checkLayout(root);
    EXPECT_FALSE(mentions(faults, "Button#1", "")) << describeFaults(faults);
    EXPECT_TRUE(mentions(faults, "Button#2", "only in part")) << describeFaults(faults);
    EXPECT_TRUE(mentions(faults, "Label#4", "covers the picture")) << describeFaults(faults);
    // Below the badge's visible part (its transparent lower third does not count).
    text->setFrame(Rect(20, 52, 280, 20));
    faults = checkLayout(root);
    EXPECT_FALSE(mentions(faults, "Label#4", "")) << describeFaults(faults);
}

TEST(LineBreakMode, ATruncatingWrappingLabelEndsInAnEllipsisWithinItsHeight) {
    Label l(Rect(0, 0, 120, 40));
    l.setFont("Sans 14");
    std::string text;
    for (int i = 0; i < 20; ++i) text += "word ";
    l.setText(text);
    EXPECT_EQ(l.textStyle().numberOfLines, 0);  // a text to be read in full keeps every line
    l.setLineBreakMode(LineBreakMode::TruncateTail);
    const TextStyle st = l.textStyle();
    const double line = Canvas::measureText("Ag", st.font, 0).height;
    EXPECT_EQ(st.numberOfLines, int(40 / line));
    EXPECT_LE(Canvas::measureText(text, st, 120).height, 40.5);
}

class LongField : public ::testing::Test {
  protected:
    void SetUp() override {
        RunLoop::install(std::make_unique<RunLoop>(std::make_unique<VirtualClock>(1000.0)));
        Device::setCurrent(DeviceInfo{});
        window = std::make_unique<Window>(WindowBackend::Headless, "field");
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        if (auto* fr = TextInputView::firstResponder()) fr->resignFirstResponder();
        window.reset();
        RunLoop::uninstall();
    }
    void tap(Point p) {
        window->injectTouch(TouchPhase::Began, 1, p);
        window->injectTouch(TouchPhase::Ended, 1, p);
    }
    std::unique_ptr<Window> window;
};

TEST_F(LongField, ShowsItsStartAndScrollsOnlyAsFarAsTheCaretNeeds) {
    const std::string title = "Santa sings the whole of Jingle Bells for my grandmother in Lapland";
    auto* f = window->rootView().addSubview(std::make_unique<TextField>(Rect(20, 100, 150, 30)));
    f->setText(title);
    // Not edited: the start shows, so a tap at the left edge lands at the start.
    tap({21, 115});
    ASSERT_TRUE(f->isFirstResponder());
    EXPECT_LE(f->selectionStart(), 1u);
    const Rect field(20, 100, 150, 30);
    auto caretInside = [&] {
        const Rect c = f->caretRectInWindow();
        return c.minX() >= field.minX() - 0.5 && c.maxX() <= field.maxX() + 2.5;
    };
    EXPECT_TRUE(caretInside());
    // The end: the line scrolls so the caret stays in the field.
    window->injectKey("end");
    EXPECT_EQ(f->selectionStart(), title.size());
    EXPECT_TRUE(caretInside()) << f->caretRectInWindow().minX();
    // Back one character: no scrolling is needed, the caret moves left inside the field.
    const double atEnd = f->caretRectInWindow().minX();
    window->injectKey("left");
    EXPECT_LT(f->caretRectInWindow().minX(), atEnd);
    EXPECT_TRUE(caretInside());
    window->injectKey("home");
    EXPECT_EQ(f->selectionStart(), 0u);
    EXPECT_NEAR(f->caretRectInWindow().minX(), field.minX(), 1.0);
    // Editing ended with the caret at the end: the start shows again.
    window->injectKey("end");
    f->resignFirstResponder();
    tap({21, 115});
    EXPECT_LE(f->selectionStart(), 1u);
}

TEST(PathForDisplay, TheHomeFolderIsWrittenAsATilde) {
    const char* old = std::getenv("HOME");
    const std::string saved = old ? old : "";
    ::setenv("HOME", "/home/santa", 1);
    EXPECT_EQ(pathForDisplay("/home/santa/Pictures/Yulemimic/a.jpg"), "~/Pictures/Yulemimic/a.jpg");
    EXPECT_EQ(pathForDisplay("/home/santa"), "~");
    EXPECT_EQ(pathForDisplay("/home/santaclaus/x"), "/home/santaclaus/x");
    EXPECT_EQ(pathForDisplay("/tmp/AR_Video.mp4"), "/tmp/AR_Video.mp4");
    EXPECT_EQ(pathForDisplay("Videos/Yulemimic/a.mp4"), "Videos/Yulemimic/a.mp4");
    ::setenv("HOME", "/home/santa/", 1);
    EXPECT_EQ(pathForDisplay("/home/santa/Videos/a.mp4"), "~/Videos/a.mp4");
    if (old)
        ::setenv("HOME", saved.c_str(), 1);
    else
        ::unsetenv("HOME");
}

}  // namespace
