#pragma once
// A table model over what a data source's query holds: one column per shown result column, one
// row per cached row, cell text formatted when asked. It fetches only the rows its view asks for,
// and announces them itself.

#include "db/DataSource.h"
#include "db/Fields.h"

#include <QAbstractTableModel>

#include <cstddef>

namespace ibx {
class TIBQuery;
}

namespace vcl {

class TResultModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TResultModel(QObject* parent = nullptr);
    ~TResultModel() override;

    /// Binds to the query of `source` (which must outlive the binding); null unbinds.
    void SetDataSource(ibx::TDataSource* source);
    ibx::TDataSource* DataSource() const noexcept { return source_; }

    /// Fetches until `rows` rows are cached or the result ends, and announces the new rows. A
    /// fetch that lasts announces its rows as they come and lets the window paint every 75 ms,
    /// under the busy cursor, reading no input meanwhile; asked again while it runs, it does
    /// nothing. A failure keeps the rows so far and ends the result; it is raised again from the
    /// event loop a little later, never inside the painting, layout or key that asked, and the
    /// application's dispatch shows it as it shows any failure of an event.
    void FetchTo(std::size_t rows);
    /// Fetches every remaining row, as FetchTo.
    void FetchAll();

    /// The shown column, or null outside the columns.
    const ibx::TFieldDef* Field(int column) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    /// Whether the open result has rows not fetched yet, and no fetch is running. Qt's own
    /// fetchMore is left as it is, fetching nothing: it asks for a row beyond a partly shown
    /// last one, and the views ask for the rows they show with FetchTo instead.
    bool canFetchMore(const QModelIndex& parent) const override;

private:
    ibx::TIBQuery* Query() const noexcept;
    bool HasResult() const noexcept;
    void Reset();
    void FetchInSlices(std::size_t rows);
    void Announce();

    ibx::TDataSource* source_ = nullptr;
    int token_ = 0;
    int rows_ = 0; ///< rows announced to the views
    int columns_ = 0;
    bool fetching_ = false;
};

} // namespace vcl
