// The gallery's screens fit in every device class (the tabs, a video's page, the liked-videos tab
// while it is empty), the empty liked tab says what to do, and the report button shows how long
// it has been held.
#include <gtest/gtest.h>

#include <set>

#include "Classes/Dependencies/VQUtils.h"
#include "GalleryScreenFixture.h"
#include "gallery/MediaInfoTableViewCell.h"
#include "gallery/MediaListTableView.h"
#include "gallery/MediaPreviewViewController.h"
#include "platform/LayoutCheck.h"
#include "platform/Window.h"
#include "support/DeviceClasses.h"

using namespace gallery_test;
using promo_test::spinUntil;

namespace {

class GalleryFit : public GalleryScreenFixture, public ::testing::WithParamInterface<const char*> {
  protected:
    void configureDevice() override { plat::Device::configureClass(GetParam()); }
    void checkWindow(const std::string& screen) {
        for (const plat::LayoutFault& f : plat::checkLayout(window->rootView()))
            faults.insert(screen + ": " + f.path + ": " + f.problem);
    }
    std::string report() const {
        std::string s;
        for (const std::string& f : faults) s += f + "\n";
        return s;
    }

    std::set<std::string> faults;
};

TEST_P(GalleryFit, TabsAVideosPageAndTheEmptyLikedTab) {
    RealServer server(dir + "/server");
    useHosts(server.base(), server.base());
    loadLists();
    auto* g = open();
    ASSERT_TRUE(spinUntil([&] {
        loop().advance(0.01);
        for (int row : g->mediaTableViewController()->visibleRows())
            if (!cell(g, row)->imageView()->image()) return false;
        return true;
    }));
    checkWindow("gallery, Top");
    tapRow(g, 0);
    loop().advance(0.5);
    ASSERT_TRUE(cell(g, 0)->isPlayerShown());
    checkWindow("gallery, a video's page");
    tapView(g->segmentedControl()->button(1));
    checkWindow("gallery, New");

    // Nothing liked yet: the tab says how videos get there.
    tapView(g->segmentedControl()->button(2));
    ASSERT_EQ(g->mediaTableViewController()->numberOfRows(), 0);
    ASSERT_NE(g->emptyListLabel(), nullptr);
    EXPECT_FALSE(g->emptyListLabel()->isHidden());
    EXPECT_EQ(g->emptyListLabel()->text(), MediaPreviewViewController::kEmptyLikedListText);
    checkWindow("gallery, liked (empty)");
    tapView(g->segmentedControl()->button(0));
    EXPECT_TRUE(g->emptyListLabel()->isHidden());
    EXPECT_TRUE(faults.empty()) << report();
}

TEST_P(GalleryFit, TheReportButtonFillsABarWhileItIsHeld) {
    RealServer server(dir + "/server");
    useHosts(server.base(), server.base());
    loadLists();
    auto* g = open();
    tapRow(g, 1);
    loop().advance(0.1);
    MediaInfoTableViewCell* c = cell(g, 1);
    ASSERT_NE(c->flagProgress(), nullptr);
    EXPECT_TRUE(c->flagProgress()->isHidden());
    const plat::Point flag = c->flagButton()->convertToWindow(
        {c->flagButton()->bounds().midX(), c->flagButton()->bounds().midY()});

    window->injectTouch(plat::TouchPhase::Began, 3, flag);
    loop().advance(1.5);
    EXPECT_FALSE(c->flagProgress()->isHidden());
    EXPECT_NEAR(c->flagProgress()->progress(), 0.5, 0.05);
    checkWindow("gallery, report held");
    loop().advance(1.0);
    EXPECT_NEAR(c->flagProgress()->progress(), 2.5 / 3, 0.05);
    // Let go early: the bar goes with the hint.
    window->injectTouch(plat::TouchPhase::Ended, 3, flag);
    EXPECT_TRUE(c->flagProgress()->isHidden());
    ASSERT_EQ(alerts.size(), 1u);

    // Held to the end: the question, and the bar is gone.
    window->injectTouch(plat::TouchPhase::Began, 3, flag);
    loop().advance(3.0);
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_TRUE(c->flagProgress()->isHidden());
    window->injectTouch(plat::TouchPhase::Ended, 3, flag);
    EXPECT_TRUE(faults.empty()) << report();
}

INSTANTIATE_TEST_SUITE_P(Devices, GalleryFit, testsupport::deviceClasses(),
                         testsupport::DeviceClassName());

}  // namespace
