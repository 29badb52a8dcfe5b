#pragma once
// A table model over the result a data source holds on the window's thread: one column per shown
// result column, one row per row shown so far, cell text formatted when asked. Rows are fetched by
// the connection's worker as the view asks for them; the model shows them as they arrive.

#include "core/DateTimeText.h"
#include "db/DataSource.h"
#include "db/Fields.h"

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QTimer>

#include <cstddef>

namespace vcl {

class TResultModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TResultModel(QObject* parent = nullptr);
    ~TResultModel() override;

    /// Binds to `source` (which must outlive the binding); null unbinds.
    void SetDataSource(ibx::TDataSource* source);
    ibx::TDataSource* DataSource() const noexcept { return source_; }

    /// Asks for rows until `rows` are there or the result ends; they come later. A failure of the
    /// fetch keeps the rows so far and ends the result; it is raised from the event loop, where
    /// the application's dispatch shows it as it shows any failure of an event.
    void FetchTo(std::size_t rows);
    /// Asks for every remaining row, as FetchTo.
    void FetchAll();
    /// Whether the result has rows not fetched yet.
    bool MoreToFetch() const noexcept;
    /// Whether a fetch is on its way.
    bool Fetching() const noexcept;

    /// The regional settings the cells' text follows; at first those read when the program
    /// started.
    const TFormatSettings& FormatSettings() const noexcept { return formatSettings_; }
    void SetFormatSettings(const TFormatSettings& settings);

    /// The shown column, or null outside the columns.
    const ibx::TFieldDef* Field(int column) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    /// A fetch has ended: at the rows asked for, at the end of the result, failed, or `stopped`
    /// by the user. The rows it brought are shown by then.
    void FetchEnded(bool stopped);

private:
    void Notice(const ibx::TDataSource::TNotice& notice);
    void Reset();
    void Show();

    TFormatSettings formatSettings_;
    ibx::TDataSource* source_ = nullptr;
    int token_ = 0;
    int rows_ = 0; ///< rows announced to the views
    int columns_ = 0;
    /// Past a million rows a showing costs the view more: the next waits until the fetch has
    /// run long enough since the last.
    QTimer showLater_;
    QElapsedTimer sinceShown_;
    qint64 lastShowingNs_ = 0;
};

} // namespace vcl
