#pragma once
// The app grid's page indicator: arrows to step back and forward, up to 11 dots showing a window
// of the pages with the current one full, and the current page's number above its dot, composed
// from the digit strip (VQCustomNumbers).
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/View.h"

// Digit pictures cut from one strip (the digits 1 to 9, then 0, top to bottom) and numbers
// composed from them, cached by their text.
class VQCustomNumbers {
  public:
    explicit VQCustomNumbers(bool tablet);
    // The picture of a number from 0 to 1000000; nullptr for larger or negative numbers, or
    // without the strip.
    plat::ImagePtr imageForNumber(long long number);
    plat::Size glyphSize() const { return glyph_; }
    double overlap() const { return overlap_; }
    std::size_t cachedCount() const { return cache_.size(); }

  private:
    bool tablet_;
    plat::Size glyph_;
    double overlap_;
    double cellPoints_;
    std::vector<plat::ImagePtr> digits_;  // index = digit value
    std::map<std::string, plat::ImagePtr> cache_;
};

class VQPageControlDelegate {
  public:
    virtual ~VQPageControlDelegate() = default;
    virtual void buttonPage(int page) = 0;
    virtual void buttonBack() = 0;
    virtual void buttonForward() = 0;
};

class VQPageControl : public plat::View {
  public:
    static constexpr int kMaxDots = 11;

    VQPageControl(plat::Rect frame, int pages, bool tablet, bool landscape);
    void setDelegate(VQPageControlDelegate* d) { delegate_ = d; }

    int pages() const { return pages_; }
    int currentPage() const { return currentPage_; }
    void setCurrentPage(int page);
    int groupStart() const { return groupStart_; }
    int groupEnd() const { return groupEnd_; }
    void setGroupRange(int start, int end) {
        groupStart_ = start;
        groupEnd_ = end;
    }
    bool enableCirclePaging() const { return false; }

    // The first page shown by the dots for a current page.
    static int firstShownPage(int pages, int current);
    const std::vector<plat::Button*>& dots() const { return dots_; }
    bool dotsTappable() const { return pages_ <= 10; }
    // The page a dot stands for now.
    int pageOfDot(std::size_t dot) const { return firstShown_ + int(dot); }
    plat::Button* backButton() const { return back_; }
    plat::Button* forwardButton() const { return forward_; }
    plat::ImageView* numberView() const { return number_; }

  private:
    void update();

    VQPageControlDelegate* delegate_ = nullptr;
    int pages_;
    int currentPage_ = -1;
    int firstShown_ = 0;
    int groupStart_ = 0, groupEnd_ = 0;
    bool tablet_;
    double dotSpacing_;
    std::vector<plat::Button*> dots_;
    plat::Button* back_ = nullptr;
    plat::Button* forward_ = nullptr;
    plat::ImageView* number_ = nullptr;
    plat::ImagePtr dotBlank_, dotFull_;
    std::unique_ptr<VQCustomNumbers> numbers_;
};
