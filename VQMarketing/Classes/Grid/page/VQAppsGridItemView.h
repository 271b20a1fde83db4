#pragma once
// One application of a grid page: its icon (rounded; loaded through the grid's picture cache),
// its title, the installed mark, and for this application's own item the gift or send button.
#include <memory>

#include "Classes/Grid/VQAppsGridItem.h"
#include "platform/View.h"

class VQAppsGridItemView;

class VQAppsGridItemViewDelegate {
  public:
    virtual ~VQAppsGridItemViewDelegate() = default;
    virtual void closeGridView() = 0;
    virtual void sendTellAFriendEmail(const VQAppsGridItemPtr& item) = 0;
};

class VQAppsGridItemView : public plat::View {
  public:
    VQAppsGridItemView(plat::Rect frame, bool tablet);
    ~VQAppsGridItemView() override;
    void setDelegate(VQAppsGridItemViewDelegate* d) { delegate_ = d; }
    // Shows the item (hidden without one); an icon not loaded yet is asked for.
    void setGridItem(VQAppsGridItemPtr item);
    const VQAppsGridItemPtr& gridItem() const { return item_; }

    void iconTapped();
    void giftTapped();

    plat::Button* iconButton() const { return iconButton_; }
    plat::Label* iconLabel() const { return iconLabel_; }
    plat::ImageView* imgCheck() const { return imgCheck_; }
    plat::Button* giftButton() const { return giftButton_; }

  private:
    void iconArrived(const std::string& url, bool success);

    bool tablet_;
    VQAppsGridItemViewDelegate* delegate_ = nullptr;
    VQAppsGridItemPtr item_;
    plat::Button* iconButton_ = nullptr;
    plat::Label* iconLabel_ = nullptr;
    plat::ImageView* imgCheck_ = nullptr;
    plat::Button* giftButton_ = nullptr;
    std::shared_ptr<VQAppsGridItemView*> alive_;  // icon downloads hold it weakly
};
