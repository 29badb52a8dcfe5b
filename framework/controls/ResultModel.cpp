#include "ResultModel.h"

#include "Busy.h"

#include "db/FieldText.h"
#include "db/IBQuery.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QScopedValueRollback>

#include <algorithm>
#include <chrono>
#include <climits>
#include <exception>
#include <limits>
#include <optional>

namespace vcl {
namespace {

using Clock = std::chrono::steady_clock;
// Rows fetched between two looks at the clock: a look costs next to nothing, and a slice of rows
// takes well under a millisecond.
constexpr std::size_t kSliceRows = 256;
// How often a long fetch lets the window handle its events, and shows the new rows: within the
// 100 ms in which the window must repaint, with room for a slow slice of rows. Each showing
// costs a few milliseconds (the header and the scroll bar repaint), so not much more often.
constexpr auto kShowEvery = std::chrono::milliseconds(75);
// A view re-places every row it has when rows are added, so a showing costs more the more rows
// there are. Past a million rows the next showing waits until the fetch has run twenty times as
// long as the last showing took: showing stays within a twentieth of the fetch, however long.
constexpr std::size_t kRowsShownAtEveryLook = 1000000;
constexpr int kFetchPerShowing = 20;

int ClampToInt(std::size_t n) {
    return n > std::size_t(INT_MAX) ? INT_MAX : int(n);
}

bool IsNumber(ibx::TFieldKind kind) {
    return kind == ibx::TFieldKind::Integer || kind == ibx::TFieldKind::FixedPoint ||
           kind == ibx::TFieldKind::Float;
}

} // namespace

TResultModel::TResultModel(QObject* parent) : QAbstractTableModel(parent) {}

TResultModel::~TResultModel() {
    if (source_)
        source_->Unsubscribe(token_);
}

void TResultModel::SetDataSource(ibx::TDataSource* source) {
    if (source == source_)
        return;
    if (source_)
        source_->Unsubscribe(token_);
    source_ = source;
    token_ = source_ ? source_->Subscribe([this] { Reset(); }) : 0;
    Reset();
}

ibx::TIBQuery* TResultModel::Query() const noexcept {
    return source_ ? source_->DataSet() : nullptr;
}

bool TResultModel::HasResult() const noexcept {
    const ibx::TIBQuery* q = Query();
    return q && q->Active() && q->Rows();
}

void TResultModel::Reset() {
    beginResetModel();
    columns_ = HasResult() ? ClampToInt(Query()->Fields().size()) : 0;
    rows_ = HasResult() ? ClampToInt(Query()->RecordCount()) : 0;
    endResetModel();
}

void TResultModel::FetchTo(std::size_t rows) {
    // Nested (from a view's layout or painting while this fetch lets the window paint): the
    // outer fetch is the only one.
    if (!canFetchMore(QModelIndex()))
        return;
    try {
        const QScopedValueRollback running(fetching_, true);
        FetchInSlices(rows);
    } catch (...) {
        // Later, from the event loop: a message box must not open inside painting or layout.
        QMetaObject::invokeMethod(
            this, [failure = std::current_exception()] { std::rethrow_exception(failure); },
            Qt::QueuedConnection);
    }
    Announce();
}

void TResultModel::FetchInSlices(std::size_t rows) {
    std::optional<TBusyScope> busy;
    auto lastLook = Clock::now();
    auto lastShown = lastLook;
    Clock::duration showEvery = kShowEvery;
    for (;;) {
        ibx::TIBQuery& q = *Query();
        q.FetchTo(std::min(rows, q.RecordCount() + kSliceRows));
        if (q.Eof() || q.RecordCount() >= rows)
            return;
        const auto now = Clock::now();
        if (now - lastLook < kShowEvery)
            continue;
        // A long fetch: the window handles its events (painting among them), and the rows so far
        // go to the views. Input from the window system is not read here: keys and clicks wait
        // in its queue and act, in order, once the fetch has ended, as typed-ahead input does
        // while a program is busy. So nothing the user does can start a run or another fetch,
        // or close the query, meanwhile; the form puts off a close of the window until the fetch
        // has ended.
        if (!busy)
            busy.emplace();
        const bool show = now - lastShown >= showEvery;
        if (show)
            Announce();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (!HasResult())
            return;
        lastLook = Clock::now();
        if (show) {
            lastShown = lastLook;
            showEvery =
                q.RecordCount() < kRowsShownAtEveryLook
                    ? kShowEvery
                    : std::max<Clock::duration>(kShowEvery, (lastLook - now) * kFetchPerShowing);
        }
    }
}

void TResultModel::Announce() {
    if (!HasResult())
        return;
    const int cached = ClampToInt(Query()->RecordCount());
    if (cached > rows_) {
        beginInsertRows(QModelIndex(), rows_, cached - 1);
        rows_ = cached;
        endInsertRows();
    }
}

void TResultModel::FetchAll() {
    FetchTo(std::numeric_limits<std::size_t>::max());
}

const ibx::TFieldDef* TResultModel::Field(int column) const {
    if (column < 0 || column >= columns_ || !HasResult())
        return nullptr;
    return &Query()->Fields()[std::size_t(column)];
}

int TResultModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int TResultModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns_;
}

QVariant TResultModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_ || index.column() >= columns_)
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        const ibx::RowCache* rows = HasResult() ? Query()->Rows() : nullptr;
        if (!rows)
            return {};
        try {
            const auto column = std::size_t(index.column());
            const ibx::CellView cell = rows->Cell(std::size_t(index.row()), column);
            return QString::fromUtf8(ibx::CellText(rows->Fields()[column], cell));
        } catch (const std::exception&) {
            return {}; // a view's question never unwinds through Qt
        }
    }
    if (role == Qt::TextAlignmentRole) {
        const ibx::TFieldDef* f = Field(index.column());
        if (f && IsNumber(f->Kind))
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    }
    return {};
}

QVariant TResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal) {
        const ibx::TFieldDef* f = Field(section);
        if (f && role == Qt::DisplayRole)
            return QString::fromUtf8(f->Name);
        return {};
    }
    // The row indicator carries no text; the grid draws the current row's mark.
    if (role == Qt::DisplayRole)
        return QString();
    return {};
}

Qt::ItemFlags TResultModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Editable only so the in-place editor can open; it takes no character and writes nothing.
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

bool TResultModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && !fetching_ && HasResult() && !Query()->Eof();
}

} // namespace vcl
