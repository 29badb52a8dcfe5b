#include "DBGrid.h"

#include "db/FieldText.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionFocusRect>
#include <QStyledItemDelegate>
#include <QWheelEvent>

#include <algorithm>
#include <limits>

namespace vcl {
namespace {

constexpr const char* kKindProperty = "tavolixFieldKind";

// The vertical header as a row indicator: no numbers, a mark on the current row.
class RowIndicator : public QHeaderView {
public:
    explicit RowIndicator(QTableView* grid) : QHeaderView(Qt::Vertical, grid), grid_(grid) {}

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        painter->save();
        QHeaderView::paintSection(painter, rect, logicalIndex);
        painter->restore();
        if (logicalIndex != grid_->currentIndex().row())
            return;
        const int s = std::max(3, std::min(rect.width(), rect.height()) / 4);
        const QPoint c = rect.center();
        const QPoint mark[] = {
            {c.x() - s / 2, c.y() - s}, {c.x() - s / 2, c.y() + s}, {c.x() + s / 2 + 1, c.y()}};
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(palette().color(QPalette::WindowText));
        painter->drawPolygon(mark, 3);
        painter->restore();
    }
    QSize sectionSizeFromContents(int logicalIndex) const override {
        QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
        size.setWidth(std::max(size.width(), fontMetrics().height()));
        return size;
    }

private:
    QTableView* grid_;
};

// The in-place editor shows the cell's text and takes no character; one the column could never
// hold also beeps.
class ReadOnlyDelegate : public QStyledItemDelegate {
public:
    explicit ReadOnlyDelegate(TDBGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override {
        auto* editor = new QLineEdit(parent);
        editor->setReadOnly(true);
        editor->setFrame(false);
        if (const ibx::TFieldDef* f = grid_->ResultModel()->Field(index.column()))
            editor->setProperty(kKindProperty, int(f->Kind));
        return editor;
    }
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
                (key->modifiers() & Qt::ControlModifier)) {
                // Leaves the grid from the editor too, not only the cell.
                auto* editor = static_cast<QWidget*>(object);
                emit closeEditor(editor, QAbstractItemDelegate::NoHint);
                grid_->LeaveGrid(key->key() == Qt::Key_Tab &&
                                 !(key->modifiers() & Qt::ShiftModifier));
                return true;
            }
            const QString text = key->text();
            const bool typed = !text.isEmpty() && text.front().isPrint() &&
                               !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
            if (typed) {
                const QVariant kind = object->property(kKindProperty);
                if (kind.isValid()) {
                    for (char32_t ch : text.toUcs4())
                        if (!ibx::IsValidChar(ibx::TFieldKind(kind.toInt()), ch,
                                              grid_->ResultModel()->FormatSettings())) {
                            grid_->Beep();
                            break;
                        }
                }
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    TDBGrid* grid_;
};

} // namespace

TDBGrid::TDBGrid(QWidget* parent) : QTableView(parent), model_(new TResultModel(this)) {
    setVerticalHeader(new RowIndicator(this));
    setModel(model_);
    setItemDelegate(new ReadOnlyDelegate(this));

    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setTabKeyNavigation(true);
    setShowGrid(true);
    setWordWrap(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Fixed row heights: the rows the viewport needs follow from its height alone.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setHighlightSections(false);

    connect(model_, &QAbstractItemModel::modelReset, this, &TDBGrid::ApplyColumnWidths);
    // The grid asks for the rows it shows: after the result opens, after each layout and for
    // what a scroll uncovers.
    connect(model_, &QAbstractItemModel::modelReset, this, &TDBGrid::FetchForViewport,
            Qt::QueuedConnection);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &TDBGrid::Scrolled);
    // A scroll bar repaints only its slider when the slider is pressed or let go, but styles draw
    // the slider's look over the edges of what lies around it too: that would stay.
    for (QScrollBar* bar : {verticalScrollBar(), horizontalScrollBar()}) {
        connect(bar, &QScrollBar::sliderPressed, bar, qOverload<>(&QWidget::update));
        connect(bar, &QScrollBar::sliderReleased, bar, qOverload<>(&QWidget::update));
    }
    connect(model_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int) { RowsInserted(first); });
    connect(model_, &TResultModel::FetchEnded, this, &TDBGrid::FetchEnded);
    // A move waiting for rows is forgotten when the result goes.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        pendingRow_ = 0;
        pendingWheelRows_ = 0;
    });
    const auto otherChange = [this] { otherChange_ = true; };
    connect(model_, &QAbstractItemModel::modelReset, this, otherChange);
    connect(model_, &QAbstractItemModel::layoutChanged, this, otherChange);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, otherChange);
    connect(model_, &QAbstractItemModel::columnsInserted, this, otherChange);
    connect(model_, &QAbstractItemModel::columnsRemoved, this, otherChange);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, verticalHeader()->viewport(),
            [this] { verticalHeader()->viewport()->update(); });
}

TDBGrid::~TDBGrid() = default;

void TDBGrid::SetDataSource(ibx::TDataSource* source) {
    source_ = source;
    model_->SetDataSource(source);
}

std::size_t TDBGrid::RowsForViewport() const {
    // The rows the viewport meets at its scroll position, the partly shown last one included.
    // Rows have a fixed height.
    const int rowHeight = verticalHeader()->defaultSectionSize();
    const int bottom = verticalHeader()->offset() + viewport()->height() - 1;
    return rowHeight > 0 && bottom >= 0 ? std::size_t(bottom / rowHeight) + 1 : 0;
}

void TDBGrid::FetchForViewport() {
    model_->FetchTo(RowsForViewport());
}

void TDBGrid::Scrolled(int value) {
    FetchForViewport();
    // A scroll that reaches the end goes past the last row fetched: the next one comes, and with
    // it room to scroll on.
    if (value > 0 && value == verticalScrollBar()->maximum())
        model_->FetchTo(std::size_t(model_->rowCount()) + 1);
}

void TDBGrid::updateGeometries() {
    QTableView::updateGeometries();
    // Later, from the event loop: asking for rows does not belong inside a layout.
    if (RowsForViewport() > std::size_t(model_->rowCount()) && model_->MoreToFetch())
        QMetaObject::invokeMethod(this, &TDBGrid::FetchForViewport, Qt::QueuedConnection);
}

void TDBGrid::RowsInserted(int first) {
    RowsCame();
    // Rows have a fixed height: the new ones start below the viewport when the first of them does.
    const long long top = (long long)first * verticalHeader()->defaultSectionSize();
    if (top >= (long long)verticalOffset() + viewport()->height())
        onlyRowsBelow_ = true;
    else
        otherChange_ = true;
}

void TDBGrid::doItemsLayout() {
    // Rows added below what the viewport shows leave its cells as they are: only the scroll bar's
    // range changes. A long fetch adds them many times; painting the unchanged cells each time
    // would cost it most of a tenth.
    const bool onlyBelow = onlyRowsBelow_ && !otherChange_;
    onlyRowsBelow_ = otherChange_ = false;
    if (!onlyBelow) {
        QTableView::doItemsLayout();
        return;
    }
    // With the scroll bar at its end, Qt keeps the last row flush with the bottom edge, at an
    // offset that need not be a whole number of rows; once rows are added below, the same value
    // is no longer the end and puts a row flush with the top edge. The layout moves the headers
    // to that offset, and the cells' pixels must move with them, as on any scroll: only the
    // strip uncovered is painted.
    const int oldX = horizontalOffset();
    const int oldY = verticalOffset();
    updateGeometries();
    const int dx = isRightToLeft() ? horizontalOffset() - oldX : oldX - horizontalOffset();
    const int dy = oldY - verticalOffset();
    if (dx || dy) {
        scrollDirtyRegion(dx, dy);
        // The editor, if one is open, is already in its place.
        viewport()->scroll(dx, dy, viewport()->rect());
    }
}

void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    // The mark of a focused grid without a current cell covers its whole area: it comes and goes
    // whole, not only where the cells changed.
    if (current.isValid() != previous.isValid())
        viewport()->update();
}

void TDBGrid::wheelEvent(QWheelEvent* event) {
    // At the end of what is fetched (or when the rows just fill the grid, with nothing to scroll)
    // turning the wheel down goes past the last row: the rows it would scroll by are fetched,
    // and scrolled to once they are here.
    QScrollBar* bar = verticalScrollBar();
    if (event->angleDelta().y() < 0 && bar->value() == bar->maximum() && model_->MoreToFetch()) {
        const int lines = std::max(1, QApplication::wheelScrollLines());
        pendingWheelRows_ += lines;
        model_->FetchTo(std::size_t(model_->rowCount()) + std::size_t(pendingWheelRows_));
        event->accept();
        return;
    }
    QTableView::wheelEvent(event);
}

void TDBGrid::RowsCame() {
    if (pendingWheelRows_ > 0) {
        QScrollBar* bar = verticalScrollBar();
        updateGeometries(); // the range the new rows give, before scrolling into it
        const int before = bar->value();
        bar->setValue(before + pendingWheelRows_);
        pendingWheelRows_ = std::max(0, pendingWheelRows_ - (bar->value() - before));
        if (bar->value() < bar->maximum())
            pendingWheelRows_ = 0; // scrolled as far as the turn went
    }
    MakePendingMove(false);
}

void TDBGrid::FetchEnded(bool stopped) {
    pendingWheelRows_ = 0;
    if (stopped)
        pendingRow_ = 0; // stopped by the user: the move that waited is not made
    MakePendingMove(true);
}

void TDBGrid::MakePendingMove(bool fetchEnded) {
    if (pendingRow_ == 0)
        return;
    if (!fetchEnded && std::size_t(model_->rowCount()) < pendingRow_)
        return;
    pendingRow_ = 0;
    const QModelIndex target = QTableView::moveCursor(pendingAction_, pendingModifiers_);
    if (target.isValid())
        selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
}

void TDBGrid::LeaveGrid(bool forward) {
    // QWidget's own step through the tab chain: the view's would move between cells.
    QWidget::focusNextPrevChild(forward);
}

bool TDBGrid::HasEmptyFocus() const {
    return hasFocus() && !currentIndex().isValid();
}

void TDBGrid::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    // The cell with the focus shows it; with no current cell (no rows, or no result) the empty
    // area shows that the grid has the focus.
    if (!HasEmptyFocus())
        return;
    QPainter painter(viewport());
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = viewport()->rect().adjusted(1, 1, -1, -1);
    option.backgroundColor = palette().color(QPalette::Base);
    option.state |= QStyle::State_KeyboardFocusChange; // shown however the focus came
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

void TDBGrid::initViewItemOption(QStyleOptionViewItem* option) const {
    QTableView::initViewItemOption(option);
    // Some styles mark the focused cell only after a key has moved the focus; this grid always
    // marks it, also when a click put the focus there.
    option->state |= QStyle::State_KeyboardFocusChange;
}

void TDBGrid::Beep() const {
    if (beep_)
        beep_();
    else
        QApplication::beep();
}

int TDBGrid::CellWidthFor(const QString& text) const {
    // As the style lays out a cell: the text between its margins, and the grid line the view
    // takes from the column's width.
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.features |= QStyleOptionViewItem::HasDisplay;
    option.text = text;
    const QSize size = style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this);
    return size.width() + (showGrid() ? 1 : 0);
}

void TDBGrid::ApplyColumnWidths() {
    const int digit = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    const QFontMetrics titleMetrics = horizontalHeader()->fontMetrics();
    for (int c = 0; c < model_->columnCount(); ++c) {
        const ibx::TFieldDef* f = model_->Field(c);
        if (!f)
            continue;
        int data = f->DisplayWidth * digit + 8;
        // Words such as "(MEMO)" are wider than as many digits.
        for (const std::string_view text : ibx::FixedTexts(f->Kind))
            data = std::max(data,
                            CellWidthFor(QString::fromUtf8(text.data(), qsizetype(text.size()))));
        const int title = titleMetrics.horizontalAdvance(QString::fromUtf8(f->Name)) + 16;
        setColumnWidth(c, std::max(data, title));
    }
}

void TDBGrid::keyPressEvent(QKeyEvent* event) {
    const auto mods = event->modifiers();
    switch (event->key()) {
    case Qt::Key_Insert:
        event->accept(); // the result takes no new row
        return;
    case Qt::Key_Delete:
        if (mods & Qt::ControlModifier) {
            event->accept(); // nor deletes one, and asks nothing
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (state() != QAbstractItemView::EditingState && currentIndex().isValid()) {
            edit(currentIndex());
            event->accept();
            return;
        }
        break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (mods & Qt::ControlModifier) {
            // The way out for the keyboard, in every state of the grid.
            event->accept();
            LeaveGrid(event->key() == Qt::Key_Tab && !(mods & Qt::ShiftModifier));
            return;
        }
        if (!(mods & Qt::AltModifier)) {
            QTableView::keyPressEvent(event);
            event->accept(); // Tab moves between cells and never leaves the grid
            return;
        }
        break;
    default:
        break;
    }
    QTableView::keyPressEvent(event);
}

QModelIndex TDBGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    const int row = currentIndex().isValid() ? currentIndex().row() : 0;
    const int last = model_->rowCount() - 1;
    // The row the move needs: asked for now, and the move made once it is here.
    std::size_t needed = 0;
    switch (action) {
    case MoveEnd:
        if (modifiers & Qt::ControlModifier)
            needed = std::numeric_limits<std::size_t>::max();
        break;
    case MoveDown:
        if (row >= last)
            needed = std::size_t(row) + 2;
        break;
    case MovePageDown: {
        const int rowHeight = std::max(1, verticalHeader()->defaultSectionSize());
        const int page = std::max(1, viewport()->height() / rowHeight);
        needed = std::size_t(row) + std::size_t(page) + 2;
        break;
    }
    default:
        break;
    }
    pendingRow_ = 0; // any other move replaces one that waited
    if (needed > std::size_t(model_->rowCount()) && model_->MoreToFetch()) {
        pendingAction_ = action;
        pendingModifiers_ = modifiers;
        pendingRow_ = needed;
        model_->FetchTo(needed);
        return currentIndex();
    }
    return QTableView::moveCursor(action, modifiers);
}

} // namespace vcl
