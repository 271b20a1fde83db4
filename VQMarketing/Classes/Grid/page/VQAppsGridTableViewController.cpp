/*
 * Lays out one grid page: a title label over fixed rows of item views. The group's visible items
 * fill the views in order, left to right and top to bottom. The page is the delegate of every item
 * view and passes close and mail requests on to its own delegate.
 */
#include "Classes/Grid/page/VQAppsGridTableViewController.h"

#include <algorithm>

VQAppsGridRowCell::VQAppsGridRowCell(plat::Rect frame, int itemsPerRow, double itemWidth,
                                     bool tablet, VQAppsGridItemViewDelegate* delegate)
    : plat::View(frame) {
    // Rows are centred: a 282-wide phone page with 3 items of 94 gives left = 0.
    const double left = (frame.width() - itemWidth * itemsPerRow) / 2;
    for (int i = 0; i < itemsPerRow; ++i) {
        auto v = std::make_unique<VQAppsGridItemView>(
            plat::Rect{left + itemWidth * i, 0, itemWidth, frame.height()}, tablet);
        v->setDelegate(delegate);
        items_.push_back(addSubview(std::move(v)));
    }
}

int VQAppsGridTableViewController::rowsFor(int items, int rowItems, bool landscape) {
    if (rowItems <= 0) return 0;
    // Rounds up: 7 items at 3 a row give 3 rows. In landscape, 9 items at 4 a row give 3, capped
    // to 2, so only the first 8 get views. A rowItems of zero or less gives 0 rows.
    const int rows = (items + rowItems - 1) / rowItems;
    return landscape ? std::min(rows, 2) : rows;
}

VQAppsGridTableViewController::VQAppsGridTableViewController(plat::Rect frame,
                                                             const VQAppsGridGroupPtr& group,
                                                             bool tablet, bool landscape)
    : plat::View(frame), rowItems_(landscape ? 4 : 3), isHorizontalUI_(landscape) {
    if (group) {
        color_ = group->color;
        for (const auto& item : group->appsGridItems)
            if (item && !item->isAppHidden) gridItems_.push_back(item);
    }
    const double titleHeight = tablet ? 56 : 40;
    auto title = std::make_unique<plat::Label>(plat::Rect{0, 0, frame.width(), titleHeight});
    title->setText(group ? group->title : std::string());
    title->setFont(plat::boldSystemFont(tablet ? 24 : 17));
    title->setTextColor(plat::Color::white());
    title->setTextAlignment(1);
    title->setNumberOfLines(2);
    title->setAdjustsFontSizeToFitWidth(true);
    title->setMinimumFontSize(10);
    title->setShadowColor(plat::Color::black());
    title->setShadowOffset({1, 1});
    title_ = addSubview(std::move(title));

    const double rowHeight = tablet ? 134 : 96;
    const double itemWidth = tablet ? 180 : (landscape ? 100.5 : 94);
    const int rows = rowsFor(int(gridItems_.size()), rowItems_, landscape);
    std::size_t next = 0;
    for (int r = 0; r < rows; ++r) {
        auto row = std::make_unique<VQAppsGridRowCell>(
            plat::Rect{0, titleHeight + rowHeight * r, frame.width(), rowHeight}, rowItems_,
            itemWidth, tablet, this);
        for (VQAppsGridItemView* v : row->itemViews())
            v->setGridItem(next < gridItems_.size() ? gridItems_[next++] : nullptr);
        rows_.push_back(addSubview(std::move(row)));
    }
}

std::vector<VQAppsGridItemView*> VQAppsGridTableViewController::itemViews() const {
    std::vector<VQAppsGridItemView*> out;
    for (auto* row : rows_)
        for (auto* v : row->itemViews()) out.push_back(v);
    return out;
}

void VQAppsGridTableViewController::closeGridView() {
    if (delegate_) delegate_->closeGridView();
}

void VQAppsGridTableViewController::sendTellAFriendEmail(const VQAppsGridItemPtr& item) {
    if (delegate_) delegate_->sendTellAFriendEmail(item);
}
