// Scroll views and tables.
#include "platform/ScrollView.h"

#include <algorithm>
#include <cmath>

namespace plat {

namespace {

constexpr double kDragThreshold = 10;   // points a finger moves before the content follows
constexpr double kFlickVelocity = 300;  // points per second that turn a page
constexpr double kPageDuration = 0.3;   // seconds a page change takes
constexpr double kWheelLine = 40;       // points per wheel line

double clockNow() {
    return RunLoop::hasMain() ? RunLoop::main().now() : 0.0;
}

double easeOut(double t) {
    t = std::clamp(t, 0.0, 1.0);
    double u = 1 - t;
    return 1 - u * u * u;
}

double easeInOut(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// ScrollView

ScrollView::ScrollView(Rect frame) : View(frame) {
    setClipsToBounds(true);
}

ScrollView::~ScrollView() {
    stopAnimation();
}

void ScrollView::setContentSize(Size s) {
    // Re-clamps the current offset against the new size. For example, with a 400-point-high frame,
    // content shrinking from 1000 to 800 lowers the maximum offset from 600 to 400, so an offset
    // of 600 moves to 400 and listeners are told.
    contentSize_ = s;
    Point c = clamp(contentOffset());
    if (!(c == contentOffset())) setOffsetNotifying(c);
}

// A content size smaller than the frame gives 0 on that axis, so clamp() then pins the offset to
// the origin.
Point ScrollView::maxContentOffset() const {
    return {std::max(0.0, contentSize_.width - frame().width()),
            std::max(0.0, contentSize_.height - frame().height())};
}

Point ScrollView::clamp(Point p) const {
    Point m = maxContentOffset();
    return {std::clamp(p.x, 0.0, m.x), std::clamp(p.y, 0.0, m.y)};
}

// The half-point slack keeps content that is only a rounding error larger than the frame from
// scrolling.
bool ScrollView::canScrollX() const {
    return contentSize_.width > frame().width() + 0.5;
}

bool ScrollView::canScrollY() const {
    return contentSize_.height > frame().height() + 0.5;
}

// Returning early on an unchanged offset keeps listeners from hearing repeated scrolls. The
// contentOffsetChanged() hook (TableView lays out cells there) runs before the delegate hears of
// the scroll.
void ScrollView::setOffsetNotifying(Point p) {
    if (p == contentOffset()) return;
    setBoundsOrigin(p);
    lastScrollTime_ = clockNow();
    contentOffsetChanged();
    if (delegate_) delegate_->scrollViewDidScroll(*this);
}

// Any running animation or glide is stopped first. Without a main loop there is no timer to
// animate with, so the offset jumps at once.
void ScrollView::setContentOffset(Point p, bool animated) {
    p = clamp(p);
    stopAnimation();
    decelerating_ = false;
    if (!animated || !RunLoop::hasMain()) {
        setOffsetNotifying(p);
        return;
    }
    // An animated move to the current offset starts no animation, so no end-of-animation callback
    // follows.
    if (p == contentOffset()) return;
    animateTo(p, kPageDuration, false);
}

// The flag that is set chooses both the easing in step() and which delegate callback reports the
// end. The 60 Hz repeating timer captures this, so it must be invalidated before the view goes
// away, as the destructor does.
void ScrollView::animateTo(Point target, double duration, bool decelerating) {
    stopAnimation();
    animFrom_ = contentOffset();
    animTo_ = target;
    animStart_ = clockNow();
    animDuration_ = duration;
    animating_ = !decelerating;
    decelerating_ = decelerating;
    timerLoop_ = &RunLoop::main();
    timer_ = timerLoop_->scheduleTimer(1.0 / 60, true, [this] { step(); });
}

// The timer is only invalidated while the loop that holds it is still the installed main loop.
// This leaves decelerating_ untouched; callers clear or set it themselves.
void ScrollView::stopAnimation() {
    if (timerLoop_ && RunLoop::hasMain() && &RunLoop::main() == timerLoop_)
        timerLoop_->invalidateTimer(timer_);
    timerLoop_ = nullptr;
    timer_ = 0;
    animating_ = false;
}

void ScrollView::step() {
    // A zero duration gives t = 1, so the animation finishes on its first tick.
    double t = animDuration_ > 0 ? (clockNow() - animStart_) / animDuration_ : 1.0;
    double k = decelerating_ ? easeOut(t) : easeInOut(t);
    Point p{animFrom_.x + (animTo_.x - animFrom_.x) * k,
            animFrom_.y + (animTo_.y - animFrom_.y) * k};
    // Snapping to animTo_ at the end keeps rounding in the eased sum from leaving the offset
    // slightly short.
    if (t >= 1) p = animTo_;
    setOffsetNotifying(p);
    if (t < 1) return;
    // The state is reset before the delegate is called, so the delegate may start a new scroll
    // from its callback.
    bool wasDecelerating = decelerating_;
    stopAnimation();
    decelerating_ = false;
    if (!delegate_) return;
    if (wasDecelerating)
        delegate_->scrollViewDidEndDecelerating(*this);
    else
        delegate_->scrollViewDidEndScrollingAnimation(*this);
}

// velocity is the content's velocity. Example with pageSize 320 and offset 400: at rest the page
// is floor(1.25 + 0.5) = 1, at +400 it is ceil(1.25) = 2, and at -400 it is floor(1.25) = 1. The
// result stays within one page of startPage and inside 0..pageCount-1.
int ScrollView::targetPage(double offset, double pageSize, double velocity, int startPage,
                           int pageCount) {
    if (pageSize <= 0 || pageCount <= 0) return 0;
    int page = int(std::floor(offset / pageSize + 0.5));
    if (velocity > kFlickVelocity)
        page = int(std::ceil(offset / pageSize - 1e-9));
    else if (velocity < -kFlickVelocity)
        page = int(std::floor(offset / pageSize + 1e-9));
    page = std::clamp(page, startPage - 1, startPage + 1);
    return std::clamp(page, 0, pageCount - 1);
}

// The touch is taken over only once the finger has moved past the threshold along an axis that can
// scroll.
bool ScrollView::shouldTakeOverTouch(const Touch& t) {
    if (!scrollEnabled_ || isHidden()) return false;
    double dx = t.location.x - t.startLocation.x, dy = t.location.y - t.startLocation.y;
    return (canScrollX() && std::abs(dx) > kDragThreshold) ||
           (canScrollY() && std::abs(dy) > kDragThreshold);
}

// startPage_ comes from the offset at touch start, horizontal if that axis scrolls and vertical
// otherwise. For example, a 320-point page at offset 650 gives lround(2.03) = 2.
void ScrollView::touchesBegan(const TouchList& t) {
    if (t.empty() || !scrollEnabled_) return View::touchesBegan(t);
    // A finger landing on moving content stops it where it is.
    if (animating_ || decelerating_) {
        stopAnimation();
        decelerating_ = false;
    }
    tracking_ = true;
    touchStart_ = t.front()->startLocation;
    offsetStart_ = contentOffset();
    lastPoint_ = t.front()->location;
    lastTime_ = clockNow();
    velocity_ = {};
    Size page = frame().size;
    startPage_ = canScrollX() && page.width > 0 ? int(std::lround(offsetStart_.x / page.width))
                 : page.height > 0              ? int(std::lround(offsetStart_.y / page.height))
                                                : 0;
}

void ScrollView::touchesMoved(const TouchList& t) {
    if (t.empty() || !tracking_) return;
    Point p = t.front()->location;
    if (!dragging_) {
        // Until the finger leaves the threshold circle nothing scrolls. After that the offset
        // follows the full travel from touchStart_, so the content catches up by the threshold
        // distance at once.
        if (distance(p, touchStart_) <= kDragThreshold) return;
        dragging_ = true;
        if (delegate_) delegate_->scrollViewWillBeginDragging(*this);
    }
    double tnow = clockNow(), dt = tnow - lastTime_;
    // Intervals under 0.1 ms are skipped to avoid huge velocities. Each sample is blended 70% new
    // and 30% previous.
    if (dt > 1e-4) {
        Point v{(p.x - lastPoint_.x) / dt, (p.y - lastPoint_.y) / dt};
        velocity_ = {0.3 * velocity_.x + 0.7 * v.x, 0.3 * velocity_.y + 0.7 * v.y};
        lastTime_ = tnow;
        lastPoint_ = p;
    }
    // An axis that cannot scroll keeps its starting offset.
    Point off{canScrollX() ? offsetStart_.x - (p.x - touchStart_.x) : offsetStart_.x,
              canScrollY() ? offsetStart_.y - (p.y - touchStart_.y) : offsetStart_.y};
    setOffsetNotifying(clamp(off));
}

void ScrollView::touchesEnded(const TouchList& t) {
    if (!tracking_) return View::touchesEnded(t);
    tracking_ = false;
    // A tap without a drag ends here, with no delegate call.
    if (!dragging_) return;
    dragging_ = false;
    // Content velocity is opposite to the finger's.
    Point v{-velocity_.x, -velocity_.y};
    Point target = contentOffset();
    double duration = kPageDuration;
    if (paging_) {
        Size page = frame().size;
        if (canScrollX() && page.width > 0) {
            // The epsilon keeps an exact fit from counting an extra page: 960 points over a
            // 320-point page gives 3 pages. The same startPage_ serves both axes.
            int pages = int(std::ceil(contentSize_.width / page.width - 1e-9));
            target.x = page.width * targetPage(target.x, page.width, v.x, startPage_, pages);
        }
        if (canScrollY() && page.height > 0) {
            int pages = int(std::ceil(contentSize_.height / page.height - 1e-9));
            target.y = page.height * targetPage(target.y, page.height, v.y, startPage_, pages);
        }
    } else if (std::hypot(v.x, v.y) > 50) {
        // Momentum: the content glides on about a third of a second's travel.
        target = {target.x + v.x * 0.33, target.y + v.y * 0.33};
        // Example: a content velocity of -1000 points per second moves the target 330 points back,
        // reached over 0.6 s with ease-out.
        duration = 0.6;
    }
    target = clamp(target);
    // The delegate learns whether a glide follows. It only does if the target differs and a main
    // loop exists to run it.
    bool decelerate = !(target == contentOffset()) && RunLoop::hasMain();
    if (delegate_) delegate_->scrollViewDidEndDragging(*this, decelerate);
    if (!decelerate) return;
    if (delegate_) delegate_->scrollViewWillBeginDecelerating(*this);
    animateTo(target, duration, true);
}

void ScrollView::touchesCancelled(const TouchList& t) {
    if (!tracking_) return View::touchesCancelled(t);
    // A cancelled drag settles the same way as a lifted finger, so paged content still lands on a
    // page.
    touchesEnded(t);
}

bool ScrollView::scrollWheel(double dx, double dy) {
    if (!scrollEnabled_ || (!canScrollX() && !canScrollY())) return View::scrollWheel(dx, dy);
    // A vertical wheel scrolls a content that only moves sideways.
    if (!canScrollY() && dx == 0) std::swap(dx, dy);
    if (paging_) {
        Size page = frame().size;
        // While moving, pages are counted from the animation target, so quick wheel ticks advance
        // page after page instead of restarting from a mid-animation offset.
        Point from = animating_ || decelerating_ ? animTo_ : contentOffset();
        Point target = from;
        if (canScrollX() && dx != 0) target.x += dx > 0 ? page.width : -page.width;
        if (canScrollY() && dy != 0) target.y += dy > 0 ? page.height : -page.height;
        target = clamp(target);
        if (!(target == from)) setContentOffset(target, true);
        return true;
    }
    Point o = contentOffset();
    // Each wheel unit moves 40 points without animation.
    setContentOffset(clamp({o.x + dx * kWheelLine, o.y + dy * kWheelLine}), false);
    return true;
}

void ScrollView::draw(Canvas& c) const {
    (void)c;
}

// ---------------------------------------------------------------------------------------------
// TableViewCell

TableViewCell::TableViewCell(std::string reuseIdentifier)
    : View(Rect(0, 0, 320, 44)), reuseId_(std::move(reuseIdentifier)) {
    // The content view covers the cell's bounds. TableView resizes it with the cell when it lays
    // out rows.
    content_ = addSubview(std::make_unique<View>(bounds()));
}

// The animated flag is ignored; the cell redraws only when its state changes.
void TableViewCell::setSelected(bool s, bool) {
    if (s == selected_) return;
    selected_ = s;
    setNeedsDisplay();
}

void TableViewCell::draw(Canvas& c) const {
    Rect b = drawingBounds();
    if (background_) c.drawImage(*background_, b);
    // The highlight is drawn while pressed or selected, and only if the colour has some alpha.
    if ((selected_ || pressed_) && selectedColor_.a > 0) c.fillRect(b, selectedColor_);
}

void TableViewCell::touchesBegan(const TouchList&) {
    pressed_ = true;
    setNeedsDisplay();
}

void TableViewCell::touchesEnded(const TouchList& t) {
    bool was = pressed_;
    pressed_ = false;
    setNeedsDisplay();
    // A tap counts only if the press began on this cell and the finger lifted inside it.
    if (!was || t.empty()) return;
    if (!pointInside(convertFromWindow(t.front()->location))) return;
    if (auto* table = superview() ? superview()->enclosing<TableView>() : nullptr)
        table->cellTapped(this);
}

void TableViewCell::touchesCancelled(const TouchList&) {
    pressed_ = false;
    setNeedsDisplay();
}

// ---------------------------------------------------------------------------------------------
// TableView

TableView::TableView(Rect frame, double rowHeight) : ScrollView(frame), rowHeight_(rowHeight) {}

// The 1-point minimum keeps the row divisions in layoutCells from dividing by zero.
void TableView::setRowHeight(double h) {
    rowHeight_ = std::max(1.0, h);
    reloadData();
}

// Cells come back last-in first-out, deselected and prepared. A null result tells the data source
// to build a new cell.
std::unique_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& identifier) {
    auto it = pool_.find(identifier);
    if (it == pool_.end() || it->second.empty()) return nullptr;
    auto cell = std::move(it->second.back());
    it->second.pop_back();
    cell->setSelected(false);
    cell->prepareForReuse();
    return cell;
}

std::size_t TableView::reusePoolSize() const {
    std::size_t n = 0;
    for (auto& [id, cells] : pool_) n += cells.size();
    return n;
}

// Each visible cell's ownership passes from the view tree to the pool under its reuse identifier.
// A negative row count counts as zero.
void TableView::reloadData() {
    for (auto& [row, cell] : visible_) {
        auto owned = cell->removeFromSuperview();
        auto* raw = static_cast<TableViewCell*>(owned.release());
        pool_[raw->reuseIdentifier()].emplace_back(raw);
    }
    visible_.clear();
    rows_ = dataSource_ ? std::max(0, dataSource_->numberOfRows(*this)) : 0;
    selected_ = -1;
    // setContentSize may clamp the offset and lay out through contentOffsetChanged. The explicit
    // layoutCells after it then finds those rows already present.
    setContentSize({frame().width(), rows_ * rowHeight_});
    layoutCells();
}

void TableView::contentOffsetChanged() {
    layoutCells();
}

void TableView::layoutCells() {
    double top = contentOffset().y, h = frame().height();
    // Visible rows are [first, last). With a 44-point row, offset 100 and height 400, first = 2
    // and last = min(rows, 12).
    int first = std::max(0, int(std::floor(top / rowHeight_)));
    int last = std::min(rows_, int(std::ceil((top + h) / rowHeight_)));
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (it->first >= first && it->first < last) {
            ++it;
            continue;
        }
        auto owned = it->second->removeFromSuperview();
        auto* raw = static_cast<TableViewCell*>(owned.release());
        pool_[raw->reuseIdentifier()].emplace_back(raw);
        it = visible_.erase(it);
    }
    if (!dataSource_) return;
    for (int row = first; row < last; ++row) {
        if (visible_.count(row)) continue;
        auto cell = dataSource_->cellForRow(*this, row);
        // A row whose data source returns null stays empty and is asked for again at the next
        // layout.
        if (!cell) continue;
        cell->setFrame(Rect(0, row * rowHeight_, frame().width(), rowHeight_));
        cell->contentView().setFrame(cell->bounds());
        cell->setSelected(row == selected_);
        visible_[row] = addSubview(std::move(cell));
    }
}

TableViewCell* TableView::cellForRow(int row) const {
    auto it = visible_.find(row);
    return it == visible_.end() ? nullptr : it->second;
}

std::vector<int> TableView::visibleRows() const {
    std::vector<int> out;
    for (auto& [row, cell] : visible_) out.push_back(row);
    return out;
}

// Only visible cells are searched; -1 means the cell is not on screen.
int TableView::rowOf(const TableViewCell* cell) const {
    for (auto& [row, c] : visible_)
        if (c == cell) return row;
    return -1;
}

void TableView::selectRow(int row, bool animated) {
    if (row < 0 || row >= rows_) return;
    if (selected_ >= 0 && selected_ != row) deselectRow(selected_, animated);
    selected_ = row;
    // A row that is not on screen is marked selected when layoutCells creates its cell.
    if (auto* c = cellForRow(row)) c->setSelected(true, animated);
}

void TableView::deselectRow(int row, bool animated) {
    if (row != selected_) return;
    selected_ = -1;
    if (auto* c = cellForRow(row)) c->setSelected(false, animated);
}

void TableView::cellTapped(TableViewCell* cell) {
    if (!allowsSelection_) return;
    int row = rowOf(cell);
    if (row < 0) return;
    int old = selected_;
    // The old row's deselect is reported before the new select. Tapping the selected row reports
    // didSelectRow again.
    if (old >= 0 && old != row) {
        deselectRow(old);
        if (tableDelegate_) tableDelegate_->didDeselectRow(*this, old);
    }
    selectRow(row);
    if (tableDelegate_) tableDelegate_->didSelectRow(*this, row);
}

void TableView::deleteRows(std::vector<int> rows) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // This counts deleted rows below the given row. Deleting {2, 5} moves visible row 6 to 4 and
    // row 3 to 2.
    auto removedBefore = [&](int row) {
        return int(std::lower_bound(rows.begin(), rows.end(), row) - rows.begin());
    };
    std::map<int, TableViewCell*> kept;
    for (auto& [row, cell] : visible_) {
        if (std::binary_search(rows.begin(), rows.end(), row)) {
            auto owned = cell->removeFromSuperview();
            auto* raw = static_cast<TableViewCell*>(owned.release());
            pool_[raw->reuseIdentifier()].emplace_back(raw);
            continue;
        }
        int to = row - removedBefore(row);
        cell->setFrame(Rect(0, to * rowHeight_, frame().width(), rowHeight_));
        kept[to] = cell;
    }
    visible_ = std::move(kept);
    if (selected_ >= 0) {
        if (std::binary_search(rows.begin(), rows.end(), selected_))
            selected_ = -1;
        else
            selected_ -= removedBefore(selected_);
    }
    // The row count is re-read, so the data source must already reflect the deletion.
    rows_ = dataSource_ ? std::max(0, dataSource_->numberOfRows(*this)) : 0;
    setContentSize({frame().width(), rows_ * rowHeight_});
    layoutCells();
}

void TableView::scrollToRow(int row, bool animated) {
    if (row < 0 || row >= rows_) return;
    // The row goes to the top and the horizontal offset to 0. setContentOffset clamps this near
    // the end of the table.
    setContentOffset({0, row * rowHeight_}, animated);
}

}  // namespace plat
