// The postcard editor as a user meets it: Santa poses, the editor opens over his photo, the
// greeting is typed, Done makes the picture and the share menu offers it (or, during a
// recording, the postcard goes into the recording).
#include <gtest/gtest.h>

#include <cmath>

#include "character/SantaHarness.h"
#include "platform/Application.h"
#include "platform/FileSystem.h"
#include "platform/MailComposer.h"
#include "platform/PhotoLibrary.h"
#include "sharing/PostcardEdit.h"
#include "sharing/Preshare.h"
#include "sharing/ShareMainView.h"

using namespace santa_test;

namespace {

// The first value of the first quantisation table: 2 for libjpeg's quality 95 (10 for 70).
int firstQuantiser(const std::string& jpeg) {
    // The scan starts past the two-byte start-of-image marker and looks for the first
    // define-quantisation-table marker (0xFF 0xDB). Its value sits five bytes on: two marker
    // bytes, two length bytes, then the byte giving the table's precision and slot. The bound i +
    // 5 < size keeps that read inside the string.
    for (std::size_t i = 2; i + 5 < jpeg.size(); ++i)
        if (static_cast<unsigned char>(jpeg[i]) == 0xFF &&
            static_cast<unsigned char>(jpeg[i + 1]) == 0xDB)
            return static_cast<unsigned char>(jpeg[i + 5]);
    // No table found, for example on an empty or non-JPEG file: -1, which no test's expected value
    // matches.
    return -1;
}

// Distance between two colours as the sum of the absolute differences of the red, green and blue
// components; alpha is ignored, so identical RGB gives 0 whatever the alpha.
double difference(plat::Color a, plat::Color b) {
    return std::fabs(a.r - b.r) + std::fabs(a.g - b.g) + std::fabs(a.b - b.b);
}

// Each test starts its own harness through start(), so the device class can differ per test; the
// photo library, the mail composer and the alert handler are in place before that.
class Postcard : public ::testing::Test {
  protected:
    void SetUp() override {
        auto photos = std::make_unique<plat::RecordingPhotoLibrary>();
        library = photos.get();
        plat::PhotoLibrary::install(std::move(photos));
        auto mail = std::make_unique<plat::RecordingMailComposer>();
        composer = mail.get();
        plat::MailComposer::install(std::move(mail));
        // Every alert is answered at once with button 0, posted to the main loop so the answer
        // comes after the code that raised the alert has returned.
        plat::Application::shared().alertPresenter = [](const plat::Application::Alert& a) {
            if (a.onDismiss) plat::RunLoop::main().post([done = a.onDismiss] { done(0); });
        };
    }
    void TearDown() override {
        h.reset();
        plat::PhotoLibrary::install(nullptr);
        plat::MailComposer::install(nullptr);
        plat::Application::shared().alertPresenter = nullptr;
    }
    // "phone" is the default device class; the intro is finished so that tests begin on Santa's
    // main screen.
    void start(const std::string& device = "phone") {
        Options o;
        o.device = device;
        h = std::make_unique<SantaHarness>(o);
        h->finishIntro();
    }
    // Keeps the script's error text so that a failed assertion can print it.
    int run(const std::string& script) {
        std::string error;
        const int rc = h->run(script, &error);
        lastError = error;
        return rc;
    }
    // Null whenever the postcard editor is not on screen; tests use that to tell that Done or
    // Cancel closed it.
    PostcardEdit* editor() { return h->santa().postcardViewController(); }
    // Santa poses and the editor is up with the keyboard.
    void openEditor(const char* button = "photo") {
        // The editor appears only after Santa's pose, so the harness's time is advanced up to 10
        // seconds for it, then up to 6 more until the greeting holds the keyboard focus.
        ASSERT_EQ(run(std::string("button ") + button + "\n"), 0) << lastError;
        ASSERT_TRUE(h->advanceUntil([&] { return editor() != nullptr; }, 10));
        ASSERT_TRUE(h->advanceUntil(
            [&] { return editor()->textView() && editor()->textView()->isFirstResponder(); }, 6));
    }

    plat::RecordingPhotoLibrary* library = nullptr;
    plat::RecordingMailComposer* composer = nullptr;
    std::unique_ptr<SantaHarness> h;
    std::string lastError;
};

// start() is needed even though every call here is static, since the sizes depend on the harness's
// device and screen.
TEST_F(Postcard, TheGreetingFitsItsFrameBetween8PointsAndTheLargestSize) {
    start();
    // The two boolean arguments select the tablet layout and the back view; all four frames are
    // checked in the next lines.
    const plat::Size phone = PostcardEdit::textViewFrame(false, false).size;
    const plat::Size tablet = PostcardEdit::textViewFrame(true, false).size;
    EXPECT_EQ(PostcardEdit::textViewFrame(false, false), plat::Rect(10, 370, 300, 100));
    EXPECT_EQ(PostcardEdit::textViewFrame(false, true), plat::Rect(80, 323, 195, 95));
    EXPECT_EQ(PostcardEdit::textViewFrame(true, false), plat::Rect(30, 821, 712, 179));
    EXPECT_EQ(PostcardEdit::textViewFrame(true, true), plat::Rect(221, 705, 411, 169));
    // A two-letter greeting gets the largest size: 40 points in the phone frame, 85 in the tablet
    // one.
    EXPECT_EQ(PostcardEdit::fittingFontSize("Ho", phone, false, false), 40);
    EXPECT_EQ(PostcardEdit::fittingFontSize("Ho", tablet, true, false), 85);
    // Longer texts shrink step by step, never below 8 points.
    const int medium = PostcardEdit::fittingFontSize(
        "Merry Christmas and a happy new year to all of you", phone, false, false);
    // A sentence of about fifty letters must wrap or shrink, so its size lies strictly between the
    // two limits.
    EXPECT_LT(medium, 40);
    EXPECT_GT(medium, 8);
    // 80 repeats of a 16-character phrase, 1280 characters, cannot fit even at the floor, so the
    // result is clamped to 8.
    std::string huge;
    for (int i = 0; i < 80; ++i) huge += "Merry Christmas ";
    EXPECT_EQ(PostcardEdit::fittingFontSize(huge, phone, false, false), 8);
    // A final line break counts as one more line.
    EXPECT_LT(PostcardEdit::fittingFontSize("Merry\n", phone, false, false),
              PostcardEdit::fittingFontSize("Merry", phone, false, false));
}

// Defaults are read through UserDefaults under the key postcard_text; an empty stored string
// counts as no greeting.
TEST_F(Postcard, TheStoredGreetingOrMerryChristmas) {
    start();
    EXPECT_EQ(PostcardEdit::getPostcardText(), "Merry Christmas");
    plat::UserDefaults::standard().setString("postcard_text", "");
    EXPECT_EQ(PostcardEdit::getPostcardText(), "Merry Christmas");
    plat::UserDefaults::standard().setString("postcard_text", "Ho ho ho");
    EXPECT_EQ(PostcardEdit::getPostcardText(), "Ho ho ho");
    // The picture's place is fixed under the caches folder, and the folder is already there after
    // start.
    EXPECT_EQ(PostcardEdit::getPostcardImagePath(),
              plat::joinPath(plat::joinPath(plat::Paths::caches(), "vqpct"), "SantaPostcard.jpg"));
    EXPECT_TRUE(plat::isDirectory(PostcardEdit::postcardDir()));
}

// Runs the whole path: editor contents, typing, Done, the picture's pixels and JPEG quality, and
// both image shares.
TEST_F(Postcard, DoneWritesTheGreetingOverThePhotoAndOffersItForSharing) {
    start();
    openEditor();
    PostcardEdit* e = editor();
    // The editor starts with the stored or default greeting, in the phone frame checked by the
    // first test.
    EXPECT_EQ(e->textView()->text(), "Merry Christmas");
    EXPECT_EQ(e->textView()->frame(), plat::Rect(10, 370, 300, 100));
    EXPECT_FALSE(e->navigationBar()->isHidden());
    EXPECT_EQ(e->navigationBar()->title(), "Edit postcard");
    // Santa's animation stands still while the editor is open, and is expected to run again once
    // the image menu is closed.
    EXPECT_TRUE(h->santa().animationsPaused());
    // The photo the editor shows; kept to compare the finished postcard against it.
    const std::string photo = e->path();
    ASSERT_FALSE(photo.empty());

    // Ctrl+A selects the whole greeting, so the typed text replaces it instead of adding to it.
    ASSERT_EQ(run("key ctrl+a\ntype Greetings from the North Pole\nwait 1.5\npress done\nwait 1\n"),
              0)
        << lastError;
    // Done closes the editor and stores the new greeting.
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ(plat::UserDefaults::standard().stringForKey("postcard_text"),
              "Greetings from the North Pole");
    const std::string path = PostcardEdit::getPostcardImagePath();
    const auto jpeg = plat::readFile(path);
    ASSERT_TRUE(jpeg);
    // Reading the quantiser checks the compression quality without decoding the picture.
    EXPECT_EQ(firstQuantiser(*jpeg), 2);  // quality 0.95

    // The text lies in its rectangle: outside it the picture is the photo, inside it is not.
    plat::ImagePtr card = plat::Image::decodeFile(path);
    plat::ImagePtr original = plat::Image::decodeFile(photo);
    ASSERT_TRUE(card && original);
    const double sx = double(card->pixelWidth()) / 320, so = double(original->pixelWidth()) / 320;
    auto at = [](const plat::ImagePtr& img, double s, double x, double y) {
        return img->pixel(int(x * s), int(y * s));
    };
    double outside = 0, inside = 0;
    int nOut = 0, nIn = 0;
    // A grid every 4 points from (2, 2), 79 columns by 119 rows. In is the greeting's frame (10,
    // 370, 300, 100); near is that frame grown by 6 points on each side.
    for (double y = 2; y < 478; y += 4) {
        for (double x = 2; x < 318; x += 4) {
            const double d = difference(at(card, sx, x, y), at(original, so, x, y));
            const bool in = x >= 10 && x < 310 && y >= 370 && y < 470;
            const bool near = x >= 4 && x < 316 && y >= 364 && y < 476;
            // Inside only the largest difference matters, since letters cover a small part of the
            // frame; samples near but outside the frame count nowhere, so edge blur and JPEG
            // ringing at its border do not weigh on the photo's average.
            if (in) {
                inside = std::max(inside, d);
                ++nIn;
            } else if (!near) {
                outside += d;
                ++nOut;
            }
        }
    }
    EXPECT_LT(outside / nOut, 0.05);  // JPEG noise only
    EXPECT_GT(inside, 0.8);           // black letters over the photo

    // The share menu in image mode: Close, Photos, Mail and Facebook; no Play, no YouTube.
    Preshare* menu = h->santa().preshare();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(h->santa().actionSheetImageMode());
    EXPECT_EQ(menu->btnPlay(), nullptr);
    EXPECT_EQ(menu->btnShareYoutube(), nullptr);
    ASSERT_NE(menu->btnSharePhotos(), nullptr);
    // Photos and Mail are 64 points apart in this menu.
    EXPECT_EQ(menu->btnSharePhotos()->frame().origin.y, 170);
    EXPECT_EQ(menu->btnShareMail()->frame().origin.y, 234);

    // Photos receives a picture of the card's pixel width.
    ASSERT_EQ(run("share photos\n"), 0) << lastError;
    ASSERT_EQ(library->savedImages.size(), 1u);
    EXPECT_EQ(library->savedImages[0]->pixelWidth(), card->pixelWidth());
    // Mail attaches the postcard's file itself, under the name and type below, with the subject
    // set.
    ASSERT_EQ(run("press close\nwait 0.5\nshare mail\n"), 0) << lastError;
    ASSERT_EQ(composer->composed.size(), 1u);
    EXPECT_EQ(composer->composed[0].subject, "Yulemimic postcard");
    ASSERT_TRUE(composer->composed[0].attachment);
    EXPECT_EQ(composer->composed[0].attachment->path, path);
    EXPECT_EQ(composer->composed[0].attachment->mimeType, "image/jpeg");
    EXPECT_EQ(composer->composed[0].attachment->fileName, "Yulemimic.jpg");

    // Closing the image menu keeps the picture and gives Santa back.
    ASSERT_EQ(run("press close\nwait 0.5\nshare close\nwait 0.5\n"), 0) << lastError;
    EXPECT_TRUE(plat::fileExists(path));
    EXPECT_FALSE(h->santa().actionSheetImageMode());
    EXPECT_FALSE(h->santa().animationsPaused());
}

// The stored greeting and an existing file are set up first, so that Cancel can be shown to touch
// neither.
TEST_F(Postcard, CancelKeepsThePreviousPostcardAndText) {
    start();
    plat::UserDefaults::standard().setString("postcard_text", "Ho ho ho");
    const std::string path = PostcardEdit::getPostcardImagePath();
    // Plain text stands in for the picture: any rewrite by the editor would change the file's
    // bytes.
    plat::writeFileAtomically(path, "the previous postcard");
    openEditor();
    // The second space is part of the typed text, which is appended to the greeting because
    // nothing was selected.
    ASSERT_EQ(run("type  and more\npress cancel\nwait 0.5\n"), 0) << lastError;
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ(*plat::readFile(path), "the previous postcard");
    EXPECT_EQ(plat::UserDefaults::standard().stringForKey("postcard_text"), "Ho ho ho");
    // Cancel brings no share menu and lets Santa move again.
    EXPECT_EQ(h->santa().preshare(), nullptr);
    EXPECT_FALSE(h->santa().animationsPaused());
}

// On a desktop the keyboard covers nothing: the photo stays in place while the greeting is
// typed. Return ends the editing without a line break (nor one in the stored greeting, which is
// also the Facebook comment); Shift+Return starts a new line; Esc puts back the text the editing
// began with.
TEST_F(Postcard, ReturnEndsEditingShiftReturnBreaksTheLineEscapeCancels) {
    // The default device is the phone class, yet no keyboard is reported here.
    start();
    openEditor();
    PostcardEdit* e = editor();
    EXPECT_FALSE(e->isKeyboardOpen()) << "the photo moved up for a keyboard that is not there";
    // Return ends the editing without adding a line break, which the text check below relies on.
    ASSERT_EQ(run("key ctrl+a\ntype Ho ho ho\nkey return\nwait 0.5\n"), 0) << lastError;
    EXPECT_FALSE(e->textView()->isFirstResponder());
    EXPECT_EQ(e->textView()->text(), "Ho ho ho");

    // Back into the greeting: a click on it.
    ASSERT_EQ(run("tap 160 420\nkey end\nkey shift+return\ntype from Santa\n"), 0) << lastError;
    ASSERT_TRUE(e->textView()->isFirstResponder());
    EXPECT_FALSE(e->isKeyboardOpen());
    EXPECT_EQ(e->textView()->text(), "Ho ho ho\nfrom Santa");
    // Escape brings back "Ho ho ho", the text at the start of this second editing, not the
    // greeting the editor opened with.
    ASSERT_EQ(run("key escape\n"), 0) << lastError;
    EXPECT_FALSE(e->textView()->isFirstResponder());
    EXPECT_EQ(e->textView()->text(), "Ho ho ho");

    // What Done stores is the restored text, with no line break.
    ASSERT_EQ(run("press done\nwait 1\n"), 0) << lastError;
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ(plat::UserDefaults::standard().stringForKey("postcard_text"), "Ho ho ho");
    EXPECT_EQ(PostcardEdit::getPostcardText(), "Ho ho ho");
}

// The bottom button opens the editor over the back view, with its own frame.
TEST_F(Postcard, TheBackViewTiltsTheGreeting) {
    start();
    openEditor("bottom");
    PostcardEdit* e = editor();
    EXPECT_TRUE(e->showingSantasAss());
    EXPECT_EQ(e->textView()->frame(), plat::Rect(80, 323, 195, 95));
    // The anchor is the frame's top-left corner, so the rotation turns the greeting about that
    // point.
    EXPECT_EQ(e->textView()->anchorPoint(), (plat::Point{0, 0}));
    const plat::AffineTransform t = e->textView()->transform();
    EXPECT_NE(t.b, 0.0);  // turned
    // Exact equality: the view's transform must be the affine part of this very rotation, not just
    // some turn.
    EXPECT_EQ(t.b, plat::Transform3D::rotation(-0.34906584, 0, 1, 1).affine().b);
}

// Recording starts with the record button and a tap on Santa's head; the editor is then opened
// while the recording runs.
TEST_F(Postcard, DuringARecordingThePostcardGoesIntoTheRecording) {
    start();
    ASSERT_EQ(run("button record\n" + tapAt(kHead) + "wait 2\n"), 0) << lastError;
    openEditor();
    auto& rec = AnimRecording::sharedRecording();
    ASSERT_TRUE(rec.isRecording());
    // Frames already recorded; the postcard's frames must come after them.
    const std::size_t before = rec.imagePaths().size();
    ASSERT_EQ(run("press done\nwait 1\n"), 0) << lastError;
    // Done ends the recording as well as the editor.
    EXPECT_FALSE(rec.isRecording());
    std::vector<std::string> frames;
    for (const AnimLayeredImage& f : rec.imagePaths()) frames.push_back(f.baseImagePath());
    // At least 40 frames are added: 20 fading frames and 20 showing the postcard.
    ASSERT_GE(frames.size(), before + 40);
    const std::string card = PostcardEdit::getPostcardImagePath();
    // Fade frames are named after the postcard's path without its extension, plus _0000.jpg to
    // _0019.jpg.
    const std::string stem = plat::deletingPathExtension(card);
    // Twenty fading frames, then the postcard for two seconds.
    std::size_t first = 0;
    // The loop keeps the last frame named _0000, so first is the index of the newest fade's start.
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (frames[i] == stem + "_0000.jpg") first = i;
    // first above 0 also means the name was found, since 0 is the value left when no frame
    // matches.
    ASSERT_GT(first, 0u);
    for (int k = 0; k < 20; ++k) {
        // "_0019.jpg" and the terminating null take 10 of the 16 bytes.
        char name[16];
        std::snprintf(name, sizeof name, "_%04d.jpg", k);
        EXPECT_EQ(frames[first + k], stem + name);
        EXPECT_TRUE(plat::fileExists(stem + name));
    }
    for (int k = 20; k < 40; ++k) EXPECT_EQ(frames[first + k], card);
    // The first fade frame is nearly white, the last nearly the postcard.
    plat::ImagePtr whiteish = plat::Image::decodeFile(stem + "_0000.jpg");
    ASSERT_TRUE(whiteish);
    // A pixel at the middle of the top edge; a sum of the three components above 2.8 means nearly
    // white.
    const plat::Color c = whiteish->pixel(whiteish->pixelWidth() / 2, 10);
    EXPECT_GT(c.r + c.g + c.b, 2.8);
    // The menu offers the recording (video mode).
    ASSERT_NE(h->santa().preshare(), nullptr);
    // After a recording the menu is in video mode, so Play is offered again.
    EXPECT_FALSE(h->santa().actionSheetImageMode());
    EXPECT_NE(h->santa().preshare()->btnPlay(), nullptr);
}

}  // namespace
