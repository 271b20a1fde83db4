/*
 * Builds one grid cell from the icon button, the two-line title and the installed check, plus a
 * gift button created the first time an item needs it. setGridItem fills these from an item. For
 * an item without an icon, it takes a picture from the shared cache if one is there; otherwise it
 * waits for iconArrived, which rereads the cache once the download has written it. Taps are
 * reported to the shared grid and then handed to the delegate to close the grid or send mail.
 * Download callbacks hold alive_ weakly, so they skip a view that is gone.
 */
#include "Classes/Grid/page/VQAppsGridItemView.h"

#include "Classes/Dependencies/VQHttpProxyHelper.h"
#include "Classes/Grid/VQAppsGrid.h"

namespace {

plat::ImagePtr libraryImage(const std::string& name) {
    return plat::Image::named("VQResources.bundle/images/" + name);
}

}  // namespace

VQAppsGridItemView::VQAppsGridItemView(plat::Rect frame, bool tablet)
    : plat::View(frame), tablet_(tablet), alive_(std::make_shared<VQAppsGridItemView*>(this)) {
    const double icon = tablet ? 96 : 57;  // leaves room for the title in a row
    // Centres the icon: a phone cell 94 wide with a 57 icon gives left = 18.5.
    const double left = (frame.width() - icon) / 2;
    auto button = std::make_unique<plat::Button>(plat::Rect{left, 4.0, icon, icon});
    button->setCornerRadius(10);
    button->setClipsToBounds(true);
    button->setBackgroundContentMode(plat::ContentMode::ScaleAspectFit);
    button->addTarget([this] { iconTapped(); });
    iconButton_ = addSubview(std::move(button));

    // Every title at one size, on up to two lines, with a gap to its neighbours; a title longer
    // than that ends in an ellipsis.
    const double labelTop = iconButton_->frame().maxY() + 1;
    const double gap = tablet ? 6 : 3;
    auto label = std::make_unique<plat::Label>(
        plat::Rect{gap, labelTop, frame.width() - 2 * gap, frame.height() - labelTop});
    label->setFont(plat::boldSystemFont(tablet ? 12 : 10));
    label->setTextColor(plat::Color::white());
    label->setTextAlignment(1);
    label->setNumberOfLines(2);
    label->setLineBreakMode(plat::LineBreakMode::TruncateTail);
    label->setShadowColor(plat::Color::black());
    label->setShadowOffset({1, 1});
    iconLabel_ = addSubview(std::move(label));

    const double check = tablet ? 32 : 20;
    // The check overlaps the icon's lower right corner. With a 20-point phone check, it starts 14
    // points left of the icon's right edge and 16 points above its bottom.
    auto mark = std::make_unique<plat::ImageView>(
        plat::Rect{iconButton_->frame().maxX() - check * 0.7,
                   iconButton_->frame().maxY() - check * 0.8, check, check},
        libraryImage(tablet ? "install-iPad.png" : "install.png"));
    mark->setHidden(true);
    imgCheck_ = addSubview(std::move(mark));
    // The cell stays hidden until setGridItem gives it an item.
    setHidden(true);
}

VQAppsGridItemView::~VQAppsGridItemView() = default;

void VQAppsGridItemView::setGridItem(VQAppsGridItemPtr item) {
    item_ = std::move(item);
    setHidden(!item_);
    // Hidden on every call, so a reused cell that now shows an item without a gift does not keep
    // the button.
    if (giftButton_) giftButton_->setHidden(true);
    if (!item_) return;

    iconButton_->setBackgroundImage(item_->iconImage);
    if (!item_->iconImage && !item_->iconURL.empty()) {
        std::weak_ptr<VQAppsGridItemView*> weak = alive_;
        const std::string url = item_->iconURL;
        // The URL is captured so that iconArrived can check that the view still shows the item it
        // was fetched for.
        plat::ImagePtr cached = VQAppsGrid::getGridImage(url, [weak, url](VQAsyncHttpRequest& r) {
            if (auto self = weak.lock()) (*self)->iconArrived(url, r.isHTTPSuccess());
        });
        if (cached) {
            item_->setIconImage(cached);
            iconButton_->setBackgroundImage(item_->iconImage);
        }
    }
    iconLabel_->setText(item_->title);

    const bool gift = item_->giftIconEnabled;
    // Shown for an installed or once-installed app, but never together with the gift button.
    imgCheck_->setHidden(!(item_->isAppInstalled() || item_->wasAppInstalledOnDevice) || gift);
    if (gift) {
        // Created once and reused for later items.
        if (!giftButton_) {
            const double size = tablet_ ? 44 : 26;
            auto b = std::make_unique<plat::Button>(
                plat::Rect{iconButton_->frame().maxX() - size * 0.6,
                           iconButton_->frame().minY() - size * 0.2, size, size});
            b->addTarget([this] { giftTapped(); });
            giftButton_ = addSubview(std::move(b));
        }
        VQAppsGrid* grid = VQAppsGrid::sharedAppsGrid();
        // The send picture is used for a free app, or when the grid has no gift URL.
        const bool send = item_->isFreeApp() || !grid->appStoreGiftUrl();
        giftButton_->setImage(libraryImage(send ? (tablet_ ? "send-iPad.png" : "send.png")
                                                : (tablet_ ? "gift-iPad.png" : "gift.png")));
        giftButton_->setHidden(false);
    }
}

void VQAppsGridItemView::iconArrived(const std::string& url, bool success) {
    // The view may show another item by now, or the item got its icon another way.
    if (!success || !item_ || item_->iconImage) return;
    if (!VQHttpProxyHelper::areUrlsEqual(url, item_->iconURL)) return;
    // A null callback only reads the cache. The download's callback wrote the file before calling
    // back, so a good download is found here.
    if (plat::ImagePtr image = VQAppsGrid::getGridImage(url, nullptr)) {
        item_->setIconImage(image);
        iconButton_->setBackgroundImage(item_->iconImage);
    }
}

void VQAppsGridItemView::iconTapped() {
    if (!item_) return;
    VQAppsGrid* grid = VQAppsGrid::sharedAppsGrid();
    // This app's own item is only reported to the grid; nothing is opened, and the delegate then
    // closes the grid.
    if (item_->isThisAppItem()) {
        grid->didClickOnGridItemWillOpenAppOnDevice(*item_);
    } else if (item_->isAppInstalled()) {
        grid->didClickOnGridItemWillOpenAppOnDevice(*item_);
        item_->openAppDeviceUrl();
    } else {
        grid->didClickOnGridItemWillOpenAppStorePage(*item_);
        item_->openAppStoreUrl();
    }
    if (delegate_) delegate_->closeGridView();
}

void VQAppsGridItemView::giftTapped() {
    if (!item_) return;
    VQAppsGrid* grid = VQAppsGrid::sharedAppsGrid();
    // A paid app first tries the gift URL. If that returns false, or if the app is free, the
    // tell-a-friend mail goes out instead.
    if (!item_->isFreeApp()) {
        grid->didClickOnGridItemGiftIcon(*item_);
        if (item_->openAppStoreGiftUrl(grid->appStoreGiftUrl())) return;
    }
    if (delegate_) delegate_->sendTellAFriendEmail(item_);
}
