// The link between a data source and its query, without a server: each side knows the other,
// a new query replaces the old one, and either side may be destroyed first.
#include "db/DataSource.h"
#include "db/IBQuery.h"

#include <gtest/gtest.h>

namespace {

using ibx::TDataSource;
using ibx::TIBQuery;

TEST(DataSourceLink, LinksBothWaysAndANewQueryReplacesTheOld) {
    TIBQuery query;
    TDataSource source;
    source.SetDataSet(&query);
    EXPECT_EQ(query.DataSource(), &source);
    EXPECT_EQ(source.DataSet(), &query);
    // Nothing is open yet: no columns, no rows, nothing to fetch.
    EXPECT_FALSE(source.Active());
    EXPECT_TRUE(source.Fields().empty());
    EXPECT_EQ(source.Rows(), nullptr);
    EXPECT_TRUE(source.Eof());
    source.FetchAll(); // nothing to fetch: no worker is asked for
    EXPECT_FALSE(source.Fetching());

    TIBQuery other;
    source.SetDataSet(&other);
    EXPECT_EQ(query.DataSource(), nullptr);
    EXPECT_EQ(other.DataSource(), &source);
}

TEST(DataSourceLink, EitherSideMayGoFirst) {
    TIBQuery query;
    {
        TDataSource source;
        source.SetDataSet(&query);
    }
    EXPECT_EQ(query.DataSource(), nullptr);

    TDataSource source;
    {
        TIBQuery shortLived;
        source.SetDataSet(&shortLived);
    }
    EXPECT_EQ(source.DataSet(), nullptr);
}

} // namespace
