#pragma once
// The result grid: a read-only table view of what a data source's query holds. It asks its model
// for exactly the rows it shows, the partly shown last one included: after a layout and for the
// rows a scroll uncovers; one more when a scroll reaches the end or Down passes the last row, a
// page for Page Down, all for Ctrl+End. Rows come later, from the connection's worker: a move
// that needs rows not here yet is made when they have come. Tab moves between cells; Ctrl+Tab
// leaves the grid.

#include "ResultModel.h"

#include <QTableView>

#include <cstddef>
#include <functional>

namespace ibx {
class TDataSource;
}

namespace vcl {

class TDBGrid : public QTableView {
    Q_OBJECT
public:
    explicit TDBGrid(QWidget* parent = nullptr);
    ~TDBGrid() override;

    /// Binds the grid to the query of `source`, which must outlive the binding; null unbinds.
    void SetDataSource(ibx::TDataSource* source);
    ibx::TDataSource* DataSource() const { return source_; }

    /// The model the grid shows.
    TResultModel* ResultModel() const noexcept { return model_; }

    /// What sounds the beep for a character a column could never hold (QApplication::beep).
    void SetBeep(std::function<void()> beep) { beep_ = std::move(beep); }
    void Beep() const;

    /// Moves the focus to the next (or previous) control of the window: Ctrl+Tab and
    /// Ctrl+Shift+Tab, while Tab and Shift+Tab move between cells.
    void LeaveGrid(bool forward);
    /// Whether the grid has the focus but no current cell, and so marks its whole area.
    bool HasEmptyFocus() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void initViewItemOption(QStyleOptionViewItem* option) const override;
    void wheelEvent(QWheelEvent* event) override;
    void updateGeometries() override;
    void doItemsLayout() override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    void ApplyColumnWidths();
    /// The column width that shows `text` whole in a cell.
    int CellWidthFor(const QString& text) const;
    std::size_t RowsForViewport() const;
    void FetchForViewport();
    void Scrolled(int value);
    void RowsInserted(int first);
    void RowsCame();
    void FetchEnded(bool stopped);
    /// Makes the move that waited for rows, once they are here or no more will come.
    void MakePendingMove(bool fetchEnded);

    ibx::TDataSource* source_ = nullptr;
    TResultModel* model_ = nullptr;
    std::function<void()> beep_;
    /// Whether every change since the last layout was rows added below the viewport.
    bool onlyRowsBelow_ = false;
    bool otherChange_ = false;
    /// A key's move that asked for rows not fetched yet, and the row it needs; none when
    /// `pendingRow_` is 0.
    CursorAction pendingAction_ = MoveDown;
    Qt::KeyboardModifiers pendingModifiers_;
    std::size_t pendingRow_ = 0;
    /// Rows a turn of the wheel at the end asked for, to scroll by once they are here.
    int pendingWheelRows_ = 0;
};

} // namespace vcl
