#pragma once
// Links a query to the controls that show it: they subscribe and are told when the query opens or
// closes. Rows are fetched by whoever shows them, so fetching tells nobody.

#include <functional>
#include <vector>

namespace ibx {

class TIBQuery;

class TDataSource {
public:
    using Listener = std::function<void()>;

    TDataSource() = default;
    TDataSource(const TDataSource&) = delete;
    TDataSource& operator=(const TDataSource&) = delete;
    ~TDataSource();

    TIBQuery* DataSet() const noexcept { return dataSet_; }
    void SetDataSet(TIBQuery* query);

    /// `listener` is called whenever the query opens or closes. Returns a token for Unsubscribe.
    int Subscribe(Listener listener);
    void Unsubscribe(int token);

    /// Called by the query when it has opened or closed.
    void NotifyStateChange();
    /// Called by a query that is being destroyed, so no dangling link is left.
    void DataSetDestroyed(TIBQuery* query) noexcept;

private:
    TIBQuery* dataSet_ = nullptr;
    std::vector<std::pair<int, Listener>> listeners_;
    int nextToken_ = 1;
};

} // namespace ibx
