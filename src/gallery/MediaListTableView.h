#pragma once
// One gallery tab's table: its own data source and delegate over the tab's list (the very list
// the shared lists hold). Selecting a row shows that video's page and stops the one shown before.
#include <memory>

#include "gallery/MediaInfo.h"
#include "platform/ScrollView.h"

class MediaInfoTableViewCell;

class MediaListTableView : public plat::TableView,
                           public plat::TableViewDataSource,
                           public plat::TableViewDelegate {
  public:
    MediaListTableView(plat::Rect frame, MediaArrayPtr mediaList);
    ~MediaListTableView() override;

    const MediaArrayPtr& tableData() const { return tableData_; }
    // Cancels the selected cell's pending report.
    void cancelSelectors();
    // Deselects the selected row and stops its page.
    void cleanSelectedRow();
    // Removes the video's row, keeping the selection on the same video; false when not listed.
    bool removeCellById(const std::string& videoId);
    MediaInfoTableViewCell* mediaCell(int row) const;

    using plat::TableView::cellForRow;
    using plat::TableView::numberOfRows;
    int numberOfRows(plat::TableView&) override;
    std::unique_ptr<plat::TableViewCell> cellForRow(plat::TableView&, int row) override;
    void didSelectRow(plat::TableView&, int row) override;
    void didDeselectRow(plat::TableView&, int row) override;

  private:
    MediaArrayPtr tableData_;
};
