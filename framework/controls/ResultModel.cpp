#include "ResultModel.h"

#include "db/FieldText.h"

#include <QMetaObject>

#include <algorithm>
#include <climits>
#include <exception>
#include <limits>

namespace vcl {
namespace {

// A view re-places every row it has when rows are added, so a showing costs more the more rows
// there are. Past a million rows the next showing waits until twenty times as long as the last
// showing took has passed: showing stays within a twentieth of the fetch, however long.
constexpr int kRowsShownAtOnce = 1000000;
constexpr qint64 kFetchPerShowing = 20;

int ClampToInt(std::size_t n) {
    return n > std::size_t(INT_MAX) ? INT_MAX : int(n);
}

bool IsNumber(ibx::TFieldKind kind) {
    return kind == ibx::TFieldKind::Integer || kind == ibx::TFieldKind::FixedPoint ||
           kind == ibx::TFieldKind::Float;
}

} // namespace

TResultModel::TResultModel(QObject* parent)
    : QAbstractTableModel(parent), formatSettings_(vcl::FormatSettings()) {
    showLater_.setSingleShot(true);
    connect(&showLater_, &QTimer::timeout, this, &TResultModel::Show);
}

TResultModel::~TResultModel() {
    if (source_)
        source_->Unsubscribe(token_);
}

void TResultModel::SetFormatSettings(const TFormatSettings& settings) {
    formatSettings_ = settings;
    if (rows_ > 0 && columns_ > 0)
        emit dataChanged(index(0, 0), index(rows_ - 1, columns_ - 1), {Qt::DisplayRole});
}

void TResultModel::SetDataSource(ibx::TDataSource* source) {
    if (source == source_)
        return;
    if (source_)
        source_->Unsubscribe(token_);
    source_ = source;
    token_ = source_ ? source_->Subscribe([this](const auto& notice) { Notice(notice); }) : 0;
    Reset();
}

void TResultModel::Notice(const ibx::TDataSource::TNotice& notice) {
    using Change = ibx::TDataSource::TChange;
    switch (notice.Change) {
    case Change::Reset:
        Reset();
        break;
    case Change::RowsAdded:
        if (rows_ < kRowsShownAtOnce)
            Show();
        else if (!showLater_.isActive())
            showLater_.start(int(std::clamp<qint64>(
                lastShowingNs_ * kFetchPerShowing / 1000000 - sinceShown_.elapsed(), 0, 10000)));
        break;
    case Change::FetchEnded:
        showLater_.stop();
        Show();
        if (notice.Failure)
            // Later, from the event loop: a message box must not open inside a view's handling.
            QMetaObject::invokeMethod(
                this, [failure = notice.Failure] { std::rethrow_exception(failure); },
                Qt::QueuedConnection);
        emit FetchEnded(notice.Stopped);
        break;
    }
}

void TResultModel::Reset() {
    showLater_.stop();
    beginResetModel();
    const ibx::TRowCache* cache = source_ ? source_->Rows() : nullptr;
    columns_ = cache ? ClampToInt(cache->Fields().size()) : 0;
    rows_ = cache ? ClampToInt(cache->RowCount()) : 0;
    endResetModel();
}

void TResultModel::Show() {
    const ibx::TRowCache* cache = source_ ? source_->Rows() : nullptr;
    const int cached = cache ? ClampToInt(cache->RowCount()) : 0;
    if (cached <= rows_)
        return;
    QElapsedTimer showing;
    showing.start();
    beginInsertRows(QModelIndex(), rows_, cached - 1);
    rows_ = cached;
    endInsertRows();
    lastShowingNs_ = showing.nsecsElapsed();
    sinceShown_.start();
}

void TResultModel::FetchTo(std::size_t rows) {
    if (source_)
        source_->FetchTo(rows);
}

void TResultModel::FetchAll() {
    FetchTo(std::numeric_limits<std::size_t>::max());
}

bool TResultModel::MoreToFetch() const noexcept {
    return source_ && source_->Rows() && !source_->Eof();
}

bool TResultModel::Fetching() const noexcept {
    return source_ && source_->Fetching();
}

const ibx::TFieldDef* TResultModel::Field(int column) const {
    if (column < 0 || column >= columns_ || !source_)
        return nullptr;
    return &source_->Fields()[std::size_t(column)];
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
        const ibx::TRowCache* rows = source_ ? source_->Rows() : nullptr;
        if (!rows)
            return {};
        try {
            const auto column = std::size_t(index.column());
            const ibx::TCellView cell = rows->Cell(std::size_t(index.row()), column);
            return QString::fromUtf8(ibx::CellText(rows->Fields()[column], cell, formatSettings_));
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

} // namespace vcl
