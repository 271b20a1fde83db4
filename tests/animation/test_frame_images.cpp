// Frame images: the byte-budget cache, layered frames and their composition into JPEG files.
#include <cmath>
#include <thread>

#include "animation/AnimFixture.h"
#include "animation/MemImageCache.h"
#include "recording/AnimLayeredImage.h"
#include "recording/AnimLayeredImageOperation.h"

using animtest::AnimFixture;

namespace {

// A w x h pixel image at the given scale, filled with one colour.
std::shared_ptr<plat::Image> solid(int w, int h, plat::Color c, double scale = 1.0) {
    auto img = std::make_shared<plat::Image>(w, h, scale);
    plat::Canvas canvas(*img);
    canvas.clear(c);
    return img;
}

// Channels are compared within tol because JPEG coding and blending shift colours a little.
void expectColor(plat::Color got, plat::Color want, double tol = 0.08) {
    EXPECT_NEAR(got.r, want.r, tol);
    EXPECT_NEAR(got.g, want.g, tol);
    EXPECT_NEAR(got.b, want.b, tol);
    EXPECT_NEAR(got.a, want.a, tol);
}

const plat::Color kRed{1, 0, 0, 1};
const plat::Color kBlue{0, 0, 1, 1};

TEST(MemImageCacheTest, ImageSizeIsWholePointAreaTimesFour) {
    // Size is counted in points: 40 x 40 at scale 1 and 80 x 80 at scale 2 are both 40 x 40
    // points, 1600 times 4 bytes = 6400.
    EXPECT_EQ(MemImageCache::getImageMemBytes(*solid(40, 40, kRed)), 6400);
    EXPECT_EQ(MemImageCache::getImageMemBytes(*solid(80, 80, kRed, 2.0)), 6400);
    // 1.5 x 1.5 points = 2.25, cut to 2 before the multiplication.
    EXPECT_EQ(MemImageCache::getImageMemBytes(*solid(3, 3, kRed, 2.0)), 8);
}

TEST(MemImageCacheTest, AddingACachedKeyKeepsTheFirstImageAndItsBytes) {
    MemImageCache cache(1000000);
    auto a = solid(40, 40, kRed), b = solid(20, 20, kBlue);
    cache.addImage(a, "k");
    // A second add under a cached key is ignored, so the bytes stay those of the first 40 x 40
    // image.
    cache.addImage(b, "k");
    EXPECT_EQ(cache.getImage("k"), a);
    EXPECT_EQ(cache.currentBytes(), 6400);
    EXPECT_EQ(cache.count(), 1u);
    EXPECT_EQ(cache.getImage("missing"), nullptr);
}

TEST(MemImageCacheTest, BudgetForOneImageEvictsTheOlder) {
    // Two 6400-byte images would pass the 10000-byte budget, so each add evicts the one before and
    // the count stays 1.
    MemImageCache cache(10000);
    EXPECT_EQ(cache.maxBytesLimit(), 10000);
    EXPECT_FALSE(cache.useLRU());
    for (int i = 0; i < 5; ++i) {
        cache.addImage(solid(40, 40, kRed), "img" + std::to_string(i));
        EXPECT_EQ(cache.count(), 1u) << i;
        EXPECT_TRUE(cache.contains("img" + std::to_string(i)));
        EXPECT_EQ(cache.currentBytes(), 6400);
    }
}

TEST(MemImageCacheTest, ReadingProtectsOnlyInLeastRecentlyUsedMode) {
    for (bool lru : {false, true}) {
        MemImageCache cache(20000);
        cache.setUseLRU(lru);
        cache.addImage(solid(40, 40, kRed), "a");
        cache.addImage(solid(40, 40, kRed), "b");
        ASSERT_EQ(cache.count(), 2u);
        ASSERT_NE(cache.getImage("a"), nullptr);
        // Adding c evicts one of a and b: without LRU the oldest insert a goes even though it was
        // just read; with LRU the read moved a up, so b goes.
        cache.addImage(solid(40, 40, kRed), "c");
        EXPECT_EQ(cache.contains("a"), lru) << "lru " << lru;
        EXPECT_EQ(cache.contains("b"), !lru) << "lru " << lru;
        EXPECT_TRUE(cache.contains("c"));
        EXPECT_EQ(cache.currentBytes(), 12800);
    }
}

TEST(MemImageCacheTest, EnsureCapacityWithNothingToEvictLeavesTheCount) {
    MemImageCache cache(100);
    // Asking for room in an empty cache evicts nothing and leaves the byte count at 0.
    cache.ensureMemoryCapacity(1000);
    EXPECT_EQ(cache.currentBytes(), 0);
    cache.addImage(solid(40, 40, kRed), "big");  // larger than the budget: kept alone
    EXPECT_TRUE(cache.contains("big"));
    // The 4 x 4 image (64 bytes) evicts big to make room, leaving only its own bytes.
    cache.addImage(solid(4, 4, kRed), "small");
    EXPECT_FALSE(cache.contains("big"));
    EXPECT_EQ(cache.currentBytes(), 64);
}

class SharedCacheTest : public AnimFixture {};

TEST_F(SharedCacheTest, SharedCacheBudgetByDeviceAndKeyedByFolderAndFile) {
    // Clearing rebuilds the shared cache with the budget of the current device class, so each
    // class change below is followed by a clear before the limit is read.
    SoundAnimation::clearStaticContent();
    ASSERT_NE(SoundAnimation::sharedImageCache(), nullptr);
    EXPECT_EQ(SoundAnimation::sharedImageCache()->maxBytesLimit(), 36700160);
    plat::Device::configureClass("tablet");
    SoundAnimation::clearStaticContent();
    EXPECT_EQ(SoundAnimation::sharedImageCache()->maxBytesLimit(), 104857600);
    plat::Device::configureClass("phone-hd");
    SoundAnimation::clearStaticContent();

    const auto paths = makeFolder("slap", 3);
    auto first = SoundAnimation::loadCachedImageWithPath(paths[1]);
    ASSERT_NE(first, nullptr);
    // The second load is served from the cache, giving the same image object.
    EXPECT_EQ(SoundAnimation::loadCachedImageWithPath(paths[1]), first);
    // The cache key joins the folder name and the file name.
    EXPECT_TRUE(SoundAnimation::sharedImageCache()->contains("slapslap_001.jpg"));

    SoundAnimation a("slap", std::nullopt);
    a.setIsCachedAnimation(true);
    // Loading all three frames adds the two missing ones; frame 1 is already cached and is not
    // added twice.
    a.loadAllImagesIntoCacheNow();
    EXPECT_EQ(SoundAnimation::sharedImageCache()->count(), 3u);

    // Disabled: decoded directly every time.
    SoundAnimation::enableImageCache(false);
    // Disabling drops the shared cache, so each load decodes a new image.
    EXPECT_EQ(SoundAnimation::sharedImageCache(), nullptr);
    auto direct = SoundAnimation::loadCachedImageWithPath(paths[1]);
    ASSERT_NE(direct, nullptr);
    EXPECT_NE(direct, first);
    SoundAnimation::enableImageCache(true);
    SoundAnimation::clearStaticContent();
    // Enabling again and clearing leaves a fresh, empty cache.
    EXPECT_EQ(SoundAnimation::sharedImageCache()->count(), 0u);
}

// ---------------------------------------------------------------------------------------------

TEST(AnimLayeredImageTest, MergeWithAlphaZeroIsTheBaseAndWithAlphaOneTheOverlay) {
    auto base = solid(4, 4, kRed), overlay = solid(4, 4, kBlue);
    auto none = AnimLayeredImage::mergeImage(*base, *overlay, {0, 0}, 0.0);
    // Alpha 0 must leave the base unchanged and alpha 1 must cover it fully, checked at every
    // pixel.
    auto full = AnimLayeredImage::mergeImage(*base, *overlay, {0, 0}, 1.0);
    ASSERT_TRUE(none && full);
    EXPECT_EQ(none->pixelWidth(), 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            expectColor(none->pixel(x, y), kRed, 0.01);
            expectColor(full->pixel(x, y), kBlue, 0.01);
        }
    // A small overlay at a position, half transparent.
    auto half = AnimLayeredImage::mergeImage(*base, *solid(2, 2, kBlue), {2, 2}, 0.5);
    expectColor(half->pixel(0, 0), kRed, 0.01);
    // Pixel (3,3) lies inside the overlay placed at (2,2), where red and blue mix to 0.5 each;
    // (0,0) lies outside it and stays red.
    expectColor(half->pixel(3, 3), {0.5, 0, 0.5, 1}, 0.02);
}

TEST(AnimLayeredImageTest, BlankImageAndLayers) {
    // The size is in pixels: a 3 x 2 image filled with green.
    auto blank = AnimLayeredImage::makeBlankImage({0, 1, 0, 1}, {3, 2});
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->pixelWidth(), 3);
    EXPECT_EQ(blank->pixelHeight(), 2);
    expectColor(blank->pixel(2, 1), {0, 1, 0, 1}, 0.01);

    AnimLayeredImage frame("/base.jpg");
    EXPECT_FALSE(frame.hasLayers());
    // A layer without an image path is kept in the list but does not count for hasLayers.
    frame.addLayeredImage(AnimRecordingImage(std::nullopt, 0.0, 1));
    EXPECT_FALSE(frame.hasLayers());
    frame.addLayeredImage(AnimRecordingImage(std::string("/snow.png"), 0.0, 2));
    EXPECT_TRUE(frame.hasLayers());
    EXPECT_EQ(frame.layeredImages().size(), 2u);
    // layerIndexKey is the layer index as a string.
    EXPECT_EQ(frame.layeredImages()[1].layerIndexKey(), "2");
}

// ---------------------------------------------------------------------------------------------

class FrameCompositionTest : public AnimFixture {
  protected:
    // An 8x8 red base frame and a 4x4 blue overlay (scale 2 on this device: 4x4 and 2x2 points).
    void SetUp() override {
        // The base SetUp runs first because it creates root.
        AnimFixture::SetUp();
        plat::createDirectories(root + "/frames/base");
        basePath = root + "/frames/base/b_000.jpg";
        writeFrame(basePath, 8, 8, kRed);
        overlayPath = root + "/frames/ball.png";
        writeFrame(overlayPath, 4, 4, kBlue);
    }
    std::string basePath, overlayPath;
};

TEST_F(FrameCompositionTest, FrameWithOverlayIsComposedIntoItsNumberedFile) {
    AnimLayeredImage frame(basePath);
    frame.addLayeredImage(AnimRecordingImage(overlayPath, 0.0, 1, {0, 0}, 1.0f));
    std::string data;
    // A frame with a visible layer is composed and written under VideoFrame plus the three-digit
    // frame number, and the same bytes go into data.
    const std::string path = rec().getJpgDataForLayeredImage(frame, {8, 8}, 7, &data);
    EXPECT_EQ(path, AnimRecording::layersPathAR("VideoFrame007.jpg"));
    ASSERT_TRUE(plat::fileExists(path));
    EXPECT_EQ(*plat::readFile(path), data);
    auto img = plat::Image::decodeData(data);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->pixelWidth(), 8);
    // The 4 x 4 blue overlay at (0,0) covers pixel (1,1) while (6,6) stays red; the wider
    // tolerance allows for JPEG loss.
    expectColor(img->pixel(1, 1), kBlue, 0.15);
    expectColor(img->pixel(6, 6), kRed, 0.15);
}

TEST_F(FrameCompositionTest, PlainFramesAreResizedOncePerImage) {
    AnimLayeredImage a(basePath), b(basePath);
    // A layer without an image is the only layer, so b is composed like a plain frame.
    b.addLayeredImage(AnimRecordingImage(std::nullopt, 0.0, 1));  // hidden overlay only
    std::string da, db;
    const std::string pa = rec().getJpgDataForLayeredImage(a, {40, 60}, 0, &da);
    const std::string pb = rec().getJpgDataForLayeredImage(b, {40, 60}, 1, &db);
    // Plain frames are named by base folder, file name and target size instead of frame number, so
    // both frames share one resized file and identical bytes.
    EXPECT_EQ(pa, AnimRecording::layersPathAR("baseb_000.jpg-40x60"));
    EXPECT_EQ(pa, pb);
    EXPECT_EQ(da, db);
    auto img = plat::Image::decodeData(da);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->pixelWidth(), 40);
    EXPECT_EQ(img->pixelHeight(), 60);
    expectColor(img->pixel(20, 30), kRed, 0.15);
    EXPECT_FALSE(plat::fileExists(AnimRecording::layersPathAR("VideoFrame001.jpg")));

    AnimLayeredImage missing(root + "/nothing.jpg");
    // A base image that cannot be read answers an empty path.
    EXPECT_EQ(rec().getJpgDataForLayeredImage(missing, {40, 60}, 2, nullptr), "");
}

TEST_F(FrameCompositionTest, JpegQualityFollowsTheVideoPath) {
    auto big = solid(64, 64, kRed);
    {
        plat::Canvas c(*big);
        // The stripes make the JPEG size depend strongly on the quality setting.
        for (int i = 0; i < 64; i += 4) c.fillRect(plat::Rect(i, 0, 2, 64), {0, 1, 0.5, 1});
    }
    rec().setFFmpegVideo(true);
    const std::string mp4 = rec().resizeAndRecompressImageFrame(*big, {64, 64});
    rec().setFFmpegVideo(false);
    const std::string avi = rec().resizeAndRecompressImageFrame(*big, {64, 64});
    // The FFmpeg setting must give the larger output, that is, less compression.
    EXPECT_GT(mp4.size(), avi.size());
}

TEST_F(FrameCompositionTest, OperationComposesAndAnnouncesItsState) {
    AnimLayeredImage frame(basePath);
    frame.addLayeredImage(AnimRecordingImage(overlayPath, 0.0, 1, {1, 1}, 0.5f));
    AnimLayeredImageOperation op(frame, {8, 8}, 12);
    std::vector<std::string> keys;
    op.observer = [&](const std::string& k) { keys.push_back(k); };
    // Not concurrent: start does all the work on the calling thread before it returns.
    EXPECT_FALSE(op.isConcurrent());
    EXPECT_FALSE(op.isExecuting());
    EXPECT_FALSE(op.isFinished());
    op.start();
    EXPECT_EQ(op.imgPath(), AnimRecording::layersPathAR("VideoFrame012.jpg"));
    EXPECT_TRUE(plat::fileExists(op.imgPath()));
    EXPECT_TRUE(op.isFinished());
    EXPECT_FALSE(op.isExecuting());
    // The observer hears isExecuting when the work begins and again when it ends, then isFinished.
    EXPECT_EQ(keys, (std::vector<std::string>{"isExecuting", "isExecuting", "isFinished"}));
}

TEST_F(FrameCompositionTest, CancelledOperationWritesNothing) {
    AnimLayeredImage frame(basePath);
    frame.addLayeredImage(AnimRecordingImage(overlayPath, 0.0, 1));
    AnimLayeredImageOperation op(frame, {8, 8}, 3);
    // Cancelled before start, the operation composes nothing and leaves its path empty.
    op.cancel();
    op.start();
    EXPECT_EQ(op.imgPath(), "");
    EXPECT_FALSE(plat::fileExists(AnimRecording::layersPathAR("VideoFrame003.jpg")));
    EXPECT_FALSE(op.isExecuting());
}

TEST_F(FrameCompositionTest, OperationsRunInParallelOnDistinctFiles) {
    std::vector<std::unique_ptr<AnimLayeredImageOperation>> ops;
    for (int i = 0; i < 8; ++i) {
        AnimLayeredImage frame(basePath);
        // The overlay's x position varies with i so the frames differ, and each frame number names
        // its own file.
        frame.addLayeredImage(AnimRecordingImage(overlayPath, 0.0, 1, {double(i % 3), 0}, 1.0f));
        ops.push_back(std::make_unique<AnimLayeredImageOperation>(frame, plat::Size{8, 8}, i));
    }
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&, w] {
            // Each worker takes every fourth operation, so each one is started by exactly one
            // thread.
            for (int i = w; i < 8; i += 4) ops[i]->start();
        });
    for (auto& t : workers) t.join();
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(ops[i]->isFinished());
        EXPECT_TRUE(plat::Image::decodeFile(ops[i]->imgPath()) != nullptr) << i;
    }
}

}  // namespace
