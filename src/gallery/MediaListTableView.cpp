/*
 * Shows one list of videos as table rows, one cell per video. The table is its own data source and
 * delegate, so the rows always mirror tableData_, which is the same array object the shared lists
 * hold; erasing from it here also changes that list. Selecting a row opens the cell's embedded
 * page; deselecting, cleaning or removing a row cancels the cell's pending report and hides its
 * page.
 */
#include "gallery/MediaListTableView.h"

#include "gallery/MediaInfoTableViewCell.h"
#include "gallery/MediaWidgets.h"

MediaListTableView::MediaListTableView(plat::Rect frame, MediaArrayPtr mediaList)
    : TableView(frame, gallery::isTablet() ? 320 : 120),
      tableData_(mediaList ? std::move(mediaList) : std::make_shared<MediaArray>()) {
    setBackgroundColor(plat::Color::white());
    setDataSource(this);
    setTableDelegate(this);
    reloadData();
}

// The data source and delegate both point at this object, so they are cleared before the base
// table outlives them.
MediaListTableView::~MediaListTableView() {
    setDataSource(nullptr);
    setTableDelegate(nullptr);
}

// Null when the table gives no cell for the row or the cell is of another type.
MediaInfoTableViewCell* MediaListTableView::mediaCell(int row) const {
    return dynamic_cast<MediaInfoTableViewCell*>(cellForRow(row));
}

int MediaListTableView::numberOfRows(plat::TableView&) {
    return int(tableData_->size());
}

std::unique_ptr<plat::TableViewCell> MediaListTableView::cellForRow(plat::TableView&, int row) {
    // Returns no cell for a row outside the data, for example a stale row after removeCellById
    // shortened the list.
    if (row < 0 || row >= int(tableData_->size())) return nullptr;
    const MediaInfoPtr& media = (*tableData_)[std::size_t(row)];
    std::unique_ptr<plat::TableViewCell> cell =
        dequeueReusableCell(MediaInfoTableViewCell::kReuseIdentifier);
    // A reused cell of another type does not count; a new MediaInfoTableViewCell replaces it.
    auto* reused = dynamic_cast<MediaInfoTableViewCell*>(cell.get());
    if (reused) {
        reused->populateCellWithMedia(media);
    } else {
        cell = std::make_unique<MediaInfoTableViewCell>(media);
        reused = static_cast<MediaInfoTableViewCell*>(cell.get());
    }
    // The selected row scrolled back into view shows its page again.
    if (row == selectedRow()) {
        reused->setSelected(true);
        reused->showEmbeded();
    }
    return cell;
}

void MediaListTableView::didSelectRow(plat::TableView&, int row) {
    MediaInfoTableViewCell* cell = mediaCell(row);
    // Shows the page only once, so selecting the row again does not restart a running player.
    if (cell && !cell->isPlayerShown()) cell->showEmbeded();
}

void MediaListTableView::didDeselectRow(plat::TableView&, int row) {
    if (MediaInfoTableViewCell* cell = mediaCell(row)) {
        // The pending report is cancelled before the page is hidden.
        cell->flagTouchCancel();
        cell->hideEmbeded();
    }
}

void MediaListTableView::cancelSelectors() {
    if (MediaInfoTableViewCell* cell = mediaCell(selectedRow())) cell->flagTouchCancel();
}

void MediaListTableView::cleanSelectedRow() {
    const int row = selectedRow();
    if (row < 0) return;
    // didDeselectRow is called directly so the cell cancels its report and hides its page.
    deselectRow(row, true);
    didDeselectRow(*this, row);
}

bool MediaListTableView::removeCellById(const std::string& videoId) {
    for (std::size_t i = 0; i < tableData_->size(); ++i) {
        // Only the first row with this id is removed.
        if ((*tableData_)[i]->videoId != videoId) continue;
        const int row = int(i);
        if (MediaInfoTableViewCell* cell = mediaCell(row)) {
            cell->flagTouchCancel();
            cell->hideEmbeded();
            cell->setSelected(false);
        }
        // The data is erased before deleteRows so numberOfRows already matches the table once the
        // row is gone.
        tableData_->erase(tableData_->begin() + std::ptrdiff_t(i));
        deleteRows({row});
        return true;
    }
    return false;
}
