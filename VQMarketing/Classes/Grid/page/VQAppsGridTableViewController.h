#pragma once
// One page of the app grid: the group's title over rows of application views (3 a row in
// portrait, 4 in landscape; at most 2 rows in landscape). Hidden items are left out. The rows
// do not react to selection; taps go to the item views.
#include <memory>
#include <string>
#include <vector>

#include "Classes/Grid/VQAppsGridItem.h"
#include "Classes/Grid/page/VQAppsGridItemView.h"
#include "platform/View.h"

class VQAppsGridTableViewControllerDelegate {
  public:
    virtual ~VQAppsGridTableViewControllerDelegate() = default;
    virtual void closeGridView() = 0;
    virtual void sendTellAFriendEmail(const VQAppsGridItemPtr& item) = 0;
};

// A row of item views.
class VQAppsGridRowCell : public plat::View {
  public:
    VQAppsGridRowCell(plat::Rect frame, int itemsPerRow, double itemWidth, bool tablet,
                      VQAppsGridItemViewDelegate* delegate);
    const std::vector<VQAppsGridItemView*>& itemViews() const { return items_; }

  private:
    std::vector<VQAppsGridItemView*> items_;
};

class VQAppsGridTableViewController : public plat::View, public VQAppsGridItemViewDelegate {
  public:
    VQAppsGridTableViewController(plat::Rect frame, const VQAppsGridGroupPtr& group, bool tablet,
                                  bool landscape);
    void setDelegate(VQAppsGridTableViewControllerDelegate* d) { delegate_ = d; }

    const std::vector<VQAppsGridItemPtr>& gridItems() const { return gridItems_; }
    int rowItems() const { return rowItems_; }
    int rowCount() const { return int(rows_.size()); }
    const std::string& color() const { return color_; }
    plat::Label* titleLabel() const { return title_; }
    std::vector<VQAppsGridItemView*> itemViews() const;
    // The number of rows for a count of items.
    static int rowsFor(int items, int rowItems, bool landscape);

    void closeGridView() override;
    void sendTellAFriendEmail(const VQAppsGridItemPtr& item) override;

  private:
    VQAppsGridTableViewControllerDelegate* delegate_ = nullptr;
    std::vector<VQAppsGridItemPtr> gridItems_;
    std::string color_;
    int rowItems_;
    bool isHorizontalUI_;
    plat::Label* title_ = nullptr;
    std::vector<VQAppsGridRowCell*> rows_;
};
