// Image decoding, encoding, resizing and composition through the Canvas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/Image.h"
#include "support/SamePixels.h"

using namespace plat;

namespace {

// The process id keeps parallel runs apart, and remove_all first clears leftovers from an earlier
// run.
std::filesystem::path tempDir(const std::string& name) {
    auto dir = std::filesystem::temp_directory_path() /
               ("ym_gfx_" + name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

void expectColorNear(Color got, Color want, double tol) {
    EXPECT_NEAR(got.r, want.r, tol);
    EXPECT_NEAR(got.g, want.g, tol);
    EXPECT_NEAR(got.b, want.b, tol);
    EXPECT_NEAR(got.a, want.a, tol);
}

// Four coloured quadrants, the lower right one half transparent.
std::shared_ptr<Image> quadrants(int w, int h, double scale = 1.0) {
    auto img = std::make_shared<Image>(w, h, scale);
    Canvas c(*img);
    // Quadrants are sized in points: pixels divided by scale, then halved. For 40x40 at scale 2,
    // pw = ph = 10 points, which is 20 pixels each.
    double pw = w / scale / 2, ph = h / scale / 2;
    c.fillRect(Rect(0, 0, pw, ph), {1, 0, 0, 1});
    c.fillRect(Rect(pw, 0, pw, ph), {0, 1, 0, 1});
    c.fillRect(Rect(0, ph, pw, ph), {0, 0, 1, 1});
    c.fillRect(Rect(pw, ph, pw, ph), {1, 1, 1, 0.5});
    return img;
}

// Deterministic noise, hard to compress.
std::shared_ptr<Image> noise(int w, int h) {
    auto img = std::make_shared<Image>(w, h);
    // A fixed seed makes every run produce the same pixels.
    std::uint32_t s = 12345;
    for (int y = 0; y < h; ++y) {
        // Rows are reached through stride, which may exceed width times 4.
        auto* row = reinterpret_cast<std::uint32_t*>(img->mutableData() + y * img->stride());
        for (int x = 0; x < w; ++x) {
            // This is a linear congruential step; unsigned wraparound makes it modulo 2^32.
            s = s * 1664525u + 1013904223u;
            // The top byte is fixed at 0xff, and the other 24 bits take the state's upper bits,
            // which vary more than its low ones.
            row[x] = 0xff000000u | (s >> 8);
        }
    }
    return img;
}

// Base drawn to fill a new image of its size, then the overlay at a point with an opacity.
std::shared_ptr<Image> merge(const Image& base, const Image& overlay, Point at, double alpha) {
    auto out = std::make_shared<Image>(base.pixelWidth(), base.pixelHeight(), base.scale());
    Canvas c(*out);
    // The base is drawn at its own point size into an image of the same pixels and scale, so it
    // fills it exactly.
    c.drawImage(base, Rect({0, 0}, base.size()));
    // The opacity applies only to the overlay.
    c.drawImage(overlay, Rect(at, overlay.size()), alpha);
    return out;
}

}  // namespace

TEST(GfxImage, NewImageIsTransparentAndMeasuresInPoints) {
    Image img(64, 30, 2.0);
    EXPECT_EQ(img.pixelWidth(), 64);
    EXPECT_EQ(img.size(), (Size{32, 15}));
    EXPECT_GE(img.stride(), 64 * 4);
    expectColorNear(img.pixel(10, 10), Color::clear(), 0);
    // Reading outside the image gives clear rather than failing.
    expectColorNear(img.pixel(-1, 0), Color::clear(), 0);
}

TEST(GfxImage, PngRoundTripKeepsPixelsAndAlpha) {
    auto img = quadrants(8, 6);
    auto back = Image::decodeData(img->pngData());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixelWidth(), 8);
    EXPECT_EQ(back->pixelHeight(), 6);
    expectColorNear(back->pixel(0, 0), {1, 0, 0, 1}, 0);
    expectColorNear(back->pixel(7, 0), {0, 1, 0, 1}, 0);
    expectColorNear(back->pixel(0, 5), {0, 0, 1, 1}, 0);
    // Half alpha is stored in 8 bits, so it can be off by one step.
    expectColorNear(back->pixel(7, 5), {1, 1, 1, 0.5}, 1.0 / 255);
    EXPECT_TRUE(testsupport::samePixels(*img, *back));
}

TEST(GfxImage, JpegRoundTripThroughFileWithScale) {
    auto dir = tempDir("jpeg");
    auto img = std::make_shared<Image>(40, 20);
    Canvas(*img).fillRect(Rect(0, 0, 40, 20), {0.8, 0.2, 0.1, 1});
    std::string path = (dir / "a.jpg").string();
    ASSERT_TRUE(img->writeJPEG(path, 0.9));
    // The second argument sets the scale, so 40 pixels become 20 points.
    auto back = Image::decodeFile(path, 2.0);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixelWidth(), 40);
    EXPECT_EQ(back->scale(), 2.0);
    EXPECT_EQ(back->size(), (Size{20, 10}));
    // JPEG is lossy, hence the loose tolerance.
    expectColorNear(back->pixel(20, 10), {0.8, 0.2, 0.1, 1}, 0.03);
    std::filesystem::remove_all(dir);
}

// A decoded JPEG is opaque, so drawing it is a plain copy: what shows is its own pixels, over
// whatever was below (half-transparent red here). Drawing into it makes it an ordinary picture.
TEST(GfxImage, ADecodedJpegIsOpaqueAndDrawsAsItsPixels) {
    auto src = std::make_shared<Image>(64, 32);
    {
        Canvas c(*src);
        c.fillRect(Rect(0, 0, 64, 32), {0.1, 0.6, 0.3, 1});
        c.fillRect(Rect(10, 5, 20, 10), {0.9, 0.9, 0.2, 1});
    }
    // isOpaque is not derived from the pixels: src is covered entirely by opaque fills, yet it
    // reports false.
    EXPECT_FALSE(src->isOpaque());
    auto jpeg = Image::decodeData(src->jpegData(0.9));
    ASSERT_TRUE(jpeg);
    EXPECT_TRUE(jpeg->isOpaque());
    Image target(64, 32);
    {
        Canvas c(target);
        c.fillRect(Rect(0, 0, 64, 32), {1, 0, 0, 0.5});
        c.drawImage(*jpeg, Rect(0, 0, 64, 32));
    }
    // Each row must match the JPEG byte for byte, so the half-transparent red underneath leaves no
    // trace.
    for (int y = 0; y < 32; ++y)
        EXPECT_EQ(std::memcmp(target.data() + std::size_t(y) * target.stride(),
                              jpeg->data() + std::size_t(y) * jpeg->stride(), 64 * 4),
                  0)
            << "row " << y;
    // A copy keeps the opaque flag; drawing half-transparent black into it clears the flag.
    Image copy(*jpeg);
    EXPECT_TRUE(copy.isOpaque());
    Canvas(copy).fillRect(Rect(0, 0, 4, 4), {0, 0, 0, 0.5});
    EXPECT_FALSE(copy.isOpaque());
}

TEST(GfxImage, PngFileAtScaleTwoIsHalfSizeInPoints) {
    auto dir = tempDir("png");
    std::string path = (dir / "a.png").string();
    ASSERT_TRUE(quadrants(64, 96)->writePNG(path));
    auto back = Image::decodeFile(path, 2.0);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), (Size{32, 48}));
    // Without a scale, points equal pixels.
    EXPECT_EQ(Image::decodeFile(path)->size(), (Size{64, 96}));
    std::filesystem::remove_all(dir);
}

TEST(GfxImage, UndecodableInputGivesNull) {
    EXPECT_FALSE(Image::decodeFile("/nonexistent/picture.png"));
    // Empty input, a GIF signature, a half PNG and a 20-byte JPEG head all give null.
    EXPECT_FALSE(Image::decodeData(""));
    EXPECT_FALSE(Image::decodeData("GIF89a......"));
    std::string png = quadrants(8, 8)->pngData();
    EXPECT_FALSE(Image::decodeData(png.substr(0, png.size() / 2)));  // truncated
    std::string jpg = quadrants(8, 8)->jpegData(0.8);
    EXPECT_FALSE(Image::decodeData(jpg.substr(0, 20)));
}

// A JPEG whose data ends before its last row is damaged (libjpeg would fill the rest with grey);
// one that only lacks its closing marker has every row and is kept.
TEST(GfxImage, AJpegCutShortIsRefused) {
    const auto picture = quadrants(64, 64);
    for (double quality : {0.8, 1.0}) {
        const std::string jpg = picture->jpegData(quality);
        ASSERT_TRUE(Image::decodeData(jpg));
        // Cuts at one half, three quarters and 40 bytes before the end all lose image rows.
        for (std::size_t cut : {jpg.size() / 2, jpg.size() * 3 / 4, jpg.size() - 40})
            EXPECT_FALSE(Image::decodeData(jpg.substr(0, cut))) << cut << " of " << jpg.size();
        // Dropping the last two bytes removes only the two-byte end-of-image marker.
        const auto noEnd = Image::decodeData(jpg.substr(0, jpg.size() - 2));
        ASSERT_TRUE(noEnd);
        // Row 60 of 64 lies in the final rows, so this checks they hold real data and not filler.
        expectColorNear(noEnd->pixel(10, 60), picture->pixel(10, 60), 0.05);  // the last rows
    }
}

TEST(GfxImage, ResizeKeepsScaleAndContent) {
    for (Interpolation q : {Interpolation::Fast, Interpolation::Good, Interpolation::Best}) {
        auto img = quadrants(40, 40, 2.0);  // 20x20 points
        // The target is in points and scale 2 is kept, so 10 points give 20 pixels. Samples at 2
        // and 17 sit inside each quadrant, away from the blended middle.
        auto small = img->resized({10, 10}, q);
        EXPECT_EQ(small->pixelWidth(), 20);
        EXPECT_EQ(small->scale(), 2.0);
        expectColorNear(small->pixel(2, 2), {1, 0, 0, 1}, 0.02);
        expectColorNear(small->pixel(17, 2), {0, 1, 0, 1}, 0.02);
        expectColorNear(small->pixel(2, 17), {0, 0, 1, 1}, 0.02);
        expectColorNear(small->pixel(17, 17), {1, 1, 1, 0.5}, 0.02);
    }
    // This uses the default interpolation at scale 1, so 16x8 points is 16x8 pixels; the corners
    // keep their quadrant colours.
    auto big = quadrants(4, 4)->resized({16, 8});
    EXPECT_EQ(big->pixelWidth(), 16);
    EXPECT_EQ(big->pixelHeight(), 8);
    expectColorNear(big->pixel(0, 0), {1, 0, 0, 1}, 0.02);
    expectColorNear(big->pixel(15, 7), {1, 1, 1, 0.5}, 0.02);
}

TEST(GfxImage, JpegQualityChangesSize) {
    // Noise barely compresses, so quality drives size; low must be under half of high.
    auto img = noise(64, 64);
    std::string low = img->jpegData(0.1), high = img->jpegData(0.95);
    ASSERT_FALSE(low.empty());
    EXPECT_LT(low.size() * 2, high.size());
    EXPECT_TRUE(Image::decodeData(low));
}

TEST(GfxImage, WithScaleSharesNothing) {
    auto img = quadrants(8, 8);
    // withScale relabels only: 8 pixels at scale 2 are 4 points with equal pixels. Clearing s2
    // leaves img's red intact, so no buffer is shared.
    auto s2 = img->withScale(2.0);
    EXPECT_EQ(s2->size(), (Size{4, 4}));
    EXPECT_TRUE(testsupport::samePixels(*img, *s2));
    Canvas(*s2).clear({0, 0, 0, 1});
    expectColorNear(img->pixel(0, 0), {1, 0, 0, 1}, 0);
}

TEST(GfxCanvas, MergeWithOpacityZeroCopiesBaseAndOneGivesOverlay) {
    auto base = quadrants(16, 16);
    auto overlay = noise(16, 16);
    // Opacity 0 must reproduce the base exactly, and opacity 1 the opaque noise exactly.
    EXPECT_TRUE(testsupport::samePixels(*merge(*base, *overlay, {0, 0}, 0.0), *base));
    EXPECT_TRUE(testsupport::samePixels(*merge(*base, *overlay, {0, 0}, 1.0), *overlay));
    // Half opacity blends; an offset overlay leaves the rest of the base alone.
    auto solid = std::make_shared<Image>(4, 4);
    Canvas(*solid).clear({0, 0, 1, 1});
    auto half = merge(*base, *solid, {0, 0}, 0.5);
    // Pixel (1,1) is red blended half with blue: (0.5, 0, 0.5, 1).
    expectColorNear(half->pixel(1, 1), {0.5, 0, 0.5, 1}, 0.01);
    // The 4x4 overlay at (8,8) covers pixels 8 to 11. Pixel 9 is blue, 7 is the untouched red
    // quadrant, and 12 is the half-transparent lower right outside it.
    auto shifted = merge(*base, *solid, {8, 8}, 1.0);
    expectColorNear(shifted->pixel(9, 9), {0, 0, 1, 1}, 0);
    expectColorNear(shifted->pixel(7, 7), {1, 0, 0, 1}, 0);
    expectColorNear(shifted->pixel(12, 12), {1, 1, 1, 0.5}, 1.0 / 255);
}

TEST(GfxCanvas, BlankImageAndScaledDrawing) {
    Image img(20, 20, 2.0);
    Canvas c(img);
    c.clear({0.2, 0.4, 0.6, 1});
    expectColorNear(img.pixel(19, 19), {0.2, 0.4, 0.6, 1}, 0.003);
    c.fillRect(Rect(5, 5, 5, 5), {1, 1, 1, 1});  // points: pixels 10..19
    expectColorNear(img.pixel(10, 10), {1, 1, 1, 1}, 0);
    // Pixel 9 is the last one before the 5-point square begins at pixel 10.
    expectColorNear(img.pixel(9, 9), {0.2, 0.4, 0.6, 1}, 0.003);
}

TEST(GfxCanvas, TextIsMeasuredAndDrawn) {
    // The third argument is a wrap width. Half the single-line width must push the text past one
    // and a half line heights.
    Size one = Canvas::measureText("Hi", "Sans 20", 0);
    Size two = Canvas::measureText("Hi there, Santa", "Sans 20", 0);
    EXPECT_GT(one.width, 0);
    EXPECT_GT(two.width, one.width);
    EXPECT_GT(one.height, 15);
    EXPECT_LT(one.height, 40);  // sizes are in canvas points
    Size wrapped = Canvas::measureText("Hi there, Santa", "Sans 20", two.width / 2);
    EXPECT_GT(wrapped.height, one.height * 1.5);
    EXPECT_GT(Canvas::measureText("Hi", "Sans Bold 40", 0).height, one.height * 1.5);

    Image img(100, 40);
    Canvas c(img);
    c.drawText("Hi", Rect(0, 0, 100, 40), "Sans Bold 20", {1, 0, 0, 1}, 1);
    // Pixels over half alpha count as drawn. None may fall in the left 30 columns, because "Hi" is
    // centred in 100.
    int red = 0, leftRed = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x)
            if (img.pixel(x, y).a > 0.5) {
                ++red;
                if (x < 30) ++leftRed;
            }
    EXPECT_GT(red, 20);
    EXPECT_EQ(leftRed, 0);  // centred
}

namespace {

// Collects the .jpg frames under the bundle folder, sorted by name so order follows file names,
// and keeps at most `most`.
std::vector<std::string> framesOf(const std::string& folder, std::size_t most) {
    std::vector<std::string> files;
    for (const auto& e :
         std::filesystem::directory_iterator(std::string(YM_BUNDLE_DIR) + "/" + folder))
        if (e.path().extension() == ".jpg") files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    if (files.size() > most) files.resize(most);
    return files;
}

// `outside` with the rectangle's pixels taken from `inside`.
std::shared_ptr<Image> patched(const Image& outside, const Image& inside, PixelRect r) {
    // Both images must share size and 4-byte pixels, and the rectangle must lie inside them. A
    // zero-size rectangle copies nothing.
    auto out = std::make_shared<Image>(outside);
    for (int y = r.y; y < r.y + r.height; ++y)
        std::memcpy(out->mutableData() + std::size_t(y) * out->stride() + std::size_t(r.x) * 4,
                    inside.data() + std::size_t(y) * inside.stride() + std::size_t(r.x) * 4,
                    std::size_t(r.width) * 4);
    return out;
}

}  // namespace

// An animation's next frame decoded only where it differs from the last one is, to the pixel,
// the frame decoded whole: for Santa's frames of every art class.
TEST(GfxImage, AFrameDecodedWhereItDiffersFromTheLastIsTheWholeFrame) {
    for (const char* folder : {"AnimationsSanta/hohoho", "AnimationsSanta/blink",
                               "AnimationsSanta/freezing", "AnimationsSantaLow/hohoho",
                               "AnimationsSantaIpad/hohoho", "AnimationsSantaIpad/poke_head"}) {
        SCOPED_TRACE(folder);
        const std::vector<std::string> frames = framesOf(folder, 8);
        ASSERT_GE(frames.size(), 2u);
        // Frames decode at scale 2, as the partial decode below does.
        ImagePtr last = Image::decodeFile(frames[0], 2.0);
        for (std::size_t i = 1; i < frames.size(); ++i) {
            SCOPED_TRACE(frames[i]);
            const ImagePtr whole = Image::decodeFile(frames[i], 2.0);
            // Consecutive frames must differ somewhere, or there is no rectangle to decode.
            const std::optional<PixelRect> changed = Image::differingPixels(*last, *whole);
            ASSERT_TRUE(changed);
            // Only the changed rectangle is decoded; the rest is taken from last.
            const ImagePtr part = Image::decodeFileChanging(*last, frames[i], *changed, 2.0);
            ASSERT_TRUE(part);
            EXPECT_TRUE(testsupport::samePixels(*part, *whole));
            EXPECT_TRUE(part->isOpaque());
            EXPECT_EQ(part->scale(), 2.0);
            // The partial result becomes the next base, so an error would carry into later frames.
            last = part;
        }
    }
}

// Any rectangle, at block edges or not, comes out as in the whole decoding; the rest is the
// previous picture's. Not a JPEG, or one of another size: nothing.
TEST(GfxImage, APartOfAJpegDecodesAsInTheWholePicture) {
    auto dir = tempDir("jpegpart");
    const std::string path = (dir / "noise.jpg").string();
    // 301x203 is not a multiple of the JPEG block size, so the right and bottom blocks are
    // partial. The rectangles include single corners, aligned and straddling blocks, the whole
    // image and an empty one.
    ASSERT_TRUE(noise(301, 203)->writeJPEG(path, 0.8));
    const ImagePtr whole = Image::decodeFile(path);
    ASSERT_TRUE(whole);
    const auto previous = quadrants(301, 203);
    // Marked opaque, like the decoded JPEG frames used as bases above.
    previous->setOpaque(true);
    const std::vector<PixelRect> rects{
        {0, 0, 1, 1},     {300, 202, 1, 1}, {37, 53, 100, 77}, {0, 100, 301, 40}, {150, 0, 17, 203},
        {0, 0, 301, 203}, {16, 16, 16, 16}, {15, 17, 2, 1},    {280, 5, 21, 198}, {0, 0, 0, 0}};
    for (const PixelRect& r : rects) {
        SCOPED_TRACE(::testing::Message()
                     << r.x << "," << r.y << " " << r.width << "x" << r.height);
        const ImagePtr part = Image::decodeFileChanging(*previous, path, r);
        ASSERT_TRUE(part);
        // The expected result is the previous picture with r copied from the whole decoding.
        EXPECT_TRUE(testsupport::samePixels(*part, *patched(*previous, *whole, r)));
    }
    // A base one pixel narrower than the file gives null.
    EXPECT_FALSE(Image::decodeFileChanging(*quadrants(300, 203), path, {0, 0, 10, 10}));
    const std::string png = (dir / "noise.png").string();
    ASSERT_TRUE(noise(301, 203)->writePNG(png));
    // A PNG file gives null here.
    EXPECT_FALSE(Image::decodeFileChanging(*previous, png, {0, 0, 10, 10}));
    std::filesystem::remove_all(dir);
}
