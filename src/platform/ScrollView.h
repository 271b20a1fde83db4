#pragma once
// Scroll views (content offset, paging, animated offsets, dragging and deceleration with their
// delegate callbacks; the mouse wheel and mouse drags scroll on the desktop) and plain tables
// with a fixed row height, cell reuse, selection and row removal.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/RunLoop.h"
#include "platform/View.h"

namespace plat {

class ScrollView;

class ScrollViewDelegate {
  public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) {}
    virtual void scrollViewWillBeginDragging(ScrollView&) {}
    virtual void scrollViewDidEndDragging(ScrollView&, bool willDecelerate) {
        (void)willDecelerate;
    }
    virtual void scrollViewWillBeginDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
};

class ScrollView : public View {
  public:
    explicit ScrollView(Rect frame = {});
    ~ScrollView() override;

    void setDelegate(ScrollViewDelegate* d) { delegate_ = d; }
    Size contentSize() const { return contentSize_; }
    void setContentSize(Size s);
    Point contentOffset() const { return boundsOrigin(); }
    // Moves the content at once (scrollViewDidScroll), or animated over 0.3 s ending with
    // scrollViewDidEndScrollingAnimation. The offset is kept within the content.
    void setContentOffset(Point p, bool animated = false);
    Point maxContentOffset() const;
    bool isPagingEnabled() const { return paging_; }
    void setPagingEnabled(bool p) { paging_ = p; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool e) { scrollEnabled_ = e; }
    void setShowsScrollIndicators(bool s) { indicators_ = s; }
    bool bounces() const { return bounces_; }
    void setBounces(bool b) { bounces_ = b; }

    bool isDragging() const { return dragging_; }
    bool isTracking() const { return tracking_; }
    bool isDecelerating() const { return decelerating_; }
    bool isScrollAnimating() const { return animating_; }

    // The page a paging scroll view comes to rest on after a drag released at `offset` with
    // `velocity` (points per second): the nearest page, or the next one in the direction of a
    // flick faster than 300 points per second (never more than one page from where the drag
    // started).
    static int targetPage(double offset, double pageSize, double velocity, int startPage,
                          int pageCount);

    bool shouldTakeOverTouch(const Touch& t) override;
    bool scrollWheel(double dx, double dy) override;
    void touchesBegan(const TouchList& t) override;
    void touchesMoved(const TouchList& t) override;
    void touchesEnded(const TouchList& t) override;
    void touchesCancelled(const TouchList& t) override;
    void draw(Canvas& c) const override;

  protected:
    // Offset changed (subclasses lay out what became visible).
    virtual void contentOffsetChanged() {}
    ScrollViewDelegate* scrollDelegate() const { return delegate_; }

  private:
    Point clamp(Point p) const;
    void setOffsetNotifying(Point p);
    void animateTo(Point target, double duration, bool decelerating);
    void stopAnimation();
    void step();
    bool canScrollX() const;
    bool canScrollY() const;

    ScrollViewDelegate* delegate_ = nullptr;
    Size contentSize_;
    bool paging_ = false, scrollEnabled_ = true, indicators_ = true, bounces_ = true;
    bool dragging_ = false, tracking_ = false, decelerating_ = false, animating_ = false;
    // Drag state.
    Point touchStart_, offsetStart_, lastPoint_;
    double lastTime_ = 0;
    Point velocity_;
    int startPage_ = 0;
    // Offset animation.
    Point animFrom_, animTo_;
    double animStart_ = 0, animDuration_ = 0;
    RunLoop* timerLoop_ = nullptr;
    RunLoop::TimerId timer_ = 0;
    double lastScrollTime_ = -10;
};

class TableView;

// One row's view. Cells are reused: a cell that leaves the screen goes back to the table's pool
// under its reuse identifier, and prepareForReuse() runs when it is taken again.
class TableViewCell : public View {
  public:
    explicit TableViewCell(std::string reuseIdentifier);
    const std::string& reuseIdentifier() const { return reuseId_; }
    View& contentView() { return *content_; }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool s, bool animated = false);
    // Shown behind the content while the cell is selected (clear: none).
    void setSelectedBackgroundColor(Color c) { selectedColor_ = c; }
    void setBackgroundImage(ImagePtr img) {
        background_ = std::move(img);
        setNeedsDisplay();
    }
    virtual void prepareForReuse() {}
    void draw(Canvas& c) const override;
    void touchesBegan(const TouchList& t) override;
    void touchesEnded(const TouchList& t) override;
    void touchesCancelled(const TouchList& t) override;

  private:
    std::string reuseId_;
    View* content_;
    bool selected_ = false;
    bool pressed_ = false;
    Color selectedColor_{0.85, 0.92, 0.96, 1};
    ImagePtr background_;
};

class TableViewDataSource {
  public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfRows(TableView& table) = 0;
    virtual std::unique_ptr<TableViewCell> cellForRow(TableView& table, int row) = 0;
};

class TableViewDelegate : public ScrollViewDelegate {
  public:
    virtual void didSelectRow(TableView& table, int row) {
        (void)table;
        (void)row;
    }
    virtual void didDeselectRow(TableView& table, int row) {
        (void)table;
        (void)row;
    }
};

// A plain table: rows of one fixed height, laid out for what is visible.
class TableView : public ScrollView {
  public:
    explicit TableView(Rect frame = {}, double rowHeight = 44);
    void setDataSource(TableViewDataSource* d) { dataSource_ = d; }
    void setTableDelegate(TableViewDelegate* d) {
        tableDelegate_ = d;
        setDelegate(d);
    }
    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double h);
    void setAllowsSelection(bool a) { allowsSelection_ = a; }

    // A cell from the pool for the identifier, or nullptr (the data source then makes one).
    std::unique_ptr<TableViewCell> dequeueReusableCell(const std::string& identifier);
    void reloadData();
    int numberOfRows() const { return rows_; }
    // The cell shown for a row, or nullptr when the row is not visible.
    TableViewCell* cellForRow(int row) const;
    std::vector<int> visibleRows() const;
    int selectedRow() const { return selected_; }
    void selectRow(int row, bool animated = false);
    void deselectRow(int row, bool animated = false);
    // Rows the data source has already dropped from its list; later rows move up.
    void deleteRows(std::vector<int> rows);
    void scrollToRow(int row, bool animated);
    // Cells waiting for reuse (tests count them).
    std::size_t reusePoolSize() const;

    // Called by a cell tapped without moving.
    void cellTapped(TableViewCell* cell);

  protected:
    void contentOffsetChanged() override;

  private:
    void layoutCells();
    int rowOf(const TableViewCell* cell) const;

    TableViewDataSource* dataSource_ = nullptr;
    TableViewDelegate* tableDelegate_ = nullptr;
    double rowHeight_;
    int rows_ = 0;
    int selected_ = -1;
    bool allowsSelection_ = true;
    std::map<int, TableViewCell*> visible_;
    std::map<std::string, std::vector<std::unique_ptr<TableViewCell>>> pool_;
};

}  // namespace plat
