// The whole app, headless and scripted, against the real promotion server: the gallery button
// appears once the lists have arrived, opens the gallery, a video's page takes a vote, and
// closing the gallery sends it.
#include <gtest/gtest.h>

#include "GalleryFixture.h"
#include "platform/FileSystem.h"
#include "platform/Image.h"
#include "platform/PropertyList.h"
#include "support/ChildProcess.h"

namespace {

std::string programPath() {
    return plat::joinPath(plat::deletingLastPathComponent(YM_TEST_DATA_DIR), "src/shell/yulemimic");
}

}  // namespace

TEST(GalleryProgram, TheScriptedAppOpensTheGalleryAndItsVoteReachesTheServer) {
    if (!plat::fileExists(programPath())) GTEST_SKIP() << "yulemimic is not built";
    const std::string dir = std::string(YM_TEST_DATA_DIR) + "/gallery/program";
    plat::removeItem(dir);
    ASSERT_TRUE(plat::createDirectories(dir));
    gallery_test::RealServer server(dir + "/server");
    const std::string script = dir + "/gallery.script";
    ASSERT_TRUE(plat::writeFileAtomically(script, R"(
wait 7.6           # the intro; then the controls
settle             # the grid with the gallery's lists
button gallery
settle             # thumbnails
wait 0.6           # the gallery has slid in
snapshot gallery
tap 290 180        # the first video's page
wait 0.5
snapshot page
tap 143 144        # vote it up
wait 0.2
tap 285 22         # "save" closes the gallery and sends the vote
settle
wait 1
snapshot closed
quit
)"));
    const auto r = hostile::runChild(
        {programPath(), "--headless", "--script", script, "--snapshot", dir + "/shots",
         "--data-dir", dir + "/data", "--promo-host", server.base()},
        dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("hidden"), std::string::npos) << r.err;  // the button was shown
    for (const char* shot : {"gallery", "page", "closed"})
        EXPECT_TRUE(plat::Image::decodeFile(dir + "/shots/" + shot + ".png")) << shot;
    EXPECT_EQ(server.votes(), 1);
    EXPECT_EQ(server.counts("snowballfight").up, 1);
    // The app kept the liked video, its vote sent, in its list file.
    auto archive = plat::KeyedUnarchiver::fromFile(dir + "/data/Documents/myMediaList.plist");
    ASSERT_TRUE(archive);
    auto root = archive->decodeObject("kMediaList");
    ASSERT_TRUE(root);
    auto liked = root->decodeObjects("ml");
    ASSERT_EQ(liked.size(), 1u);
    EXPECT_EQ(liked[0].decodeString("kvideoId"), "snowballfight");
    auto rows = root->decodeObject("mr")->decodeObjects("mr");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].decodeInt("f"), 2);  // up, sent
}

TEST(GalleryProgram, QuittingWithTheGalleryOpenKeepsTheVoteForTheNextOpening) {
    if (!plat::fileExists(programPath())) GTEST_SKIP() << "yulemimic is not built";
    const std::string dir = std::string(YM_TEST_DATA_DIR) + "/gallery/program-quit";
    plat::removeItem(dir);
    ASSERT_TRUE(plat::createDirectories(dir));
    gallery_test::RealServer server(dir + "/server");
    auto runScript = [&](const std::string& name, const std::string& text) {
        const std::string script = dir + "/" + name;
        EXPECT_TRUE(plat::writeFileAtomically(script, text));
        return hostile::runChild({programPath(), "--headless", "--script", script, "--data-dir",
                                  dir + "/data", "--promo-host", server.base()},
                                 dir);
    };
    // Vote, then quit with the gallery still open: nothing sent yet, nothing lost.
    auto first = runScript("vote.script",
                           "wait 7.6\nsettle\nbutton gallery\nsettle\nwait 0.6\n"
                           "tap 290 180\nwait 0.5\ntap 143 144\nwait 0.2\nquit\n");
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(server.votes(), 0);
    auto archive = plat::KeyedUnarchiver::fromFile(dir + "/data/Documents/myMediaList.plist");
    ASSERT_TRUE(archive);
    auto rows = archive->decodeObject("kMediaList")->decodeObject("mr")->decodeObjects("mr");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].decodeInt("f"), 6);  // up, not yet sent
    // The next opening sends it.
    auto second = runScript(
        "open.script",
        // after the news splash the first launch fetched
        "wait 1.5\nbutton close\nwait 7.6\nsettle\nbutton gallery\nsettle\nwait 0.6\nquit\n");
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(server.votes(), 1);
    EXPECT_EQ(server.counts("snowballfight").up, 1);
}
