#pragma once
// The gallery screen in a headless window, driven as a user would: the lists loaded from the
// promotion server, the screen opened over the main screen, taps on rows and views. The screen
// tests and the screens-fit tests start from it.
#include <memory>
#include <vector>

#include "GalleryFixture.h"
#include "gallery/MediaInfoTableViewCell.h"
#include "gallery/MediaListTableView.h"
#include "gallery/MediaPreviewViewController.h"
#include "platform/Application.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/ViewController.h"
#include "platform/Window.h"

namespace gallery_test {

struct GalleryCloser : MediaPreviewDelegate {
    int closed = 0;
    void closeMediaView() override { ++closed; }
};

class GalleryScreenFixture : public GalleryFixture {
  protected:
    void SetUp() override {
        GalleryFixture::SetUp();
        configureDevice();
        plat::Paths::setBundle(YM_BUNDLE_DIR);
        window = std::make_unique<plat::Window>(plat::WindowBackend::Headless, "gallery");
        window->makeKeyAndVisible();
        plat::Application::shared().alertPresenter = [this](const plat::Application::Alert& a) {
            alerts.push_back(a);
        };
        ZedaVeveDizu::setVideoListsHandler(
            [](const plat::Value& v) { MediaList::sharedMediaList().updateListWithJson(v); });
    }
    void TearDown() override {
        if (plat::ViewController::screenHost().presentedViewController())
            plat::ViewController::screenHost().dismissViewController(false);
        loop().advance(0.5);
        ZedaVeveDizu::setVideoListsHandler(nullptr);
        window.reset();
        GalleryFixture::TearDown();
    }
    // The device class the window is made for (before the window is made).
    virtual void configureDevice() {}

    // Loads the grid (and with it the lists) from the server the settings name.
    void loadLists() {
        int loaded = 0;
        auto obs = plat::NotificationCenter::defaultCenter().observe(
            kVQGridHasBeenLoadedNotification, [&](const plat::Notification&) { ++loaded; });
        ZedaVeveDizu::sharedZedaVeveDizu()->startUpGridLoadSequence();
        ASSERT_TRUE(promo_test::spinUntil([&] { return loaded > 0; }));
        ASSERT_TRUE(settle());
    }
    MediaPreviewViewController* open() {
        auto* g = static_cast<MediaPreviewViewController*>(
            plat::ViewController::screenHost().presentViewController(
                std::make_unique<MediaPreviewViewController>(&closer), false));
        loop().advance(0.5);
        return g;
    }
    void tap(plat::Point p) {
        window->injectTouch(plat::TouchPhase::Began, 1, p);
        loop().advance(0.05);
        window->injectTouch(plat::TouchPhase::Ended, 1, p);
        loop().advance(0.05);
    }
    void tapView(plat::View* v) {
        tap(v->convertToWindow({v->bounds().midX(), v->bounds().midY()}));
    }
    MediaListTableView& table(MediaPreviewViewController* g) {
        return *g->mediaTableViewController();
    }
    MediaInfoTableViewCell* cell(MediaPreviewViewController* g, int row) {
        return table(g).mediaCell(row);
    }
    // A row, away from its buttons (over the duration text).
    void tapRow(MediaPreviewViewController* g, int row) {
        plat::View* c = cell(g, row);
        ASSERT_NE(c, nullptr);
        tap(c->convertToWindow({c->bounds().width() - 20, c->bounds().height() - 8}));
    }
    // Every thumbnail of the visible rows has arrived.
    bool thumbnailsShown(MediaPreviewViewController* g) {
        for (int row : table(g).visibleRows())
            if (!cell(g, row)->imageView()->image()) return false;
        return true;
    }

    std::unique_ptr<plat::Window> window;
    std::vector<plat::Application::Alert> alerts;
    GalleryCloser closer;
};

}  // namespace gallery_test
